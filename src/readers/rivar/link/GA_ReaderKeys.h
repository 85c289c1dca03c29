#pragma once
// Keys fixed by the reader family's firmware. The readers must receive data under exactly these
// keys, so they stay constants; this is the only place that holds them. Never log them or any
// value derived from them.
#include <cstdint>
#include <vector>

namespace lumo::rivar::GA_ReaderKeys {

// Two-key 3DES key of the track-data packets and the swipe reader's encrypted payloads.
const std::vector<uint8_t>& transportKey();
// Channel key of the integrated protocol's encrypted channel data (4 bytes; the 3DES key
// normaliser completes it with zeros).
const std::vector<uint8_t>& channelKey();

}  // namespace lumo::rivar::GA_ReaderKeys
