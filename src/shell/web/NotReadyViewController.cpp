/*
 * Three plain screens on the shared base screen: one takes its title from a menu record, one
 * scrolls through two bundled photos, and one shows a single picture as its background pattern.
 */
#include "shell/web/NotReadyViewController.h"

#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "platform/ui/ScrollView.h"
#include "shell/VKBarButtonItem.h"

namespace lumo {

void NotReadyViewController::setMenuItem(const platform::Value& item) {
  const platform::Value& title = item["title"];
  // A title that is not text leaves the screen's current title as it was.
  if (title.isString()) setTitle(title.asString());
}

void NotReadyViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  initBackTitle(std::string("back"));
  setFor7();
}

ExampleViewController::ExampleViewController() : LumoViewController("ExampleViewController") {}

// The platform loads no layout files (a screen only keeps the name): its layout is built here.
void ExampleViewController::loadView() {
  const platform::Rect screen = platform::Screen::bounds();
  auto root = std::make_shared<platform::View>(screen);
  auto scroll = std::make_shared<platform::ScrollView>(screen);
  scroll->setOutletName("scrollView");
  scroll->setAutoresizingMask(platform::FlexibleWidth | platform::FlexibleHeight);
  const double side = screen.size.width;
  for (int i = 0; i < 2; ++i) {
    std::string name = "Photo" + std::to_string(i + 1) + ".jpg";
    auto photo = std::make_shared<platform::ImageView>(platform::Image::named(name));
    // Each photo gets a square as wide as the screen, stacked by index: at width 320 the first
    // starts at y 0 and the second at y 320.
    photo->setFrame(platform::Rect(0, i * side, side, side));
    photo->setContentMode(platform::ContentMode::ScaleAspectFit);
    photo->setOutletName("photo" + std::to_string(i + 1));
    scroll->addSubview(photo);
  }
  // Must cover both squares (320 by 640 at width 320), since the scroll view takes its scrolling
  // range from this size, not from its subviews; a third photo would need it raised.
  scroll->setContentSize(platform::Size{side, 2 * side});
  root->addSubview(scroll);
  setView(root);
}

void ExampleViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  setTitle("照片示例");
  // With the back button hidden, the right-hand button is the bar's way out, through gotoBackEx.
  navigationItem().setHidesBackButton(true);
  navigationItem().setRightBarButtonItem(std::make_shared<VKBarButtonItem>(
      "确定", platform::BarButtonItemStyle::Plain, [this](platform::BarButtonItem&) { gotoBackEx(); }));
}

void WangXinLiCaiViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  setTitle("网信理财");
  initBackTitle(std::string("back"));
  view().setBackgroundPattern(platform::Image::named("WangXinLiCai.jpg"));
}

}  // namespace lumo
