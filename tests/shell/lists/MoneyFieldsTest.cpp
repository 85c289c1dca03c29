// What the terminal types into a field that sets the money to pay is one paste, on every such
// field: an amount or a count ends as meant or stays as it was with a message saying why, never
// cut or rounded to another sum; a refusal is told even while the same message still shows. A
// count's keys follow its paste rule one by one.
#include "foundation/records/ModelRQOrder.h"
#include "shell/lists/AmountKeys.h"
#include "shell/lists/CountKeys.h"
#include "shell/lists/MoneyFields.h"

namespace lumo {
namespace {

using testing::MoneyField;

// With the shell's overlays on screen: a message still showing is what a repeated refusal meets.
class MoneyFieldsTest : public testing::MoneyFieldScreens {
 protected:
  AppWiring::Options wiring() const override { return {.featureScreens = false, .screenEffects = true}; }
};

// What a paste leaves: the text, or (none) the field as it was with `refusal` said.
struct Outcome {
  std::optional<std::string> shown;
  std::string refusal;
};
Outcome taken(std::string shown) {
  return {std::move(shown), {}};
}
Outcome refused(std::string why) {
  return {std::nullopt, std::move(why)};
}

TEST_F(MoneyFieldsTest, EveryFieldThatSetsMoneyTakesAPasteWholeOrNotAtAllAndSaysWhy) {
  struct Paste {
    std::string before;  // typed first, key by key
    std::string text;
    Outcome amount, count;
  };
  const std::string comma = amountkeys::noSeparator(",");
  const std::vector<Paste> pastes = {
      {"", "12", taken("12"), taken("12")},
      {"", "１２", taken("12"), taken("12")},
      {"", "007", taken("007"), taken("007")},
      {"", "12.5", taken("12.5"), refused(countkeys::kWholeOnly)},  // whole yuan: see below
      {"", "1,234.5", refused(comma), refused(countkeys::noSeparator(","))},
      // Three refusals with one message in a row: each is told although the first still shows.
      {"", "1e3", refused(amountkeys::kOnlyDigits), refused(countkeys::kOnlyDigits)},
      {"", "-5", refused(amountkeys::kOnlyDigits), refused(countkeys::kOnlyDigits)},
      {"", "0x10", refused(amountkeys::kOnlyDigits), refused(countkeys::kOnlyDigits)},
      {"", "1 2", refused(amountkeys::kNoSpaces), refused(countkeys::kNoSpaces)},
      {"5", "1,2", refused(comma), refused(countkeys::noSeparator(","))},
      {"1", "００", taken("100"), taken("100")},
  };
  for (const MoneyField& f : moneyFields()) {
    SCOPED_TRACE(f.screen);
    f.open();
    const bool count = f.kind == MoneyField::Kind::Count;
    const bool wholeYuan = f.kind == MoneyField::Kind::WholeYuan;
    // The field's largest value goes in; more is refused, never cut (a count without a limit
    // while typing takes it and leaves the range to its form).
    std::vector<Paste> table = pastes;
    const int64_t most = f.most.value_or(count ? 10 : 100000000);
    const std::string over = count ? "99999" : std::to_string(most) + "1";
    const Outcome above = !f.most && count ? taken(over)
                          : count          ? refused(countkeys::aboveMaximum(f.countName, most))
                                           : refused(amountkeys::aboveMaximum(most * 100));
    table.push_back({"", std::to_string(most), taken(std::to_string(most)), taken(std::to_string(most))});
    table.push_back({"", over, above, above});
    for (const Paste& p : table) {
      SCOPED_TRACE("pasted " + p.text + " after " + p.before);
      const Outcome& want = count                           ? p.count
                            : wholeYuan && p.text == "12.5" ? refused(amountkeys::kWholeYuan)
                                                            : p.amount;
      ASSERT_TRUE(driver.clearText(f.field)) << driver.screenText();
      ASSERT_TRUE(driver.typeKeys(f.field, p.before));
      const size_t said = shortMessages().size();
      ASSERT_TRUE(driver.type(f.field, p.text));
      EXPECT_EQ(textOf(f.field), want.shown.value_or(p.before));
      const auto messages = shortMessages();
      EXPECT_EQ(messages.size() > said ? messages.back() : std::string(), want.refusal);
    }
  }
}

// A count typed one key at a time follows the rule of its paste key by key: the point is refused
// at once ("5", ".", "5" leaves 55, never 5.5), a full-width digit is its digit, and every refused
// key says why with the words of a refused paste; the keys around it stay as typed.
TEST_F(MoneyFieldsTest, ACountsRefusedKeysSayWhyOneByOne) {
  struct Keys {
    std::string keys;
    std::string limited, unlimited;  // what a count with a limit of 100 / without one shows
    std::vector<std::string> limitedSaid, unlimitedSaid;
  };
  const std::string point = countkeys::kWholeOnly;
  const std::vector<Keys> table = {
      {"5.5", "55", "55", {point}, {point}},
      {"7.9", "79", "79", {point}, {point}},
      {"５", "5", "5", {}, {}},
      {"a", "", "", {countkeys::kOnlyDigits}, {countkeys::kOnlyDigits}},
      {",", "", "", {countkeys::noSeparator(",")}, {countkeys::noSeparator(",")}},
      {"1 2", "12", "12", {countkeys::kNoSpaces}, {countkeys::kNoSpaces}},
      {"1000", "100", "1000", {"@above"}, {}},
      {"1,234.5",
       "12",
       "12345",
       {countkeys::noSeparator(","), "@above", "@above", point, "@above"},
       {countkeys::noSeparator(","), point}},
  };
  for (const MoneyField& f : moneyFields()) {
    if (f.kind != MoneyField::Kind::Count) continue;
    SCOPED_TRACE(f.screen);
    f.open();
    for (const Keys& k : table) {
      SCOPED_TRACE("keys " + k.keys);
      ASSERT_TRUE(driver.clearText(f.field));
      const size_t said = shortMessages().size();
      ASSERT_TRUE(driver.typeKeys(f.field, k.keys));
      EXPECT_EQ(textOf(f.field), f.most ? k.limited : k.unlimited);
      std::vector<std::string> want = f.most ? k.limitedSaid : k.unlimitedSaid;
      for (auto& w : want)
        if (w == "@above") w = countkeys::aboveMaximum(f.countName, *f.most);
      const auto messages = shortMessages();
      EXPECT_EQ(
          std::vector<std::string>(messages.begin() + static_cast<std::ptrdiff_t>(said), messages.end()),
          want);
    }
    // The terminal's `type` of one key is that key: refused, it is told.
    ASSERT_TRUE(driver.clearText(f.field));
    const size_t said = shortMessages().size();
    auto answer = driver.type(f.field, ".");
    ASSERT_TRUE(answer);
    EXPECT_EQ(textOf(f.field), "");
    EXPECT_EQ(shortMessages().size(), said + 1);
    ASSERT_TRUE(driver.type(f.field, "５"));
    EXPECT_EQ(textOf(f.field), "5");
  }
}

// The count typed key by key is the count ordered: "5", ".", "5" orders 55 Q coins.
TEST_F(MoneyFieldsTest, KeyedQCoinsAreTheCoinsOrdered) {
  open(std::make_shared<QQCoinViewController>());
  ASSERT_TRUE(driver.type("QQTextField", "123456"));
  ASSERT_TRUE(driver.type("QQ2TextField", "123456"));
  ASSERT_TRUE(driver.typeKeys("qBNumTextField", "5.5"));
  ASSERT_TRUE(driver.tap("nextBtn"));
  idle();
  EXPECT_EQ(ModelRQOrder::shareModelOrder()->orderAmount, 5500);
}

// The Q coins a paste leaves are the coins ordered: "１２" orders 12 yuan; a refused "12.5" after
// it leaves the 12.
TEST_F(MoneyFieldsTest, PastedQCoinsAreTheCoinsOrdered) {
  open(std::make_shared<QQCoinViewController>());
  ASSERT_TRUE(driver.type("QQTextField", "123456"));
  ASSERT_TRUE(driver.type("QQ2TextField", "123456"));
  ASSERT_TRUE(driver.type("qBNumTextField", "１２"));
  ASSERT_TRUE(driver.type("qBNumTextField", "12.5"));
  EXPECT_EQ(shortMessages().back(), countkeys::kWholeOnly);
  ASSERT_TRUE(driver.tap("nextBtn"));
  idle();
  EXPECT_EQ(ModelRQOrder::shareModelOrder()->orderAmount, 1200);
}

}  // namespace
}  // namespace lumo
