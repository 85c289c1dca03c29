// Fuzzes the RuiYu reader's reply handling with every input inside a valid reply frame: the
// fuzzer's bytes from byte 1 on are the reply's data, wrapped as 5B, the serial number the waiting
// command expects, LEN and the LRC, so each input passes the command layer's checks (parseAtCmd)
// and reaches the controller's reply dispatch and the swiper's callbacks. Byte 0 picks the command
// that waits: a card read, a card-number read, the audio level, a PIN encryption or a MAC.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/RuiYuFuzzSupport.h"
#include "readers/ruiyu/SwiperCtrl.h"

using namespace lumo::ruiyu;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  SwiperCtrl& s = fuzzing::swiper("lumo-fuzz-ruiyu-framed");
  PoseeyCtrl& ctrl = PoseeyCtrl::getPoseeyCtrl();
  AtCmd& at = ctrl.mAtCmd();
  const uint8_t selector = data[0];
  // LEN is one byte and a reply frame at most kMaxReplyFrame bytes: 147 data bytes at most.
  const size_t n = std::min<size_t>(size - 1, kMaxReplyFrame - 4);

  at.clearAllCmd();
  at.setIsFirstCali(false);
  ctrl.setPoseeyFlag(true);
  s.bootCallback(0, reinterpret_cast<const uint8_t*>("\x01\x02\x03\x04\x05\x06\x07\x08"), 50, "0102", "0210");
  static const uint8_t kPinBlock[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  switch (selector % 5) {
    case 0:
      s.startSwipe("20261213000000000001", "004711");
      break;
    case 1:
      s.getPan();
      break;
    case 2:
      ctrl.audioLevelRequest(30);
      break;
    case 3:
      ctrl.desPinRequest(kPinBlock, sizeof kPinBlock);
      break;
    default:
      ctrl.calMacRequest(kPinBlock, sizeof kPinBlock);
      break;
  }
  std::vector<uint8_t> reply = {AtCmd::kReplyHead, static_cast<uint8_t>(at.cmdAt(0).Serial + 1),
                                static_cast<uint8_t>(n)};
  reply.insert(reply.end(), data + 1, data + 1 + n);
  uint8_t x = 0;
  for (uint8_t b : reply) x ^= b;
  reply.push_back(x);
  at.parseAtCmd(reply.data(), static_cast<uint16_t>(std::min<size_t>(reply.size(), 0xFFFF)));

  s.stop();
  at.clearAllCmd();
  return 0;
}
