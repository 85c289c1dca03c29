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
// missing key, null, a list or a dictionary) as no value. A number is kept as its text because a
// text field cannot hold the number itself, and dropping it would lose a JSON reply's card index.
std::optional<std::string> textField(const platform::Value& dict, const std::string& key);
// Every piece between separators; empty pieces count ("a,," gives three pieces).
std::vector<std::string> split(std::string_view text, char separator);
// The value of the leading ASCII digits (0 when there are none); stops before it would overflow.
int64_t leadingInt(std::string_view text);

// Fields a successful reply must carry before anything may act on it (an order, a payment, a
// balance). A text: present and not blank. An amount in fen: decimal digits only (blanks around
// them allowed), at most 2^31 - 1. nullopt when the field is missing or malformed.
std::optional<std::string> requiredText(const platform::Value& reply, const std::string& key);
std::optional<int32_t> requiredFen(const platform::Value& reply, const std::string& key);

}  // namespace lumo::records
