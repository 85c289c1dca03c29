#include "travel/TextEditViewController.h"

#include "platform/ui/Image.h"
#include "shell/ScreenAction.h"
#include "shell/VKBarButtonItem.h"

namespace lumo {

using namespace lumo::platform;

namespace {

KeyboardType keyboardForCode(int32_t code) {
  // The platform's keyboards stop at the decimal pad; a code it has no keyboard for gets the default one.
  if (code < 0 || code > static_cast<int32_t>(KeyboardType::DecimalPad)) return KeyboardType::Default;
  return static_cast<KeyboardType>(code);
}

}  // namespace

void TextEditViewController::loadView() {
  auto root = std::make_shared<View>(Rect(0, 0, 320, 568));
  root->setBackgroundColor(Color::white());
  textView_ = std::make_shared<TextView>(Rect(10, 10, 300, 200));
  textView_->setOutletName("textView");
  textView_->setFont(Font::system(16));
  textView_->setDelegate(this);
  root->addSubview(textView_);
  setView(root);
}

void TextEditViewController::viewDidLoad() {
  ViewController::viewDidLoad();
  setTitle("请输入文本");
  setLeftItem(navigationItem(),
              std::make_shared<VKBarButtonItem>(Image::named("back.png"), BarButtonItemStyle::Plain,
                                                screenAction(this, &TextEditViewController::leftAction)));
  navigationItem().setRightBarButtonItem(std::make_shared<VKBarButtonItem>(
      BarButtonSystemItem::Done, screenAction(this, &TextEditViewController::rightAction)));
  textView_->setKeyboardType(keyboardForCode(keyboardType_));
}

void TextEditViewController::viewDidAppear(bool animated) {
  ViewController::viewDidAppear(animated);
  if (textView_) textView_->becomeFirstResponder();  // none once the view has unloaded
}

void TextEditViewController::viewDidUnload() {
  ViewController::viewDidUnload();
  textView_.reset();
}

void TextEditViewController::leftAction() {
  if (auto d = delegate_.lock()) d->textEditViewControllerDidCancel(*this);
}

void TextEditViewController::rightAction() {
  if (auto d = delegate_.lock())
    // No text view once the view has unloaded: the text is then the empty one.
    d->textEditViewController(*this, textView_ ? textView_->text() : std::string());
}

bool TextEditViewController::textView(TextView& view, TextRange, const std::string& replacement) {
  if (replacement == "\n") {
    rightAction();
    return false;
  }
  // A price typed "1,50" or in full-width digits would otherwise be stored as another amount than the one
  // typed, so an amount takes the keys of the amount fields' rule only.
  if (amount) return amountKeys_.apply(view, replacement, std::nullopt);
  return true;
}

}  // namespace lumo
