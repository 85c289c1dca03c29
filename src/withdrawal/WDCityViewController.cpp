/*
 * Shows provinces or cities through the base row picker, the type choosing both the title and the
 * row key shown; a tap reports row and type, then goes back.
 */
#include "withdrawal/WDCityViewController.h"

namespace lumo {

using namespace lumo::platform;

WDCityViewController::WDCityViewController(int type)
    : RowPickerViewController("WDCityViewController", type == kCity ? "cityName" : "provinceName"),
      type_(type) {}

void WDCityViewController::setType(int type) {
  // Type and text key change together, or city rows would be looked up under "provinceName".
  type_ = type;
  setTextKey(type == kCity ? "cityName" : "provinceName");
}

void WDCityViewController::viewDidLoad() {
  RowPickerViewController::viewDidLoad();
  initBackTitle(std::string("back"));
  setTitle(type_ == kCity ? "选择开户行城市" : "选择开户行省份");
  // Rows are read once here; a later setData changes only data_.
  setTableData(data_);
}

void WDCityViewController::tableView_didSelectRowAtIndexPath(TableView& table, IndexPath ip) {
  table.deselectRowAtIndexPath(ip, true);
  const Value row = tableData()[ip.row];
  auto keep = shared_from_this();  // a delegate that closes screens must not free the picker mid-tap
  if (auto* form = delegate()) handBack(*form, row);
  back();
}

void WDCityViewController::handBack(ViewController& form, const Value& row) {
  // A delegate of another class gets nothing, yet the screen still goes back.
  if (auto* target = dynamic_cast<WDCitySelectDelegate*>(&form)) target->itemDidSelected(row, type_);
}

}  // namespace lumo
