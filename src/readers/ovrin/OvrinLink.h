#pragma once
// The Ovrin audio link frame and its helpers.
//
// Phone to reader: 0x4D, LEN (2 bytes, big-endian), the command packet, on the 1000 bit/s and FSK
// modems four zero bytes after a packet of 248 to 251 bytes, on the FSK modem a 4-byte MAC (unless
// switched off), and a check byte (exclusive-or of everything before it). Reader to phone: 0x6D, LEN, LEN
// reply bytes, check byte.
//
// Every conversion returns its own buffer; nothing is shared between calls (a shared result buffer
// was overwritten by the next call, one from another thread included, before its caller copied it).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumo::ovrin {

using Bytes = std::vector<uint8_t>;

inline constexpr uint8_t kCommandHead = 0x4D;
inline constexpr uint8_t kReplyHead = 0x6D;
// The modulators' frame buffer; a longer command is refused.
inline constexpr size_t kMaxCommandFrame = 1000;
// The most the reply parser takes; a longer frame is refused.
inline constexpr size_t kMaxReplyFrame = 1024;
inline constexpr size_t kMacDataMax = 2000;

enum class LinkModem { Tone1000, Fsk1200, Tone4000 };

// Two hexadecimal digits (either case) per byte; an odd last digit is ignored. Text holding any
// other character is refused.
std::optional<Bytes> HexToBin(std::string_view hex);
// Lower-case "%02x" per byte.
std::string BinToHex(const uint8_t* bytes, size_t offset, size_t count);
inline std::string BinToHex(const Bytes& bytes) {
  return BinToHex(bytes.data(), 0, bytes.size());
}

// The 4-byte link MAC: the exclusive-or of the data's 8-byte blocks (the last padded with zeros),
// encrypted once with single DES under `key`; the first four bytes. False for data over
// kMacDataMax bytes.
bool js_calmac(const uint8_t* data, size_t length, uint8_t out[4], const uint8_t key[8]);

// The command frame for `modem`, or nullopt for text that is not hexadecimal or a frame over
// kMaxCommandFrame bytes. The FSK frame carries the link MAC unless `withMac` is false (the
// controller's MAC switch); the two-tone frames never do.
std::optional<Bytes> MakeCmd(std::string_view packetHex, LinkModem modem, bool withMac = true);

// The first 0x6D in `bytes` that starts a complete reply frame with a correct check byte: its
// offset and length (LEN + 4). Only the first 0x6D is tried.
struct FrameSpan {
  size_t offset = 0;
  size_t length = 0;
};
std::optional<FrameSpan> CheckDocode(const uint8_t* bytes, size_t count);

uint8_t xorOf(const uint8_t* bytes, size_t count);

}  // namespace lumo::ovrin
