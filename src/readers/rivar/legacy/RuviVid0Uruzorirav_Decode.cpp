// The old-firmware keypad reader controller's reply decoding: acknowledgement of every message,
// repeats, the reader's acknowledgements, messages in numbered pieces and the dispatch by name.
// The payload layouts are read by the wire functions (RuviVid0Uruzorirav_Payloads.cpp); every
// fixed-offset read is length-checked there or here, and a short reply ends in error 55.
#include <cstdio>

#include "readers/rivar/common/GlobalEmvEnum.h"
#include "readers/rivar/legacy/RuviVid0Uruzorirav.h"
#include "readers/rivar/legacy/RuviVid0Uruzorirav_Keys.h"
#include "readers/rivar/link/GA_DataUtility.h"
#include "readers/rivar/link/GA_TrackDataPacket.h"

namespace lumo::rivar {

namespace G = GlobalEmvEnum;
using namespace DiviRod0Keys;
using Bytes = RuviVid0Uruzorirav::Bytes;
using Delegate = RuviVid0UruzoriravDelegate;

namespace {

GA_GenericAudioController& linkEngine() {
  return GA_GenericAudioController::sharedController();
}

// A start at or past the end gives an empty text, so callers may pass a fixed offset for a message
// that holds nothing but its header.
std::string diviHexOf(const Bytes& data, size_t from = 0) {
  if (from >= data.size()) return {};
  return GA_DataUtility::nsDataToHexString(Bytes(data.begin() + static_cast<std::ptrdiff_t>(from), data.end()));
}

// The reply's own identifier: the last two characters of its name, as hex.
int ownId(const std::string& name) {
  // "kCmdSet_CheckCardStatus_0x7B" gives 0x7B, which is 123. decodeSeparated uses the number to
  // mark a message as completed.
  return name.size() >= 2 ? GA_DataUtility::hexStringToInt(name.substr(name.size() - 2)) : 0;
}

// Only builds the error; the caller must hand it to lengthError for the reset and the report.
DiviRod0Reading shortReply(const std::string& id) {
  DiviRod0Reading r;
  r.errorType = G::ErrorType_CommError;
  r.errorMessage = "GlobalEmvEnum_ErrorType_CommError - DataLengthNotMatch " + id;
  return r;
}

std::string idText(int id) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X", id & 0xFF);
  return text;
}

}  // namespace

// The reset comes first and at once, while the report is only queued, so the failed command is
// already given up when the delegate hears of it.
void RuviVid0Uruzorirav::lengthError(const Wire::Reading& reading) {
  ResetTimerAndResetTempData();
  reportError(reading.errorType, reading.errorMessage);
}

namespace {
// Marks the decoding (or a delivery of the decoder) for as long as it runs.
class DecodingScope {
 public:
  // The former value is kept and put back, so an inner scope that ends does not clear the flag for
  // an outer one that still runs. Being a destructor's work, this also covers the many early
  // returns of the decoder.
  explicit DecodingScope(bool& flag) : flag_(flag), outer_(flag) { flag_ = true; }
  ~DecodingScope() { flag_ = outer_; }
  DecodingScope(const DecodingScope&) = delete;
  DecodingScope& operator=(const DecodingScope&) = delete;

 private:
  bool& flag_;
  bool outer_;
};
}  // namespace

void RuviVid0Uruzorirav::delayed(const std::string& key, double seconds, std::function<void()> task) {
  // A repeat within the pause restarts it and still ends in one delivery: two transaction results
  // 0.1 s apart are reported once, 0.2 s after the second.
  decodeWork_.cancel(key);
  decodeWork_.schedule(key, seconds, [this, task = std::move(task)] {
    // The task runs long after the decoding that scheduled it has returned, so it needs a mark of
    // its own; a reset inside the task then counts as one made while decoding.
    const DecodingScope decoding(isDecoding_);
    task();
  });
}

// Takes one message through fixed steps: name it by its ID, acknowledge it, drop it if it is a
// repeat, then treat it as an acknowledgement or as a message with content. The ID and the resend
// byte are read from the working record, so they must be stored there before this call.
void RuviVid0Uruzorirav::DiviRod0DecodeCommandData(const Bytes& data) {
  const DecodingScope decoding(isDecoding_);
  DiviRod0_CmdTempData& t = objCmdTempData();
  const int id = t.currReceivedCmdID;
  t.currReceivedCmdName = Wire::getCmdNameByCmdID(id);
  // An ID without a name ends here, before the acknowledgement is prepared, so the reader gets no
  // answer to it.
  if (t.currReceivedCmdName.empty()) {
    ResetTimerAndResetTempData();
    // Told at once, ahead of the reports already queued.
    if (delegate_)
      delegate_->onDiviRod0Error(
          G::ErrorType_CommError,
          "GlobalEmvEnum_ErrorType_CommError: Command not available, please update API.");
    return;
  }
  // Copies, not references: handlers empty these fields in the record while they still need the
  // names. The start-up message clears the current command, and a reset clears the received name.
  const std::string last = t.currCmdName;
  const std::string rcv = t.currReceivedCmdName;
  // This comes before the test for repeats on purpose: a repeated message is acknowledged again,
  // or the reader could go on sending it. An acknowledgement is never acknowledged, as the two
  // sides would then answer each other without end.
  if (rcv != "kCmdSet_Ack_0xF1" && rcv != "kCmdSet_PowerDown_0x4E") {
    t.isJustSendAck = true;
    // The same layout decodeAcknowledgement reads from the reader: the acknowledged ID, then
    // status 00. Message 0x7B is answered with 7B 00.
    t.tempAckData = {static_cast<uint8_t>(id), 0x00};
    GenerateAckWithDelay_NewThread();
  }
  if (isReceivedDuplicatedCmd(rcv, t.currCmdResendByte)) return;
  if (rcv == "kCmdSet_Ack_0xF1") {
    decodeAcknowledgement(last, data);
    return;
  }
  decodeMessage(last, rcv, data);
}

// ---------------------------------------------------------------------------------------------
// The reader's acknowledgements

void RuviVid0Uruzorirav::decodeAcknowledgement(const std::string& last, const Bytes& data) {
  // Works in two stages. The switch settles the status byte, and only 00 and F5 get past it; the
  // code after it then decides by the last command whether the acknowledgement was the whole
  // answer or a result is still to come.
  DiviRod0_CmdTempData& t = objCmdTempData();
  t.isReceivedAck = true;
  t.isReceivedAckAndThisFwRequireAck = true;
  // The acknowledged ID and the status sit at fixed offsets: a shorter acknowledgement would be
  // read past its end, so it is refused as malformed.
  if (data.size() < 2) {
    lengthError(shortReply("F1"));
    return;
  }
  const int acked = data[0];
  switch (data[1]) {
    case 0x00:
      stopTimerInAllThread();
      break;
    // F5 and F6 both report the battery but differ in effect: after F5 (31) the command carries
    // on, after F6 (32) it is over and the state returns to idle.
    case 0xF5:
      stopTimerInAllThread();
      report([](Delegate& d) { d.onDiviRod0BatteryLow(31); });
      break;
    case 0xF6:
      stopTimerInAllThread();
      objRuviVid0UruzoriravState_ = DiviRod0State_Idle;
      report([](Delegate& d) { d.onDiviRod0BatteryLow(32); });
      return;
    // Ends the command without telling the delegate anything.
    case 0xF4:
      stopTimerInAllThread();
      objRuviVid0UruzoriravState_ = DiviRod0State_Idle;
      return;
    // Timers and state are left alone, so the running command timer still decides between another
    // send and a time-out.
    case 0xF0:
    case 0xF2:
    case 0xF3:
    case 0xF7:
      return;
    // What a refusal means depends on the command it answers, so the branches go by `last`. The
    // state is idle in every case, but the timers stop only in the branches that end the command.
    case 0xF1: {
      objRuviVid0UruzoriravState_ = DiviRod0State_Idle;
      if (acked == 0) {
        ResetTimerAndResetTempData();
        reportError(G::ErrorType_CommError, "GlobalEmvEnum_ErrorType_CommError - Err00");
      } else if (last == "kCmdSet_CheckFirmwareVersion_0x50") {
        // A reader that refuses the version query is still a connected one: it gets the default
        // format and product name, and the connection is announced as it would be after a version
        // reply.
        t.unifiedDeviceInfoDict["commandFormat"] = "0";
        t.unifiedDeviceInfoDict["productName"] = "DiviRod0";
        if (linkEngine().isConnectedBTv2Device()) triggerCallback_onDiviRod0BTv2Connected();
        if (linkEngine().isConnectedBTv4Device()) triggerCallback_onDiviRod0BTv4Connected();
      } else if (last == "kCmdSet_PowerOff_0x34" || last == "kCmdSet_StartEMV_0x86") {
      } else if (last == "kCmdSet_SetAmount_0x04") {
        // A refused amount ends quietly: no error is reported for it.
        stopTimerInAllThread();
        objRuviVid0UruzoriravState_ = DiviRod0State_Idle;
      } else if (last == "kCmdSet_CancelCheckCard_0x7E") {
        stopTimerInAllThread();
        objRuviVid0UruzoriravState_ = DiviRod0State_Idle;
        report([](Delegate& d) { d.onDiviRod0ReturnCancelCheckCardResult(false); });
      } else if (last == "kCmdSet_CancelGetPhoneNumber_0x74") {
        stopTimerInAllThread();
        objRuviVid0UruzoriravState_ = DiviRod0State_Idle;
        // 194 with an empty number is how a refused cancellation is reported, through the same
        // call that delivers a keyed number.
        report([](Delegate& d) { d.onDiviRod0ReturnPhoneNumber(194, ""); });
      } else if (t.timerInfoDict.TimerDict_maxResendCount == t.resentCmdCount) {
        // Any other command is reported as refused only when its repeats are used up. With a
        // maximum of 2, a refusal at a count of 0 or 1 is passed over and the timer goes on; at 2
        // the error is reported with the refused ID.
        stopTimerInAllThread();
        objRuviVid0UruzoriravState_ = DiviRod0State_Idle;
        reportError(G::ErrorType_CommandNotAvailable, "GlobalEmvEnum_ErrorType_CommandNotAvailable " + idText(acked));
      }
      return;
    }
    default:
      objRuviVid0UruzoriravState_ = DiviRod0State_Idle;
      reportError(G::ErrorType_Unknown, "GlobalEmvEnum_ErrorType_Unknown - Unknown command status 1");
      return;
  }
  // Status 00 or F5: what the acknowledged request waits for next.
  if (last == "kCmdSet_PowerOff_0x34") {
    // The power-off is done once the reader has it: sending it again would be acknowledged again
    // and the two would repeat without end.
    ResetTimerAndResetTempData();
    if (t.communicationMode == DiviRod0Mode_BTv4) linkEngine().disconnectBTv4();
    return;
  }
  if (last == "kCmdSet_CancelCheckCard_0x7E" || last == "kCmdSet_EnableInputAmount_0x5C" ||
      last == "kCmdSet_DisableInputAmount_0x5C") {
    // For these three commands the acknowledgement is itself the result. Returning here also keeps
    // the result timer from being started for an answer nobody waits for.
    stopTimerInAllThread();
    objRuviVid0UruzoriravState_ = DiviRod0State_Idle;
    if (last == "kCmdSet_CancelCheckCard_0x7E")
      report([](Delegate& d) { d.onDiviRod0ReturnCancelCheckCardResult(true); });
    else if (last == "kCmdSet_EnableInputAmount_0x5C")
      report([](Delegate& d) { d.onDiviRod0ReturnEnableInputAmountResult(true); });
    else
      report([](Delegate& d) { d.onDiviRod0ReturnDisableInputAmountResult(true); });
    return;
  }
  if (last == "kCmdSet_SelectApplicationList_0x06" || last == "kCmdSet_CancelGetPhoneNumber_0x74") {
    // Unlike the group above, these two do not return: they still pass through the check below.
    stopTimerInAllThread();
    objRuviVid0UruzoriravState_ = DiviRod0State_Idle;
  }
  if (!isWaitingResultCmdAndReceivedAck()) return;
  const std::string& name = t.currCmdName;
  if (name == "kCmdSet_CheckCardStatus_0x7A") {
    // Goes through the delayed delivery, so an acknowledgement repeated within 0.2 s does not
    // announce the wait for a card twice.
    delayed(kDiviWaitingForCard, 0.2, [this] { performSelector_onWaitingForCard(); });
  } else if (name == "kCmdSet_StartSwipe_0xFA") {
  } else if (name == "kCmdSet_SetAmount_0x04" || name == "kCmdSet_ActiveSetAmount_0x7C") {
    // An acknowledgement only says that the request arrived, so a second timer now guards the real
    // answer: 190 s for an amount or a phone number, 20 s for printing and the PIN step, 5 s for
    // commands not listed. A swipe start gets none here.
    resultTimer(190.0f);
  } else if (name == "kCmdSet_PrintCommand_0x5E" || name == "kCmdSet_EnteringPin_0x0A") {
    resultTimer(20.0f);
  } else if (name == "kCmdSet_GetPhoneNumber_0x72") {
    // The state is idle already while the number is being keyed, although the result timer runs
    // on.
    objRuviVid0UruzoriravState_ = DiviRod0State_Idle;
    resultTimer(190.0f);
  } else if (name == "kCmdSet_getEmvCardData_0x2C") {
    // No result timer is started for this command: the state goes idle and the data is reported
    // whenever its last piece arrives.
    objRuviVid0UruzoriravState_ = DiviRod0State_Idle;
  } else {
    resultTimer(5.0f);
  }
}

// ---------------------------------------------------------------------------------------------
// The reader's messages

void RuviVid0Uruzorirav::decodeMessage(const std::string& last, const std::string& rcv, const Bytes& data) {
  // Start-up, the version reply and messages in pieces are handled first, as they have their own
  // paths; the rest is a chain by name in which each branch sets the state and reports. Code 0x5F
  // is kept out of the joining of pieces because decodePrinterAnswer reads it whole.
  DiviRod0_CmdTempData& t = objCmdTempData();
  // Pieces are left out because decodeSeparated looks after the timer itself: it restarts it for
  // each further piece and stops it at the last.
  if (!isCmdSeparatedIntoPieces(rcv) && rcv != "kCmdSet_PowerDown_0x4E") stopTimerInAllThread();
  // The acknowledgement belonged to the request answered here; left set, it could pass for that of
  // the next request.
  t.isReceivedAck = false;

  if (rcv == "kCmdSet_StartUp_0x66") {
    // A start-up ends any connection attempt, so the flags, the retry count and the peripheral of
    // that attempt are dropped. The last command's name goes too, or later replies would be
    // matched to a request made before the start.
    t.isConnectingBTv4Device = false;
    t.isRetryingConnectionBTv4 = false;
    t.connectRetryCountBTv4 = 0;
    t.currCmdName.clear();
    t.tempConnectingPeripheral = platform::Value(platform::Value::Dict{});
    linkEngine().clearFoundPeripherals();
    stopTimerInAllThread();
    if (linkEngine().isConnectedBTv2Device()) {
      triggerCallback_onDiviRod0BTv2Connected();
      return;
    }
    if (linkEngine().isConnectedBTv4Device()) {
      triggerCallback_onDiviRod0BTv4Connected();
      return;
    }
  } else if (rcv == "kCmdSet_CheckFirmwareVersion_0x51") {
    decodeMappingByteCommandFormatData(rcv, data);
    return;
  } else if (rcv == "kCmdSet_encryptData_0x43") {
    decodeEncryptedPiece(data);
    return;
  } else if (isCmdSeparatedIntoPieces(rcv) && rcv != "kCmdSet_PrintCommand_0x5F") {
    decodeSeparated(rcv, data);
    return;
  }

  const auto idle = [this] { objRuviVid0UruzoriravState_ = DiviRod0State_Idle; };
  if (rcv == "kCmdSet_GetPhoneNumber_0x73") {
    const Reading r = Wire::readPhoneNumber(data);
    if (!r.ok()) return lengthError(r);
    idle();
    report([r](Delegate& d) { d.onDiviRod0ReturnPhoneNumber(r.result, r.text); });
  } else if (rcv == "kCmdSet_Referral_0x1D" || rcv == "kCmdSet_TerminalTime_0x81") {
    idle();
    work_.post([] {});  // an empty operation on the main queue; no report
  } else if (t.currReceivedCmdID == 0x91) {
    // Chosen by number, as one reply ID answers three different 0x90 requests; only the name of
    // the last command tells them apart.
    decodeReply91(last, data);
  } else if (rcv == "kCmdSet_VerifyID_0x45") {
    // This message comes whole but uses the same text buffer as the joining of pieces, which is
    // why its delivery takes the text out and empties the buffer.
    t.tlvHexString = diviHexOf(data);
    delayed(kDiviVerifyID, 0.0, [this] { performSelector_onRequestVerifyID(); });
  } else if (rcv == "kCmdSet_EnteringPin_0x0B") {
    // Not idle, unlike most requests of the reader: the state stays at waiting until the PIN step
    // is answered.
    objRuviVid0UruzoriravState_ = DiviRod0State_WaitingForResponse;
    report([](Delegate& d) { d.onDiviRod0RequestPinEntry(); });
  } else if (rcv == "kCmdSet_RequestCheckOnlineConnectivity_0x0D") {
    idle();
    report([](Delegate& d) { d.onDiviRod0RequestCheckServerConnectivity(); });
  } else if (rcv == "kCmdSet_DisplayMessage_0x21") {
    idle();
    const Reading r = Wire::readDisplayMessage(data);
    if (!r.ok()) return lengthError(r);
    // A message number of 0 is dropped without a report; the state is idle all the same.
    if (r.result != 0) report([m = r.result](Delegate& d) { d.onDiviRod0RequestDisplayText(m); });
  } else if (rcv == "kCmdSet_ClearDisplayMessage_23") {
    idle();
    report([](Delegate& d) { d.onDiviRod0RequestClearDisplay(); });
  } else if (rcv == "kCmdSet_OutputTransactionResult_0x11") {
    const Reading r = Wire::readTransactionResult(data);
    if (!r.ok()) return lengthError(r);
    // Kept in the record for the delivery 0.2 s later, which reads it back before its own reset.
    t.tempTransactionResultData["TransactionResult"] = r.result;
    delayed(kDiviTransactionResult, 0.2, [this] { performSelector_onReturnTransactionResult(); });
  } else if (rcv == "kCmdSet_GetDeviceInfo_0x09") {
    const Reading r = Wire::readDeviceInfo(data);
    if (!r.ok()) return lengthError(r);
    t.deviceInfo = r.data;
    // The keypad amount request's last byte depends on the firmware the reader reports here.
    t.unifiedDeviceInfoDict["firmwareVersion"] = r.data.getString("firmwareVersion");
    // The state does not change yet: it turns idle only when the delivery runs, half a second from
    // now.
    delayed(kDiviDeviceInfo, 0.5, [this] { performSelector_onReturnDeviceInfo(); });
  } else if (rcv == "kCmdSet_SetAmount_0x05") {
    decodeAmountRequest(data);
  } else if (rcv == "kCmdSet_PowerDown_0x4E") {
    idle();
  } else if (rcv == "kCmdSet_AmountConfirm_0x30") {
    // The answer is data byte 0: without it nothing could be read, so it is refused as malformed.
    if (data.empty()) return lengthError(shortReply("30"));
    idle();
    report([ok = data[0] == 0x00](Delegate& d) { d.onDiviRod0ReturnAmountConfirmResult(ok); });
  } else if (rcv == "kCmdSet_RequestSwipeOrInsertCard_0x32") {
    idle();
    // The same request of the reader is reported in two ways: 196 if the card check was started in
    // swipe mode, 197 otherwise.
    report([mode = t.isWaitingForCardInSwipeMode ? 196 : 197](Delegate& d) { d.onDiviRod0WaitingForCard(mode); });
  } else if (rcv == "kCmdSet_RequestInsertCard_0x35") {
    idle();
    report([](Delegate& d) { d.onDiviRod0WaitingForCard(200); });
  } else if (rcv == "kCmdSet_PinEntryResult_0x33" || rcv == "kCmdSet_EnteringPinForSwipeCard_0x71") {
    const Reading r = rcv == "kCmdSet_PinEntryResult_0x33" ? Wire::readPinEntryResult(data) : Wire::readSwipedCardPin(data);
    // Some readings carry an error and a result together. They are not treated as malformed: the
    // error is reported first, then the result, and the command ends without a reset.
    if (!r.ok() && !r.resultAfterError) return lengthError(r);
    idle();
    if (!r.ok()) reportError(r.errorType, r.errorMessage);
    report([r](Delegate& d) { d.onDiviRod0ReturnPinEntryResult(r.result, r.text, r.text2); });
  } else if (rcv == "kCmdSet_FinalConfirm_0x25") {
    idle();
    report([](Delegate& d) { d.onDiviRod0RequestFinalConfirm(); });
  } else if (rcv == "kCmdSet_StartEMVResult_0x87") {
    idle();
    // Reported as a device error whatever its data holds.
    reportError(G::ErrorType_Unknown, "GlobalEmvEnum_ErrorType_DeviceError 87");
  } else if (rcv == "kCmdSet_DeviceReturnAmount_0x57") {
    ResetTimerAndResetTempData();
    // Fault mended: the reset also empties the received name, and the amount sent next must still
    // see this one to answer with the reader's set-amount (0x04), not offer an amount (0x7C).
    t.currReceivedCmdName = rcv;
    const Reading r = Wire::readKeyedAmount(data);
    if (!r.ok()) return reportError(r.errorType, r.errorMessage);
    report([amount = r.data](Delegate& d) { d.onDiviRod0ReturnAmount(amount); });
  } else if (rcv == "kCmdSet_EndPrinterOperation_0x5B") {
    ResetTimerAndResetTempData();
    report([](Delegate& d) { d.onDiviRod0PrinterOperationEnd(); });
  } else if (rcv == "kCmdSet_RequestReceipt_0x59") {
    // Only the timers stop; the rest of the record stays, unlike at the end of printing, where a
    // full reset is made.
    stopTimerInAllThread();
    const Reading r = Wire::readReceiptRequest(data);
    if (!r.ok()) return reportError(r.errorType, r.errorMessage);
    // The reading has no field for a flag, so the reprint mark travels as the text "1".
    report([n = r.result, reprint = r.text == "1"](Delegate& d) { d.onDiviRod0RequestPrinterData(n, reprint); });
  } else if (rcv == "kCmdSet_PrintCommand_0x5F") {
    decodePrinterAnswer(data);
  } else if (rcv == "kCmdSet_ReadTerminalSetting_0x49" || rcv == "kCmdSet_UpdateTerminalSetting_0x47") {
    const bool update = rcv == "kCmdSet_UpdateTerminalSetting_0x47";
    Timer_StopTimer();
    const Reading r = Wire::readTerminalSettingResult(data, update);
    if (!r.ok()) return lengthError(r);
    idle();
    if (update)
      report([v = r.result](Delegate& d) { d.onDiviRod0ReturnUpdateTerminalSettingResult(v); });
    else
      report([r](Delegate& d) { d.onDiviRod0ReturnReadTerminalSettingResult(r.result, r.text); });
  } else {
    // Reached by IDs that have a name but no branch above, such as one that is only ever sent to
    // the reader.
    ResetTimerAndResetTempData();
    reportError(G::ErrorType_Unknown, "GlobalEmvEnum_ErrorType_Unknown - Unknown command status 1000");
  }
}

void RuviVid0Uruzorirav::decodeMappingByteCommandFormatData(const std::string& name, const Bytes& data) {
  // Only the firmware-version reply is laid out this way; read as one, any other reply would
  // write a wrong version into the device info (fault mended).
  if (name != "kCmdSet_CheckFirmwareVersion_0x51") return;
  DiviRod0_CmdTempData& t = objCmdTempData();
  t.unifiedDeviceInfoDict["commandFormat"] = "0";
  t.unifiedDeviceInfoDict["productName"] = "DiviRod0";
  std::string version = "0";
  if (data.size() >= 8) {
    char text[16];
    // Bytes 6 and 7 are the two halves of the version, printed in decimal: 3 and 34 give "03.34".
    // With fewer than 8 bytes the version stays "0". It is stored before the connection is
    // announced.
    std::snprintf(text, sizeof text, "%02d.%02d", data[6], data[7]);
    version = text;
  }
  t.unifiedDeviceInfoDict["firmwareVersion"] = version;
  if (linkEngine().isConnectedBTv2Device())
    triggerCallback_onDiviRod0BTv2Connected();
  else if (linkEngine().isConnectedBTv4Device())
    triggerCallback_onDiviRod0BTv4Connected();
}

void RuviVid0Uruzorirav::decodeReply91(const std::string& last, const Bytes& data) {
  // The state changes only if one of the three requests is the last command. A key injection ends
  // without a report, while the other two hand over their answer.
  if (last == "kCmdSet_OTA_0x90") {
    objRuviVid0UruzoriravState_ = DiviRod0State_Idle;
    report([data](Delegate& d) { d.onDiviRod0ReturnOtaResult(data); });
  } else if (last == "kCmdSet_KeyInjection_0x90") {
    objRuviVid0UruzoriravState_ = DiviRod0State_Idle;
  } else if (last == "kCmdSet_InjectSessionKey_0x90") {
    objRuviVid0UruzoriravState_ = DiviRod0State_Idle;
    report([ok = Wire::readSessionKeyAnswer(data)](Delegate& d) { d.onDiviRod0ReturnInjectSessionKeyResult(ok); });
  }
}

void RuviVid0Uruzorirav::decodeAmountRequest(const Bytes& data) {
  DiviRod0_CmdTempData& t = objCmdTempData();
  int version = 0;
  if (!data.empty()) {
    // The byte's hex digits read as a decimal number, up to the first letter.
    const std::string hex = idText(data[0]);
    // 0x12 gives 12, 0x1A gives 1 and 0xA1 gives 0, because an empty text converts to 0. If no
    // letter is found, the whole text is taken.
    const size_t digits = hex.find_first_not_of("0123456789");
    version = std::atoi(hex.substr(0, digits).c_str());
  }
  t.setAmountCommandFormatVersion = version;
  // An amount given in advance answers the reader directly and the delegate is not asked. Format
  // version 0 gets the plain data; a higher one gets the data with the currency characters.
  if (!t.presetAmountCmdData.empty()) {
    t.isRequestSetAmountByDevice = false;
    const Bytes payload = version > 0 ? t.presetAmountCmdDataWithCurrencyCharacters : t.presetAmountCmdData;
    store("kCmdSet_SetAmount_0x04", payload);
    // The preset amount serves one request only; left in place, it would answer the next one as
    // well.
    t.clearPresetAmountData();
    GenerateCommandUsingTempDataWithIsResendStatus(false);
  } else if (!t.isRequestSetAmountByDevice) {
    // The flag lets the delegate be asked once, however often the reader repeats its request; the
    // preset branch clears it.
    t.isRequestSetAmountByDevice = true;
    objRuviVid0UruzoriravState_ = DiviRod0State_Idle;
    report([](Delegate& d) { d.onDiviRod0RequestSetAmount(); });
  }
  // Runs after either branch and looks at the record rather than the last command, since the
  // preset branch may just have stored a new one.
  if (t.currCmdName == "kCmdSet_SetAmount_0x04") performSelector_onDiviRod0RequestConfirmAmount();
}

void RuviVid0Uruzorirav::decodePrinterAnswer(const Bytes& data) {
  DiviRod0_CmdTempData& t = objCmdTempData();
  // The wire function decides and this method only carries out its steps in order. An error with
  // `reset` ends the job through lengthError; one without it is reported and the record is kept.
  const PrinterStep step = Wire::readPrinterAnswer(data, t.currSendPrinterSplittedDataIndex);
  if (!step.error.ok()) {
    if (step.reset) return lengthError(step.error);
    return reportError(step.error.errorType, step.error.errorMessage);
  }
  t.currSendPrinterSplittedDataIndex = step.nextIndex;
  if (step.reset) ResetTimerAndResetTempData();
  // The index comes from the step, not from the record, which the reset above may have emptied.
  if (step.sendNext) sendCommand_sendPrinterData(step.nextIndex);
  if (step.stopTimers) stopTimerInAllThread();
  for (const int result : step.results) report([result](Delegate& d) { d.onDiviRod0ReturnPrinterResult(result); });
}

// ---------------------------------------------------------------------------------------------
// Messages in pieces

void RuviVid0Uruzorirav::decodeEncryptedPiece(const Bytes& data) {
  DiviRod0_CmdTempData& t = objCmdTempData();
  // The two piece numbers sit at fixed offsets: a shorter answer would be read past its end.
  if (data.size() < 2) return lengthError(shortReply("43"));
  const int total = data[0];
  const int piece = data[1];
  // Only the expected piece is joined, and joining it is what sends the next one, so a repeated
  // answer neither doubles the text nor skips ahead.
  if (piece == t.currSendEncryptDataIndex) {
    t.currSendEncryptDataIndex += 1;
    if (piece == 1) {
      // The first piece has 10 extra bytes between the piece numbers and the result: in one of 20
      // bytes, bytes 2 to 11 are the ksn and bytes 12 to 19 start the result. Later pieces hold
      // result data from byte 2 on.
      if (data.size() >= 12) t.tempEncryptDataKsn = diviHexOf(Bytes(data.begin() + 2, data.begin() + 12));
      if (data.size() > 12) t.tempEncryptDataResult = diviHexOf(data, 12);
    } else {
      t.tempEncryptDataResult += diviHexOf(data, 2);
    }
    sendCommand_encryptData(t.currSendEncryptDataIndex);
  }
  if (total == piece)
    delayed(kDiviEncryptResult, 0.5, [this] { performSelector_onReturnEncryptDataResult(); });
}

// ---------------------------------------------------------------------------------------------
// Deliveries after a pause

void RuviVid0Uruzorirav::performSelector_onReturnDeviceInfo() {
  objRuviVid0UruzoriravState_ = DiviRod0State_Idle;
  const Value info = objCmdTempData().deviceInfo;
  report([info](Delegate& d) { d.onDiviRod0ReturnDeviceInfo(info); });
}

void RuviVid0Uruzorirav::performSelector_onReturnTransactionResult() {
  // Read before the reset, which may empty the record it comes from.
  const int result = static_cast<int>(objCmdTempData().tempTransactionResultData.getInt("TransactionResult"));
  ResetTimerAndResetTempData();
  // Dropped along with the finished transaction, so that its amount cannot answer the next
  // transaction's request.
  objCmdTempData().clearPresetAmountData();
  report([result](Delegate& d) { d.onDiviRod0ReturnTransactionResult(result, Value(Value::Dict{})); });
}

void RuviVid0Uruzorirav::performSelector_onReturnEncryptDataResult() {
  objRuviVid0UruzoriravState_ = DiviRod0State_Idle;
  const DiviRod0_CmdTempData& r = objCmdTempData();
  // Both texts are copied into the report, because the record may be reused before the main loop
  // gets to it.
  report([result = r.tempEncryptDataResult, ksn = r.tempEncryptDataKsn](Delegate& d) {
    d.onDiviRod0ReturnEncryptDataResult(result, ksn);
  });
}

void RuviVid0Uruzorirav::performSelector_onRequestVerifyID() {
  objRuviVid0UruzoriravState_ = DiviRod0State_Idle;
  // Taken and emptied now, not when the report runs: pieces of a message decoded before then
  // would be wiped, or handed over as the data to verify.
  const std::string text = objCmdTempData().tlvHexString;
  objCmdTempData().tlvHexString.clear();
  report([text](Delegate& d) { d.onDiviRod0RequestVerifyID(text); });
}

void RuviVid0Uruzorirav::decodeSeparated(const std::string& rcv, const Bytes& data) {
  // Joins a message from its pieces. currCmdPieceNum holds the progress: above 0 it is the last
  // piece joined, and minus the message's ID means that this message is complete.
  DiviRod0_CmdTempData& t = objCmdTempData();
  const int id = ownId(rcv);
  // Without its two piece numbers a reply would complete at once with the text of an earlier one.
  if (data.size() < 2) return lengthError(shortReply(idText(id)));
  const int total = data[0];
  const int piece = data[1];
  // After piece 2, another 2 is a repeat and 4 leaves a gap; both are dropped and only 3 is taken.
  if (piece == t.currCmdPieceNum || (t.currCmdPieceNum > 0 && piece != t.currCmdPieceNum + 1)) return;
  // This message was completed already (every application record is a message of its own).
  if (rcv != "kCmdSet_SelectApplicationList_0x07" && t.currCmdPieceNum + id == 0) {
    // For 0x7B the mark is -123, and -123 + 123 is 0, so a late repeat of its pieces ends here.
    // For message 0x15 the sum would be -102, so its first piece is accepted.
    printDebugMessage("*** Duplicate " + rcv.substr(rcv.size() - 2) + " ***");
    return;
  }
  // A message begins with its first piece: a later one without it is dropped, as it would be joined
  // to the text left from an earlier message and delivered as one.
  if (piece != 1 && t.currCmdPieceNum <= 0) return;
  t.currCmdPieceNum = piece;
  if (piece == 1) t.tlvHexString.clear();
  t.tlvHexString += diviHexOf(data, 2);
  if (piece != total) {
    // Each piece gives the next one 4 s to arrive.
    resultTimer(4.0f);
    return;
  }
  stopTimerInAllThread();
  const std::string payload = t.tlvHexString;
  // Set before the message is handed on, so that a repeat of the last piece is recognised even if
  // handling the payload fails.
  t.currCmdPieceNum = -id;
  objRuviVid0UruzoriravState_ = DiviRod0State_Idle;
  completeSeparated(rcv, payload);
}

void RuviVid0Uruzorirav::completeSeparated(const std::string& rcv, const std::string& payload) {
  if (rcv == "kCmdSet_ReversalData_0x19") {
    report([payload](Delegate& d) { d.onDiviRod0ReturnReversalData(payload); });
  } else if (rcv == "kCmdSet_BatchDataCapture_0x15" || rcv == "kCmdSet_onReturnFinancialConfirmationMessage_0x93" ||
             rcv == "kCmdSet_onReturnFailureMessage_0x4D") {
    report([payload](Delegate& d) { d.onDiviRod0ReturnBatchData(payload); });
    checkPaperSignatureRequired(payload);
  } else if (rcv == "kCmdSet_onRequestOnlineProcess_0x0F" || rcv == "kCmdSet_onRequestAuthorisation_0x95" ||
             rcv == "kCmdSet_onRequestFinancialTransaction_0x97") {
    report([payload](Delegate& d) { d.onDiviRod0RequestOnlineProcess(payload); });
  } else if (rcv == "kCmdSet_CheckCardStatus_0x7B") {
    // The pieces were joined as hex text, while the card status and the track packet are read at
    // byte offsets.
    decodeCheckCard(GA_DataUtility::hexStringToBytes(payload));
  } else if (rcv == "kCmdSet_getEmvCardData_0x2D") {
    objRuviVid0UruzoriravState_ = DiviRod0State_Idle;
    report([payload](Delegate& d) { d.onDiviRod0ReturnEmvCardDataResult(payload); });
  } else if (rcv == "kCmdSet_SelectApplicationList_0x07") {
    // Each application record arrives as its own message, and the names gather in the record
    // across calls. Result 2 means that more are due, so 2 s are allowed for the next; result 1
    // means that the list is complete and can be reported.
    const Reading r = Wire::readApplicationRecord(GA_DataUtility::hexStringToBytes(payload), objCmdTempData());
    if (!r.ok()) return lengthError(r);
    if (r.result == 2) {
      resultTimer(2.0f);
    } else if (r.result == 1) {
      objRuviVid0UruzoriravState_ = DiviRod0State_Idle;
      std::vector<std::string> names;
      for (const Value& n : r.data.asArray()) names.push_back(n.asString());
      report([names](Delegate& d) { d.onDiviRod0RequestSelectApplication(names); });
    }
  }
}

void RuviVid0Uruzorirav::decodeCheckCard(const Bytes& payload) {
  // The card status is payload byte 0: an empty payload would be read past its end.
  if (payload.empty()) return lengthError(shortReply("7B"));
  const int status = payload[0];
  objRuviVid0UruzoriravState_ = DiviRod0State_Idle;
  // The reader reports a cancelled card check as a card status, so it is passed on as a successful
  // cancellation and not as a card result.
  if (status == 10) {
    report([](Delegate& d) { d.onDiviRod0ReturnCancelCheckCardResult(true); });
    return;
  }
  const auto result = Wire::checkCardResultForStatus(status);
  if (!result) {
    reportError(G::ErrorType_Unknown, "GlobalEmvEnum_ErrorType_Unknown - Unknown command status 2");
    return;
  }
  // Only 39 and 42 stand for a swiped card and have track data behind the status byte; the others
  // are reported with a null card.
  if (*result != 39 && *result != 42) {
    report([r = *result](Delegate& d) { d.onDiviRod0ReturnCheckCardResult(r, nullptr); });
    return;
  }
  // The packet starts after the status byte. The payload is not empty here, so a message with the
  // status alone just gives an empty packet.
  const auto decoded = GA_TrackDataPacket::decodeTrackDataPacketFormat(Bytes(payload.begin() + 1, payload.end()), 7);
  // A packet of an unlisted format decodes to nothing: reporting it as a swiped card without card
  // data would pass a failed read off as a success, so it ends as a failed read ("Track").
  if (!decoded || decoded->contains("Error")) {
    ResetTimerAndResetTempData();
    reportError(G::ErrorType_CommError,
                "GlobalEmvEnum_ErrorType_CommError - " + (decoded ? decoded->getString("Error") : std::string("Track")));
    return;
  }
  // The keys are removed from a copy, because the service code is still needed from the original
  // to be put back in its short form.
  Value card = *decoded;
  for (const char* key : {"cardHolderName", "track1length", "track2length", "track3length", "serviceCode"})
    card.erase(key);
  if (decoded->contains("serviceCode")) {
    const std::string code = decoded->getString("serviceCode");
    // A code of four characters loses its first: "1201" becomes "201". Any other length is passed
    // on as it is.
    card["serviceCode"] = code.size() == 4 ? code.substr(1, 3) : code;
  }
  linkEngine().clearCommandHistory();
  // The card is held by the report itself and lives only as long as it, so a delegate that needs
  // the data later must copy it.
  report([r = *result, card](Delegate& d) { d.onDiviRod0ReturnCheckCardResult(r, &card); });
}

}  // namespace lumo::rivar
