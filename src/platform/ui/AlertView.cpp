/*
 * Runs the life of alerts and action sheets: building the button list, showing, a user's click and
 * the dismissal. A shown view is held in the shared UiState lists until dismissed, and each step
 * is noted in EventRecorder between the delegate calls around it. Button indexes are positions in
 * buttons_, so the order of adding decides them. Views must be owned by a shared_ptr before they
 * are shown, because show takes one from shared_from_this.
 */
#include "platform/ui/AlertView.h"

#include <algorithm>

#include "platform/ui/EventRecorder.h"
#include "platform/ui/UiState.h"

namespace lumo::platform {

namespace {
std::string joinButtons(const std::vector<std::string>& b) {
  std::string out;
  for (auto& t : b) out += (out.empty() ? "" : "|") + t;
  return out;
}
}  // namespace

AlertView::AlertView(std::string title, std::string message, AlertViewDelegate* delegate,
                     std::optional<std::string> cancelButtonTitle, std::vector<std::string> otherButtonTitles)
    : View(Rect(0, 0, 284, 141)),
      title_(std::move(title)),
      message_(std::move(message)),
      delegate_(delegate) {
  // The cancel button goes in first: "Cancel" with others "A" and "B" gives the indexes 0, 1 and
  // 2. Without a cancel title cancelIndex_ stays -1 and "A" is 0.
  if (cancelButtonTitle) cancelIndex_ = addButtonWithTitle(*cancelButtonTitle);
  for (auto& t : otherButtonTitles) addButtonWithTitle(t);
}

int AlertView::addButtonWithTitle(const std::string& title) {
  buttons_.push_back(title);
  return static_cast<int>(buttons_.size()) - 1;
}

// An index out of range gives an empty string, so a dismissal with -1 can still be recorded.
std::string AlertView::buttonTitleAtIndex(int i) const {
  return i >= 0 && i < numberOfButtons() ? buttons_[static_cast<size_t>(i)] : std::string{};
}

int AlertView::firstOtherButtonIndex() const {
  for (int i = 0; i < numberOfButtons(); ++i)
    if (i != cancelIndex_) return i;
  return -1;
}

// With duplicate titles the first match is returned.
int AlertView::indexOfButton(const std::string& title) const {
  auto it = std::find(buttons_.begin(), buttons_.end(), title);
  return it == buttons_.end() ? -1 : static_cast<int>(it - buttons_.begin());
}

void AlertView::setAlertViewStyle(AlertViewStyle s) {
  style_ = s;
  // The old fields leave the view before the list is cleared, so a change of style starts from
  // none and loses the text typed so far.
  for (auto& f : fields_) f->removeFromSuperview();
  fields_.clear();
  auto add = [&](bool secure, const char* placeholder) {
    // The position comes from the count before this field is added: the first sits at y = 50, the
    // second at y = 80. The outlet names follow the same count, "alert.field0" and "alert.field1".
    auto f = std::make_shared<TextField>(Rect(16, 50 + 30.0 * fields_.size(), 252, 29));
    f->setSecureTextEntry(secure);
    f->setPlaceholder(placeholder);
    f->setOutletName("alert.field" + std::to_string(fields_.size()));
    fields_.push_back(f);
    addSubview(f);
  };
  switch (s) {
    case AlertViewStyle::Default:
      break;
    case AlertViewStyle::SecureTextInput:
      add(true, "");
      break;
    case AlertViewStyle::PlainTextInput:
      add(false, "");
      break;
    case AlertViewStyle::LoginAndPasswordInput:
      add(false, "Login");
      add(true, "Password");
      break;
  }
}

TextField* AlertView::textFieldAtIndex(int i) const {
  return i >= 0 && i < static_cast<int>(fields_.size()) ? fields_[static_cast<size_t>(i)].get() : nullptr;
}

void AlertView::show() {
  if (visible_) return;
  auto self = std::static_pointer_cast<AlertView>(shared_from_this());
  // Called while the alert is not yet visible or listed, so changes the delegate makes to title or
  // buttons here are in the record below.
  if (auto* d = delegate_.get()) d->willPresentAlertView(*this);
  auto& st = UiState::get();
  visible_ = true;
  // Alerts and sheets draw from the same counter, so their order values can be compared with each
  // other.
  order_ = ++st.modalOrder;
  st.alerts.push_back(self);
  EventRecorder::record("alert.show", title_, message_ + " [" + joinButtons(buttons_) + "]", true);
  if (auto* d = delegate_.get()) d->didPresentAlertView(*this);
}

void AlertView::dismissWithClickedButtonIndex(int index, bool animated) {
  if (!visible_) return;
  // The list in UiState may hold the last reference; this one keeps the alert alive through the
  // erase and the callbacks after it.
  auto self = std::static_pointer_cast<AlertView>(shared_from_this());
  endEditing(true);
  if (auto* d = delegate_.get()) d->alertView_willDismissWithButtonIndex(*this, index);
  // Cleared before did-dismiss, so the delegate sees the alert as gone and may show it again from
  // there.
  visible_ = false;
  auto& alerts = UiState::get().alerts;
  alerts.erase(std::remove(alerts.begin(), alerts.end(), self), alerts.end());
  EventRecorder::record("alert.dismiss", title_, buttonTitleAtIndex(index), animated);
  if (auto* d = delegate_.get()) d->alertView_didDismissWithButtonIndex(*this, index);
  if (onDismiss_) {
    // Calls a copy, so the handler can replace itself through setDismissHandler while it runs.
    auto h = onDismiss_;
    h(*this, index);
  }
}

bool AlertView::userClickButton(int index) {
  if (!visible_ || index < 0 || index >= numberOfButtons()) return false;
  auto self = std::static_pointer_cast<AlertView>(shared_from_this());
  // The delegate can refuse only the first non-cancel button, and only when the alert has text
  // fields. A refused click returns false, is not recorded and leaves the alert open.
  if (index == firstOtherButtonIndex() && !fields_.empty())
    if (auto* d = delegate_.get(); d && !d->alertViewShouldEnableFirstOtherButton(*this)) return false;
  EventRecorder::record("alert.click", title_, buttonTitleAtIndex(index));
  if (auto* d = delegate_.get()) d->alertView_clickedButtonAtIndex(*this, index);
  // Does nothing if the delegate already dismissed the alert in the clicked call, so did-dismiss
  // is not sent twice for one click.
  dismissWithClickedButtonIndex(index, true);
  return true;
}

std::string AlertView::displayText() const {
  return title_ + (message_.empty() ? "" : " / " + message_);
}

ActionSheet::ActionSheet(std::string title, ActionSheetDelegate* delegate,
                         std::optional<std::string> cancelButtonTitle,
                         std::optional<std::string> destructiveButtonTitle,
                         std::vector<std::string> otherButtonTitles)
    : View(Rect(0, 0, 320, 200)), title_(std::move(title)), delegate_(delegate) {
  // The order of adding sets the indexes: "Delete", others "A" and "B", then "Cancel" gives 0, 1,
  // 2 and 3. A button added later by addButtonWithTitle lands after cancel.
  if (destructiveButtonTitle) destructiveIndex_ = addButtonWithTitle(*destructiveButtonTitle);
  for (auto& t : otherButtonTitles) addButtonWithTitle(t);
  if (cancelButtonTitle) cancelIndex_ = addButtonWithTitle(*cancelButtonTitle);
}

int ActionSheet::addButtonWithTitle(const std::string& title) {
  buttons_.push_back(title);
  return static_cast<int>(buttons_.size()) - 1;
}

std::string ActionSheet::buttonTitleAtIndex(int i) const {
  return i >= 0 && i < numberOfButtons() ? buttons_[static_cast<size_t>(i)] : std::string{};
}

// Skips both special buttons; a sheet with nothing but those gives -1.
int ActionSheet::firstOtherButtonIndex() const {
  for (int i = 0; i < numberOfButtons(); ++i)
    if (i != cancelIndex_ && i != destructiveIndex_) return i;
  return -1;
}

int ActionSheet::indexOfButton(const std::string& title) const {
  auto it = std::find(buttons_.begin(), buttons_.end(), title);
  return it == buttons_.end() ? -1 : static_cast<int>(it - buttons_.begin());
}

void ActionSheet::showInView(View&) {
  if (visible_) return;
  auto self = std::static_pointer_cast<ActionSheet>(shared_from_this());
  // The delegate is fetched anew for each call, since an earlier callback may have changed or
  // cleared it.
  if (auto* d = delegate_.get()) d->willPresentActionSheet(*this);
  auto& st = UiState::get();
  visible_ = true;
  order_ = ++st.modalOrder;
  st.sheets.push_back(self);
  EventRecorder::record("sheet.show", title_, "[" + joinButtons(buttons_) + "]", true);
  if (auto* d = delegate_.get()) d->didPresentActionSheet(*this);
}

void ActionSheet::dismissWithClickedButtonIndex(int index, bool animated) {
  if (!visible_) return;
  // Keeps the sheet alive after the list drops its reference, as the callbacks below still use it.
  auto self = std::static_pointer_cast<ActionSheet>(shared_from_this());
  if (auto* d = delegate_.get()) d->actionSheet_willDismissWithButtonIndex(*this, index);
  // The sheet is marked hidden and taken off the list before did-dismiss, so a new sheet shown
  // from that callback does not find this one still listed.
  visible_ = false;
  auto& sheets = UiState::get().sheets;
  sheets.erase(std::remove(sheets.begin(), sheets.end(), self), sheets.end());
  EventRecorder::record("sheet.dismiss", title_, buttonTitleAtIndex(index), animated);
  if (auto* d = delegate_.get()) d->actionSheet_didDismissWithButtonIndex(*this, index);
  if (onDismiss_) {
    auto h = onDismiss_;
    h(*this, index);
  }
}

bool ActionSheet::userClickButton(int index) {
  if (!visible_ || index < 0 || index >= numberOfButtons()) return false;
  auto self = std::static_pointer_cast<ActionSheet>(shared_from_this());
  EventRecorder::record("sheet.click", title_, buttonTitleAtIndex(index));
  if (auto* d = delegate_.get()) d->actionSheet_clickedButtonAtIndex(*this, index);
  // Returns at once if the clicked callback has already dismissed the sheet; the click still
  // counts as handled.
  dismissWithClickedButtonIndex(index, true);
  return true;
}

std::string ActionSheet::displayText() const {
  return title_;
}

}  // namespace lumo::platform
