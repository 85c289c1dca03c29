#include "readers/zf200/VKBTManager.h"

#include "platform/core/Clock.h"
#include "platform/core/RunLoop.h"
#include "platform/core/Singletons.h"
#include "platform/ui/AlertView.h"

namespace lumo::zf200 {

namespace {

using platform::ble::Characteristic;
using platform::ble::ManagerState;
using platform::ble::Peripheral;
using platform::ble::PeripheralState;
using platform::ble::Service;
using platform::ble::UUID;
using platform::ble::WriteType;

std::mutex& vkHolderMutex() {
  static std::mutex m;
  return m;
}
// Never destroyed at exit: the driver, held the same way, still reaches it then.
std::unique_ptr<VKBTManager>& vkHolder() {
  static auto* h = new std::unique_ptr<VKBTManager>();
  return *h;
}

bool vkUuidIs(const UUID& uuid, const char* text) {
  return uuid == *UUID::fromString(text);
}

// The alert is a screen: it is shown on the main loop, at once when already there.
void onMain(std::function<void()> task) {
  if (platform::RunLoop::isMainThread())
    task();
  else
    platform::RunLoop::main().post(std::move(task));
}

}  // namespace

// Made at first use (the driver's creation, a scan or the power test), not at the reader manager's
// start: the payment layer may not include this library, and our central knows the radio's state
// from its creation, so nothing is lost by making it later.
VKBTManager& VKBTManager::sharedBTManager() {
  std::lock_guard g(vkHolderMutex());
  auto& h = vkHolder();
  if (!h) {
    h.reset(new VKBTManager());
    platform::Singletons::registerReset("zf200.VKBTManager", [] {
      std::unique_ptr<VKBTManager> old;
      std::lock_guard g2(vkHolderMutex());
      old.swap(vkHolder());
    });
  }
  return *h;
}

bool VKBTManager::BTIsEnable() {
  // Our platform's central knows the radio's state from its creation: there is no first moment in
  // which the state is not yet known and this answers NO with Bluetooth on.
  return sharedBTManager().centralManager_->state() == ManagerState::PoweredOn;
}

VKBTManager::VKBTManager()
    : centralManager_(std::make_unique<platform::ble::CentralManager>(this, nullptr)) {}

VKBTManager::~VKBTManager() {
  centralManager_.reset();
  std::lock_guard g(mutex_);
  if (held_) held_->setDelegate(nullptr);
}

void VKBTManager::setBtDelegate(VKBTManagerDelegate* delegate) {
  std::lock_guard g(mutex_);
  btDelegate_ = delegate;
}

void VKBTManager::clearBtDelegate(VKBTManagerDelegate* delegate) {
  std::lock_guard g(mutex_);
  if (btDelegate_ == delegate) btDelegate_ = nullptr;
}

VKBTManagerDelegate* VKBTManager::btDelegate() const {
  std::lock_guard g(mutex_);
  return btDelegate_;
}

void VKBTManager::setFilterPrefixsNames(std::optional<std::vector<std::string>> prefixes) {
  std::lock_guard g(mutex_);
  filter_ = std::move(prefixes);
}

std::optional<std::vector<std::string>> VKBTManager::filterPrefixsNames() const {
  std::lock_guard g(mutex_);
  return filter_;
}

void VKBTManager::setCentralManager(std::unique_ptr<platform::ble::CentralManager> central) {
  centralManager_ = std::move(central);
}

void VKBTManager::setConnectedPeripheral(PeripheralRef peripheral) {
  std::lock_guard g(mutex_);
  held_ = std::move(peripheral);
}

std::shared_ptr<Characteristic> VKBTManager::characteristic_Write() const {
  std::lock_guard g(mutex_);
  return write_;
}

void VKBTManager::setCharacteristic_Write(std::shared_ptr<Characteristic> characteristic) {
  std::lock_guard g(mutex_);
  write_ = std::move(characteristic);
}

uint32_t VKBTManager::btConnectState() const {
  std::lock_guard g(mutex_);
  return state_;
}

PeripheralRef VKBTManager::connectedPeripheral() const {
  std::lock_guard g(mutex_);
  return held_;
}

bool VKBTManager::connected(const PeripheralRef& p) {
  return p && p->state() == PeripheralState::Connected;
}

bool VKBTManager::isCurrentPeripheralConnected() const {
  return connected(connectedPeripheral());
}

bool VKBTManager::isHeld(const Peripheral& p) const {
  std::lock_guard g(mutex_);
  return held_.get() == &p;
}

void VKBTManager::startScan(double timeOutSeconds) {
  if (!BTIsEnable()) {
    // Shown on the main loop: the alert is a screen, and a caller's worker thread may not show one.
    onMain([] { platform::AlertView::make("请开启蓝牙功能后重试！", "", nullptr, "确定")->show(); });
    return;
  }
  {
    std::lock_guard g(mutex_);
    if (isScaning_) return;
    isScaning_ = true;
  }
  centralManager_->scanForPeripheralsWithServices({}, true);
  if (auto* d = btDelegate()) d->vkBTManagerStartScan();
  if (timeOutSeconds > 5) {
    // On the main loop, where the central reports: a caller's worker may run no loop to fire it.
    platform::RunLoop::main().postDelayed(platform::seconds(timeOutSeconds),
                                          // Not run once this object is gone (a reset singleton).
                                          [this, alive = std::weak_ptr<int>(alive_)] {
                                            if (!alive.expired()) stopScan();
                                          });
  }
}

void VKBTManager::stopScan() {
  {
    std::lock_guard g(mutex_);
    if (!isScaning_) return;
    isScaning_ = false;
  }
  centralManager_->stopScan();
  if (auto* d = btDelegate()) d->vkBTManagerStopScan();
}

void VKBTManager::centralManager_didDiscoverPeripheral(const PeripheralRef& p, const platform::Value& adv,
                                                       int) {
  if (!p) return;  // a report naming no reader has no name to match and nothing to report
  // A reader without a name is matched as "(null)", the text the name format makes of no name.
  const std::string name = p->name().empty() ? std::string("(null)") : p->name();
  bool report;
  {
    std::lock_guard g(mutex_);
    report = !filter_.has_value();
    for (size_t i = 0; !report && i < filter_->size(); ++i) report = name.rfind((*filter_)[i], 0) == 0;
  }
  if (report) findPeripheral(p, adv);
}

void VKBTManager::findPeripheral(const PeripheralRef& p, const platform::Value& /*advertisementData*/) {
  if (auto* d = btDelegate()) d->vkBTManagerFindPeripheral(p);
}

void VKBTManager::startConnectPeripheral(const PeripheralRef& p) {
  enum class Act { Busy, Ready, Connect, Switch, Nothing } act = Act::Nothing;
  {
    std::lock_guard g(mutex_);
    if (held_ && state_ == 1) {
      act = Act::Busy;
    } else if (held_ && held_ == p) {
      act = connected(p) ? Act::Ready : Act::Connect;
    } else if (p && state_ == 0) {
      act = Act::Connect;
    } else if (p && !isSwitchPeripheral_ && held_) {
      // A null reader starts no switch: it would drop the held reader and connect nothing.
      // A switch: the new reader is connected once the old one's disconnection is reported.
      isSwitchPeripheral_ = true;
      disconnect_ = [this, p] {
        {
          std::lock_guard g2(mutex_);
          connecting_ = p;  // withdrawable like any connect (see cancelConnectPeripheral)
        }
        centralManager_->connectPeripheral(p);
      };
      act = Act::Switch;
    }
    // Remembered so that a connect given up at its time-out can be withdrawn from the radio.
    if (act == Act::Connect) connecting_ = p;
  }
  switch (act) {
    case Act::Busy:
      if (auto* d = btDelegate()) d->vkBTManagerBTIsBusy();
      break;
    case Act::Ready:
      if (auto* d = btDelegate()) d->vkBTManagerDidConnectPeripheral(p);
      break;
    case Act::Connect:
      centralManager_->connectPeripheral(p);
      break;
    case Act::Switch:
      disconnectPeripheral();
      break;
    case Act::Nothing:
      break;
  }
}

void VKBTManager::cancelConnectPeripheral() {
  PeripheralRef p;
  {
    std::lock_guard g(mutex_);
    // A connect on the way, a link up, or a reader ready on its link (one whose initialisation
    // failed is given up too).
    if (connecting_)
      p.swap(connecting_);
    else if (state_ == 1 || state_ == 2)
      p = held_;
    if (!p) return;
    state_ = 0;
    if (held_) held_->setDelegate(nullptr);
    held_.reset();
    write_.reset();
  }
  // A link that is up reports its closing; that report must not start the reconnect.
  withdrawal_.withdraw(*centralManager_, p);
}

void VKBTManager::disconnectPeripheral() {
  PeripheralRef p = connectedPeripheral();
  if (connected(p)) centralManager_->cancelPeripheralConnection(p);
}

void VKBTManager::centralManager_didConnectPeripheral(const PeripheralRef& p) {
  withdrawal_.connected(p);  // a reader asked for again after a give-up: its new link is held as any
  {
    std::lock_guard g(mutex_);
    connecting_.reset();
    state_ = 1;
    // The old reader keeps no pointer to this object: it would dangle once the object is reset.
    if (held_ && held_ != p) held_->setDelegate(nullptr);
    held_ = p;
    // The write characteristic is the old link's: a frame sent before this link's is found would be
    // written to a characteristic of another link.
    write_.reset();
  }
  p->setDelegate(this);
  p->discoverServices({*UUID::fromString(kServiceUUID)});
}

void VKBTManager::peripheral_didDiscoverServices(Peripheral& p, const platform::ble::Error* e) {
  if (!isHeld(p) || e) {
    cleanup();
    return;
  }
  for (const auto& s : p.services())
    if (vkUuidIs(s->uuid(), kServiceUUID))
      p.discoverCharacteristics({*UUID::fromString(kWriteUUID), *UUID::fromString(kNotifyUUID)}, *s);
}

void VKBTManager::peripheral_didDiscoverCharacteristicsForService(Peripheral& p, Service& s,
                                                                  const platform::ble::Error* e) {
  if (!isHeld(p) || e) {
    cleanup();
    return;
  }
  for (const auto& c : s.characteristics()) {
    p.setNotifyValue(true, *c);
    if (!vkUuidIs(c->uuid(), kWriteUUID)) continue;
    bool ready = false;
    {
      std::lock_guard g(mutex_);
      write_ = c;
      if (state_ != 2) {
        state_ = 2;
        ready = true;
      }
    }
    if (!ready) continue;
    stopScan();
    if (auto* d = btDelegate()) d->vkBTManagerDidConnectPeripheral(p.shared_from_this());
  }
}

void VKBTManager::sendToDevice(const std::vector<uint8_t>* data) {
  PeripheralRef p;
  std::shared_ptr<Characteristic> c;
  {
    // Taken under the lock: the main loop may be replacing the held reader, and a half-replaced
    // reference read here crashes.
    std::lock_guard g(mutex_);
    p = held_;
    c = write_;
  }
  if (!connected(p) || !c || !data) return;
  size_t at = 0;
  do {
    const size_t n = std::min(kPieceSize, data->size() - at);
    p->writeValue(std::vector<uint8_t>(data->begin() + static_cast<std::ptrdiff_t>(at),
                                       data->begin() + static_cast<std::ptrdiff_t>(at + n)),
                  *c, WriteType::WithoutResponse);
    at += n;
  } while (at < data->size());
}

void VKBTManager::peripheral_didUpdateValueForCharacteristic(Peripheral& p, Characteristic& c,
                                                             const platform::ble::Error* e) {
  if (!isHeld(p) || e) return;
  if (auto* d = btDelegate()) d->vkBTManagerReceiveData(c.value());
}

void VKBTManager::centralManager_didDisconnectPeripheral(const PeripheralRef& p,
                                                         const platform::ble::Error*) {
  disconnected(p);
}

void VKBTManager::disconnected(const PeripheralRef& p) {
  enum class Act { Switch, Report, Retry } act;
  std::function<void()> pendingSwitch;
  if (withdrawal_.isWithdrawnLink(p)) return;  // a connect given up: not tried again
  {
    std::lock_guard g(mutex_);
    // A late report of a reader no longer held would otherwise drop the held reader's link.
    if (held_ && p && held_ != p) return;
    if (state_ == 2 && isSwitchPeripheral_) {
      isSwitchPeripheral_ = false;
      pendingSwitch.swap(disconnect_);
      act = Act::Switch;
    } else {
      act = state_ == 2 ? Act::Report : Act::Retry;
      state_ = 0;
      if (held_) held_->setDelegate(nullptr);
      held_.reset();
      // Dropped with its link, so that nothing is written to it once the reader connects again.
      write_.reset();
    }
  }
  switch (act) {
    case Act::Switch:
      pendingSwitch();  // connects the reader to switch to
      break;
    case Act::Report:
      if (auto* d = btDelegate()) d->vkBTManagerDidDisconnectPeripheral(p);
      break;
    case Act::Retry:
      // A link that dropped before it was ready is tried again at once.
      startConnectPeripheral(p);
      break;
  }
}

void VKBTManager::centralManager_didFailToConnectPeripheral(const PeripheralRef& p,
                                                            const platform::ble::Error*) {
  cleanup();
  {
    std::lock_guard g(mutex_);
    state_ = 0;
    if (connecting_ == p) connecting_.reset();  // nothing left to withdraw
  }
  if (auto* d = btDelegate()) d->vkBTManagerDidConnectFaieldPeripheral(p);
}

void VKBTManager::cleanup() {
  PeripheralRef p = connectedPeripheral();
  if (!connected(p)) return;
  for (const auto& s : p->services())
    for (const auto& c : s->characteristics())
      if (vkUuidIs(c->uuid(), kServiceUUID) && c->isNotifying()) {
        p->setNotifyValue(false, *c);
        return;
      }
  disconnectPeripheral();
}

void VKBTManager::centralManagerDidUpdateState(ManagerState state) {
  if (state != ManagerState::PoweredOff && state != ManagerState::Resetting) return;
  // Bluetooth switched off: a disconnection of no particular reader. A reset too: it drops every
  // link without a disconnection report, and a card read would wait on the dead link for ever.
  disconnected(nullptr);
}

}  // namespace lumo::zf200
