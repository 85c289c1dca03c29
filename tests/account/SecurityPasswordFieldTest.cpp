// The secure password field's own keyboard: the digit pad's shuffled grid, the sign and letter
// pads, pad switching, shift lock, delete and confirm.
#include <algorithm>
#include <set>

#include "account/SecurityPasswordField.h"
#include "platform/ui/UI.h"
#include "support/LumoTest.h"

namespace lumo {
namespace {

using platform::Button;
using platform::Rect;

// Each test gets a new field in a shown window and drives its keyboard in one of two ways.
// pressKey presses a key by its title without needing its position, while UiDriver taps and types
// as a user would, through the panel on screen. Rebuilding the keyboard resets the pad, the shift
// state and the digit order, so tests that depend on these must not redraw the field or set its
// text midway.
class SecurityPasswordFieldTest : public testing::LumoTest {
 protected:
  void SetUp() override {
    LumoTest::SetUp();
    screen_ = std::make_shared<platform::ViewController>("FieldScreen");
    field_ = std::make_shared<SecurityPasswordField>(Rect(20, 20, 280, 44));
    field_->setOutletName("psd");
    screen_->view().addSubview(field_);
    window_ = platform::UiDriver::showRoot(screen_, false);
  }

  // The tag must belong to a button inside the pad, because the result of the cast is dereferenced
  // directly.
  Button& key(platform::View& pad, int tag) { return *dynamic_cast<Button*>(pad.viewWithTag(tag)); }
  // Returns the field's whole text, not just what these keys added, so expectations in a later
  // call include what was typed before.
  std::string typed(const std::vector<std::string>& keys) {
    for (auto& k : keys) EXPECT_TRUE(field_->pressKey(k)) << k;
    return field_->text();
  }

  // Members are destroyed in reverse order, so the window's pointer is released before those of
  // the field and the screen.
  std::shared_ptr<platform::ViewController> screen_;
  std::shared_ptr<SecurityPasswordField> field_;
  std::shared_ptr<platform::Window> window_;
};

TEST_F(SecurityPasswordFieldTest, DigitPadHoldsEachDigitOnceInRowsOfFourFourAndTwo) {
  ASSERT_TRUE(field_->inputView());
  EXPECT_EQ(field_->inputView()->frame(), Rect(0, 0, 320, 216));
  // The package's background tile, repeated.
  ASSERT_TRUE(field_->inputView()->backgroundPattern());
  EXPECT_TRUE(field_->inputView()->backgroundPattern()->found());
  EXPECT_EQ(field_->inputView()->backgroundPattern()->name(), "kb_bg.png");
  auto* pad = field_->numbersPad();
  ASSERT_TRUE(pad);
  EXPECT_EQ(pad->tag(), SecurityPasswordField::kNumbersPadTag);
  auto order = field_->digitOrder();
  ASSERT_EQ(order.size(), 10u);
  // Ten entries that form a set of ten different digits mean each occurs once; a repeated digit
  // would make the set smaller.
  EXPECT_EQ(std::set<std::string>(order.begin(), order.end()),
            (std::set<std::string>{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}));
  std::vector<Rect> frames;
  // Filtering by tag leaves out the delete key, which shares the pad but has its own frame,
  // checked last.
  for (auto& sub : pad->subviews())
    if (sub->tag() == SecurityPasswordField::kCharacterKeyTag) frames.push_back(sub->frame());
  // Keys are 66 by 41 with gaps of 10, so columns are 76 apart and rows 51, starting at (10, 12).
  // The seventh key is in the second row, third column: x = 10 + 2 * 76 = 162, y = 12 + 51 = 63.
  const std::vector<Rect> expected = {
      {10, 12, 66, 41}, {86, 12, 66, 41},  {162, 12, 66, 41}, {238, 12, 66, 41}, {10, 63, 66, 41},
      {86, 63, 66, 41}, {162, 63, 66, 41}, {238, 63, 66, 41}, {10, 114, 66, 41}, {86, 114, 66, 41}};
  EXPECT_EQ(frames, expected);
  // Delete fills the two places left in the last row: 66 + 10 + 66 = 142 wide.
  EXPECT_EQ(pad->viewWithTag(SecurityPasswordField::kDeleteTag)->frame(), Rect(162, 114, 142, 41));
}

TEST_F(SecurityPasswordFieldTest, EachBuildDrawsTheDigitOrderAnew) {
  std::set<std::vector<std::string>> orders;
  for (int i = 0; i < 8; ++i) {
    // Marking the field for display rebuilds the keyboard at once, so the new order can be read on
    // the next line.
    field_->setNeedsDisplay();
    orders.insert(field_->digitOrder());
  }
  // Equal orders collapse in the set, so this fails only if all eight builds came out the same,
  // which a real shuffle of ten digits practically never gives.
  EXPECT_GT(orders.size(), 1u);
}

TEST_F(SecurityPasswordFieldTest, OnlyItsOwnKeysKeepTheKeyboardInUse) {
  field_->becomeFirstResponder();
  // Leaves the letter pad open with shift on, the opposite of a fresh keyboard. "Q" being found
  // shows that typing a key changes the text without causing a rebuild.
  typed({"字母", "shift", "Q"});
  // A text set by the screen redraws the field: a fresh keyboard, digits shown, shift off.
  field_->setText("");
  EXPECT_FALSE(field_->numbersPad()->isHidden());
  EXPECT_TRUE(field_->charactersPad()->isHidden());
  EXPECT_FALSE(key(*field_->charactersPad(), SecurityPasswordField::kShiftTag).isSelected());
  // The panel must show the new keyboard, not the one that was up before the text was set.
  EXPECT_EQ(platform::InputPanel::shown()->subviews().front(), field_->inputView());
}

TEST_F(SecurityPasswordFieldTest, NewKeyboardShowsDigitsWithTheMarkerOverDigits) {
  EXPECT_FALSE(field_->numbersPad()->isHidden());
  EXPECT_TRUE(field_->charactersPad()->isHidden());
  EXPECT_TRUE(field_->signsPad()->isHidden());
  auto* marker = dynamic_cast<Button*>(field_->segSection()->viewWithTag(SecurityPasswordField::kMarkerTag));
  ASSERT_TRUE(marker);
  EXPECT_EQ(marker->currentTitle(), "数字");
  EXPECT_EQ(marker->frame().x(), 10);
  // The current pad is shown by the marker alone; these buttons are not put into the selected
  // state.
  for (int tag : {201, 202, 203}) EXPECT_FALSE(key(*field_->segSection(), tag).isSelected());
  // Before a pad button is pressed both separators show. Pressing "数字" later hides the second one,
  // so a fresh keyboard is not quite the same as one switched back to digits.
  EXPECT_FALSE(field_->segSection()->viewWithTag(501)->isHidden());
  EXPECT_FALSE(field_->segSection()->viewWithTag(502)->isHidden());
}

TEST_F(SecurityPasswordFieldTest, PadButtonsShowTheirPadSeparatorsAndMarker) {
  struct Case {
    std::string button;
    int shownPad;
    bool firstSeparator, secondSeparator;
    double markerX;
  };
  // The marker is 75 wide and moves in steps of 75: 10, 85, 160. Either end hides one separator
  // and the middle hides both. Digits come last because the keyboard starts there, so each press
  // is a real change.
  const Case cases[] = {
      {"符号", 103, false, true, 160},
      {"字母", 102, false, false, 85},
      {"数字", 101, true, false, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    ASSERT_TRUE(field_->pressKey(c.button));
    for (int pad : {101, 102, 103})
      EXPECT_EQ(field_->btnSection()->viewWithTag(pad)->isHidden(), pad != c.shownPad);
    EXPECT_EQ(field_->segSection()->viewWithTag(501)->isHidden(), !c.firstSeparator);
    EXPECT_EQ(field_->segSection()->viewWithTag(502)->isHidden(), !c.secondSeparator);
    auto& marker = key(*field_->segSection(), SecurityPasswordField::kMarkerTag);
    EXPECT_EQ(marker.currentTitle(), c.button);
    EXPECT_EQ(marker.frame(), Rect(c.markerX, 0, 75, 41));
  }
}

TEST_F(SecurityPasswordFieldTest, ShiftIsALockThatSurvivesTypingAndPadSwitches) {
  field_->becomeFirstResponder();
  // The first shift stays on for both B and C, and the second one turns it off again before d.
  EXPECT_EQ(typed({"字母", "a", "shift", "B", "C", "shift", "d"}), "aBCd");
  ASSERT_TRUE(field_->pressKey("shift"));
  // With shift on, the key titles themselves change: a key is found as "Q" and no longer as "q".
  for (char letter : std::string("qwertyuiopasdfghjklzxcvbnm")) {
    EXPECT_TRUE(field_->keyWithTitle(std::string(1, static_cast<char>(letter - 'a' + 'A')))) << letter;
    EXPECT_FALSE(field_->keyWithTitle(std::string(1, letter))) << letter;
  }
  // Z is found after a trip to the digit pad with no new press of shift, and is added to the text
  // already there.
  EXPECT_EQ(typed({"数字", "字母", "Z"}), "aBCdZ");
  auto& shift = key(*field_->charactersPad(), SecurityPasswordField::kShiftTag);
  EXPECT_TRUE(shift.isSelected());
}

TEST_F(SecurityPasswordFieldTest, SignsAndDigitsAppendTheirTitles) {
  field_->becomeFirstResponder();
  // The digit order is random, so the expected text is built from whichever digit comes first.
  auto digit = field_->digitOrder().front();
  EXPECT_EQ(typed({digit, "符号", "!", "?", "%"}), digit + "!?%");
}

TEST_F(SecurityPasswordFieldTest, DeleteRemovesOneCharacterAndIgnoresAnEmptyField) {
  field_->becomeFirstResponder();
  // Delete on an empty field still counts as a key that was pressed; it just changes nothing.
  EXPECT_EQ(typed({"清除"}), "");
  EXPECT_EQ(typed({"字母", "x", "y", "清除"}), "x");
  // The first delete removes the "x" left over from the line above, the second finds the field
  // empty.
  EXPECT_EQ(typed({"清除", "清除"}), "");
}

TEST_F(SecurityPasswordFieldTest, ConfirmEndsEditingWithoutTouchingTheText) {
  field_->becomeFirstResponder();
  typed({"字母", "k"});
  ASSERT_TRUE(field_->isFirstResponder());
  ASSERT_TRUE(field_->pressKey("确定"));
  EXPECT_FALSE(field_->isFirstResponder());
  EXPECT_EQ(field_->text(), "k");
}

// A delegate that refuses every change: keys of the secure keyboard do not ask it.
class RefusingDelegate : public platform::TextFieldDelegate {
 public:
  bool textField(platform::TextField&, platform::TextRange, const std::string&) override {
    ++asked;
    return false;
  }
  // Stays at 0 as long as the keys bypass the delegate; a key that did ask would also be refused
  // and leave the text unchanged.
  int asked = 0;
};

TEST_F(SecurityPasswordFieldTest, KeysAnnounceEachChangeWithoutAskingTheDelegate) {
  RefusingDelegate delegate;
  field_->setDelegate(&delegate);
  int changes = 0;
  field_->addTarget(platform::EditingChanged, [&](platform::Control&) { ++changes; });
  field_->becomeFirstResponder();
  EXPECT_EQ(typed({"字母", "a", "b", "清除", "清除", "清除"}), "");
  EXPECT_EQ(changes, 4);  // two letters, two deletes; the delete on an empty field changes nothing
  EXPECT_EQ(delegate.asked, 0);
}

TEST_F(SecurityPasswordFieldTest, ShowsWhereTheKeyboardComesAndIsTypedOnWithItsOwnKeys) {
  platform::UiDriver driver;
  ASSERT_TRUE(driver.tap("psd"));
  auto* panel = platform::InputPanel::shown();
  ASSERT_TRUE(panel);
  EXPECT_EQ(platform::InputPanel::owner(), field_.get());
  ASSERT_EQ(panel->subviews().size(), 1u);
  EXPECT_EQ(panel->subviews().front(), field_->inputView());
  // Its keys are tapped where they show.
  ASSERT_TRUE(driver.tap("字母"));
  EXPECT_FALSE(field_->charactersPad()->isHidden());
  ASSERT_TRUE(driver.tap("k"));
  EXPECT_EQ(field_->text(), "k");
  struct Case {
    const char* typed;
    const char* text;
    const char* detail;
  } cases[] = {
      {"a$中~", "ka", "1/4 keys accepted; on no key of its keyboard: $ 中 ~"},
      // Another pad, or the other case, is reached with the keys a person would press first.
      {"B1#c", "kaB1#c", "4/4 keys accepted"},
      {"\b", "kaB1#", "1/1 keys accepted"},
  };
  // The cases build on each other: the text goes from "k" to "ka", "kaB1#c" and "kaB1#", so their
  // order matters.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    auto r = driver.type("psd", c.typed);
    // Typing succeeds even when some characters have no key: in "a$中~" just the a is accepted and
    // the detail names the rest. "中" counts as one character, despite its several bytes.
    ASSERT_TRUE(r) << r.error;
    EXPECT_EQ(r.detail, c.detail);
    EXPECT_EQ(field_->text(), c.text);
  }
  // A keyboard built anew while the field is edited takes the old one's place at once.
  field_->setNeedsDisplay();
  ASSERT_TRUE(platform::InputPanel::shown());
  EXPECT_EQ(platform::InputPanel::shown()->subviews().front(), field_->inputView());
  ASSERT_TRUE(driver.tap("确定"));
  EXPECT_FALSE(platform::InputPanel::shown());
  EXPECT_EQ(field_->text(), "kaB1#");
}

TEST_F(SecurityPasswordFieldTest, LongPasswordsAreNeverRefused) {
  field_->becomeFirstResponder();
  field_->pressKey("字母");
  // The field sets no length limit that 200 characters would reach; the loop stops at the first
  // key refused.
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(field_->pressKey("m"));
  EXPECT_EQ(field_->text(), std::string(200, 'm'));
}

}  // namespace
}  // namespace lumo
