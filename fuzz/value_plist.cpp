// Fuzzes reading property lists (XML and binary) into a Value. What is read writes out in both
// forms, and what was written reads back: after one round the value is stable. (Values are
// compared as JSON text, which treats a NaN like itself; the bytes of a written binary list may
// differ between equal values, since the writer shares equal data objects only sometimes.)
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
  const auto again = Value::parsePlist(value->toBinaryPlist());
  if (!again) __builtin_trap();
  const auto third = Value::parsePlist(again->toBinaryPlist());
  if (!third || third->toJsonString() != again->toJsonString()) __builtin_trap();
  return 0;
}
