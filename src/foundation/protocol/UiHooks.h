#pragma once
// The few visible effects that the request layer and the shared records cause (progress
// indicator, short messages, alerts, the login screen, the connection-failure toast) go through
// this interface. The application installs an implementation that drives the real screens; the
// default one records each effect, so that tests can read what the user would have seen.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lumo {

// Something an effect can be shown on: a screen or a view. Request delegates derive from it.
class UiTarget {
 public:
  virtual ~UiTarget() = default;
  virtual bool isScreen() const { return false; }
  virtual bool isView() const { return false; }
  // Screens close the keyboard of their view.
  virtual void endEditing() {}
  // Name used in recorded effects.
  virtual std::string uiName() const { return {}; }
};

struct UiEffect {
  enum class Kind {
    HudStart,     // shared progress indicator shown with `text`
    HudStop,      // shared progress indicator stopped
    HudMessage,   // short message of the shared indicator
    Toast,        // text toast on `target` for `seconds`
    ErrorToast,   // the standard short toast for `seconds`
    Alert,        // alert `title` / `text` with one `button`
    LoginScreen,  // the login screen was opened
  };
  Kind kind = Kind::Toast;
  std::string text;
  std::string title;
  std::string button;
  std::string target;
  double seconds = 0;
};

class UiHooks {
 public:
  virtual ~UiHooks() = default;

  // The installed hooks (the recording default unless the application installed others).
  static UiHooks& current();
  static void install(std::shared_ptr<UiHooks> hooks);
  static void reset();  // back to a fresh recording default

  // Shared progress indicator.
  virtual void startHUDmessage(const std::string& text);
  virtual void stopHUDmessage();
  virtual void showHUDmessage(const std::string& text);

  // "网络连接失败" for 2 s on the target when it is a screen or a view; nothing otherwise.
  virtual void connectdFail(const UiTarget* target);
  // A text overlay with `text` as its detail text on a screen or view for `seconds` (nothing
  // when the target is neither).
  virtual void showMessage(const UiTarget* target, const std::string& text, double seconds);
  // The standard short toast on the application's window.
  virtual void showErrorMsg(const std::string& text, double seconds);
  // Alert with one button and no further effect on dismissal.
  virtual void showAlert(const std::string& title, const std::string& message, const std::string& button);

  // Opens the login screen. The login screen stores an empty login record when it comes into
  // view, so opening it logs the user out: the recording default runs the login-screen effect.
  virtual void openLoginViewController();
  // What opening the login screen does to the login record (which lives above the request layer),
  // for the recording default. Installed by the wiring; kept when hooks are installed or reset,
  // dropped with the process's singletons.
  static void setLoginScreenEffect(std::function<void()> effect);
  // The delayed form used after a reply that demands a new login.
  virtual void showLoginPanel() { openLoginViewController(); }

  // Recorded effects (default implementation).
  const std::vector<UiEffect>& effects() const { return effects_; }
  size_t count(UiEffect::Kind kind) const;
  const UiEffect* last(UiEffect::Kind kind) const;
  void clearEffects() { effects_.clear(); }

 protected:
  void record(UiEffect effect) { effects_.push_back(std::move(effect)); }

 private:
  std::vector<UiEffect> effects_;
};

}  // namespace lumo
