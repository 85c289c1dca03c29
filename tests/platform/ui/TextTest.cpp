#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/AlertView.h"
#include "platform/ui/Bars.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressOverlay.h"
#include "platform/ui/Text.h"
#include "platform/ui/TextView.h"
#include "platform/ui/ViewController.h"

namespace lumo::platform {
namespace {

struct MeasureCase {
  const char* text;
  double fontSize;
  Size constraint;
  LineBreakMode mode;
  Size expected;
};

class MeasureTest : public ::testing::TestWithParam<MeasureCase> {};

TEST_P(MeasureTest, FixedWidthsPerScript) {
  auto& c = GetParam();
  EXPECT_EQ(TextMetrics::measure(c.text, Font::system(c.fontSize), c.constraint, c.mode), c.expected)
      << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, MeasureTest,
    ::testing::Values(
        // Latin half the size, CJK the full size; one line is ceil(1.2 x size).
        MeasureCase{"abcd", 20, {}, LineBreakMode::WordWrap, {40, 24}},
        MeasureCase{"登录", 20, {}, LineBreakMode::WordWrap, {40, 24}},
        MeasureCase{"返回a", 12, {}, LineBreakMode::WordWrap, {30, 15}},
        // Wrapping within 100 points: 13 CJK characters of 13 points take two lines.
        MeasureCase{"一二三四五六七八九十一二三", 13, {100, 10000}, LineBreakMode::WordWrap, {91, 32}},
        // Height cut to whole lines that fit (at least one).
        MeasureCase{"一二三四五六七八九十一二三", 13, {100, 20}, LineBreakMode::WordWrap, {91, 16}},
        // Clip keeps one line per explicit break and cuts the width.
        MeasureCase{"一二三四五六七八九十", 10, {50, 0}, LineBreakMode::Clip, {50, 12}},
        MeasureCase{"ab\ncdef", 10, {}, LineBreakMode::TruncateTail, {20, 24}},
        MeasureCase{"", 17, {}, LineBreakMode::WordWrap, {0, 21}}));

TEST(LabelTest, SizeToFitUsesFontAndLines) {
  Label l;
  l.setFont(Font::boldSystem(20));
  l.setText("转账");
  l.sizeToFit();
  EXPECT_EQ(l.frame().size, (Size{40, 24}));
}

struct Utf16Case {
  const char* text;
  TextRange range;
  const char* replacement;
  const char* expected;
};

class Utf16Test : public ::testing::TestWithParam<Utf16Case> {};

TEST_P(Utf16Test, ReplacesByUtf16Units) {
  auto& c = GetParam();
  EXPECT_EQ(utf::replaceUtf16(c.text, c.range, c.replacement), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Ranges, Utf16Test,
                         ::testing::Values(Utf16Case{"123", {3, 0}, "4", "1234"},
                                           Utf16Case{"123", {1, 1}, "", "13"},
                                           Utf16Case{"中文", {1, 0}, "x", "中x文"},
                                           // An emoji is two units: deleting both removes it whole.
                                           Utf16Case{"a😀b", {1, 2}, "", "ab"},
                                           // A range past the end is clamped.
                                           Utf16Case{"ab", {5, 3}, "c", "abc"}));

TEST(Utf16Test, LengthCountsSurrogatePairs) {
  EXPECT_EQ(utf::utf16Length("a😀中"), 4u);
  EXPECT_EQ(utf::characters("a😀中").size(), 3u);
  // Broken UTF-8 reads as replacement characters, never past the end.
  EXPECT_EQ(utf::decode(std::string("\xE4\xB8", 2)).size(), 2u);
}

TEST(Utf16Test, EditingRanges) {
  const size_t kHuge = SIZE_MAX;
  const struct {
    const char* text;
    TextRange range;
    TextRange clamped;
  } clamps[] = {
      {"abc", {1, 1}, {1, 1}}, {"abc", {5, 2}, {3, 0}}, {"a😀", {1, 9}, {1, 2}}, {"abc", {2, kHuge}, {2, 1}}};
  for (const auto& c : clamps) EXPECT_EQ(utf::clampRange(c.text, c.range), c.clamped) << c.text;

  const struct {
    const char* text;
    TextRange selection;
    std::optional<TextRange> deleted;
  } deletions[] = {{"abc", {0, 0}, std::nullopt},
                   {"abc", {3, 0}, TextRange{2, 1}},
                   {"a😀", {3, 0}, TextRange{1, 2}},
                   {"中文", {1, 0}, TextRange{0, 1}},
                   {"abc", {0, 2}, TextRange{0, 2}}};
  for (const auto& c : deletions)
    EXPECT_EQ(utf::backwardDeletionRange(c.text, c.selection), c.deleted) << c.text;
}

TEST(ColorTest, HexRoundTrip) {
  auto c = Color::fromHex("6f7278");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->hex(), "6F7278");
  EXPECT_FALSE(Color::fromHex("6f727"));
  EXPECT_FALSE(Color::fromHex("zz7278"));
}

}  // namespace
}  // namespace lumo::platform
