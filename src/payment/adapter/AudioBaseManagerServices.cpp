// The services the application gives its reader adapters (declared with their base): the order
// being paid, the reader firmware-update site, web pages, the busy message and alerts, the phone's
// PIN screen and the presented screen. They live here, above the adapters, so the adapters reach
// the application only through their base.
#include "foundation/protocol/Deployment.h"
#include "foundation/records/ModelRQOrder.h"
#include "payment/PasswordInputViewController.h"
#include "payment/ReaderRoadOwner.h"
#include "platform/ui/Window.h"
#include "readers/adapter/AudioBaseManager.h"
#include "shell/LumoAppDelegate.h"
#include "shell/MsgHelp.h"
#include "shell/OpenURL.h"

namespace lumo {

AudioBaseManager::OrderFacts AudioBaseManager::currentOrder() {
  auto order = ModelRQOrder::shareModelOrder();
  return {order->orderType, order->realAmount, order->orderId().value_or(""), order->transLogo.value_or("")};
}

std::string AudioBaseManager::readerUpdateSite() {
  return Deployment::current().readerUpdateSite;
}

bool AudioBaseManager::openWebPage(const std::string& url) {
  return openURL(url);
}

void AudioBaseManager::stopBusyMessage() {
  MsgHelp::defaultMsgHelp()->stopHUDmessage();
}

void AudioBaseManager::alert(const std::string& title) {
  MsgHelp::alertTitle(title, "");
}

std::shared_ptr<PasswordInputViewController> AudioBaseManager::askPhonePin(PinResult result) {
  auto screen = PasswordInputViewController::initWithPasswordResult(std::move(result));
  // A screen that had nowhere to show answered at once (cancelled) and holds no completion: no
  // screen is handed back for the adapter to close later.
  return screen->hasCompletion() ? screen : nullptr;
}

void AudioBaseManager::closePhonePin(const std::shared_ptr<PasswordInputViewController>& screen) {
  if (screen) screen->dismissWithoutAnswer();
}

void AudioBaseManager::dismissPresentedScreen() {
  if (auto app = LumoAppDelegate::defaultDelegate())
    if (auto window = app->window())
      if (auto root = window->rootViewController()) root->dismissViewControllerAnimated(false);
}

bool AudioBaseManager::roadTellsLoss(int posType) {
  return ReaderRoadOwner::shared().tellsLoss(posType);
}

}  // namespace lumo
