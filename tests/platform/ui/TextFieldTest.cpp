/*
 * Checks how a TextField negotiates editing with its delegate, the keyboard and the notification
 * center. Keys typed through the driver or inserted directly are put to the delegate as a range
 * and a replacement, and the text changes only if it agrees. RecordingDelegate logs these
 * questions in order and answers from its flags, so tests compare whole call sequences. The
 * fixture attaches it to `field` alone, leaving `other` as a second place for the focus to go.
 */
#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "platform/core/NotificationCenter.h"

namespace lumo::platform {
namespace {

using testsupport::UiTest;

// A delegate that records what it was asked and refuses what it is told to refuse.
class RecordingDelegate : public TextFieldDelegate {
 public:
  // Callbacks in the order received; a text change reads "change location,length 'text'", so
  // "change 1,0 'x'" is an insertion of x at 1.
  std::vector<std::string> calls;
  bool allowBegin = true, allowEnd = true;
  std::string refuse;  // keys refused

  bool textFieldShouldBeginEditing(TextField&) override {
    calls.push_back("shouldBegin");
    return allowBegin;
  }
  void textFieldDidBeginEditing(TextField&) override { calls.push_back("didBegin"); }
  bool textFieldShouldEndEditing(TextField&) override {
    calls.push_back("shouldEnd");
    return allowEnd;
  }
  void textFieldDidEndEditing(TextField&) override { calls.push_back("didEnd"); }
  bool textField(TextField&, TextRange r, const std::string& s) override {
    calls.push_back("change " + std::to_string(r.location) + "," + std::to_string(r.length) + " '" + s + "'");
    // The empty check keeps deletions allowed: a deletion arrives as an empty string, which find()
    // locates in any string, so without it every deletion would be refused.
    return refuse.find(s) == std::string::npos || s.empty();
  }
  bool textFieldShouldReturn(TextField&) override {
    calls.push_back("return");
    return true;
  }
};

class TextFieldTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    screen = std::make_shared<ViewController>();
    field = std::make_shared<TextField>(Rect(0, 0, 200, 30));
    field->setOutletName("field");
    other = std::make_shared<TextField>(Rect(0, 40, 200, 30));
    other->setOutletName("other");
    screen->view().addSubview(field);
    screen->view().addSubview(other);
    field->setDelegate(&delegate);
    window = UiDriver::showRoot(screen, false);
  }
  std::shared_ptr<ViewController> screen;
  std::shared_ptr<TextField> field, other;
  std::shared_ptr<Window> window;
  RecordingDelegate delegate;
};

TEST_F(TextFieldTest, TypingAsksTheDelegateKeyByKeyAndKeepsRefusedKeysOut) {
  delegate.refuse = "x";
  int changed = 0;
  field->addTarget(EditingChanged, [&](Control&) { ++changed; });
  // "x" is asked about at location 1 and refused, so the cursor stays there and "2" is asked about
  // at 1 as well. Only the two accepted keys fire EditingChanged.
  auto r = driver.type("field", "1x2");
  ASSERT_TRUE(r) << r.error;
  EXPECT_EQ(field->text(), "12");
  EXPECT_EQ(r.detail, "2/3 keys accepted");
  EXPECT_EQ(changed, 2);
  std::vector<std::string> expected = {"shouldBegin", "didBegin", "change 0,0 '1'", "change 1,0 'x'",
                                       "change 1,0 '2'"};
  EXPECT_EQ(delegate.calls, expected);
}

TEST_F(TextFieldTest, RangesFollowTheCursorInUtf16Units) {
  field->setText("a😀");
  ASSERT_TRUE(field->becomeFirstResponder());
  // Taking the focus has already logged shouldBegin and didBegin; clearing them leaves just the
  // two edits to compare.
  delegate.calls.clear();
  // The text is three units long, one for "a" and two for the emoji, so a single backspace asks to
  // replace range 1,2 with nothing.
  field->deleteBackward();  // the emoji: two units
  field->setSelectedRange({0, 0});
  field->insertText("z");
  std::vector<std::string> expected = {"change 1,2 ''", "change 0,0 'z'"};
  EXPECT_EQ(delegate.calls, expected);
  EXPECT_EQ(field->text(), "za");
}

TEST_F(TextFieldTest, RefusedFocusMeansNoTyping) {
  // Typing needs the focus first, so this refusal makes the driver report failure before a key
  // reaches the text or the keyboard appears.
  delegate.allowBegin = false;
  auto r = driver.type("field", "1");
  EXPECT_FALSE(r);
  EXPECT_EQ(field->text(), "");
  EXPECT_FALSE(Keyboard::isVisible());
}

TEST_F(TextFieldTest, MovingBetweenFieldsKeepsTheKeyboardAndPostsEndEditingOnce) {
  std::vector<std::string> notes;
  auto& nc = NotificationCenter::defaultCenter();
  for (auto* n : {kKeyboardWillShowNotification, kKeyboardWillHideNotification,
                  kTextFieldTextDidEndEditingNotification})
    nc.addObserver(this, n, [&notes](const Notification& x) { notes.push_back(x.name); });

  ASSERT_TRUE(driver.tap("field"));
  ASSERT_TRUE(driver.tap("other"));
  EXPECT_TRUE(other->isFirstResponder());
  EXPECT_FALSE(field->isEditing());
  ASSERT_TRUE(driver.endEditing());
  // Each field posts its own end of editing, while the keyboard shows once and hides once: nothing
  // is posted for it when the focus moves from one field to the other.
  std::vector<std::string> expected = {kKeyboardWillShowNotification, kTextFieldTextDidEndEditingNotification,
                                       kTextFieldTextDidEndEditingNotification,
                                       kKeyboardWillHideNotification};
  EXPECT_EQ(notes, expected);
  nc.removeObserver(this);
}

TEST_F(TextFieldTest, ADelegateThatRefusesToEndKeepsTheFocusUnlessForced) {
  ASSERT_TRUE(field->becomeFirstResponder());
  delegate.allowEnd = false;
  EXPECT_FALSE(other->becomeFirstResponder());
  EXPECT_TRUE(field->isFirstResponder());
  // Passing true overrides the delegate's refusal, which has just stopped `other` from taking the
  // focus.
  EXPECT_TRUE(screen->view().endEditing(true));
  EXPECT_FALSE(field->isFirstResponder());
  EXPECT_FALSE(Keyboard::isVisible());
}

TEST_F(TextFieldTest, AGoneDelegateIsNotCalled) {
  auto shortLived = std::make_unique<RecordingDelegate>();
  other->setDelegate(shortLived.get());
  // The field was given a raw pointer and does not own the delegate; once the delegate is
  // destroyed, the field has to report null and accept keys without asking.
  shortLived.reset();
  EXPECT_EQ(other->delegate(), nullptr);
  ASSERT_TRUE(driver.type("other", "ok"));
  EXPECT_EQ(other->text(), "ok");
}

TEST_F(TextFieldTest, SecureTextIsMaskedOnScreenAndPlaceholderShownWhenEmpty) {
  other->setPlaceholder("请输入密码");
  EXPECT_NE(driver.screenText().find("field other: (请输入密码)"), std::string::npos);
  other->setSecureTextEntry(true);
  ASSERT_TRUE(driver.type("other", "abc"));
  auto text = driver.screenText();
  // One dot stands for each of the three characters, and the typed text must not appear anywhere
  // on the screen.
  EXPECT_NE(text.find("●●●"), std::string::npos);
  EXPECT_EQ(text.find("abc"), std::string::npos);
}

TEST_F(TextFieldTest, ReturnKeyAsksTheDelegate) {
  // The newline acts as the return key: it reaches the delegate as a question of its own and is
  // not added to the text.
  ASSERT_TRUE(driver.type("field", "7\n"));
  EXPECT_EQ(delegate.calls.back(), "return");
  EXPECT_EQ(field->text(), "7");
}

}  // namespace
}  // namespace lumo::platform
