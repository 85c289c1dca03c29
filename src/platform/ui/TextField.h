#pragma once
// A one-line text field. Typing goes through the delegate like the platform's keyboard: every
// key asks textField(field, range, replacement) first (range in UTF-16 units of the present
// text), and only an allowed change is applied, followed by the editing-changed event and the
// text-did-change notification.
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Control.h"
#include "platform/ui/Image.h"
#include "platform/ui/Text.h"
#include "platform/ui/Weak.h"

namespace lumo::platform {

class TextField;

enum class KeyboardType {
  Default,
  ASCIICapable,
  NumbersAndPunctuation,
  URL,
  NumberPad,
  PhonePad,
  NamePhonePad,
  EmailAddress,
  DecimalPad,
};
enum class ReturnKeyType { Default, Go, Google, Join, Next, Route, Search, Send, Yahoo, Done, EmergencyCall };
enum class BorderStyle { None, Line, Bezel, RoundedRect };
enum class ViewMode { Never, WhileEditing, UnlessEditing, Always };
enum class VerticalAlignment { Center, Top, Bottom, Fill };

class TextFieldDelegate : public Weakable {
 public:
  virtual bool textFieldShouldBeginEditing(TextField&) { return true; }
  virtual void textFieldDidBeginEditing(TextField&) {}
  virtual bool textFieldShouldEndEditing(TextField&) { return true; }
  virtual void textFieldDidEndEditing(TextField&) {}
  // textField:shouldChangeCharactersInRange:replacementString:
  virtual bool textField(TextField&, TextRange range, const std::string& replacement) { return true; }
  virtual bool textFieldShouldClear(TextField&) { return true; }
  virtual bool textFieldShouldReturn(TextField&) { return true; }
  // Whether text typed at the terminal reaches the field as one paste (one replacement of all its
  // characters, which the field takes whole or not at all: an amount) rather than key by key.
  virtual bool textFieldTakesTypingAsPaste(TextField&) { return false; }
};

class TextField : public Control {
 public:
  using Control::Control;

  const std::string& text() const { return text_; }
  // Sets the text as the program does: no delegate question, no editing-changed event.
  void setText(std::string t);
  const std::string& placeholder() const { return placeholder_; }
  void setPlaceholder(std::string p) { placeholder_ = std::move(p); }
  bool isSecureTextEntry() const { return secure_; }
  void setSecureTextEntry(bool s) { secure_ = s; }
  KeyboardType keyboardType() const { return keyboard_; }
  void setKeyboardType(KeyboardType k) { keyboard_ = k; }
  ReturnKeyType returnKeyType() const { return returnKey_; }
  void setReturnKeyType(ReturnKeyType r) { returnKey_ = r; }
  BorderStyle borderStyle() const { return border_; }
  void setBorderStyle(BorderStyle b) { border_ = b; }
  ViewMode clearButtonMode() const { return clearMode_; }
  void setClearButtonMode(ViewMode m) { clearMode_ = m; }
  bool clearsOnBeginEditing() const { return clearsOnBegin_; }
  void setClearsOnBeginEditing(bool c) { clearsOnBegin_ = c; }
  Font font() const { return font_; }
  void setFont(Font f) { font_ = f; }
  std::optional<Color> textColor() const { return textColor_; }
  void setTextColor(std::optional<Color> c) { textColor_ = c; }
  TextAlignment textAlignment() const { return alignment_; }
  void setTextAlignment(TextAlignment a) { alignment_ = a; }
  VerticalAlignment contentVerticalAlignment() const { return vertical_; }
  void setContentVerticalAlignment(VerticalAlignment v) { vertical_ = v; }
  ImageRef background() const { return backgroundImage_; }
  void setBackground(ImageRef img) { backgroundImage_ = std::move(img); }
  bool adjustsFontSizeToFitWidth() const { return adjustsFont_; }
  void setAdjustsFontSizeToFitWidth(bool a) { adjustsFont_ = a; }
  double minimumFontSize() const { return minFont_; }
  void setMinimumFontSize(double s) { minFont_ = s; }

  // Left and right views (added as subviews) and when they show.
  const std::shared_ptr<View>& leftView() const { return leftView_; }
  void setLeftView(std::shared_ptr<View> v);
  ViewMode leftViewMode() const { return leftMode_; }
  void setLeftViewMode(ViewMode m) { leftMode_ = m; }
  const std::shared_ptr<View>& rightView() const { return rightView_; }
  void setRightView(std::shared_ptr<View> v);
  ViewMode rightViewMode() const { return rightMode_; }
  void setRightViewMode(ViewMode m) { rightMode_ = m; }
  // A view that replaces the keyboard, and a bar above it: shown, with the bar, where the keyboard
  // would while the field is edited (InputPanel). An input view that is no keyboard (a date
  // picker) gives the field its value, never typed keys; a keyboard of the field's own
  // (KeyboardView) types into it. Set while the field is edited, the new one shows at once.
  const std::shared_ptr<View>& inputView() const { return inputView_; }
  void setInputView(std::shared_ptr<View> v);
  const std::shared_ptr<View>& inputAccessoryView() const { return accessory_; }
  void setInputAccessoryView(std::shared_ptr<View> v) { accessory_ = std::move(v); }
  // Whether keys reach the text: no input view of its own, or one that is a keyboard (KeyboardView).
  bool takesTypedText() const;

  TextFieldDelegate* delegate() const { return delegate_.get(); }
  void setDelegate(TextFieldDelegate* d) { delegate_.reset(d); }

  bool isEditing() const { return editing_; }
  // Cursor and selection in UTF-16 units; the cursor goes to the end when the text is set.
  TextRange selectedRange() const { return selection_; }
  void setSelectedRange(TextRange r);

  // Keyboard input (the field must be the first responder and take typed text; returns false
  // otherwise).
  // One key (or several characters at once: a paste): asks the delegate and applies the change
  // when allowed; true when applied.
  bool insertText(const std::string& key);
  bool deleteBackward();
  // The return key: asks textFieldShouldReturn and sends EditingDidEndOnExit when allowed.
  bool returnKey();
  // The clear button: asks textFieldShouldClear and empties the field when allowed.
  bool clearButtonTapped();
  // Whether the clear button shows in the present state.
  bool isClearButtonShown() const;
  bool isLeftViewShown() const;
  bool isRightViewShown() const;

  bool canBecomeFirstResponder() const override { return isEnabled(); }
  bool becomeFirstResponder() override;
  bool resignResponder(bool force) override;
  void touchesEnded() override;

  // Text layout within the bounds; subclasses move the text.
  virtual Rect textRectForBounds(Rect bounds) const { return bounds; }
  virtual Rect editingRectForBounds(Rect bounds) const { return textRectForBounds(bounds); }
  virtual Rect placeholderRectForBounds(Rect bounds) const { return textRectForBounds(bounds); }

  std::string kind() const override { return "field"; }
  // The text as shown: the value (masked for secure entry) or, when empty, the placeholder.
  std::string displayText() const override;

 protected:
  bool applyChange(TextRange range, const std::string& replacement);

 private:
  std::string text_, placeholder_;
  bool secure_ = false;
  KeyboardType keyboard_ = KeyboardType::Default;
  ReturnKeyType returnKey_ = ReturnKeyType::Default;
  BorderStyle border_ = BorderStyle::None;
  ViewMode clearMode_ = ViewMode::Never;
  bool clearsOnBegin_ = false;
  Font font_ = Font::system(17);
  std::optional<Color> textColor_;
  TextAlignment alignment_ = TextAlignment::Left;
  VerticalAlignment vertical_ = VerticalAlignment::Top;
  ImageRef backgroundImage_;
  bool adjustsFont_ = false;
  double minFont_ = 0;
  std::shared_ptr<View> leftView_, rightView_, inputView_, accessory_;
  ViewMode leftMode_ = ViewMode::Never, rightMode_ = ViewMode::Never;
  WeakRef<TextFieldDelegate> delegate_;
  bool editing_ = false;
  TextRange selection_;
};

// Masks a secret text for display: one "●" per character.
std::string maskedText(const std::string& text);

}  // namespace lumo::platform
