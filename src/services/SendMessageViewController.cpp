/*
 * Composes a text message from a template record and hands it to the SMS picker. viewDidLoad
 * spreads the record's two to four parts over fixed labels and input fields, hiding the views a
 * template does not use. The field delegate enforces the length limits taken from the same parts,
 * and messageBody joins the pieces again in screen order. Hidden state therefore matters beyond
 * looks: it decides which of the part 3 labels enter the message.
 */
#include "services/SendMessageViewController.h"

#include "platform/ui/Image.h"
#include "platform/ui/Text.h"
#include "shell/ScreenAction.h"
#include "withdrawal/FormRootView.h"
#include "withdrawal/WithdrawalViews.h"

namespace lumo {

using namespace lumo::platform;

SendMessageViewController::SendMessageViewController()
    : MessageSendViewController("SendMessageViewController") {}

void SendMessageViewController::loadView() {
  // A touch outside the fields puts the keyboard away.
  auto root = std::make_shared<withdrawal::FormRootView>(Rect(0, 0, 320, 568));
  part1Label_ = withdrawal::addLabel(*root, "part1Label", Rect(10, 20, 300, 30));
  part2BgView_ = std::make_shared<ImageView>(Rect(10, 60, 300, 40));
  part2BgView_->setOutletName("part2BgView");
  part2BgView_->setImage(Image::named("v2_label_bg.png"));
  root->addSubview(part2BgView_);
  part2Field_ = withdrawal::addField(*root, "part2Field", {}, Rect(10, 60, 300, 40));
  part3LeftLabel_ = withdrawal::addLabel(*root, "part3LeftLabel", Rect(10, 110, 140, 30));
  part3RightLabel_ = withdrawal::addLabel(*root, "part3RightLabel", Rect(160, 110, 150, 30));
  part4BgView_ = std::make_shared<ImageView>(Rect(10, 150, 300, 40));
  part4BgView_->setOutletName("part4BgView");
  part4BgView_->setImage(Image::named("v2_label_bg.png"));
  root->addSubview(part4BgView_);
  part4Field_ = withdrawal::addField(*root, "part4Field", {}, Rect(10, 150, 300, 40));
  auto sendBtn = withdrawal::addMainButton(*root, "sendBtn", "发送", Rect(10, 210, 300, 44));
  sendBtn->addTarget(TouchUpInside, screenAction(this, &SendMessageViewController::send), this);
  setView(root);
}

void SendMessageViewController::setTextField(TextField& field, int keyboardType) {
  // Keyboard type 0 means digits only; other values get the default keyboard.
  field.setKeyboardType(keyboardType == 0 ? KeyboardType::NumberPad : KeyboardType::Default);
}

void SendMessageViewController::setUpInput(TextField& field, const Value& part, int& limit) {
  field.setPlaceholder("请输入" + part.getString("desc"));
  setTextField(field, static_cast<int>(part.getInt("keyboardType")));
  // The limit lands in the member passed by the caller, where the delegate method looks it up.
  // Zero or less means unlimited.
  limit = static_cast<int>(part.getInt("limit"));
  field.setDelegate(this);
}

void SendMessageViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  initBackTitle(std::string("back"));
  setTitle(data_.getString("name"));
  const auto& parts = data_["parts"].asArray();
  const size_t count = parts.size();
  // Two parts are a label and a field. With three, the last is a closing label if its type is 0,
  // otherwise a second field. Four parts are label, field, label, field. With any other count the
  // views stay as loadView made them.
  if (count >= 2 && count <= 4) {
    part1Label_->setText(parts[0].getString("desc"));
    setUpInput(*part2Field_, parts[1], part2FieldLimit_);
    part3LeftLabel_->setHidden(true);
    part3RightLabel_->setHidden(true);
    part4Field_->setHidden(true);
    part4BgView_->setHidden(true);
    if (count == 3 && parts[2].getInt("type") == 0) {
      part3LeftLabel_->setHidden(false);
      part3LeftLabel_->setText(parts[2].getString("desc"));
    } else if (count == 3) {
      part4Field_->setHidden(false);
      part4BgView_->setHidden(false);
      setUpInput(*part4Field_, parts[2], part4FieldLimit_);
    } else if (count == 4) {
      part3RightLabel_->setHidden(false);
      part3RightLabel_->setText(parts[2].getString("desc"));
      part4Field_->setHidden(false);
      part4BgView_->setHidden(false);
      setUpInput(*part4Field_, parts[3], part4FieldLimit_);
    }
  }
  part2Field_->becomeFirstResponder();
}

void SendMessageViewController::viewDidUnload() {
  MessageSendViewController::viewDidUnload();
  // The record stays; the views go.
  part1Label_.reset();
  part2Field_.reset();
  part2BgView_.reset();
  part3LeftLabel_.reset();
  part3RightLabel_.reset();
  part4Field_.reset();
  part4BgView_.reset();
}

bool SendMessageViewController::textField(TextField& field, TextRange range, const std::string& replacement) {
  // The limit is chosen by field identity; an unknown field gets 0 and is not restricted.
  const int limit = &field == part2Field_.get()   ? part2FieldLimit_
                    : &field == part4Field_.get() ? part4FieldLimit_
                                                  : 0;
  if (limit <= 0) return true;
  const std::string after =
      utf::replaceUtf16(field.text(), utf::clampRange(field.text(), range), replacement);
  // Lengths count UTF-16 units, so an emoji outside the basic plane takes two. The second test
  // lets an overlong text shrink: with limit 5, cutting 7 units to 6 is accepted although 6 is
  // still too long.
  return utf::utf16Length(after) <= static_cast<size_t>(limit) ||
         utf::utf16Length(after) <= utf::utf16Length(field.text());
}

std::string SendMessageViewController::messageBody() const {
  // The pieces are joined without separators: label "A", input "12", right label "#" and input "7"
  // give "A12#7". Any space needed between them has to come from the template's own texts.
  std::string body = part1Label_->text();
  if (!part2Field_->text().empty()) body += part2Field_->text();
  if (!part3LeftLabel_->isHidden()) body += part3LeftLabel_->text();
  if (!part3RightLabel_->isHidden()) body += part3RightLabel_->text();
  if (!part4Field_->text().empty()) body += part4Field_->text();
  return body;
}

void SendMessageViewController::send() {
  showSMSPicker(messageBody(), data_.getString("phone"));
}

}  // namespace lumo
