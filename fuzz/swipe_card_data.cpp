// Fuzzes the swipe reader's card-data decoding (field lists and the engine-decoded formats).
// Byte 0 picks the swipe that waits and whether the packet's checksum is made right; the rest is
// the track-data packet, format ID first.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/SwipeFuzzSupport.h"
#include "platform/core/RunLoop.h"
#include "readers/rivar/legacy/DUriredIzavorudez.h"
#include "readers/rivar/legacy/RUzoved_FormatProtocol.h"
#include "readers/rivar/link/GA_Checksum.h"

namespace {

using namespace lumo::rivar;
using fuzzing::controllerWaitingFor;

const char* const kSwipes[] = {RUzovedCmd::SwipeWithRandomNumber, RUzovedCmd::CPinSwipeModeFreq,
                               RUzovedCmd::CPinSwipeWithWorkingKey, RUzovedCmd::CPinSwipeWithAmount};

// Makes the packet's own checksum right: the field list's last byte, or the 0x61 packet's CRC-8.
void fixChecksum(std::vector<uint8_t>& p) {
  size_t total = 0;
  for (const auto& field : RUzoved_FormatProtocol::fieldList(p[0]))
    total += static_cast<size_t>(field.second);
  if (p[0] == 0x61) total = 146;
  if (total > 1 && p.size() >= total)
    p[total - 1] = lumo::rivar::GA_getCRC8_CCITT(p.data(), static_cast<int>(total - 1));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t selector = data[0];
  std::vector<uint8_t> packet(data + 1, data + size);
  if (selector & 0x80) fixChecksum(packet);

  DUriredIzavorudez& controller =
      controllerWaitingFor(kSwipes[selector % (sizeof kSwipes / sizeof kSwipes[0])], RUzovedState_Recording);
  controller.decodeCardDataForDifferentFormatID(packet[0], packet);
  lumo::platform::RunLoop::main().runReady();
  return 0;
}
