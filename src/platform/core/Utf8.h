#pragma once
// UTF-8 encoding of one code point, shared by the record readers and the text helpers; the one
// escape of text written to a terminal.
#include <string>
#include <string_view>

namespace lumo::platform {

// Appends the 1- to 4-byte UTF-8 form of `cp` (the caller passes a code point below 0x110000).
void appendUtf8(std::string& out, char32_t cp);

// The text with each byte that does not begin a well-formed UTF-8 sequence (a stray continuation
// byte, a cut sequence, an overlong form, a surrogate, a code point above U+10FFFF) replaced by
// U+FFFD. Well-formed text comes back unchanged.
std::string validUtf8(std::string_view text);

// The text as it may be written to a terminal, the one escape for everything printed there that
// came from outside (a server's reply, another application's URL, a reader). Whatever would make
// the terminal act instead of show, or reorder or hide what it shows, is written visibly as an
// escape: C0 controls, DEL and C1 controls as "\x1B" or "\u009B", the direction controls
// (U+061C, U+200E, U+200F, U+202A-U+202E, U+2066-U+2069) as "\u202E", and each byte that does
// not begin well-formed UTF-8 as "\xFF". A line break (LF, or CR LF) stays; a tab becomes a space.
// Everything else (CJK, emoji, punctuation) is kept byte for byte, and text already made safe
// comes back unchanged.
std::string terminalSafe(std::string_view text);

}  // namespace lumo::platform
