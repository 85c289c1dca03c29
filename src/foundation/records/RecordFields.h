#pragma once
// Field reads shared by the typed record classes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Value.h"

namespace lumo::records {

// A text field of a server entry: texts as they are, numbers as their text, anything else (a
// missing key, null, a list or a dictionary) as no value.
std::optional<std::string> textField(const platform::Value& dict, const std::string& key);
// Every piece between separators; empty pieces count ("a,," gives three pieces).
std::vector<std::string> split(std::string_view text, char separator);
// The value of the leading ASCII digits (0 when there are none); stops before it would overflow.
int64_t leadingInt(std::string_view text);

}  // namespace lumo::records
