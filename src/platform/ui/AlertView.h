#pragma once
// Alert views: title, message, buttons (the cancel button first when given), cancel index, tag,
// delegate with clicked-button and did-dismiss. A shown alert is held by the UI layer until it
// is dismissed; the last one shown is in front.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Text.h"
#include "platform/ui/TextField.h"
#include "platform/ui/View.h"
#include "platform/ui/Weak.h"

namespace lumo::platform {

class AlertView;

class AlertViewDelegate : public Weakable {
 public:
  // alertView:clickedButtonAtIndex:
  virtual void alertView_clickedButtonAtIndex(AlertView&, int index) {}
  // alertView:willDismissWithButtonIndex:
  virtual void alertView_willDismissWithButtonIndex(AlertView&, int index) {}
  // alertView:didDismissWithButtonIndex:
  virtual void alertView_didDismissWithButtonIndex(AlertView&, int index) {}
  virtual void alertViewCancel(AlertView&) {}
  virtual void willPresentAlertView(AlertView&) {}
  virtual void didPresentAlertView(AlertView&) {}
  virtual bool alertViewShouldEnableFirstOtherButton(AlertView&) { return true; }
};

enum class AlertViewStyle { Default, SecureTextInput, PlainTextInput, LoginAndPasswordInput };

class AlertView : public View {
 public:
  AlertView(std::string title, std::string message, AlertViewDelegate* delegate = nullptr,
            std::optional<std::string> cancelButtonTitle = std::nullopt,
            std::vector<std::string> otherButtonTitles = {});
  static std::shared_ptr<AlertView> make(std::string title, std::string message,
                                         AlertViewDelegate* delegate = nullptr,
                                         std::optional<std::string> cancelButtonTitle = std::nullopt,
                                         std::vector<std::string> otherButtonTitles = {}) {
    return std::make_shared<AlertView>(std::move(title), std::move(message), delegate,
                                       std::move(cancelButtonTitle), std::move(otherButtonTitles));
  }

  const std::string& title() const { return title_; }
  void setTitle(std::string t) { title_ = std::move(t); }
  const std::string& message() const { return message_; }
  void setMessage(std::string m) { message_ = std::move(m); }
  // Alignment of the alert's text labels other than the title (centred unless set).
  TextAlignment messageAlignment() const { return messageAlignment_; }
  void setMessageAlignment(TextAlignment a) { messageAlignment_ = a; }
  AlertViewDelegate* delegate() const { return delegate_.get(); }
  void setDelegate(AlertViewDelegate* d) { delegate_.reset(d); }
  // Called after the delegate's did-dismiss with the button index (a block-style alternative).
  void setDismissHandler(std::function<void(AlertView&, int)> h) { onDismiss_ = std::move(h); }

  int addButtonWithTitle(const std::string& title);
  int numberOfButtons() const { return static_cast<int>(buttons_.size()); }
  std::string buttonTitleAtIndex(int i) const;
  const std::vector<std::string>& buttonTitles() const { return buttons_; }
  int cancelButtonIndex() const { return cancelIndex_; }
  void setCancelButtonIndex(int i) { cancelIndex_ = i; }
  // The first button that is not the cancel button, or -1.
  int firstOtherButtonIndex() const;

  AlertViewStyle alertViewStyle() const { return style_; }
  void setAlertViewStyle(AlertViewStyle s);
  // The text fields of the input styles (null when the style has none at that index).
  TextField* textFieldAtIndex(int i) const;

  bool isVisible() const { return visible_; }
  // Shows the alert (in front of everything shown before).
  void show();
  // Dismisses as the program does: will-dismiss, gone, did-dismiss (no clicked-button call).
  void dismissWithClickedButtonIndex(int index, bool animated);
  // The user touches button `index`: clicked-button, then the dismissal.
  bool userClickButton(int index);
  // The button index with that title, or -1.
  int indexOfButton(const std::string& title) const;

  uint64_t order() const { return order_; }
  std::string kind() const override { return "alert"; }
  std::string displayText() const override;

 private:
  std::string title_, message_;
  TextAlignment messageAlignment_ = TextAlignment::Center;
  WeakRef<AlertViewDelegate> delegate_;
  std::function<void(AlertView&, int)> onDismiss_;
  std::vector<std::string> buttons_;
  int cancelIndex_ = -1;
  AlertViewStyle style_ = AlertViewStyle::Default;
  std::vector<std::shared_ptr<TextField>> fields_;
  bool visible_ = false;
  uint64_t order_ = 0;
};

class ActionSheet;

class ActionSheetDelegate : public Weakable {
 public:
  // actionSheet:clickedButtonAtIndex:
  virtual void actionSheet_clickedButtonAtIndex(ActionSheet&, int index) {}
  // actionSheet:willDismissWithButtonIndex:
  virtual void actionSheet_willDismissWithButtonIndex(ActionSheet&, int index) {}
  // actionSheet:didDismissWithButtonIndex:
  virtual void actionSheet_didDismissWithButtonIndex(ActionSheet&, int index) {}
  virtual void actionSheetCancel(ActionSheet&) {}
  virtual void willPresentActionSheet(ActionSheet&) {}
  virtual void didPresentActionSheet(ActionSheet&) {}
};

enum class ActionSheetStyle { Automatic, Default, BlackTranslucent, BlackOpaque };

// Action sheets: buttons in the platform's order (destructive first, the others, cancel last).
class ActionSheet : public View {
 public:
  ActionSheet(std::string title, ActionSheetDelegate* delegate, std::optional<std::string> cancelButtonTitle,
              std::optional<std::string> destructiveButtonTitle,
              std::vector<std::string> otherButtonTitles = {});
  static std::shared_ptr<ActionSheet> make(std::string title, ActionSheetDelegate* delegate,
                                           std::optional<std::string> cancelButtonTitle,
                                           std::optional<std::string> destructiveButtonTitle,
                                           std::vector<std::string> otherButtonTitles = {}) {
    return std::make_shared<ActionSheet>(std::move(title), delegate, std::move(cancelButtonTitle),
                                         std::move(destructiveButtonTitle), std::move(otherButtonTitles));
  }

  const std::string& title() const { return title_; }
  void setTitle(std::string t) { title_ = std::move(t); }
  ActionSheetDelegate* delegate() const { return delegate_.get(); }
  void setDelegate(ActionSheetDelegate* d) { delegate_.reset(d); }
  void setDismissHandler(std::function<void(ActionSheet&, int)> h) { onDismiss_ = std::move(h); }
  ActionSheetStyle actionSheetStyle() const { return style_; }
  void setActionSheetStyle(ActionSheetStyle s) { style_ = s; }

  int addButtonWithTitle(const std::string& title);
  int numberOfButtons() const { return static_cast<int>(buttons_.size()); }
  std::string buttonTitleAtIndex(int i) const;
  const std::vector<std::string>& buttonTitles() const { return buttons_; }
  int cancelButtonIndex() const { return cancelIndex_; }
  void setCancelButtonIndex(int i) { cancelIndex_ = i; }
  int destructiveButtonIndex() const { return destructiveIndex_; }
  void setDestructiveButtonIndex(int i) { destructiveIndex_ = i; }
  int firstOtherButtonIndex() const;
  int indexOfButton(const std::string& title) const;

  bool isVisible() const { return visible_; }
  void showInView(View& v);
  void showFromToolbar(View& toolbar) { showInView(toolbar); }
  void showFromTabBar(View& tabBar) { showInView(tabBar); }
  void dismissWithClickedButtonIndex(int index, bool animated);
  bool userClickButton(int index);

  uint64_t order() const { return order_; }
  std::string kind() const override { return "sheet"; }
  std::string displayText() const override;

 private:
  std::string title_;
  WeakRef<ActionSheetDelegate> delegate_;
  std::function<void(ActionSheet&, int)> onDismiss_;
  ActionSheetStyle style_ = ActionSheetStyle::Automatic;
  std::vector<std::string> buttons_;
  int cancelIndex_ = -1, destructiveIndex_ = -1;
  bool visible_ = false;
  uint64_t order_ = 0;
};

}  // namespace lumo::platform
