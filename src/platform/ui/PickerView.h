#pragma once
// Wheel pickers: PickerView (rows per component from a data source) and DatePicker (a date
// within optional bounds).
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/ui/Control.h"
#include "platform/ui/Weak.h"

namespace lumo::platform {

class PickerView;

class PickerViewDataSource : public Weakable {
 public:
  virtual int numberOfComponentsInPickerView(PickerView&) = 0;
  // pickerView:numberOfRowsInComponent:
  virtual int pickerView(PickerView&, int component) = 0;
};

class PickerViewDelegate : public Weakable {
 public:
  virtual std::optional<std::string> pickerView_titleForRow_forComponent(PickerView&, int row,
                                                                         int component) {
    return std::nullopt;
  }
  // pickerView:viewForRow:forComponent:reusingView:
  virtual std::shared_ptr<View> pickerView_viewForRow_forComponent_reusingView(
      PickerView&, int row, int component, std::shared_ptr<View> reusing) {
    return nullptr;
  }
  virtual void pickerView_didSelectRow_inComponent(PickerView&, int row, int component) {}
  virtual std::optional<double> pickerView_widthForComponent(PickerView&, int component) {
    return std::nullopt;
  }
  virtual std::optional<double> pickerView_rowHeightForComponent(PickerView&, int component) {
    return std::nullopt;
  }
};

class PickerView : public View {
 public:
  using View::View;

  PickerViewDataSource* dataSource() const { return dataSource_.get(); }
  void setDataSource(PickerViewDataSource* d) { dataSource_.reset(d); }
  PickerViewDelegate* delegate() const { return delegate_.get(); }
  void setDelegate(PickerViewDelegate* d) { delegate_.reset(d); }
  bool showsSelectionIndicator() const { return showsIndicator_; }
  void setShowsSelectionIndicator(bool s) { showsIndicator_ = s; }

  int numberOfComponents() const;
  int numberOfRowsInComponent(int component) const;
  void reloadAllComponents();
  void reloadComponent(int component);
  // Program selection (no delegate call); out-of-range rows are ignored.
  void selectRow(int row, int component, bool animated);
  int selectedRowInComponent(int component) const;
  // Title of a row: the delegate's title, or the text of its row view; empty otherwise.
  std::string titleForRow(int row, int component) const;

  // The user turns a wheel to `row`: selects it and tells the delegate.
  bool userSelectRow(int row, int component);

  std::string kind() const override { return "picker"; }
  std::string displayText() const override;

 private:
  void syncSelection();
  WeakRef<PickerViewDataSource> dataSource_;
  WeakRef<PickerViewDelegate> delegate_;
  bool showsIndicator_ = false;
  std::vector<int> selected_;
};

enum class DatePickerMode { Time, Date, DateAndTime, CountDownTimer };

class DatePicker : public Control {
 public:
  explicit DatePicker(Rect frame = Rect(0, 0, 320, 216));

  DatePickerMode datePickerMode() const { return mode_; }
  void setDatePickerMode(DatePickerMode m) { mode_ = m; }
  WallTime date() const { return date_; }
  // Sets the date, kept within the bounds.
  void setDate(WallTime d, bool animated = false);
  const std::optional<WallTime>& minimumDate() const { return min_; }
  void setMinimumDate(std::optional<WallTime> d);
  const std::optional<WallTime>& maximumDate() const { return max_; }
  void setMaximumDate(std::optional<WallTime> d);
  int minuteInterval() const { return minuteInterval_; }
  void setMinuteInterval(int m) { minuteInterval_ = m; }
  double countDownDuration() const { return countDown_; }
  void setCountDownDuration(double s) { countDown_ = s; }

  // The user turns the wheels to `d`: the date is kept within the bounds, then ValueChanged.
  void userSetDate(WallTime d);

  std::string kind() const override { return "datepicker"; }
  // "yyyy-MM-dd", "HH:mm" or "yyyy-MM-dd HH:mm" by mode, in the local time zone.
  std::string displayText() const override;

 private:
  WallTime clamp(WallTime d) const;
  DatePickerMode mode_ = DatePickerMode::DateAndTime;
  WallTime date_;
  std::optional<WallTime> min_, max_;
  int minuteInterval_ = 1;
  double countDown_ = 0;
};

}  // namespace lumo::platform
