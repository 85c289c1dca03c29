#include "shell/home/SHHELPView.h"

#include <cmath>
#include <string>

#include "foundation/protocol/GlobalInfo.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Text.h"
#include "platform/ui/ViewController.h"
#include "shell/ImageUtils.h"
#include "shell/OEM.h"

namespace lumo {

using namespace lumo::platform;

namespace {

constexpr const char* kHelpTextColor = "ddccff";
constexpr const char* kButtonNormal = "button1-normal.png";
constexpr const char* kButtonTouch = "button1-touch.png";
// "%d. 使用本服务需预先注册为%@用户，注册请按", filled in pieces.
constexpr const char* kHintBeforeName = ". 使用本服务需预先注册为";
constexpr const char* kHintAfterName = "用户，注册请按";

Color helpColor() {
  return UtilsUI::colorWithHexString(kHelpTextColor).value_or(Color::white());
}

int linesFor(double height, double lineHeight) {
  return lineHeight > 0 ? static_cast<int>(std::floor(height / lineHeight)) : 0;
}

}  // namespace

SHHELPView::SHHELPView(Rect frame, const std::string& textKey, bool) : View(frame) {
  auto text = GlobalInfo::getHelpInfo(textKey);
  // An empty entry counts as no text: the box would otherwise show a bare 20-point strip of its picture.
  if (!text || text->empty()) {
    setBackgroundColor(Color::clear());
    return;
  }
  const Font font = Font::system(13);
  // Measured wrapped: the platform's clip measure keeps a paragraph on one line, which would cut a
  // long help text off at the box's edge (the label clips only what runs past its last line).
  const Size size = TextMetrics::measure(*text, font, {frame.width() - 20, 10000}, LineBreakMode::WordWrap);
  auto label = createLabel(Rect(10, 10, size.width, size.height), *text, helpColor(), font, false);
  label->setOutletName("helpText");
  label->setLineBreakMode(LineBreakMode::Clip);
  label->setNumberOfLines(0);
  addSubview(label);
  setFrame(Rect(frame.x(), frame.y(), frame.width(), size.height + 20));
  addBackground();
}

SHHELPView::SHHELPView(Rect frame, const std::string& title, bool showRegister, int index, int type)
    : View(frame), title_(title), viewType_(type) {
  const double w = frame.width();
  const Font font = Font::system(13);
  // One line of the title's font: a title with a line break still counts its lines by it.
  const double line = font.lineHeight();
  setBackgroundColor(Color::clear());
  double y = 5;

  // Title and hint are measured wrapped, as the first form's text: the hint's last line holds
  // only its end, where the button stands (the truncation applies to a last line only).
  const Size titleSize = TextMetrics::measure(title, font, {w - 15, 999}, LineBreakMode::WordWrap);
  auto titleLabel = createLabel(Rect(10, y, w - 15, titleSize.height), title, helpColor(), font, false);
  titleLabel->setOutletName("helpTitle");
  titleLabel->setNumberOfLines(linesFor(titleSize.height, line));
  addSubview(titleLabel);
  y += titleSize.height;

  if (showRegister) {
    // Built as a string, not into a fixed buffer: a long edition name would cut the hint's end.
    const std::string hint =
        std::to_string(index) + kHintBeforeName + OEM::valueFor("name").value_or("") + kHintAfterName;
    const Size hintSize = TextMetrics::measure(hint, font, {w - 15, 999}, LineBreakMode::WordWrap);
    auto hintLabel = createLabel(Rect(10, y, w - 15, hintSize.height), hint, Color::black(), font, false);
    hintLabel->setOutletName("registerHint");
    hintLabel->setNumberOfLines(linesFor(hintSize.height, line));
    addSubview(hintLabel);
    // The hint ends in "注册请按": the button follows it on the hint's own last line, 15 points
    // under the hint's top, not below the hint.
    y += 15;
    const Size textSize = TextMetrics::measure(kRegisterTitle, font);
    auto button = std::make_shared<Button>(ButtonType::Custom);
    setImgeButton(Rect(65, y, textSize.width + 6, textSize.height + 6), *button, kButtonNormal, kButtonTouch,
                  kRegisterTag, std::string(kRegisterTitle), Color::rgb(0.2, 0, 0), font);
    addSubview(button);
    y += 5 + button->frame().height();
  } else {
    y += 5;
  }

  if (viewType_ == 11) {
    const Size textSize = TextMetrics::measure(kCallTitle, font);
    auto button = std::make_shared<Button>(ButtonType::Custom);
    setImgeButton(Rect(168, 111, textSize.width + 6, textSize.height + 6), *button, kButtonNormal,
                  kButtonTouch, kCallTag, std::string(kCallTitle), Color::rgb(0.2, 0, 0), font);
    addSubview(button);
  }

  helpy_ = y;
  setFrame(Rect(frame.x(), frame.y(), w, helpy_));
  addBackground();
}

void SHHELPView::addBackground() {
  auto background = std::make_shared<ImageView>(bounds());
  background->setOutletName("helpBackground");
  // A table resizes its footer to its own width: the picture follows, so it stays over the whole box.
  background->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
  background->setImage(Image::named(kBackground)->stretchable(5, 5));
  insertSubview(background, 0);
}

void SHHELPView::showIn(View& container, Point pos, Size origSize) {
  setFrame(Rect(pos, frame().size));
  container.addSubview(sharedSelf());
  if (auto* scroll = dynamic_cast<ScrollView*>(&container)) {
    const double growth = std::max(0.0, frame().height() - origSize.height + 20);
    Size content = scroll->contentSize();
    content.height += growth;
    scroll->setContentSize(content);
  }
}

std::shared_ptr<Label> SHHELPView::createLabel(Rect frame, const std::string& text, Color textColor,
                                               Font font, bool) {
  auto label = std::make_shared<Label>(frame);
  label->setText(text);
  label->setFont(font);
  label->setTextColor(textColor);
  label->setBackgroundColor(Color::clear());
  return label;
}

void SHHELPView::setImgeButton(Rect frame, Button& button, const std::string& normal,
                               const std::string& highlighted, int tag,
                               const std::optional<std::string>& title, Color titleColor, Font font) {
  button.setFrame(frame);
  button.setTag(tag);
  button.setBackgroundImage(Image::named(normal), StateNormal);
  button.setBackgroundImage(Image::named(highlighted), StateHighlighted);
  SHHELPView* box = this;
  // The delegate is read at the touch, not when the button is made: the box makes its buttons
  // before anyone can set a delegate, so one bound here would never hear a press.
  button.addTarget(TouchDown, [box](Control& c) {
    auto& pressed = static_cast<Button&>(c);
    if (auto* d = box->delegate_.get()) {
      d->registButtonAction(pressed);
      return;
    }
    // Without a delegate the press travels up from the box (each view, then the screen whose view
    // it is) to the first one that answers it, as a rule the screen showing the box.
    for (View* p = box; p; p = p->superview()) {
      if (auto* d = dynamic_cast<registQBdelegte*>(p)) {
        d->registButtonAction(pressed);
        return;
      }
      if (auto* d = dynamic_cast<registQBdelegte*>(p->viewController())) {
        d->registButtonAction(pressed);
        return;
      }
    }
  });
  if (title) {
    button.setTitle(*title, StateNormal);
    button.setTitleColor(titleColor, StateNormal);
    button.titleLabel().setFont(font);
    button.titleLabel().setBackgroundColor(Color::clear());
  }
}

}  // namespace lumo
