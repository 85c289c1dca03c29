// The command engine: the send gate, the command record, block transfers, sends, channel and
// response ACKs, the time-out with its resends, and the end of a command that got no answer.
#include <cmath>

#include "platform/core/Log.h"
#include "platform/core/RunLoop.h"
#include "readers/rivar/common/GlobalEmvEnum.h"
#include "readers/rivar/integrated/EmvDeviceController.h"
#include "readers/rivar/integrated/EmvDevice_FormatProtocol.h"
#include "readers/rivar/legacy/DuvOride0Vuvazazedo.h"
#include "readers/rivar/legacy/RuviVid0Uruzorirav.h"
#include "readers/rivar/link/GA_DataUtility.h"

namespace lumo::rivar {

using platform::RunLoop;

namespace {

constexpr const char* kEngineLogTag = "EmvDevice";
constexpr const char* kSendKey = "send";
constexpr const char* kTimerKey = "timer";
constexpr const char* kStartUpName = "kCmdSet_BluetoothStartUp_0x55";
constexpr const char* kInitName = "HostCmd_Init_0x50";
constexpr const char* kProbeName = "HostCmd_IsDeviceHere_Freq_9000and5000";
// At most 16 blocks: the block index travels in four bits.
constexpr int kMaxBlockIndex = 15;

}  // namespace

bool EmvDeviceController::isAllowToSendCommand(const std::string& cmdName, const std::string& functionName,
                                               const Value& input) {
  if (link_.isReleasedAudioResource()) initAllObject();
  const int mode = temp_.communicationMode;
  if (mode == 1 && !link_.isAllowMicrophoneUsage()) {
    PS_onError(GlobalEmvEnum::ErrorType_AudioRecordingPermissionDenied,
               "ErrorType_AudioRecordingPermissionDenied");
    return false;
  }
  if (mode == 0) {
    triggerInvalidModeError_Unknown();
    return false;
  }
  if (mode == 3 && link_.isCBCentralManagerStatePoweredOff()) {
    dispatch("onRequestEnableBluetoothInSettings", Value(Value::Dict{}));
    return false;
  }
  const Value& command = temp_.allCommandDataDict;
  if (!link_.isConnectedBTv2Device() && functionName != "sendStartUpCommand" &&
      (command.getString("apiCommandName") == kStartUpName ||
       command.getBool(kKey_AfterRec0x66AndSent0x50_Waiting0x51or0x5001))) {
    PS_onError(GlobalEmvEnum::ErrorType_CommLinkUninitialized,
               "ErrorType_CommLinkUninitialized: BTv4 connection process is not yet completed.");
    return false;
  }
  const bool identification = cmdName == kInitName || cmdName == kStartUpName;
  if (!identification && isUnknownProduct()) {
    Value& product = temp_.deviceProductDict;
    product[kKey_CmdNameAfterInitCmd] = cmdName;
    product[kKey_Wrapper_FunctionName] = functionName;
    if (!input.empty())
      product[kKey_CmdDataDictAfterInitCmd] = input;
    else  // an earlier parked command's input would otherwise be replayed into this one
      product.erase(kKey_CmdDataDictAfterInitCmd);
    init0x50(true, "init0x50 Unknown Product 3");
    return false;
  }
  if (!identification) {
    if (state_ == EmvDeviceState_CommLinkUninitialized) {
      PS_onError(GlobalEmvEnum::ErrorType_CommLinkUninitialized, "EmvDeviceErrorType_CommLinkUninitialized");
      return false;
    }
    const auto* rov = DuvOride0Vuvazazedo::existingController();
    const auto* diviRod = RuviVid0Uruzorirav::existingController();
    if (state_ == EmvDeviceState_WaitingForResponse || (rov && rov->getDuvOride0VuvazazedoState() == 2) ||
        (diviRod && diviRod->getDiviRod0State() == 2)) {
      LOG_DEBUG(kEngineLogTag, "EmvDeviceErrorType_IllegalStateException - cmdName: {}", cmdName);
      PS_onError(GlobalEmvEnum::ErrorType_IllegalStateException, "EmvDeviceErrorType_IllegalStateException");
      return false;
    }
  }
  if (EmvDevice_FormatProtocol::commandIdOf(cmdName).empty()) {
    LOG_DEBUG(kEngineLogTag, "Unrecognized cmdName: {}", cmdName);
    PS_onError(GlobalEmvEnum::ErrorType_CommError, "EmvDeviceErrorType_CommError: Err_URCID_1");
    return false;
  }
  stopTimerInAllThread();
  updateClientSetting();
  return true;
}

void EmvDeviceController::resetAllCommandDataDict() {
  temp_.allReceivedDataDict = Value(Value::Dict{});
  temp_.allBlockData.clear();
  Value& c = temp_.allCommandDataDict;
  c["apiCommandName"] = "";
  c["apiCommandID"] = "";
  c["apiCommandData"] = Bytes{};
  c["intChannelStatus"] = 0;
  c["currentBlockIndex"] = 0;
  c["maxBlockIndex"] = 0;
  c["isResend"] = false;
  c["isAudioCommand"] = false;
  c["isRequireChannelEncryption"] = false;
}

bool EmvDeviceController::sendCommand(const std::string& cmdName, const Bytes& data,
                                      const std::string& functionName, const Value& input) {
  if (!isAllowToSendCommand(cmdName, functionName.empty() ? cmdName : functionName, input)) return false;
  resetAllCommandDataDict();
  temp_.allCommandDataDict["apiCommandID"] = EmvDevice_FormatProtocol::commandIdOf(cmdName);
  temp_.allCommandDataDict["apiCommandName"] = cmdName;
  temp_.allCommandDataDict["apiCommandData"] = data;
  handleSendHugeData();
  return true;
}

void EmvDeviceController::handleSendHugeData() {
  Value& c = temp_.allCommandDataDict;
  const std::string name = c.getString("apiCommandName");
  if (name != kInitName && name != kStartUpName) {
    const Bytes data = c["apiCommandData"].asBytes();
    Bytes frame = GA_DataUtility::hexStringToBytes(c.getString("apiCommandID"));
    frame.push_back(0x00);
    frame.push_back(static_cast<uint8_t>(data.size() >> 8));
    frame.push_back(static_cast<uint8_t>(data.size() & 0xFF));
    frame.insert(frame.end(), data.begin(), data.end());
    frame.push_back(GA_DataUtility::CalculateCrc8(frame));
    const int64_t blockSize =
        temp_.deviceProductDict.getInt(kKey_deviceProductDict_FirmwareMaxReceiveBlockSize);
    // A reader that gave no block size (0 or absent) takes the frame whole: counting blocks of 0
    // bytes would divide by zero, and the frame would go out wrapped in a second header.
    if (blockSize > 0 && static_cast<int64_t>(frame.size()) > blockSize) {
      const int maxBlock =
          static_cast<int>((static_cast<int64_t>(frame.size()) + blockSize - 1) / blockSize) - 1;
      if (maxBlock > kMaxBlockIndex) {
        // More blocks than the header can number: the reader would rebuild another frame.
        LOG_WARN(kEngineLogTag, "Command {} needs {} blocks of {} bytes", name, maxBlock + 1, blockSize);
        updateControllerState(state_ == EmvDeviceState_CommLinkUninitialized ? state_ : EmvDeviceState_Idle);
        PS_onError(GlobalEmvEnum::ErrorType_InvalidInput,
                   "EmvDeviceErrorType_InvalidInput: Command data too long.");
        return;
      }
      temp_.allBlockData = frame;
      c["maxBlockIndex"] = maxBlock;
      genericSendBlockCommand(0);
      return;
    }
  }
  GenerateNewCommandAndStartNewTimer();
}

void EmvDeviceController::genericSendBlockCommand(int blockIndex) {
  Value& c = temp_.allCommandDataDict;
  c["currentBlockIndex"] = blockIndex;
  const int64_t blockSize =
      temp_.deviceProductDict.getInt(kKey_deviceProductDict_FirmwareMaxReceiveBlockSize);
  const size_t total = temp_.allBlockData.size();
  const size_t offset = blockSize > 0 ? static_cast<size_t>(blockIndex) * static_cast<size_t>(blockSize) : 0;
  if (offset >= total) return;
  const size_t chunk =
      blockSize > 0 ? std::min(static_cast<size_t>(blockSize), total - offset) : total - offset;
  c["apiCommandData"] = Bytes(temp_.allBlockData.begin() + static_cast<std::ptrdiff_t>(offset),
                              temp_.allBlockData.begin() + static_cast<std::ptrdiff_t>(offset + chunk));
  GenerateNewCommandAndStartNewTimer();
}

void EmvDeviceController::GenerateNewCommandAndStartNewTimer() {
  Value& c = temp_.allCommandDataDict;
  const std::string name = c.getString("apiCommandName");
  const std::string token = c.getString(kKey_AllCommandData_vendorToken);
  if (name != kStartUpName && name != kInitName && !token.empty() && token != "NULL") {
    if (auto tlv = getTlvData("DF37", Value(token))) {
      Bytes data = c["apiCommandData"].asBytes();
      data.insert(data.end(), tlv->begin(), tlv->end());
      c["apiCommandData"] = data;
    }
  }
  GenerateCommand(false, true, true);
}

void EmvDeviceController::GenerateCommand(bool isResend, bool isDecreaseSendTryLeft, bool isStartNewTimer) {
  if (isDecreaseSendTryLeft) --temp_.sendTryLeft;
  if (!isResend) temp_.sendTryLeft = 4;
  if (temp_.sendTryLeft < 1) {
    updateControllerState(EmvDeviceState_Idle);
    LOG_DEBUG(kEngineLogTag, "No more resend");
    return;
  }
  Value& c = temp_.allCommandDataDict;
  c["isResend"] = isResend;
  c["isStartNewTimer"] = isStartNewTimer;
  c["isAudioCommand"] = temp_.communicationMode == 1;
  std::weak_ptr<int> alive = alive_;
  // Main loop, not a send thread: a second thread would race the unlocked record (fault mended).
  RunLoop::main().postDelayed(
      platform::Duration::zero(),
      [this, alive] {
        if (alive.lock()) GenerateCommandInSubThread();
      },
      this, kSendKey);
}

void EmvDeviceController::GenerateCommandInSubThread() {
  GenerateCommandInSubThreadWithDelay();
}

void EmvDeviceController::GenerateCommandInSubThreadWithDelay() {
  Value& c = temp_.allCommandDataDict;
  if (temp_.deviceProductDict.getString(kKey_CmdNameAfterInitCmd) == kProbeName) {
    temp_.sendTryLeft = 0;
    startNewTimer(1.9, 0, false, "GenerateCommandInSubThreadWithDelay - IsDeviceHere_Freq");
    link_.playTwoTones(9000.0, 0.8, 5000.0, 0.1);
    return;
  }
  const std::string name = c.getString("apiCommandName");
  const bool isResend = c.getBool("isResend");
  if (isResend) temp_.isDeviceRequireLowOutputFreq = true;
  LOG_DEBUG(kEngineLogTag, "------ {} {} ------", isResend ? "ReSend" : "Send", name);

  int hz = 3000;
  if (name == kInitName) {
    hz = 3000;
    LOG_DEBUG(kEngineLogTag, "*** Sending 3k (0x50 always 3k) ***");
  } else if (getApiCoreFormat() == 10) {
    hz = 11025;
    LOG_DEBUG(kEngineLogTag, "*** Sending 11k ***");
  } else if (static_cast<int>(link_.receivedFrequency()) == 7350 && !temp_.isDeviceRequireLowOutputFreq) {
    hz = 11025;
    LOG_DEBUG(kEngineLogTag, "*** Sending 11k ***");
  } else {
    LOG_DEBUG(kEngineLogTag, "*** Sending 3k ***");
  }
  link_.setOutputFrequency(hz);
  c[kKey_deviceProductDict_IsLogChannelCommand] =
      temp_.deviceProductDict.getBool(kKey_deviceProductDict_IsLogChannelCommand, true);

  if (c.getBool("isStartNewTimer")) {
    const std::string infoType = c.getString(kKey_AllCommandData_getDeviceInfoType);
    int tries = temp_.sendTryLeft;
    double seconds = 2.0;
    if (name == "HostCmd_ForceDisconnectBT_0x802A") tries = 2, seconds = 0.3;
    if (name == kStartUpName || name == kInitName) tries = 4, seconds = 1.0;
    if (name == "HostCmd_StartEmv_0x8200") tries = 3, seconds = 3.0;
    if (name == "HostCmd_OTA_GenericCmd_0x8300") {
      if (const Value* count = c.find(kKey_AllCommandData_OTA_resendCount)) {
        tries = static_cast<int>(count->asInt());
        seconds = c.getReal(kKey_AllCommandData_OTA_resendTimeout);
      } else {
        tries = 4, seconds = 6.0;
      }
    }
    if ((name == "HostCmd_GetDeviceInfo_0x8000" || name == kInitName) && infoType == "isDeviceHere")
      tries = 4, seconds = 0.45;
    startNewTimer(seconds, tries, false, "GenerateCommandInSubThreadWithDelay");
  }

  const int mode = temp_.communicationMode;
  const Bytes data = c["apiCommandData"].asBytes();
  if (name == kInitName) {
    if (mode == 2)
      link_.sendBTv2Init(data);
    else if (mode == 3)
      link_.sendBTv4Init(data);
    else
      link_.sendAudioInit(Bytes{0x10, 0x03, 0xE8});
    return;
  }
  if (mode == 3) c["isWithResponse"] = name != "HostCmd_OTA_GenericCmd_0x8300";
  if (mode != 2 && mode != 3) c["isFSK"] = false;
  sendRecord(c, false);
}

void EmvDeviceController::sendRecord(const Value& record, bool isAck) {
  sendingAck_ = isAck;
  const int mode = temp_.communicationMode;
  if (mode == 2)
    link_.sendBTv2Record(record);
  else if (mode == 3 || (isAck && mode != 1))
    link_.sendBTv4Record(record);
  else
    link_.sendAudioRecord(record);
  sendingAck_ = false;
}

void EmvDeviceController::generateChannelAck(int channelStatus, int currentBlockIndex, int maxBlockIndex,
                                             const std::string& triggerFrom) {
  LOG_DEBUG(kEngineLogTag, "Send {} ({}) [B:{}/{}] {}", channelStatus == 0 ? "ACK" : "NACK", channelStatus,
            currentBlockIndex, maxBlockIndex, triggerFrom);
  postAck("", "", currentBlockIndex, maxBlockIndex, channelStatus);
}

void EmvDeviceController::generateResponseAck(const std::string& ackName) {
  LOG_DEBUG(kEngineLogTag, "Send RspAck: {}", ackName);
  temp_.allCommandDataDict["apiCommandName"] = ackName;
  postAck(ackName, EmvDevice_FormatProtocol::commandIdOf(ackName), 0, 0, 0);
}

void EmvDeviceController::postAck(const std::string& name, const std::string& id, int currentBlockIndex,
                                  int maxBlockIndex, int channelStatus) {
  temp_.ackCommandDataDict = Value::dict({{"apiCommandID", id},
                                          {"apiCommandData", Bytes{}},
                                          {"currentBlockIndex", currentBlockIndex},
                                          {"maxBlockIndex", maxBlockIndex},
                                          {"intChannelStatus", channelStatus},
                                          {"isResend", false},
                                          {"isAudioCommand", temp_.communicationMode == 1},
                                          {"isRequireChannelEncryption", false},
                                          {"isFSK", false}});
  if (!name.empty()) temp_.ackCommandDataDict["apiCommandName"] = name;
  const Value ack = temp_.ackCommandDataDict;
  std::weak_ptr<int> alive = alive_;
  // Main loop, not a send thread: a second thread would race the unlocked record (fault mended).
  RunLoop::main().postDelayed(
      platform::Duration::zero(),
      [this, alive, ack] {
        if (alive.lock()) sendRecord(ack, true);
      },
      &ackTarget_, "ack");
}

void EmvDeviceController::setVendorToken(const std::string& token) {
  // An empty token would silently stop the token every later command carries: keep the old one.
  if (token.empty()) {
    PS_onError(GlobalEmvEnum::ErrorType_InvalidInput, "ErrorType_InvalidInput: Invalid vendor token.");
    return;
  }
  temp_.allCommandDataDict[kKey_AllCommandData_vendorToken] = token;
}

// ---- time-out ----

void EmvDeviceController::startNewTimer(double seconds, int resendCount, bool isSendNackAfterTimeout,
                                        const std::string& triggerFrom) {
  temp_.sendTryLeft = resendCount;
  auto& t = temp_.timerInfoDict;
  t.armed = true;
  t.TimerDict_TimerStartTime = platform::Clock::now();
  t.TimerDict_maxResendCount = resendCount;
  t.TimerDict_maxSecondToWait = seconds + link_.getSignalPlayingTime();
  t.isSendNackAfterTimeout = isSendNackAfterTimeout;
  LOG_DEBUG(kEngineLogTag, "Timer {:.2f} s, {} tries ({})", t.TimerDict_maxSecondToWait, resendCount,
            triggerFrom);
  Timer_StartTimerWithMaxResendCount();
}

void EmvDeviceController::Timer_StartTimerWithMaxResendCount() {
  // Only the check, not all of Timer_StopTimer: that would cancel the resend just posted (fault mended).
  RunLoop::main().cancel(this, kTimerKey);
  std::weak_ptr<int> alive = alive_;
  // Main loop, not a timer thread: a second thread would race the unlocked record (fault mended).
  RunLoop::main().postDelayed(
      platform::seconds(temp_.timerInfoDict.TimerDict_maxSecondToWait),
      [this, alive] {
        if (alive.lock()) Timer_CheckAndNotifyTimeout();
      },
      this, kTimerKey);
}

bool EmvDeviceController::Timer_isTimeout() {
  auto& t = temp_.timerInfoDict;
  if (!t.armed) return false;
  const double elapsedMs = platform::toSeconds(platform::Clock::now() - t.TimerDict_TimerStartTime) * 1000.0;
  if (elapsedMs <= t.TimerDict_maxSecondToWait * 1000.0) {
    // Checked at the very instant of the deadline: look again just after it (a check that armed
    // nothing would leave the command waiting for ever).
    std::weak_ptr<int> alive = alive_;
    RunLoop::main().postDelayed(
        platform::millis(1) + platform::seconds(t.TimerDict_maxSecondToWait - elapsedMs / 1000.0),
        [this, alive] {
          if (alive.lock()) Timer_CheckAndNotifyTimeout();
        },
        this, kTimerKey);
    return false;
  }
  if (temp_.sendTryLeft < 2) {
    restartAudioAfterTimeout();
    t = EmvDevice_CmdTempData::TimerInfo{};
    temp_.sendTryLeft = 0;
    return true;
  }
  if (t.isSendNackAfterTimeout) {
    // Ask again for the block that is missing (the one after the last block kept, as the gap
    // rule of the reception asks; naming the last block kept would only get a block already
    // stored, dropped as a repeat). Each request uses up one try, so a reader that has gone away
    // ends the wait like any other silence instead of being asked for ever.
    const Value& store = temp_.allReceivedDataDict;
    const int maxBlock = static_cast<int>(store.getInt("maxBlockIndex"));
    const int missing = std::min(static_cast<int>(store.getInt("currMaxReceivedIndex", -1)) + 1, maxBlock);
    --temp_.sendTryLeft;
    generateChannelAck(6, missing, maxBlock, "Timer_isTimeout");
  } else {
    GenerateCommand(true, true, false);
  }
  Timer_StartTimerWithMaxResendCount();
  return false;
}

void EmvDeviceController::Timer_CheckAndNotifyTimeout() {
  if (Timer_isTimeout()) {
    stopTimerInAllThread();
    handleTimeout();
  }
}

void EmvDeviceController::Timer_StopTimer() {
  RunLoop::main().cancel(this, kTimerKey);
  RunLoop::main().cancel(this, kSendKey);
}

void EmvDeviceController::stopTimerInAllThread() {
  Timer_StopTimer();
  // The time-out record goes with its cancelled check (one main loop, no timer thread to read it
  // later), so that the record shows a time-out only while one is pending.
  temp_.timerInfoDict = EmvDevice_CmdTempData::TimerInfo{};
}

void EmvDeviceController::restartAudioAfterTimeout() {
  if (temp_.communicationMode != 1) return;
  link_.forceResetIsStartedAudioPlayerAndRecorder();
  startGA_GenericAudioController();
}

void EmvDeviceController::startGA_GenericAudioController() {
  link_.startAudio();
}

void EmvDeviceController::handleTimeout() {
  switchToEmvDevice();
  const std::string parked = temp_.deviceProductDict.getString(kKey_CmdNameAfterInitCmd);
  const std::string current = temp_.allCommandDataDict.getString("apiCommandName");
  // The start-up over Bluetooth LE (its start-up command or the reader identification after it),
  // left unanswered while the link went (its reconnect pending, or the engine connecting again):
  // the reset below drops that reconnect, and a failure of the identification alone ended no
  // connect still without a link: it waited for ever. After the start-up command the connect was
  // left set up too, and the next connect was refused as a second one. The start-up has failed
  // then, the connect is ended and the failure reported.
  const bool startUpLinkLost = (current == kInitName || current == kStartUpName) &&
                               (temp_.connectRetryCountBTv4 > 0 || temp_.isConnectingBTv4Device) &&
                               !link_.isConnectedBTv4Device();
  temp_.clearDeviceProductDict();
  LOG_DEBUG(kEngineLogTag, "HandleTimeout - CurrentCmdName: {}", current);
  ResetTimerAndResetTempData();
  if (parked == kProbeName) {
    dispatch("onReturnDeviceHere", Value::dict({{kKey_Wrapper_BoolStatus1, false}}));
    return;
  }
  if (current == "HostCmd_ForceDisconnectBT_0x802A") return;
  if (current == "HostCmd_CheckCardMode_0x8100") {
    dispatch("onReturnCheckCardResult",
             Value::dict({{kKey_Wrapper_EnumValue1, GlobalEmvEnum::CheckCardResult_NoCard},
                          {kKey_Wrapper_DictData, Value(Value::Dict{})}}));
    return;
  }
  if (current == kStartUpName || startUpLinkLost) {
    if (current == kStartUpName && link_.isConnectedBTv2DeviceWithProtocolOfRIVAR()) {
      disconnectBTv2();
      PS_onError(GlobalEmvEnum::ErrorType_BTv2FailToStart,
                 "EmvDeviceErrorType_BTv2FailToStart: Startup command no response");
      // No LE part follows: the link engine never holds a classic and an LE link at once, so none is left to
      // close.
      return;
    }
    // The start-up over Bluetooth LE failed, its link still up (closed here) or gone meanwhile:
    // a link lost during the start-up reports nothing else, and its connect waited for ever.
    if (link_.isConnectedBTv4Device() || startUpLinkLost) disconnectBTv4AndResetState("handleTimeout");
    temp_.connectRetryCountBTv4 = 0;
    PS_onError(GlobalEmvEnum::ErrorType_BTv4FailToStart,
               "EmvDeviceErrorType_BTv4FailToStart: Startup command no response");
    return;
  }
  if (current == "HostCmd_GetDeviceInfo_0x8000" || current == kInitName) {
    Value& c = temp_.allCommandDataDict;
    const std::string type = c.getString(kKey_AllCommandData_getDeviceInfoType);
    c[kKey_AllCommandData_getDeviceInfoType] = "";
    if (type == "isDeviceHere") {
      delayedEvent("onReturnDeviceHere", Value::dict({{kKey_Wrapper_BoolStatus1, false}}), 0.0);
      return;
    }
  }
  if (!current.empty()) {
    forceStopOtaController();
    PS_onError(GlobalEmvEnum::ErrorType_CommError, "EmvDeviceErrorType_CommError - DeviceNoRespond");
  }
}

void EmvDeviceController::handleWaitingForResultCmd() {
  // An acknowledgement going out is neither history nor state: a channel ACK would put the state
  // back to waiting after its reply was handled (the next command refused as busy), and a
  // response ACK sent after a transaction's end emptied the history (the card check's, say) would
  // make the background stop report a time-out for a card read already finished.
  if (sendingAck_) return;
  const std::string name = temp_.allCommandDataDict.getString("apiCommandName");
  temp_.commandHistoryArray_Sent.push(name);
  LOG_DEBUG(kEngineLogTag, "Sent >>> {}", name);
  if (name.find("Ack") != std::string::npos || name == kInitName) {
    updateControllerState(EmvDeviceState_Idle);
  } else if (temp_.currApiCore == "EmvDevice") {
    updateControllerState(name == "HostCmd_StartPrintMode_0x8108" ? EmvDeviceState_Printing
                                                                  : EmvDeviceState_WaitingForResponse);
  }
}

}  // namespace lumo::rivar
