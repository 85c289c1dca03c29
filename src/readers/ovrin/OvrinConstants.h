#pragma once
// Values fixed by the Ovrin readers' firmware. The reader checks the audio link's MAC with this
// key, so it cannot be a setting of ours; it is never logged.
#include <array>
#include <cstdint>

namespace lumo::ovrin {

inline constexpr std::array<uint8_t, 8> kAudioCommandMacKey = {0x3c, 0x6e, 0x81, 0xb4, 0x7a, 0x05, 0xf9, 0xe2};

}  // namespace lumo::ovrin
