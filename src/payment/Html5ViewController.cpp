#include "payment/Html5ViewController.h"

#include "foundation/records/ModelManifest.h"
#include "platform/core/Paths.h"
#include "platform/web/WebView.h"
#include "shell/web/HybridPlugins.h"

namespace lumo {

void Html5ViewController::setMenuItem(const platform::Value& item) {
  const platform::Value& app = item["application"];
  application_ = app.isString() ? app.asString() : std::string();
}

void Html5ViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  // The app's name comes from the app list: a plain folder name only.
  if (platform::Paths::isSafeFileName(application_))
    manifest_ = ModelManifest::manifestWithXmlFile(platform::web::WebView::packageRoot() + "/apps/" + application_ +
                                                   "/Manifest.xml");
  if (manifest_ && !manifest_->name.empty()) setTitle(manifest_->name);
  container_ = std::make_shared<TvCDVViewController>();
  container_->setViewController(shared_from_this());
  container_->setStartPage(manifest_ ? manifest_->fullEntryPath() : std::nullopt);
  addChildViewController(container_);
  platform::View& v = view();
  container_->view().setFrame(v.bounds());
  v.addSubview(container_->view().sharedSelf());
}

}  // namespace lumo
