// Fuzzes the integrated reader controller's receive path. The input is a run of reader channel
// blocks, each [selector, length, data ...]: the selector's bits give the block index (0-3), the
// last block index (0-3), the channel status and the resend flag, so that the blocks of a reply
// meet in every order, repeated, with gaps and with NACKs; each block's data also goes alone
// through the reply check and the decoder.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/core/RunLoop.h"
#include "platform/core/Value.h"
#include "readers/rivar/integrated/EmvDeviceController.h"
#include "sim/readers/integrated/SilentEmvLink.h"

namespace {

using namespace lumo::rivar;
using lumo::platform::Value;

EmvDeviceController& controller() {
  static lumo::sim::SilentEmvLink link;
  static EmvDeviceControllerDelegate delegate;
  static EmvDeviceController* c = [] {
    lumo::platform::RunLoop::setMainThread();
    auto* made = new EmvDeviceController(link);
    made->setDelegate(&delegate);
    made->startAudio();
    return made;
  }();
  return *c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  EmvDeviceController& c = controller();
  c.resetEmvDeviceController(false);
  EmvDevice_CmdTempData& t = c.objCmdTempData();
  t.deviceProductDict[kKey_deviceProductDict_deviceProductID] = "05";
  t.deviceProductDict[kKey_deviceProductDict_FirmwareMaxReceiveBlockSize] = 16;
  size_t at = 0;
  while (at + 2 <= size) {
    const uint8_t selector = data[at];
    const size_t length = std::min<size_t>(data[at + 1], size - at - 2);
    const std::vector<uint8_t> block(data + at + 2, data + at + 2 + length);
    at += 2 + length;
    const int w = selector & 0x03;
    const int b = (selector >> 2) & 0x03;
    std::vector<uint8_t> whole{static_cast<uint8_t>((selector >> 4) & 0x07), static_cast<uint8_t>(b << 4 | w), 0,
                               static_cast<uint8_t>(block.size())};
    whole.insert(whole.end(), block.begin(), block.end());
    c.onDataReceived(Value::dict({{"channelData", block},
                                  {"channelDataLength", static_cast<int>(block.size())},
                                  {"channelStatus", (selector >> 4) & 0x07},
                                  {"currentBlockIndex", w},
                                  {"maxBlockIndex", b},
                                  {"isResend", (selector & 0x80) != 0},
                                  {"wholeReceivedData", whole}}));
    const Value checked = c.validateChannelData(block);
    if (checked.contains("apiCommandID")) c.decodeTlvCommandFormat(checked);
  }
  lumo::platform::RunLoop::main().runReady();
  return 0;
}
