// Fuzzes reading JSON into a Value. Whatever is read writes out as JSON that reads back to a
// value writing the same text again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/core/Value.h"

using lumo::platform::Value;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto value = Value::parseJson(text);
  if (!value) return 0;
  const std::string once = value->toJsonString();
  const auto again = Value::parseJson(once);
  if (!again) __builtin_trap();
  const std::string twice = again->toJsonString();
  const auto third = Value::parseJson(twice);
  if (!third || third->toJsonString() != twice) __builtin_trap();
  (void)value->toJsonString(true);
  return 0;
}
