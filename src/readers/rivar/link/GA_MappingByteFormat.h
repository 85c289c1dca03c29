#pragma once
// The mapping-byte command format of the old-firmware readers: map bytes with one presence bit
// per field (field i is bit 7 - i % 8 of map i / 8), then the present fields' bytes in order.
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/core/Value.h"

namespace lumo::rivar {

class GA_MappingByteFormat {
 public:
  using Bytes = std::vector<uint8_t>;
  using Value = platform::Value;

  // Fields are bytes or hex text; an empty value (or any other kind) is absent. Builds
  // 10, count (maps + 10 when an acknowledgement is asked), the maps, the fields' bytes.
  // Every map up to the count is written, all-zero ones included, so that the reader's decoder
  // (which reads as many maps as the count gives) stays aligned. At most 5 maps (40 fields).
  static Bytes buildMappingByteCommandFormat(const Value::Array& fields, bool isRequireAck);
  // Reads count byte, maps and fields against a list of {name: length} (length -1: a one-byte
  // length prefix). Result: "isRequireAck" and name -> value hex for every present field;
  // nullopt for fewer than 2 bytes.
  static std::optional<Value> decodeMappingByteCommandFormat(const Bytes& reply,
                                                             const Value::Array& dataKeyAndLength);
};

}  // namespace lumo::rivar
