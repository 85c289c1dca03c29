#pragma once
// Helpers of the R70 library tests: hexadecimal texts both ways and a frame written by hand with
// the reader's own layout (so a test does not lean on the code under test).
#include <string>
#include <vector>

#include "platform/crypto/Crypto.h"
#include "readers/r70/Crypto.h"
#include "readers/r70/R70Constants.h"

namespace lumo::r70::testing {

inline Bytes fromHex(const std::string& text) {
  std::string digits;
  for (char c : text)
    if (c != ' ') digits.push_back(c);
  return *platform::crypto::hexDecode(digits);
}

inline std::string hex(const Bytes& b) { return toHex(b); }

inline uint8_t xorOf(const Bytes& b, size_t n) {
  uint8_t x = 0;
  for (size_t i = 0; i < n; ++i) x ^= b[i];
  return x;
}

// A reply frame as the reader writes it; `breakInner` / `breakOuter` spoil one check byte.
inline Bytes readerFrame(const Bytes& body, bool breakInner = false, bool breakOuter = false) {
  Bytes inner{static_cast<uint8_t>((body.size() + 1) >> 8), static_cast<uint8_t>((body.size() + 1) & 0xFF)};
  inner.insert(inner.end(), body.begin(), body.end());
  inner.push_back(static_cast<uint8_t>(xorOf(inner, inner.size()) ^ (breakInner ? 0x5A : 0)));
  while (inner.size() % 8 != 0) inner.push_back(0);
  Bytes key(kLinkKeyStart, kLinkKeyStart + 8);
  Bytes cipher = *platform::crypto::desEcbEncrypt(key, inner);
  Bytes frame{static_cast<uint8_t>((cipher.size() + 1) >> 8), static_cast<uint8_t>((cipher.size() + 1) & 0xFF)};
  frame.insert(frame.end(), cipher.begin(), cipher.end());
  frame.push_back(static_cast<uint8_t>(xorOf(frame, frame.size()) ^ (breakOuter ? 0x01 : 0)));
  return frame;
}

// The body inside a frame the phone wrote (decrypted under the starting link key, checks unread).
inline Bytes bodyOfPhoneFrame(const Bytes& frame) {
  Bytes key(kLinkKeyStart, kLinkKeyStart + 8);
  Bytes cipher(frame.begin() + 2, frame.end() - 1);
  Bytes inner = *platform::crypto::desEcbDecrypt(key, cipher);
  size_t l = static_cast<size_t>(inner[0]) * 256 + inner[1];
  return Bytes(inner.begin() + 2, inner.begin() + 2 + static_cast<std::ptrdiff_t>(l - 1));
}

}  // namespace lumo::r70::testing
