#pragma once
// UTF-8 encoding of one code point, shared by the record readers and the text helpers.
#include <string>

namespace lumo::platform {

// Appends the 1- to 4-byte UTF-8 form of `cp` (the caller passes a code point below 0x110000).
void appendUtf8(std::string& out, char32_t cp);

}  // namespace lumo::platform
