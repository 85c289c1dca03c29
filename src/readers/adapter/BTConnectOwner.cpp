#include "readers/adapter/BTConnectOwner.h"

#include "platform/ble/CentralManager.h"
#include "platform/core/Log.h"
#include "platform/core/RunLoop.h"
#include "platform/core/Singletons.h"
#include "readers/adapter/BTBaseManager.h"
#include "readers/adapter/VKPOSDelegate.h"

namespace lumo {

namespace {
constexpr const char* kLogTag = "BTConnectOwner";

const char* phaseText(BTConnectOwner::Phase phase) {
  return phase == BTConnectOwner::Phase::Linking ? "linking" : "identifying";
}
}  // namespace

// A central of the owner's own hears the radio's state (on the main loop): Bluetooth switched off
// reaches the connect whatever its family's library tells.
struct BTConnectOwner::Watch : platform::ble::CentralManagerDelegate {
  Watch() : central(std::make_unique<platform::ble::CentralManager>(this, nullptr)) {}
  void centralManagerDidUpdateState(platform::ble::ManagerState state) override {
    if (state == platform::ble::ManagerState::PoweredOff) BTConnectOwner::shared().bluetoothOff();
    if (state == platform::ble::ManagerState::PoweredOn) BTConnectOwner::shared().bluetoothOn();
  }
  std::unique_ptr<platform::ble::CentralManager> central;  // last: its reports stop before the rest goes
};

// A test environment reset gives a fresh radio: the watch of the old one goes, and no connect of
// the adapters it reset stays recorded.
struct OwnerReset {
  static void reset(BTConnectOwner& owner) {
    std::shared_ptr<BTConnectOwner::Watch> old;
    {
      std::lock_guard lock(owner.mutex_);
      owner.connect_.reset();
      owner.adapter_.reset();
      owner.scan_.reset();
      ++owner.number_;
      old.swap(owner.watch_);
    }
  }
};

BTConnectOwner& BTConnectOwner::shared() {
  static BTConnectOwner* owner = [] {
    auto* o = new BTConnectOwner;  // never destroyed: adapters report to it until exit
    platform::Singletons::registerReset("BTConnectOwner", [o] { OwnerReset::reset(*o); });
    return o;
  }();
  return *owner;
}

std::optional<BTConnectOwner::Connect> BTConnectOwner::underway() const {
  std::lock_guard lock(mutex_);
  return connect_;
}

void BTConnectOwner::ensureWatch() {
  std::lock_guard lock(mutex_);
  if (!watch_) watch_ = std::make_shared<Watch>();
}

std::shared_ptr<BTBaseManager> BTConnectOwner::takeNumber(uint64_t number) {
  std::lock_guard lock(mutex_);
  if (!connect_ || number != number_) return nullptr;
  connect_.reset();
  ++number_;
  return std::static_pointer_cast<BTBaseManager>(std::exchange(adapter_, {}).lock());
}

std::shared_ptr<BTBaseManager> BTConnectOwner::takeType(int posType) {
  std::lock_guard lock(mutex_);
  if (!connect_ || connect_->posType != posType) return nullptr;
  connect_.reset();
  ++number_;
  return std::static_pointer_cast<BTBaseManager>(std::exchange(adapter_, {}).lock());
}

BTConnectOwner::Pick BTConnectOwner::pick(BTBaseManager& adapter, const BTFoundDeviceRef& device,
                                          std::string* why) {
  std::string reason;
  if (!adapter.canConnect(device, &reason)) {
    // Refused before anything starts: joined to the connect under way, it was taken for that
    // reader's pick, and that reader connected in place of the one picked.
    LOG_INFO(kLogTag, "reader type {}: {} refused: {}", adapter.currentPosType(),
             device ? device->name() : "?", reason);
    if (why) *why = reason;
    return Pick::Refused;
  }
  std::string was;
  {
    std::lock_guard lock(mutex_);
    if (!connect_ || adapter_.lock().get() != &adapter) return Pick::Starts;
    const std::string id = device->identifier();
    const bool same = !id.empty() && !connect_->identifier.empty() ? id == connect_->identifier
                                                                   : device->name() == connect_->reader;
    if (same) return Pick::Joins;
    was = connect_->reader;
    connect_.reset();
    adapter_.reset();
    ++number_;
  }
  // Another reader on the same scan screen: the pick names it, so it is the one connected.
  LOG_INFO(kLogTag, "reader type {}: {} picked while {} connects: that connect is withdrawn",
           adapter.currentPosType(), device->name(), was);
  adapter.withdrawForPick();
  return Pick::Starts;
}

void BTConnectOwner::begin(BTBaseManager& adapter, const std::string& reader, const std::string& identifier) {
  ensureWatch();
  std::shared_ptr<BTBaseManager> previous;
  uint64_t number = 0;
  {
    std::lock_guard lock(mutex_);
    auto current = adapter_.lock();
    if (connect_ && current.get() != &adapter) previous = std::static_pointer_cast<BTBaseManager>(current);
    connect_ = Connect{adapter.currentPosType(), reader, identifier, Phase::Linking};
    adapter_ = adapter.weak_from_this();
    number = ++number_;
  }
  // Two adapters connecting at once would leave the first reader linked beside the one that pays
  // (the integrated readers even share one controller): the abandoned connect goes first.
  if (previous) {
    LOG_INFO(kLogTag, "the connect of reader type {} is withdrawn: reader type {} connects now",
             previous->currentPosType(), adapter.currentPosType());
    previous->leaveConnect();
  }
  LOG_INFO(kLogTag, "reader type {} connects {}", adapter.currentPosType(), reader);
  armBound(number, adapter.connectBoundSeconds(Phase::Linking));
}

void BTConnectOwner::linked(const BTBaseManager& adapter) {
  uint64_t number = 0;
  {
    std::lock_guard lock(mutex_);
    if (!connect_ || adapter_.lock().get() != &adapter || connect_->phase != Phase::Linking) return;
    connect_->phase = Phase::Identifying;
    number = number_;
  }
  armBound(number, adapter.connectBoundSeconds(Phase::Identifying));
}

void BTConnectOwner::ended(const BTBaseManager& adapter) {
  std::lock_guard lock(mutex_);
  if (!connect_ || adapter_.lock().get() != &adapter) return;
  connect_.reset();
  adapter_.reset();
  ++number_;
}

void BTConnectOwner::leave(int posType) {
  auto adapter = takeType(posType);
  if (!adapter) return;
  LOG_INFO(kLogTag, "the connect of reader type {} is withdrawn: the reader manager left it", posType);
  adapter->leaveConnect();
}

void BTConnectOwner::armBound(uint64_t number, double seconds) {
  if (seconds <= 0) return;
  platform::RunLoop::main().postDelayed(platform::seconds(seconds), [this, number] {
    std::optional<Connect> was = underway();
    auto adapter = takeNumber(number);
    if (!adapter || !was) return;
    // The family's own time-outs end a connect first; one still under way here would hold the
    // detection (and the reader's link) for good.
    LOG_INFO(kLogTag, "the connect of reader type {} is still {} at its bound: it ends", was->posType,
             phaseText(was->phase));
    adapter->abandonConnect(kTimedOutText);
  });
}

void BTConnectOwner::scanOpened(BTBaseManager& adapter) {
  ensureWatch();
  std::lock_guard lock(mutex_);
  scan_ = adapter.weak_from_this();
}

void BTConnectOwner::scanClosed(BTBaseManager& adapter) {
  std::function<void(int)> hook;
  {
    std::lock_guard lock(mutex_);
    if (scan_.lock().get() == &adapter) scan_.reset();
    // A connect of this adapter goes on (its link came up and closed the screen, or it runs past a
    // scan time-out): it ends in the detection or its one failure.
    if (connect_ && adapter_.lock().get() == &adapter) return;
    hook = scanClosedIdle_;
  }
  LOG_INFO(kLogTag, "the scan screen of reader type {} closed with nothing connecting",
           adapter.currentPosType());
  if (hook) hook(adapter.currentPosType());
}

int BTConnectOwner::scanOpen() const {
  std::lock_guard lock(mutex_);
  auto scan = scan_.lock();
  return scan ? scan->currentPosType() : 0;
}

void BTConnectOwner::setScanClosedIdleHook(std::function<void(int)> hook) {
  std::lock_guard lock(mutex_);
  scanClosedIdle_ = std::move(hook);
}

void BTConnectOwner::bluetoothOn() {
  std::shared_ptr<BTBaseManager> adapter;
  {
    std::lock_guard lock(mutex_);
    adapter = std::static_pointer_cast<BTBaseManager>(scan_.lock());
    if (!adapter || connect_) return;
  }
  // The radio going off stopped the scan screen's scan before it found anything: the screen stayed
  // "搜索中..." and empty for good. It scans again. (One that lists readers keeps them, and
  // the families' records of them: a new scan empties those records first, and a reader picked
  // in that moment was not found to connect.)
  if (!adapter->scanListsNothing()) return;
  LOG_INFO(kLogTag, "Bluetooth is on again: the scan screen of reader type {} scans again",
           adapter->currentPosType());
  adapter->scanNewDevices();
}

void BTConnectOwner::bluetoothOff() {
  uint64_t number = 0;
  {
    std::lock_guard lock(mutex_);
    if (!connect_) return;
    number = number_;
  }
  // A family whose library tells of Bluetooth off (or of the link it took) ends its connect with
  // its own report within the grace; one that hears nothing (no link up yet) is ended here.
  platform::RunLoop::main().postDelayed(platform::seconds(kOffGraceSeconds), [this, number] {
    std::optional<Connect> was = underway();
    auto adapter = takeNumber(number);
    if (!adapter || !was) return;
    LOG_INFO(kLogTag, "Bluetooth went off while reader type {} was {}: the connect ends", was->posType,
             phaseText(was->phase));
    adapter->abandonConnect(kBluetoothOffText);
  });
}

}  // namespace lumo
