// What the terminal types into a field that sets the money to pay is one paste, on every such
// field: an amount or a count ends as meant or stays as it was with a message saying why, never
// cut or rounded to another sum; a refusal is told even while the same message still shows. The
// keys of a count keep their own rule.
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
      {"", "12.5", taken("12.5"), refused(countkeys::kWholeOnly)},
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
      const Outcome& want = count ? p.count : p.amount;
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

// Where a paste into a count is refused, the same text typed one key at a time keeps the count's
// own rule: a number field drops a key past its largest and a letter and takes one "." (editing
// closes it to a whole number); the gift-card quantity takes its keys as typed and its form
// refuses what is no count in range.
TEST_F(MoneyFieldsTest, ACountsKeysKeepTheirRuleWhereThePasteIsRefused) {
  const struct {
    const char* screen;
    const char* text;
    const char* keyed;
  } cases[] = {
      {"Q币充值", "99999", "99"},  {"Q币充值", "1e3", "13"},  {"Q币充值", "1,234.5", "12.5"},
      {"QQ飞车点券", "150", "15"}, {"京东E卡", "1,2", "1,2"},
  };
  for (const MoneyField& f : moneyFields()) {
    if (f.kind != MoneyField::Kind::Count) continue;
    f.open();
    for (const auto& c : cases) {
      if (c.screen != std::string(f.screen)) continue;
      SCOPED_TRACE(std::string(c.screen) + " " + c.text);
      ASSERT_TRUE(driver.clearText(f.field));
      size_t said = shortMessages().size();
      ASSERT_TRUE(driver.type(f.field, c.text));
      EXPECT_EQ(textOf(f.field), "");
      EXPECT_EQ(shortMessages().size(), said + 1);
      said = shortMessages().size();
      ASSERT_TRUE(driver.typeKeys(f.field, c.text));
      EXPECT_EQ(textOf(f.field), c.keyed);
      EXPECT_EQ(shortMessages().size(), said);
    }
  }
  ASSERT_TRUE(driver.tap("nextBtn"));
  idle();
  EXPECT_EQ(shortMessages().back(), ShoppingCardPayViewController::kBadQuantity);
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
