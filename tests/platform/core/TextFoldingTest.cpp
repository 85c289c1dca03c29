/*
 * Compares a table of inputs with their folded forms byte for byte, then checks a prefix test on a
 * few pairs. An empty text folds to an empty one.
 */
#include <gtest/gtest.h>

#include "platform/core/TextFolding.h"

namespace lumo::platform {
namespace {

TEST(TextFoldingTest, LatinLettersLoseCaseAndDiacriticsOtherTextStandsForItself) {
  const struct {
    const char *text, *folded;
  } cases[] = {
      {"BeiJing", "beijing"},
      {"BĚI", "bei"},
      {"ÀÉÎÕÜÇÑÝ", "aeioucny"},
      {"e\xCC\x81"
       "cole",
       "ecole"},  // a combining acute accent
      {"Straße ẞ", "strasse ss"},
      {"Łódź Øresund Đà Nẵng", "lodz oresund da nang"},
      {"İstanbul ı", "istanbul i"},
      {"Æ", "æ"},
      {"北京 b\"*?", "北京 b\"*?"},
      {"ok\xFF", "ok\xEF\xBF\xBD"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(foldedForSearch(c.text), c.folded) << c.text;
  EXPECT_TRUE(beginsWithFolded("Zürich", "zu"));
  // The prefix is folded too: "BĚ" becomes "be", which begins "beijing".
  EXPECT_TRUE(beginsWithFolded("beijing", "BĚ"));
  EXPECT_FALSE(beginsWithFolded("be", "bei"));
}

}  // namespace
}  // namespace lumo::platform
