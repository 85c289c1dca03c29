#pragma once
// The swipe reader controller's record of the command in flight: its name, the last reply's name,
// the batch APDU exchange in progress and the block-mode read.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/Value.h"

namespace lumo::rivar {

struct RUzoved_CmdTempData {
  std::string currReceivedCmdName;
  std::string currCmdName;
  int currCmdID = 0;
  std::vector<uint8_t> currCmdData;
  int totalNumberOfBatch = 0;
  int currNumOfSentBatch = 0;
  int currNumOfReceicedBatch = 0;
  std::string currKeyOfSentBatch;
  platform::Value batchDataDict = platform::Value(platform::Value::Dict{});
  platform::Value batchResponseResultDict = platform::Value(platform::Value::Dict{});
  bool isRunningBlockFunction = false;
  bool isBlockingCommunication = false;
  std::string blockMode_ResultString;
  bool isGettingProductInfo = false;

  // Everything back to its first value except the two block-mode flags; the batch key becomes 0.
  void clearCmdTempData() {
    const bool running = isRunningBlockFunction;
    const bool blocking = isBlockingCommunication;
    *this = RUzoved_CmdTempData();
    currKeyOfSentBatch = "0";
    isRunningBlockFunction = running;
    isBlockingCommunication = blocking;
  }
};

}  // namespace lumo::rivar
