// Every amount field of the application types by one rule: full-width digits and the full stops
// of Chinese input read as meant; a comma, a space or a letter is refused with a message and the
// digits after it wait, so that a refused key never turns 12.50 into 1250; each field keeps its
// own largest amount. What the terminal types goes in as one paste: whole, or not at all.
#include "payment/PaymentViewController.h"
#include "shell/lists/AmountKeys.h"
#include "shell/lists/MoneyFields.h"

namespace lumo {
namespace {

class AmountKeysTest : public testing::MoneyFieldScreens {};

TEST_F(AmountKeysTest, EveryAmountFieldReadsKeysAsMeantOrRefusesThemAloud) {
  std::vector<testing::MoneyField> fields = moneyFields();
  std::erase_if(fields, [](const auto& f) { return f.kind == testing::MoneyField::Kind::Count; });
  struct Typed {
    std::string keys;
    std::string shown;
    std::string refusal;  // the last message, none when every key is taken
  };
  const std::string comma = amountkeys::noSeparator(","), fullComma = amountkeys::noSeparator("，");
  const std::vector<Typed> typings = {
      {"12.5", "12.5", ""},
      {"１２．５０", "12.50", ""},
      {"12。5", "12.5", ""},
      {"12,50", "12", comma},
      {"1，250", "1", fullComma},
      {"1 250", "1", amountkeys::kNoSpaces},
      {"12a3", "12", amountkeys::kOnlyDigits},
      {"1.2.3", "1.2", amountkeys::kOnePoint},
      {"1.234", "1.23", amountkeys::kTwoDecimals},
      {",5", "5", comma},  // nothing typed yet: no digit can slide into its place
  };
  // Pasted (the terminal's `type`): the field ends as it was or as what was typed, with the
  // message of the first character refused.
  const std::vector<Typed> pastes = {
      {"12.5", "12.5", ""},
      {"１２．５０", "12.50", ""},
      {"1,234.5", "", comma},
      {"1，250", "", fullComma},
      {"1 250", "", amountkeys::kNoSpaces},
      {"-5", "", amountkeys::kOnlyDigits},
      {"12a3", "", amountkeys::kOnlyDigits},
      {"1.2.3", "", amountkeys::kOnePoint},
      {"1.234", "", amountkeys::kTwoDecimals},
  };
  // A field of whole yuan (on its number pad) refuses the point: what differs from the above.
  const std::string whole = amountkeys::kWholeYuan;
  const std::vector<Typed> wholeTypings = {
      {"12.5", "12", whole}, {"１２．５０", "12", whole}, {"12。5", "12", whole},
      {"1.2.3", "1", whole}, {"1.234", "1", whole},
  };
  const std::vector<Typed> wholePastes = {
      {"12.5", "", whole},
      {"１２．５０", "", whole},
      {"1.2.3", "", whole},
      {"1.234", "", whole},
  };
  auto wholeYuan = [](std::vector<Typed> table, const std::vector<Typed>& differing) {
    for (auto& t : table)
      for (const auto& d : differing)
        if (d.keys == t.keys) t = d;
    return table;
  };
  for (const auto& f : fields) {
    SCOPED_TRACE(f.screen);
    f.open();
    const int64_t maxYuan = f.most.value_or(100000000);
    const std::string most = std::to_string(maxYuan);
    const bool wholeField = f.kind == testing::MoneyField::Kind::WholeYuan;
    for (const bool pasted : {false, true}) {
      std::vector<Typed> table = pasted ? pastes : typings;
      if (wholeField) table = wholeYuan(std::move(table), pasted ? wholePastes : wholeTypings);
      if (pasted) {
        table.push_back({most, most, ""});
        table.push_back({most + "1", "", amountkeys::aboveMaximum(maxYuan * 100)});
        table.push_back({"1234567890123", "", amountkeys::aboveMaximum(maxYuan * 100)});
      }
      for (const auto& t : table) {
        SCOPED_TRACE((pasted ? "pasted " : "keys ") + t.keys);
        ASSERT_TRUE(driver.clearText(f.field)) << driver.screenText();
        const size_t said = shortMessages().size();
        ASSERT_TRUE(pasted ? driver.type(f.field, t.keys) : driver.typeKeys(f.field, t.keys));
        EXPECT_EQ(textOf(f.field), t.shown);
        const auto messages = shortMessages();
        EXPECT_EQ(messages.size() > said ? messages.back() : std::string(), t.refusal);
      }
    }
    // A refused paste leaves the amount there was, and the keys typed next go on from it.
    ASSERT_TRUE(driver.clearText(f.field));
    ASSERT_TRUE(driver.type(f.field, "7"));
    ASSERT_TRUE(driver.type(f.field, "1,234.5"));
    EXPECT_EQ(textOf(f.field), "7");
    EXPECT_EQ(shortMessages().back(), comma);
    ASSERT_TRUE(driver.typeKeys(f.field, "5"));
    EXPECT_EQ(textOf(f.field), "75");
    // Key by key, the field's own largest amount: the key past it is refused with it.
    ASSERT_TRUE(driver.clearText(f.field));
    ASSERT_TRUE(driver.typeKeys(f.field, most + "1"));
    EXPECT_EQ(textOf(f.field), most);
    EXPECT_EQ(shortMessages().back(), amountkeys::aboveMaximum(maxYuan * 100));
  }
}

// After a refused key the person corrects the amount: a "." or a deletion lets digits in again.
TEST_F(AmountKeysTest, DigitsAfterARefusedKeyWaitUntilTheAmountIsCorrected) {
  open(std::make_shared<PaymentViewController>());
  const struct {
    const char* keys;
    const char* shown;
  } cases[] = {{"12,50.50", "12.50"}, {"12,50\b\b3", "3"}, {"12a\b5", "15"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    ASSERT_TRUE(driver.clearText("moneyTxt"));
    ASSERT_TRUE(driver.typeKeys("moneyTxt", c.keys));
    EXPECT_EQ(textOf("moneyTxt"), c.shown);
  }
}

}  // namespace
}  // namespace lumo
