/*
 * Reduces UTF-8 text to lower-case base letters so that prefixes match whatever their case and
 * accents. Folding decodes the text, drops combining marks and sends each remaining code point
 * through two tables indexed by its distance from the start of the range. The prefix test folds
 * both sides and compares code points, so composed and decomposed spellings of a letter meet.
 */
#include "foundation/services/FoldedText.h"

#include "platform/ui/Text.h"

namespace lumo {

namespace {

// The lower-case base letter of each code point of a range, "." for one without a Latin base
// letter (it then stands for itself).
struct BaseLetters {
  char32_t first;
  std::string_view letters;
};

constexpr BaseLetters kLatin{0xC0,
                             "aaaaaaaceeeeiiiidnooooo.ouuuuy.saaaaaaaceeeeiiiidnooooo.ouuuuy.y"
                             "aaaaaaccccccccddddeeeeeeeeeegggggggghhhhiiiiiiiiii..jjkk.llllll."
                             ".llnnnnnn...oooooooorrrrrrssssssssttttttuuuuuuuuuuuuwwyyyzzzzzz."
                             "................................oo.............uu..............."
                             ".............aaiioouuuuuuuuuu.aaaa....ggkkoooo..j...gg..nnaa...."
                             "aaaaeeeeiiiioooorrrruuuusstt..hh......aaeeooooooooyy............"
                             "................"};
constexpr BaseLetters kLatinAdditional{0x1E00,
                                       "aabbbbbbccddddddddddeeeeeeeeeeffgghhhhhhhhhhiiiikkkkkkllllllllmm"
                                       "mmmmnnnnnnnnoooooooopppprrrrrrrrssssssssssttttttttuuuuuuuuuuvvvv"
                                       "wwwwwwwwwwxxxxyyzzzzzzhtwy......aaaaaaaaaaaaaaaaaaaaaaaaeeeeeeee"
                                       "eeeeeeeeiiiioooooooooooooooooooooooouuuuuuuuuuuuuuyyyyyyyy......"};

// Ties each table to its range, 400 and 256 entries: one letter too many or too few would shift
// every later code point onto a wrong base.
static_assert(kLatin.letters.size() == 0x250 - 0xC0 && kLatinAdditional.letters.size() == 0x100);

bool isCombiningMark(char32_t cp) {
  return (cp >= 0x0300 && cp <= 0x036F) || (cp >= 0x1AB0 && cp <= 0x1AFF) || (cp >= 0x1DC0 && cp <= 0x1DFF) ||
         (cp >= 0x20D0 && cp <= 0x20FF) || (cp >= 0xFE20 && cp <= 0xFE2F);
}

char32_t foldOne(char32_t cp) {
  // Must come before the upper-case test: full-width U+FF21 becomes "A" here and "a" on the next
  // line.
  if (cp >= 0xFF01 && cp <= 0xFF5E) cp -= 0xFEE0;  // full-width forms of ASCII
  if (cp >= 'A' && cp <= 'Z') return cp - 'A' + 'a';
  for (const BaseLetters* range : {&kLatin, &kLatinAdditional}) {
    if (cp >= range->first && cp < range->first + range->letters.size()) {
      // For U+00E9 the index is 0xE9 - 0xC0 = 41, which holds "e"; the multiplication sign U+00D7,
      // at 23, holds "." and is returned unchanged.
      const char base = range->letters[cp - range->first];
      return base == '.' ? cp : static_cast<char32_t>(base);
    }
  }
  return cp;
}

}  // namespace

std::u32string FoldedText::fold(std::string_view utf8) {
  std::u32string out;
  for (char32_t cp : platform::utf::decode(utf8))
    if (!isCombiningMark(cp)) out.push_back(foldOne(cp));
  return out;
}

bool FoldedText::beginsWith(std::string_view text, std::string_view prefix) {
  const std::u32string p = fold(prefix);
  const std::u32string t = fold(text);
  // Lengths are compared after folding, since dropped marks and multi-byte letters make the UTF-8
  // sizes differ.
  return t.size() >= p.size() && t.compare(0, p.size(), p) == 0;
}

}  // namespace lumo
