/*
 * Turns Bluetooth identifiers from text or a 16-bit number into bytes, most significant first, and
 * back into text. The bytes stay in the length they were given, 2 or 16, and a default-made
 * identifier has none. Comparison and printing first widen the short form through full(), so both
 * spellings of one identifier compare equal and print alike.
 */
#include "platform/ble/UUID.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace lumo::platform::ble {

namespace {

// The Bluetooth base identifier, with the 16-bit value at bytes 2 and 3.
constexpr uint8_t kBase[16] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                               0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB};

// Pairs digits into bytes and skips dashes wherever they stand, so fromString checks their places
// beforehand. half holds a pending high digit, or -1 between bytes: "A0" stores 10, then pushes 10
// << 4 | 0 = 160.
std::optional<Bytes> hexDigits(std::string_view text) {
  Bytes out;
  int half = -1;
  for (char c : text) {
    if (c == '-') continue;
    int v;
    if (c >= '0' && c <= '9')
      v = c - '0';
    else if (c >= 'a' && c <= 'f')
      v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      v = c - 'A' + 10;
    else
      return std::nullopt;
    if (half < 0) {
      half = v;
    } else {
      out.push_back(static_cast<uint8_t>(half << 4 | v));
      half = -1;
    }
  }
  // A digit left without a partner means an odd count, which makes no whole byte.
  if (half >= 0) return std::nullopt;
  return out;
}

}  // namespace

UUID UUID::from16(uint16_t value) {
  UUID u;
  u.bytes_ = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value & 0xFF)};
  return u;
}

std::optional<UUID> UUID::fromString(std::string_view text) {
  const bool dashed = text.size() == 36;
  if (text.size() != 4 && text.size() != 32 && !dashed) return std::nullopt;
  if (dashed && (text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')) return std::nullopt;
  if (!dashed && text.find('-') != std::string_view::npos) return std::nullopt;
  auto bytes = hexDigits(text);
  if (!bytes || (bytes->size() != 2 && bytes->size() != 16)) return std::nullopt;
  UUID u;
  u.bytes_ = std::move(*bytes);
  return u;
}

Bytes UUID::full() const {
  // Sixteen bytes pass through unchanged, and so does the empty value, which therefore equals only
  // another empty one.
  if (bytes_.size() != 2) return bytes_;
  Bytes out(kBase, kBase + 16);
  out[2] = bytes_[0];
  out[3] = bytes_[1];
  return out;
}

bool UUID::operator==(const UUID& other) const {
  return full() == other.full();
}

std::string UUID::UUIDString() const {
  const Bytes f = full();
  char text[40];
  // Bytes 2 and 3 are left out of the test because they carry the short value.
  if (f.size() == 16 && std::equal(f.begin() + 4, f.end(), kBase + 4) && f[0] == 0 && f[1] == 0) {
    std::snprintf(text, sizeof text, "%02X%02X", f[2], f[3]);
    return text;
  }
  if (f.size() != 16) return {};
  std::string out;
  for (size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    std::snprintf(text, sizeof text, "%02X", f[i]);
    out += text;
  }
  return out;
}

}  // namespace lumo::platform::ble
