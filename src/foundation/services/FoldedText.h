#pragma once
// Text compared as a person reads it: a letter matches whatever its case and its accents, so that
// "bě", "BĚI" and "bé" all begin "Beijing". Used by the list filters that match a typed prefix.
#include <string>
#include <string_view>

namespace lumo {

struct FoldedText {
  // The text's code points with Latin letters (ASCII, Latin-1, Latin Extended-A and -B, Latin
  // Extended Additional, full-width forms) turned into their lower-case base letter and combining
  // marks left out; every other character stands for itself.
  static std::u32string fold(std::string_view utf8);
  // Whether `text` begins with `prefix` once both are folded; the prefix is literal (quotes, "*"
  // and "?" stand for themselves). An empty prefix begins every text.
  static bool beginsWith(std::string_view text, std::string_view prefix);
};

}  // namespace lumo
