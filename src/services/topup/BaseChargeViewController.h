#pragma once
// The charge-form base: a quantity chosen from the segments a product sells ("10,50,100": exactly
// those; "1-100": any whole number in the range), through a picker over the segment field.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/TextField.h"
#include "services/topup/TopUpForm.h"
#include "shell/lists/NumberTextField.h"

namespace lumo {

class BaseChargeViewController : public TopUpForm, public platform::TextFieldDelegate {
 public:
  using TopUpForm::TopUpForm;

  void viewDidLoad() override;

  // Segments text to the picker's list: every segment maps to itself.
  static platform::Value avaliableList(const std::string& segments);
  // Takes one segment: a single number fixes the quantity, a range opens the quantity field
  // within it.
  void setMinMaxValue(const std::string& segment);
  void showPickerView();

  // The segment field opens the picker instead of editing; the quantity is rewritten as a whole
  // number when its editing ends (other fields keep their text).
  bool textFieldShouldBeginEditing(platform::TextField& field) override;
  bool textFieldShouldEndEditing(platform::TextField& field) override;

  std::string customPickerViewTitle(CustomPickerView&) override { return "请选择数量"; }
  // Quantities in increasing numeric order.
  std::optional<bool> customPickerViewItemIsIncrease(CustomPickerView&) override { return true; }
  std::optional<std::string> customPickerViewKey(CustomPickerView&, int) override;
  void customPickerView(CustomPickerView&, const std::vector<std::string>& keys,
                        const std::vector<platform::Value>& values) override;

  NumberTextField* chargeNumTextField() const { return chargeNum_.get(); }
  platform::TextField* chargeSegmentsTextField() const { return chargeSegments_.get(); }
  int64_t minValue() const { return minValue_; }
  int64_t maxValue() const { return maxValue_; }

 protected:
  std::shared_ptr<NumberTextField> chargeNum_;
  std::shared_ptr<platform::TextField> chargeSegments_;
  int64_t minValue_ = 0, maxValue_ = 0;
};

}  // namespace lumo
