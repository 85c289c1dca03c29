// Fuzzes reading property lists (XML and binary) into a Value. What is read writes out in both
// forms, and what was written reads back: after one round the binary form is stable.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/core/Value.h"

using lumo::platform::Value;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const lumo::platform::Bytes bytes(data, data + size);
  const auto value = Value::parsePlist(bytes);
  if (!value) return 0;
  const std::string xml = value->toXmlPlist();
  if (!Value::parsePlist(std::string_view(xml))) __builtin_trap();
  const auto binary = value->toBinaryPlist();
  const auto again = Value::parsePlist(binary);
  if (!again) __builtin_trap();
  const auto binary2 = again->toBinaryPlist();
  const auto third = Value::parsePlist(binary2);
  if (!third || third->toBinaryPlist() != binary2) __builtin_trap();
  return 0;
}
