/*
 * Holds the single DiviRod0_CmdTempData record and empties parts of it between uses. The first
 * sharedInstance() call creates the record and registers a reset that drops it, while
 * existingInstance() looks into the same holder and gives null when there is none. References
 * handed out before a reset dangle afterwards.
 */
#include "readers/rivar/legacy/DiviRod0_CmdTempData.h"

#include <memory>
#include <mutex>

#include "platform/core/Singletons.h"

namespace lumo::rivar {

namespace {

std::unique_ptr<DiviRod0_CmdTempData>& diviRecordInstance() {
  // The holder is allocated and never freed, so code running during program exit cannot meet a
  // destroyed pointer.
  static auto* record = new std::unique_ptr<DiviRod0_CmdTempData>();
  return *record;
}

}  // namespace

DiviRod0_CmdTempData& DiviRod0_CmdTempData::sharedInstance() {
  // Callers on two threads must not create two records; a test environment reset drops it.
  static std::mutex creating;
  std::lock_guard<std::mutex> lock(creating);
  auto& record = diviRecordInstance();
  if (!record) {
    record = std::make_unique<DiviRod0_CmdTempData>();
    platform::Singletons::registerReset("rivar.DiviRod0_CmdTempData", [] { diviRecordInstance().reset(); });
  }
  return *record;
}

DiviRod0_CmdTempData* DiviRod0_CmdTempData::existingInstance() {
  return diviRecordInstance().get();
}

void DiviRod0_CmdTempData::clearCmdTempData() {
  isReceivedAck = false;
  isJustSendAck = false;
  setAmountCommandFormatVersion = 0;
  numOfApplicationList = 0;
  resentCmdCount = 0;
  currCmdPieceNum = 0;
  currCmdPieceNumForSelectApplication = 0;
  tlvHexString.clear();
  selectApplicationArray.clear();
  currReceivedCmdName.clear();
  currCmdName.clear();
  currCmdID = 0;
  currCmdData.clear();
}

void DiviRod0_CmdTempData::clearPresetAmountData() {
  isRequestSetAmountByDevice = false;
  presetAmountCmdData.clear();
  presetAmountCmdDataWithCurrencyCharacters.clear();
}

}  // namespace lumo::rivar
