// Number and money fields: typing against the maximum, closing and opening rules, amounts in fen.
#include <gtest/gtest.h>

#include "platform/ui/UI.h"
#include "shell/lists/MoneyTextField.h"
#include "support/LumoTest.h"

namespace lumo {
namespace {

using namespace lumo::platform;

// A screen holding one field of each kind, in a window so that the fields draw.
class FieldScreen : public ViewController {
 public:
  void viewDidLoad() override {
    money = std::make_shared<MoneyTextField>(Rect(10, 10, 200, 30));
    money->setOutletName("money");
    number = std::make_shared<NumberTextField>(Rect(10, 50, 200, 30));
    number->setOutletName("number");
    other = std::make_shared<TextField>(Rect(10, 90, 200, 30));
    other->setOutletName("other");
    for (auto& f : {std::static_pointer_cast<View>(money), std::static_pointer_cast<View>(number),
                    std::static_pointer_cast<View>(other)})
      view().addSubview(f);
  }
  std::shared_ptr<MoneyTextField> money;
  std::shared_ptr<NumberTextField> number;
  std::shared_ptr<TextField> other;
};

class InputFields : public testing::LumoTest {
 protected:
  void SetUp() override {
    LumoTest::SetUp();
    screen = std::make_shared<FieldScreen>();
    window = UiDriver::showRoot(screen, false);
  }
  // Types key by key; returns the field's text.
  // Key by key, as on the phone's keyboard (the terminal's `type` pastes into an amount field).
  std::string typeInto(TextField& field, const std::string& keys) {
    driver.typeKeys(field, keys);
    return field.text();
  }
  std::string endEditing(TextField& field) {
    field.resignFirstResponder();
    return field.text();
  }
  // The screen ends editing by force (its endEditing, or leaving the screen): the field is not asked.
  std::string endEditingByForce(TextField& field) {
    screen->view().endEditing(true);
    return field.text();
  }
  std::shared_ptr<FieldScreen> screen;
  std::shared_ptr<Window> window;
  UiDriver driver;
};

TEST_F(InputFields, TypingKeepsTheValueWithinTheMaximum) {
  struct Case {
    const char* name;
    std::optional<std::string> max;
    std::string keys;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"up to the maximum", "50000", "500000", "50000"},
      {"a decimal past the maximum", "50000", "50000.5", "50000."},
      {"just under", "50000", "49999.99", "49999.99"},
      {"no maximum takes zeros only", std::nullopt, "00.05", "00.0"},
      {"second point refused", "100", "1.2.3", "1.23"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    screen->number->setText("");
    screen->number->setMaxNumber(c.max);
    EXPECT_EQ(typeInto(*screen->number, c.keys), c.text);
    screen->number->resignResponder(true);
  }
}

TEST_F(InputFields, TypedDigitGoesToTheEndWhateverTheCursor) {
  screen->number->setMaxNumber("100000");
  typeInto(*screen->number, "123");
  screen->number->setSelectedRange({1, 0});
  screen->number->insertText("4");
  EXPECT_EQ(screen->number->text(), "1234");
}

TEST_F(InputFields, FieldsInstallTheirRulesAndDecimalPad) {
  EXPECT_EQ(screen->money->keyboardType(), KeyboardType::DecimalPad);
  EXPECT_EQ(screen->money->delegate(), screen->money->obj());
  // A screen's own delegate is replaced at the next drawing.
  TextFieldDelegate other;
  screen->number->setDelegate(&other);
  screen->number->setNeedsDisplay();
  EXPECT_EQ(screen->number->delegate(), screen->number->obj());
  EXPECT_EQ(screen->money->textColor(), Color::fromHex("6f7278"));
  EXPECT_EQ(screen->money->textRectForBounds(Rect(0, 0, 100, 30)), Rect(5, 0, 90, 30));
}

TEST_F(InputFields, MoneyFieldClosesToTwoDecimalsAndReadsFen) {
  struct Case {
    std::string typed;
    std::string shown;
    int64_t fen;
  };
  const std::vector<Case> cases = {
      {"12.5", "￥12.50", 1250},
      {"0.29", "￥0.29", 29},
      {"12.", "￥12.00", 1200},
      {"", "", 0},
      // A third decimal is refused as it is typed: what is shown is what is charged.
      {"123.459", "￥123.45", 12345},
      {"12.345", "￥12.34", 1234},
      {"0.005", "", 0},
      // Only the keys of the number pad: no exponent, no sign, no letters; the digits after a
      // refused key do not take its place.
      {"1e2", "￥1.00", 100},
      {"-5", "￥5.00", 500},
  };
  screen->money->setMaxNumber("50000");
  for (bool byForce : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.typed + (byForce ? " (ended by force)" : ""));
      screen->money->setText("");
      typeInto(*screen->money, c.typed);
      EXPECT_EQ(byForce ? endEditingByForce(*screen->money) : endEditing(*screen->money), c.shown);
      EXPECT_EQ(screen->money->money(), c.fen);
    }
  }
  // Text set from code is read exactly too: more than two decimals, or no number, is no amount.
  for (const char* text : {"12.345", "1e2", "￥12.3.4", "abc"}) {
    screen->money->setText(text);
    EXPECT_EQ(screen->money->money(), 0) << text;
  }
  screen->money->setText("￥99999999.99");
  EXPECT_EQ(screen->money->money(), 9999999999);
}

TEST_F(InputFields, MoneyFieldReopens) {
  screen->money->setMaxNumber("50000");
  typeInto(*screen->money, "12.5");
  endEditing(*screen->money);
  // Editing again keeps the shown amount; a third decimal is refused, a deletion then a digit
  // drops the sign.
  EXPECT_EQ(typeInto(*screen->money, "3"), "￥12.50");
  EXPECT_EQ(typeInto(*screen->money, "\b3"), "12.53");
  EXPECT_EQ(endEditing(*screen->money), "￥12.53");
  screen->money->setText("￥0.00");
  EXPECT_EQ(typeInto(*screen->money, ""), "");
}

TEST_F(InputFields, NumberFieldClosesToWholeNumbersAboveTheMinimum) {
  struct Case {
    std::optional<std::string> min;
    std::string text;
    std::string closed;
  };
  const std::vector<Case> cases = {
      {"10", "9", ""},
      {"10", "10.6", "11"},
      {std::nullopt, "1 000", "1000"},
      {std::nullopt, "0", ""},
  };
  for (bool byForce : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.text + (byForce ? " (ended by force)" : ""));
      screen->number->setMinNumber(c.min);
      screen->number->becomeFirstResponder();
      screen->number->setText(c.text);
      EXPECT_EQ(byForce ? endEditingByForce(*screen->number) : endEditing(*screen->number), c.closed);
    }
  }
  screen->other->becomeFirstResponder();
  screen->other->setText("1 000");
  EXPECT_EQ(endEditing(*screen->other), "1 000");
}

}  // namespace
}  // namespace lumo
