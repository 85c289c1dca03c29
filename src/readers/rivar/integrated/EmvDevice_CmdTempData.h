#pragma once
// The integrated reader controller's working record: the command in flight, the reply being
// reassembled, what is known of the reader and the link, and the counters of the exchange.
// It belongs to the controller and is touched on the main loop only.
// It has no worker threads (timerThread, sendAndDecodeThread, isKeepThreadAlive): sends, ACKs and
// time-outs are posted to the main loop, since these unlocked fields shared by two workers and
// the main thread would race.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/core/Value.h"
#include "readers/rivar/integrated/EmvDeviceOTAController.h"

namespace lumo::rivar {

struct EmvDevice_CmdTempData {
  using Value = platform::Value;

  // The record of the shared controller (which comes into being with it). Every controller owns
  // its record, so that a controller built on its own link (tests) never shares the product's.
  static EmvDevice_CmdTempData& sharedInstance();

  int callbackType = -1;
  int numOfApplicationList = 0;
  int sendTryLeft = 0;
  int currCmdPieceNum = 0;
  std::string currReceivedCmdName;
  // The armed time-out (armed is false where the record holds no TimerDict_maxSecondToWait).
  struct TimerInfo {
    bool armed = false;
    platform::MonoTime TimerDict_TimerStartTime{};
    int TimerDict_maxResendCount = 0;
    double TimerDict_maxSecondToWait = 0.0;
    bool isSendNackAfterTimeout = false;
  } timerInfoDict;
  bool isMonitoringBTv2 = false;
  bool isMonitoringBTv4 = false;
  bool isDeviceRequireLowOutputFreq = false;
  int autoConnectCounter = 0;
  std::string setAmountErrorMessage;
  Value tempConnectingPeripheral = Value(Value::Dict{});
  int connectBTv4Timeout = 10;
  int communicationMode = 0;
  bool isReleasedAudioResource = false;
  bool isSpecialConnect = false;
  bool isConnectingBTv4Device = false;
  bool isRetryingConnectionBTv4 = false;
  int connectRetryCountBTv4 = 0;
  // No isKeepThreadAlive, timerThread, sendAndDecodeThread: workers would race these fields (fault mended).
  int totalNumberOfBatch = 0;
  int currNumOfSentBatch = 0;
  int currNumOfReceicedBatch = 0;
  // Key of the batch APDU in flight; none while no batch entry awaits its reply.
  std::optional<std::string> currKeyOfSentBatch;
  Value batchDataDict = Value(Value::Dict{});
  Value batchResponseResultDict = Value(Value::Dict{});
  Value allCommandDataDict = Value(Value::Dict{});
  // Received blocks under their index ("0".."15"), "maxBlockIndex", "currMaxReceivedIndex".
  Value allReceivedDataDict = Value(Value::Dict{});
  Value deviceProductDict = Value(Value::Dict{});
  Value amountDataDict = Value(Value::Dict{});
  Value ackCommandDataDict = Value(Value::Dict{});
  std::vector<uint8_t> allBlockData;
  Value commandHistoryArray_Sent = Value(Value::Array{});
  Value commandHistoryArray_Received = Value(Value::Array{});
  std::string currApiCore;
  int receivedInvalidCommandCounter = 0;
  int oneTimeTestingCounter = 1;
  Value printerCommandDataDict = Value(Value::Dict{});
  std::vector<uint8_t> printerCurrPrintData;
  // Slot for the firmware-update object (none until one is set).
  std::shared_ptr<EmvDeviceOTAController> OTAController;
  // "startConnectionDate" (seconds on the platform clock), "connectTimeout".
  Value connectBTv4TimerDict = Value(Value::Dict{});
  Value emvTransactionLogResultArray = Value(Value::Array{});
  int continuousNackCounter = 0;
  Value oneTimeCallbackDict = Value(Value::Dict{});
  Value tempEncryptDataInputArray;  // null until set

  void clearDeviceProductDict() {
    deviceProductDict = Value(Value::Dict{});
    isDeviceRequireLowOutputFreq = false;
  }
  void clearCmdTempData() {
    numOfApplicationList = 0;
    sendTryLeft = 0;
    currCmdPieceNum = 0;
    currReceivedCmdName.clear();
  }
  void clearPresetAmountData() {
    amountDataDict.erase(kPresetKey);
    amountDataDict.erase(kRequestKey);
  }
  void clearZuvozBatchExApduTempData() {
    totalNumberOfBatch = currNumOfSentBatch = currNumOfReceicedBatch = 0;
    batchDataDict = Value(Value::Dict{});
    batchResponseResultDict = Value(Value::Dict{});
    currKeyOfSentBatch.reset();  // none, not key 0: a stray reply is not filed under a finished batch
  }
  void clearCommandHistory() {
    commandHistoryArray_Sent = Value(Value::Array{});
    commandHistoryArray_Received = Value(Value::Array{});
  }

 private:
  static constexpr const char* kPresetKey = "kKey_AmountDataDict_PresetAmountDict";
  static constexpr const char* kRequestKey = "kKey_AmountDataDict_isRequestSetAmountByDevice";
};

}  // namespace lumo::rivar
