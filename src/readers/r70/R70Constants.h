#pragma once
// The keys the R70 reader's firmware is built with. They stay as the reader expects them, live
// only here and are never logged, shown or stored.
#include <cstdint>

namespace lumo::r70 {

// The link DES key both directions start with (8 ASCII characters).
inline constexpr uint8_t kLinkKeyStart[8] = {'7', '3', '9', '0', '7', '3', '9', '0'};
// The transport key (two-key Triple DES, hexadecimal) under which the reader sends its terminal
// master key.
inline constexpr const char* kTransmitKeyHex = "2B8F04A6C91E37D5F0A2B64C8E1D9073";
// Eight zero bytes encrypted under a received master key to check it.
inline constexpr const char* kCheckDataHex = "0000000000000000";

}  // namespace lumo::r70
