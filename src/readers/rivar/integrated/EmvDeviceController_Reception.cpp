// Channel blocks from the reader: ACKs and NACKs of a host transfer, the blocks of a reply with
// their reassembly, damaged frames, frames of the other protocols, and the hand-over of a complete
// reply to the decoder.
#include "platform/core/Log.h"
#include "platform/core/RunLoop.h"
#include "readers/rivar/common/GlobalEmvEnum.h"
#include "readers/rivar/integrated/EmvDeviceController.h"
#include "readers/rivar/link/GA_DataUtility.h"

namespace lumo::rivar {

using platform::RunLoop;

namespace {

constexpr const char* kReceiveLogTag = "EmvDevice";
constexpr int kBlockLimit = 15;  // block indices travel in four bits

std::string blockKey(int index) {
  return std::to_string(index);
}

}  // namespace

void EmvDeviceController::onDataReceived(const Value& record) {
  // Bluetooth replies arrive on the engine's receive thread; the controller's records and timers
  // are kept on the main thread only, so the record moves there instead of racing on them.
  if (RunLoop::isMainThread()) {
    handleChannelRecord(record);
    return;
  }
  std::weak_ptr<int> alive = alive_;
  RunLoop::main().post([this, alive, record] {
    if (alive.lock()) handleChannelRecord(record);
  });
}

void EmvDeviceController::handleChannelRecord(const Value& record) {
  LOG_DEBUG(kReceiveLogTag, "--------- onDataReceived ({:.2f}) ---------", link_.receivedFrequency());
  Value& command = temp_.allCommandDataDict;
  if (record.getBool("SwitchAPI_isSwiperCommand") &&
      temp_.deviceProductDict.getString(kKey_CmdNameAfterInitCmd) == "HostCmd_IsDeviceHere_Freq_9000and5000") {
    resetEmvDeviceController(true);
    if (command.getString(kKey_AllCommandData_getDeviceInfoType) == "isDeviceHere")
      command[kKey_AllCommandData_getDeviceInfoType] = "";
    dispatch("onReturnDeviceHere", Value::dict({{kKey_Wrapper_BoolStatus1, false}, {kKey_Wrapper_StringData1, "Swiper"}}));
    return;
  }
  if (record.getBool("SwitchAPI_isBT0x66StartUpResponse")) {
    LOG_DEBUG(kReceiveLogTag, "Received <<< start-up response");
    command[kKey_AfterRec0x66AndSent0x50_Waiting0x51or0x5001] = true;
    init0x50(false, "init0x50 1");
    return;
  }
  const Bytes channelData = record["channelData"].asBytes();
  if (channelData.size() >= 2 && channelData[0] == 0x00 && channelData[1] == 0x10) {
    LOG_DEBUG(kReceiveLogTag, "Received <<< (PowerOff)");
    return;
  }
  if (record.getBool("SwitchAPI_isReceivedOldFirmwareCommand")) {
    bool handled = false;
    handleOldFirmwareFrame(record, &handled);
    if (handled) return;
  }
  if (command.getString("apiCommandName") == "kCmdSet_BluetoothStartUp_0x55")
    updateControllerState(EmvDeviceState_CommLinkUninitialized);

  const std::string channelError = record.getString("ChannelValidationError");
  if (!channelError.empty()) {
    LOG_DEBUG(kReceiveLogTag, "Received <<< (channelError: {})", channelError);
    // What the device-information command was asked for (information, presence, update) is kept:
    // the reader answers the NACK by sending the same reply again, and without it that answer
    // would be dropped unreported. The command's time-out keeps running too (it is not stopped
    // here, presence query or not): a reader that does not send the frame again is then asked
    // again (or given up on) like a silent one, instead of leaving the command open.
    if (channelError == "ChannelValidationError_Crc")
      generateChannelAck(1, 0, 0, "Ch.Err CRC");
    else if (channelError == "ChannelValidationError_Length")
      generateChannelAck(2, 0, 0, "Ch.Err Length");
    else if (channelError == "ChannelValidationError_Format")
      generateChannelAck(2, 0, 0, "Ch.Err Format");
    return;
  }
  // A frame of another protocol that is left over (a swipe-only reader's frame without the presence
  // probe, an old-firmware frame before a mode is set) carries no block: it is not taken as the
  // reader's ACK, which would stop the command's time-out and leave the caller without a report.
  if (!record.contains("currentBlockIndex")) return;

  stopTimerInAllThread();
  const int w = static_cast<int>(record.getInt("currentBlockIndex"));
  const int maxBlock = static_cast<int>(record.getInt("maxBlockIndex"));
  const int status = static_cast<int>(record.getInt("channelStatus"));
  const bool isResend = record.getBool("isResend");

  if (channelData.empty()) {
    if (status == 0) {
      LOG_DEBUG(kReceiveLogTag, "Received ACK <<< (Ch.S:{}) [B:{}/{}]", status, w, maxBlock);
      // The counter counts NACKs in a row: an ACK ends the row. Otherwise NACKs the reader
      // recovered from, spread over a long transfer (a receipt of many blocks), would add up to
      // five and end a working exchange with "DeviceNoRespond".
      temp_.continuousNackCounter = 0;
      if (w < maxBlock)
        genericSendBlockCommand(w + 1);
      else
        updateControllerState(EmvDeviceState_Idle);
      return;
    }
    ++temp_.continuousNackCounter;
    LOG_DEBUG(kReceiveLogTag, "Received NACK <<< (Ch.S:{}) [B:{}/{}]", status, w, maxBlock);
    if (temp_.continuousNackCounter >= 5) {
      temp_.continuousNackCounter = 0;
      ResetTimerAndResetTempData();
      stopTimerInAllThread();
      PS_onError(GlobalEmvEnum::ErrorType_CommError, "EmvDeviceErrorType_CommError - DeviceNoRespond (ERROR N5)");
      return;
    }
    // Each resend uses one of the command's tries (four sends in all), so of five NACKs in a row
    // only the first three are answered by a resend; the fifth then ends the exchange.
    if ((status >= 1 && status <= 5) || status == 7)
      GenerateCommand(true, true, true);
    else if (status == 6 && !temp_.allBlockData.empty())
      genericSendBlockCommand(w);
    else if (status == 6)
      // A command of one block stores no blocks: asking for block w again would send nothing and leave
      // the reader waiting, so the block asked for, the whole command, is sent again.
      GenerateCommand(true, true, true);
    return;
  }
  temp_.continuousNackCounter = 0;

  Bytes whole;
  Value& store = temp_.allReceivedDataDict;
  const int64_t knownMax = store.getInt("maxBlockIndex", maxBlock);
  if (w > maxBlock || maxBlock > kBlockLimit || knownMax != maxBlock) {
    // A block index beyond the announced last block, or a reply whose block count changes
    // halfway: the store cannot be trusted; drop it and ask for the reply again.
    LOG_DEBUG(kReceiveLogTag, "Block index error [B:{}/{}]", w, maxBlock);
    temp_.allReceivedDataDict = Value(Value::Dict{});
    generateChannelAck(2, 0, 0, "BlockIndexError");
    return;
  }
  if (maxBlock >= 1) {
    LOG_DEBUG(kReceiveLogTag, "Received BLOCK <<< (Ch.S:{}) [B:{}/{}]", status, w, maxBlock);
    store["maxBlockIndex"] = maxBlock;
    store[blockKey(w)] = channelData;
    if (!store.contains("currMaxReceivedIndex")) store["currMaxReceivedIndex"] = -1;
    const int m = static_cast<int>(store.getInt("currMaxReceivedIndex"));
    // A repeated or out-of-order block of a reply already begun leaves it unfinished: the wait for
    // its next block is armed again (the block's arrival stopped it), else a reader that does not
    // send that block would leave the exchange open with no report at all. A stray piece with no
    // block 0 kept (the rest of a reply a reset cut) is only answered.
    if (w <= m) {
      generateChannelAck(0, w, maxBlock, "Received duplicated block");
      startNewTimer(2.0, 4, true, "Waiting Next Block");
      return;
    }
    if (w != m + 1) {
      generateChannelAck(6, m + 1, maxBlock, "BlockIndexError");
      if (m >= 0) startNewTimer(2.0, 4, true, "Waiting Next Block");
      return;
    }
    store["currMaxReceivedIndex"] = w;
    generateChannelAck(0, w, maxBlock, "Received block");
    if (w < maxBlock) {
      TriggerCallback_onDetectedLargeTlvData(record["wholeReceivedData"].asBytes(), w);
      startNewTimer(2.0, 4, true, "Waiting Next Block");
      return;
    }
    LOG_DEBUG(kReceiveLogTag, "API received all [{}] block", maxBlock + 1);
    for (int i = 0; i <= maxBlock; ++i) {
      const Bytes part = store[blockKey(i)].asBytes();
      whole.insert(whole.end(), part.begin(), part.end());
    }
    // Emptied whole, not only the index back to -1: the block count checked above belongs to this
    // reply, and the next reply (an event the reader sends on its own) may have another.
    temp_.allReceivedDataDict = Value(Value::Dict{});
  } else {
    LOG_DEBUG(kReceiveLogTag, "Received <<< (Ch.S:{})", status);
    whole = channelData;
  }

  Value result = validateChannelData(whole);
  if (result.contains("apiCommandID")) {
    updateControllerState(EmvDeviceState_Idle);
    TriggerCallback_onDetectedLargeTlvData(record["wholeReceivedData"].asBytes(), w);
    result["isResendFromFw"] = isResend;
    decodeTlvCommandFormat(result);
    return;
  }
  const std::string error = result.getString("ApiCmdValidationError");
  if (isUnknownProduct()) {
    LOG_DEBUG(kReceiveLogTag, "Maybe received old FW command in unknownProduct mode (currCmdName: {})",
              command.getString("apiCommandName"));
    handleInvalidReplyForUnknownProduct();
    return;
  }
  updateControllerState(EmvDeviceState_Idle);
  if (error == "ApiCmdValidationError_Length" || error == "ApiCmdValidationError_Crc") {
    LOG_DEBUG(kReceiveLogTag, "ValidationError - {}", error);
    PS_onError(GlobalEmvEnum::ErrorType_CommError, "EmvDeviceErrorType_CommError - " + error);
  } else if (error == "ApiCmdValidationError_Decrypt") {
    generateChannelAck(3, w, maxBlock, "ApiCmdErr Decrypt");
  }
}

std::string EmvDeviceController::getCommandIdBeforeReceivedAllBlocks(const Bytes& frame) {
  if (frame.size() < 6) return "";
  return GA_hex(Bytes{frame[4], frame[5]});
}

std::string EmvDeviceController::getFirstTagIdBeforeReceivedAllBlocks(const Bytes& frame) {
  if (frame.size() < 11) return "";
  return GA_hex(Bytes{frame[9], frame[10]});
}

void EmvDeviceController::TriggerCallback_onDetectedLargeTlvData(const Bytes& frame, int blockIndex) {
  if (blockIndex != 0) return;
  if (getCommandNameByCommandID(getCommandIdBeforeReceivedAllBlocks(frame)) != "DeviceCmd_LargeEmvData_0x0248") return;
  const std::string tag = getFirstTagIdBeforeReceivedAllBlocks(frame);
  const char* event = tag == "DF3B"   ? "onOnlineProcessDataDetected"
                      : tag == "DF3C" ? "onBatchDataDetected"
                      : tag == "DF3D" ? "onReversalDataDetected"
                                      : nullptr;
  if (!event) return;
  const std::string once = std::string("PS_") + event;
  if (temp_.oneTimeCallbackDict.getBool(once)) return;
  temp_.oneTimeCallbackDict[once] = true;
  dispatch(event, Value::dict({{kKey_Wrapper_StringData1, tag}}));
}

}  // namespace lumo::rivar
