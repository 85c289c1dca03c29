/*
 * Fills the common row picker with the province list, showing each row's "provinceName", and
 * passes the tapped row to the form as a ProvinceSelectDelegate.
 */
#include "withdrawal/ProvinceSelectViewController.h"

#include "foundation/protocol/GlobalInfo.h"

namespace lumo {

using namespace lumo::platform;

ProvinceSelectViewController::ProvinceSelectViewController()
    : RowPickerViewController("ProvinceSelectViewController", "provinceName") {}

void ProvinceSelectViewController::viewDidLoad() {
  RowPickerViewController::viewDidLoad();
  setTitle("选择省份");
  initBackTitle(std::string("back"));
  setTableData(GlobalInfo::getProvinceList());
}

void ProvinceSelectViewController::handBack(ViewController& form, const Value& row) {
  // A form of another type gets nothing; the picker closes all the same.
  if (auto* target = dynamic_cast<ProvinceSelectDelegate*>(&form)) target->setTheProvince(row);
}

}  // namespace lumo
