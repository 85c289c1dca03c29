#include "shell/web/NotReadyViewController.h"

#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"
#include "shell/VKBarButtonItem.h"

namespace lumo {

void NotReadyViewController::setMenuItem(const platform::Value& item) {
  const platform::Value& title = item["title"];
  if (title.isString()) setTitle(title.asString());
}

void NotReadyViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  initBackTitle(std::string("back"));
  setFor7();
}

void ExampleViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  setTitle("照片示例");
  navigationItem().setHidesBackButton(true);
  navigationItem().setRightBarButtonItem(std::make_shared<VKBarButtonItem>(
      "确定", platform::BarButtonItemStyle::Plain, [this](platform::BarButtonItem&) { gotoBackEx(); }));
}

void WangXinLiCaiViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  setTitle("网信理财");
  initBackTitle(std::string("back"));
  // The partner's picture covers the page (the platform draws no pattern colours).
  auto background = std::make_shared<platform::ImageView>(platform::Image::namedIfPresent("WangXinLiCai"));
  background->setFrame(view().bounds());
  background->setAutoresizingMask(platform::FlexibleWidth | platform::FlexibleHeight);
  background->setOutletName("WangXinLiCai");
  view().addSubview(background);
}

}  // namespace lumo
