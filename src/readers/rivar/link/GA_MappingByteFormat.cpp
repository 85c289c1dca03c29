#include "readers/rivar/link/GA_MappingByteFormat.h"

#include <algorithm>

#include "platform/core/Log.h"
#include "readers/rivar/link/GA_DataUtility.h"

namespace lumo::rivar {
namespace {

using Bytes = GA_MappingByteFormat::Bytes;
using Value = GA_MappingByteFormat::Value;
constexpr size_t kMaxMaps = 5;

Bytes fieldBytes(const Value& v) {
  if (v.isBytes()) return v.asBytes();
  if (v.isString()) return GA_DataUtility::hexStringToBytes(v.asString());
  return {};
}

}  // namespace

Bytes GA_MappingByteFormat::buildMappingByteCommandFormat(const Value::Array& fields, bool isRequireAck) {
  const size_t mapCount = std::max<size_t>(1, (fields.size() + 7) / 8);
  // All maps up to the count are written, zero ones too: skipping a zero map would shift every later
  // map and field for the reader's decoder, which reads as many maps as the count byte gives.
  Bytes maps(std::min(mapCount, kMaxMaps), 0);
  Bytes data;
  for (size_t i = 0; i < fields.size(); ++i) {
    const Bytes b = fieldBytes(fields[i]);
    if (b.empty()) continue;
    if (i / 8 < maps.size()) maps[i / 8] |= static_cast<uint8_t>(0x80u >> (i % 8));
    data.insert(data.end(), b.begin(), b.end());
  }
  Bytes out{0x10, static_cast<uint8_t>(mapCount + (isRequireAck ? 0x10 : 0x00))};
  out.insert(out.end(), maps.begin(), maps.end());
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

std::optional<Value> GA_MappingByteFormat::decodeMappingByteCommandFormat(
    const Bytes& reply, const Value::Array& dataKeyAndLength) {
  if (reply.size() < 2) return std::nullopt;
  Value::Dict out;
  const uint8_t count = reply[0];
  out["isRequireAck"] = count > 15;
  // Never more maps than the reply holds: a count byte larger than the reply would read past its end.
  const size_t mapCount = std::min<size_t>({static_cast<size_t>(count & 0x0F), kMaxMaps, reply.size() - 1});
  size_t pos = 1 + mapCount;
  for (size_t m = 0; m < mapCount; ++m) {
    const uint8_t map = reply[1 + m];
    for (int bit = 7; bit >= 0; --bit) {
      const size_t entry = m * 8 + static_cast<size_t>(7 - bit);
      if (entry >= dataKeyAndLength.size()) break;
      if (!((map >> bit) & 1)) continue;
      const auto& fieldDict = dataKeyAndLength[entry].asDict();
      if (fieldDict.empty()) continue;  // an entry that is no {name: length} names no field to store
      const std::string& name = fieldDict.begin()->first;
      int64_t len = fieldDict.begin()->second.asInt();
      size_t start = pos;
      if (len == -1) {
        if (start >= reply.size()) {  // the length byte itself lies past the end: same error, not read
          LOG_WARN(kGALogTag, "Error - {}{} invalid length", m, bit);
          break;
        }
        len = reply[start];
        ++start;
      }
      // A negative length other than -1 is as invalid as one past the end (it would read backwards).
      if (len < 0 || start + static_cast<size_t>(len) > reply.size()) {
        LOG_WARN(kGALogTag, "Error - {}{} invalid length", m, bit);
        pos = start;  // a length byte read stays consumed: the next map reads on after it
        break;
      }
      out[name] =
          GA_DataUtility::nsDataToHexString(Bytes(reply.begin() + static_cast<std::ptrdiff_t>(start),
                                                  reply.begin() + static_cast<std::ptrdiff_t>(start + len)));
      pos = start + static_cast<size_t>(len);
    }
  }
  // Built in place: a temporary Value here trips a false maybe-uninitialized warning of g++ 12 at -O2.
  return std::optional<Value>(std::in_place, std::move(out));
}

}  // namespace lumo::rivar
