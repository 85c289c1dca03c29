#include "platform/ui/TextField.h"

#include "platform/core/NotificationCenter.h"
#include "platform/ui/Keyboard.h"

namespace lumo::platform {

std::string maskedText(const std::string& text) {
  std::string out;
  for (size_t i = 0, n = utf::characters(text).size(); i < n; ++i) out += "●";
  return out;
}

void TextField::setText(std::string t) {
  text_ = std::move(t);
  selection_ = {utf::utf16Length(text_), 0};
  setNeedsDisplay();
}

void TextField::setSelectedRange(TextRange r) {
  size_t len = utf::utf16Length(text_);
  r.location = std::min(r.location, len);
  r.length = std::min(r.length, len - r.location);
  selection_ = r;
}

void TextField::setLeftView(std::shared_ptr<View> v) {
  if (leftView_) leftView_->removeFromSuperview();
  leftView_ = std::move(v);
  if (leftView_) addSubview(leftView_);
}

void TextField::setRightView(std::shared_ptr<View> v) {
  if (rightView_) rightView_->removeFromSuperview();
  rightView_ = std::move(v);
  if (rightView_) addSubview(rightView_);
}

namespace {
bool modeShows(ViewMode m, bool editing) {
  switch (m) {
    case ViewMode::Never:
      return false;
    case ViewMode::Always:
      return true;
    case ViewMode::WhileEditing:
      return editing;
    case ViewMode::UnlessEditing:
      return !editing;
  }
  return false;
}
}  // namespace

bool TextField::isClearButtonShown() const {
  return !text_.empty() && modeShows(clearMode_, editing_);
}
bool TextField::isLeftViewShown() const {
  return leftView_ && modeShows(leftMode_, editing_);
}
bool TextField::isRightViewShown() const {
  return rightView_ && modeShows(rightMode_, editing_);
}

bool TextField::becomeFirstResponder() {
  if (!isEnabled()) return false;
  if (isFirstResponder()) return true;
  auto keep = weak_from_this().lock();
  if (!keep) return false;
  if (auto d = delegate_.get(); d && !d->textFieldShouldBeginEditing(*this)) return false;
  if (!Keyboard::takeFocus(*this)) return false;
  editing_ = true;
  if (clearsOnBegin_) text_.clear();
  selection_ = {utf::utf16Length(text_), 0};
  if (auto d = delegate_.get()) d->textFieldDidBeginEditing(*this);
  sendActions(EditingDidBegin);
  NotificationCenter::defaultCenter().post(kTextFieldTextDidBeginEditingNotification, this);
  setNeedsDisplay();
  return true;
}

bool TextField::resignResponder(bool force) {
  if (!isFirstResponder()) return true;
  auto keep = weak_from_this().lock();
  if (!force)
    if (auto d = delegate_.get(); d && !d->textFieldShouldEndEditing(*this)) return false;
  editing_ = false;
  Keyboard::releaseFocus(*this);
  if (auto d = delegate_.get()) d->textFieldDidEndEditing(*this);
  sendActions(EditingDidEnd);
  NotificationCenter::defaultCenter().post(kTextFieldTextDidEndEditingNotification, this);
  Keyboard::settle();
  setNeedsDisplay();
  return true;
}

void TextField::touchesEnded() {
  Control::touchesEnded();
  if (isEnabled()) becomeFirstResponder();
}

bool TextField::applyChange(TextRange range, const std::string& replacement) {
  size_t len = utf::utf16Length(text_);
  if (range.location > len) range.location = len;
  if (range.location + range.length > len) range.length = len - range.location;
  if (auto d = delegate_.get(); d && !d->textField(*this, range, replacement)) return false;
  text_ = utf::replaceUtf16(text_, range, replacement);
  selection_ = {range.location + utf::utf16Length(replacement), 0};
  sendActions(EditingChanged);
  NotificationCenter::defaultCenter().post(kTextFieldTextDidChangeNotification, this);
  setNeedsDisplay();
  return true;
}

bool TextField::insertText(const std::string& key) {
  if (!isFirstResponder()) return false;
  return applyChange(selection_, key);
}

bool TextField::deleteBackward() {
  if (!isFirstResponder()) return false;
  TextRange r = selection_;
  if (r.length == 0) {
    if (r.location == 0) return false;
    // One code point back: two units for a surrogate pair.
    auto head = text_.substr(0, utf::byteOffsetOfUtf16(text_, r.location));
    auto cps = utf::decode(head);
    size_t units = !cps.empty() && cps.back() >= 0x10000 ? 2 : 1;
    r = {r.location - units, units};
  }
  return applyChange(r, "");
}

bool TextField::returnKey() {
  if (auto d = delegate_.get(); d && !d->textFieldShouldReturn(*this)) return false;
  bool resigns = hasActions(EditingDidEndOnExit);
  sendActions(EditingDidEndOnExit);
  if (resigns) resignFirstResponder();
  return true;
}

bool TextField::clearButtonTapped() {
  if (auto d = delegate_.get(); d && !d->textFieldShouldClear(*this)) return false;
  text_.clear();
  selection_ = {};
  sendActions(EditingChanged);
  NotificationCenter::defaultCenter().post(kTextFieldTextDidChangeNotification, this);
  return true;
}

std::string TextField::displayText() const {
  if (text_.empty()) return placeholder_;
  return secure_ ? maskedText(text_) : text_;
}

}  // namespace lumo::platform
