#pragma once
// The application delegate: starts the system in its fixed order, owns the choice of the
// operator-server address, opens the login screen for every part of the system that needs a
// logged-in user, and is the one object every subsystem reaches through defaultDelegate().
// Everything here runs on the main thread.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "foundation/protocol/UiHooks.h"
#include "platform/core/Value.h"
#include "platform/sys/UsageStatistics.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressOverlay.h"
#include "platform/ui/Window.h"

namespace lumo {
namespace platform::web {
class HybridPlugin;
}

class LumoAppDelegate : public std::enable_shared_from_this<LumoAppDelegate> {
 public:
  using GuideFactory = std::function<platform::ViewControllerRef(int pages, std::function<void()> onEnd)>;

  LumoAppDelegate() = default;
  virtual ~LumoAppDelegate() = default;
  LumoAppDelegate(const LumoAppDelegate&) = delete;
  LumoAppDelegate& operator=(const LumoAppDelegate&) = delete;

  // The application's delegate (null before one is installed).
  static std::shared_ptr<LumoAppDelegate> defaultDelegate();
  static void setDefaultDelegate(std::shared_ptr<LumoAppDelegate> delegate);
  // Makes `delegate` the application's delegate, installs the UI hooks of the request layer and
  // runs the launch.
  static bool launch(std::shared_ptr<LumoAppDelegate> delegate, const platform::Value& options = {});

  // Launch, in order: window, crash recorder, agent information, statistics, guide decision, no
  // shake-to-edit, window shown.
  virtual bool application_didFinishLaunchingWithOptions(const platform::Value& options);
  // Guide pages at the first start of a version, else the common initialisation at once.
  virtual void showGuideView();
  // Common initialisation, in order: HTTP time-out, device address, request layer, URL schemes,
  // location, station list seed, login record cleared, main window.
  virtual void initAll();
  virtual void setIPAdrress();
  virtual void setPyConn();
  virtual void setupSchemes();
  virtual void initStationHouseWithAppDlegate();
  virtual void initStationHouseWithFlag();
  // Bar look, then the root screen chosen by the edition model number.
  virtual void startMainWindow();
  virtual void initModel6();

  // Services the launch starts: the crash recorder, the content server's agent information, the
  // usage-statistics reporter and the location service.
  virtual void installCrashRecorder();
  virtual void requestAgentInfo();
  virtual void startStatistics(const platform::UsageStatisticsSettings& settings);
  virtual void startLocation();
  // Application id from the package's Info values ("LumoStatisticsAppId"), exception reporting
  // on, channel "<model number>_<display name>", first strategy, no debug output, any network,
  // session resume interval 30 s.
  platform::UsageStatisticsSettings statisticsSettings() const;

  // Server endpoint index (0, 1, 2 over the three addresses) and the address it selects.
  static std::string apiURLString();
  static void setApiIndexValue();
  static int64_t getApiIndexValue();

  // Presents the login screen unless it is already shown.
  void openLoginViewController();
  void showLoginPanel() { openLoginViewController(); }
  // Dismisses whatever the window's root screen presents, without animation.
  void closeSignin();
  void userDidSignIn() { closeSignin(); }
  // The payment plug-in of a hybrid page waiting for the outcome of the payment it started, set
  // just before its loop-back address. Held without owning it: empty once the plug-in goes away.
  void setCdvPlugin(const std::shared_ptr<platform::web::HybridPlugin>& plugin) {
    cdvPlugin_ = plugin;
    waiterOrderId_.reset();
    waiterFresh_ = true;  // for the payment URL handed in next
  }
  // The waiting plug-in; empty when no hybrid page waits.
  std::shared_ptr<platform::web::HybridPlugin> cdvPlugin() const { return cdvPlugin_.lock(); }
  // Tells a waiting page the outcome ("successOrder();" / "cancelOrder();"), once; nothing when
  // no page waits. A waiter bound to an order hears only that order's outcome; another order's
  // outcome drops it (told of another payment's success, the page would take its own purchase as
  // paid).
  void orderPaySucceed(bool succeeded);
  // Incoming URLs (src/shell/web/IncomingPayment.cpp): payments by the "sdk" and "app" schemes
  // (path "pay"; a logged-in user and a positive whole-fen amount, else an alert), answered YES;
  // any other scheme NO.
  bool application_openURL_sourceApplication_annotation(const std::string& url,
                                                        const std::string& source = {},
                                                        const platform::Value& annotation = {});
  bool application_handleOpenURL(const std::string& url) {
    return application_openURL_sourceApplication_annotation(url);
  }
  // "网络连接失败" for 2 s on the screen or view.
  void connectdFail(const UiTarget* target);
  void showMessage(const UiTarget* target, const std::string& text);

  // The current navigation stack: the window's root when it is one; otherwise none.
  platform::NavigationController* navigationController() const;
  // Back to the home screen: what the stack presents is dismissed, the stack popped to its root.
  void home();

  // Progress overlay on the application's last window.
  static std::shared_ptr<platform::ProgressOverlay> showGlobalProgressHUDWithTitle(const std::string& title);
  static void dismissGlobalHUD();

  void applicationDidReceiveMemoryWarning();
  void applicationWillResignActive() {}
  void applicationDidEnterBackground() {}
  void applicationWillEnterForeground() {}
  void applicationDidBecomeActive() {}
  void applicationWillTerminate() {}

  const std::shared_ptr<platform::Window>& window() const { return window_; }
  // The application's own URL schemes by role ("app", "sdk").
  const std::map<std::string, std::string>& schemes() const { return schemes_; }
  bool applicationSupportsShakeToEdit() const { return shakeToEdit_; }
  bool commonInitialisationDone() const { return initialised_; }

  // How the guide screen is made (a stand-in until the guide pages are part of the build).
  static void setGuideFactory(GuideFactory factory);

 protected:
  // A registered screen of that class name, else the fallback.
  static platform::ViewControllerRef screenNamed(
      const std::string& className, const std::function<platform::ViewControllerRef()>& fallback);

 private:
  std::shared_ptr<platform::Window> window_;
  std::map<std::string, std::string> schemes_;
  bool shakeToEdit_ = true;
  bool initialised_ = false;
  std::recursive_mutex loginRegion_;
  std::weak_ptr<platform::web::HybridPlugin> cdvPlugin_;
  std::optional<std::string> waiterOrderId_;  // the order a waiter is bound to
  bool waiterFresh_ = false;
  void startUrlPayment(const std::string& url, bool sdk);
};

// Byte blocks as text.
struct StringHex {
  // The first `length` bytes (at most the block's size) as lower-case hexadecimal, in byte order.
  static std::string hexStringWithData(const platform::Bytes& data, size_t length);
};

}  // namespace lumo
