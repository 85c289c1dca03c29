/*
 * Builds a fixed-size panel, a button bar over a date wheel, and passes its events to a weakly
 * held delegate. Both constructors run the same build, which creates the bar and wheel the other
 * methods rely on. Setting the delegate asks it nothing: its bounds reach the wheel only through a
 * later upDateRangeDate call.
 */
#include "shell/lists/DatePickerView.h"

#include "shell/VKBarButtonItem.h"
#include "shell/VKNavigationController.h"
#include "shell/lists/PickerPanel.h"

namespace lumo {

using namespace lumo::platform;
using namespace lumo::pickerpanel;

DatePickerView::DatePickerView() {
  build();
}

// The frame passed in is ignored, since build sets the panel's own size.
DatePickerView::DatePickerView(Rect) {
  build();
}

void DatePickerView::build() {
  setFrame(Rect(0, 0, kPanelWidth, kPanelHeight));
  setBackgroundColor(Color::white());
  bar_ = makeBar();
  auto item = std::make_shared<NavigationItem>();
  item->setTitle(kTitle);
  auto cancelItem = std::make_shared<VKBarButtonItem>(BarButtonSystemItem::Cancel,
                                                      panelAction(this, &DatePickerView::cancel));
  auto doneItem =
      std::make_shared<VKBarButtonItem>(BarButtonSystemItem::Done, panelAction(this, &DatePickerView::done));
  if (systemVersionNumber() >= 7) {
    cancelItem->setTintColor(Color::white());
    doneItem->setTintColor(Color::white());
  }
  item->setLeftBarButtonItem(cancelItem);
  item->setRightBarButtonItem(doneItem);
  bar_->pushNavigationItem(item);
  addSubview(bar_);
  datePickerView_ = std::make_shared<DatePicker>(Rect(0, kBarHeight, kPanelWidth, kWheelHeight));
  datePickerView_->setDatePickerMode(DatePickerMode::Date);
  addSubview(datePickerView_);
}

void DatePickerView::upDateRangeDate() {
  auto* d = delegate_.get();
  if (!d) return;
  // An unanswered bound leaves the wheel's present one as it is.
  if (auto min = d->datePickerViewMinDate(*this)) datePickerView_->setMinimumDate(*min);
  if (auto max = d->datePickerViewMaxDate(*this)) datePickerView_->setMaximumDate(*max);
}

void DatePickerView::cancel() {
  if (auto* d = delegate_.get()) d->datePickerViewHide(*this);
}

// Reports the date without calling datePickerViewHide.
void DatePickerView::done() {
  if (auto* d = delegate_.get()) d->datePickerView(*this, datePickerView_->date());
}

}  // namespace lumo
