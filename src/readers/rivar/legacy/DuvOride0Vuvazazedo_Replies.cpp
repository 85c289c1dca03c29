// The old-firmware EMV reader controller's receiving half: one message at a time, on the main
// loop. It acknowledges, filters out-of-place and repeated messages, reads the reader's
// acknowledgements, reassembles messages sent in pieces, stores what it decoded and reports,
// at once or through a delayed report.
#include <algorithm>
#include <cstdio>

#include "readers/rivar/common/GlobalEmvEnum.h"
#include "readers/rivar/legacy/DuvOride0Vuvazazedo.h"
#include "readers/rivar/legacy/DuvOride0Vuvazazedo_Keys.h"
#include "readers/rivar/link/GA_DataUtility.h"
#include "readers/rivar/link/GA_TrackDataPacket.h"

namespace lumo::rivar {

namespace G = GlobalEmvEnum;
using namespace RovAdari0Keys;
using Bytes = DuvOride0Vuvazazedo::Bytes;
using platform::Value;

namespace {

using Delegate = DuvOride0VuvazazedoDelegate;

std::string hexOf(const Bytes& data) {
  return GA_DataUtility::nsDataToHexString(data);
}

std::string from(const std::string& text, size_t at) {
  return at < text.size() ? text.substr(at) : std::string();
}

std::string twoHex(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X", value & 0xFF);
  return text;
}

bool isOneOf(const std::string& name, std::initializer_list<const char*> names) {
  return std::any_of(names.begin(), names.end(), [&](const char* n) { return name == n; });
}

// Messages accepted before the EMV transaction has started.
bool isAcceptedAnyTime(const std::string& name) {
  return name.find("_CAPK_") != std::string::npos || isOneOf(name, {"kCmdSet_PowerDown_0x4E",
                                                                    "kCmdSet_Ack_0xF1",
                                                                    "kCmdSet_GetDeviceInfo_0x09",
                                                                    "kCmdSet_PowerOnIcc_0x27",
                                                                    "kCmdSet_PowerOffIcc_0x29",
                                                                    "kCmdSet_APDU_Receive_0x79",
                                                                    "kCmdSet_getKsn_0x2B",
                                                                    "kCmdSet_PowerOnNfc_0x37",
                                                                    "kCmdSet_PowerOffNfc_0x39",
                                                                    "kCmdSet_NfcDataExchange_0x3B",
                                                                    "kCmdSet_getEmvCardData_0x2D",
                                                                    "kCmdSet_SelectApplicationList_0x07",
                                                                    "kCmdSet_encryptPin_0x41",
                                                                    "kCmdSet_encryptData_0x43",
                                                                    "kCmdSet_CancelCheckCard_0x7E",
                                                                    "kCmdSet_CheckCardStatus_0x7B",
                                                                    "kCmdSet_ReadFelicaCardData_0x3D",
                                                                    "kCmdSet_UpdateTerminalSetting_0x47",
                                                                    "kCmdSet_ReadTerminalSetting_0x49",
                                                                    "kCmdSet_StartEmvWithOtherData_0x87",
                                                                    "kCmdSet_ExchangeApdu_0x77"});
}

bool isTlvMessage(const std::string& name) {
  return isOneOf(name,
                 {"kCmdSet_RequestAdvice_0x1B", "kCmdSet_ReversalData_0x19", "kCmdSet_BatchDataCapture_0x15",
                  "kCmdSet_TransactionLog_0x17", "kCmdSet_onRequestOnlineProcess_0x0F",
                  "kCmdSet_onRequestAuthorisation_0x95", "kCmdSet_onRequestFinancialTransaction_0x97",
                  "kCmdSet_onReturnFinancialConfirmationMessage_0x93", "kCmdSet_onReturnFailureMessage_0x4D",
                  "kCmdSet_getEmvCardData_0x2D", "kCmdSet_APDU_Receive_0x79"});
}

bool isOnlineRequest(const std::string& name) {
  return isOneOf(name, {"kCmdSet_onRequestOnlineProcess_0x0F", "kCmdSet_onRequestAuthorisation_0x95",
                        "kCmdSet_onRequestFinancialTransaction_0x97"});
}

// The display value of the reader's message number; 0 for none.
int displayValue(int m) {
  if ((m >= 2 && m <= 7) || (m >= 10 && m <= 26)) return 97 + m;
  if (m == 27) return 125;
  if (m == 31) return 124;
  return 0;
}

// The transaction result of the reader's result byte; 0 for none.
int transactionResultValue(int r) {
  static constexpr int kValues[] = {72, 73, 74, 75, 76, 77, 82, 83, 84, 81, 85, 86, 87, 80};
  if (r >= 0 && r <= 13) return kValues[r];
  if (r == 20) return 88;
  return 0;
}

// The queries whose answers (and acknowledgements) only ever concern the query itself: query,
// answer.
struct QueryAnswer {
  const char* query;
  const char* answer;
  uint8_t queryId;
};
constexpr QueryAnswer kQueryAnswers[] = {
    {"kCmdSet_getKsn_0x2A", "kCmdSet_getKsn_0x2B", 0x2A},
    {"kCmdSet_GetDeviceInfo_0x08", "kCmdSet_GetDeviceInfo_0x09", 0x08},
    {"kCmdSet_ReadTerminalSetting_0x48", "kCmdSet_ReadTerminalSetting_0x49", 0x48},
    {"kCmdSet_UpdateTerminalSetting_0x46", "kCmdSet_UpdateTerminalSetting_0x47", 0x46},
};

// True when `cur` is a command in flight and the answer `rcv` (or the acknowledgement of the
// query `ackedId`) belongs to another query: one that a newer command replaced before the reader
// answered it.
bool isStaleQueryAnswer(const std::string& cur, const std::string& rcv, int ackedId = -1) {
  if (cur.empty()) return false;
  for (const QueryAnswer& q : kQueryAnswers) {
    const bool concerns = ackedId >= 0 ? ackedId == q.queryId : rcv == q.answer;
    if (concerns) return cur != q.query;
  }
  return false;
}

// Identifier of a command name: its last two characters.
int idOfName(const std::string& name) {
  return name.size() >= 2 ? GA_DataUtility::hexStringToInt(name.substr(name.size() - 2)) : 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Shared steps

// The task reads and clears the working-record values when it fires and hands copies to the
// posted report: read in the posted report instead, a message decoded in between could replace or
// clear them and the report would carry the next message's values.
void DuvOride0Vuvazazedo::delayedReport(const std::string& key, int delayCode, std::function<void()> task) {
  cancelScheduled(key);
  schedule(key, delayFor(delayCode), std::move(task));
}

void DuvOride0Vuvazazedo::cancelDelayedReports() {
  for (const char* key :
       {kReportDeviceHere, kReportKsn, kReportDeviceInfo, kReportSetAmount, kReportTerminalTime,
        kReportSelectApplication, kReportPinEntry, kReportConnectivity, kReportOnlineProcess,
        kReportFinalConfirm, kReportVerifyID, kReportCheckCard, kReportTransactionResult, kReportEncryptData})
    cancelScheduled(key);
}

// The preset amount ends with the card check when the report runs on the main loop, with or
// without a delegate to hear it.
void DuvOride0Vuvazazedo::reportCancelCheckCardResult(bool cancelled) {
  work_.post([this, cancelled] {
    objCmdTempData().clearPresetAmountData();
    if (delegate_) delegate_->onRovAdari0ReturnCancelCheckCardResult(cancelled);
  });
}

void DuvOride0Vuvazazedo::lengthError(const std::string& which) {
  ResetTimerAndResetTempData();
  reportError(G::ErrorType_CommError, "GlobalEmvEnum_ErrorType_CommError - DataLengthNotMatch " + which);
}

void DuvOride0Vuvazazedo::armPieceTimer(float secs) {
  Timer_StartTimerWithMaxResendCount(0, secs);
}

// ---------------------------------------------------------------------------------------------
// One message

void DuvOride0Vuvazazedo::RovAdari0DecodeCommandData(const Bytes& data) {
  RovAdari0_CmdTempData& t = objCmdTempData();
  const std::string rcv = getCmdNameByCmdID(t.currReceivedCmdID);
  t.currReceivedCmdName = rcv;
  if (rcv.empty()) {
    ResetTimerAndResetTempData();
    work_.post([this] {
      resetDuvOride0Vuvazazedo();
      resetEmvDeviceController(true);
      reportError(
          G::ErrorType_CommandNotAvailable,
          "GlobalEmvEnum_ErrorType_CommandNotAvailable - API do not recognize this command (RovAdari0)");
    });
    return;
  }
  const std::string cur = t.currCmdName;
  const std::string hex = hexOf(data);
  printDebugMessage("RovAdari0 Received <<<");
  if (rcv != "kCmdSet_PowerDown_0x4E") performSelector_stopAudioAfterPressedHome(10.0);
  if (!isOneOf(rcv, {"kCmdSet_Ack_0xF1", "kCmdSet_ReadFelicaCardData_0x3D", "kCmdSet_PowerDown_0x4E"}) &&
      cur != "kCmdSet_NfcDataExchange_Fast_0x3E") {
    t.tempAckData = {static_cast<uint8_t>(t.currReceivedCmdID), 0x00};
    GenerateAckWithDelay_NewThread();
  }
  const bool accepted = isAcceptedAnyTime(rcv) || isAlreadyStartEMV() ||
                        (cur == "kCmdSet_getEmvCardData_0x2C" && rcv == "kCmdSet_DisplayMessage_0x21");
  if (!accepted) {
    stopTimerInAllThread();
    objDuvOride0VuvazazedoState_ = RovAdari0State_Idle;
    // The card check goes out again as it was: a plain check would drop the caller's time-out and the
    // order and random number the card read is made for.
    if (cur == "kCmdSet_CheckCardStatus_0x7A") checkCardAgain();
    if (cur == "kCmdSet_GetDeviceInfo_0x08") requestDeviceInfo(t.isGettingProductInfo);
    return;
  }
  if (isReceivedDuplicatedCmd(rcv)) return;
  if (rcv == "kCmdSet_Ack_0xF1")
    decodeAcknowledgement(cur, data);
  else
    decodeMessage(cur, rcv, data, hex);
}

void DuvOride0Vuvazazedo::decodeAcknowledgement(const std::string& cur, const Bytes& data) {
  RovAdari0_CmdTempData& t = objCmdTempData();
  // The acknowledgement of a replaced query is dropped: taken for the command in flight it would stop
  // that command's repeats and arm its result timer, and the command would be lost.
  if (data.size() >= 2 && (data[1] == 0x00 || data[1] == 0xF5) &&
      isStaleQueryAnswer(cur, std::string(), data[0]))
    return;
  t.isReceivedAck = true;
  // A message too short for the byte it must hold: a length error, never a read past its end.
  if (data.size() < 2) return lengthError("F1");
  const int acked = data[0];
  const int status = data[1];
  if (status == 0x00 || status == 0xF5) {
    stopTimerInAllThread();
    if (status == 0xF5) report([](Delegate& d) { d.onRovAdari0BatteryLow(G::BatteryStatus_Low); });
    // The reader has the PIN or the PIN answer now: nothing repeats it any more.
    if (cur == "kCmdSet_EnteringPin_0x0A" || cur == "kCmdSet_encryptPin_0x40") t.wipeSecrets();
    if (cur == "kCmdSet_getEmvCardData_0x2C") {
      objDuvOride0VuvazazedoState_ = RovAdari0State_Idle;
    } else if (cur == "kCmdSet_CancelCheckCard_0x7E") {
      objDuvOride0VuvazazedoState_ = RovAdari0State_Idle;
      reportCancelCheckCardResult(true);
      return;
    } else if (cur == "kCmdSet_CAPK_updateCAPK_0x68") {
      t.currSendEncryptDataIndex += 1;
      if (static_cast<int>(t.tempEncryptDataInputArray.size()) >= t.currSendEncryptDataIndex)
        sendCommand_updateCAPK(t.currSendEncryptDataIndex);
    }
    if (!isWaitingResultCmdAndReceivedAck()) return;
    if (cur == "kCmdSet_CheckCardStatus_0x7A") {
      cancelScheduled(kKeyWaitingForCard);
      schedule(kKeyWaitingForCard, 0.2, [this] { performSelector_onWaitingForCard(); });
      objDuvOride0VuvazazedoState_ = RovAdari0State_Idle;
      return;
    }
    float wait = 5.0f;
    if (cur == "kCmdSet_PowerOnNfc_0x36" || cur == "kCmdSet_PowerOffNfc_0x38") wait = 10.0f;
    if (cur == "kCmdSet_NfcDataExchange_0x3A") wait = 20.0f;
    if (cur == "kCmdSet_ReadFelicaCardData_0x3C") wait = 6.0f;
    Timer_StartTimerWithMaxResendCount(0, wait);
    return;
  }
  if (status == 0xF1) {
    if (acked == 0x87) {
      Timer_StopTimer();
      objDuvOride0VuvazazedoState_ = RovAdari0State_Idle;
      startEmv(t.tempEmvOption);
      t.isNewStartEmv_AutoSkipSetTerminalTimeAndOnlineConnectivityCheck = true;
    } else if (acked == 0x12) {
      // The reader already has the online result.
    } else if (acked == 0) {
      if (cur.empty()) return;
      ResetTimerAndResetTempData();
      reportError(G::ErrorType_CommError, "GlobalEmvEnum_ErrorType_CommError - Err00");
    } else if (cur == "kCmdSet_SetAmount_0x04") {
      stopTimerInAllThread();
      objDuvOride0VuvazazedoState_ = RovAdari0State_Idle;
    } else if (cur == "kCmdSet_CancelCheckCard_0x7E") {
      stopTimerInAllThread();
      objDuvOride0VuvazazedoState_ = RovAdari0State_Idle;
      reportCancelCheckCardResult(false);
    } else {
      ResetTimerAndResetTempData();
      reportError(G::ErrorType_CommandNotAvailable, "GlobalEmvEnum_ErrorType_CommandNotAvailable");
    }
    return;
  }
  if (status == 0xF0 || status == 0xF2 || status == 0xF3 || status == 0xF4) return;
  ResetTimerAndResetTempData();
  objDuvOride0VuvazazedoState_ = RovAdari0State_Idle;
  if (status == 0xF6) {
    report([](Delegate& d) { d.onRovAdari0BatteryLow(G::BatteryStatus_CriticallyLow); });
    return;
  }
  reportError(G::ErrorType_CommandNotAvailable,
              "GlobalEmvEnum_ErrorType_CommandNotAvailable - Unknown command status 1");
}

void DuvOride0Vuvazazedo::decodeMessage(const std::string& cur, const std::string& rcv, const Bytes& data,
                                        const std::string& hex) {
  RovAdari0_CmdTempData& t = objCmdTempData();
  // The answer of a query that a newer command replaced before the reader answered it (acknowledged
  // above): dropped, so that it neither cancels the newer command's send nor stops its repeats.
  if (isStaleQueryAnswer(cur, rcv)) return;
  if (!isTlvMessage(rcv) && rcv != "kCmdSet_encryptData_0x43" && rcv != "kCmdSet_PowerDown_0x4E")
    stopTimerInAllThread();
  t.isReceivedAck = false;

  if (rcv == "kCmdSet_CheckCardStatus_0x7B") {
    if (cur != "kCmdSet_CheckCardStatus_0x7A") {
      objDuvOride0VuvazazedoState_ = RovAdari0State_Idle;
      return;
    }
    return decodeCheckCard(data);
  }
  if (rcv == "kCmdSet_SelectApplicationList_0x07") return decodeApplicationListPiece(cur, data);
  if (rcv == "kCmdSet_encryptData_0x43") return decodeEncryptDataPiece(data, hex);
  if (isTlvMessage(rcv)) return decodeTlvPiece(rcv, data);
  if (rcv == "kCmdSet_ReadFelicaCardData_0x3D") {
    // An empty answer has no check byte to test or cut off: a length error, never a result.
    if (data.empty() || !GA_DataUtility::validateSpCrc(data)) return lengthError("3D");
    objDuvOride0VuvazazedoState_ = RovAdari0State_Idle;
    const bool none = hex == "000101C5";
    const std::string value = none ? std::string() : hex.substr(0, hex.size() - 2);
    report([none, value](Delegate& d) { d.onRovAdari0ReturnFelicaCardDataResult(none ? 205 : 203, value); });
    return;
  }
  if (rcv == "kCmdSet_Referral_0x1D") {
    objDuvOride0VuvazazedoState_ = RovAdari0State_Idle;
    // Fill bytes removed, never an "FF" that straddles two bytes.
    Bytes kept;
    std::copy_if(data.begin(), data.end(), std::back_inserter(kept), [](uint8_t b) { return b != 0xFF; });
    const std::string text = hexOf(kept);
    report([text](Delegate& d) { d.onRovAdari0RequestReferProcess(text); });
    return;
  }
  if (rcv == "kCmdSet_encryptPin_0x41") {
    objDuvOride0VuvazazedoState_ = RovAdari0State_Idle;
    // The PIN block is answered: the command data kept for a repeat (PIN and card number) is wiped.
    t.wipeSecrets();
    // The state is already idle and nothing waits on this answer: the error alone, no reset.
    if (data.size() != 18)
      return reportError(G::ErrorType_CommError, "GlobalEmvEnum_ErrorType_CommError - DataLengthNotMatch 41");
    const std::string ksn = hex.substr(0, 20);
    const std::string block = hex.substr(20, 16);
    report([block, ksn](Delegate& d) { d.onRovAdari0ReturnEncryptPinResult(block, ksn); });
    return;
  }
  if (rcv == "kCmdSet_VerifyID_0x45") {
    t.tlvHexString = hex;
    delayedReport(kReportVerifyID, 1003, [this] { performSelector_onRequestVerifyID(); });
    return;
  }
  if (rcv == "kCmdSet_EnteringPin_0x0B") {
    delayedReport(kReportPinEntry, 1003, [this] { performSelector_onRequestPinEntry(); });
    return;
  }
  if (rcv == "kCmdSet_TerminalTime_0x81") {
    if (t.isNewStartEmv_AutoSkipSetTerminalTimeAndOnlineConnectivityCheck) {
      objDuvOride0VuvazazedoState_ = RovAdari0State_Idle;
      const std::string time = t.tempTerminalTime;
      t.tempTerminalTime.clear();
      sendTerminalTime(time);
      return;
    }
    delayedReport(kReportTerminalTime, 1003, [this] { performSelector_onRequestTerminalTime(); });
    return;
  }
  if (rcv == "kCmdSet_RequestCheckOnlineConnectivity_0x0D") {
    if (t.isNewStartEmv_AutoSkipSetTerminalTimeAndOnlineConnectivityCheck) {
      objDuvOride0VuvazazedoState_ = RovAdari0State_Idle;
      sendServerConnectivity(true);
      return;
    }
    delayedReport(kReportConnectivity, 1003, [this] { performSelector_onRequestCheckServerConnectivity(); });
    return;
  }
  if (rcv == "kCmdSet_DisplayMessage_0x21") {
    // A message too short for the byte it must hold: a length error, never a read past its end.
    if (data.empty()) return lengthError("21");
    objDuvOride0VuvazazedoState_ = RovAdari0State_Idle;
    const int value = displayValue(data[0]);
    if (value) report([value](Delegate& d) { d.onRovAdari0RequestDisplayText(value); });
    return;
  }
  if (rcv == "kCmdSet_ClearDisplayMessage_23") {
    objDuvOride0VuvazazedoState_ = RovAdari0State_Idle;
    report([](Delegate& d) { d.onRovAdari0RequestClearDisplay(); });
    return;
  }
  if (rcv == "kCmdSet_OutputGlobalEmvEnum_TransactionResult_0x11") return decodeTransactionResult(data);
  if (rcv == "kCmdSet_GetDeviceInfo_0x09") return decodeDeviceInfoReply(data);
  if (rcv == "kCmdSet_SetAmount_0x05") {
    const Value* preset = t.amountDataDict.find(kKey_AmountDataDict_PresetAmountDict);
    if (!preset || preset->empty()) {
      t.amountDataDict[kKey_AmountDataDict_isRequestSetAmountByDevice] = true;
      delayedReport(kReportSetAmount, 1003, [this] { performSelector_onRequestSetAmount(); });
      return;
    }
    t.amountDataDict.erase(kKey_AmountDataDict_isRequestSetAmountByDevice);
    // A preset that builds no amount block has its error reported by getAmountCommandData: sending the
    // amount command without an amount would answer the reader with a wrong amount.
    if (auto block = getAmountCommandData(*preset))
      prepareAndSend("kCmdSet_SetAmount_0x04", std::move(*block));
    return;
  }
  if (rcv == "kCmdSet_PowerDown_0x4E") return;
  if (rcv == "kCmdSet_FinalConfirm_0x25") {
    delayedReport(kReportFinalConfirm, 1003, [this] { performSelector_onRequestFinalConfirm(); });
    return;
  }
  if (rcv == "kCmdSet_StartEMVResult_0x87" || rcv == "kCmdSet_StartEmvWithOtherData_0x87") {
    objDuvOride0VuvazazedoState_ = RovAdari0State_Idle;
    return;
  }
  if (rcv == "kCmdSet_PowerOffIcc_0x29") {
    // A message too short for the byte it must hold: a length error, never a read past its end.
    if (data.empty()) return lengthError("29");
    objDuvOride0VuvazazedoState_ = RovAdari0State_Idle;
    const bool ok = data[0] == 0;
    report([ok](Delegate& d) { d.onRovAdari0ReturnPowerOffIccResult(ok); });
    return;
  }
  if (rcv == "kCmdSet_PowerOnIcc_0x27") return decodePowerOnIcc(data, hex);
  if (rcv == "kCmdSet_PowerOffNfc_0x39" || rcv == "kCmdSet_PowerOnNfc_0x37" ||
      rcv == "kCmdSet_NfcDataExchange_0x3B")
    return decodeNfc(rcv, cur, data, hex);
  if (rcv == "kCmdSet_ReadTerminalSetting_0x49") {
    // A message too short for the byte it must hold: a length error, never a read past its end.
    if (data.empty()) return lengthError("49");
    objDuvOride0VuvazazedoState_ = RovAdari0State_Idle;
    const int result = data[0] == 0 ? 186 : data[0] == 1 ? 188 : 187;
    const std::string value = from(hex, 2);
    report([result, value](Delegate& d) { d.onRovAdari0ReturnReadTerminalSettingResult(result, value); });
    return;
  }
  if (rcv == "kCmdSet_UpdateTerminalSetting_0x47") {
    // A message too short for the byte it must hold: a length error, never a read past its end.
    if (data.empty()) return lengthError("47");
    objDuvOride0VuvazazedoState_ = RovAdari0State_Idle;
    const auto status = static_cast<int8_t>(data[0]);
    const int result = status == 0 ? 186 : status == 1 ? 188 : status == 2 ? 189 : 187;
    report([result](Delegate& d) { d.onRovAdari0ReturnUpdateTerminalSettingResult(result); });
    return;
  }
  if (rcv == "kCmdSet_getKsn_0x2B") {
    objDuvOride0VuvazazedoState_ = RovAdari0State_Idle;
    t.tempCmdResultDict = decodeKsn(data).value_or(Value(Value::Dict{}));
    delayedReport(kReportKsn, 1004, [this] { performSelector_onReturnKsn(); });
    return;
  }
  if (rcv == "kCmdSet_ExchangeApdu_0x77") return decodeExchangeApdu(data, hex);
  if (isOneOf(rcv, {"kCmdSet_CAPK_getCAPKList_0x61", "kCmdSet_CAPK_getCAPKDetail_0x65",
                    "kCmdSet_CAPK_getEmvReportList_0x6B", "kCmdSet_CAPK_getEmvReport_0x6D"}))
    return decodeCapkBlock(rcv, data, hex);
  if (rcv == "kCmdSet_CAPK_findCAPKLocation_0x67") {
    objDuvOride0VuvazazedoState_ = RovAdari0State_Idle;
    const std::string location = CAPKUtility_findCAPKLocationString(hex);
    report([location](Delegate& d) { d.onRovAdari0ReturnCAPKLocation(location); });
    return;
  }
  if (rcv == "kCmdSet_CAPK_updateCAPK_0x69") {
    objDuvOride0VuvazazedoState_ = RovAdari0State_Idle;
    const bool ok = hex == "00";
    report([ok](Delegate& d) { d.onRovAdari0ReturnUpdateCAPKResult(ok); });
    return;
  }
  ResetTimerAndResetTempData();
  reportError(G::ErrorType_CommError, "GlobalEmvEnum_ErrorType_CommError: ERCD_ELS");
}

// ---------------------------------------------------------------------------------------------
// Messages with payloads

void DuvOride0Vuvazazedo::decodeCheckCard(const Bytes& data) {
  RovAdari0_CmdTempData& t = objCmdTempData();
  // The new command format makes the status FF whatever the data holds, an empty one included.
  if (t.currReceivedResendByte != 0x80 && data.empty()) return lengthError("7B");
  const int status = t.currReceivedResendByte == 0x80 ? 0xFF : data[0];
  if (status == 10) {
    cancelScheduled(kKeyWaitingForCard);
    cancelScheduled(kReportCheckCard);
    objDuvOride0VuvazazedoState_ = RovAdari0State_Idle;
    t.cardDataDict = Value(Value::Dict{});
    ResetTimerAndResetTempData();
    reportError(G::ErrorType_InvalidInput, "GlobalEmvEnum_ErrorType_InvalidInput");
    return;
  }
  if (status > 10) {
    objDuvOride0VuvazazedoState_ = RovAdari0State_Idle;
    reportError(G::ErrorType_CommandNotAvailable,
                "GlobalEmvEnum_ErrorType_CommandNotAvailable - Unknown command status 2-" + twoHex(status));
    return;
  }
  static constexpr int kResults[] = {35, 36, 37, 38, 39, 41, 40, 42, 43, 44};
  const int result = kResults[status];
  Value card(Value::Dict{});
  if (status == 4 || status == 7 || status == 8) {
    const auto decoded =
        GA_TrackDataPacket::decodeTrackDataPacketFormat(Bytes(data.begin() + 1, data.end()), 4);
    // Track data of no known packet format (or none at all) decodes to nothing: a communication
    // error, not a swiped card reported without its data.
    if (!decoded) return lengthError("7B");
    if (const Value* error = decoded->find("Error")) {
      const std::string text = error->asString();
      ResetTimerAndResetTempData();
      reportError(G::ErrorType_CommError, "GlobalEmvEnum_ErrorType_CommError - " + text);
      return;
    }
    card = *decoded;
    for (const char* key : {"cardHolderName", "track1length", "track2length", "track3length"})
      card.erase(key);
    std::string serviceCode = card.getString("serviceCode");
    if (serviceCode.size() == 4) card["serviceCode"] = serviceCode.substr(0, 3);
  }
  if (status != 1) {
    t.currCmdName.clear();
    t.currReceivedCmdName.clear();
    GA_GenericAudioController::sharedController().clearCommandHistory();
  }
  t.checkCardResult = result;
  t.cardDataDict = card;
  delayedReport(kReportCheckCard, 1006, [this] { performSelector_onReturnCheckCardResult(); });
}

void DuvOride0Vuvazazedo::decodeTlvPiece(const std::string& rcv, const Bytes& data) {
  RovAdari0_CmdTempData& t = objCmdTempData();
  if (data.empty()) {
    if (rcv == "kCmdSet_APDU_Receive_0x79") {
      objDuvOride0VuvazazedoState_ = RovAdari0State_Idle;
      return decodeApduText("");
    }
    if (rcv == "kCmdSet_getEmvCardData_0x2D") {
      objDuvOride0VuvazazedoState_ = RovAdari0State_Idle;
      backgroundStopIn1s();
      t.currCmdPieceNum = -10000;
      if (isUsingGetEmvCardNumber_) {
        isUsingGetEmvCardNumber_ = false;
        report([](Delegate& d) { d.onRovAdari0ReturnEmvCardNumber(""); });
      } else {
        report([](Delegate& d) { d.onRovAdari0ReturnEmvCardDataResult(""); });
      }
      return;
    }
    ResetTimerAndResetTempData();
    return;
  }
  const int count = data.size() >= 2 ? data[0] : -1000;
  const int number = data.size() >= 2 ? data[1] : -1000;
  if (number == t.currCmdPieceNum) return;                               // a repeat
  if (t.currCmdPieceNum > 0 && number != t.currCmdPieceNum + 1) return;  // out of order
  // A message begins with piece 1: a later piece with none in progress (or a piece of under two
  // bytes) would be joined to the text of the message before it and reported as one.
  if (t.currCmdPieceNum <= 0 && number != 1) return;
  t.currCmdPieceNum = number;
  if (number == 1) t.tlvHexString.clear();
  t.tlvHexString += hexOf(Bytes(data.begin() + 2, data.end()));
  if (number != count) {
    armPieceTimer(4.0f);
    return;
  }
  stopTimerInAllThread();
  const std::string text = t.tlvHexString;
  t.currCmdPieceNum = -idOfName(rcv);
  if (isOnlineRequest(rcv) &&
      std::find(t.ignoreCmdArray.begin(), t.ignoreCmdArray.end(), rcv) != t.ignoreCmdArray.end() &&
      t.isCalledSendOnlineProcessResult) {
    // The reader asks again for an answer the application already gave.
    cancelScheduled(kKeyOnlineAgain);
    schedule(kKeyOnlineAgain, 0.3, [this] { sendOnlineProcessResultAgain(); });
    return;
  }
  t.ignoreCmdArray.push_back(rcv);
  completeTlvMessage(rcv, text);
}

void DuvOride0Vuvazazedo::completeTlvMessage(const std::string& rcv, const std::string& text) {
  RovAdari0_CmdTempData& t = objCmdTempData();
  if (rcv == "kCmdSet_RequestAdvice_0x1B") {
    objDuvOride0VuvazazedoState_ = RovAdari0State_Idle;
    report([text](Delegate& d) { d.onRovAdari0RequestAdviceProcess(text); });
  } else if (rcv == "kCmdSet_ReversalData_0x19") {
    objDuvOride0VuvazazedoState_ = RovAdari0State_Idle;
    const std::string checked = validateFormat61(text);
    report([checked](Delegate& d) { d.onRovAdari0ReturnReversalData(checked); });
  } else if (isOneOf(rcv,
                     {"kCmdSet_BatchDataCapture_0x15", "kCmdSet_onReturnFinancialConfirmationMessage_0x93",
                      "kCmdSet_onReturnFailureMessage_0x4D"})) {
    objDuvOride0VuvazazedoState_ = RovAdari0State_Idle;
    const std::string checked = validateFormat61(text);
    report([checked](Delegate& d) { d.onRovAdari0ReturnBatchData(checked); });
  } else if (rcv == "kCmdSet_TransactionLog_0x17") {
    objDuvOride0VuvazazedoState_ = RovAdari0State_Idle;
    report([text](Delegate& d) { d.onRovAdari0ReturnTransactionLog(text); });
  } else if (isOnlineRequest(rcv)) {
    performSelector_stopAudioAfterPressedHome(10.0);
    delayedReport(kReportOnlineProcess, 1006, [this] { performSelector_onRequestOnlineProcess(); });
  } else if (rcv == "kCmdSet_getEmvCardData_0x2D") {
    objDuvOride0VuvazazedoState_ = RovAdari0State_Idle;
    backgroundStopIn1s();
    t.currCmdPieceNum = -10000;
    if (isUsingGetEmvCardNumber_) {
      isUsingGetEmvCardNumber_ = false;
      std::string number = GA_DataUtility::convertTlvHexStringToDict(text).getString("C4");
      if (number.size() > 1 && number.back() == 'F') number.pop_back();
      report([number](Delegate& d) { d.onRovAdari0ReturnEmvCardNumber(number); });
    } else {
      report([text](Delegate& d) { d.onRovAdari0ReturnEmvCardDataResult(text); });
    }
  } else if (rcv == "kCmdSet_APDU_Receive_0x79") {
    objDuvOride0VuvazazedoState_ = RovAdari0State_Idle;
    decodeApduText(text);
  }
}

void DuvOride0Vuvazazedo::decodeApplicationListPiece(const std::string& cur, const Bytes& data) {
  RovAdari0_CmdTempData& t = objCmdTempData();
  if (cur != "kCmdSet_getEmvCardData_0x2C" && cur != "kCmdSet_SelectApplicationList_0x06" &&
      !isAlreadyStartEMV()) {
    objDuvOride0VuvazazedoState_ = RovAdari0State_Idle;
    return;
  }
  if (data.size() < 2) return lengthError("1");
  const int count = data[0];
  const int number = data[1];
  if (number == t.currCmdPieceNum) return;
  if (t.currCmdPieceNum > 0 && number != t.currCmdPieceNum + 1) return;
  t.numOfApplicationList = count;
  t.currCmdPieceNum = number;
  if (number == 1) {
    t.selectApplicationArray.clear();
    return;
  }
  std::string name;
  for (size_t i = 2; name.size() < 40; ++i) {
    // A name that runs out before its 0x00 reads past the piece: the list ends in its length error.
    if (i >= data.size()) return lengthError("1");
    if (data[i] == 0x00) break;
    name.push_back(static_cast<char>(data[i]));
  }
  t.selectApplicationArray.push_back(name);
  if (number != count) {
    armPieceTimer(2.0f);
    return;
  }
  t.currCmdPieceNum = -7;
  delayedReport(kReportSelectApplication, 1006, [this] { performSelector_onRequestSelectApplication(); });
}

void DuvOride0Vuvazazedo::decodeEncryptDataPiece(const Bytes& data, const std::string& hex) {
  RovAdari0_CmdTempData& t = objCmdTempData();
  const int count = data.size() >= 2 ? data[0] : -1000;
  const int number = data.size() >= 2 ? data[1] : -1000;
  // A piece out of turn completes nothing either: after a missing piece the result would be reported
  // incomplete, as if whole.
  if (number != t.currSendEncryptDataIndex) return;
  t.currSendEncryptDataIndex += 1;
  if (number == 1) {
    if (hex.size() >= 24) {
      t.tempEncryptDataKsn = hex.substr(4, 20);
      t.tempEncryptDataResult = hex.substr(24);
    }
  } else {
    t.tempEncryptDataResult += from(hex, 4);
  }
  sendCommand_encryptData(t.currSendEncryptDataIndex);
  if (number != count) return;
  delayedReport(kReportEncryptData, 1003, [this] { performSelector_onReturnEncryptDataResult(); });
}

void DuvOride0Vuvazazedo::decodeCapkBlock(const std::string& rcv, const Bytes& data, const std::string& hex) {
  RovAdari0_CmdTempData& t = objCmdTempData();
  armPieceTimer(5.0f);
  const int count = data.size() >= 2 ? data[0] : -1000;
  const int number = data.size() >= 2 ? data[1] : -1000;
  if (number == 1) t.tempCAPKResult = Value(Value::Dict{});
  t.tempCAPKResult["CAPKBlock_" + std::to_string(number)] = from(hex, 4);
  if (number != count) return;
  stopTimerInAllThread();
  objDuvOride0VuvazazedoState_ = RovAdari0State_Idle;
  std::string text;
  for (int i = 1; i <= count; ++i) {
    const Value* block = t.tempCAPKResult.find("CAPKBlock_" + std::to_string(i));
    // The controller is idle already; the collected blocks stay until the next block 1.
    if (!block)
      return reportError(G::ErrorType_CommError,
                         "GlobalEmvEnum_ErrorType_CommError - DataLengthNotMatch " + twoHex(idOfName(rcv)));
    text += block->asString();
  }
  // The text is turned into keys or reports inside the posted report, on the main loop.
  if (rcv == "kCmdSet_CAPK_getCAPKList_0x61") {
    report([text](Delegate& d) { d.onRovAdari0ReturnCAPKList(CAPKUtility_getCAPKListArray(text)); });
  } else if (rcv == "kCmdSet_CAPK_getCAPKDetail_0x65") {
    report([text](Delegate& d) { d.onRovAdari0ReturnCAPKDetail(CAPKUtility_getCAPKListDetailObject(text)); });
  } else if (rcv == "kCmdSet_CAPK_getEmvReportList_0x6B") {
    report(
        [text](Delegate& d) { d.onRovAdari0ReturnEmvReportList(EmvReportUtility_getEmvReportDict(text)); });
  } else {
    report([text](Delegate& d) { d.onRovAdari0ReturnEmvReport(text); });
  }
}

void DuvOride0Vuvazazedo::decodeTransactionResult(const Bytes& data) {
  RovAdari0_CmdTempData& t = objCmdTempData();
  cancelScheduled(kKeyOnlineAgain);
  // A message too short for the byte it must hold: a length error, never a read past its end.
  if (data.empty()) return lengthError("11");
  const int r = data[0];
  if (r == 14) {
    ResetTimerAndResetTempData();
    reportError(G::ErrorType_InvalidInput, "GlobalEmvEnum_ErrorType_InvalidInput");
    return;
  }
  const int value = transactionResultValue(r);
  if (!value) {
    ResetTimerAndResetTempData();
    reportError(G::ErrorType_Unknown,
                "GlobalEmvEnum_ErrorType_Unknown - Unknown transaction result (" + twoHex(r) + ")");
    return;
  }
  t.tempTransactionResultData["TransactionResult"] = value;
  delayedReport(kReportTransactionResult, 1007, [this] { performSelector_onReturnTransactionResult(); });
}

void DuvOride0Vuvazazedo::decodeDeviceInfoReply(const Bytes& data) {
  RovAdari0_CmdTempData& t = objCmdTempData();
  // decodeDeviceInfo checks every position against the length, so nothing in it can fail the way
  // "DataLengthNotMatch 3" reports; only a message under 12 bytes is refused.
  const auto info = decodeDeviceInfo(data);
  if (!info) return lengthError("2");
  t.tempCmdResultDict = *info;
  for (const auto& [key, value] : info->asDict()) t.unifiedDeviceInfoDict[key] = value;
  if (t.isGettingProductInfo) {
    t.isGettingProductInfo = false;
    delayedReport(kReportDeviceHere, 1004, [this] { performSelector_onDeviceHere(); });
    return;
  }
  delayedReport(kReportDeviceInfo, 1004, [this] { performSelector_onReturnDeviceInfo(); });
}

void DuvOride0Vuvazazedo::decodePowerOnIcc(const Bytes& data, const std::string& hex) {
  objDuvOride0VuvazazedoState_ = RovAdari0State_Idle;
  if (data.empty()) {
    backgroundStopIn1s();
    report([](Delegate& d) { d.onRovAdari0ReturnPowerOnIccResult(false, "", "", 0); });
    return;
  }
  if (data.size() < 12) return lengthError("4");
  const std::string ksn = hex.substr(0, 20);
  const int atrLength = (data[10] << 8) | data[11];
  const std::string atr = from(hex, 24);
  report(
      [ksn, atr, atrLength](Delegate& d) { d.onRovAdari0ReturnPowerOnIccResult(true, ksn, atr, atrLength); });
}

void DuvOride0Vuvazazedo::decodeNfc(const std::string& rcv, const std::string& cur, const Bytes& data,
                                    const std::string& hex) {
  objDuvOride0VuvazazedoState_ = RovAdari0State_Idle;
  if (rcv == "kCmdSet_PowerOffNfc_0x39") {
    const bool ok = !data.empty();
    report([ok](Delegate& d) { d.onRovAdari0ReturnPowerOffNfcResult(ok); });
    return;
  }
  if (rcv == "kCmdSet_PowerOnNfc_0x37") {
    if (cur != "kCmdSet_PowerOnNfc_0x36") return;
    if (data.empty()) {
      report([](Delegate& d) { d.onRovAdari0ReturnPowerOnNfcResult(false, "", 0); });
      return;
    }
    if (data.size() < 2) return lengthError("5");
    const int length = (data[0] << 8) | data[1];
    const std::string response = from(hex, 4);
    report([response, length](Delegate& d) { d.onRovAdari0ReturnPowerOnNfcResult(true, response, length); });
    return;
  }
  backgroundStopIn1s();
  int result = 205;
  std::string value;
  int length = 0;
  if (data.size() == 1 && data[0] != 0x00) return lengthError("3B");
  if (data == Bytes{0x00, 0x01, 0x02}) {
    result = 204;
  } else if (data.size() >= 2 && data != Bytes{0x00, 0x01, 0x01}) {
    result = 203;
    value = from(hex, 4);
    length = (data[0] << 8) | data[1];
  }
  report([result, value, length](Delegate& d) { d.onRovAdari0ReturnNfcDataResult(result, value, length); });
}

void DuvOride0Vuvazazedo::decodeApduText(const std::string& text) {
  RovAdari0_CmdTempData& t = objCmdTempData();
  t.currCmdPieceNum = -10000;
  if (text.empty()) {
    if (t.isSendApduWithPkcs7)
      report([](Delegate& d) { d.onRovAdari0ReturnApduResultWithPkcs7Padding(false, ""); });
    else
      report([](Delegate& d) { d.onRovAdari0ReturnApduResult(false, "", 0); });
    return;
  }
  if (text.size() <= 1) return lengthError("79");
  const Bytes bytes = GA_DataUtility::hexStringToBytes(text);
  if (!GA_DataUtility::validateSpCrc(bytes)) return lengthError("7");
  // A checked answer without the length field (two bytes) and its check byte has nothing to read.
  if (bytes.size() < 3) return lengthError("79");
  const int v = (bytes[0] << 8) | bytes[1];
  const std::string apdu = text.substr(4, text.size() - 6);
  // A length field from 0x8000 below 0xC000 marks a padded answer, so 0x9000 there counts as padded.
  if ((v & 0xC000) == 0x8000 || t.isSendApduWithPkcs7) {
    report([apdu](Delegate& d) { d.onRovAdari0ReturnApduResultWithPkcs7Padding(true, apdu); });
    return;
  }
  report([apdu, v](Delegate& d) { d.onRovAdari0ReturnApduResult(true, apdu, v); });
}

void DuvOride0Vuvazazedo::decodeExchangeApdu(const Bytes& data, const std::string& hex) {
  RovAdari0_CmdTempData& t = objCmdTempData();
  // An empty answer carries no marker: a communication error rather than a command left without a report.
  if (data.empty() || !GA_DataUtility::validateSpCrc(data)) {
    // The error ends a batch too: a repeated answer must not send the next entry to the card.
    t.clearBatchDataTempValue();
    return lengthError("77");
  }
  objDuvOride0VuvazazedoState_ = RovAdari0State_Idle;
  const std::string marker = hex.substr(0, 2);
  if (marker == "1B") {
    // Marker and check byte alone hold no answer bytes: the empty answer, not a range read past the end.
    const std::string answer = hex.size() > 6 ? hex.substr(4, hex.size() - 6) : std::string();
    report([answer](Delegate& d) { d.onRovAdari0ReturnZuvozExchangeApduResult(answer); });
    return;
  }
  if (marker != "21") return;
  const std::string answer = data.size() < 5 ? std::string() : hexOf(Bytes(data.begin() + 2, data.end() - 2));
  t.currNumOfReceicedBatch += 1;
  t.batchResponseResultDict[t.currKeyOfSentBatch] = answer;
  if (t.currNumOfReceicedBatch == t.totalNumberOfBatch) {
    const Value answers = t.batchResponseResultDict;
    t.clearBatchDataTempValue();
    report([answers](Delegate& d) { d.onRovAdari0ReturnZuvozBatchExchangeApduResult(answers); });
    return;
  }
  sendOneCommandFromBatch("kCmdSet_ExchangeApdu_0x76");
}

// ---------------------------------------------------------------------------------------------
// Delayed reports: each runs once its delay has passed, reads (and clears) what the decoding
// stored and posts the report with copies. They read here, not in the posted block: a message
// decoded before the block ran could replace or clear them, and the report carry the next message's.

void DuvOride0Vuvazazedo::performSelector_onDeviceHere() {
  backgroundStopIn1s();
  objDuvOride0VuvazazedoState_ = RovAdari0State_Idle;
  report([](Delegate& d) { d.onRovAdari0DeviceHere(true); });
}

void DuvOride0Vuvazazedo::performSelector_onReturnKsn() {
  backgroundStopIn1s();
  objDuvOride0VuvazazedoState_ = RovAdari0State_Idle;
  RovAdari0_CmdTempData& r = objCmdTempData();
  // Read and cleared here, not in the posted block: a message decoded in between would change it.
  const Value ksns = r.tempCmdResultDict;
  r.tempCmdResultDict = Value(Value::Dict{});
  report([ksns](Delegate& d) { d.onRovAdari0ReturnKsn(ksns); });
}

void DuvOride0Vuvazazedo::performSelector_onReturnDeviceInfo() {
  backgroundStopIn1s();
  objDuvOride0VuvazazedoState_ = RovAdari0State_Idle;
  RovAdari0_CmdTempData& r = objCmdTempData();
  // Read and cleared here, not in the posted block: a message decoded in between would change it.
  const Value result = r.tempCmdResultDict;
  r.tempCmdResultDict = Value(Value::Dict{});
  report([result](Delegate& d) { d.onRovAdari0ReturnDeviceInfo(result); });
}

void DuvOride0Vuvazazedo::performSelector_onRequestSetAmount() {
  objDuvOride0VuvazazedoState_ = RovAdari0State_Idle;
  report([](Delegate& d) { d.onRovAdari0RequestSetAmount(); });
}

void DuvOride0Vuvazazedo::performSelector_onRequestTerminalTime() {
  objDuvOride0VuvazazedoState_ = RovAdari0State_Idle;
  report([](Delegate& d) { d.onRovAdari0RequestTerminalTime(); });
}

void DuvOride0Vuvazazedo::performSelector_onRequestSelectApplication() {
  objDuvOride0VuvazazedoState_ = RovAdari0State_Idle;
  RovAdari0_CmdTempData& r = objCmdTempData();
  // Read and cleared here, not in the posted block: a message decoded in between would change it.
  const std::vector<std::string> names = r.selectApplicationArray;
  r.selectApplicationArray.clear();
  report([names](Delegate& d) { d.onRovAdari0RequestSelectApplication(names); });
}

void DuvOride0Vuvazazedo::performSelector_onRequestPinEntry() {
  objDuvOride0VuvazazedoState_ = RovAdari0State_Idle;
  report([](Delegate& d) { d.onRovAdari0RequestPinEntry(); });
}

void DuvOride0Vuvazazedo::performSelector_onRequestCheckServerConnectivity() {
  objDuvOride0VuvazazedoState_ = RovAdari0State_Idle;
  report([](Delegate& d) { d.onRovAdari0RequestCheckServerConnectivity(); });
}

void DuvOride0Vuvazazedo::performSelector_onRequestOnlineProcess() {
  objDuvOride0VuvazazedoState_ = RovAdari0State_Idle;
  RovAdari0_CmdTempData& r = objCmdTempData();
  // Read and cleared here, not in the posted block: a message decoded in between would change it.
  const std::string checked = validateFormat61(r.tlvHexString);
  r.tlvHexString.clear();
  report([checked](Delegate& d) { d.onRovAdari0RequestOnlineProcess(checked); });
}

void DuvOride0Vuvazazedo::performSelector_onRequestFinalConfirm() {
  objDuvOride0VuvazazedoState_ = RovAdari0State_Idle;
  report([](Delegate& d) { d.onRovAdari0RequestFinalConfirm(); });
}

void DuvOride0Vuvazazedo::performSelector_onRequestVerifyID() {
  objDuvOride0VuvazazedoState_ = RovAdari0State_Idle;
  RovAdari0_CmdTempData& r = objCmdTempData();
  // Read and cleared here, not in the posted block: a message decoded in between would change it.
  const std::string text = r.tlvHexString;
  r.tlvHexString.clear();
  report([text](Delegate& d) { d.onRovAdari0RequestVerifyID(text); });
}

void DuvOride0Vuvazazedo::performSelector_onReturnCheckCardResult() {
  RovAdari0_CmdTempData& r = objCmdTempData();
  if (r.checkCardResult == G::CheckCardResult_NoCard)
    backgroundStopIn1s();
  else
    performSelector_stopAudioAfterPressedHome(10.0);
  objDuvOride0VuvazazedoState_ = RovAdari0State_Idle;
  // Read and cleared here, not in the posted block: a message decoded in between would change it.
  const int checkResult = r.checkCardResult;
  const Value cardData = r.cardDataDict;
  r.cardDataDict = Value(Value::Dict{});
  report([checkResult, cardData](Delegate& d) { d.onRovAdari0ReturnCheckCardResult(checkResult, cardData); });
}

void DuvOride0Vuvazazedo::performSelector_onReturnTransactionResult() {
  RovAdari0_CmdTempData& r = objCmdTempData();
  // Read and reset here, not in the posted block: a message decoded in between would change it.
  const int result = static_cast<int>(r.tempTransactionResultData.getInt("TransactionResult"));
  ResetTimerAndResetTempData();
  r.clearPresetAmountData();
  // The transaction is over: the online answer kept for a resend is not left in memory.
  r.wipeSecrets();
  backgroundStopIn1s();
  report([result](Delegate& d) { d.onRovAdari0ReturnTransactionResult(result, Value(Value::Dict{})); });
}

void DuvOride0Vuvazazedo::performSelector_onReturnEncryptDataResult() {
  objDuvOride0VuvazazedoState_ = RovAdari0State_Idle;
  RovAdari0_CmdTempData& r = objCmdTempData();
  // Read and reset here, not in the posted block: a message decoded in between would change it.
  const std::string result = r.tempEncryptDataResult;
  const std::string ksn = r.tempEncryptDataKsn;
  r.tempEncryptDataResult.clear();
  r.tempEncryptDataKsn.clear();
  report([result, ksn](Delegate& d) { d.onRovAdari0ReturnEncryptDataResult(result, ksn); });
}

}  // namespace lumo::rivar
