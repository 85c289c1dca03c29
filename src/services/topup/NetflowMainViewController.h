#pragma once
// "流量充值": the entry to the mobile-data packages and to the user's data orders.
#include <memory>
#include <string>

#include "shell/LumoViewController.h"

namespace lumo {

class NetflowMainViewController : public LumoViewController {
 public:
  NetflowMainViewController();
  void loadView() override;
  void viewDidLoad() override;
  void gotoNetflowProduct();
  void gotoNetflowRecord();
};

}  // namespace lumo
