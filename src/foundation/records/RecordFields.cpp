/*
 * Stateless helpers that take texts, pieces and leading numbers out of record fields.
 */
#include "foundation/records/RecordFields.h"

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
      // The rest after the last separator is always added, so an empty text gives one empty piece.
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
    // Leaves room for a final 9, so v * 10 + 9 still fits; the digits read so far are returned.
    if (v > (INT64_MAX - 9) / 10) break;
    v = v * 10 + (c - '0');
  }
  return v;
}

}  // namespace lumo::records
