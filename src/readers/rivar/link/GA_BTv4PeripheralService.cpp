/*
 * Follows one Bluetooth LE peripheral from service discovery to notifications, then sends command
 * bytes in a way chosen by the client code. Discovery is a chain of callbacks:
 * startDiscoverServices leads to the service callback, which asks for the characteristics, and
 * these are stored before the controller hears of them. Senders copy the shared pointers out under
 * mutex_ and release it before they use the radio. A sender that needs confirmation polls
 * writeReports_, which the write callback raises from the radio side.
 */
#include "readers/rivar/link/GA_BTv4PeripheralService.h"

#include <algorithm>
#include <atomic>

#include "platform/core/Clock.h"
#include "platform/core/RunLoop.h"
#include "readers/rivar/link/GA_BTv4Discovery.h"

namespace lumo::rivar {

using platform::ble::Characteristic;
using platform::ble::Peripheral;
using platform::ble::PeripheralState;
using platform::ble::UUID;
using platform::ble::WriteType;

namespace {

// One flag for the whole process, shared by all services; the local static is built on first use,
// so no other static object can see it too early.
std::atomic<bool>& responseMode() {
  static std::atomic<bool> on{false};
  return on;
}

// The send loop multiplies this value by 0.00125 to get seconds: the default 45 gives a pause of
// 0.05625 s.
std::atomic<double>& withoutResponseDelay() {
  static std::atomic<double> interval{45.0};
  return interval;
}

// The parsed result is dereferenced directly, so the text must be an identifier that fromString
// accepts. Short ones such as "FFA0" reach it unchanged.
UUID serviceUuid(const std::string& text) {
  return *UUID::fromString(GA_BTv4PeripheralService::Convert128bitUUID2PunctuatedByHyphens(text));
}

}  // namespace

std::string GA_BTv4PeripheralService::Convert128bitUUID2PunctuatedByHyphens(const std::string& text) {
  // Only the length is tested, so short identifiers and those already hyphenated (36 characters)
  // pass through.
  if (text.size() != 32) return text;
  return text.substr(0, 8) + "-" + text.substr(8, 4) + "-" + text.substr(12, 4) + "-" + text.substr(16, 4) +
         "-" + text.substr(20);
}

void GA_BTv4PeripheralService::setWriteResponseMode(bool on) {
  responseMode().store(on);
}

bool GA_BTv4PeripheralService::writeResponseMode() {
  return responseMode().load();
}

void GA_BTv4PeripheralService::setWriteWithoutResponseDelayInterval(double interval) {
  withoutResponseDelay().store(interval);
}

double GA_BTv4PeripheralService::writeWithoutResponseDelayInterval() {
  return withoutResponseDelay().load();
}

GA_BTv4PeripheralService::GA_BTv4PeripheralService(PeripheralRef peripheral,
                                                   rivar::PeripheralDelegate* controller)
    : servicePeripheral_(std::move(peripheral)),
      controller_(controller),
      objCBUUID_SendData_(serviceUuid(kGA_CharacteristicUUID_SendData)),
      objCBUUID_SendDataWithoutResponse_(serviceUuid(kGA_CharacteristicUUID_SendDataWithoutResponse)),
      objCBUUID_ReceiveData_(serviceUuid(kGA_CharacteristicUUID_ReceiveData)) {
  // Set in the body, after all members are built, because callbacks may arrive as soon as the
  // delegate is known.
  if (servicePeripheral_) servicePeripheral_->setDelegate(this);
}

GA_BTv4PeripheralService::~GA_BTv4PeripheralService() {
  reset();
}

// Detaches only if this object is still the delegate, so another object's registration survives.
// The service and characteristics stay stored; later sends stop at the null peripheral in write.
void GA_BTv4PeripheralService::reset() {
  std::lock_guard g(mutex_);
  // The reader's callbacks are dropped rather than handed to the discovery: it handles none of
  // them here (its central callbacks come through their own delegate). Done here, not only on
  // destruction: once forgotten, the reader could no longer be reached and would call a freed object.
  if (servicePeripheral_ && servicePeripheral_->delegate() == this) servicePeripheral_->setDelegate(nullptr);
  servicePeripheral_.reset();
}

GA_BTv4PeripheralService::Bytes GA_BTv4PeripheralService::tempSendData() const {
  std::lock_guard g(mutex_);
  return tempSendData_;
}

void GA_BTv4PeripheralService::setTempSendData(Bytes data) {
  std::lock_guard g(mutex_);
  tempSendData_ = std::move(data);
}

GA_BTv4PeripheralService::PeripheralRef GA_BTv4PeripheralService::peripheral() const {
  std::lock_guard g(mutex_);
  // The copy lets a caller go on using the reader without the lock, even if reset() clears the
  // member meanwhile.
  return servicePeripheral_;
}

void GA_BTv4PeripheralService::setPeripheral(PeripheralRef peripheral) {
  std::lock_guard g(mutex_);
  // From here on, callbacks that compare their sender with peripheral() accept only the new
  // reader.
  servicePeripheral_ = std::move(peripheral);
}

// Takes mutex_ through peripheral(), and that mutex is not recursive: never call this with mutex_
// held.
bool GA_BTv4PeripheralService::connected() const {
  auto p = peripheral();
  return p && p->state() == PeripheralState::Connected;
}

void GA_BTv4PeripheralService::startDiscoverServices() {
  if (auto p = peripheral()) p->discoverServices({serviceUuid(kGA_ServiceUUID_DiviRod)});
}

void GA_BTv4PeripheralService::peripheral_didDiscoverServices(Peripheral& p,
                                                              const platform::ble::Error* error) {
  // A late callback from a reader that has since been replaced or reset is ignored.
  if (error || &p != peripheral().get()) return;
  std::shared_ptr<platform::ble::Service> found;
  for (const auto& s : p.services())
    if (s->uuid() == serviceUuid(kGA_ServiceUUID_DiviRod)) {
      found = s;
      break;
    }
  {
    // Stored even when null: a discovery without the service clears an earlier one, and the
    // characteristics callback then returns at once.
    std::lock_guard g(mutex_);
    objCBService_DiviRod_ = found;
  }
  if (found)
    p.discoverCharacteristics(
        {objCBUUID_SendData_, objCBUUID_SendDataWithoutResponse_, objCBUUID_ReceiveData_}, *found);
}

void GA_BTv4PeripheralService::peripheral_didDiscoverCharacteristicsForService(
    Peripheral& p, platform::ble::Service& service, const platform::ble::Error* error) {
  if (error || &p != peripheral().get()) return;
  {
    std::lock_guard g(mutex_);
    if (!objCBService_DiviRod_ || objCBService_DiviRod_.get() != &service) return;
  }
  // Loaded once, so the whole pass reports to the same controller even if setPeripheralDelegate
  // changes it meanwhile.
  auto* controller = controller_.load();
  for (const auto& c : service.characteristics()) {
    if (c->uuid() == objCBUUID_SendData_) {
      {
        std::lock_guard g(mutex_);
        objCBCharacteristic_SendData_ = c;
      }
      // Called after the pointer is stored and with mutex_ free, so the controller may send from
      // inside this call.
      if (controller) controller->onCharacteristicFound_SendData();
      // Client code 11 readers receive on the send characteristic when it also notifies.
      if (objClientCode_.load() == 11 && c->properties() == 28) {
        std::lock_guard g(mutex_);
        characteristicUUID_ReceiveData_ = kGA_CharacteristicUUID_SendData;
      }
    }
    if (c->uuid() == objCBUUID_SendDataWithoutResponse_) {
      {
        std::lock_guard g(mutex_);
        objCBCharacteristic_SendDataWithoutResponse_ = c;
      }
      if (controller) controller->onCharacteristicFound_SendDataWithoutResponse();
    }
    // Read again for each characteristic, because the switch above can happen in this same pass:
    // "FFA2" then matches below at once and becomes the receive characteristic too. Nothing sets
    // the identifier back, so the choice lasts as long as the object.
    std::string receive;
    {
      std::lock_guard g(mutex_);
      receive = characteristicUUID_ReceiveData_;
    }
    if (c->uuid() == serviceUuid(receive)) {
      {
        std::lock_guard g(mutex_);
        objCBCharacteristic_ReceiveData_ = c;
      }
      if (controller) controller->onCharacteristicFound_ReceiveData();
      // Requested after the controller was told, so onCharacteristicFound_ReceiveData does not yet
      // mean that data is flowing.
      p.setNotifyValue(true, *c);
    }
  }
}

GA_BTv4PeripheralService::Bytes GA_BTv4PeripheralService::hexStringToBytes(const std::string& hex) {
  const auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  Bytes out;
  // Written as at + 1 < size() so that an empty string cannot wrap around, as size() - 1 would.
  for (size_t at = 0; at + 1 < hex.size(); at += 2) {
    const int hi = nibble(hex[at]);
    const int lo = nibble(hex[at + 1]);
    if (hi < 0 || lo < 0) break;  // a pair that is not hexadecimal has no byte value: no made-up byte
    out.push_back(static_cast<uint8_t>(hi << 4 | lo));
  }
  return out;
}

bool GA_BTv4PeripheralService::isIosVersionLargerOrEqual(const std::string& version) {
  return GA_BTv4Discovery::isIosVersionLargerOrEqual(version);
}

// Repeats the request made during discovery, on the stored characteristic; does nothing until one
// has been found.
void GA_BTv4PeripheralService::setupReadCharacteristicNotify() {
  std::shared_ptr<Characteristic> c;
  {
    std::lock_guard g(mutex_);
    c = objCBCharacteristic_ReceiveData_;
  }
  if (auto p = peripheral(); p && c) p->setNotifyValue(true, *c);
}

void GA_BTv4PeripheralService::setCharacteristicNotifications(bool on) {
  std::shared_ptr<platform::ble::Service> service;
  std::string receive;
  {
    std::lock_guard g(mutex_);
    service = objCBService_DiviRod_;
    receive = characteristicUUID_ReceiveData_;
  }
  // peripheral() locks mutex_ itself, so it is called only after the block above has released it.
  auto p = peripheral();
  if (!p || !service) return;  // no reader or no "FFA0" service yet: there is nothing to switch
  for (const auto& c : service->characteristics())
    if (c->uuid() == serviceUuid(receive)) p->setNotifyValue(on, *c);
}

void GA_BTv4PeripheralService::write(const Bytes& chunk, const std::shared_ptr<Characteristic>& c,
                                     WriteType type) {
  auto p = peripheral();
  if (!p || !c) return;  // a reset reader or a characteristic not found yet: a write would dereference null
  p->writeValue(chunk, *c, type);
}

// There is no overall time limit: the wait ends when done holds or the link is lost, and the link
// is checked between slices.
void GA_BTv4PeripheralService::waitFor(const std::function<bool()>& done, double slice) {
  auto& loop = platform::RunLoop::current();
  while (!done() && connected()) loop.runUntil(done, platform::seconds(slice));
}

void GA_BTv4PeripheralService::sendData_isWithResponse(const Bytes& data, bool isWithResponse) {
  // Held for the whole command, waits included, so chunks from another thread cannot fall between
  // these. Being recursive, it lets work run by this thread's run loop during a wait send again
  // without a deadlock.
  std::lock_guard writeLock(writeMutex_);
  std::shared_ptr<Characteristic> send, sendWithout;
  {
    std::lock_guard g(mutex_);
    send = objCBCharacteristic_SendData_;
    sendWithout = objCBCharacteristic_SendDataWithoutResponse_;
  }
  // This also stops writes that would use only sendWithout; a missing sendWithout is caught in
  // write.
  if (!send) return;  // before the reader's send characteristic is known, nothing goes out
  const int code = objClientCode_.load();
  // Cuts data into pieces of at most size bytes: 40 bytes by 18 give 18, 18 and 4. Empty data
  // gives no pieces, so codes 11 and 13 then write nothing.
  auto chunks = [&data](size_t size) {
    std::vector<Bytes> out;
    for (size_t at = 0; at < data.size(); at += size)
      out.emplace_back(data.begin() + static_cast<std::ptrdiff_t>(at),
                       data.begin() + static_cast<std::ptrdiff_t>(std::min(data.size(), at + size)));
    return out;
  };
  if (code == 11) {
    // When on, chunks go without response and are spaced by time; when off, each waits for its
    // report. Read once, so a change of the setting cannot mix the two within a command.
    const bool paced = writeResponseMode();
    int n = 0;
    for (const Bytes& chunk : chunks(18)) {
      if (paced) {
        write(chunk, send, WriteType::WithoutResponse);
        // Every fourth chunk, the last one included: a command sent right after this one is paced too.
        if (++n % 4 == 0) {
          platform::RunLoop::current().runFor(
              platform::seconds(writeWithoutResponseDelayInterval() * 0.00125));
        }
      } else {
        // Taken before the write: a report that arrives before the wait starts still counts as
        // newer.
        const int before = writeReports_.load();
        write(chunk, send, WriteType::WithResponse);
        waitFor([this, before] { return writeReports_.load() > before; }, 0.005);
      }
      // Once the link is lost the remaining chunks are dropped, and the caller gets no result to
      // tell it.
      if (!connected()) break;
    }
    return;
  }
  // Code 7, the default, writes with response whatever the caller asked for, and in one piece.
  if (code == 7 || isWithResponse) {
    write(data, send, WriteType::WithResponse);
    return;
  }
  if (code == 13) {
    // Systems before 7.0 take no more than 18 bytes in one write without response.
    const size_t size = isIosVersionLargerOrEqual("7.0") ? 100 : 18;
    // Chunks follow each other with no pause or wait: 250 bytes at size 100 go out as 100, 100 and
    // 50.
    for (const Bytes& chunk : chunks(size)) write(chunk, sendWithout, WriteType::WithoutResponse);
    return;
  }
  write(data, sendWithout, WriteType::WithoutResponse);
}

// Keeps two counts: didWriteValueCompletedCount_ starts at -1, so the first confirmed write makes
// it 0, while writeReports_ also rises on failures and is what sendData_isWithResponse waits on.
void GA_BTv4PeripheralService::peripheral_didWriteValueForCharacteristic(Peripheral&, Characteristic& c,
                                                                         const platform::ble::Error* error) {
  if (c.uuid() != objCBUUID_SendData_) return;
  // A failed write releases whoever waits for it; counting it as confirmed would report a failure as success.
  if (!error) didWriteValueCompletedCount_.fetch_add(1);
  writeReports_.fetch_add(1);
  if (auto* controller = controller_.load()) controller->onDidWriteValue();
}

void GA_BTv4PeripheralService::peripheral_didUpdateValueForCharacteristic(Peripheral& p, Characteristic& c,
                                                                          const platform::ble::Error* error) {
  // Unlike the discovery callbacks, this one accepts an error object whose code is 0 as success.
  if ((error && error->code != 0) || &p != peripheral().get()) return;
  std::string receive;
  {
    std::lock_guard g(mutex_);
    receive = characteristicUUID_ReceiveData_;
  }
  if (c.uuid() != serviceUuid(receive)) return;
  if (auto* controller = controller_.load()) controller->onReceivedBTv4Data(c.value(), this);
}

void GA_BTv4PeripheralService::peripheralDidUpdateRSSI(Peripheral& p, const platform::ble::Error*) {
  if (auto* controller = controller_.load()) controller->onReceivedRSSI(p.RSSI());
}

}  // namespace lumo::rivar
