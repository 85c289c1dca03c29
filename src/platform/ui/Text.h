#pragma once
// Fonts, deterministic text measurement and UTF-16 helpers.
//
// Measurement is fixed per script so that layout formulas can be tested: a character below
// U+0800 (Latin, digits, punctuation, Greek, Cyrillic ...) is half the font size wide, every
// other character (CJK, full-width forms, emoji ...) is the font size wide; bold adds nothing.
// One line is ceil(1.2 x size) high. Results are rounded up to whole points, as the platform's
// measurement does.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/Geometry.h"

namespace lumo::platform {

struct Font {
  double size = 17;
  bool bold = false;
  static Font system(double size) { return {size, false}; }
  static Font boldSystem(double size) { return {size, true}; }
  double lineHeight() const;
  bool operator==(const Font&) const = default;
};

enum class LineBreakMode {
  WordWrap = 0,
  CharWrap = 1,
  Clip = 2,
  TruncateHead = 3,
  TruncateTail = 4,
  TruncateMiddle = 5
};
enum class TextAlignment { Left, Center, Right };

class TextMetrics {
 public:
  // Width of one code point in `font`.
  static double charWidth(char32_t cp, const Font& font);
  // Size of `text` on one line (line breaks start new lines; the widest line counts).
  static Size measure(std::string_view text, const Font& font);
  // Size of `text` wrapped within `constraint` (width and height; 0 or less means unbounded).
  // Wrapping modes break at the character that would overflow; the height is cut to whole
  // lines that fit the constraint (at least one line). Clip and truncation modes keep one
  // line per explicit line break and cut the width to the constraint.
  static Size measure(std::string_view text, const Font& font, Size constraint,
                      LineBreakMode mode = LineBreakMode::WordWrap);
  // The lines `text` wraps into within `width` (0 or less: no wrapping).
  static std::vector<std::string> wrap(std::string_view text, const Font& font, double width);
};

// UTF-8 <-> code points and UTF-16 units.
namespace utf {
std::u32string decode(std::string_view utf8);  // invalid bytes become U+FFFD
std::string encode(std::u32string_view cps);
std::string encode(char32_t cp);
// Number of UTF-16 code units of the text.
size_t utf16Length(std::string_view utf8);
// Byte offset in `utf8` of the UTF-16 unit offset `units`; a position inside a surrogate pair
// or past the end is moved to the next code-point boundary (or the end).
size_t byteOffsetOfUtf16(std::string_view utf8, size_t units);
// Replaces the UTF-16 range with `replacement`; the range is clamped to the text.
std::string replaceUtf16(std::string_view utf8, TextRange range, std::string_view replacement);
// The range cut to the text: the location at most the text's length, the length at most what
// follows the location.
TextRange clampRange(std::string_view utf8, TextRange range);
// What the delete key removes at `selection`: the selection itself, or with an empty one the code
// point before it (two units for a surrogate pair); nullopt at the start with nothing selected.
std::optional<TextRange> backwardDeletionRange(std::string_view utf8, TextRange selection);
// The code points of the text, each as its own UTF-8 string.
std::vector<std::string> characters(std::string_view utf8);
}  // namespace utf

}  // namespace lumo::platform
