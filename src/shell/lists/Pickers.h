#pragma once
// Pickers that slide up over a dimmed shade: the shade (BaseCoverView), the shade that builds its
// picker by type (PickerShadowView), a list picker of one or more wheels (CustomPickerView) and a
// date picker (DatePickerView). The screen that shows a picker is its delegate; pickers and shade
// do not own their delegates. Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/core/Value.h"
#include "platform/ui/Bars.h"
#include "platform/ui/Control.h"
#include "platform/ui/PickerView.h"
#include "platform/ui/Weak.h"

namespace lumo {

class CustomPickerView;
class DatePickerView;

// What both picker delegates have in common, so that a screen may serve both kinds.
class PickerDelegate : public platform::Weakable {
 public:
  ~PickerDelegate() override = default;
};

// Rows of a list picker. Operations answering std::nullopt count as not implemented.
class CustomPickerViewDelegate : public virtual PickerDelegate {
 public:
  virtual std::string customPickerViewTitle(CustomPickerView& picker) = 0;
  // One dictionary per wheel: row key (text) to row text, or to a record whose "name" is the text.
  virtual platform::Value customPickerSourceArray(CustomPickerView& picker) = 0;
  // Keys ascending (true) or descending (false); ascending when not answered.
  virtual std::optional<bool> customPickerViewItemIsIncrease(CustomPickerView&) { return std::nullopt; }
  // The key to preselect in a wheel (an empty text for none).
  virtual std::optional<std::string> customPickerViewKey_inComponent(CustomPickerView&, int) {
    return std::nullopt;
  }
  // Done: the chosen keys and values, one per wheel in wheel order.
  virtual void customPickerView_keys_values(CustomPickerView&, const std::vector<std::string>& keys,
                                            const std::vector<platform::Value>& values) {}
  // Cancel.
  virtual void customPickerViewHide(CustomPickerView&) {}
};

class DatePickerViewViewDelegate : public virtual PickerDelegate {
 public:
  // Done with the wheel's date.
  virtual void datePickerView_selectedDate(DatePickerView&, platform::WallTime) {}
  // Bounds; none when not answered.
  virtual std::optional<platform::WallTime> datePickerViewMinDate(DatePickerView&) { return std::nullopt; }
  virtual std::optional<platform::WallTime> datePickerViewMaxDate(DatePickerView&) { return std::nullopt; }
  // Cancel, or a touch on the shade (the shade's panel is passed: a date picker, or a list
  // picker whose delegate serves date pickers too).
  virtual void datePickerViewHide(platform::View& picker) {}
};

// A full-screen shade holding one panel that slides in and out with a fade.
class BaseCoverView : public platform::Control {
 public:
  static constexpr double kAnimationSeconds = 0.3;

  BaseCoverView();
  explicit BaseCoverView(platform::Rect frame);

  const std::shared_ptr<platform::View>& contentView() const { return contentView_; }
  // Keeps the panel (not added as a subview here) and records its frame.
  void setContentView(std::shared_ptr<platform::View> view);
  platform::Rect contentFrame() const { return contentFrame_; }
  int animationType() const { return animationType_; }
  // 0: the panel enters from above; 1: from below. Moves the panel to its hidden place at once.
  void setAnimationType(int type);
  void showContentView(bool show);
  void setContentViewPositionY(double y);

  // A touch that begins on the shade itself hides the panel.
  void touchesBegan() override;
  void touchesEnded() override {}
  std::string kind() const override { return "shade"; }

 private:
  double shownY() const;
  double hiddenY() const;
  std::shared_ptr<platform::View> contentView_;
  platform::Rect contentFrame_;
  int animationType_ = 0;
};

// A shade that builds its picker by type: 0 list, 1 date, 2 date and time.
class PickerShadowView : public BaseCoverView {
 public:
  using BaseCoverView::BaseCoverView;

  PickerDelegate* delegate() const { return delegate_.get(); }
  void setDelegate(PickerDelegate* d) { delegate_.reset(d); }
  int pickerType() const { return pickerType_; }
  void setPickerType(int type);

  void touchesBegan() override;

 private:
  platform::WeakRef<PickerDelegate> delegate_;
  int pickerType_ = -1;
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

// A date (or date and time) wheel titled "时间" with Cancel and Done.
class DatePickerView : public platform::Control {
 public:
  static constexpr const char* kTitle = "时间";

  DatePickerView();
  explicit DatePickerView(platform::Rect frame);

  DatePickerViewViewDelegate* delegate() const { return delegate_.get(); }
  void setDelegate(DatePickerViewViewDelegate* d) { delegate_.reset(d); }
  platform::DatePicker& datePickerView() { return *datePicker_; }
  platform::NavigationBar& navigationBar() { return *bar_; }
  // Takes the bounds from the delegate (each only when it answers).
  void upDateRangeDate();

  void cancel();
  void done();

  void touchesBegan() override {}
  void touchesEnded() override {}
  std::string kind() const override { return "datepanel"; }

 private:
  void build();
  std::shared_ptr<platform::NavigationBar> bar_;
  std::shared_ptr<platform::DatePicker> datePicker_;
  platform::WeakRef<DatePickerViewViewDelegate> delegate_;
};

// The numeric value a picker key sorts by: the number the text begins with, 0 when none.
double pickerKeyValue(const std::string& key);

}  // namespace lumo
