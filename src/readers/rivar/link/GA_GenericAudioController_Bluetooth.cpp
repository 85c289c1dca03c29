// The link engine's Bluetooth half: sends over the two transports, the receive parsers on the
// validation thread, the relays of transport events and the forwards to the transports.
#include <atomic>
#include <exception>

#include "platform/core/Log.h"
#include "readers/rivar/link/GA_BTv4Discovery.h"
#include "readers/rivar/link/GA_CommandFormatBuilder.h"
#include "readers/rivar/link/GA_DataUtility.h"
#include "readers/rivar/link/GA_EADSessionController.h"
#include "readers/rivar/link/GA_GenericAudioController.h"
#include "readers/rivar/link/GA_ValidateSignalResult.h"
#include "readers/rivar/modem/AE1_CommandGenerator.h"

namespace lumo::rivar {

using platform::RunLoop;
using platform::Value;
using PeripheralRef = platform::ble::PeripheralRef;

namespace {

std::atomic<int>& c08PayloadSize() {
  static std::atomic<int> size{80};
  return size;
}

std::atomic<bool>& writeWithoutResponseFlag() {
  static std::atomic<bool> on{false};
  return on;
}

constexpr const char* kC11ClearKey = "clearTempReceivedBTDataAfterDelay";
constexpr size_t kBTv2BlockSize = 100;
constexpr double kBTv2BlockSpacing = 0.15;

bool isMainQueueCode(int code) {
  return code != 11 && code != 12;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Audio send of a channel record

GA_GenericAudioController::Bytes GA_GenericAudioController::getChannelData_C11(const Value& record) {
  return builder_ ? builder_->getChannelData_C11(record) : Bytes();
}

bool GA_GenericAudioController::GenerateAudioCommand(const Value& record) {
  if (objClientCode_ != 13) return false;
  if (!prologue()) return false;
  const Bytes frame = builder_->getWholeCommandData_C11(record);
  const int mode = record.getBool("isFSK") ? 2 : 0;
  generator_->GenerateTone_Command_wavLength_Mode(frame, waveLength(frame), mode);
  if (isEnableCommandHistory_) {
    std::lock_guard g(historyMutex_);
    if (record.find("apiCommandID") && record.find("isResend"))
      commandHistory_.push(Value::dict({{"isReceived", false},
                                        {"cCmdID", record.getString("apiCommandID")},
                                        {"isResend", record.getBool("isResend")}}));
    checkCommandHistorySize();
  }
  TriggerCallback_AudioStateChange(GA_AudioState_Sending);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Bluetooth sends

bool GA_GenericAudioController::isConnectedBTv2Device() const {
  // The real link state, not a fixed NO: the classic radio works here (its scan, below, says why).
  return GA_GenericBTv2Controller::sharedInstance().isConnectedBTv2Device();
}

bool GA_GenericAudioController::isConnectedBTv4Device() const {
  auto* bt4 = GA_GenericBTv4Controller::existingInstance();
  return bt4 && bt4->isConnectedBTv4Device();
}

void GA_GenericAudioController::closeBTv2SessionAndReset() {
  GA_GenericBTv2Controller::sharedInstance().closeBTv2SessionAndReset();
}

void GA_GenericAudioController::sendBTv2DataByBlock(const Bytes& frame) {
  auto& bt2 = GA_GenericBTv2Controller::sharedInstance();
  if (frame.size() <= kBTv2BlockSize) {
    bt2.sendBTv2Data(frame);
    return;
  }
  int k = 1;
  for (size_t at = 0; at < frame.size(); at += kBTv2BlockSize, ++k) {
    Bytes block(frame.begin() + static_cast<std::ptrdiff_t>(at),
                frame.begin() + static_cast<std::ptrdiff_t>(std::min(frame.size(), at + kBTv2BlockSize)));
    std::weak_ptr<int> alive = alive_;
    RunLoop::current().postDelayed(
        platform::seconds(k * kBTv2BlockSpacing),
        [alive, block = std::move(block)] {
          if (alive.lock()) GA_GenericBTv2Controller::sharedInstance().sendBTv2Data(block);
        },
        this, "performSelector_sendBTv2Data");
  }
}

void GA_GenericAudioController::sendBTv2Data_isResend_dataOut(uint8_t cmdId, bool isResend,
                                                              const Bytes& dataOut) {
  // Released: no builder to frame with, so nothing goes out and no send is reported.
  if (!builder_ || !validator_) return;
  validator_->setDebug_ReceivedHexString("");
  builder_->setDebug_SendHexString("");
  if (!isConnectedBTv2Device()) return;
  auto frame = builder_->getWholeCommandData_isResend_dataOut_isRequirePreamble_isRequireDummy(
      cmdId, isResend, dataOut, false, false);
  // A client code without a frame format: nothing is written, so no send is reported or recorded.
  if (!frame) return;
  if ((objClientCode_ == 7 || objClientCode_ == 13) && cmdId != 0x55) frame = addByteStuffing(*frame);
  sendBTv2DataByBlock(*frame);
  if (isEnableCommandHistory_)
    addHistoryEntry(Value::dict(
        {{"cCmdID", cmdId}, {"isReceived", false}, {"isResend", isResend}, {"isSentAck", cmdId == 0xF1}}));
  TriggerCallback_AudioStateChange(GA_AudioState_Sending);
}

std::optional<GA_GenericAudioController::Bytes> GA_GenericAudioController::channelRecordBytes(
    const Value& record) {
  if (objClientCode_ != 13) {
    LOG_WARN(kGALogTag, "Do not yet implemented this part for other ClientCode");
    return Bytes{};
  }
  const std::string id = record.getString("apiCommandID");
  if (id != "55" && id != "50") return builder_->getWholeCommandData_C11(record);
  // The raw and the old-firmware command read back as exactly the bytes that went out.
  Bytes bytes = id == "55" ? record["apiCommandData"].asBytes()
                           : addByteStuffing(builder_->getWholeCommandData_C11(record));
  builder_->setDebug_SendHexString(GA_hex(bytes));
  return bytes;
}

void GA_GenericAudioController::sendBTv2Data(const Value& record) {
  // Released: no builder to frame with, so nothing goes out and no send is reported.
  if (!builder_ || !validator_) return;
  validator_->setDebug_ReceivedHexString("");
  builder_->setDebug_SendHexString("");
  if (!isConnectedBTv2Device()) {
    LOG_WARN(kGALogTag, "BTv2 device has not yet been connected to the App.");
    return;
  }
  const auto bytes = channelRecordBytes(record);
  sendBTv2DataByBlock(*bytes);
  TriggerCallback_AudioStateChange(GA_AudioState_Sending);
}

void GA_GenericAudioController::sendBTv4Data(const Value& record) {
  // Released: no builder to frame with, so nothing goes out and no send is reported.
  if (!builder_ || !validator_) return;
  validator_->setDebug_ReceivedHexString("");
  builder_->setDebug_SendHexString("");
  auto* bt4 = GA_GenericBTv4Controller::existingInstance();
  if (!bt4 || !bt4->isConnectedBTv4Device()) {
    LOG_WARN(kGALogTag, "GALog_NotYetConnectBTv4");
    return;
  }
  const auto bytes = channelRecordBytes(record);
  if (const Value* withResponse = record.find("isWithResponse"))
    bt4->sendBTv4DataWithDict(
        Value::dict({{"data", Value(*bytes)}, {"isWithResponse", withResponse->asBool()}}));
  else
    bt4->sendBTv4Data(*bytes);
  TriggerCallback_AudioStateChange(GA_AudioState_Sending);
}

void GA_GenericAudioController::sendBTv4Data_isResend_dataOut_commandFormat(uint8_t cmdId, bool isResend,
                                                                            const Bytes& dataOut,
                                                                            int commandFormat) {
  // Released: no builder to frame with, so nothing goes out and no send is reported.
  if (!builder_ || !validator_) return;
  validator_->setDebug_ReceivedHexString("");
  builder_->setDebug_SendHexString("");
  auto* bt4 = GA_GenericBTv4Controller::existingInstance();
  if (!bt4 || !bt4->isConnectedBTv4Device()) return;
  auto frame = builder_->getWholeCommandData_isResend_dataOut_isRequirePreamble_isRequireDummy_commandFormat(
      cmdId, isResend, dataOut, false, false, commandFormat);
  // A client code without a frame format: nothing is written, so no send is reported or recorded.
  if (!frame) return;
  const int code = objClientCode_;
  auto connected = [] {
    auto* c = GA_GenericBTv4Controller::existingInstance();
    return c && c->isConnectedBTv4Device();
  };
  if (code == 7 || code == 13) {
    if (cmdId != 0x55) frame = addByteStuffing(*frame);
    bt4->sendBTv4Data(*frame);
  } else if (code == 11) {
    TriggerCallback_AudioStateChange(GA_AudioState_Sending);
    for (const Bytes& packet : GA_BTReceiveParser::repackageForC08_BLE_Array(*frame, bleSubDataSize())) {
      isWritingValueBlock_.store(true);
      bt4->sendBTv4Data(packet);
      if (writeWithoutResponseFlag().load()) continue;
      // Bounded: a write report lost by a reader that stays connected would hold the sending
      // thread forever.
      RunLoop::current().runUntil([this, connected] { return !isWritingValueBlock_.load() || !connected(); },
                                  platform::seconds(30));
      if (!connected()) break;
    }
  } else if (code == 12) {
    TriggerCallback_AudioStateChange(GA_AudioState_Sending);
    isWritingValueBlock_.store(true);
    bt4->sendBTv4Data(*frame);
    // The wait also ends when the link drops: its report will never come.
    while (isWritingValueBlock_.load() && connected())
      RunLoop::current().runUntil([this, connected] { return !isWritingValueBlock_.load() || !connected(); },
                                  platform::seconds(0.2));
  } else {
    bt4->sendBTv4Data(*frame);
  }
  if (isEnableCommandHistory_)
    addHistoryEntry(Value::dict({{"cCmdID", cmdId}, {"isReceived", false}, {"isResend", isResend}}));
  if (code == 11) {
    const bool ackShape = dataOut == Bytes{0x01} || (dataOut.size() == 9 && dataOut[0] == 0x07);
    if (connected() && cmdId == 0xF1 && ackShape)
      if (auto* d = bt4ScanDelegate_.load()) d->onBTv4DidWriteData();
  } else if (code != 12) {
    TriggerCallback_AudioStateChange(GA_AudioState_Sending);
  }
}

// ---------------------------------------------------------------------------------------------
// Forwards

void GA_GenericAudioController::scanBTv4Devices_scanTimeout_minRSSI_refreshInterval(
    const std::vector<std::string>& names, int scanTimeout, int minRSSI, double refreshInterval) {
  updateClientSetting();
  GA_GenericBTv4Controller::sharedInstance().scanBTv4_scanTimeout_minRSSI_refreshInterval(
      names, scanTimeout, minRSSI, refreshInterval);
}

void GA_GenericAudioController::connectBTv4(const PeripheralRef& p) {
  GA_GenericBTv4Controller::sharedInstance().connectBTv4(p);
}

void GA_GenericAudioController::connectBTv4_connectTimeout_characteristicNotFoundTimeout(
    const PeripheralRef& p, int connectTimeout, int characteristicTimeout) {
  GA_GenericBTv4Controller::sharedInstance().connectBTv4_connectTimeout_characteristicNotFoundTimeout(
      p, connectTimeout, characteristicTimeout);
}

// The scan reaches the classic radio's transport, where the library only logged that Bluetooth 2
// was disabled: the transport works here (see GA_GenericBTv2Controller), and a scan that does
// nothing would leave the keypad reader on the classic radio unreachable.
void GA_GenericAudioController::scanBTv2Device(const std::vector<std::string>& names,
                                               const std::vector<std::string>& protocols, int timeout) {
  // Scans instead of only logging "BTv2 is disabled.": the simulated readers were given a classic
  // radio (the `bt2 add NAME KIND` verb), and the keypad reader on it is reached only through this
  // scan, so the integrated controller's classic-radio scan, connect and disconnect work here.
  GA_GenericBTv2Controller::sharedInstance().scanBTv2Device(names, protocols, timeout);
}

void GA_GenericAudioController::stopScanBTv2() {
  GA_GenericBTv2Controller::sharedInstance().stopScanBTv2();
}

bool GA_GenericAudioController::isConnectedBTv2DeviceWithProtocolOfRIVAR() const {
  // The real link state, not a fixed NO: the classic radio works here (see scanBTv2Device).
  return GA_GenericBTv2Controller::sharedInstance().isConnectedBTv2DeviceWithProtocolOfRIVAR();
}

std::string GA_GenericAudioController::getConnectedEAAccessory() const {
  // The open session's accessory, not a fixed none: the classic radio works here (see scanBTv2Device).
  return GA_GenericBTv2Controller::sharedInstance().getConnectedEAAccessory();
}

void GA_GenericAudioController::connectBTv2(const std::string& accessory) {
  // Connects instead of doing nothing: the keypad reader on the simulated classic radio is reached
  // only this way (see scanBTv2Device).
  updateClientSetting();
  GA_GenericBTv2Controller::sharedInstance().connectBTv2Device(accessory);
}

void GA_GenericAudioController::clearFoundPeripherals() {
  GA_GenericBTv4Controller::sharedInstance().clearFoundPeripherals();
}

std::vector<PeripheralRef> GA_GenericAudioController::foundPeripherals() const {
  return GA_BTv4Discovery::sharedInstance().foundPeripherals();
}

std::vector<PeripheralRef> GA_GenericAudioController::retrievePeripheralsWithUUID(
    const std::string& identifier) {
  return GA_GenericBTv4Controller::sharedInstance().retrievePeripheralsWithUUID(identifier);
}

std::vector<PeripheralRef> GA_GenericAudioController::retrieveConnectedPeripheralsWithServices(
    const std::string& service) {
  return GA_GenericBTv4Controller::sharedInstance().retrieveConnectedPeripheralsWithServices(service);
}

bool GA_GenericAudioController::isConnectingPeripheral() const {
  return GA_GenericBTv4Controller::sharedInstance().isConnectingPeripheral();
}

bool GA_GenericAudioController::isBluetoothUnsupported() const {
  return GA_GenericBTv4Controller::sharedInstance().isBluetoothUnsupported();
}

bool GA_GenericAudioController::isCBCentralManagerStatePoweredOff() const {
  return GA_GenericBTv4Controller::sharedInstance().isCBCentralManagerStatePoweredOff();
}

std::string GA_GenericAudioController::convertPeripheralUUIDToNSString(const PeripheralRef& p) {
  return GA_GenericBTv4Controller::convertPeripheralUUIDToNSString(p);
}

void GA_GenericAudioController::stopScanBTv4() {
  GA_GenericBTv4Controller::sharedInstance().stopScanBTv4();
}

void GA_GenericAudioController::disconnectBTv4() {
  GA_GenericBTv4Controller::sharedInstance().disconnectBTv4();
}

void GA_GenericAudioController::readRssiOfConnectedDevice() {
  GA_GenericBTv4Controller::sharedInstance().readRssiOfConnectedDevice();
}

bool GA_GenericAudioController::isBluetoothEnabled() const {
  return GA_GenericBTv4Controller::sharedInstance().isBluetoothEnabled();
}

PeripheralRef GA_GenericAudioController::getConnectedPeripheral() const {
  // A question only: it must not make the transport (and with it the radio's central) to answer.
  auto* bt4 = GA_GenericBTv4Controller::existingInstance();
  return bt4 ? bt4->getConnectedPeripheral() : nullptr;
}

void GA_GenericAudioController::selectWriteWithOrWithoutResponse(bool withoutResponse) {
  GA_BTv4PeripheralService::setWriteResponseMode(withoutResponse);
  writeWithoutResponseFlag().store(withoutResponse);
}

void GA_GenericAudioController::setDelayForWriteWithoutResponse(double interval) {
  GA_BTv4PeripheralService::setWriteWithoutResponseDelayInterval(interval);
}

void GA_GenericAudioController::setBleSubDataSize(int size) {
  c08PayloadSize().store(size);
}

int GA_GenericAudioController::bleSubDataSize() {
  return c08PayloadSize().load();
}

// ---------------------------------------------------------------------------------------------
// Receive: every chunk is parsed and validated on the validation thread

void GA_GenericAudioController::clearBluetoothBuffers() {
  std::weak_ptr<int> alive = alive_;
  performOnValidationThread([this, alive] {
    if (alive.lock()) btParser_.clear();
  });
}

void GA_GenericAudioController::deliverParsed(const GA_BTReceiveParser::Output& out, bool isBTv2Data) {
  // A reply cut short by the next one's AA fails as a reply of the wrong length does (event 13): its
  // controller reports a communication error, where a reply dropped unsaid would be lost silently.
  for (int i = 0; i < out.truncated; ++i) TriggerCallback_AudioError(GA_EngineEvent_LengthError);
  for (int i = 0; i < out.badPackets; ++i)
    if (auto* d = bt4ScanDelegate_.load()) d->onBTv4Error(GA_BTv4Error_BadPacket);
  for (const Bytes& frame : out.frames)
    validateSignalResult(static_cast<int>(frame.size()), frame, isBTv2Data);
}

void GA_GenericAudioController::handleAnalyseByteStuffingData_C11(const Bytes& chunk, bool isBTv2Data) {
  // A reply that never completes is dropped 8 s after its last chunk, on either radio: the next
  // reply then starts a buffer of its own.
  auto& loop = RunLoop::current();
  loop.cancel(this, kC11ClearKey);
  std::weak_ptr<int> alive = alive_;
  loop.postDelayed(
      platform::seconds(8.0),
      [this, alive] {
        if (alive.lock()) btParser_.clearPrimary();
      },
      this, kC11ClearKey);
  try {
    deliverParsed(btParser_.handleAnalyseByteStuffingData_C11(chunk), isBTv2Data);
  } catch (const std::exception& e) {
    LOG_WARN(kGALogTag, "API ERROR 04: {}", e.what());
  }
}

void GA_GenericAudioController::handleBTv4Chunk(const Bytes& chunk) {
  const int code = objClientCode_;
  // Validated here on the validation thread, not on the transport's: two threads using the one
  // validator at once would mix one reply's result into another's.
  if ((code == 7 || code == 13) && GA_BTReceiveParser::isStartUpPacket(chunk)) {
    validateSignalResult(static_cast<int>(chunk.size()), chunk, false);
    return;
  }
  if (code == 7) {
    // No 0.15 s frame check of the buffer's hex text: that search cut replies where "BBAA" met across
    // bytes and took CC CC CC BB for an end (a fault mended); the parser ends a reply at its own BB.
    deliverParsed(btParser_.handleAnalyseByteStuffingData_AABB(chunk), isConnectedBTv2Device());
  } else if (code == 13) {
    handleAnalyseByteStuffingData_C11(chunk, false);
  } else if (code == 12) {
    deliverParsed(btParser_.handleAnalyseByteStuffingData_C10(chunk), false);
  } else {
    deliverParsed(
        btParser_.handleAnalyseByteStuffingData_C08(chunk, builder_ ? builder_->subProtocolVersion() : 0),
        false);
  }
}

void GA_GenericAudioController::handleBTv2Chunk(const Bytes& chunk) {
  // Also the chunks validated "at once" are validated here, on the validation thread, not on the
  // transport's: two threads using the one validator would mix one reply's result into another's.
  if (GA_BTReceiveParser::isStartUpPacket(chunk)) {
    btParser_.clearPrimary();
    validateSignalResult(static_cast<int>(chunk.size()), chunk, true);
    return;
  }
  if (objClientCode_ == 7) {
    // No 0.15 s frame check of the buffer's hex text: that search cut replies where "BBAA" met across
    // bytes and took CC CC CC BB for an end (a fault mended); the parser ends a reply at its own BB.
    deliverParsed(btParser_.handleAnalyseByteStuffingData_AABB(chunk), isConnectedBTv2Device());
  } else if (objClientCode_ == 13) {
    handleAnalyseByteStuffingData_C11(chunk, false);  // channel frames: flag off on either radio
  } else {
    validateSignalResult(static_cast<int>(chunk.size()), chunk, true);
  }
}

void GA_GenericAudioController::onBTv4DataReceived(const Bytes& data) {
  std::weak_ptr<int> alive = alive_;
  performOnValidationThread([this, alive, data] {
    if (alive.lock()) handleBTv4Chunk(data);
  });
}

void GA_GenericAudioController::onBTv2DataReceived(const Bytes& data) {
  std::weak_ptr<int> alive = alive_;
  performOnValidationThread([this, alive, data] {
    if (alive.lock()) handleBTv2Chunk(data);
  });
}

// ---------------------------------------------------------------------------------------------
// Relays

void GA_GenericAudioController::onBTv4ScanTimeout_RSSI(const std::vector<PeripheralRef>& found,
                                                       const std::vector<int>& rssi) {
  if (!isMainQueueCode(objClientCode_)) {
    if (auto* d = bt4ScanDelegate_.load()) d->onBTv4ScanTimeout_RSSI(found, rssi);
    return;
  }
  onMainLoop([found, rssi](GA_GenericAudioController& e) {
    if (auto* d = e.bt4ScanDelegate_.load()) d->onBTv4ScanTimeout_RSSI(found, rssi);
  });
}

void GA_GenericAudioController::onBTv4DeviceListRefreshWithDict(const Value& dict) {
  if (auto* d = bt4ScanDelegate_.load()) d->onBTv4DeviceListRefreshWithDict(dict);
}

void GA_GenericAudioController::onBTv4DeviceListRefresh_foundDevices_RSSI(
    const PeripheralRef& connected, const std::vector<PeripheralRef>& found, const std::vector<int>& rssi) {
  if (auto* d = bt4ScanDelegate_.load()) d->onBTv4DeviceListRefresh_foundDevices_RSSI(connected, found, rssi);
}

void GA_GenericAudioController::onBTv4DeviceConnected() {
  clearBluetoothBuffers();
  if (!isMainQueueCode(objClientCode_)) {
    if (auto* d = bt4ScanDelegate_.load()) d->onBTv4DeviceConnected();
    return;
  }
  onMainLoop([](GA_GenericAudioController& e) {
    if (auto* d = e.bt4ScanDelegate_.load()) d->onBTv4DeviceConnected();
  });
}

void GA_GenericAudioController::onBTv4DeviceDisconnectedWithDict(const Value* dict) {
  clearBluetoothBuffers();
  if (objClientCode_ != 7 && objClientCode_ != 13) return;
  if (auto* d = bt4ScanDelegate_.load()) d->onBTv4DeviceDisconnectedWithDict(dict);
}

void GA_GenericAudioController::onBTv4DeviceDisconnected(const std::string& uuid) {
  clearBluetoothBuffers();
  if (objClientCode_ != 11 && objClientCode_ != 12) return;
  if (auto* d = bt4ScanDelegate_.load()) d->onBTv4DeviceDisconnected(uuid);
}

void GA_GenericAudioController::onBTv4Error(int code) {
  if (!isMainQueueCode(objClientCode_)) {
    if (auto* d = bt4ScanDelegate_.load()) d->onBTv4Error(code);
    return;
  }
  onMainLoop([code](GA_GenericAudioController& e) {
    if (auto* d = e.bt4ScanDelegate_.load()) d->onBTv4Error(code);
  });
}

void GA_GenericAudioController::onBTv4ReceivedRSSI(int rssi) {
  if (auto* d = bt4ScanDelegate_.load()) d->onBTv4ReceivedRSSI(rssi);
}

void GA_GenericAudioController::onBTv4DidWriteValue() {
  if (objClientCode_ == 11 || objClientCode_ == 12) isWritingValueBlock_.store(false);
}

void GA_GenericAudioController::onBTv4DidUpdateState(int state) {
  if (auto* d = bt4ScanDelegate_.load()) d->onBTv4DidUpdateState(state);
}

void GA_GenericAudioController::onBTv4PeripheralRetrievedByUUID(const std::vector<PeripheralRef>& list) {
  if (auto* d = bt4ScanDelegate_.load()) d->onBTv4PeripheralRetrievedByUUID(list);
}

void GA_GenericAudioController::onBTv4WillRestoreState(const Value& state) {
  if (auto* d = bt4ScanDelegate_.load()) d->onBTv4WillRestoreState(state);
}

// The classic radio's events reach the listener, not never: its scan and connect work here (see
// scanBTv2Device), and a connect nobody hears of would leave the keypad reader unusable.
void GA_GenericAudioController::onBTv2ScanTimeout() {
  if (auto* d = bt2ScanDelegate_.load()) d->onBTv2ScanTimeout();
}

void GA_GenericAudioController::onBTv2DeviceListRefresh_foundDevices(const std::string& connected,
                                                                     const std::vector<std::string>& found) {
  // Relayed, not dropped: the classic radio's scan works here (see scanBTv2Device).
  if (auto* d = bt2ScanDelegate_.load()) d->onBTv2DeviceListRefresh_foundDevices(connected, found);
}

void GA_GenericAudioController::onBTv2DeviceConnectedAndOpenedSession() {
  // Emptied, as on Bluetooth LE: bytes left from an earlier link would corrupt this link's first reply.
  clearBluetoothBuffers();
  // Relayed, not dropped: the classic radio's connect works here (see scanBTv2Device).
  if (auto* d = bt2ScanDelegate_.load()) d->onBTv2DeviceConnected();
}

void GA_GenericAudioController::onBTv2DeviceDisconnected() {
  // Emptied, as on Bluetooth LE: a reply cut off by the loss would corrupt the next link's first one.
  clearBluetoothBuffers();
  // Relayed, not dropped: the classic radio's link works here (see scanBTv2Device).
  if (auto* d = bt2ScanDelegate_.load()) d->onBTv2DeviceDisconnected();
}

void GA_GenericAudioController::onBTv2Error(int code) {
  // Relayed, not dropped: the classic radio's link works here (see scanBTv2Device).
  if (auto* d = bt2ScanDelegate_.load()) d->onBTv2Error(code);
}

void GA_GenericAudioController::onBTv2RawDataSent(const Bytes& data) {
  if (delegate_) delegate_->onBTv2RawDataSent(data);
}

void GA_GenericAudioController::onBTv2RawDataReceived(const Bytes& data) {
  if (delegate_) delegate_->onBTv2RawDataReceived(data);
}

}  // namespace lumo::rivar
