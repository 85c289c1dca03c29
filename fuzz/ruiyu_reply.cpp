// Fuzzes the RuiYu reader's reply handling: the command layer's reply check (parseAtCmd) while a
// card read, a card-number read or the boot command waits, and the controller's reply dispatch
// on a record of arbitrary bytes. Byte 0 picks the waiting command and whether the reply's serial
// number and LRC are made right; the rest is the reply. Every field is read within the reply.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/RuiYuFuzzSupport.h"
#include "readers/ruiyu/SwiperCtrl.h"

using namespace lumo::ruiyu;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  SwiperCtrl& s = fuzzing::swiper("lumo-fuzz-ruiyu");
  PoseeyCtrl& ctrl = PoseeyCtrl::getPoseeyCtrl();
  AtCmd& at = ctrl.mAtCmd();
  const uint8_t selector = data[0];
  std::vector<uint8_t> reply(data + 1, data + size);

  at.clearAllCmd();
  at.setIsFirstCali(false);
  ctrl.setPoseeyFlag(true);
  s.bootCallback(0, reinterpret_cast<const uint8_t*>("\x01\x02\x03\x04\x05\x06\x07\x08"), 50, "0102", "0210");
  switch (selector % 3) {
    case 0:
      s.startSwipe("20261213000000000001", "004711");
      break;
    case 1:
      s.getPan();
      break;
    default:
      ctrl.audioLevelRequest(30);
      break;
  }
  if ((selector & 0x80) && reply.size() >= 2) reply[1] = static_cast<uint8_t>(at.cmdAt(0).Serial + 1);
  if ((selector & 0x40) && reply.size() >= 3) reply[2] = static_cast<uint8_t>(reply.size() - 4);
  if (selector & 0x20) {
    uint8_t x = 0;
    for (size_t i = 0; i + 1 < reply.size(); ++i) x ^= reply[i];
    reply.back() = x;
  }
  at.parseAtCmd(reply.data(), static_cast<uint16_t>(std::min<size_t>(reply.size(), 0xFFFF)));

  // The dispatch on its own, whatever the record says of its length.
  PoseeyCmd_T record;
  for (size_t i = 0; i < reply.size() && i < 258; ++i) {
    if (i == 0)
      record.head = reply[i];
    else if (i == 1)
      record.Serial = reply[i];
    else if (i == 2)
      record.len = reply[i];
    else
      record.data[i - 3] = reply[i];
  }
  ctrl.cmdRspDelegate(record);
  s.stop();
  at.clearAllCmd();
  return 0;
}
