/*
 * Runs pickers that slide over a dimmed shade and carries the user's choice back to the screen.
 * The shade builds a panel by type and passes on its own delegate, so the delegate has to be set
 * before the type. A list panel then loads its title, wheels and preselected keys from the
 * delegate; wheel turns change only stored row indexes, which Done translates back into keys and
 * values. A date panel takes its bounds from the delegate and reports the date picked. Delegates
 * are held weakly, so each use fetches the pointer afresh and tests it.
 */
#include "shell/lists/Pickers.h"

#include <algorithm>

#include "shell/VKNavigationController.h"
#include "shell/lists/InputFields.h"

namespace lumo {

using namespace lumo::platform;

namespace {

// Bar and wheel fill the panel exactly: 44 + 216 = 260.
constexpr double kPanelWidth = 320, kPanelHeight = 260, kBarHeight = 44, kWheelHeight = 216;

// The 0.65 belongs to the colour. showContentView fades the view's own alpha between 0 and 1, so a
// fully shown shade still lets the screen through.
Color shadeColor() {
  return Color::rgb255(100, 100, 100, 0.65);
}

// The panel's bar buttons call the panel; the panel owns its bar and so outlives their actions.
template <class T>
BarButtonItem::Action panelAction(T* view, void (T::*call)()) {
  return [view, call](BarButtonItem&) { (view->*call)(); };
}

std::shared_ptr<NavigationBar> makeBar() {
  auto bar = std::make_shared<NavigationBar>();
  bar->setFrame(Rect(0, 0, kPanelWidth, kBarHeight));
  return bar;
}

}  // namespace

// Keys compare as numbers, so "9" comes before "10", where text order would reverse them.
double pickerKeyValue(const std::string& key) {
  return numberfield::leadingValue(key);
}

// ---------------------------------------------------------------------------------------------
// BaseCoverView

BaseCoverView::BaseCoverView() {
  setBackgroundColor(shadeColor());
}

BaseCoverView::BaseCoverView(Rect frame) : Control(frame) {
  setBackgroundColor(shadeColor());
}

// Setting the panel already held returns early, so its frame is not recorded again from wherever a
// slide has left it. Later moves take x, width and height from the recorded frame.
void BaseCoverView::setContentView(std::shared_ptr<View> view) {
  if (view == contentView_) return;
  contentView_ = std::move(view);
  if (contentView_) contentFrame_ = contentView_->frame();
}

// Type 1 rests the panel on the bottom edge: a shade 480 high with a panel 260 high gives 220. Any
// other type rests it at the top.
double BaseCoverView::shownY() const {
  return animationType_ == 1 ? frame().height() - contentFrame_.height() : 0;
}

// Just outside the shade: for heights 480 and 260, type 1 gives 480 (below the bottom edge) and
// any other type gives -260.
double BaseCoverView::hiddenY() const {
  return animationType_ == 1 ? bounds().height() : -contentFrame_.height();
}

// Call this after setContentView: without a panel only the type is stored, and nothing is moved to
// the hidden place from which the first slide should start.
void BaseCoverView::setAnimationType(int type) {
  animationType_ = type;
  if (contentView_)
    contentView_->setFrame(Rect(contentFrame_.x(), hiddenY(), contentFrame_.width(), contentFrame_.height()));
}

void BaseCoverView::showContentView(bool show) {
  endEditing(true);
  // Fade and slide share one animation. Hiding only brings the alpha to 0 and moves the panel out;
  // the shade stays in its parent, ready to be shown again.
  View::animate(kAnimationSeconds, [this, show] {
    setAlpha(show ? 1 : 0);
    if (contentView_)
      contentView_->setFrame(Rect(contentFrame_.x(), show ? shownY() : hiddenY(), contentFrame_.width(),
                                  contentFrame_.height()));
  });
}

// The recorded frame is left alone, so the next showContentView returns the panel to its usual
// place.
void BaseCoverView::setContentViewPositionY(double y) {
  View::animate(kAnimationSeconds, [this, y] {
    if (contentView_)
      contentView_->setFrame(Rect(contentFrame_.x(), y, contentFrame_.width(), contentFrame_.height()));
  });
}

void BaseCoverView::touchesBegan() {
  showContentView(false);
}

// ---------------------------------------------------------------------------------------------
// PickerShadowView

void PickerShadowView::setPickerType(int type) {
  // A type other than 0, 1 or 2 is stored but builds nothing.
  pickerType_ = type;
  if (type == 0) {
    auto picker = std::make_shared<CustomPickerView>();
    addSubview(picker);
    setContentView(picker);
    // The cast gives null when the shade's delegate does not serve list pickers; the panel then
    // has no wheels.
    picker->setDelegate(dynamic_cast<CustomPickerViewDelegate*>(delegate_.get()));
  } else if (type == 1 || type == 2) {
    auto picker = std::make_shared<DatePickerView>();
    picker->datePickerView().setDatePickerMode(type == 1 ? DatePickerMode::Date
                                                         : DatePickerMode::DateAndTime);
    picker->setDelegate(dynamic_cast<DatePickerViewViewDelegate*>(delegate_.get()));
    addSubview(picker);
    setContentView(picker);
    // The date panel's setDelegate only stores the pointer, unlike the list panel's, so the bounds
    // are fetched here, once the delegate is in place.
    picker->upDateRangeDate();
  }
}

void PickerShadowView::touchesBegan() {
  // Holds the shade until the call ends, since the delegate may drop the screen's last reference
  // to it in datePickerViewHide.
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

// ---------------------------------------------------------------------------------------------
// CustomPickerView

CustomPickerView::CustomPickerView() {
  build();
}

// The frame passed in is not used; build gives the panel its fixed size.
CustomPickerView::CustomPickerView(Rect) {
  build();
}

void CustomPickerView::build() {
  setFrame(Rect(0, 0, kPanelWidth, kPanelHeight));
  setBackgroundColor(Color::white());
  bar_ = makeBar();
  item_ = std::make_shared<NavigationItem>();
  item_->setLeftBarButtonItem(std::make_shared<VKBarButtonItem>(
      BarButtonSystemItem::Cancel, panelAction(this, &CustomPickerView::cancel)));
  item_->setRightBarButtonItem(std::make_shared<VKBarButtonItem>(BarButtonSystemItem::Done,
                                                                 panelAction(this, &CustomPickerView::done)));
  bar_->pushNavigationItem(item_);
  addSubview(bar_);
  picker_ = std::make_shared<PickerView>(Rect(0, kBarHeight, kPanelWidth, kWheelHeight));
  picker_->setShowsSelectionIndicator(true);
  // Until a delegate has supplied rows, keysArray_ is empty and the wheel view is told there are
  // no wheels.
  picker_->setDataSource(this);
  picker_->setDelegate(this);
  addSubview(picker_);
}

// With null the refresh stops at once: wheels already loaded stay, and Done reports nothing.
void CustomPickerView::setDelegate(CustomPickerViewDelegate* d) {
  delegate_.reset(d);
  refreshPickerView();
}

// Rebuilds dataArray_, keysArray_ and indexArray_, which must stay parallel: entry i of each
// belongs to wheel i.
void CustomPickerView::refreshPickerView() {
  auto* d = delegate_.get();
  if (!d) return;
  item_->setTitle(d->customPickerViewTitle(*this));
  dataArray_ = d->customPickerSourceArray(*this);
  if (!dataArray_.isArray()) dataArray_ = Value::array();
  keysArray_.clear();
  indexArray_.clear();
  const bool ascending = d->customPickerViewItemIsIncrease(*this).value_or(true);
  for (const auto& wheel : dataArray_.asArray()) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : wheel.asDict()) keys.push_back(key);
    // Stable, so keys of equal value ("1" and "01", or keys without a number) keep the
    // dictionary's order in both directions.
    std::stable_sort(keys.begin(), keys.end(), [ascending](const std::string& a, const std::string& b) {
      return ascending ? pickerKeyValue(a) < pickerKeyValue(b) : pickerKeyValue(a) > pickerKeyValue(b);
    });
    keysArray_.push_back(std::move(keys));
  }
  // Reload comes before selecting, so that the wheels already have the new rows when selectRow
  // names one.
  picker_->reloadAllComponents();
  for (size_t i = 0; i < keysArray_.size(); ++i) {
    indexArray_.push_back(0);
    picker_->selectRow(0, static_cast<int>(i), false);
    // The delegate may have gone away while answering.
    auto* again = delegate_.get();
    // Goes on instead of returning, because done reads an index for each wheel; the remaining
    // wheels still get their row 0.
    if (!again) continue;
    auto key = again->customPickerViewKey_inComponent(*this, static_cast<int>(i));
    if (!key || key->empty()) continue;
    const auto& keys = keysArray_[i];
    auto it = std::find(keys.begin(), keys.end(), *key);
    if (it == keys.end()) continue;
    // With sorted keys "1", "2", "10", a preselected "10" gives row 2. A key not found leaves the
    // wheel at row 0.
    indexArray_[i] = static_cast<size_t>(it - keys.begin());
    picker_->selectRow(static_cast<int>(indexArray_[i]), static_cast<int>(i), true);
  }
}

void CustomPickerView::cancel() {
  if (auto* d = delegate_.get()) d->customPickerViewHide(*this);
}

void CustomPickerView::done() {
  auto* d = delegate_.get();
  if (!d) return;
  std::vector<std::string> keys;
  std::vector<Value> values;
  for (size_t i = 0; i < keysArray_.size(); ++i) {
    const auto& wheel = keysArray_[i];
    // An empty wheel reports an empty key and no value, so the others keep their places.
    if (wheel.empty() || indexArray_[i] >= wheel.size()) {
      keys.emplace_back();
      values.emplace_back();
      continue;
    }
    const std::string& key = wheel[indexArray_[i]];
    keys.push_back(key);
    values.push_back(dataArray_[i][key]);
  }
  // The choices are in local lists, so a delegate that refreshes this panel during the call does
  // not change what it is reading.
  d->customPickerView_keys_values(*this, keys, values);
}

int CustomPickerView::numberOfComponentsInPickerView(PickerView&) {
  return static_cast<int>(keysArray_.size());
}

int CustomPickerView::pickerView(PickerView&, int component) {
  if (component < 0 || static_cast<size_t>(component) >= keysArray_.size()) return 0;
  return static_cast<int>(keysArray_[component].size());
}

std::optional<std::string> CustomPickerView::pickerView_titleForRow_forComponent(PickerView&, int row,
                                                                                 int component) {
  if (component < 0 || static_cast<size_t>(component) >= keysArray_.size()) return std::nullopt;
  const auto& keys = keysArray_[component];
  if (row < 0 || static_cast<size_t>(row) >= keys.size()) return std::nullopt;
  // A row is a position in the sorted keys, so the text is looked up through the key, not by
  // position in the dictionary.
  const Value& value = dataArray_[component][keys[row]];
  return value.isDict() ? value.getString("name") : value.asString();
}

// The row is not compared with the wheel's length here; done does that and reports an empty key
// for a row past the end.
void CustomPickerView::pickerView_didSelectRow_inComponent(PickerView&, int row, int component) {
  if (component < 0 || static_cast<size_t>(component) >= indexArray_.size() || row < 0) return;
  indexArray_[component] = static_cast<size_t>(row);
}

// ---------------------------------------------------------------------------------------------
// DatePickerView

DatePickerView::DatePickerView() {
  build();
}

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
  datePicker_ = std::make_shared<DatePicker>(Rect(0, kBarHeight, kPanelWidth, kWheelHeight));
  // The mode for a panel used by itself; the shade sets it again, to date and time for type 2.
  datePicker_->setDatePickerMode(DatePickerMode::Date);
  addSubview(datePicker_);
}

// A bound the delegate does not answer is left as it was, so an earlier one stays in force.
void DatePickerView::upDateRangeDate() {
  auto* d = delegate_.get();
  if (!d) return;
  if (auto min = d->datePickerViewMinDate(*this)) datePicker_->setMinimumDate(*min);
  if (auto max = d->datePickerViewMaxDate(*this)) datePicker_->setMaximumDate(*max);
}

// Only tells the delegate, which has to slide the panel out itself; a touch on the shade starts
// the slide before telling it.
void DatePickerView::cancel() {
  if (auto* d = delegate_.get()) d->datePickerViewHide(*this);
}

void DatePickerView::done() {
  if (auto* d = delegate_.get()) d->datePickerView_selectedDate(*this, datePicker_->date());
}

}  // namespace lumo
