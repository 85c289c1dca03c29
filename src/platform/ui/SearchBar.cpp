/*
 * Wraps a text field and passes its editing events on to the search bar's delegate, with the bar
 * in place of the field as sender. The constructor makes the bar the field's delegate and change
 * target, and the field's return key ends in userSearch().
 */
#include "platform/ui/SearchBar.h"

#include "platform/ui/EventRecorder.h"

namespace lumo::platform {

SearchBar::SearchBar(Rect frame) : View(frame) {
  // A bar of 320 by 44 gets a field of 304 by 28, 8 points in on each side.
  field_ = std::make_shared<TextField>(Rect(8, 8, frame.width() - 16, frame.height() - 16));
  field_->setReturnKeyType(ReturnKeyType::Search);
  field_->setDelegate(this);
  field_->addTarget(EditingChanged, [this](Control&) {
    if (auto* d = delegate_.get()) d->searchBar_textDidChange(*this, field_->text());
  });
  addSubview(field_);
}

bool SearchBar::textFieldShouldBeginEditing(TextField&) {
  auto* d = delegate_.get();
  // Without a delegate the answer is yes, so a bare bar can still be edited.
  return !d || d->searchBarShouldBeginEditing(*this);
}

void SearchBar::textFieldDidBeginEditing(TextField&) {
  if (auto* d = delegate_.get()) d->searchBarTextDidBeginEditing(*this);
}

bool SearchBar::textFieldShouldEndEditing(TextField&) {
  auto* d = delegate_.get();
  return !d || d->searchBarShouldEndEditing(*this);
}

void SearchBar::textFieldDidEndEditing(TextField&) {
  if (auto* d = delegate_.get()) d->searchBarTextDidEndEditing(*this);
}

bool SearchBar::textField(TextField&, TextRange range, const std::string& replacement) {
  auto* d = delegate_.get();
  return !d || d->searchBar_shouldChangeTextInRange_replacementText(*this, range, replacement);
}

bool SearchBar::textFieldShouldReturn(TextField&) {
  userSearch();
  return false;
}

bool SearchBar::userSearch() {
  auto keep = weak_from_this().lock();
  EventRecorder::record("search", outletName(), text());
  if (auto* d = delegate_.get()) d->searchBarSearchButtonClicked(*this);
  return true;
}

bool SearchBar::userCancel() {
  // With no cancel button showing there is nothing to press, and the delegate hears nothing.
  if (!showsCancel_) return false;
  auto keep = weak_from_this().lock();
  if (auto* d = delegate_.get()) d->searchBarCancelButtonClicked(*this);
  return true;
}

}  // namespace lumo::platform
