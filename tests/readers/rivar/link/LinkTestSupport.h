#pragma once
// Byte helpers for the reader link tests: hex with spaces, zero runs, checksummed frames.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/crypto/Crypto.h"
#include "readers/rivar/link/GA_Checksum.h"

namespace lumo::testing {

using Bytes = std::vector<uint8_t>;

// "01 (1A) Z16 ..." style: hex pairs, spaces ignored; "Zn" stands for n zero bytes.
inline Bytes H(std::string_view text) {
  Bytes out;
  std::string digits;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == 'Z') {
      size_t j = i + 1;
      size_t n = 0;
      while (j < text.size() && text[j] >= '0' && text[j] <= '9')
        n = n * 10 + static_cast<size_t>(text[j++] - '0');
      auto d = platform::crypto::hexDecode(digits);
      out.insert(out.end(), d->begin(), d->end());
      digits.clear();
      out.insert(out.end(), n, 0);
      i = j - 1;
    } else if (c != ' ') {
      digits += c;
    }
  }
  auto d = platform::crypto::hexDecode(digits);
  if (d) out.insert(out.end(), d->begin(), d->end());
  return out;
}

inline std::string X(const Bytes& b) {
  return platform::crypto::hexEncode(b);
}

// The bytes followed by their CRC-8.
inline Bytes withCrc(const Bytes& b) {
  Bytes out = b;
  out.push_back(rivar::GA_getCRC8_CCITT(b));
  return out;
}
inline Bytes withCrc(std::string_view hex) {
  return withCrc(H(hex));
}

// The parenthesised groups of the engine's debug text of a frame played.
inline std::vector<std::string> frameGroups(const std::string& text) {
  std::vector<std::string> groups;
  for (size_t at = text.find('('); at != std::string::npos; at = text.find('(', at + 1))
    groups.push_back(text.substr(at + 1, text.find(')', at) - at - 1));
  return groups;
}

inline Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace lumo::testing
