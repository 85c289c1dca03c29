#pragma once
// UTF-8 encoding of one code point, shared by the record readers and the text helpers.
#include <string>
#include <string_view>

namespace lumo::platform {

// Appends the 1- to 4-byte UTF-8 form of `cp` (the caller passes a code point below 0x110000).
void appendUtf8(std::string& out, char32_t cp);

// The text with each byte that does not begin a well-formed UTF-8 sequence (a stray continuation
// byte, a cut sequence, an overlong form, a surrogate, a code point above U+10FFFF) replaced by
// U+FFFD. Well-formed text comes back unchanged.
std::string validUtf8(std::string_view text);

}  // namespace lumo::platform
