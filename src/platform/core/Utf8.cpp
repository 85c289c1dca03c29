#include "platform/core/Utf8.h"

namespace lumo::platform {

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

namespace {
// Length of the well-formed sequence at `i`, 0 when there is none.
size_t sequenceAt(std::string_view s, size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return 1;
  const size_t n = (c >= 0xC2 && c <= 0xDF)   ? 2
                   : (c >= 0xE0 && c <= 0xEF) ? 3
                   : (c >= 0xF0 && c <= 0xF4) ? 4
                                              : 0;
  if (n == 0 || n > s.size() - i) return 0;
  char32_t cp = c & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return n;
}
}  // namespace

std::string validUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t n = sequenceAt(text, i);
    if (n == 0) {
      appendUtf8(out, 0xFFFD);
      ++i;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  return out;
}

namespace {

// The code points a terminal acts on or that reorder text.
bool actsOnTerminal(char32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x061C || cp == 0x200E || cp == 0x200F ||
         (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

void appendHex(std::string& out, const char* prefix, unsigned value, int digits) {
  static const char* hex = "0123456789ABCDEF";
  out += prefix;
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += hex[(value >> shift) & 0xF];
}

}  // namespace

std::string terminalSafe(std::string_view text) {
  // Most texts hold none of them: a byte that may start one is looked for first (C1 controls
  // lead with 0xC2, U+061C with 0xD8, the others with 0xE2; any other byte of 0x80 or above may be
  // ill-formed).
  bool suspect = false;
  for (size_t i = 0; i < text.size() && !suspect; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      suspect = (b < 0x20 && b != '\n') || b == 0x7F;
    } else {
      const size_t n = sequenceAt(text, i);
      suspect = n == 0 || b == 0xC2 || b == 0xD8 || b == 0xE2;
      if (!suspect) i += n - 1;
    }
  }
  if (!suspect) return std::string(text);
  std::string out;
  out.reserve(text.size() + 16);
  for (size_t i = 0; i < text.size();) {
    const size_t n = sequenceAt(text, i);
    if (n == 0) {
      appendHex(out, "\\x", static_cast<unsigned char>(text[i]), 2);
      ++i;
      continue;
    }
    char32_t cp = static_cast<unsigned char>(text[i]) & (n == 1 ? 0x7F : 0x7F >> n);
    for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    if (cp == '\n' || (cp == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
      out += static_cast<char>(cp);  // a line break, LF or CR LF, stays as it came
    else if (cp == '\t')
      out += ' ';
    else if (cp < 0x80 && actsOnTerminal(cp))
      appendHex(out, "\\x", static_cast<unsigned>(cp), 2);
    else if (actsOnTerminal(cp))
      appendHex(out, "\\u", static_cast<unsigned>(cp), 4);
    else
      out.append(text.substr(i, n));
    i += n;
  }
  return out;
}

}  // namespace lumo::platform
