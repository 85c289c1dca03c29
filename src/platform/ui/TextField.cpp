/*
 * Runs the editing of a text field: focus, text, selection and the views at its sides. Typed keys
 * and backspace meet in applyChange, which asks the delegate, edits the text, places the caret and
 * then tells the control's actions and the notification observers. Gaining and losing focus also
 * begin with the delegate's veto and announce themselves only once the state and the input panel
 * have changed. Selections count UTF-16 units, so changes to the text must set the selection to
 * match.
 */
#include "platform/ui/TextField.h"

#include "platform/core/NotificationCenter.h"
#include "platform/ui/InputPanel.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/KeyboardView.h"

namespace lumo::platform {

// One dot per code point, so an emoji shows one dot although it takes two units in the selection.
std::string maskedText(const std::string& text) {
  std::string out;
  for (size_t i = 0, n = utf::characters(text).size(); i < n; ++i) out += "●";
  return out;
}

// Replaces the text without asking the delegate or sending EditingChanged, and puts the caret at
// the end.
void TextField::setText(std::string t) {
  text_ = std::move(t);
  selection_ = {utf::utf16Length(text_), 0};
  setNeedsDisplay();
}

void TextField::setSelectedRange(TextRange r) {
  selection_ = utf::clampRange(text_, r);
}

void TextField::setLeftView(std::shared_ptr<View> v) {
  // The old view leaves before the new one is added; null just removes it. Setting the same view
  // again works, as the argument keeps it alive in between.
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
  // Reached only with a value outside the enum.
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
  // Holds the field alive in case a callback below drops its last owner. A field that no
  // shared_ptr owns cannot take focus.
  auto keep = weak_from_this().lock();
  if (!keep) return false;
  if (auto d = delegate_.get(); d && !d->textFieldShouldBeginEditing(*this)) return false;
  if (!Keyboard::takeFocus(*this)) return false;
  // Set before the panel and the callbacks, so that they already see the field as editing.
  editing_ = true;
  // Clears directly, not through applyChange, so no EditingChanged is sent; the caret is worked
  // out afterwards from what is left.
  if (clearsOnBegin_) text_.clear();
  selection_ = {utf::utf16Length(text_), 0};
  InputPanel::present(*this);
  if (auto d = delegate_.get()) d->textFieldDidBeginEditing(*this);
  sendActions(EditingDidBegin);
  NotificationCenter::defaultCenter().post(kTextFieldTextDidBeginEditingNotification, this);
  setNeedsDisplay();
  return true;
}

// `force` skips the delegate's veto but not the announcements. A field without focus counts as
// resigned and announces nothing.
bool TextField::resignResponder(bool force) {
  if (!isFirstResponder()) return true;
  // Keeps the field alive through the callbacks; unlike in becomeFirstResponder, resigning goes on
  // without a shared owner.
  auto keep = weak_from_this().lock();
  if (!force)
    if (auto d = delegate_.get(); d && !d->textFieldShouldEndEditing(*this)) return false;
  editing_ = false;
  Keyboard::releaseFocus(*this);
  InputPanel::dismiss(*this);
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

// Replacing {1, 2} in "abcd" with "X" gives "aXd" and the caret at 2. False means the delegate
// refused and nothing changed.
bool TextField::applyChange(TextRange range, const std::string& replacement) {
  // Clamped before the delegate is asked, so it judges the range that will really be replaced.
  range = utf::clampRange(text_, range);
  if (auto d = delegate_.get(); d && !d->textField(*this, range, replacement)) return false;
  text_ = utf::replaceUtf16(text_, range, replacement);
  selection_ = {range.location + utf::utf16Length(replacement), 0};
  sendActions(EditingChanged);
  NotificationCenter::defaultCenter().post(kTextFieldTextDidChangeNotification, this);
  setNeedsDisplay();
  return true;
}

void TextField::setInputView(std::shared_ptr<View> v) {
  inputView_ = std::move(v);
  // Without focus the view is only stored; becomeFirstResponder presents the panel later.
  if (!isFirstResponder()) return;
  if (inputView_)
    InputPanel::present(*this);
  else
    InputPanel::dismiss(*this);
}

// An input view other than a KeyboardView, such as a picker, shuts out typed keys and backspace.
bool TextField::takesTypedText() const {
  return !inputView_ || dynamic_cast<const KeyboardView*>(inputView_.get());
}

bool TextField::insertText(const std::string& key) {
  if (!isFirstResponder() || !takesTypedText()) return false;
  // An empty selection is the caret, so the key is inserted there; otherwise it replaces what is
  // selected.
  return applyChange(selection_, key);
}

bool TextField::deleteBackward() {
  if (!isFirstResponder() || !takesTypedText()) return false;
  auto r = utf::backwardDeletionRange(text_, selection_);
  // With the caret at the start there is nothing to delete: false, and the delegate is not asked.
  return r && applyChange(*r, "");
}

bool TextField::returnKey() {
  if (auto d = delegate_.get(); d && !d->textFieldShouldReturn(*this)) return false;
  // Looked up before the actions run, since one of them could change what is registered. Without
  // such an action the field keeps its focus.
  bool resigns = hasActions(EditingDidEndOnExit);
  sendActions(EditingDidEndOnExit);
  if (resigns) resignFirstResponder();
  return true;
}

bool TextField::clearButtonTapped() {
  // Clearing has its own question to the delegate; the per-change one in applyChange is not asked.
  if (auto d = delegate_.get(); d && !d->textFieldShouldClear(*this)) return false;
  text_.clear();
  selection_ = {};
  sendActions(EditingChanged);
  NotificationCenter::defaultCenter().post(kTextFieldTextDidChangeNotification, this);
  return true;
}

std::string TextField::displayText() const {
  // The placeholder is shown unmasked in a secure field too.
  if (text_.empty()) return placeholder_;
  return secure_ ? maskedText(text_) : text_;
}

}  // namespace lumo::platform
