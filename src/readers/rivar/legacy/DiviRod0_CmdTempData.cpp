#include "readers/rivar/legacy/DiviRod0_CmdTempData.h"

namespace lumo::rivar {

DiviRod0_CmdTempData& DiviRod0_CmdTempData::sharedInstance() {
  static DiviRod0_CmdTempData record;
  return record;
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
