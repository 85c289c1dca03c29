#pragma once
// A list picker of one or more wheels under a title bar with Cancel and Done.
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Value.h"
#include "platform/ui/Bars.h"
#include "platform/ui/Control.h"
#include "platform/ui/PickerView.h"
#include "shell/lists/PickerDelegate.h"

namespace lumo {

class CustomPickerView;

// Rows of a list picker. Operations answering std::nullopt count as not implemented.
class CustomPickerViewDelegate : public virtual PickerDelegate {
 public:
  virtual std::string customPickerViewTitle(CustomPickerView& picker) = 0;
  // One dictionary per wheel: row key (text) to row text, or to a record whose "name" is the text.
  virtual platform::Value customPickerSourceArray(CustomPickerView& picker) = 0;
  // Keys ascending (true) or descending (false); ascending when not answered.
  virtual std::optional<bool> customPickerViewItemIsIncrease(CustomPickerView&) { return std::nullopt; }
  // The key to preselect in a wheel (an empty text for none).
  virtual std::optional<std::string> customPickerViewKey(CustomPickerView&, int) {
    return std::nullopt;
  }
  // Done: the chosen keys and values, one per wheel in wheel order.
  virtual void customPickerView(CustomPickerView&, const std::vector<std::string>& keys,
                                            const std::vector<platform::Value>& values) {}
  // Cancel.
  virtual void customPickerViewHide(CustomPickerView&) {}
};

// A list picker: title bar with Cancel and Done over a wheel view.
class CustomPickerView : public platform::Control,
                         public platform::PickerViewDataSource,
                         public platform::PickerViewDelegate {
 public:
  CustomPickerView();
  explicit CustomPickerView(platform::Rect frame);

  CustomPickerViewDelegate* delegate() const { return delegate_.get(); }
  // Stores the delegate and refreshes.
  void setDelegate(CustomPickerViewDelegate* d);
  void refreshPickerView();

  platform::NavigationBar& navigationBar() { return *bar_; }
  platform::PickerView& pickerView() { return *picker_; }
  const platform::Value& dataArray() const { return dataArray_; }
  const std::vector<std::vector<std::string>>& keysArray() const { return keysArray_; }
  const std::vector<size_t>& indexArray() const { return indexArray_; }

  void cancel();
  void done();

  // Wheels.
  int numberOfComponentsInPickerView(platform::PickerView&) override;
  int pickerView(platform::PickerView&, int component) override;
  std::optional<std::string> pickerView_titleForRow_forComponent(platform::PickerView&, int row,
                                                                 int component) override;
  void pickerView_didSelectRow_inComponent(platform::PickerView&, int row, int component) override;

  void touchesBegan() override {}
  void touchesEnded() override {}
  std::string kind() const override { return "listpicker"; }

 private:
  void build();
  std::shared_ptr<platform::NavigationBar> bar_;
  std::shared_ptr<platform::NavigationItem> item_;
  std::shared_ptr<platform::PickerView> picker_;
  platform::Value dataArray_ = platform::Value::array();
  std::vector<std::vector<std::string>> keysArray_;
  std::vector<size_t> indexArray_;
  platform::WeakRef<CustomPickerViewDelegate> delegate_;
};

// The numeric value a picker key sorts by: the number the text begins with, 0 when none.
double pickerKeyValue(const std::string& key);

}  // namespace lumo
