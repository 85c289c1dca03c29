#pragma once
// "请输入文本": a full-screen editor for one free text, handed back to the screen that opened
// it. The screen checks, trims and keeps nothing, and never closes itself: the opener pops it in
// both callbacks. An opener with several fields tags the screen's view with the row it opened it
// for and reads the tag back in the callback.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/TextView.h"
#include "platform/ui/ViewController.h"
#include "shell/lists/AmountKeys.h"

namespace lumo {

class TextEditViewController;

class TextEditViewControllerDelegate {
 public:
  virtual ~TextEditViewControllerDelegate() = default;
  // Done (or Return): the whole text as typed, the empty text when nothing was.
  virtual void textEditViewController(TextEditViewController& screen, const std::string& text) = 0;
  // The back button; without it the back button does nothing.
  virtual void textEditViewControllerDidCancel(TextEditViewController&) {}
};

class TextEditViewController : public platform::ViewController, public platform::TextViewDelegate {
 public:
  // Keyboard codes the openers use.
  static constexpr int32_t kDefaultKeyboard = 0;
  static constexpr int32_t kAsciiKeyboard = 1;
  static constexpr int32_t kDecimalPad = 8;

  explicit TextEditViewController(std::string nibName = "TextEditViewController")
      : platform::ViewController(std::move(nibName)) {}

  // Not owned: the opener that receives the text.
  std::shared_ptr<TextEditViewControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<TextEditViewControllerDelegate> delegate) {
    delegate_ = std::move(delegate);
  }
  // The platform keyboard code, applied once when the view loads.
  int32_t keyboardType() const { return keyboardType_; }
  void setKeyboardType(int32_t keyboardType) { keyboardType_ = keyboardType; }
  // The text is an amount in yuan, typed under the amount fields' rule (only the goods price sets
  // it): read by its leading number, a price typed "1,50" or in full-width digits would otherwise
  // be stored as another amount than the one typed.
  bool amount = false;

  void loadView() override;
  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  void viewDidUnload() override;

  void leftAction();
  void rightAction();

  // Return acts as Done: a replacement of exactly one line break is refused. An amount takes
  // the keys of AmountKeys only.
  bool textView(platform::TextView& view, platform::TextRange range, const std::string& replacement) override;
  // An amount's typed keys go through the same rule as a paste, so a price is never read as another amount.
  bool textViewTakesTypingAsPaste(platform::TextView&) override { return amount; }

  platform::TextView* textView() const { return textView_.get(); }

 private:
  std::weak_ptr<TextEditViewControllerDelegate> delegate_;
  int32_t keyboardType_ = kDefaultKeyboard;
  std::shared_ptr<platform::TextView> textView_;
  AmountKeys amountKeys_;
};

}  // namespace lumo
