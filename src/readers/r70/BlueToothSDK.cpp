#include "readers/r70/BlueToothSDK.h"

#include <optional>

#include "platform/core/Clock.h"
#include "platform/core/Singletons.h"

namespace lumo::r70 {

namespace ble = platform::ble;

namespace {

const ble::UUID& readerService() {
  static const ble::UUID uuid = ble::UUID::from16(0xFF00);
  return uuid;
}

std::mutex& sdkGuard() {
  static auto* m = new std::mutex();
  return *m;
}

std::unique_ptr<BlueToothSDK>& sdkInstance() {
  static auto* p = new std::unique_ptr<BlueToothSDK>();
  return *p;
}

// A received value equal to it (the single byte 00) is ignored.
const Bytes& emptyStr() {
  static const Bytes value{0x00};
  return value;
}

platform::Duration secondsOf(int seconds) { return platform::millis(static_cast<int64_t>(seconds) * 1000); }

}  // namespace

BlueToothSDK& BlueToothSDK::sharedInstance() {
  std::lock_guard guard(sdkGuard());
  auto& sdk = sdkInstance();
  if (!sdk) {
    sdk = std::make_unique<BlueToothSDK>();
    platform::Singletons::registerReset("r70.BlueToothSDK", [] {
      std::lock_guard g(sdkGuard());
      sdkInstance().reset();
    });
  }
  return *sdk;
}

BlueToothSDK::BlueToothSDK() { manager_ = std::make_unique<ble::CentralManager>(this, nullptr); }

BlueToothSDK::~BlueToothSDK() {
  if (scanTimer_) scanTimer_->invalidate();
  if (connectTimer_) connectTimer_->invalidate();
  manager_.reset();
}

void BlueToothSDK::setDelegate(BlueToothDelegate* delegate) {
  std::lock_guard lock(mutex_);
  delegate_ = delegate;
}

void BlueToothSDK::onReadTimeOut(const PeripheralRef& peripheral) {
  if (auto* d = delegate()) d->onReadTimeOut(peripheral);
}

BlueToothDelegate* BlueToothSDK::delegate() const {
  std::lock_guard lock(mutex_);
  return delegate_;
}

PeripheralRef BlueToothSDK::peripheral() const {
  std::lock_guard lock(mutex_);
  return peripheral_;
}

bool BlueToothSDK::readyLocked() const {
  return centralState_ == static_cast<int>(ble::ManagerState::PoweredOn) && peripheral_ && readCharacteristic_ &&
         writeCharacteristic_;
}

bool BlueToothSDK::connectedLocked() const {
  return isConnected_ && readyLocked() && peripheral_->state() == ble::PeripheralState::Connected;
}

bool BlueToothSDK::isBlueToothEnable() const {
  std::lock_guard lock(mutex_);
  return centralState_ == static_cast<int>(ble::ManagerState::PoweredOn);
}

bool BlueToothSDK::isBlueToothConnected() const {
  std::lock_guard lock(mutex_);
  return connectedLocked();
}

bool BlueToothSDK::isReadWriteCharacteristicReady() const {
  std::lock_guard lock(mutex_);
  return readyLocked();
}

bool BlueToothSDK::scanForPeripheralsWithTimeOut(int seconds) {
  manager_->scanForPeripheralsWithServices({}, false);
  auto timer = platform::RunLoop::current().scheduleTimer(secondsOf(seconds), false, [this](platform::Timer&) {
    if (auto* d = delegate()) d->onScanTimeOut();
  });
  std::lock_guard lock(mutex_);
  scanTimer_ = timer;
  peripheralInfos_.clear();
  return true;
}

void BlueToothSDK::stopScanPeripherals() { manager_->stopScan(); }

bool BlueToothSDK::connect_withTimeOut(const PeripheralRef& peripheral, int seconds) {
  if (!peripheral) return false;
  {
    std::lock_guard lock(mutex_);
    isConnected_ = false;
    // Reception opened by a write ends with its link: a new reader's first values would otherwise
    // be queued before any command awaits them and open the next read's packet.
    isWaitingForData_ = false;
    peripheral_ = peripheral;
    // The characteristics of an earlier reader belong to that reader.
    readCharacteristic_.reset();
    writeCharacteristic_.reset();
  }
  wake();
  manager_->connectPeripheral(peripheral);
  auto timer =
      platform::RunLoop::current().scheduleTimer(secondsOf(seconds), false, [this, peripheral](platform::Timer&) {
        if (auto* d = delegate()) d->onConnectTimeOut(peripheral);
      });
  std::lock_guard lock(mutex_);
  connectTimer_ = timer;
  return true;
}

void BlueToothSDK::disConnect(const PeripheralRef& peripheral) {
  PeripheralRef target = peripheral ? peripheral : this->peripheral();
  if (target) manager_->cancelPeripheralConnection(target);
}

void BlueToothSDK::withdrawConnect(const PeripheralRef& peripheral) {
  if (!peripheral) return;
  platform::TimerRef timer;
  {
    std::lock_guard lock(mutex_);
    if (peripheral_ == peripheral) {
      timer = connectTimer_;
      readCharacteristic_.reset();
      writeCharacteristic_.reset();
      peripheral_.reset();
      isConnected_ = false;
      isWaitingForData_ = false;  // reception opened by a write ends with its link
    }
  }
  if (timer) timer->invalidate();
  wake();
  withdrawal_.withdraw(*manager_, peripheral);
}

// ---- writes and reads ----

int BlueToothSDK::writeData_force(const Bytes& data, bool force) {
  std::shared_ptr<ble::Characteristic> characteristic;
  PeripheralRef peripheral;
  {
    std::lock_guard lock(mutex_);
    if (!connectedLocked()) return 0;
    if (data.empty()) return 5;  // bytes have no nil here: an empty frame is no data
    if (!force && !readFinish_) return 6;
    buffer_.clear();
    // The reply is taken from the moment its command goes out: the thread that reads it may start
    // its read only after the reader has answered.
    isWaitingForData_ = true;
    characteristic = writeCharacteristic_;
    peripheral = peripheral_;
  }
  peripheral->writeValue(data, *characteristic, ble::WriteType::WithResponse);
  return 4;
}

void BlueToothSDK::wake() { changed_.notifyAll(); }

void BlueToothSDK::waitUntil(std::unique_lock<std::mutex>& lock, const std::function<bool()>& done,
                             platform::MonoTime deadline) {
  if (platform::RunLoop::isMainThread()) {
    // The main loop keeps serving radio events and the user while the read waits. Its data and
    // link loss come as main-loop tasks and its deadlines bound each turn, so no empty call is
    // posted to the main loop to wake it.
    while (!done()) {
      auto now = platform::Clock::now();
      if (now >= deadline) return;
      lock.unlock();
      platform::RunLoop::main().runUntil(
          [&] {
            std::lock_guard g(mutex_);
            return done();
          },
          deadline - now);
      lock.lock();
    }
    return;
  }
  changed_.waitUntil(lock, deadline, done);
}

BtRsp BlueToothSDK::read(int windowMs, int seconds, bool moreFollow) {
  BtRsp rsp;
  std::shared_ptr<ble::Characteristic> characteristic;
  PeripheralRef peripheral;
  {
    std::lock_guard lock(mutex_);
    if (!connectedLocked()) return rsp;  // status 0
    if (!readFinish_) {
      rsp.status = 3;
      return rsp;
    }
    readFinish_ = false;
    // Set before the read request goes out: its answer, handled on the main loop, could otherwise
    // come before the flag and be dropped.
    isWaitingForData_ = true;
    characteristic = readCharacteristic_;
    peripheral = peripheral_;
  }
  peripheral->readValue(*characteristic);
  auto deadline = platform::Clock::now() + secondsOf(seconds);
  std::unique_lock lock(mutex_);
  // First data, the deadline or loss of the link.
  waitUntil(lock, [&] { return !buffer_.empty() || !connectedLocked(); }, deadline);
  if (connectedLocked() && !buffer_.empty()) {
    // The window for the rest of the reply: it lasts its time, and a packet still arriving when
    // it closes is awaited up to the deadline (handed on short it would fail its frame check, and
    // a reply the reader did send would be reported as a failure or a time-out).
    // A whole reply that came within the time-out is handed on even when the time-out falls
    // inside its window: reporting it as timed out would lose a reply the reader did send.
    // A queue a forced write emptied in the window waits the same way for that command's reply,
    // which this read receives, instead of handing on no data that would fail as a bad frame.
    auto windowEnd = std::min(deadline, platform::Clock::now() + platform::millis(windowMs));
    waitUntil(lock, [&] { return !connectedLocked(); }, windowEnd);
    if (!wholePacketLocked()) waitUntil(lock, [&] { return wholePacketLocked() || !connectedLocked(); }, deadline);
  }
  // Reception ends with the read of the command's last reply.
  if (!moreFollow) isWaitingForData_ = false;
  bool timedOut = false;
  if (!connectedLocked()) {
    rsp.status = 0;
  } else if (wholePacketLocked()) {
    rsp.status = 1;
    rsp.rawData = takePacket(buffer_);
  } else {
    rsp.status = 2;
    timedOut = true;
  }
  readFinish_ = true;
  PeripheralRef held = peripheral_;
  lock.unlock();
  // The read's deadline is its time-out task: the report comes from the reading thread when the
  // read timed out; a read that ended before its deadline is its task cancelled.
  if (timedOut) onReadTimeOut(held);
  return rsp;
}

bool BlueToothSDK::hasData() {
  std::lock_guard lock(mutex_);
  return !buffer_.empty();
}

namespace {

// The packet length the queue's first two bytes announce (the length field included).
std::optional<size_t> announcedLength(const std::deque<Bytes>& queue) {
  uint8_t head[2] = {0, 0};
  size_t got = 0;
  for (const auto& chunk : queue) {
    for (size_t i = 0; i < chunk.size() && got < 2; ++i) head[got++] = chunk[i];
    if (got == 2) return static_cast<size_t>(head[0]) * 256 + head[1] + 2;
  }
  return std::nullopt;  // a one-byte head waits for its second length byte
}

}  // namespace

size_t queuedBytes(const std::deque<Bytes>& queue) {
  size_t total = 0;
  for (const auto& chunk : queue) total += chunk.size();
  return total;
}

bool queueHoldsWholePacket(const std::deque<Bytes>& queue) {
  auto need = announcedLength(queue);
  if (!need) return false;
  return queuedBytes(queue) >= *need;
}

bool queueChunk(std::deque<Bytes>& queue, Bytes chunk) {
  if (chunk.empty()) return false;
  // Bounded: a reader (or anything answering as one) that never ends its packet would otherwise
  // have every notification kept until the next command.
  if (queuedBytes(queue) + chunk.size() > kMaxQueuedBytes) return false;
  queue.push_back(std::move(chunk));
  auto need = announcedLength(queue);
  if (need && *need > static_cast<size_t>(kMaxRecvFrame)) {
    // A length no frame has: nothing of it can pass the frame check, and waiting for it would hold
    // up to 64 KB; the next chunk starts a packet again.
    queue.clear();
    return false;
  }
  return true;
}

// Never a part of a packet: a short one fails its frame check, so its reply would be lost for a
// failure; its rest, still to come, would open the next read instead.
Bytes takePacket(std::deque<Bytes>& queue) {
  Bytes packet;
  if (!queueHoldsWholePacket(queue))
    return packet;  // a short packet fails its frame check: its reply would be lost
  size_t remaining = *announcedLength(queue);
  while (remaining > 0 && !queue.empty()) {
    Bytes& chunk = queue.front();
    if (chunk.size() <= remaining) {
      packet.insert(packet.end(), chunk.begin(), chunk.end());
      remaining -= chunk.size();
      queue.pop_front();
    } else {
      packet.insert(packet.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(remaining));
      chunk.erase(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(remaining));
      remaining = 0;
    }
  }
  return packet;
}

Bytes BlueToothSDK::readBuffer() {
  std::lock_guard lock(mutex_);
  return takePacket(buffer_);
}

void BlueToothSDK::clearBuffer() {
  std::lock_guard lock(mutex_);
  buffer_.clear();
}

void BlueToothSDK::writeBuffer(const Bytes& value) {
  {
    std::lock_guard lock(mutex_);
    queueChunk(buffer_, value);
  }
  wake();
}

size_t BlueToothSDK::bufferedBytes() const {
  std::lock_guard lock(mutex_);
  return queuedBytes(buffer_);
}

// ---- platform reports (main loop) ----

void BlueToothSDK::centralManagerDidUpdateState(ble::ManagerState state) {
  {
    std::lock_guard lock(mutex_);
    centralState_ = static_cast<int>(state);
    if (state == ble::ManagerState::PoweredOff) {
      readCharacteristic_.reset();
      writeCharacteristic_.reset();
      peripheral_.reset();
      isConnected_ = false;
      isWaitingForData_ = false;  // reception opened by a write ends with its link
    }
  }
  wake();
  if (auto* d = delegate()) d->centralManagerDidUpdateState(static_cast<int>(state));
}

void BlueToothSDK::centralManager_didDiscoverPeripheral(const PeripheralRef& p, const platform::Value& adv,
                                                        int rssi) {
  platform::TimerRef timer;
  {
    std::lock_guard lock(mutex_);
    timer = scanTimer_;
    if (!peripheralInfos_.count(p->identifier())) peripheralInfos_[p->identifier()] = PeripheralInfo{p, adv, rssi};
  }
  if (timer) timer->invalidate();
  if (auto* d = delegate()) d->centralManager_didDiscoverPeripheral(p, adv, rssi);
}

void BlueToothSDK::centralManager_didConnectPeripheral(const PeripheralRef& p) {
  withdrawal_.connected(p);  // a reader that connects again after a withdrawal is held again, not ignored
  platform::TimerRef timer;
  std::vector<ble::UUID> services;
  {
    std::lock_guard lock(mutex_);
    timer = connectTimer_;
    peripheral_ = p;
    auto info = peripheralInfos_.find(p->identifier());
    if (info != peripheralInfos_.end()) {
      for (const auto& v : info->second.advertisementData["kCBAdvDataServiceUUIDs"].asArray()) {
        if (auto uuid = ble::UUID::fromString(v.asString())) services.push_back(*uuid);
      }
    }
  }
  if (timer) timer->invalidate();
  p->setDelegate(this);
  p->discoverServices(services);
  if (auto* d = delegate()) d->centralManager_didConnectPeripheral(p);
}

void BlueToothSDK::centralManager_didFailToConnectPeripheral(const PeripheralRef& p, const ble::Error* e) {
  {
    std::lock_guard lock(mutex_);
    readCharacteristic_.reset();
    writeCharacteristic_.reset();
    peripheral_.reset();
  }
  wake();
  if (auto* d = delegate()) d->centralManager_didFailToConnectPeripheral(p, e);
}

void BlueToothSDK::centralManager_didDisconnectPeripheral(const PeripheralRef& p, const ble::Error* e) {
  if (withdrawal_.isWithdrawnLink(p)) return;  // a connect given up: forgotten when it was
  {
    std::lock_guard lock(mutex_);
    // The late closing of an earlier reader's link: forgetting the reader now held (and telling
    // the engine its link was lost) would break a working connection.
    if (peripheral_ && peripheral_ != p) return;
    readCharacteristic_.reset();
    writeCharacteristic_.reset();
    peripheral_.reset();
    isConnected_ = false;
    isWaitingForData_ = false;  // reception opened by a write ends with its link
  }
  wake();
  if (auto* d = delegate()) d->centralManager_didDisconnectPeripheral(p, e);
}

void BlueToothSDK::peripheral_didDiscoverServices(ble::Peripheral& p, const ble::Error* e) {
  for (const auto& service : p.services()) p.discoverCharacteristics({}, *service);
  auto self = p.shared_from_this();
  if (auto* d = delegate()) d->peripheral_didDiscoverServices(self, e);
}

void BlueToothSDK::peripheral_didDiscoverCharacteristicsForService(ble::Peripheral& p, ble::Service& s,
                                                                   const ble::Error* e) {
  if (e) return;
  std::vector<std::shared_ptr<ble::Characteristic>> notifyOn;
  bool ready = false;
  if (s.uuid() == readerService()) {
    std::lock_guard lock(mutex_);
    for (const auto& c : s.characteristics()) {
      if (readCharacteristic_ && writeCharacteristic_) break;
      if (c->properties() & ble::kPropertyRead) {
        readCharacteristic_ = c;
      } else if (c->properties() & ble::kPropertyWrite) {
        writeCharacteristic_ = c;
      }
      // No read characteristic chosen yet: subscribing to none would dereference a null one.
      if ((c->properties() & ble::kPropertyNotify) && readCharacteristic_) notifyOn.push_back(readCharacteristic_);
    }
  }
  for (const auto& c : notifyOn) p.setNotifyValue(true, *c);
  auto self = p.shared_from_this();
  if (auto* d = delegate()) d->peripheral_didDiscoverCharacteristicsForService(self, s, e);
  {
    std::lock_guard lock(mutex_);
    if (readyLocked()) {
      isConnected_ = true;
      ready = true;
    }
  }
  if (ready) wake();
}

void BlueToothSDK::peripheral_didUpdateValueForCharacteristic(ble::Peripheral& p, ble::Characteristic& c,
                                                              const ble::Error* e) {
  Bytes value = c.value();
  bool queued = false;
  if (!value.empty() && value != emptyStr()) {
    std::lock_guard lock(mutex_);
    if (readCharacteristic_ && c.uuid() == readCharacteristic_->uuid() && isWaitingForData_)
      queued = queueChunk(buffer_, std::move(value));
  }
  if (queued) wake();
  auto self = p.shared_from_this();
  if (auto* d = delegate()) d->peripheral_didUpdateValueForCharacteristic(self, c, e);
}

void BlueToothSDK::peripheral_didWriteValueForCharacteristic(ble::Peripheral& p, ble::Characteristic& c,
                                                             const ble::Error* e) {
  auto self = p.shared_from_this();
  if (auto* d = delegate()) d->peripheral_didWriteValueForCharacteristic(self, c, e);
}

// Passed on only: the link is ready once both characteristics are chosen, without waiting for
// the subscription's confirmation.
void BlueToothSDK::peripheral_didUpdateNotificationStateForCharacteristic(ble::Peripheral& p,
                                                                          ble::Characteristic& c,
                                                                          const ble::Error* e) {
  auto self = p.shared_from_this();
  if (auto* d = delegate()) d->peripheral_didUpdateNotificationStateForCharacteristic(self, c, e);
}

void BlueToothSDK::peripheralDidUpdateRSSI(ble::Peripheral& p, const ble::Error* e) {
  auto self = p.shared_from_this();
  if (auto* d = delegate()) d->peripheralDidUpdateRSSI(self, e);
}

}  // namespace lumo::r70
