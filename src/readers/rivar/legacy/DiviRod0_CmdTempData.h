#pragma once
// The working record of the old-firmware keypad reader's controller: the request being sent, the
// reply being received, the command timer, piece and amount buffers and the communication mode.
// It lives on the main loop with the controller (the timers and delayed sends too), so every
// read and write happens there and no lock guards it.
// It has no worker threads (timerThread, sendAndDecodeThread, isKeepThreadAlive, keepThreadAlive):
// sharing these unlocked fields between a caller, two workers and the main queue would race.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/Value.h"
#include "readers/rivar/legacy/RovAdari0_CmdTempData.h"

namespace lumo::rivar {

// "No piece received yet" in currCmdPieceNum.
inline constexpr int kDiviRod0_NoPieceYet = -10000;

// Communication modes.
enum DiviRod0CommunicationMode : int {
  DiviRod0Mode_None = 0,
  DiviRod0Mode_Audio = 1,
  DiviRod0Mode_BTv2 = 2,
  DiviRod0Mode_BTv4 = 3,
};

struct DiviRod0_CmdTempData {
  using Value = platform::Value;
  using Bytes = std::vector<uint8_t>;

  static DiviRod0_CmdTempData& sharedInstance();
  // The record when it exists, without creating it.
  static DiviRod0_CmdTempData* existingInstance();

  bool isReceivedAck = false;
  bool isReceivedAckAndThisFwRequireAck = false;
  bool isRequestSetAmountByDevice = false;
  bool isJustSendAck = false;
  int setAmountCommandFormatVersion = 0;
  int numOfApplicationList = 0;
  int resentCmdCount = 0;
  int currCmdPieceNum = 0;
  int currCmdPieceNumForSelectApplication = 0;
  Bytes presetAmountCmdData;
  Bytes presetAmountCmdDataWithCurrencyCharacters;
  std::string tlvHexString;
  std::vector<std::string> selectApplicationArray;
  std::string currReceivedCmdName;
  std::string currCmdName;
  int currCmdID = 0;
  Bytes currCmdData;
  Bytes tempAckData;
  RovAdari0_Timer timerInfoDict;  // the same command timer as the audio-jack reader's
  Value deviceInfo = Value(Value::Dict{});
  std::string setAmountErrorMessage;
  int currReceivedCmdID = 0;
  int currCmdResendByte = 0;
  int currSendPrinterSplittedDataIndex = 0;
  std::vector<std::string> tempSplittedReceiptDataArray;
  int currSendEncryptDataIndex = 0;
  std::vector<std::string> tempEncryptDataInputArray;
  std::string tempEncryptDataResult;
  std::string tempEncryptDataKsn;
  int communicationMode = DiviRod0Mode_None;
  bool isReleasedAudioResource = false;
  bool isConnectingBTv4Device = false;
  bool isRetryingConnectionBTv4 = false;
  int connectRetryCountBTv4 = 0;
  // No isKeepThreadAlive, timerThread or sendAndDecodeThread here: two workers and the caller sharing
  // these unlocked fields would race, so sends, decoding and timers all run on the main loop.
  Value tempTransactionResultData = Value(Value::Dict{});
  Value tempAmountDataDict = Value(Value::Dict{});
  Value unifiedDeviceInfoDict = Value(Value::Dict{});
  int tempCheckCardTimeout = 120;
  bool isWaitingForCardInSwipeMode = false;
  // Kept by the record but not used by this controller (the connecting peripheral is only
  // emptied when the reader reports its start-up; the two mapping-byte dictionaries stay empty,
  // as requests never use that form).
  bool isMonitoringBTv2 = false;
  int autoConnectCounter = 0;
  bool isSpecialConnect = false;
  Value tempConnectingPeripheral = Value(Value::Dict{});
  Value tempCommandSeparatedDataDict = Value(Value::Dict{});
  Value tempCommandGeneralDataDict = Value(Value::Dict{});

  // The request and reply fields, acknowledgement flags and piece counters. Receipt and
  // encryption pieces, amount presets, device information and the mode stay.
  void clearCmdTempData();
  // The reader's pending amount request and both preset amount payloads.
  void clearPresetAmountData();
};

}  // namespace lumo::rivar
