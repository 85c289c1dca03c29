#pragma once
// The working record of the old-firmware EMV reader's controller: the command being sent, the
// acknowledgement and repeat bookkeeping, the command timer, what an operation leaves for the
// reply decoding, the pieces of multi-piece transfers, the amount data and the unified device
// information. It lives on the main loop with the controller: every read and write happens
// there, so no lock guards it.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/core/Value.h"

namespace lumo::rivar {

// Keys of amountDataDict.
inline constexpr const char* kKey_AmountDataDict_PresetAmountDict = "kKey_AmountDataDict_PresetAmountDict";
inline constexpr const char* kKey_AmountDataDict_isRequestSetAmountByDevice =
    "kKey_AmountDataDict_isRequestSetAmountByDevice";

// The command timer (timerInfoDict): when it was armed, repeats allowed and seconds between
// checks, each field named after its key in the record. Not armed while TimerDict_maxSecondToWait is 0.
struct RovAdari0_Timer {
  platform::MonoTime TimerDict_TimerStartTime{};
  int TimerDict_maxResendCount = 0;
  float TimerDict_maxSecondToWait = 0.0f;
  bool armed() const { return TimerDict_maxSecondToWait > 0.0f; }
};

struct RovAdari0_CmdTempData {
  using Value = platform::Value;
  using Bytes = std::vector<uint8_t>;

  static RovAdari0_CmdTempData& sharedInstance();

  bool isReceivedAck = false;
  bool isJustSendAck = false;
  int numOfApplicationList = 0;
  int resentCmdCount = 0;
  int currCmdPieceNum = 0;
  std::string tlvHexString;
  std::vector<std::string> selectApplicationArray;
  int currReceivedCmdID = 0;
  std::string currReceivedCmdName;
  int currReceivedResendByte = 0;
  std::string currCmdName;
  int currCmdID = 0;
  Bytes currCmdData;
  Bytes tempAckData;
  RovAdari0_Timer timerInfoDict;
  Value cardDataDict = Value(Value::Dict{});
  int checkCardResult = 35;
  // Multi-piece messages completed in this transaction, so a repeated one is known. Resets keep it
  // (clearCmdTempData leaves it): only check card, the start-EMV commands and power-on ICC empty it.
  std::vector<std::string> ignoreCmdArray;
  std::string tempOnlineProcessResult;
  bool isCalledSendOnlineProcessResult = false;
  bool isGettingProductInfo = false;
  bool isSendApduWithPkcs7 = false;
  bool isGeneratingAck = false;
  bool isNewStartEmv_AutoSkipSetTerminalTimeAndOnlineConnectivityCheck = false;
  bool isDeviceRequireLowOutputFreq = false;
  int setAmountErrorType = 46;
  std::string setAmountErrorMessage;
  Value tempTransactionResultData = Value(Value::Dict{});
  Value tempCmdResultDict = Value(Value::Dict{});
  int currSendEncryptDataIndex = 0;
  std::vector<std::string> tempEncryptDataInputArray;
  std::string tempEncryptDataResult;
  std::string tempEncryptDataKsn;
  int tempEmvOption = 33;
  std::string tempTerminalTime;
  // The three product keys, plus the fields of the last device-information reply.
  Value unifiedDeviceInfoDict = clearedDeviceInfo();
  int totalNumberOfBatch = 0;
  int currNumOfSentBatch = 0;
  int currNumOfReceicedBatch = 0;
  // Text, not a number: the platform's maps are keyed by text only, so the batch keys are text ("" at
  // creation, "0" after a clear).
  std::string currKeyOfSentBatch;
  Value batchDataDict = Value(Value::Dict{});
  Value batchResponseResultDict = Value(Value::Dict{});
  Value amountDataDict = Value(Value::Dict{});
  int tempCheckCardTimeout = 120;
  Value tempCAPKResult = Value(Value::Dict{});

  // The command fields, acknowledgement flags and piece counters; called by every reset.
  void clearCmdTempData();
  // The preset amount, the reader's pending amount request and the stored terminal time.
  void clearPresetAmountData();
  // Writes the three product keys; the device-information fields stay.
  void clearunifiedDeviceInfoDict();
  void clearBatchDataTempValue();
  // Secrets the record may hold (the online answer kept for a resend) overwritten and emptied.
  void wipeSecrets();

  static Value clearedDeviceInfo() {
    return Value::dict({{"commandFormat", -1}, {"productID", ""}, {"productName", ""}});
  }
};

}  // namespace lumo::rivar
