/*
 * Creates the shared working record on first use, hands it out by reference, and empties it in
 * parts. Each clearing method covers one group of fields, so a caller picks the groups that end
 * with its operation. A registered reset destroys the record, after which references taken earlier
 * are dangling and the next sharedInstance call builds a new one.
 */
#include "readers/rivar/legacy/RovAdari0_CmdTempData.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "platform/core/Singletons.h"

namespace lumo::rivar {

namespace {

// The holder is allocated once and not freed, so no destructor runs for it at exit and the reset
// can still reach it.
std::unique_ptr<RovAdari0_CmdTempData>& recordInstance() {
  static auto* record = new std::unique_ptr<RovAdari0_CmdTempData>();
  return *record;
}

void overwrite(std::string& text) {
  // clear alone only sets the length to zero and would leave the old characters in the buffer.
  std::fill(text.begin(), text.end(), '0');
  text.clear();
}

void overwrite(std::vector<uint8_t>& bytes) {
  std::fill(bytes.begin(), bytes.end(), uint8_t{0});
  bytes.clear();
}

}  // namespace

RovAdari0_CmdTempData& RovAdari0_CmdTempData::sharedInstance() {
  static std::mutex creating;
  std::lock_guard<std::mutex> lock(creating);
  auto& record = recordInstance();
  if (!record) {
    record = std::make_unique<RovAdari0_CmdTempData>();
    platform::Singletons::registerReset("rivar.RovAdari0_CmdTempData", [] { recordInstance().reset(); });
  }
  return *record;
}

void RovAdari0_CmdTempData::clearCmdTempData() {
  isReceivedAck = false;
  isJustSendAck = false;
  numOfApplicationList = 0;
  resentCmdCount = 0;
  currCmdPieceNum = 0;
  tlvHexString.clear();
  selectApplicationArray.clear();
  currReceivedCmdName.clear();
  currCmdName.clear();
  currCmdID = 0;
  // The data of the command in flight may be a PIN answer or a PIN to encrypt.
  overwrite(currCmdData);
  isGettingProductInfo = false;
}

void RovAdari0_CmdTempData::clearPresetAmountData() {
  amountDataDict.erase(kKey_AmountDataDict_PresetAmountDict);
  amountDataDict.erase(kKey_AmountDataDict_isRequestSetAmountByDevice);
  tempTerminalTime.clear();
}

void RovAdari0_CmdTempData::clearunifiedDeviceInfoDict() {
  for (const auto& [key, value] : clearedDeviceInfo().asDict()) unifiedDeviceInfoDict[key] = value;
}

void RovAdari0_CmdTempData::clearBatchDataTempValue() {
  totalNumberOfBatch = 0;
  currNumOfSentBatch = 0;
  currNumOfReceicedBatch = 0;
  currKeyOfSentBatch = "0";
  batchDataDict = Value(Value::Dict{});
  batchResponseResultDict = Value(Value::Dict{});
}

void RovAdari0_CmdTempData::wipeSecrets() {
  overwrite(currCmdData);
  overwrite(tempOnlineProcessResult);
}

}  // namespace lumo::rivar
