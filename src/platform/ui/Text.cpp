/*
 * Measures and wraps text with a fixed width per code point, and converts between UTF-8 bytes,
 * code points and UTF-16 units; hex colours are read and written here too. Measuring decodes the
 * text, splits it at line breaks, wraps it if asked and adds up character widths. The range
 * helpers take UTF-16 units while the strings hold UTF-8, so offsets are turned into bytes before
 * a string is cut. Nothing is kept between calls.
 */
#include "platform/ui/Text.h"

#include <algorithm>
#include <cmath>

#include "platform/core/Utf8.h"

namespace lumo::platform {

// Takes exactly six digits of either case after an optional '#'; any other length or character
// gives nullopt, the eight digits hex() writes for a translucent colour included.
std::optional<Color> Color::fromHex(const std::string& hexIn) {
  std::string hex = hexIn;
  if (!hex.empty() && hex[0] == '#') hex.erase(0, 1);
  if (hex.size() != 6) return std::nullopt;
  int v[3];
  for (int i = 0; i < 3; ++i) {
    int acc = 0;
    for (int j = 0; j < 2; ++j) {
      char c = hex[i * 2 + j];
      int d;
      if (c >= '0' && c <= '9')
        d = c - '0';
      else if (c >= 'a' && c <= 'f')
        d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F')
        d = c - 'A' + 10;
      else
        return std::nullopt;
      // "1A" gives 1, then 1 * 16 + 10 = 26.
      acc = acc * 16 + d;
    }
    v[i] = acc;
  }
  return Color::rgb255(v[0], v[1], v[2]);
}

std::string Color::hex() const {
  auto comp = [](double c) {
    // The clamp keeps both digit indexes within 0 to 15. A component of 0.5 becomes 127.5, rounded
    // to 128, written "80".
    int v = static_cast<int>(std::lround(std::clamp(c, 0.0, 1.0) * 255));
    static const char* digits = "0123456789ABCDEF";
    return std::string{digits[v / 16], digits[v % 16]};
  };
  std::string s = comp(red) + comp(green) + comp(blue);
  if (alpha < 1) s += comp(alpha);
  return s;
}

double Font::lineHeight() const {
  // Size 17 gives 20.4, so 21.
  return std::ceil(size * 1.2);
}

double TextMetrics::charWidth(char32_t cp, const Font& font) {
  if (cp == U'\n' || cp == U'\r') return 0;
  return cp < 0x800 ? font.size / 2 : font.size;
}

namespace {
std::vector<std::u32string> splitLines(const std::u32string& s) {
  // Starts with one line, so empty text still measures one line high, and "a\n" gives two lines,
  // the second empty.
  std::vector<std::u32string> lines(1);
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (c == U'\r') {
      // CR LF is one break, so the LF is skipped.
      if (i + 1 < s.size() && s[i + 1] == U'\n') ++i;
      lines.emplace_back();
    } else if (c == U'\n') {
      lines.emplace_back();
    } else {
      lines.back().push_back(c);
    }
  }
  return lines;
}

double lineWidth(const std::u32string& line, const Font& f) {
  double w = 0;
  for (char32_t c : line) w += TextMetrics::charWidth(c, f);
  return w;
}

// Fills each line character by character without regard to words. At size 10 and width 12, "abc"
// becomes "ab" (5 + 5) and "c", as a third 5 would make 15.
std::vector<std::u32string> wrapLines(const std::u32string& text, const Font& f, double width) {
  std::vector<std::u32string> out;
  for (auto& line : splitLines(text)) {
    if (width <= 0) {
      out.push_back(line);
      continue;
    }
    std::u32string cur;
    double w = 0;
    for (char32_t c : line) {
      double cw = TextMetrics::charWidth(c, f);
      // A line takes at least one character, even one wider than the width, or an empty line would
      // be put out before it. The small margin keeps rounding errors in the sum from breaking a
      // line that just fits.
      if (!cur.empty() && w + cw > width + 1e-9) {
        out.push_back(cur);
        cur.clear();
        w = 0;
      }
      cur.push_back(c);
      w += cw;
    }
    out.push_back(cur);
  }
  return out;
}
}  // namespace

Size TextMetrics::measure(std::string_view text, const Font& font) {
  auto lines = splitLines(utf::decode(text));
  double w = 0;
  for (auto& l : lines) w = std::max(w, lineWidth(l, font));
  return {std::ceil(w), font.lineHeight() * static_cast<double>(lines.size())};
}

Size TextMetrics::measure(std::string_view text, const Font& font, Size constraint, LineBreakMode mode) {
  auto cps = utf::decode(text);
  double lh = font.lineHeight();
  std::vector<std::u32string> lines;
  if (mode == LineBreakMode::WordWrap || mode == LineBreakMode::CharWrap) {
    lines = wrapLines(cps, font, constraint.width);
  } else {
    lines = splitLines(cps);
  }
  double w = 0;
  for (auto& l : lines) w = std::max(w, lineWidth(l, font));
  if (constraint.width > 0) w = std::min(w, constraint.width);
  size_t n = lines.size();
  if (constraint.height > 0) {
    // At size 17 a line is 21 high, so a height of 50 fits 2 lines and the result is 42. The
    // margin keeps an exact multiple from being floored one line short.
    size_t fit = static_cast<size_t>(std::floor(constraint.height / lh + 1e-9));
    n = std::min(n, std::max<size_t>(fit, 1));
  }
  return {std::ceil(w), lh * static_cast<double>(n)};
}

std::vector<std::string> TextMetrics::wrap(std::string_view text, const Font& font, double width) {
  std::vector<std::string> out;
  for (auto& l : wrapLines(utf::decode(text), font, width)) out.push_back(utf::encode(l));
  return out;
}

namespace utf {

// Checks the lead and continuation bit patterns only, not whether the resulting value is a valid
// code point. E2 97 8F gives 2, then 0x97, then 0x25CF.
std::u32string decode(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    char32_t cp;
    int extra;
    if (c < 0x80) {
      cp = c;
      extra = 0;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      extra = 1;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      extra = 2;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07;
      extra = 3;
    } else {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    bool ok = true;
    for (int k = 1; k <= extra; ++k) {
      if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    }
    if (!ok) {
      out.push_back(0xFFFD);
      // Only the lead byte is skipped, so the bytes after it are looked at afresh: a cut-off E2 97
      // gives two U+FFFD, while a good character after a bad lead is kept.
      ++i;
      continue;
    }
    out.push_back(cp);
    i += extra + 1;
  }
  return out;
}

std::string encode(char32_t cp) {
  std::string out;
  appendUtf8(out, cp);
  return out;
}

std::string encode(std::u32string_view cps) {
  std::string out;
  for (char32_t c : cps) out += encode(c);
  return out;
}

size_t utf16Length(std::string_view s) {
  size_t n = 0;
  // Code points from U+10000 up take a surrogate pair in UTF-16.
  for (char32_t c : decode(s)) n += c >= 0x10000 ? 2 : 1;
  return n;
}

// For "a😀b" and 2 units, 'a' brings 1 unit and 1 byte, the emoji 3 units and 5 bytes, so the
// result is 5, past the pair.
size_t byteOffsetOfUtf16(std::string_view s, size_t units) {
  auto cps = decode(s);
  size_t u = 0, bytes = 0;
  for (char32_t c : cps) {
    if (u >= units) break;
    u += c >= 0x10000 ? 2 : 1;
    bytes += encode(c).size();
  }
  // Sizes are those of the re-encoded code points, which can exceed the original bytes for invalid
  // input; the cap keeps the offset valid for substr.
  return std::min(bytes, s.size());
}

std::string replaceUtf16(std::string_view s, TextRange range, std::string_view replacement) {
  size_t start = byteOffsetOfUtf16(s, range.location);
  size_t end = byteOffsetOfUtf16(s, range.location + range.length);
  // The sum of location and length can wrap round for huge values; the range then counts as empty.
  if (end < start) end = start;
  std::string out(s.substr(0, start));
  out += replacement;
  out += s.substr(end);
  return out;
}

TextRange clampRange(std::string_view s, TextRange range) {
  size_t len = utf16Length(s);
  // The location is cut first, so the subtraction below cannot go under zero. With 5 units, {3,
  // 10} becomes {3, 2}.
  range.location = std::min(range.location, len);
  range.length = std::min(range.length, len - range.location);
  return range;
}

std::optional<TextRange> backwardDeletionRange(std::string_view s, TextRange selection) {
  if (selection.length > 0) return selection;
  if (selection.location == 0) return std::nullopt;
  // Only the text before the caret is decoded, so its last code point is the one to delete: after
  // "a😀" the caret is at 3 and the range is {1, 2}.
  auto cps = decode(s.substr(0, byteOffsetOfUtf16(s, selection.location)));
  size_t units = !cps.empty() && cps.back() >= 0x10000 ? 2 : 1;
  return TextRange{selection.location - units, units};
}

// Splits by code point, so a letter and its combining accent come out as two strings.
std::vector<std::string> characters(std::string_view s) {
  std::vector<std::string> out;
  for (char32_t c : decode(s)) out.push_back(encode(c));
  return out;
}

}  // namespace utf
}  // namespace lumo::platform
