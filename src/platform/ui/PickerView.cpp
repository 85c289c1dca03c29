/*
 * Backs a row picker and a date picker. The row picker stores one selected row per component and
 * asks its data source for counts and its delegate for titles on each call, so stored rows can
 * fall behind the data until syncSelection realigns them. The date picker keeps one moment within
 * optional bounds. In both, the user-facing setters record an event and notify, while the
 * programmatic ones stay silent.
 */
#include "platform/ui/PickerView.h"

#include <ctime>

#include "platform/ui/EventRecorder.h"

namespace lumo::platform {

int PickerView::numberOfComponents() const {
  auto* ds = dataSource_.get();
  return ds ? std::max(0, ds->numberOfComponentsInPickerView(const_cast<PickerView&>(*this))) : 0;
}

int PickerView::numberOfRowsInComponent(int c) const {
  auto* ds = dataSource_.get();
  if (!ds || c < 0 || c >= numberOfComponents()) return 0;
  return std::max(0, ds->pickerView(const_cast<PickerView&>(*this), c));
}

void PickerView::syncSelection() {
  int n = numberOfComponents();
  // Added components start at row 0 and surplus ones are dropped.
  selected_.resize(static_cast<size_t>(n), 0);
  for (int c = 0; c < n; ++c) {
    int rows = numberOfRowsInComponent(c);
    int& s = selected_[static_cast<size_t>(c)];
    // If row 4 was selected and only 3 rows remain, the selection becomes 2. With no rows it
    // becomes 0, which selectedRowInComponent reports as -1.
    if (s >= rows) s = std::max(0, rows - 1);
  }
}

void PickerView::reloadAllComponents() {
  syncSelection();
}
void PickerView::reloadComponent(int) {
  syncSelection();
}

void PickerView::selectRow(int row, int component, bool) {
  // Gives selected_ an entry for each present component, even if no reload has run yet.
  syncSelection();
  if (component < 0 || component >= static_cast<int>(selected_.size())) return;
  if (row < 0 || row >= numberOfRowsInComponent(component)) return;
  selected_[static_cast<size_t>(component)] = row;
}

int PickerView::selectedRowInComponent(int component) const {
  if (component < 0 || component >= numberOfComponents()) return -1;
  // A component not yet synced reports row 0, the value syncSelection would store for it.
  if (component >= static_cast<int>(selected_.size())) return numberOfRowsInComponent(component) > 0 ? 0 : -1;
  return numberOfRowsInComponent(component) > 0 ? selected_[static_cast<size_t>(component)] : -1;
}

std::string PickerView::titleForRow(int row, int component) const {
  auto* d = delegate_.get();
  if (!d) return {};
  auto& self = const_cast<PickerView&>(*this);
  if (auto t = d->pickerView_titleForRow_forComponent(self, row, component)) return *t;
  // Without a text title, the row's view supplies one: its own text first, then that of the first
  // direct subview that has some.
  if (auto v = d->pickerView_viewForRow_forComponent_reusingView(self, row, component, nullptr)) {
    std::string s = v->displayText();
    if (s.empty())
      for (auto& sub : v->subviews())
        if (!sub->displayText().empty()) return sub->displayText();
    return s;
  }
  return {};
}

bool PickerView::userSelectRow(int row, int component) {
  // Checked here as well because selectRow ignores a bad row silently, and no event or delegate
  // call may follow one.
  if (component < 0 || component >= numberOfComponents()) return false;
  if (row < 0 || row >= numberOfRowsInComponent(component)) return false;
  auto keep = weak_from_this().lock();
  selectRow(row, component, true);
  EventRecorder::record("picker.select", outletName(), std::to_string(component) + ":" + std::to_string(row));
  if (auto* d = delegate_.get()) d->pickerView_didSelectRow_inComponent(*this, row, component);
  return true;
}

std::string PickerView::displayText() const {
  std::string out;
  for (int c = 0; c < numberOfComponents(); ++c) {
    if (c) out += " | ";
    int r = selectedRowInComponent(c);
    out += r >= 0 ? titleForRow(r, c) : "";
  }
  return out;
}

DatePicker::DatePicker(Rect frame) : Control(frame), date_(Clock::wallNow()) {}

WallTime DatePicker::clamp(WallTime d) const {
  if (min_ && d < *min_) d = *min_;
  // Applied last, so the maximum wins if the bounds cross.
  if (max_ && d > *max_) d = *max_;
  return d;
}

void DatePicker::setDate(WallTime d, bool) {
  date_ = clamp(d);
}

void DatePicker::setMinimumDate(std::optional<WallTime> d) {
  min_ = d;
  // A date moved by a new bound stays moved; loosening the bound later doesn't bring the old one
  // back.
  date_ = clamp(date_);
}

void DatePicker::setMaximumDate(std::optional<WallTime> d) {
  max_ = d;
  date_ = clamp(date_);
}

void DatePicker::userSetDate(WallTime d) {
  date_ = clamp(d);
  EventRecorder::record("datepicker.select", outletName(), displayText());
  sendActions(ValueChanged);
}

std::string DatePicker::displayText() const {
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(date_.time_since_epoch()).count();
  std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  // The text is in the local time zone, so the same moment can read differently on another device.
  localtime_r(&t, &tm);
  const char* fmt = mode_ == DatePickerMode::Date   ? "%Y-%m-%d"
                    : mode_ == DatePickerMode::Time ? "%H:%M"
                                                    : "%Y-%m-%d %H:%M";
  char buf[32];
  std::strftime(buf, sizeof buf, fmt, &tm);
  return buf;
}

}  // namespace lumo::platform
