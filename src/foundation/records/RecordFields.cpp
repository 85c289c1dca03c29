#include "foundation/records/RecordFields.h"

#include <limits>

namespace lumo::records {

std::optional<std::string> textField(const platform::Value& dict, const std::string& key) {
  const platform::Value* v = dict.find(key);
  if (!v) return std::nullopt;
  if (v->isString() || v->isNumber()) return v->asString();
  return std::nullopt;
}

std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t pos = text.find(separator, start);
    if (pos == std::string_view::npos) {
      parts.emplace_back(text.substr(start));
      return parts;
    }
    parts.emplace_back(text.substr(start, pos - start));
    start = pos + 1;
  }
}

int64_t leadingInt(std::string_view text) {
  int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    if (v > (INT64_MAX - 9) / 10) break;
    v = v * 10 + (c - '0');
  }
  return v;
}

namespace {
std::string_view trimmed(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n";
  const size_t begin = text.find_first_not_of(kBlanks);
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of(kBlanks) - begin + 1);
}
}  // namespace

std::optional<std::string> requiredText(const platform::Value& reply, const std::string& key) {
  auto text = textField(reply, key);
  if (!text || trimmed(*text).empty()) return std::nullopt;
  return text;
}

std::optional<int32_t> requiredFen(const platform::Value& reply, const std::string& key) {
  const auto text = textField(reply, key);
  if (!text) return std::nullopt;
  const std::string_view digits = trimmed(*text);
  if (digits.empty()) return std::nullopt;
  int64_t v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
    if (v > std::numeric_limits<int32_t>::max()) return std::nullopt;
  }
  return static_cast<int32_t>(v);
}

}  // namespace lumo::records
