#include "withdrawal/WDCityViewController.h"

namespace lumo {

using namespace lumo::platform;

WDCityViewController::WDCityViewController(int type)
    : RowPickerViewController("WDCityViewController", type == kCity ? "cityName" : "provinceName"),
      type_(type) {}

void WDCityViewController::setType(int type) {
  type_ = type;
  setTextKey(type == kCity ? "cityName" : "provinceName");
}

void WDCityViewController::viewDidLoad() {
  RowPickerViewController::viewDidLoad();
  initBackTitle(std::string("back"));
  setTitle(type_ == kCity ? "选择开户行城市" : "选择开户行省份");
  setTableData(data_);
}

void WDCityViewController::tableView_didSelectRowAtIndexPath(TableView& table, IndexPath ip) {
  table.deselectRowAtIndexPath(ip, true);
  RowPickerViewController::tableView_didSelectRowAtIndexPath(table, ip);
}

void WDCityViewController::handBack(ViewController& form, const Value& row) {
  if (auto* target = dynamic_cast<WDCitySelectDelegate*>(&form)) target->itemDidSelected(row, type_);
}

}  // namespace lumo
