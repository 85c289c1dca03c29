// Fuzzes the track-data packet decoder and the TLV readers it relies on. The first byte picks
// the engine's client code and whether the trailing CRC-8 is made right; the rest is the packet.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "readers/rivar/link/GA_Checksum.h"
#include "readers/rivar/link/GA_DataUtility.h"
#include "readers/rivar/link/GA_MappingByteFormat.h"
#include "readers/rivar/link/GA_TrackDataPacket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t selector = data[0];
  std::vector<uint8_t> packet(data + 1, data + size);
  if ((selector & 0x80) && packet.size() > 1) {
    packet.back() = lumo::rivar::GA_getCRC8_CCITT(packet.data(), static_cast<int>(packet.size() - 1));
  }
  const int clientCode = (selector & 0x01) ? 7 : 0;
  (void)lumo::rivar::GA_TrackDataPacket::decodeTrackDataPacketFormat(packet, clientCode);
  (void)lumo::rivar::GA_TrackDataPacket::decodeTlv_FID65_RUzoved(packet);

  using U = lumo::rivar::GA_DataUtility;
  const std::string hex = U::nsDataToHexString(packet);
  (void)U::decodeTlv(hex);
  (void)U::convertTlvHexStringToArrayOfDict(hex);
  (void)U::convertTlvUnsignedCharDataToDict_tlvLength_returnDictFormat(packet.data(),
                                                                       static_cast<int>(packet.size()), 1);
  const lumo::platform::Value::Array fields = {
      lumo::platform::Value::dict({{"a", -1}}), lumo::platform::Value::dict({{"b", 2}}),
      lumo::platform::Value::dict({{"c", -1}}), lumo::platform::Value::dict({{"d", 300}})};
  (void)lumo::rivar::GA_MappingByteFormat::decodeMappingByteCommandFormat(packet, fields);
  return 0;
}
