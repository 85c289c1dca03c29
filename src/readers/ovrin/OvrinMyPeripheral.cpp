/*
 * Drives one reader's radio module through the characteristics stored in its record; an operation
 * whose characteristic is null writes nothing. Data goes out directly or through the
 * ReliableBurstData object. A connection-parameter update is written and then polled by delayed
 * reads until the module's status is 0. Vendor commands go to the air-patch characteristic, and
 * their answers, handed to updateAirPatchEvent, release queued follow-up steps one at a time,
 * which is how a rename gets through its stages.
 */
#include "readers/ovrin/OvrinMyPeripheral.h"

#include <algorithm>

#include "platform/core/Log.h"
#include "platform/core/RunLoop.h"

namespace lumo::ovrin {

namespace ble = platform::ble;

namespace {
constexpr const char* kMyPeripheralTag = "OvrinMyPeripheral";
const char* const kConnectionParameterPollKey = "connection-parameter";

void putLittle16(Bytes& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v & 0xFF));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

uint16_t little16(const Bytes& b, size_t at) {
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

// The same text fills the domain and the description, so a caller sees it whichever field it
// reads.
OvrinISError parameterError(const char* message, int code) {
  return OvrinISError{message, code, message};
}
}  // namespace

// The order and widths must match from(). Status FF, intervals 64 and 80, latency 4 and time-out
// 200 become FF 40 00 50 00 04 00 C8 00.
Bytes ConnectionParameterFormat::bytes() const {
  Bytes out{status};
  putLittle16(out, minInterval);
  putLittle16(out, maxInterval);
  putLittle16(out, latency);
  putLittle16(out, connectionTimeout);
  return out;
}

std::optional<ConnectionParameterFormat> ConnectionParameterFormat::from(const Bytes& value) {
  if (value.size() != 9) return std::nullopt;
  return ConnectionParameterFormat{value[0], little16(value, 1), little16(value, 3), little16(value, 5),
                                   little16(value, 7)};
}

OvrinMyPeripheral::OvrinMyPeripheral(ble::PeripheralRef peripheral, std::string advName)
    : peripheral_(std::move(peripheral)), advName_(std::move(advName)) {}

// The fresh flow-control object starts without the old link's state but takes over the delegate,
// which has to be read from the old object before that one is replaced. Clearing vendorMPEnable_
// makes the next air-patch command send the vendor mode command again.
void OvrinMyPeripheral::linkUp() {
  vendorMPEnable_ = false;
  auto fresh = std::make_shared<ReliableBurstData>();
  fresh->setDelegate(transmit_->delegate());
  transmit_ = std::move(fresh);
}

// The parameter poll is posted with this object as its owner, so the cancel takes a waiting one
// off the main loop.
OvrinMyPeripheral::~OvrinMyPeripheral() {
  platform::RunLoop::main().cancel(this);
}

// The characteristic's properties decide how the data travels, and `type` is only a wish. Type 1
// uses the flow control if writing without response is supported and otherwise becomes an
// acknowledged write. Type 0 is an acknowledged write if supported and otherwise uses the flow
// control, returning 1.
int OvrinMyPeripheral::sendTransparentData(const Bytes& data, int type) {
  // A record with no peripheral has nothing to write through (a null would be dereferenced).
  if (!canSendData_ || !transparentDataWriteChar || !peripheral_) return 0;
  uint8_t p = transparentDataWriteChar->properties();
  bool withoutResponse = (p & ble::kPropertyWriteWithoutResponse) != 0;
  bool withResponse = (p & ble::kPropertyWrite) != 0;
  // The else matters: a type just lowered to 0 skips the flow-control test and goes to the direct
  // write below. Another non-zero type, such as 2, keeps its value when writing without response
  // is supported and is written directly, without acknowledgement.
  if (type != 0 && !withoutResponse) type = 0;
  else if ((type == 1 && withoutResponse) || (type == 0 && !withResponse)) {
    transmit_->reliableBurstTransmit(data, transparentDataWriteChar);
    return 1;
  }
  peripheral_->writeValue(data, *transparentDataWriteChar,
                          type == 0 ? ble::WriteType::WithResponse : ble::WriteType::WithoutResponse);
  return type;
}

// This only asks for the change; isNotifying_ is not touched here.
void OvrinMyPeripheral::setTransDataNotification(bool enabled) {
  if (!transparentDataReadChar || !peripheral_) return;  // no peripheral: a null would be dereferenced
  peripheral_->setNotifyValue(enabled, *transparentDataReadChar);
  LUMO_LOG(platform::LogLevel::Info, kMyPeripheralTag, "notifications {} on {}", enabled ? "on" : "off",
           transparentDataReadChar->uuid().UUIDString());
}

void OvrinMyPeripheral::read(const CharacteristicRef& c) {
  if (c && peripheral_) peripheral_->readValue(*c);  // no peripheral: a null would be dereferenced
}

void OvrinMyPeripheral::readManufactureName() { read(manufactureNameChar); }
void OvrinMyPeripheral::readModelNumber() { read(modelNumberChar); }
void OvrinMyPeripheral::readSerialNumber() { read(serialNumberChar); }
void OvrinMyPeripheral::readHardwareRevision() {
  LUMO_LOG(platform::LogLevel::Info, kMyPeripheralTag, "reading the hardware revision");
  read(hardwareRevisionChar);
}
void OvrinMyPeripheral::readFirmwareRevision() { read(firmwareRevisionChar); }
void OvrinMyPeripheral::readSoftwareRevison() { read(softwareRevisionChar); }
void OvrinMyPeripheral::readSystemID() { read(systemIDChar); }
void OvrinMyPeripheral::readCertificationData() { read(certDataListChar); }
void OvrinMyPeripheral::readSpecificUUID1() { read(specificChar1); }
void OvrinMyPeripheral::readSpecificUUID2() { read(specificChar2); }

// Step 0 makes didReadConnectionParameter take the next value as the answer to whether an update
// is allowed, so it must be set before the read is asked for.
void OvrinMyPeripheral::checkIsAllowUpdateConnectionParameter() {
  updateConnectionParameterStep_ = 0;
  readConnectionParameters();
}

// Checks the request, converts it to the module's units, writes it and starts the poll; nullopt
// means the update was started, not that the module accepted it. The outcome reaches the
// proprietary delegate later, through didReadConnectionParameter. For 100 ms, a 2000 ms time-out
// and latency 4, the fields are maximum 80, minimum 64, time-out 200 and latency 4.
std::optional<OvrinISError> OvrinMyPeripheral::setMaxConnectionInterval(uint16_t maxIntervalMs, uint16_t timeoutMs,
                                                                        uint16_t latency) {
  const int interval = maxIntervalMs;
  const int timeout = timeoutMs;
  // Status 1 in the backup marks an update in progress; compareBackupConnectionParameter sets it
  // back to 0 when the update's result is handled.
  if (backupConnectionParameter_.status == 1) return parameterError("Last operation does not complete yet!", -1);
  if (!connectionParameterChar) return parameterError("Can't get the characteristic!", -1);
  if (interval < 20) return parameterError("Max Connection Interval must not be less than 20 ms!", -1);
  if (interval > 2000) return parameterError("Max Connection Interval must be less than 2000 ms!", -2);
  if (timeout < 500) return parameterError("Connection Timeout must not be less than 500 ms!", -3);
  if (timeout > 6000) return parameterError("Connection Timeout must be less than 6000 ms!", -4);
  if (timeout < 3 * interval)
    return parameterError("Connection Timeout must greater than three times Max Connection Interval!", -4);

  // 0xFF in the backup asks didReadConnectionParameter to fill it from the next value read, so
  // that mark is not overwritten here.
  if (backupConnectionParameter_.status != 0xFF) backupConnectionParameter_.status = 1;
  ConnectionParameterFormat p;
  p.status = 0xFF;
  // Rounds to the nearest 1.25 ms unit: 21 ms is 16.8 units and becomes 17, which is 21.25 ms.
  int maxUnits = static_cast<int>(interval / 1.25 + 0.5);
  if (maxUnits * 1.25 > 2000.0) --maxUnits;
  p.maxInterval = static_cast<uint16_t>(maxUnits);
  // The minimum lies 20 ms below the maximum but never under 8 units (10 ms): a request of 20 ms
  // gives 0 units and is raised to 8.
  p.minInterval = static_cast<uint16_t>(std::max(8, static_cast<int>((interval - 20) / 1.25)));
  p.connectionTimeout = static_cast<uint16_t>(timeout / 10);
  // Finds the largest latency, from 4 down, at which n + 1 intervals stay within 2000 ms and the
  // time-out is at least three times that span. With 400 ms and a 4000 ms time-out, 4 and 3 fail
  // (6000 and 4800 ms needed) and 2 passes (3600 ms). The caller's latency can only lower the
  // result.
  int n = 4;
  while (n > 0 && !((n + 1) * interval <= 2000 && timeout >= 3 * (n + 1) * interval)) --n;
  p.latency = static_cast<uint16_t>(std::min<int>(n, latency));
  connectionParameter_ = p;
  // No peripheral: a null would be dereferenced.
  if (peripheral_) peripheral_->writeValue(p.bytes(), *connectionParameterChar, ble::WriteType::WithResponse);
  // From here on a value read is a progress report of this update and no longer an answer about
  // permission.
  updateConnectionParameterStep_ = 1;
  checkConnectionParameterStatus();
  return std::nullopt;
}

void OvrinMyPeripheral::readConnectionParameters() { read(connectionParameterChar); }

void OvrinMyPeripheral::checkConnectionParameterStatus() {
  // The weak pointer keeps a waiting poll from prolonging the record's life. It needs a record
  // owned by a shared_ptr; for any other it is empty and the poll does nothing.
  std::weak_ptr<OvrinMyPeripheral> self = weak_from_this();
  platform::RunLoop::main().postDelayed(
      platform::millis(500),
      [self] {
        if (auto me = self.lock()) me->readConnectionParameters();
      },
      this, kConnectionParameterPollKey);
}

// Handles each value by the current step: at step 0 it reports whether updates are allowed, at
// step 1 it follows the update. There a non-zero status means the module is not done, and another
// read is scheduled, repeated until the status is 0.
void OvrinMyPeripheral::didReadConnectionParameter(const Bytes& value) {
  auto read = ConnectionParameterFormat::from(value);
  if (!read) return;  // not 9 bytes: its fields would be read past the value's end
  if (backupConnectionParameter_.status == 0xFF) backupConnectionParameter_ = *read;
  if (updateConnectionParameterStep_ == 0) {
    if (proprietaryDelegate)
      proprietaryDelegate->MyPeripheral_didUpdateConnectionParameterAllowStatus(*this, read->status == 0);
    return;
  }
  if (read->status != 0) {
    checkConnectionParameterStatus();
    return;
  }
  // Any delegate ends the update (its report is a no-op when not overridden): left marked in
  // progress, the record refused every later update with "Last operation does not complete yet!".
  if (!proprietaryDelegate) return;
  // The status read is 0 at this point and the comparison sets the backup's to 0 as well, so only
  // the intervals, latency and time-out can differ.
  bool changed = !compareBackupConnectionParameter(*read);
  // Whole milliseconds first, then 16 bits: a double past 65535 turned straight into 16 bits is
  // undefined (a module reporting more than 52428 units would give any value).
  const int intervalMs = static_cast<int>(read->maxInterval * 1.25);
  // The units go back to milliseconds: a maximum interval of 80 is reported as 100, a time-out of
  // 200 as 2000.
  proprietaryDelegate->MyPeripheral_didUpdateConnectionParameterStatus_interval_timeout_latency(
      *this, changed, static_cast<uint16_t>(intervalMs), static_cast<uint16_t>(read->connectionTimeout * 10),
      read->latency);
  if (changed) backupConnectionParameter_ = *read;
}

// More than a comparison: clearing the backup's status also ends the update in progress, so that
// setMaxConnectionInterval accepts the next one.
bool OvrinMyPeripheral::compareBackupConnectionParameter(const ConnectionParameterFormat& other) {
  backupConnectionParameter_.status = 0;
  return backupConnectionParameter_ == other;
}

void OvrinMyPeripheral::writeAirPatch(const Bytes& command) {
  // No peripheral: a null would be dereferenced.
  if (airPatchChar && peripheral_) peripheral_->writeValue(command, *airPatchChar, ble::WriteType::WithResponse);
}

// Notifications are switched on before the command is written, so that its answer can be received.
// The flag records that the command was sent, not that the module has answered it.
void OvrinMyPeripheral::sendVendorMPEnable() {
  if (!airPatchChar || !peripheral_) return;  // no peripheral: a null would be dereferenced
  peripheral_->setNotifyValue(true, *airPatchChar);
  writeAirPatch({kVendorMode});
  vendorMPEnable_ = true;
}

// Builds operation, address high byte first, count, then the data of a write. Null `data` means a
// read, whose count is the length wanted: reading 16 bytes at 0x4E0B sends 08 4E 0B 10. If vendor
// mode was not yet requested on this link, that command goes out first, and this one follows
// without waiting for the answer.
void OvrinMyPeripheral::patchCommand(uint8_t op, int16_t address, int16_t length, const Bytes* data) {
  if (!airPatchChar) return;
  if (!vendorMPEnable_) sendVendorMPEnable();
  Bytes command{op, static_cast<uint8_t>(static_cast<uint16_t>(address) >> 8), static_cast<uint8_t>(address & 0xFF)};
  if (!data) {
    command.push_back(static_cast<uint8_t>(length));
  } else {
    // A write carries at most 16 bytes, and never more than the caller gave: a length beyond its
    // bytes would read past them and send whatever memory follows.
    size_t n = std::min<size_t>({static_cast<size_t>(std::max<int16_t>(length, 0)), kMaxPatchData, data->size()});
    command.push_back(static_cast<uint8_t>(n));
    command.insert(command.end(), data->begin(), data->begin() + static_cast<std::ptrdiff_t>(n));
  }
  writeAirPatch(command);
}

void OvrinMyPeripheral::readMemoryValue(int16_t address, int16_t length) {
  patchCommand(kReadMemory, address, length, nullptr);
}
void OvrinMyPeripheral::readE2promValue(int16_t address, int16_t length) {
  patchCommand(kReadE2prom, address, length, nullptr);
}
void OvrinMyPeripheral::writeMemoryValue(int16_t address, int16_t length, const Bytes& data) {
  patchCommand(kWriteMemory, address, length, &data);
}
void OvrinMyPeripheral::writeE2promValue(int16_t address, int16_t length, const Bytes& data) {
  patchCommand(kWriteE2prom, address, length, &data);
}

// Gives exactly 16 bytes: a longer name is cut, a shorter one filled with zeros, so "ABC" is 41 42
// 43 and 13 zeros. The fill overwrites what a longer earlier name left behind.
Bytes OvrinMyPeripheral::nameBytes(const std::string& name) {
  Bytes out(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(name.size(), kMaxPatchData)));
  out.resize(kMaxPatchData, 0);
  return out;
}

// Renaming runs in stages, each released by the module's answer to the one before: vendor mode if
// not yet requested, the name in E2PROM, then the name in memory. In the first case the method
// queues itself and starts over when vendor mode is confirmed. The queued functions hold a plain
// `this`, which suffices because the queue is a member of the same record.
void OvrinMyPeripheral::changePeripheralName(const std::string& name) {
  if (!airPatchChar) return;
  if (!vendorMPEnable_) {
    sendVendorMPEnable();
    queuedTask_.push_back([this, name] { changePeripheralName(name); });
    return;
  }
  writeE2promValue(0x000B, kMaxPatchData, nameBytes(name));
  // Marks the E2PROM write as part of a rename; without it updateAirPatchEvent would ignore the
  // answer and the memory write queued below would not follow.
  airPatchAction_ = 1;
  queuedTask_.push_back([this, name] { changePeripheralNameMemory(name); });
}

void OvrinMyPeripheral::changePeripheralNameMemory(const std::string& name) {
  if (!airPatchChar) return;
  writeMemoryValue(0x4E0B, kMaxPatchData, nameBytes(name));
  // With 5 set, the answer to this memory write is reported as the result of the whole rename.
  airPatchAction_ = 5;
}

// Byte 0 of an answer is its status (0 for success) and byte 1 the command it answers. A memory
// read adds the address in bytes 2 and 3, a count in byte 4 and the data: 00 08 4E 0B 02 41 42
// delivers 41 42 from 4E 0B. Only the first 20 bytes are used, which leaves room for at most 15
// data bytes.
void OvrinMyPeripheral::updateAirPatchEvent(const Bytes& event) {
  if (event.size() < 2) return;  // no answer code: it would be read past the event's end
  const Bytes e(event.begin(), event.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(event.size(), 20)));
  const bool ok = e[0] == 0;
  MyPeripheralDelegate* d = proprietaryDelegate;
  switch (e[1]) {
    case kVendorMode:
      if (ok) checkQueuedTask();
      break;
    case kReadMemory: {
      if (!ok || !d || e.size() < 5) break;  // shorter: address and length read past the event's end
      size_t n = e[4];
      if (5 + n > e.size()) break;  // a length past the event: the data would be read past its end
      d->MyPeripheral_didReceiveMemoryAddress_length_data(*this, Bytes(e.begin() + 2, e.begin() + 4),
                                                          static_cast<int16_t>(n),
                                                          Bytes(e.begin() + 5, e.begin() + 5 + static_cast<std::ptrdiff_t>(n)));
      break;
    }
    case kWriteMemory:
      if (!d) break;
      // The answer does not say which write it belongs to, so the last action decides whether a
      // rename or a plain memory write is reported.
      if (airPatchAction_ == 5) {
        OvrinISError error{"Change peripheral name fail!", -3, "Write device name to Xmemory fail!"};
        d->MyPeripheral_didChangePeripheralName(*this, ok ? nullptr : &error);
      } else {
        OvrinISError error{"Write Memory Address fail!", -3, "Write to Xmemory fail!"};
        d->MyPeripheral_didWriteMemoryAddress(*this, ok ? nullptr : &error);
      }
      break;
    case kWriteE2prom:
      if (airPatchAction_ != 1) break;
      // Success is not reported yet, because the queued memory write still has to run; a failure
      // is reported at once.
      if (ok) {
        checkQueuedTask();
      } else if (d) {
        OvrinISError error{"Change peripheral name fail!", -2, "Write device name to EEPROM fail!"};
        d->MyPeripheral_didChangePeripheralName(*this, &error);
      }
      break;
    default:
      break;
  }
}

void OvrinMyPeripheral::checkQueuedTask() {
  if (queuedTask_.empty()) return;
  // The task leaves the queue before it runs, because it may append to the queue itself, as
  // changePeripheralName does. Only one runs per call, so the next waits for another answer.
  auto task = std::move(queuedTask_.front());
  queuedTask_.pop_front();
  task();
}

}  // namespace lumo::ovrin
