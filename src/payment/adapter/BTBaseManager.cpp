#include "readers/adapter/BTBaseManager.h"

#include "payment/BTScanViewController.h"
#include "platform/core/RunLoop.h"
#include "platform/ui/ScreenRegistry.h"
#include "shell/VKBarButtonItem.h"
#include "shell/VKNavigationController.h"

namespace lumo {

namespace {
// The window and screens belong to the main thread: reports from other threads move there.
void onMain(std::function<void()> work) {
  if (platform::RunLoop::isMainThread())
    work();
  else
    platform::postToMain(std::move(work));
}
}  // namespace

void BTBaseManager::didFineNewDevices(const std::vector<BTFoundDeviceRef>& devices) {
  if (auto d = posDelegate()) d->vkPOS_newDevices(currentPosType(), devices);
}

void BTBaseManager::didPOSBTStateChange(int state, const std::string& msg) {
  if (auto d = posDelegate()) d->vkPOS_posBTState_msg(state, msg);
}

void BTBaseManager::isBTNotConnect() {
  didPOSBTStateChange(kBTStateNotConnected, "设备未连接");
  std::weak_ptr<AudioBaseManager> weak = weak_from_this();
  onMain([weak] {
    auto self = std::static_pointer_cast<BTBaseManager>(weak.lock());
    if (!self || self->searchWin_) return;
    auto scan = std::make_shared<BTScanViewController>();
    scan->setDelegate(self);
    scan->setPosType(self->currentPosType());
    auto window = std::make_shared<platform::Window>(platform::Screen::bounds());
    window->setWindowLevel(1);
    window->setRootViewController(std::make_shared<VKNavigationController>(scan));
    window->makeKeyAndVisible();
    self->searchWin_ = std::move(window);
  });
}

void BTBaseManager::closeSearchWin() {
  std::weak_ptr<AudioBaseManager> weak = weak_from_this();
  onMain([weak] {
    auto self = std::static_pointer_cast<BTBaseManager>(weak.lock());
    if (!self || !self->searchWin_) return;
    auto window = std::move(self->searchWin_);
    window->setRootViewController(nullptr);
    window->close();
  });
}

void BTBaseManager::isBTConnected() {
  closeSearchWin();
  std::weak_ptr<AudioBaseManager> weak = weak_from_this();
  platform::RunLoop::current().postDelayed(platform::seconds(kSerialDelaySeconds), [weak] {
    if (auto self = std::static_pointer_cast<BTBaseManager>(weak.lock())) self->getKsn_();
  });
  didPOSBTStateChange(kBTStateConnected, "连接成功");
}

}  // namespace lumo
