// Fuzzes the integrated reader controller's reply decoder behind a frame that passes its checks:
// byte 0 picks the reply (one of the reader's command IDs), byte 1 the number of channel blocks
// (1 to 4) and the resend flag, and the rest is the reply's TLV data. The harness adds the API
// frame's header, length and CRC and cuts it into blocks numbered as the reader numbers them, so
// the bytes reach the TLV handling and every status decoder instead of failing the check byte.
// The events the reply schedules are delivered on the virtual clock.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/core/RunLoop.h"
#include "platform/core/Value.h"
#include "readers/rivar/integrated/EmvDeviceController.h"
#include "readers/rivar/integrated/EmvDevice_FormatProtocol.h"
#include "readers/rivar/link/GA_DataUtility.h"
#include "sim/readers/integrated/SilentEmvLink.h"

namespace {

using namespace lumo::rivar;
using lumo::platform::Value;
using Bytes = std::vector<uint8_t>;

EmvDeviceController& controller() {
  static lumo::sim::SilentEmvLink link;
  static EmvDeviceControllerDelegate delegate;
  static EmvDeviceController* c = [] {
    lumo::platform::RunLoop::setMainThread();
    lumo::platform::Clock::useVirtual(lumo::platform::WallTime{});  // nothing runs on its own
    auto* made = new EmvDeviceController(link);
    made->setDelegate(&delegate);
    made->startAudio();
    return made;
  }();
  return *c;
}

// The IDs of what the reader sends (its results, acknowledgements and requests).
const std::vector<Bytes>& replyIds() {
  static const std::vector<Bytes> ids = [] {
    std::vector<Bytes> out;
    for (const auto& [name, id] : EmvDevice_FormatProtocol::entries())
      if (name.rfind("Device", 0) == 0) out.push_back(GA_DataUtility::hexStringToBytes(id));
    return out;
  }();
  return ids;
}

Value block(const Bytes& part, int w, int b, bool resend) {
  Bytes whole{static_cast<uint8_t>(resend ? 0x40 : 0x00), static_cast<uint8_t>(b << 4 | w),
              static_cast<uint8_t>(part.size() >> 8), static_cast<uint8_t>(part.size() & 0xFF)};
  whole.insert(whole.end(), part.begin(), part.end());
  whole.push_back(GA_DataUtility::CalculateCrc8(whole));
  return Value::dict({{"channelData", part},
                      {"channelDataLength", static_cast<int>(part.size())},
                      {"channelStatus", 0},
                      {"currentBlockIndex", w},
                      {"maxBlockIndex", b},
                      {"isResend", resend},
                      {"wholeReceivedData", whole}});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  EmvDeviceController& c = controller();
  c.resetEmvDeviceController(false);
  EmvDevice_CmdTempData& t = c.objCmdTempData();
  t.deviceProductDict[kKey_deviceProductDict_deviceProductID] = "05";
  t.deviceProductDict[kKey_deviceProductDict_FirmwareMaxReceiveBlockSize] = 256;
  t.printerCommandDataDict["Printer_xByteDataStringArray"] = Value::array({"AA", "BB"});
  const auto& ids = replyIds();
  Bytes frame = ids[data[0] % ids.size()];
  const size_t length = std::min<size_t>(size - 2, 0xFFFF);
  frame.push_back(0x00);
  frame.push_back(static_cast<uint8_t>(length >> 8));
  frame.push_back(static_cast<uint8_t>(length & 0xFF));
  frame.insert(frame.end(), data + 2, data + 2 + length);
  frame.push_back(GA_DataUtility::CalculateCrc8(frame));
  const int blocks = std::min<int>(1 + (data[1] & 0x03), static_cast<int>(frame.size()));
  const bool resend = (data[1] & 0x04) != 0;
  const size_t step = (frame.size() + static_cast<size_t>(blocks) - 1) / static_cast<size_t>(blocks);
  const int last = static_cast<int>((frame.size() + step - 1) / step) - 1;
  int w = 0;
  for (size_t at = 0; at < frame.size(); at += step, ++w) {
    const Bytes part(frame.begin() + static_cast<std::ptrdiff_t>(at),
                     frame.begin() + static_cast<std::ptrdiff_t>(std::min(frame.size(), at + step)));
    c.onDataReceived(block(part, w, last, resend));
  }
  lumo::platform::RunLoop::main().runReady();
  return 0;
}
