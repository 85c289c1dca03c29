/*
 * Fills the row picker with one province's cities and passes the chosen row to the form through
 * CitySelectDelegate.
 */
#include "withdrawal/CitySelectViewController.h"

#include "foundation/protocol/GlobalInfo.h"

namespace lumo {

using namespace lumo::platform;

CitySelectViewController::CitySelectViewController()
    : RowPickerViewController("CitySelectViewController", "cityName") {}

void CitySelectViewController::viewDidLoad() {
  RowPickerViewController::viewDidLoad();
  setTitle("选择城市");
  initBackItemWithImageName("back5");
  setTableData(GlobalInfo::getCityList(provinceId_));
}

void CitySelectViewController::viewDidAppear(bool animated) {
  RowPickerViewController::viewDidAppear(animated);
  // Checked on appearing, after viewDidLoad has already asked for the list with the empty id.
  if (provinceId_.empty()) refuseAndClose("请选选择省份");
}

void CitySelectViewController::handBack(ViewController& form, const Value& row) {
  // A form that is not a CitySelectDelegate gets nothing, without a message.
  if (auto* target = dynamic_cast<CitySelectDelegate*>(&form)) target->setTheCity(row);
}

}  // namespace lumo
