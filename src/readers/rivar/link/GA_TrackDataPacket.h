#pragma once
// Decoder of the magnetic-card track-data packets the readers send after a swipe, and the
// transport-key operations of the reader family. A packet's first byte is its format ID.
//
// Results are card-data dictionaries of text values (hex or plain text); a checksum failure gives
// {"Error": "CRCError"}; an unknown format gives nullopt. A packet shorter than its layout leaves
// the missing fields empty; nothing is read beyond its end.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/core/Value.h"

namespace lumo::rivar {

class GA_TrackDataPacket {
 public:
  using Bytes = std::vector<uint8_t>;
  using Value = platform::Value;

  // `clientCode` is the engine's client code (format 0x61 reads its message area by it).
  static std::optional<Value> decodeTrackDataPacketFormat(const Bytes& packet, int clientCode);
  static std::optional<Value> decodeTrackDataPacketFormat_0x65(const Bytes& packet);
  // [tag][length n][n bytes]... -> {"<tag number>": value hex}.
  static Value decodeTlv_FID65_RUzoved(const Bytes& data);

  // 3DES-CBC under the transport key (zero initial vector). nullopt when the input is not whole
  // cipher blocks.
  static std::optional<Bytes> getTempData1(std::string_view hex);
  static std::optional<Bytes> getTempData2(const Bytes& data);
  static std::optional<Bytes> getTempData3(const Bytes& data);
};

}  // namespace lumo::rivar
