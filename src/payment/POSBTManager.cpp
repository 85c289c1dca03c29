#include "payment/POSBTManager.h"

#include <mutex>

#include "payment/BluetoothPower.h"
#include "payment/PaymentTexts.h"
#include "platform/core/Singletons.h"
#include "readers/adapter/BTBaseManager.h"
#include "readers/adapter/BTConnectOwner.h"
#include "readers/adapter/ReaderAdapters.h"

namespace lumo {

namespace {
struct Shared {
  std::mutex mutex;
  std::shared_ptr<POSBTManager> instance;
};
Shared& shared() {
  static Shared* s = [] {
    auto* p = new Shared;
    platform::Singletons::registerReset("POSBTManager", [p] {
      std::lock_guard lock(p->mutex);
      p->instance.reset();
    });
    return p;
  }();
  return *s;
}

bool isBluetoothAdapterCode(int code) {
  return code > kLastAudioPOSType && code <= 25;
}
}  // namespace

std::shared_ptr<POSBTManager> POSBTManager::sharedPOSBLManager() {
  auto& s = shared();
  std::lock_guard lock(s.mutex);
  if (!s.instance) {
    s.instance = std::make_shared<POSBTManager>();
    std::weak_ptr<POSReaderManager> weak = s.instance;
    BTConnectOwner::shared().setScanClosedIdleHook([weak](int posType) {
      if (auto self = std::static_pointer_cast<POSBTManager>(weak.lock())) self->scanClosedIdle(posType);
    });
  }
  return s.instance;
}

bool POSBTManager::linkIsUp() const {
  // The radio's power, which VKBTManager::BTIsEnable reads through its central too: the payment
  // layer may not include the ZF200 driver (layer table of ARCHITECTURE.md).
  return BluetoothPower::isOn();
}

const char* POSBTManager::linkDownText() const {
  return kBluetoothOffText;
}

std::shared_ptr<AudioBaseManager> POSBTManager::adapterFor(AdapterOp, int code) const {
  return isBluetoothAdapterCode(code) ? ReaderAdapters::adapterFor(code) : nullptr;
}

bool POSBTManager::isConnected() {
  const int code = sharedPOSBLManager()->currentPOSType();
  if (code != 21 && code != 22 && code != 23 && code != 25) return false;
  auto adapter = ReaderAdapters::adapterFor(code);
  return adapter && adapter->isConnected();
}

void POSBTManager::scanClosedIdle(int posType) {
  // Another reader type's screen (closed as the manager left that type) drives nothing of ours.
  if (posType != currentPOSType_) return;
  parkDetection();
}

void POSBTManager::scanBtDevice(int posType, ScanCallback devices) {
  btFindDevices_ = std::move(devices);
  scanType_ = posType;
  ++scanAsked_;
  if (linkIsUp()) {
    startScan(posType);
    return;
  }
  // The scan screen waits (searching, empty) and fills once Bluetooth is on again: stopping here
  // left it empty for good, under stacked alerts. Bluetooth going off in the middle of a read is
  // told once: by the adapter, or here; a reset, over in a moment, is not told (the read it ended
  // told it).
  if (!offTold_ && !BluetoothPower::isResetting()) {
    showAlertMSG(linkDownText());
    holdOffTold();
  }
  std::weak_ptr<POSReaderManager> weak = weak_from_this();
  BluetoothPower::whenOn([weak, posType, ask = scanAsked_] {
    auto self = std::static_pointer_cast<POSBTManager>(weak.lock());
    // Only the last scan asked for, and only while its screen waits (no reset since).
    if (self && self->scanAsked_ == ask && self->btFindDevices_) self->startScan(posType);
  });
}

void POSBTManager::startScan(int posType) {
  if (posType != currentPOSType_) {
    detach(currentPOSType_);
    currentPOSType_ = posType;
  }
  if (auto adapter =
          std::dynamic_pointer_cast<BTBaseManager>(adapterFor(AdapterOp::Serial, currentPOSType_))) {
    adapter->setListener(listener());
    adapter->scanNewDevices();
  }
}

void POSBTManager::holdOffTold() {
  if (offTold_) return;
  offTold_ = true;
  std::weak_ptr<POSReaderManager> weak = weak_from_this();
  BluetoothPower::whenOn([weak] {
    if (auto self = std::static_pointer_cast<POSBTManager>(weak.lock())) self->offTold_ = false;
  });
}

// Listened to, not left unanswered: a card read asked for while a reader picked on its adapter's
// own scan screen is still linking waits for its serial (not the chooser), and Bluetooth off is
// told once.
void POSBTManager::vkPOS_posBTState_msg(int, int state, const std::string&) {
  onMain([state](POSReaderManager& m) {
    auto& self = static_cast<POSBTManager&>(m);
    if (state == BTBaseManager::kBTStateConnected) return self.linkUpWithoutDetection();
    if (state == BTBaseManager::kBTStateOff || state == BTBaseManager::kBTStateNotConnected)
      self.linkDownWithoutDetection();
    if (state == BTBaseManager::kBTStateOff) {
      self.holdOffTold();
      // The adapter closed its scan screen: nothing drives the detection that opened it.
      self.parkDetection();
    }
  });
}

void POSBTManager::vkPOS_newDevices(int posType, const std::vector<BTFoundDeviceRef>& devices) {
  // On the main loop, not the scan's thread: there it would race the scan request that sets the callback.
  onMain([posType, devices](POSReaderManager& m) {
    auto& self = static_cast<POSBTManager&>(m);
    // Found by another adapter's scan (one still reporting after the manager left its type): no
    // reader this scan screen's adapter can connect, and picked there it would connect nothing.
    if (posType != self.scanType_) return;
    if (auto found = self.btFindDevices_) found(devices);  // stays set for further reports
  });
}

}  // namespace lumo
