#include "readers/ovrin/ITBluetoothController.h"

#include <algorithm>
#include <cctype>

#include "platform/core/Dispatch.h"
#include "platform/core/Log.h"
#include "platform/core/RunLoop.h"
#include "platform/core/Singletons.h"

namespace lumo::ovrin {

namespace ble = platform::ble;

namespace {

constexpr const char* kCentralTag = "ovrin.central";
const char* const kScanStartKey = "scan-start";

constexpr const char* kDeviceInfoService = "180A";
constexpr const char* kTransService = "49535343-FE7D-4AE5-8FA9-9FAFD205E455";
constexpr const char* kTransWrite = "49535343-8841-43F4-A8D4-ECBE34729BB3";
constexpr const char* kTransRead = "49535343-1E4D-4BD9-BA61-23C647249616";
constexpr const char* kConnectionParameter = "49535343-6DAA-4D02-ABF6-19569ACA69FE";
constexpr const char* kAirPatch = "49535343-ACA3-481C-91EC-D85E28A60318";

const ble::UUID& uuidOf(const char* text) {
  struct Known {
    ble::UUID deviceInfo, trans, write, read, parameter, air;
  };
  static const Known known{
      *ble::UUID::fromString(kDeviceInfoService),   *ble::UUID::fromString(kTransService),
      *ble::UUID::fromString(kTransWrite),          *ble::UUID::fromString(kTransRead),
      *ble::UUID::fromString(kConnectionParameter), *ble::UUID::fromString(kAirPatch)};
  if (text == kDeviceInfoService) return known.deviceInfo;
  if (text == kTransService) return known.trans;
  if (text == kTransWrite) return known.write;
  if (text == kTransRead) return known.read;
  if (text == kConnectionParameter) return known.parameter;
  return known.air;
}

// Module revisions that need the fixed memory setting, and where it lives.
constexpr const char* kHardwarePrefixA = "353035305f535050";
constexpr const char* kHardwarePrefixB = "353035305f424c455452";
constexpr const char* kFirmwarePrefixA = "32303233303230";
constexpr const char* kFirmwarePrefixB = "32303032303130";
constexpr uint16_t kSettingAddressA = 0xD97E;
constexpr uint16_t kSettingAddressB = 0x4833;
constexpr uint16_t kSettingValue = 0x0017;

bool startsWith(const std::string& text, const char* hexPrefix) {
  auto prefix = ITBluetoothController::stringFromHexString(hexPrefix);
  return prefix && text.rfind(*prefix, 0) == 0;
}

std::string upperText(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

ITBluetoothController::ITBluetoothController() = default;

ITBluetoothController::~ITBluetoothController() {
  platform::RunLoop::main().cancel(this);
  if (manager_ && comm_state_.load() && connectedPeripheral_ && connectedPeripheral_->peripheral())
    manager_->cancelPeripheralConnection(connectedPeripheral_->peripheral());
  manager_.reset();
}

ITBluetoothController& ITBluetoothController::getInstance() {
  static std::unique_ptr<ITBluetoothController>* shared = [] {
    auto* made = new std::unique_ptr<ITBluetoothController>();
    platform::Singletons::registerReset("ovrin.ITBluetoothController", [made] { made->reset(); });
    return made;
  }();
  if (!*shared) *shared = std::make_unique<ITBluetoothController>();
  return **shared;
}

void ITBluetoothController::open() {
  onMain([this] {
    if (!manager_) manager_ = std::make_unique<ble::CentralManager>(this, nullptr);
    transServiceUUID_.reset();
    transTxUUID_.reset();
    transRxUUID_.reset();
    disUUID1_.reset();
    disUUID2_.reset();
    transparentDataWriteChar_.reset();
    transparentDataReadChar_.reset();
  });
  setFlags(false, std::nullopt);
}

void ITBluetoothController::setFrameHandler(FrameHandler handler) {
  onMain([this, &handler] { frameHandler_ = std::move(handler); });
}

void ITBluetoothController::setLinkLostHandler(LinkLostHandler handler) {
  onMain([this, &handler] { linkLostHandler_ = std::move(handler); });
}

void ITBluetoothController::onMain(const std::function<void()>& work) {
  if (platform::RunLoop::isMainThread()) {
    work();
    return;
  }
  platform::RunLoop::main().perform(work, true);
}

bool ITBluetoothController::waitUntil(const std::function<bool()>& done, platform::MonoTime deadline) {
  if (platform::RunLoop::isMainThread()) {
    const auto now = platform::Clock::now();
    if (!done() && now < deadline) platform::RunLoop::main().runUntil(done, deadline - now);
    return done();
  }
  std::unique_lock lock(flagMutex_);
  return flagsChanged_.waitUntil(lock, deadline, done);
}

void ITBluetoothController::setFlags(std::optional<bool> commState, std::optional<bool> startOpen) {
  {
    std::lock_guard lock(flagMutex_);
    if (commState) comm_state_.store(*commState);
    if (startOpen) startopen_.store(*startOpen);
  }
  flagsChanged_.notifyAll();
}

// ---- scanning ----

void ITBluetoothController::startScan(DeviceSearchListener* listener) {
  itdslistener_.store(listener);
  onMain([this] {
    devicesList_.clear();
    // On the main loop, where the central manager works: the caller's thread may run no loop at all.
    platform::RunLoop::main().postDelayed(
        platform::millis(500),
        [this] {
          if (!manager_) return;
          manager_->stopScan();
          manager_->scanForPeripheralsWithServices({}, false);
        },
        this, kScanStartKey);
  });
}

void ITBluetoothController::stopScan() {
  onMain([this] {
    // The start still pending goes too: a scan stopped in its first 0.5 s started afterwards and
    // never stopped, reporting readers after the search had ended.
    platform::RunLoop::main().cancel(this, kScanStartKey);
    if (manager_) manager_->stopScan();
  });
}

std::shared_ptr<OvrinMyPeripheral> ITBluetoothController::connectedPeripheral() const {
  RecordRef rec;
  onMain([&] { rec = connectedPeripheral_; });
  return rec;
}

std::shared_ptr<ble::Characteristic> ITBluetoothController::transparentDataWriteChar() const {
  std::shared_ptr<ble::Characteristic> c;
  onMain([&] { c = transparentDataWriteChar_; });
  return c;
}

std::shared_ptr<ble::Characteristic> ITBluetoothController::transparentDataReadChar() const {
  std::shared_ptr<ble::Characteristic> c;
  onMain([&] { c = transparentDataReadChar_; });
  return c;
}

void ITBluetoothController::setConnectedPeripheral(std::shared_ptr<OvrinMyPeripheral> record) {
  onMain([&] { connectedPeripheral_ = std::move(record); });
}

void ITBluetoothController::setTransparentDataWriteChar(std::shared_ptr<ble::Characteristic> c) {
  onMain([&] { transparentDataWriteChar_ = std::move(c); });
}

void ITBluetoothController::setTransparentDataReadChar(std::shared_ptr<ble::Characteristic> c) {
  onMain([&] { transparentDataReadChar_ = std::move(c); });
}

std::shared_ptr<ble::Characteristic> ITBluetoothController::connectionParameterChar() const {
  std::shared_ptr<ble::Characteristic> c;
  onMain([&] { c = connectionParameterChar_; });
  return c;
}

void ITBluetoothController::setConnectionParameterChar(std::shared_ptr<ble::Characteristic> c) {
  onMain([&] { connectionParameterChar_ = std::move(c); });
}

uint8_t ITBluetoothController::updateConnectionParameterStep() const {
  uint8_t step = 0;
  onMain([&] { step = updateConnectionParameterStep_; });
  return step;
}

void ITBluetoothController::setUpdateConnectionParameterStep(uint8_t step) {
  onMain([&] { updateConnectionParameterStep_ = step; });
}

size_t ITBluetoothController::deviceCount() const {
  size_t n = 0;
  onMain([&] { n = devicesList_.size(); });
  return n;
}

int ITBluetoothController::indexOf(const ble::Peripheral* p) const {
  for (size_t i = 0; i < devicesList_.size(); ++i)
    if (devicesList_[i]->peripheral().get() == p) return static_cast<int>(i);
  return -1;
}

ITBluetoothController::RecordRef ITBluetoothController::recordAt(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= devicesList_.size()) return nullptr;
  return devicesList_[static_cast<size_t>(index)];
}

ITBluetoothController::RecordRef ITBluetoothController::addDiscoverPeripheral(const ble::PeripheralRef& p,
                                                                              const std::string& name) {
  if (auto rec = recordAt(indexOf(p.get()))) {
    rec->setAdvName(name);
    return rec;
  }
  // The list is searched with an 8-bit position: a 256th reader could not be told apart.
  if (devicesList_.size() >= kMaxDevices) {
    if (ovrinLog1_.load())
      LUMO_LOG(platform::LogLevel::Warn, kCentralTag, "scan list full ({} readers): one more not listed",
               kMaxDevices);
    return nullptr;
  }
  auto rec = std::make_shared<OvrinMyPeripheral>(p, name);
  devicesList_.push_back(rec);
  // Reported on a later turn of the main loop, after the radio event (or the open) that found it,
  // with the name the record holds by then.
  platform::RunLoop::main().postDelayed(
      platform::millis(0), [this, rec] { updateUI(rec); }, this);
  return rec;
}

void ITBluetoothController::updateUI(const RecordRef& record) {
  auto* listener = itdeviceListener_.load();
  if (!listener) return;
  listener->discoverOneDevice(record->peripheral());
  std::string id =
      record->peripheral()->identifier().empty() ? "00000000" : upperText(record->peripheral()->identifier());
  platform::Value device;
  device[id] = record->advName();
  device["mainKey"] = id;
  listener->discoverBLeDevice(device);
}

void ITBluetoothController::centralManager_didDiscoverPeripheral(const ble::PeripheralRef& p,
                                                                 const platform::Value& adv, int) {
  const std::string name = adv.getString("kCBAdvDataLocalName");
  if (name.empty() || !p) return;
  addDiscoverPeripheral(p, name);
}

// ---- opening ----

int ITBluetoothController::waitForOpen(long timeoutMs) {
  const auto deadline =
      platform::Clock::now() + platform::millis(static_cast<int64_t>(timeoutMs / 1000) * 1000);
  if (!waitUntil([this] { return startopen_.load(); }, deadline)) setFlags(false, true);
  // Decided on the main loop, where the link's flags change: a link usable by now is the open's.
  int result = -1;
  onMain([&] {
    if (comm_state_.load())
      result = 0;
    else
      withdrawOpen();  // a connect left standing would bring up a link no open waits for
  });
  return result;
}

void ITBluetoothController::withdrawOpen() {
  RecordRef rec = myCurrentPeripheral_;
  if (!rec) return;
  if (ovrinLog1_.load())
    LUMO_LOG(platform::LogLevel::Info, kCentralTag, "open given up: the reader's connect is withdrawn");
  rec->setConnectStaus(0);
  rec->setCanSendData(false);
  assembler_.reset();
  if (connectedPeripheral_ == rec) connectedPeripheral_.reset();
  myCurrentPeripheral_.reset();
  if (manager_ && rec->peripheral()) withdrawal_.withdraw(*manager_, rec->peripheral());
}

bool ITBluetoothController::beginOpen(CommunicationCallBack* callback) {
  setCommunication(callback);
  if (comm_state_.load()) return false;
  waitUntil([] { return false; }, platform::Clock::now() + platform::seconds(1));
  stopScan();
  setFlags(std::nullopt, false);
  // A frame left half-read by an earlier link never joins this one's replies.
  onMain([this] { assembler_.reset(); });
  return true;
}

int ITBluetoothController::openDevice_cb_timeout(const ble::PeripheralRef& peripheral,
                                                 CommunicationCallBack* callback, long timeoutMs) {
  if (!beginOpen(callback)) return 0;
  onMain([&] {
    // Bluetooth went off before the connect was asked: nothing can come, and the open ends now
    // rather than at its time-out.
    if (!manager_ || manager_->state() != ble::ManagerState::PoweredOn) {
      setFlags(false, true);
      return;
    }
    const int index = indexOf(peripheral.get());
    auto rec = recordAt(index);
    if (!rec) return;
    devicesListIndex_ = index;
    if (rec->connectStaus() == 0) {
      connectDevice(*rec);
      myCurrentPeripheral_ = rec;
      connectedPeripheral_ = rec;
      rec->setConnectStaus(1);
    }
  });
  return waitForOpen(timeoutMs);
}

int ITBluetoothController::openDevice_cbDelegate_timeout(const std::string& identifier,
                                                         CommunicationCallBack* callback, long timeoutMs) {
  if (!beginOpen(callback)) return 0;
  onMain([&] {
    auto found = manager_ ? manager_->retrievePeripheralsWithIdentifiers({identifier})
                          : std::vector<ble::PeripheralRef>{};
    if (found.empty()) {
      setFlags(false, true);
      return;
    }
    for (const auto& p : found) {
      auto rec = addDiscoverPeripheral(p, p->name());
      if (!rec) continue;  // the scan list is full: no record the link's events could be applied to
      devicesListIndex_ = indexOf(p.get());
      manager_->connectPeripheral(p);
      // The record itself, not a copy of its peripheral and name: on a copy a close could neither
      // forbid sending on the reader's record nor switch its notifications off.
      myCurrentPeripheral_ = rec;
    }
  });
  return waitForOpen(timeoutMs);
}

void ITBluetoothController::connectDevice(OvrinMyPeripheral& record) {
  onMain([&] {
    if (record.connectStaus() == 0 && manager_ && record.peripheral())
      manager_->connectPeripheral(record.peripheral());
  });
}

void ITBluetoothController::disconnectDevice(OvrinMyPeripheral& record) {
  onMain([&] {
    if (manager_ && record.peripheral()) manager_->cancelPeripheralConnection(record.peripheral());
  });
}

void ITBluetoothController::configureTransparentServiceUUID(const std::string& service, const std::string& tx,
                                                            const std::string& rx) {
  onMain([&] {
    if (service.empty()) {
      transServiceUUID_.reset();
      transTxUUID_.reset();
      transRxUUID_.reset();
      return;
    }
    transServiceUUID_ = ble::UUID::fromString(service);
    transTxUUID_ = ble::UUID::fromString(tx);
    transRxUUID_ = ble::UUID::fromString(rx);
  });
}

void ITBluetoothController::configureDeviceInformationServiceUUID(const std::string& uuid1,
                                                                  const std::string& uuid2) {
  onMain([&] {
    disUUID1_ = uuid1.empty() ? std::nullopt : ble::UUID::fromString(uuid1);
    disUUID2_ = uuid2.empty() ? std::nullopt : ble::UUID::fromString(uuid2);
  });
}

bool ITBluetoothController::isISSCPeripheral() const {
  bool set = false;
  onMain([&] { set = isISSCPeripheral_; });
  return set;
}

void ITBluetoothController::isOverTime(long timeoutMs) {
  // One check a second, for as many whole seconds as the time-out holds.
  for (long second = 0; second < timeoutMs / 1000 && !isRecieveData_.load(); ++second)
    waitUntil([this] { return isRecieveData_.load(); }, platform::Clock::now() + platform::seconds(1));
  if (isRecieveData_.load()) return;
  platform::GlobalQueue::async([this] {
    if (auto* cb = communication()) cb->onTimeout();
  });
}

void ITBluetoothController::centralManager_willRestoreState(const platform::Value&) {
  if (ovrinLog1_.load())
    LUMO_LOG(platform::LogLevel::Info, kCentralTag, "central manager restores its state");
}

void ITBluetoothController::centralManager_didConnectPeripheral(const ble::PeripheralRef& p) {
  withdrawal_.connected(p);  // the reader's new link is ours again, even if an earlier open gave it up
  p->setDelegate(this);
  auto rec = recordAt(indexOf(p.get()));
  if (!rec && devicesList_.size() < kMaxDevices) {
    rec = std::make_shared<OvrinMyPeripheral>(p, p->name());
    devicesList_.push_back(rec);
  }
  if (rec) {
    rec->setConnectStaus(2);
    // Listed once: a reconnect reports the same record again, which would grow the list every time.
    if (std::find(connectedPeripheralList_.begin(), connectedPeripheralList_.end(), rec) ==
        connectedPeripheralList_.end())
      connectedPeripheralList_.push_back(rec);
    // A reader picked again on the scan list it was found on keeps its record: without this its
    // air-patch notifications stayed off on the new link, and the open never completed.
    rec->linkUp();
  }
  std::vector<ble::UUID> services = {uuidOf(kDeviceInfoService), uuidOf(kTransService)};
  if (transServiceUUID_) services.push_back(*transServiceUUID_);
  p->discoverServices(services);
}

void ITBluetoothController::centralManager_didFailToConnectPeripheral(const ble::PeripheralRef& p,
                                                                      const ble::Error*) {
  if (auto rec = recordAt(indexOf(p.get()))) rec->setConnectStaus(0);
  // The open waiting for this reader has its answer (a refused connect): it ends now rather than
  // at its time-out, seconds later, with nothing coming meanwhile.
  if (myCurrentPeripheral_ && myCurrentPeripheral_->peripheral() == p && !startopen_.load())
    setFlags(false, true);
}

void ITBluetoothController::peripheral_didDiscoverServices(ble::Peripheral& p, const ble::Error* e) {
  if (e) return;  // a failed discovery leaves no services to look into; the open ends by its timer
  for (const auto& s : p.services()) p.discoverCharacteristics({}, *s);
}

void ITBluetoothController::peripheral_didDiscoverCharacteristicsForService(ble::Peripheral&, ble::Service& s,
                                                                            const ble::Error* e) {
  // With an error the service's characteristics are not known; the open ends by its timer.
  if (e || devicesList_.empty()) return;
  auto rec = recordAt(devicesListIndex_);
  if (!rec) return;  // a position past the list's end names no record
  if (transServiceUUID_ && s.uuid() == *transServiceUUID_) {
    // The configured transparent service: RX carries the frames to the reader, TX the replies.
    isISSCPeripheral_ = true;
    rec->setCanSendData(true);
    for (const auto& c : s.characteristics()) {
      if (transRxUUID_ && c->uuid() == *transRxUUID_) rec->transparentDataWriteChar = c;
      if (transTxUUID_ && c->uuid() == *transTxUUID_) rec->transparentDataReadChar = c;
    }
  } else if (s.uuid() == uuidOf(kTransService)) {
    isISSCPeripheral_ = true;
    rec->setCanSendData(true);
    for (const auto& c : s.characteristics()) {
      if (c->uuid() == uuidOf(kTransWrite)) {
        // Not usable yet: an open that ended here, before the reply characteristic notified, sent
        // its first command too early and lost the reply. The notification state sets the flags.
        rec->transparentDataWriteChar = c;
      } else if (c->uuid() == uuidOf(kTransRead)) {
        rec->transparentDataReadChar = c;
      } else if (c->uuid() == uuidOf(kConnectionParameter)) {
        rec->connectionParameterChar = c;
      } else if (c->uuid() == uuidOf(kAirPatch)) {
        rec->airPatchChar = c;
        rec->transmit().enableReliableBurstTransmit(rec->peripheral(), c);
      }
    }
  } else if (s.uuid() == uuidOf(kDeviceInfoService)) {
    // Matched as identifiers: a module may name them in their 128-bit form on the base.
    const std::pair<uint16_t, OvrinMyPeripheral::CharacteristicRef OvrinMyPeripheral::*> standard[] = {
        {0x2A29, &OvrinMyPeripheral::manufactureNameChar},
        {0x2A24, &OvrinMyPeripheral::modelNumberChar},
        {0x2A25, &OvrinMyPeripheral::serialNumberChar},
        {0x2A27, &OvrinMyPeripheral::hardwareRevisionChar},
        {0x2A26, &OvrinMyPeripheral::firmwareRevisionChar},
        {0x2A28, &OvrinMyPeripheral::softwareRevisionChar},
        {0x2A23, &OvrinMyPeripheral::systemIDChar},
        {0x2A2A, &OvrinMyPeripheral::certDataListChar},
    };
    for (const auto& c : s.characteristics()) {
      for (const auto& [id, field] : standard)
        if (c->uuid() == ble::UUID::from16(id)) (*rec).*field = c;
      if (disUUID1_ && c->uuid() == *disUUID1_) rec->specificChar1 = c;
      if (disUUID2_ && c->uuid() == *disUUID2_) rec->specificChar2 = c;
    }
  }
  if (isISSCPeripheral_) {
    // The record keeps the peripheral it was opened with: a late event of another reader (an open
    // given up) would otherwise hand it that reader's link.
    connectedPeripheral_ = rec;
    rec->deviceInfoDelegate = this;
    rec->proprietaryDelegate = this;
    rec->transDataDelegate = this;
    rec->readHardwareRevision();
  }
}

// ---- the module's revision check ----

void ITBluetoothController::notificationsOn() {
  if (connectedPeripheral_) connectedPeripheral_->setTransDataNotification(true);
}

void ITBluetoothController::MyPeripheral_didUpdateHardwareRevision_error(OvrinMyPeripheral& record,
                                                                         const std::string& text,
                                                                         const ble::Error* e) {
  if (e) return;
  hardwareRevision_ = text;
  if (startsWith(text, kHardwarePrefixA) || startsWith(text, kHardwarePrefixB))
    record.readFirmwareRevision();
  else
    notificationsOn();
}

void ITBluetoothController::MyPeripheral_didUpdateFirmwareRevision_error(OvrinMyPeripheral& record,
                                                                         const std::string& text,
                                                                         const ble::Error* e) {
  if (e) return;
  firmwareRevision_ = text;
  if (startsWith(text, kFirmwarePrefixA))
    record.readMemoryValue(static_cast<int16_t>(kSettingAddressA), 2);
  else if (startsWith(text, kFirmwarePrefixB))
    record.readMemoryValue(static_cast<int16_t>(kSettingAddressB), 2);
  else
    notificationsOn();
}

void ITBluetoothController::MyPeripheral_didReceiveMemoryAddress_length_data(OvrinMyPeripheral& record,
                                                                             const Bytes& address, int16_t,
                                                                             const Bytes& data) {
  if (address.size() < 2) return;
  const uint16_t at = static_cast<uint16_t>(address[0] << 8 | address[1]);
  const bool a = startsWith(hardwareRevision_, kHardwarePrefixA) &&
                 startsWith(firmwareRevision_, kFirmwarePrefixA) && at == kSettingAddressA;
  const bool b = startsWith(hardwareRevision_, kHardwarePrefixB) &&
                 startsWith(firmwareRevision_, kFirmwarePrefixB) && at == kSettingAddressB;
  if (!a && !b) return;
  const int value = data.size() >= 2 ? data[0] << 8 | data[1] : -1;
  if (value == kSettingValue)
    notificationsOn();
  else
    record.writeMemoryValue(static_cast<int16_t>(at), 2, {0x00, 0x17});
}

void ITBluetoothController::MyPeripheral_didWriteMemoryAddress(OvrinMyPeripheral&,
                                                               const OvrinISError* error) {
  if (!error) notificationsOn();
}

void ITBluetoothController::peripheral_didUpdateNotificationStateForCharacteristic(ble::Peripheral& p,
                                                                                   ble::Characteristic& c,
                                                                                   const ble::Error*) {
  auto rec = connectedPeripheral_;
  // Only the reply characteristic's state moves the link: the air-patch notifications the module
  // commands switch on would mark it usable before replies can arrive.
  if (!rec || rec->peripheral().get() != &p || &c != rec->transparentDataReadChar.get()) return;
  if (rec->transDataDelegate)
    rec->transDataDelegate->MyPeripheral_didUpdateTransDataNotifyStatus(*rec, c.isNotifying());
}

void ITBluetoothController::MyPeripheral_didUpdateTransDataNotifyStatus(OvrinMyPeripheral& record,
                                                                        bool notifying) {
  record.setIsNotifying(notifying);
  setFlags(notifying, true);
}

// ---- values ----

void ITBluetoothController::peripheral_didUpdateValueForCharacteristic(ble::Peripheral& p,
                                                                       ble::Characteristic& c,
                                                                       const ble::Error* e) {
  auto rec = connectedPeripheral_ && connectedPeripheral_->peripheral().get() == &p ? connectedPeripheral_
                                                                                    : recordAt(indexOf(&p));
  if (!rec) return;
  const Bytes value = c.value();
  const std::string text(value.begin(), value.end());
  // Each value goes to the record's delegate of its kind (this controller once the reader is opened).
  MyPeripheralDelegate* info = rec->deviceInfoDelegate;
  if (&c == rec->transparentDataReadChar.get()) {
    if (!e && rec->transDataDelegate)
      rec->transDataDelegate->MyPeripheral_didReceiveTransparentData(*rec, value);
  } else if (&c == rec->airPatchChar.get()) {
    if (!e) rec->updateAirPatchEvent(value);
  } else if (&c == rec->connectionParameterChar.get()) {
    if (!e) rec->didReadConnectionParameter(value);
  } else if (!info) {
    return;
  } else if (&c == rec->manufactureNameChar.get()) {
    info->MyPeripheral_didUpdateManufactureName_error(*rec, text, e);
  } else if (&c == rec->modelNumberChar.get()) {
    info->MyPeripheral_didUpdateModelNumber_error(*rec, text, e);
  } else if (&c == rec->serialNumberChar.get()) {
    info->MyPeripheral_didUpdateSerialNumber_error(*rec, text, e);
  } else if (&c == rec->hardwareRevisionChar.get()) {
    info->MyPeripheral_didUpdateHardwareRevision_error(*rec, text, e);
  } else if (&c == rec->firmwareRevisionChar.get()) {
    info->MyPeripheral_didUpdateFirmwareRevision_error(*rec, text, e);
  } else if (&c == rec->softwareRevisionChar.get()) {
    info->MyPeripheral_didUpdateSoftwareRevision_error(*rec, text, e);
  } else if (&c == rec->systemIDChar.get()) {
    info->MyPeripheral_didUpdateSystemId_error(*rec, value, e);
  } else if (&c == rec->certDataListChar.get()) {
    info->MyPeripheral_didUpdateIEEE_11073_20601_error(*rec, value, e);
  } else if (&c == rec->specificChar1.get()) {
    info->MyPeripheral_didUpdateSpecificUUID1_error(*rec, value, e);
  } else if (&c == rec->specificChar2.get()) {
    info->MyPeripheral_didUpdateSpecificUUID2_error(*rec, value, e);
  }
}

void ITBluetoothController::MyPeripheral_didReceiveTransparentData(OvrinMyPeripheral&, const Bytes& value) {
  if (value.empty()) return;
  auto result = assembler_.accept(value);
  switch (result.outcome) {
    case BtFrameAssembler::Outcome::Frame:
      isRecieveData_.store(true);
      // Parsed here on the main loop, not on a new thread per frame: two frames close together
      // raced on the parser's shared records and reached the callback out of order.
      if (frameHandler_) frameHandler_(result.frame);
      break;
    case BtFrameAssembler::Outcome::LengthError:
      if (ovrinLog1_.load()) LUMO_LOG(platform::LogLevel::Warn, kCentralTag, "回调数据错误");
      break;
    case BtFrameAssembler::Outcome::CheckError:
      if (ovrinLog1_.load()) LUMO_LOG(platform::LogLevel::Warn, kCentralTag, "回调数据错误");
      break;
    default:
      break;
  }
}

void ITBluetoothController::peripheral_didWriteValueForCharacteristic(ble::Peripheral&,
                                                                      ble::Characteristic& c,
                                                                      const ble::Error* e) {
  const bool transparent =
      c.uuid() == uuidOf(kTransWrite) || (transServiceUUID_ && transRxUUID_ && c.uuid() == *transRxUUID_);
  auto rec = connectedPeripheral_;
  if (transparent && rec && rec->transDataDelegate)
    rec->transDataDelegate->MyPeripheral_didSendTransparentDataStatus(*rec, e);
}

void ITBluetoothController::MyPeripheral_didSendTransparentDataStatus(OvrinMyPeripheral&,
                                                                      const ble::Error* e) {
  // Write errors stay here: the command layer's own reply timer covers a lost command.
  if (e && ovrinLog1_.load()) LUMO_LOG(platform::LogLevel::Warn, kCentralTag, "write failed: {}", e->code);
}

// ---- sending and closing ----

int ITBluetoothController::sendTransparentData(const Bytes& payload, long) {
  auto frame = makeBtFrame(payload);
  if (!frame) return 0;
  int result = 0;
  onMain([&] {
    auto rec = connectedPeripheral_;
    if (!rec) return;
    rec->readHardwareRevision();
    transparentDataWriteChar_ = rec->transparentDataWriteChar;
    transparentDataReadChar_ = rec->transparentDataReadChar;
    if (!transparentDataWriteChar_) return;
    const int type = (rec->transparentDataWriteChar->properties() & ble::kPropertyWrite) ? 0 : 1;
    result = rec->sendTransparentData(*frame, type);
  });
  return result;
}

void ITBluetoothController::giveUpOpen() {
  bool opening = false;
  onMain([&] { opening = myCurrentPeripheral_ && !comm_state_.load() && !startopen_.load(); });
  if (opening) setFlags(false, true);
}

void ITBluetoothController::closeDevice() {
  RecordRef current;
  onMain([&] {
    current = myCurrentPeripheral_;
    if (!current) return;
    current->setCanSendData(false);
    current->setTransDataNotification(false);
  });
  if (!comm_state_.load()) return;
  onMain([&] {
    if (manager_ && current && current->peripheral())
      manager_->cancelPeripheralConnection(current->peripheral());
  });
  // The platform reports the disconnect; a close never waits past its bound for it.
  waitUntil([this] { return !comm_state_.load(); },
            platform::Clock::now() + platform::seconds(kCloseWaitSeconds));
  setFlags(false, true);
  // On the main loop like every report to the callback: closeOk from the closer's thread raced
  // with the disconnect's onError on the main loop over the callback's state.
  onMain([this] {
    if (auto* cb = communication()) cb->closeOk();
  });
}

void ITBluetoothController::centralManager_didDisconnectPeripheral(const ble::PeripheralRef& p,
                                                                   const ble::Error* e) {
  if (withdrawal_.isWithdrawnLink(p)) return;  // an open given up: forgotten when it was
  const int code = e ? e->code : 0;
  // A frame half-read when the link broke is dropped with it: kept, it swallowed the next link's
  // first reply (the joined bytes fail the length or check test).
  assembler_.reset();
  const bool endsOpen = code == 0 || code == ble::kErrorLinkLost || code == ble::kErrorNotSupported;
  setFlags(false, endsOpen ? std::optional<bool>(true) : std::nullopt);
  // The command layer ends the command it waits for: the reply can no longer come over this link.
  if (linkLostHandler_) linkLostHandler_();
  if (auto* cb = communication()) cb->onError(code, e ? e->message : std::string());
  if (auto rec = recordAt(indexOf(p.get()))) rec->setConnectStaus(0);
}

bool ITBluetoothController::isLECapableHardware() {
  // On the main loop, where the records it may mark disconnected live.
  bool on = false;
  onMain([&] { on = handleState(manager_ ? manager_->state() : ble::ManagerState::Unknown); });
  return on;
}

bool ITBluetoothController::handleState(ble::ManagerState state) {
  if (state == ble::ManagerState::PoweredOn) return true;
  // Links end with the radio: a half-read frame would swallow the next link's first reply.
  assembler_.reset();
  // The radio going off ends every connect: an open waiting for its link ends now (it failed),
  // not at its time-out with nothing said meanwhile.
  const bool opening = myCurrentPeripheral_ && !comm_state_.load() && !startopen_.load();
  setFlags(false, opening ? std::optional<bool>(true) : std::nullopt);
  // The radio's links and connects end here without a disconnect report: a record left marked
  // connected was never connected again, and the reader picked anew failed its open.
  for (const auto& rec : devicesList_) rec->setConnectStaus(0);
  // The command layer ends the command it waits for: the reply can no longer come over this link.
  if (linkLostHandler_) linkLostHandler_();
  if (state == ble::ManagerState::PoweredOff) {
    if (auto* cb = communication()) cb->onError(14, kPoweredOff);
  } else if (state == ble::ManagerState::Resetting) {
    // Every link drops with a reset: the link is lost as when the reader goes out of range.
    if (auto* cb = communication()) cb->onError(ble::kErrorLinkLost, "Bluetooth resetting");
  } else {
    if (ovrinLog1_.load())
      LUMO_LOG(platform::LogLevel::Info, kCentralTag, "Bluetooth state {}", static_cast<int>(state));
  }
  return false;
}

void ITBluetoothController::centralManagerDidUpdateState(ble::ManagerState state) {
  handleState(state);
}

std::optional<std::string> ITBluetoothController::stringFromHexString(const std::string& hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < hex.size(); i += 2) {
    auto b = HexToBin(std::string_view(hex).substr(i, 2));
    if (!b || b->size() != 1) return std::nullopt;
    out.push_back(static_cast<char>((*b)[0]));
  }
  return out;
}

}  // namespace lumo::ovrin
