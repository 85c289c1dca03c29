/*
 * Each accessor builds its key once, on the first call, and returns a reference to that same
 * vector.
 */
#include "readers/rivar/link/GA_ReaderKeys.h"

namespace lumo::rivar::GA_ReaderKeys {

const std::vector<uint8_t>& transportKey() {
  // Sixteen bytes, two 8-byte DES keys; order matters.
  static const std::vector<uint8_t> key{0x6E, 0x2C, 0x8A, 0x0F, 0x47, 0xD5, 0xB1, 0x39,
                                        0x6A, 0x0E, 0x8C, 0x2F, 0x5B, 0x7D, 0x1E, 0x40};
  return key;
}

const std::vector<uint8_t>& channelKey() {
  static const std::vector<uint8_t> key{0x90, 0x81, 0x72, 0x63};
  return key;
}

}  // namespace lumo::rivar::GA_ReaderKeys
