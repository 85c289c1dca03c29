/*
 * Builds the labels, buttons and scroll views of screens laid out in code, and formats their card
 * numbers. The view builders share one pattern: make the view with its frame, name its outlet, add
 * it to the parent and return the shared pointer for the caller to keep. A form is built in order:
 * the scroll view, then its contents, then the content height, which is measured from the frames
 * present at that moment.
 */
#include "withdrawal/WithdrawalViews.h"

#include <algorithm>

#include "foundation/records/ModelUserInfo.h"
#include "foundation/services/Utilities.h"
#include "platform/core/RunLoop.h"
#include "platform/ui/Image.h"
#include "shell/ShellConstants.h"

namespace lumo::withdrawal {

using namespace lumo::platform;

std::shared_ptr<Label> addLabel(View& parent, const std::string& outlet, Rect frame,
                                const std::string& text) {
  auto label = std::make_shared<Label>(frame);
  label->setOutletName(outlet);
  label->setText(text);
  parent.addSubview(label);
  return label;
}

std::shared_ptr<Button> addMainButton(View& parent, const std::string& outlet, const std::string& title,
                                      Rect frame) {
  auto button = addButton(parent, outlet, title, frame);
  button->setBackgroundImage(Image::withColor(brandColor()), StateNormal);
  button->setCornerRadius(2.0);
  return button;
}

std::shared_ptr<KeyboardAvoidingScrollView> addFormScroll(View& root, const std::string& outlet) {
  auto scroll = std::make_shared<KeyboardAvoidingScrollView>(root.bounds());
  scroll->setOutletName(outlet);
  // The frame is a copy of the root's bounds at this moment; the mask is what makes it follow
  // later size changes.
  scroll->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
  root.addSubview(scroll);
  return scroll;
}

// Hidden subviews do not count, so it has to run again after a view is shown, hidden or moved.
// Visible bottoms at 120 and 300 with a hidden one at 400 give a height of 310; with nothing
// visible it is 10.
void fitFormContent(ScrollView& scroll) {
  double bottom = 0;
  for (const auto& v : scroll.subviews())
    if (!v->isHidden()) bottom = std::max(bottom, v->frame().maxY());
  scroll.setContentSize({scroll.frame().width(), bottom + 10});
}

void focusAfterReturn(ViewController& screen, TextField& next) {
  // Weak pointers keep the pending task from prolonging the life of the screen or the field. The
  // field is held as a View and cast back below, which holds because `next` is a TextField.
  std::weak_ptr<ViewController> weakScreen = screen.weak_from_this();
  std::weak_ptr<View> weakNext = next.weak_from_this();
  RunLoop::main().postDelayed(
      seconds(0.1),
      [weakScreen, weakNext] {
        auto field = weakNext.lock();
        if (weakScreen.lock() && field) static_cast<TextField&>(*field).becomeFirstResponder();
      },
      &screen, "nextField");
}

std::shared_ptr<Button> addButton(View& parent, const std::string& outlet, const std::string& title,
                                  Rect frame) {
  auto button = std::make_shared<Button>(frame);
  button->setOutletName(outlet);
  button->setTitle(title);
  parent.addSubview(button);
  return button;
}

// Eight digits give "1234 5678" with no space at the end, unlike handleCardNo. Groups are counted
// in bytes, not characters.
std::string groupedByFour(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); i += 4) {
    if (i) out += ' ';
    out += text.substr(i, 4);
  }
  return out;
}

std::string handleCardNo(const std::string& number) {
  std::string out = number;
  // Each space already inserted moves the next place along by one: for eight digits they go in at
  // 4 and 9, and by then 9 is the end of the text.
  for (size_t i = 0; i < number.size() / 4; ++i) out.insert(5 * i + 4, 1, ' ');
  return out;
}

// Drops only the ASCII space, while isBlank counts other white space too.
std::string withoutBlanks(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != ' ') out += c;
  return out;
}

bool isBlank(const std::string& text) {
  // Every white space of the platform's set counts, the full-width space of the Chinese keyboards too.
  return StringAdditions::isWhitespaceAndNewlines(text);
}

// A caller cannot tell an absent key from a stored empty text.
std::string loginRecordText(const std::string& key) {
  auto v = ModelUserInfo::valueOfUserInfoDicForKey(key);
  return v ? v->asString() : std::string();
}

}  // namespace lumo::withdrawal
