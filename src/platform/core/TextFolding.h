#pragma once
// Text as a search compares it, ignoring case and diacritics (the platform's case- and
// diacritic-insensitive comparison): Latin letters lose their accents, hooks and strokes and are
// case-folded in full ("ß" is "ss", "Ø" is "o"), combining marks are dropped, and every other
// character stands for itself. Linear in the text's length.
#include <string>
#include <string_view>

namespace lumo::platform {

// The folded text (bytes that are no UTF-8 stand as U+FFFD).
std::string foldedForSearch(std::string_view text);
// Whether `text` begins with `prefix`, both folded.
bool beginsWithFolded(std::string_view text, std::string_view prefix);

}  // namespace lumo::platform
