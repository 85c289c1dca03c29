#include "payment/Html5ViewController.h"

#include "foundation/records/ModelManifest.h"
#include "platform/core/Paths.h"
#include "platform/core/RunLoop.h"
#include "platform/ui/EdgeSwipeBack.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "platform/web/WebView.h"
#include "shell/ScreenAction.h"
#include "shell/VKNavigationController.h"
#include "shell/web/HybridPlugins.h"

namespace lumo {

using namespace lumo::platform;

void Html5ViewController::setMenuItem(const Value& item) {
  const Value& app = item["application"];
  application_ = app.isString() ? app.asString() : std::string();
  // Read with the item rather than at view load: the package cannot change in between, so the
  // start page is the same either way.
  // The app's name comes from the app list: a plain folder name only.
  manifest_ = Paths::isSafeFileName(application_)
                  ? ModelManifest::manifestWithXmlFile(web::WebView::packageRoot() + "/apps/" + application_ +
                                                       "/Manifest.xml")
                  : nullptr;
}

void Html5ViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  setFor7();
  StatusBar::setStyle(StatusBarStyle::BlackOpaque);
  RunLoop::main().postDelayed(Duration{0}, screenAction(this, &Html5ViewController::hideNavBar), this,
                              "hideNavBar");
  viewController_ = std::make_shared<TvCDVViewController>();
  viewController_->setViewController(shared_from_this());
  viewController_->setStartPage(manifest_ ? manifest_->fullEntryPath() : std::nullopt);
  // The platform finds a screen's navigation controller and forwards appearances only along the parent chain.
  addChildViewController(viewController_);
  View& v = view();
  const Rect b = v.bounds();
  if (systemVersionNumber() > 6.99) {
    // A hidden status bar takes no height.
    const double bar = StatusBar::isHidden() ? 0 : kStatusBarHeight;
    viewController_->view().setFrame(Rect(0, bar, b.size.width, b.size.height - bar));
  } else {
    viewController_->view().setFrame(b);
  }
  v.addSubview(viewController_->view().sharedSelf());
}

void Html5ViewController::hideNavBar() {
  if (auto* nav = navigationController()) {
    nav->setNavigationBarHidden(true, false);
    // Without the bar a page lacking the leaving plug-in kept the user in the app: the edge swipe leaves it.
    EdgeSwipeBack::setEnabled(*nav, true);
  }
}

void Html5ViewController::viewWillDisappear(bool animated) {
  // Leaving before the bar was hidden must not hide it over the screen below.
  RunLoop::main().cancel(this, "hideNavBar");
  if (auto* nav = navigationController()) {
    nav->setNavigationBarHidden(false, false);
    EdgeSwipeBack::setEnabled(*nav, false);
  }
  LumoViewController::viewWillDisappear(animated);
}

}  // namespace lumo
