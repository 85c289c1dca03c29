#pragma once
// Asks the server whether a newer client exists ("ClientUpdate2") and, when one does, offers it
// in an alert whose "马上更新" opens the download address. A forced update's alert has no button
// to postpone it. The creator may let go of the checker at once: the request layer holds it until
// the reply, and the alert holds it while it is on screen.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/protocol/PyConn.h"
#include "platform/ui/AlertView.h"

namespace lumo {

class VKVersionCheck : public PyConnDelegate,
                       public platform::AlertViewDelegate,
                       public std::enable_shared_from_this<VKVersionCheck> {
 public:
  // The completion receives the final text (a message, the download address, or nullopt when
  // there was no address).
  using Completion = std::function<void(const std::optional<std::string>&)>;
  // Opens an address outside the application; true when it was opened.
  using UrlOpener = std::function<bool(const std::string&)>;

  static std::shared_ptr<VKVersionCheck> create() { return std::make_shared<VKVersionCheck>(); }

  void startCheck(bool showMsg, Completion versionCheckComplete);
  void requestFinished(const PyRequestRef& request) override;
  void handleClientUpdate2(const platform::Value& reply);
  void alertView_clickedButtonAtIndex(platform::AlertView& alert, int index) override;
  void checkComplete(const std::optional<std::string>& text);

  bool showMsg() const { return showMsg_; }
  const std::optional<std::string>& versionUrl() const { return versionUrl_; }
  const Completion& versionCheckComplete() const { return versionCheckComplete_; }
  void setVersionCheckComplete(Completion c) { versionCheckComplete_ = std::move(c); }

  // True when `server` is a later version than `local`: compared number by number as
  // StringAdditions::versionStringCompare does, case-insensitively.
  static bool isNewer(const std::string& server, const std::string& local);

  // How addresses are opened: only http and https addresses are handed to the opener the
  // application installs (none installed: nothing is opened).
  static void setUrlOpener(UrlOpener opener);
  static bool openURL(const std::string& url);

 private:
  bool showMsg_ = false;
  std::optional<std::string> versionUrl_;
  Completion versionCheckComplete_;
};

}  // namespace lumo
