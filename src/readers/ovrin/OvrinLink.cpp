/*
 * Turns hexadecimal command text into link frames and finds reply frames in received bytes.
 * MakeCmd decodes the text, pads it where the modem needs that, adds the MAC and closes the frame
 * with the check byte; CheckDocode tests the same head, length and check byte layout on the way
 * back. The functions keep no state between calls, and bad input comes back as nullopt or false.
 */
#include "readers/ovrin/OvrinLink.h"

#include <algorithm>

#include "platform/crypto/Crypto.h"
#include "readers/ovrin/OvrinConstants.h"

namespace lumo::ovrin {

namespace {

int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<Bytes> HexToBin(std::string_view hex) {
  Bytes out;
  out.reserve(hex.size() / 2);
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    const int hi = hexDigitValue(hex[i]);
    const int lo = hexDigitValue(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<uint8_t>(hi << 4 | lo));
  }
  // The dropped odd digit must still be hexadecimal: "4d0" gives the single byte 4D, while "4dg"
  // is refused.
  if (hex.size() % 2 == 1 && hexDigitValue(hex.back()) < 0) return std::nullopt;
  return out;
}

std::string BinToHex(const uint8_t* bytes, size_t offset, size_t count) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(count * 2);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t b = bytes[offset + i];
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0F]);
  }
  return out;
}

uint8_t xorOf(const uint8_t* bytes, size_t count) {
  uint8_t x = 0;
  for (size_t i = 0; i < count; ++i) x ^= bytes[i];
  return x;
}

bool js_calmac(const uint8_t* data, size_t length, uint8_t out[4], const uint8_t key[8]) {
  if (length > kMacDataMax) return false;
  Bytes fold(8, 0);
  // Byte i lands in cell i % 8, so with 10 bytes, bytes 0 and 8 share cell 0, and cells 2 to 7
  // hold one byte each.
  for (size_t i = 0; i < length; ++i) fold[i % 8] ^= data[i];
  const auto enc = platform::crypto::desEcbEncrypt(Bytes(key, key + 8), fold);
  if (!enc || enc->size() < 4) return false;
  std::copy_n(enc->begin(), 4, out);
  return true;
}

std::optional<Bytes> MakeCmd(std::string_view packetHex, LinkModem modem, bool withMac) {
  auto packet = HexToBin(packetHex);
  if (!packet) return std::nullopt;
  // The range counts text digits: 496 / 2 = 248 and 503 / 2 = 251, the odd digit being dropped.
  // The zeros join the packet itself, so LEN and the MAC cover them: 248 bytes with padding and
  // MAC give LEN 256, sent as 01 00.
  if (modem != LinkModem::Tone4000 && packetHex.size() >= 496 && packetHex.size() <= 503)
    packet->insert(packet->end(), 4, 0);
  withMac = withMac && modem == LinkModem::Fsk1200;
  const size_t len = packet->size() + (withMac ? 4 : 0);
  // The 4 are the head, the two LEN bytes and the check byte, which leaves at most 996 bytes for
  // packet and MAC.
  if (len + 4 > kMaxCommandFrame) return std::nullopt;
  Bytes frame;
  frame.reserve(len + 4);
  frame.push_back(kCommandHead);
  frame.push_back(static_cast<uint8_t>(len >> 8));
  frame.push_back(static_cast<uint8_t>(len));
  frame.insert(frame.end(), packet->begin(), packet->end());
  if (withMac) {
    uint8_t mac[4];
    if (!js_calmac(packet->data(), packet->size(), mac, kAudioCommandMacKey.data())) return std::nullopt;
    frame.insert(frame.end(), mac, mac + 4);
  }
  frame.push_back(xorOf(frame.data(), frame.size()));
  return frame;
}

std::optional<FrameSpan> CheckDocode(const uint8_t* bytes, size_t count) {
  const uint8_t* head = std::find(bytes, bytes + count, kReplyHead);
  if (head == bytes + count) return std::nullopt;
  const size_t at = static_cast<size_t>(head - bytes);
  if (count - at < 4) return std::nullopt;
  const size_t len = static_cast<size_t>(bytes[at + 1]) << 8 | bytes[at + 2];
  // This must come before the check byte is read, since LEN is the sender's claim: LEN 5 needs 9
  // bytes from the head on.
  if (len + 4 > count - at) return std::nullopt;
  if (xorOf(bytes + at, len + 3) != bytes[at + len + 3]) return std::nullopt;
  return FrameSpan{at, len + 4};
}

}  // namespace lumo::ovrin
