#pragma once
// The application-wide progress and message service: at most one progress overlay at a time (a
// busy indicator with a text, or a short message that hides itself), and alerts with the single
// button "知道了". Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/AlertView.h"
#include "platform/ui/ProgressOverlay.h"

namespace lumo {

class MsgHelp : public platform::ProgressOverlayDelegate {
 public:
  static constexpr double kMessageSeconds = 1.4;
  static constexpr const char* kBusyText = "加载中...";
  static constexpr const char* kAlertButton = "知道了";

  // Created once (safe against concurrent first calls).
  static std::shared_ptr<MsgHelp> defaultMsgHelp();

  // Busy indicator without time limit; an empty text shows "加载中...". No view: the key window.
  void startHUDmessage() { startHUDmessage(std::string()); }
  void startHUDmessage(const std::string& text) { startHUDmessage(text, nullptr); }
  void startHUDmessage(const std::string& text, platform::View* view);

  // Short text message, hidden after 1.4 s.
  void showHUDmessage(const std::string& text) { showHUDmessage(text, nullptr); }
  void showHUDmessage(const std::string& text, platform::View* view);

  // Short message with a package picture (or an empty one), hidden after `seconds` (1.4 s when 0).
  void showHUDmessage_withImage(const std::string& text, const std::optional<std::string>& image) {
    showHUDmessage_withImage(text, image, nullptr, 0);
  }
  void showHUDmessage_afterDelay(const std::string& text, double seconds) {
    showHUDmessage_withImage(text, std::nullopt, nullptr, seconds);
  }
  void showHUDmessage_withImage(const std::string& text, const std::optional<std::string>& image,
                                double seconds) {
    showHUDmessage_withImage(text, image, nullptr, seconds);
  }
  void showHUDmessage_withImage(const std::string& text, const std::optional<std::string>& image,
                                platform::View* view, double seconds);

  // Cancels a scheduled stop and hides the held overlay at once.
  void stopHUDmessage();
  // Hides the held overlay, animated, after `seconds`.
  void stopHUDmessageByAfterDelay(double seconds);
  void hudWasHidden(platform::ProgressOverlay& hud) override;

  // Alerts with the one button "知道了".
  static std::shared_ptr<platform::AlertView> alertTitle(const std::string& title, const std::string& message,
                                                         platform::AlertViewDelegate* delegate = nullptr);

  // The overlay held now (null when idle).
  platform::ProgressOverlay* heldOverlay() const { return hud_.get(); }

  ~MsgHelp() override;

 private:
  std::shared_ptr<platform::ProgressOverlay> makeOverlay(platform::View& view, const std::string& label);

  std::shared_ptr<platform::ProgressOverlay> hud_;
};

// A text-only overlay on `host` that lets touches through and hides itself after `seconds`:
// `label` in its one-line label, `detail` in its multi-line detail label.
std::shared_ptr<platform::ProgressOverlay> showTextOverlay(platform::View& host, const std::string& label,
                                                           const std::string& detail, double seconds);

}  // namespace lumo
