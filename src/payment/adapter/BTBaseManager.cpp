#include "readers/adapter/BTBaseManager.h"

#include "payment/BTScanViewController.h"
#include "payment/POSBTManager.h"
#include "platform/core/Log.h"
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
  if (auto d = posDelegate()) d->vkPOS_posBTState_msg(currentPosType(), state, msg);
}

void BTBaseManager::isBTNotConnect() {
  didPOSBTStateChange(kBTStateNotConnected, "设备未连接");
  std::weak_ptr<AudioBaseManager> weak = weak_from_this();
  // Reader libraries report from their own threads, and the window belongs to the main thread.
  onMain([weak] {
    auto self = std::static_pointer_cast<BTBaseManager>(weak.lock());
    // An open scan window stays with the readers it lists: every request tried while unlinked
    // comes here again, and a fresh window each time would empty the list the person picks from.
    if (!self || self->searchWin_) return;
    // A new scan screen asks for a pick afresh: a connect picked on one closed earlier (left with
    // back) no longer makes a pick here join it.
    self->connectUnderway_.store(false);
    auto scan = std::make_shared<BTScanViewController>();
    scan->setDelegate(self);
    scan->setPosType(self->currentPosType());
    auto window = std::make_shared<platform::Window>(platform::Screen::bounds());
    window->setRootViewController(std::make_shared<VKNavigationController>(scan));
    window->makeKeyAndVisible();
    self->searchWin_ = std::move(window);
    BTConnectOwner::shared().scanOpened(*self);
  });
}

bool BTBaseManager::scanListsNothing() const {
  if (!searchWin_) return false;
  auto* scan = dynamic_cast<BTScanViewController*>(searchWin_->topViewController());
  return scan && scan->listArray().empty();
}

void BTBaseManager::closeSearchWin() {
  std::weak_ptr<AudioBaseManager> weak = weak_from_this();
  // Reader libraries report from their own threads, and the window belongs to the main thread.
  onMain([weak] {
    auto self = std::static_pointer_cast<BTBaseManager>(weak.lock());
    if (!self || !self->searchWin_) return;
    auto window = std::move(self->searchWin_);
    window->setRootViewController(nullptr);
    window->close();
    // No pick can come from a closed window: a pick on a later scan window would otherwise resume
    // the manager's detection whose connect failed while this one stayed open, long given up.
    POSBTManager::sharedPOSBLManager()->scanWindowClosed();
    // Closed with nothing connecting (back, the scan time-out, Bluetooth off), the detection that
    // opened it has nothing left to drive it: the owner tells the reader manager.
    BTConnectOwner::shared().scanClosed(*self);
  });
}

bool BTBaseManager::canConnect(const BTFoundDeviceRef& device, std::string* why) const {
  if (device) return true;
  if (why) *why = "no peripheral";  // a null one would reach the reader library
  return false;
}

void BTBaseManager::pickOnScan(const BTFoundDeviceRef& device) {
  switch (BTConnectOwner::shared().pick(*this, device)) {
    case BTConnectOwner::Pick::Refused:
      return;
    case BTConnectOwner::Pick::Joins:
      // A second connect over the first would leave the library with two attempts of which
      // neither ends (nor reports): the second pick of the same reader joins the first. Only while
      // this adapter's connect still runs: one its lost link ended is over, and a pick joined to
      // it waited for a link nobody asked for.
      if (!connectUnderway_.load()) break;
      LOG_INFO("BTBaseManager", "reader type {}: {} picked again while its connect runs: the pick joins it",
               currentPosType(), device->name());
      return;
    case BTConnectOwner::Pick::Starts:
      break;
  }
  connectUnderway_.store(true);
  // A new connect: a detection whose connect failed while this scan screen stayed owns it again.
  POSBTManager::sharedPOSBLManager()->connectPickedOnScan();
  // Recorded before it starts: another adapter's connect still under way is withdrawn first.
  BTConnectOwner::shared().begin(*this, device->name(), device->identifier());
  connectBT_Peripheral(device);
}

bool BTBaseManager::linkLost() {
  ++linkEpoch_;
  return connectUnderway_.exchange(false);
}

void BTBaseManager::serialReported() {
  connectUnderway_.store(false);
  BTConnectOwner::shared().ended(*this);
}

void BTBaseManager::abandonConnect(const std::string& text) {
  LOG_INFO("BTBaseManager", "reader type {}: the connect under way ends", currentPosType());
  linkLost();  // the serial request put off after the link came up no longer runs
  // No reader of this connect is connected (a flag left from an earlier reader would keep its link).
  setIsConnected(false);
  withdrawConnect();
  // The scan screen stays, as after a connect that failed on its own: its reader is picked again.
  // The one outcome of the connect: the detection (or serial request) waiting for it fails.
  didGetKsnFaield(text);
}

void BTBaseManager::leaveConnect() {
  LOG_INFO("BTBaseManager", "reader type {}: the connect under way is withdrawn", currentPosType());
  linkLost();
  setIsConnected(false);
  withdrawConnect();
  closeSearchWin();
}

void BTBaseManager::withdrawForPick() {
  LOG_INFO("BTBaseManager", "reader type {}: the connect under way is withdrawn for another reader",
           currentPosType());
  linkLost();
  setIsConnected(false);
  withdrawConnect();
}

void BTBaseManager::isBTConnected() {
  BTConnectOwner::shared().linked(*this);
  closeSearchWin();
  std::weak_ptr<AudioBaseManager> weak = weak_from_this();
  // Asked of this link only: a link lost within the delay takes its serial request with it.
  platform::RunLoop::current().postDelayed(platform::seconds(kSerialDelaySeconds),
                                           [weak, epoch = linkEpoch_] {
                                             auto self = std::static_pointer_cast<BTBaseManager>(weak.lock());
                                             if (self && self->linkEpoch_ == epoch) self->getKsn_();
                                           });
  didPOSBTStateChange(kBTStateConnected, "连接成功");
}

}  // namespace lumo
