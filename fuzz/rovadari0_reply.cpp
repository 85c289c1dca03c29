// Fuzzes the old-firmware EMV reader controller's reply decoding and reassembly: the input is a
// run of reader messages, each [selector, length, identifier, data ...], decoded one after the
// other, so that pieces of multi-piece messages meet in every order. The selector picks the
// command in flight, whether the EMV transaction has started and the received resend byte.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/core/RunLoop.h"
#include "readers/rivar/legacy/DuvOride0Vuvazazedo.h"

namespace {

using namespace lumo::rivar;

const char* const kInFlight[] = {
    "kCmdSet_CheckCardStatus_0x7A", "kCmdSet_StartEmvWithOtherData_0x87", "kCmdSet_getEmvCardData_0x2C",
    "kCmdSet_SelectApplicationList_0x06", "kCmdSet_PowerOnNfc_0x36", "kCmdSet_ExchangeApdu_0x76",
    "kCmdSet_encryptData_0x42", "kCmdSet_CAPK_updateCAPK_0x68", "kCmdSet_APDU_Send_0x78", "",
};

DuvOride0Vuvazazedo& controller() {
  static DuvOride0VuvazazedoDelegate delegate;
  static bool ready = [] {
    lumo::platform::RunLoop::setMainThread();
    DuvOride0Vuvazazedo::sharedController().setDelegate(&delegate);
    return true;
  }();
  (void)ready;
  return DuvOride0Vuvazazedo::sharedController();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DuvOride0Vuvazazedo& c = controller();
  c.ResetTimerAndResetTempData();
  RovAdari0_CmdTempData& t = c.objCmdTempData();
  t.clearBatchDataTempValue();
  t.tempEncryptDataInputArray = {"00", "11"};
  t.currSendEncryptDataIndex = 1;
  size_t at = 0;
  while (at + 3 <= size) {
    const uint8_t selector = data[at];
    const size_t length = std::min<size_t>(data[at + 1], size - at - 3);
    t.currCmdName = kInFlight[selector % (sizeof kInFlight / sizeof kInFlight[0])];
    t.currReceivedCmdID = data[at + 2];
    t.currReceivedResendByte = (selector & 0x40) ? 0x80 : 0x00;
    t.isNewStartEmv_AutoSkipSetTerminalTimeAndOnlineConnectivityCheck = (selector & 0x20) != 0;
    const std::vector<uint8_t> message(data + at + 3, data + at + 3 + length);
    c.RovAdari0DecodeCommandData(message);
    at += 3 + length;
  }
  lumo::platform::RunLoop::main().runReady();
  return 0;
}
