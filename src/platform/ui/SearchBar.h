/*
 * Declares a bar that owns one text field and keeps no text of its own: text, placeholder and
 * keyboard type are read from and written to that field, and requests for first responder status
 * go there too. The bar listens to the field as its delegate and passes the events on to its own
 * delegate, which it holds through a WeakRef.
 */
#pragma once
// A search bar: a text field with search and cancel buttons; typing goes through the search
// bar's delegate.
#include <memory>
#include <string>

#include "platform/ui/TextField.h"
#include "platform/ui/View.h"
#include "platform/ui/Weak.h"

namespace lumo::platform {

class SearchBar;

// Every method has a default, so a delegate overrides just what it needs; the questions among them
// default to yes.
class SearchBarDelegate : public Weakable {
 public:
  virtual bool searchBarShouldBeginEditing(SearchBar&) { return true; }
  virtual void searchBarTextDidBeginEditing(SearchBar&) {}
  virtual bool searchBarShouldEndEditing(SearchBar&) { return true; }
  virtual void searchBarTextDidEndEditing(SearchBar&) {}
  // searchBar:textDidChange:
  virtual void searchBar_textDidChange(SearchBar&, const std::string& text) {}
  // searchBar:shouldChangeTextInRange:replacementText:
  virtual bool searchBar_shouldChangeTextInRange_replacementText(SearchBar&, TextRange, const std::string&) {
    return true;
  }
  virtual void searchBarSearchButtonClicked(SearchBar&) {}
  virtual void searchBarCancelButtonClicked(SearchBar&) {}
};

// Private inheritance keeps the field's callbacks out of the bar's public interface; inside the
// class the bar still converts to TextFieldDelegate, which field_->setDelegate(this) needs.
class SearchBar : public View, private TextFieldDelegate {
 public:
  explicit SearchBar(Rect frame = Rect(0, 0, 320, 44));

  const std::string& text() const { return field_->text(); }
  void setText(std::string t) { field_->setText(std::move(t)); }
  const std::string& placeholder() const { return field_->placeholder(); }
  void setPlaceholder(std::string p) { field_->setPlaceholder(std::move(p)); }
  bool showsCancelButton() const { return showsCancel_; }
  // The change takes effect at once, whatever animated says.
  void setShowsCancelButton(bool s, bool animated = false) { showsCancel_ = s; }
  KeyboardType keyboardType() const { return field_->keyboardType(); }
  void setKeyboardType(KeyboardType k) { field_->setKeyboardType(k); }
  std::optional<Color> barTintColor() const { return barTint_; }
  void setBarTintColor(std::optional<Color> c) { barTint_ = c; }

  SearchBarDelegate* delegate() const { return delegate_.get(); }
  void setDelegate(SearchBarDelegate* d) { delegate_.reset(d); }

  // The text field inside (typing, first responder).
  TextField& searchField() { return *field_; }
  // The search key of the keyboard, and the cancel button.
  bool userSearch();
  // Returns false, without telling the delegate, when the cancel button is not shown.
  bool userCancel();

  bool canBecomeFirstResponder() const override { return true; }
  bool becomeFirstResponder() override { return field_->becomeFirstResponder(); }
  bool resignResponder(bool force) override { return field_->resignResponder(force); }
  bool respondsToTap() const override { return true; }
  void touchesBegan() override {}
  // Focus moves when the finger lifts, and to the field inside rather than the bar itself.
  void touchesEnded() override { field_->becomeFirstResponder(); }
  std::string kind() const override { return "search"; }
  std::string displayText() const override { return field_->displayText(); }

 private:
  bool textFieldShouldBeginEditing(TextField&) override;
  void textFieldDidBeginEditing(TextField&) override;
  bool textFieldShouldEndEditing(TextField&) override;
  void textFieldDidEndEditing(TextField&) override;
  bool textField(TextField&, TextRange range, const std::string& replacement) override;
  bool textFieldShouldReturn(TextField&) override;

  // Set in the constructor and not replaced afterwards, so the forwarding methods use it without a
  // null check.
  std::shared_ptr<TextField> field_;
  WeakRef<SearchBarDelegate> delegate_;
  bool showsCancel_ = false;
  std::optional<Color> barTint_;
};

}  // namespace lumo::platform
