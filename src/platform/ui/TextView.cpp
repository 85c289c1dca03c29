/*
 * Runs the editing of a multi-line text area: taking and giving up the focus, and turning typed
 * keys and deletes into replacements of a range. Both kinds of key end in applyChange, which
 * clamps the range, asks the delegate, changes the text and then reports it. Setting the text from
 * the program skips that path.
 */
#include "platform/ui/TextView.h"

#include "platform/core/NotificationCenter.h"
#include "platform/ui/Keyboard.h"

namespace lumo::platform {

void TextView::setText(std::string t) {
  text_ = std::move(t);
  selection_ = {utf::utf16Length(text_), 0};
}

void TextView::setSelectedRange(TextRange r) {
  selection_ = utf::clampRange(text_, r);
}

bool TextView::becomeFirstResponder() {
  if (!editable_) return false;
  if (isFirstResponder()) return true;
  // A strong reference, so the view outlives the delegate and focus calls below; a view that no
  // shared_ptr owns is refused.
  auto keep = weak_from_this().lock();
  if (!keep) return false;
  if (auto d = delegate_.get(); d && !d->textViewShouldBeginEditing(*this)) return false;
  if (!Keyboard::takeFocus(*this)) return false;
  editing_ = true;
  selection_ = {utf::utf16Length(text_), 0};
  if (auto d = delegate_.get()) d->textViewDidBeginEditing(*this);
  NotificationCenter::defaultCenter().post(kTextViewTextDidBeginEditingNotification, this);
  return true;
}

bool TextView::resignResponder(bool force) {
  if (!isFirstResponder()) return true;
  auto keep = weak_from_this().lock();
  if (!force)
    if (auto d = delegate_.get(); d && !d->textViewShouldEndEditing(*this)) return false;
  // Cleared before the focus is released, so code run by the release already sees isEditing() as
  // false.
  editing_ = false;
  Keyboard::releaseFocus(*this);
  if (auto d = delegate_.get()) d->textViewDidEndEditing(*this);
  NotificationCenter::defaultCenter().post(kTextViewTextDidEndEditingNotification, this);
  Keyboard::settle();
  return true;
}

void TextView::touchesEnded() {
  if (editable_) becomeFirstResponder();
}

bool TextView::applyChange(TextRange range, const std::string& replacement) {
  range = utf::clampRange(text_, range);
  if (auto d = delegate_.get(); d && !d->textView(*this, range, replacement)) return false;
  text_ = utf::replaceUtf16(text_, range, replacement);
  // Typing "ab" over the range {3, 2} leaves the cursor at 3 + 2 = 5 with nothing selected.
  selection_ = {range.location + utf::utf16Length(replacement), 0};
  if (auto d = delegate_.get()) d->textViewDidChange(*this);
  NotificationCenter::defaultCenter().post(kTextViewTextDidChangeNotification, this);
  return true;
}

bool TextView::insertText(const std::string& key) {
  if (!isFirstResponder()) return false;
  return applyChange(selection_, key);
}

bool TextView::deleteBackward() {
  if (!isFirstResponder()) return false;
  auto r = utf::backwardDeletionRange(text_, selection_);
  return r && applyChange(*r, "");
}

}  // namespace lumo::platform
