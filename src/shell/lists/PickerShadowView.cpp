#include "shell/lists/PickerShadowView.h"

#include "shell/lists/CustomPickerView.h"
#include "shell/lists/DatePickerView.h"

namespace lumo {

using namespace lumo::platform;

PickerShadowView& PickerShadowView::coverOnce(std::shared_ptr<PickerShadowView>& shade, View& over,
                                              PickerDelegate* delegate) {
  if (!shade) {
    shade = std::make_shared<PickerShadowView>(over.bounds());
    shade->setDelegate(delegate);
    over.addSubview(shade);
  }
  return *shade;
}

void PickerShadowView::setPickerType(int type) {
  pickerType_ = type;
  // The picker built last time leaves the shade: a screen serving several rows with one shade
  // would otherwise keep the old wheels under the new ones, and their Done would answer for the
  // row they were built for.
  if ((type == 0 || type == 1 || type == 2) && contentView()) contentView()->removeFromSuperview();
  if (type == 0) {
    auto picker = std::make_shared<CustomPickerView>();
    picker->setDelegate(dynamic_cast<CustomPickerViewDelegate*>(delegate_.get()));
    addSubview(picker);
    setContentView(picker);
  } else if (type == 1 || type == 2) {
    auto picker = std::make_shared<DatePickerView>();
    picker->datePickerView().setDatePickerMode(type == 1 ? DatePickerMode::Date
                                                         : DatePickerMode::DateAndTime);
    picker->setDelegate(dynamic_cast<DatePickerViewViewDelegate*>(delegate_.get()));
    addSubview(picker);
    setContentView(picker);
    picker->upDateRangeDate();
  }
}

void PickerShadowView::touchesBegan() {
  // Kept alive to the end: the delegate's datePickerViewHide may drop the screen's shade.
  auto keep = weak_from_this().lock();
  BaseCoverView::touchesBegan();
  auto* content = contentView().get();
  if (auto* date = dynamic_cast<DatePickerView*>(content)) {
    if (auto* d = date->delegate()) d->datePickerViewHide(*date);
  } else if (auto* list = dynamic_cast<CustomPickerView*>(content)) {
    // A list delegate that also serves date pickers hears of the shade touch too.
    if (auto* d = dynamic_cast<DatePickerViewViewDelegate*>(list->delegate())) d->datePickerViewHide(*list);
  }
}

}  // namespace lumo
