#pragma once
// Small screens the home screen opens by class name: the placeholder of a feature not ready yet
// (titled after its app item), the photo example and the outside wealth partner's static page.
#include "platform/ui/ScreenRegistry.h"
#include "shell/LumoViewController.h"

namespace lumo {

class NotReadyViewController : public LumoViewController, public platform::MenuItemReceiver {
 public:
  void setMenuItem(const platform::Value& item) override;
  void viewDidLoad() override;
};

// "照片示例": no back button; "确定" on the right pops the screen. Its content is its layout
// "ExampleViewController": the two example photos of the package, one below the other in a
// scroll view.
class ExampleViewController : public LumoViewController {
 public:
  ExampleViewController();
  void loadView() override;
  void viewDidLoad() override;
};

// "网信理财": a static page with the partner's picture as background.
class WangXinLiCaiViewController : public LumoViewController {
 public:
  void viewDidLoad() override;
};

}  // namespace lumo
