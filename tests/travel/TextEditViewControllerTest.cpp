// The single-text entry screen: what reaches the opener on Done, Return and back, the keyboard it
// was opened with, and the view tag an opener of several fields reads back.
#include <gtest/gtest.h>

#include "platform/ui/NavigationController.h"
#include "support/AppTest.h"
#include "travel/TextEditViewController.h"

namespace lumo {
namespace {

using namespace lumo::platform;

// An opener that records what it was told and pops the editor as every opener does.
class Opener : public ViewController, public TextEditViewControllerDelegate {
 public:
  // Records tag and text in one string, as in "text:2:王五", so a single comparison covers both. The
  // editor does not close itself; the pop here does that.
  void textEditViewController(TextEditViewController& screen, const std::string& text) override {
    events.push_back("text:" + std::to_string(screen.view().tag()) + ":" + text);
    if (auto* nav = navigationController()) nav->popViewControllerAnimated(true);
  }
  std::vector<std::string> events;
};

// Adds the cancel callback that plain Opener leaves at its inherited default, so the two differ
// only in what back does.
class CancellingOpener : public Opener {
 public:
  void textEditViewControllerDidCancel(TextEditViewController& screen) override {
    events.push_back("cancel");
    if (auto* nav = navigationController()) nav->popViewControllerAnimated(true);
  }
};

class TextEditTest : public testing::AppTest {
 protected:
  // Shows `opener` and pushes an editor for it, tagged `tag` when not 0.
  std::shared_ptr<TextEditViewController> open(const std::shared_ptr<Opener>& opener, int tag = 0,
                                               int32_t keyboard = TextEditViewController::kDefaultKeyboard) {
    // The opener is shown first because the push needs its navigation controller.
    showInStack(opener);
    auto editor = std::make_shared<TextEditViewController>();
    editor->setDelegate(opener);
    // Must come before the tag is set: view() loads the view, and a keyboard type given after that
    // is ignored.
    editor->setKeyboardType(keyboard);
    if (tag) editor->view().setTag(tag);
    opener->navigationController()->pushViewController(editor, true);
    driver.runUntilIdle();
    return editor;
  }
  std::string top() const { return driver.topScreen()->className(); }
};

TEST_F(TextEditTest, DoneAndReturnHandBackTheTextAsTyped) {
  struct Case {
    const char* name;
    std::string typed;   // typed key by key, "\n" presses Return
    bool pressDone;
    std::string handed;  // what the opener receives
  } cases[] = {
      {"nothing typed, Done", "", true, ""},
      {"blanks kept", "  张三 ", true, "  张三 "},
      {"Return acts as Done", "李四\n", false, "李四"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto opener = std::make_shared<Opener>();
    auto editor = open(opener);
    EXPECT_EQ(editor->title(), "请输入文本");
    ASSERT_TRUE(editor->textView()->isFirstResponder());
    // An empty text skips the typing, so that row presses Done on an untouched editor.
    if (!c.typed.empty()) {
      ASSERT_TRUE(driver.type("textView", c.typed).ok);
    }
    if (c.pressDone) {
      ASSERT_TRUE(driver.tapBarItem(*editor->navigationItem().rightBarButtonItem()).ok);
    }
    driver.runUntilIdle();
    // Comparing the whole list also proves that the opener was told once. The tag is 0 because
    // open() set none.
    EXPECT_EQ(opener->events, std::vector<std::string>{"text:0:" + c.handed});
    // The Return that ends the entry must not stay behind in the text.
    EXPECT_EQ(editor->textView()->text().find('\n'), std::string::npos);
    EXPECT_EQ(top(), "Opener");
  }
}

TEST_F(TextEditTest, PastedLineBreaksStay) {
  auto opener = std::make_shared<Opener>();
  auto editor = open(opener);
  // The text goes in as one piece, as a paste does. A line break inside it is kept as content,
  // whereas "\n" typed as a key of its own finishes the entry.
  ASSERT_TRUE(editor->textView()->insertText("一行\n两行"));
  ASSERT_TRUE(driver.tapBarItem(*editor->navigationItem().rightBarButtonItem()).ok);
  EXPECT_EQ(opener->events, std::vector<std::string>{"text:0:一行\n两行"});
}

TEST_F(TextEditTest, BackCallsTheCancelOnlyWhereTheOpenerHasOne) {
  auto plain = std::make_shared<Opener>();
  open(plain);
  ASSERT_TRUE(driver.back().ok);
  driver.runUntilIdle();
  EXPECT_TRUE(plain->events.empty());
  // Without a cancel callback back does nothing visible: no event is recorded and the editor stays
  // on top, since leaving is up to the opener.
  EXPECT_EQ(top(), "TextEditViewController");

  auto cancelling = std::make_shared<CancellingOpener>();
  open(cancelling);
  ASSERT_TRUE(driver.back().ok);
  driver.runUntilIdle();
  // Back reports a cancel and no text, and the opener's own pop then brings it to the top.
  EXPECT_EQ(cancelling->events, std::vector<std::string>{"cancel"});
  EXPECT_EQ(top(), "CancellingOpener");
}

TEST_F(TextEditTest, TheTagTellsTheOpenerWhichFieldTheTextIsFor) {
  auto opener = std::make_shared<Opener>();
  open(opener, 2);
  ASSERT_TRUE(driver.type("textView", "王五\n").ok);
  // Tag 2 comes back with the text, which lets one opener serve several fields with one callback.
  EXPECT_EQ(opener->events, std::vector<std::string>{"text:2:王五"});
}

TEST_F(TextEditTest, KeyboardIsTakenOnlyBeforeTheViewLoads) {
  auto opener = std::make_shared<Opener>();
  auto editor = open(opener, 0, TextEditViewController::kDecimalPad);
  EXPECT_EQ(editor->textView()->keyboardType(), KeyboardType::DecimalPad);

  auto late = std::make_shared<TextEditViewController>();
  // Called for its effect: it loads the view, so the ASCII keyboard set next comes too late and
  // the default stays.
  late->view();
  late->setKeyboardType(TextEditViewController::kAsciiKeyboard);
  EXPECT_EQ(late->textView()->keyboardType(), KeyboardType::Default);
}

}  // namespace
}  // namespace lumo
