#pragma once
// A date (or date and time) picker under a title bar with Cancel and Done.
#include <memory>
#include <optional>

#include "platform/core/Clock.h"
#include "platform/ui/Bars.h"
#include "platform/ui/Control.h"
#include "platform/ui/PickerView.h"
#include "shell/lists/PickerDelegate.h"

namespace lumo {

class DatePickerView;

class DatePickerViewViewDelegate : public virtual PickerDelegate {
 public:
  // Done with the wheel's date.
  virtual void datePickerView(DatePickerView&, platform::WallTime) {}
  // Bounds; none when not answered.
  virtual std::optional<platform::WallTime> datePickerViewMinDate(DatePickerView&) { return std::nullopt; }
  virtual std::optional<platform::WallTime> datePickerViewMaxDate(DatePickerView&) { return std::nullopt; }
  // Cancel, or a touch on the shade (the shade's panel is passed: a date picker, or a list
  // picker whose delegate serves date pickers too).
  virtual void datePickerViewHide(platform::View& picker) {}
};

// A date (or date and time) wheel titled "时间" with Cancel and Done.
class DatePickerView : public platform::Control {
 public:
  static constexpr const char* kTitle = "时间";

  DatePickerView();
  explicit DatePickerView(platform::Rect frame);

  DatePickerViewViewDelegate* delegate() const { return delegate_.get(); }
  void setDelegate(DatePickerViewViewDelegate* d) { delegate_.reset(d); }
  platform::DatePicker& datePickerView() { return *datePickerView_; }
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
  std::shared_ptr<platform::DatePicker> datePickerView_;
  platform::WeakRef<DatePickerViewViewDelegate> delegate_;
};

}  // namespace lumo
