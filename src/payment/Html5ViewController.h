#pragma once
// The web-app screen opened from an app item: reads the app's manifest from the package and
// shows the app's start page in the hybrid container, full screen below the status bar with the
// navigation bar hidden (shown again when the screen leaves). A missing or unreadable manifest
// shows the container's "应用无法打开" instead of a blank screen.
#include <memory>
#include <string>

#include "platform/ui/ScreenRegistry.h"
#include "shell/LumoViewController.h"

namespace lumo {

class ModelManifest;
class TvCDVViewController;

class Html5ViewController : public LumoViewController, public platform::MenuItemReceiver {
 public:
  // The status bar's height while shown: the platform's status bar reports no frame.
  static constexpr double kStatusBarHeight = 20;

  // Reads the item's "application" (the app's folder below www/apps) and its manifest.
  void setMenuItem(const platform::Value& item) override;
  void viewDidLoad() override;
  void viewWillDisappear(bool animated) override;
  void hideNavBar();
  void downloadBtnClick() {}

  const std::shared_ptr<ModelManifest>& manifest() const { return manifest_; }
  const std::shared_ptr<TvCDVViewController>& viewController() const { return viewController_; }

 private:
  std::string application_;
  std::shared_ptr<ModelManifest> manifest_;
  std::shared_ptr<TvCDVViewController> viewController_;
};

}  // namespace lumo
