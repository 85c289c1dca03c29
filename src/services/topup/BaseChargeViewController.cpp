/*
 * Turns a product's segment text into picker rows and keeps the quantity field, its limits and the
 * segment field in step. A tap on the segment field opens the picker; the confirmed key goes
 * through setMinMaxValue, which decides whether the quantity is fixed or can be typed.
 */
#include "services/topup/BaseChargeViewController.h"

#include <algorithm>

#include "services/topup/TopUpTexts.h"

namespace lumo {

using namespace lumo::platform;

void BaseChargeViewController::viewDidLoad() {
  TopUpForm::viewDidLoad();
  // Dereferences the segment field, so a derived form must have created it in loadView.
  chargeSegments_->setDelegate(this);
}

// "10,50,100" gives three entries. A trailing comma leaves start equal to the size, which the loop
// still admits, and the empty rest is skipped; a repeated segment collapses into one key.
Value BaseChargeViewController::avaliableList(const std::string& segments) {
  Value list = Value::dict();
  size_t start = 0;
  while (start <= segments.size() && !segments.empty()) {
    const size_t comma = segments.find(',', start);
    const std::string segment =
        segments.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (!segment.empty()) list[segment] = segment;  // an empty segment is no quantity to pick: a blank row
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return list;
}

// "50" sets both limits to 50 and locks the field; "1-100" gives 1 and 100 and starts the quantity
// at 1. A range leaves the segment field alone, so the caller writes that text.
void BaseChargeViewController::setMinMaxValue(const std::string& segment) {
  const size_t dash = segment.find('-');
  if (dash == std::string::npos) {
    minValue_ = maxValue_ = topup::leadingWhole(segment);
    chargeSegments_->setText(segment);
    chargeNum_->setText(segment);
    chargeNum_->setEnabled(false);
    return;
  }
  chargeNum_->setEnabled(true);
  const int64_t a = topup::leadingWhole(segment.substr(0, dash));
  const int64_t b = topup::leadingWhole(segment.substr(dash + 1));
  // Ordering the ends lets "100-1" work like "1-100".
  minValue_ = std::min(a, b);
  maxValue_ = std::max(a, b);
  chargeNum_->setText(std::to_string(minValue_));
  chargeNum_->setMinNumber(std::to_string(minValue_));
  chargeNum_->setMaxNumber(std::to_string(maxValue_));
}

void BaseChargeViewController::showPickerView() {
  openPicker();
}

bool BaseChargeViewController::textFieldShouldBeginEditing(TextField& field) {
  if (&field != chargeSegments_.get()) return true;
  showPickerView();
  return false;
}

bool BaseChargeViewController::textFieldShouldEndEditing(TextField& field) {
  // Only the quantity is rewritten: the segment field's "1-100" would become "1" and the accounts
  // would lose their text.
  if (&field == chargeNum_.get()) {
    std::string digits;
    // Spaces go first, so that "1 000" is read as 1000.
    for (char c : field.text())
      if (c != ' ') digits += c;
    field.setText(std::to_string(topup::leadingWhole(digits)));
  }
  return true;
}

std::optional<std::string> BaseChargeViewController::customPickerViewKey(CustomPickerView&, int) {
  return chargeSegments_->text();
}

void BaseChargeViewController::customPickerView(CustomPickerView&, const std::vector<std::string>& keys,
                                                const std::vector<Value>& values) {
  hidePicker();
  // A confirmation from an empty list has no first row to read: the quantity stays.
  if (keys.empty() || values.empty()) return;
  chargeSegments_->setText(pickedTitle(values.front()));
  setMinMaxValue(keys.front());
}

}  // namespace lumo
