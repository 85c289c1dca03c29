/*
 * Declares an editable text area built on a scroll view, and the delegate that can allow, refuse
 * or follow its editing. Keys enter through insertText and deleteBackward, which need the view to
 * be first responder and share the private applyChange. Text, selection and the editing flag are
 * the state they work on, while the editable flag decides whether the view answers taps and takes
 * the focus.
 */
#pragma once
// A multi-line text view; typing goes through its delegate like TextField's.
#include <optional>
#include <string>

#include "platform/ui/ScrollView.h"
#include "platform/ui/Text.h"
#include "platform/ui/TextField.h"

namespace lumo::platform {

class TextView;

// The questions about editing answer yes by default and the one about pasting answers no, so a
// delegate overrides only what it needs. Deriving from ScrollViewDelegate lets one object follow
// both the text and the scrolling.
class TextViewDelegate : public ScrollViewDelegate {
 public:
  virtual bool textViewShouldBeginEditing(TextView&) { return true; }
  virtual void textViewDidBeginEditing(TextView&) {}
  virtual bool textViewShouldEndEditing(TextView&) { return true; }
  virtual void textViewDidEndEditing(TextView&) {}
  // textView:shouldChangeTextInRange:replacementText:
  virtual bool textView(TextView&, TextRange range, const std::string& replacement) { return true; }
  virtual void textViewDidChange(TextView&) {}
  virtual void textViewDidChangeSelection(TextView&) {}
  // As TextFieldDelegate::textFieldTakesTypingAsPaste.
  virtual bool textViewTakesTypingAsPaste(TextView&) { return false; }
};

class TextView : public ScrollView {
 public:
  using ScrollView::ScrollView;

  const std::string& text() const { return text_; }
  void setText(std::string t);
  bool isEditable() const { return editable_; }
  void setEditable(bool e) { editable_ = e; }
  bool isSelectable() const { return selectable_; }
  void setSelectable(bool s) { selectable_ = s; }
  Font font() const { return font_; }
  void setFont(Font f) { font_ = f; }
  std::optional<Color> textColor() const { return textColor_; }
  void setTextColor(std::optional<Color> c) { textColor_ = c; }
  TextAlignment textAlignment() const { return alignment_; }
  void setTextAlignment(TextAlignment a) { alignment_ = a; }
  KeyboardType keyboardType() const { return keyboard_; }
  void setKeyboardType(KeyboardType k) { keyboard_ = k; }
  ReturnKeyType returnKeyType() const { return returnKey_; }
  void setReturnKeyType(ReturnKeyType r) { returnKey_ = r; }
  const std::shared_ptr<View>& inputAccessoryView() const { return accessory_; }
  void setInputAccessoryView(std::shared_ptr<View> v) { accessory_ = std::move(v); }
  TextRange selectedRange() const { return selection_; }
  void setSelectedRange(TextRange r);

  TextViewDelegate* delegate() const { return delegate_.get(); }
  // Registers the same object twice: here for the text calls, held weakly, and in the base class
  // for the scroll calls. Using only the base setter would leave the text calls with the former
  // delegate.
  void setDelegate(TextViewDelegate* d) {
    delegate_.reset(d);
    ScrollView::setDelegate(d);
  }

  bool isEditing() const { return editing_; }
  bool insertText(const std::string& key);
  bool deleteBackward();

  bool canBecomeFirstResponder() const override { return editable_; }
  bool becomeFirstResponder() override;
  bool resignResponder(bool force) override;
  // Empty, so a touch going down does nothing here; editing starts when the touch ends.
  void touchesBegan() override {}
  void touchesEnded() override;
  bool respondsToTap() const override { return editable_; }
  // A tap on an editable text area starts its editing, even inside a view with a tap gesture
  // (a form whose tap puts the keyboard away).
  bool keepsTapFromGestures() const override { return editable_; }

  std::string kind() const override { return "textview"; }
  std::string displayText() const override { return text_; }

 private:
  // Returns false, before it has changed text or selection, when the delegate refuses.
  bool applyChange(TextRange range, const std::string& replacement);

  std::string text_;
  bool editable_ = true, selectable_ = true;
  Font font_ = Font::system(12);
  std::optional<Color> textColor_;
  TextAlignment alignment_ = TextAlignment::Left;
  KeyboardType keyboard_ = KeyboardType::Default;
  ReturnKeyType returnKey_ = ReturnKeyType::Default;
  std::shared_ptr<View> accessory_;
  // In UTF-16 units; a length of 0 is a bare cursor.
  TextRange selection_;
  WeakRef<TextViewDelegate> delegate_;
  bool editing_ = false;
};

}  // namespace lumo::platform
