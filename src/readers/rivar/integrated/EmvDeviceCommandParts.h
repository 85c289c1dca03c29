#pragma once
// Small pieces the command builders share: appending a TLV, the encodings of time-outs, flags and
// indexes, and the input readers. Header-only so every command file of the controller (built
// together) sees one copy.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Value.h"
#include "readers/rivar/integrated/EmvDeviceController.h"

namespace lumo::rivar::emv_cmd {

using Bytes = std::vector<uint8_t>;
using platform::Value;

// The longest time-out the reader's four-digit fields can hold; a longer or negative one would go
// out as a field the reader misreads, so it is refused as an input error.
inline constexpr int64_t kMaxTimeoutSeconds = 9999;
// The largest block the phone takes from the reader (DF39).
inline constexpr const char* kMaxTransmitBlockSize = "03E8";

inline void appendTlv(Bytes& out, const std::string& tag, const Value& value) {
  if (auto tlv = EmvDeviceController::getTlvData(tag, value)) out.insert(out.end(), tlv->begin(), tlv->end());
}

// "%04d" of the seconds read as hex: the decimal digits travel as packed BCD (120 -> 01 20).
inline std::string timeoutField(int64_t seconds) {
  char text[24];
  std::snprintf(text, sizeof text, "%04lld", static_cast<long long>(seconds));
  return text;
}

// An index written "%02d" and read as hex (10 -> 10h).
inline std::string decimalByte(int64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "%02lld", static_cast<long long>(value));
  return text;
}

inline std::string hexByte(int64_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X", static_cast<unsigned>(value) & 0xFFu);
  return text;
}

inline std::string flag(bool on) { return on ? "01" : "00"; }

inline bool isDigits(const std::string& text) {
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

inline bool isHexText(const std::string& text) {
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

inline std::string blanksRemoved(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != ' ') out.push_back(c);
  return out;
}

// A text setting: text as it is, a number in decimal, anything else empty.
inline std::string textSetting(const Value& input, const std::string& key) {
  const Value* v = input.find(key);
  if (!v) return {};
  if (v->isString()) return v->asString();
  if (v->isInt() || v->isBool()) return std::to_string(v->asInt());
  if (v->isReal()) {
    char text[64];
    std::snprintf(text, sizeof text, "%.15g", v->asReal());
    return text;
  }
  return {};
}

// Overwrites a text holding a secret before it is released.
inline void wipe(std::string& secret) {
  volatile char* p = secret.data();
  for (size_t i = 0; i < secret.size(); ++i) p[i] = '\0';
  secret.clear();
}

}  // namespace lumo::rivar::emv_cmd
