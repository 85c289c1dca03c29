#include "shell/LumoAppDelegate.h"

#include <algorithm>

#include "foundation/protocol/Deployment.h"
#include "foundation/protocol/GlobalInfo.h"
#include "foundation/protocol/PyConn.h"
#include "foundation/protocol/ServerEndpoints.h"
#include "foundation/records/ModelRQOrder.h"
#include "foundation/records/ModelUserInfo.h"
#include "foundation/services/ModelAgent.h"
#include "foundation/services/StationHouseSeed.h"
#include "foundation/services/VKCatchException.h"
#include "foundation/services/VKLocation.h"
#include "platform/core/Bundle.h"
#include "platform/core/Log.h"
#include "platform/core/RunLoop.h"
#include "platform/core/Singletons.h"
#include "platform/core/UserDefaults.h"
#include "platform/crypto/Crypto.h"
#include "platform/net/HttpClient.h"
#include "platform/net/URLCache.h"
#include "platform/ui/ScreenRegistry.h"
#include "platform/web/HybridViewController.h"
#include "shell/ImageUtils.h"
#include "shell/OEM.h"
#include "shell/ShellConstants.h"
#include "shell/StandInScreens.h"
#include "shell/VKBarButtonItem.h"
#include "shell/VKNavigationController.h"

namespace lumo {

using namespace lumo::platform;

namespace {

struct Shared {
  std::mutex mutex;
  std::shared_ptr<LumoAppDelegate> delegate;
  LumoAppDelegate::GuideFactory guideFactory;
};

Shared& shared() {
  static Shared* s = [] {
    auto* p = new Shared;
    Singletons::registerReset("LumoAppDelegate", [p] {
      std::shared_ptr<LumoAppDelegate> old;
      std::lock_guard lock(p->mutex);
      old = std::move(p->delegate);
      p->guideFactory = nullptr;
    });
    return p;
  }();
  return *s;
}

constexpr const char* kTag = "LumoAppDelegate";

}  // namespace

std::shared_ptr<LumoAppDelegate> LumoAppDelegate::defaultDelegate() {
  auto& s = shared();
  std::lock_guard lock(s.mutex);
  return s.delegate;
}

void LumoAppDelegate::setDefaultDelegate(std::shared_ptr<LumoAppDelegate> delegate) {
  auto& s = shared();
  std::lock_guard lock(s.mutex);
  s.delegate = std::move(delegate);
}

void LumoAppDelegate::setGuideFactory(GuideFactory factory) {
  auto& s = shared();
  std::lock_guard lock(s.mutex);
  s.guideFactory = std::move(factory);
}

bool LumoAppDelegate::launch(std::shared_ptr<LumoAppDelegate> delegate, const Value& options) {
  setDefaultDelegate(delegate);
  return delegate->application_didFinishLaunchingWithOptions(options);
}

ViewControllerRef LumoAppDelegate::screenNamed(const std::string& className,
                                               const std::function<ViewControllerRef()>& fallback) {
  if (ScreenRegistry::contains(className))
    if (auto screen = ScreenRegistry::create(className)) return screen;
  return fallback();
}

bool LumoAppDelegate::application_didFinishLaunchingWithOptions(const Value&) {
  window_ = std::make_shared<Window>(Screen::bounds());
  installCrashRecorder();
  requestAgentInfo();
  startStatistics(statisticsSettings());
  showGuideView();
  shakeToEdit_ = false;
  window_->makeKeyAndVisible();
  return true;
}

void LumoAppDelegate::showGuideView() {
  if (ModelUserInfo::userOldin()) {
    initAll();
    return;
  }
  std::weak_ptr<LumoAppDelegate> weak = weak_from_this();
  auto onEnd = [weak] {
    ModelUserInfo::setUserOld();
    if (auto self = weak.lock()) self->initAll();
  };
  GuideFactory factory;
  {
    auto& s = shared();
    std::lock_guard lock(s.mutex);
    factory = s.guideFactory;
  }
  ViewControllerRef guide = factory ? factory(kGuidePageCount, onEnd)
                                    : std::make_shared<GuideStandInViewController>(kGuidePageCount, onEnd);
  window_->setRootViewController(std::move(guide));
}

void LumoAppDelegate::initAll() {
  // The common initialisation runs once per launch.
  if (initialised_) return;
  initialised_ = true;
  net::HttpClient::shared().setDefaultTimeout(seconds(kHttpDefaultTimeoutSeconds));
  setIPAdrress();
  setPyConn();
  setupSchemes();
  startLocation();
  initStationHouseWithAppDlegate();
  ModelUserInfo::ClearUserInfoDic();
  startMainWindow();
}

void LumoAppDelegate::setIPAdrress() {
  auto& defaults = UserDefaults::standard();
  defaults.set(kIpAddressKey, GlobalInfo::getIPAddress());
}

void LumoAppDelegate::setPyConn() {
  PyConn::setAppUser(OEM::valueFor("englishName").value_or(""));
  PyConn::setBaseUrl(apiURLString());
  PyConn::setSignKey(Deployment::current().signKey);
  PyConn::setClientVersion(Bundle::shortVersion());
  // Not a step of the start-up order; a connection opened ahead (decided with the kept-alive
  // connections) because the first screens' requests and the login come within moments of it.
  PyConn::preconnect(apiURLString());
}

void LumoAppDelegate::setupSchemes() {
  std::map<std::string, std::string> found;
  Value types = Bundle::infoValue("CFBundleURLTypes");
  if (types.isArray()) {
    for (const auto& entry : types.asArray()) {
      std::string name = entry.getString("CFBundleURLName");
      if (name != "app" && name != "sdk") continue;
      const Value* list = entry.find("CFBundleURLSchemes");
      // An entry without schemes changes nothing: it has no last scheme, and storing none would crash.
      if (!list || !list->isArray() || list->empty()) continue;
      found[name] = list->asArray().back().asString();
    }
  }
  schemes_ = std::move(found);
}

void LumoAppDelegate::initStationHouseWithAppDlegate() {
  if (!UserDefaults::standard().contains(kTrainStationHouseFlagKey)) initStationHouseWithFlag();
}

void LumoAppDelegate::initStationHouseWithFlag() {
  // A missing or unreadable file leaves both keys absent: the next launch tries again.
  if (!StationHouseSeed::initStationHouseWithFlag()) LOG_WARN(kTag, "the station list could not be seeded");
}

void LumoAppDelegate::startMainWindow() {
  NavigationBar::appearance().tintColor = Color::white();
  StatusBar::setHidden(false);
  StatusBar::setStyle(StatusBarStyle::LightContent);
  NavigationBarAppearance::setBackgroundImage(UIImageSize::imageWithColor(brandColor()));
  switch (kEditionModelNumber) {
    case 60:
      initModel6();
      break;
    default:
      // Root builders of other editions are not part of this build.
      break;
  }
}

void LumoAppDelegate::initModel6() {
  auto home =
      screenNamed("Model6ViewController", [] { return std::make_shared<RootStandInViewController>(); });
  window_->setRootViewController(std::make_shared<VKNavigationController>(std::move(home)));
}

void LumoAppDelegate::installCrashRecorder() {
  VKCatchException::sharedVKCatchException();
}

void LumoAppDelegate::requestAgentInfo() {
  // Asked here, built and sent once the launch's turn of the loop is over (decided with the
  // start-up timing work): the launch does not wait for the request, and the first screen is
  // drawn before it.
  RunLoop::main().post([] { ModelAgent::newAgentInfo(); });
}

void LumoAppDelegate::startStatistics(const UsageStatisticsSettings& settings) {
  UsageStatistics::shared().start(settings);
}

void LumoAppDelegate::startLocation() {
  VKLocation::sharedVKLocation();
}

UsageStatisticsSettings LumoAppDelegate::statisticsSettings() const {
  UsageStatisticsSettings s;
  s.appId = Bundle::infoValue("LumoStatisticsAppId").asString();
  s.exceptionReporting = true;
  s.channel = std::to_string(kEditionModelNumber) + "_" + Bundle::displayName();
  s.reportPolicy = 0;
  s.debug = false;
  s.wifiOnly = false;
  s.sessionResumeSeconds = kStatisticsSessionSeconds;
  return s;
}

std::string LumoAppDelegate::apiURLString() {
  return ServerEndpoints::apiURLString();
}

void LumoAppDelegate::setApiIndexValue() {
  ServerEndpoints::setApiIndexValue();
}

int64_t LumoAppDelegate::getApiIndexValue() {
  return ServerEndpoints::getApiIndexValue();
}

namespace {
bool isLoginScreen(ViewController* vc) {
  if (!vc) return false;
  if (vc->className() == "LoginViewController" || dynamic_cast<LoginStandInViewController*>(vc)) return true;
  // The login screen is presented inside its own navigation stack.
  if (auto* nav = dynamic_cast<NavigationController*>(vc); nav && !nav->viewControllers().empty())
    return isLoginScreen(nav->viewControllers().front().get());
  return false;
}
}  // namespace

void LumoAppDelegate::openLoginViewController() {
  std::lock_guard lock(loginRegion_);
  // Before the launch has made a window and its root there is no screen to present from.
  if (!window_ || !window_->rootViewController()) return;
  auto& root = *window_->rootViewController();
  if (isLoginScreen(root.presentedViewController())) return;
  auto login =
      screenNamed("LoginViewController", [] { return std::make_shared<LoginStandInViewController>(); });
  auto nav = std::make_shared<VKNavigationController>(std::move(login));
  nav->setNavigationBarHidden(true);
  nav->setModalTransitionStyle(ModalTransitionStyle::FlipHorizontal);
  root.presentViewController(std::move(nav), true);
}

void LumoAppDelegate::closeSignin() {
  // Before the launch has made a window and its root nothing can be presented, so nothing closes.
  if (!window_ || !window_->rootViewController()) return;
  window_->rootViewController()->dismissViewControllerAnimated(false);
}

void LumoAppDelegate::orderPaySucceed(bool succeeded) {
  // Emptied before the page hears its outcome: a page that starts its next payment from its
  // handler sets a new waiter then, which emptying afterwards would drop unheard.
  auto waiter = cdvPlugin_.lock();
  cdvPlugin_.reset();
  auto bound = std::move(waiterOrderId_);
  waiterOrderId_.reset();
  // Another order's outcome would tell the page its own purchase was paid: that page hears nothing.
  if (waiter && bound && ModelRQOrder::shareModelOrder()->orderId() != bound) return;
  if (waiter) waiter->writeJavascript(succeeded ? "successOrder();" : "cancelOrder();");
}

void LumoAppDelegate::connectdFail(const UiTarget* target) {
  showMessage(target, kConnectionFailedText);
}

void LumoAppDelegate::showMessage(const UiTarget* target, const std::string& text) {
  GlobalInfo::showMessage(target, text);
}

NavigationController* LumoAppDelegate::navigationController() const {
  if (!window_) return nullptr;
  // The platform has no tab bar controller, so a navigation root is the only stack there can be.
  return dynamic_cast<NavigationController*>(window_->rootViewController().get());
}

void LumoAppDelegate::home() {
  auto* nav = navigationController();
  if (!nav) return;
  if (nav->presentedViewController()) nav->dismissViewControllerAnimated(false);
  nav->popToRootViewControllerAnimated(true);
}

std::shared_ptr<ProgressOverlay> LumoAppDelegate::showGlobalProgressHUDWithTitle(const std::string& title) {
  auto windows = Window::windows();
  if (windows.empty()) return nullptr;
  auto& window = *windows.back();
  for (auto* old : ProgressOverlay::allHUDsForView(window)) {
    auto keep = old->sharedSelf();
    old->hide(false);
    old->removeFromSuperview();
  }
  auto hud = ProgressOverlay::showHUDAddedTo(window, true);
  hud->setLabelText(title);
  return hud;
}

void LumoAppDelegate::dismissGlobalHUD() {
  auto windows = Window::windows();
  if (!windows.empty()) ProgressOverlay::hideHUDForView(*windows.back(), true);
}

// The platform calls no delegate handler on a memory warning: the shared URL cache empties itself
// on the platform's memory-warning notification, and this handler is there for a direct call.
void LumoAppDelegate::applicationDidReceiveMemoryWarning() {
  net::URLCache::shared().removeAllCachedResponses();
}

std::string StringHex::hexStringWithData(const Bytes& data, size_t length) {
  // A length past the block's end would read beyond it: only the bytes the block has are written.
  const size_t n = std::min(length, data.size());
  return crypto::hexEncode(Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n)), false);
}

}  // namespace lumo
