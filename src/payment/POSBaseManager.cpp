#include "payment/POSBaseManager.h"

#include "payment/PaymentScreens.h"
#include "platform/core/Log.h"
#include "platform/ui/ScreenRegistry.h"
#include "shell/MsgHelp.h"
#include "shell/VKBarButtonItem.h"
#include "shell/VKNavigationController.h"

namespace lumo {

bool POSBaseManager::deviceHasConnected() {
  if (detected_) return true;
  LOG_INFO("POSBaseManager", "no reader of type {} detected: the reader chooser is shown", currentPOSType_);
  MsgHelp::defaultMsgHelp()->stopHUDmessage();
  auto chooser = platform::ScreenRegistry::create("SelectPOSViewController");
  auto* root = applicationRootScreen();
  // Before the window has a root screen (or in a program without the chooser) there is nothing to
  // present on: presenting on none would crash; the request is dropped all the same.
  if (!chooser || !root) {
    LOG_WARN("POSBaseManager", "no reader detected and the reader chooser cannot be shown");
    return false;
  }
  root->presentViewController(std::make_shared<VKNavigationController>(chooser), true);
  return false;
}

}  // namespace lumo
