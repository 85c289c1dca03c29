#include "shell/lists/CustomPickerView.h"

#include <algorithm>

#include "shell/VKBarButtonItem.h"
#include "shell/lists/NumberTextField.h"
#include "shell/lists/PickerPanel.h"

namespace lumo {

using namespace lumo::platform;
using namespace lumo::pickerpanel;

double pickerKeyValue(const std::string& key) {
  return numberfield::leadingValue(key);
}

CustomPickerView::CustomPickerView() {
  build();
}

CustomPickerView::CustomPickerView(Rect) {
  build();
}

void CustomPickerView::build() {
  setFrame(Rect(0, 0, kPanelWidth, kPanelHeight));
  setBackgroundColor(Color::white());
  bar_ = makeBar();
  item_ = std::make_shared<NavigationItem>();
  setLeftItem(*item_, std::make_shared<VKBarButtonItem>(BarButtonSystemItem::Cancel,
                                                        panelAction(this, &CustomPickerView::cancel)));
  item_->setRightBarButtonItem(std::make_shared<VKBarButtonItem>(BarButtonSystemItem::Done,
                                                                 panelAction(this, &CustomPickerView::done)));
  bar_->pushNavigationItem(item_);
  addSubview(bar_);
  picker_ = std::make_shared<PickerView>(Rect(0, kBarHeight, kPanelWidth, kWheelHeight));
  picker_->setShowsSelectionIndicator(true);
  picker_->setDataSource(this);
  picker_->setDelegate(this);
  addSubview(picker_);
}

void CustomPickerView::setDelegate(CustomPickerViewDelegate* d) {
  delegate_.reset(d);
  refreshPickerView();
}

void CustomPickerView::refreshPickerView() {
  auto* d = delegate_.get();
  if (!d) {
    // Without a delegate there is no title and no wheel.
    item_->setTitle("");
    dataArray_ = Value::array();
    keysArray_.clear();
    indexArray_.clear();
    picker_->reloadAllComponents();
    return;
  }
  item_->setTitle(d->customPickerViewTitle(*this));
  dataArray_ = d->customPickerSourceArray(*this);
  keysArray_.clear();
  indexArray_.clear();
  // A source that is not a list gives no wheels: its entries cannot be read as wheel dictionaries.
  if (!dataArray_.isArray()) dataArray_ = Value::array();
  const bool ascending = d->customPickerViewItemIsIncrease(*this).value_or(true);
  for (const auto& wheel : dataArray_.asArray()) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : wheel.asDict()) keys.push_back(key);
    std::stable_sort(keys.begin(), keys.end(), [ascending](const std::string& a, const std::string& b) {
      return ascending ? pickerKeyValue(a) < pickerKeyValue(b) : pickerKeyValue(a) > pickerKeyValue(b);
    });
    keysArray_.push_back(std::move(keys));
  }
  picker_->reloadAllComponents();
  for (size_t i = 0; i < keysArray_.size(); ++i) {
    indexArray_.push_back(0);
    // The wheel goes back to its first row too: a wheel left on an older row would show another
    // row than the one Done reports.
    picker_->selectRow(0, static_cast<int>(i), false);
    // The delegate may have gone away while answering.
    auto* again = delegate_.get();
    if (!again) continue;
    auto key = again->customPickerViewKey(*this, static_cast<int>(i));
    if (!key || key->empty()) continue;
    const auto& keys = keysArray_[i];
    auto it = std::find(keys.begin(), keys.end(), *key);
    if (it == keys.end()) continue;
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
  d->customPickerView(*this, keys, values);
}

int CustomPickerView::numberOfComponentsInPickerView(PickerView&) {
  return static_cast<int>(keysArray_.size());
}

int CustomPickerView::pickerView(PickerView&, int component) {
  // A wheel the picker does not hold has no rows: reading its keys would go past the list.
  if (component < 0 || static_cast<size_t>(component) >= keysArray_.size()) return 0;
  return static_cast<int>(keysArray_[component].size());
}

std::optional<std::string> CustomPickerView::pickerView_titleForRow_forComponent(PickerView&, int row,
                                                                                 int component) {
  // A wheel or row the picker does not hold has no title: reading it would go past the list.
  if (component < 0 || static_cast<size_t>(component) >= keysArray_.size()) return std::nullopt;
  const auto& keys = keysArray_[component];
  if (row < 0 || static_cast<size_t>(row) >= keys.size()) return std::nullopt;
  const Value& value = dataArray_[component][keys[row]];
  return value.isDict() ? value.getString("name") : value.asString();
}

void CustomPickerView::pickerView_didSelectRow_inComponent(PickerView&, int row, int component) {
  // A wheel the picker does not hold is ignored: storing its row would write past the list.
  if (component < 0 || static_cast<size_t>(component) >= indexArray_.size() || row < 0) return;
  indexArray_[component] = static_cast<size_t>(row);
}

}  // namespace lumo
