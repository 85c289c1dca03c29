/*
 * Shows two buttons that each push a new screen, one for the package list and one for the order
 * records. loadView wires the buttons to the two goto methods. No request is made and no state is
 * kept here, so nothing is passed on to the screens it opens.
 */
#include "services/topup/NetflowMainViewController.h"

#include "platform/ui/NavigationController.h"
#include "services/topup/NetflowRecordViewController.h"
#include "services/topup/NetflowViewController.h"
#include "services/topup/TopUpTexts.h"
#include "shell/ScreenAction.h"
#include "withdrawal/WithdrawalViews.h"

namespace lumo {

using namespace lumo::platform;

NetflowMainViewController::NetflowMainViewController() : LumoViewController("NetflowMainViewController") {}

void NetflowMainViewController::loadView() {
  auto root = std::make_shared<View>(Rect(0, 0, 320, 568));
  withdrawal::addMainButton(*root, "gotoNetflowProduct", "购买流量", Rect(10, 20, 300, 44))
      ->addTarget(TouchUpInside, screenAction(this, &NetflowMainViewController::gotoNetflowProduct), this);
  withdrawal::addMainButton(*root, "gotoNetflowRecord", "充值记录", Rect(10, 80, 300, 44))
      ->addTarget(TouchUpInside, screenAction(this, &NetflowMainViewController::gotoNetflowRecord), this);
  setView(root);
}

void NetflowMainViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  initBackTitle(std::string("back"));
  setTitle(topup::kNetflowTitle);
  initHelp(std::string("flowRechange"));
}

void NetflowMainViewController::gotoNetflowProduct() {
  // Without a navigation controller nothing is created or shown. The new screen is given to the
  // stack and not kept here, so each tap starts with a fresh list.
  if (auto* nav = navigationController()) nav->pushViewController(std::make_shared<NetflowViewController>(), true);
}

void NetflowMainViewController::gotoNetflowRecord() {
  if (auto* nav = navigationController())
    nav->pushViewController(std::make_shared<NetflowRecordViewController>(), true);
}

}  // namespace lumo
