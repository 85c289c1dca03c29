#pragma once
// "选择省份": the provinces of the region list kept with the application ("Cities").
#include <string>

#include "withdrawal/RowPickerViewController.h"

namespace lumo {

class ProvinceSelectDelegate {
 public:
  virtual ~ProvinceSelectDelegate() = default;
  virtual void setTheProvince(const platform::Value& row) = 0;
};

class ProvinceSelectViewController : public RowPickerViewController {
 public:
  ProvinceSelectViewController();
  void viewDidLoad() override;

 protected:
  void handBack(platform::ViewController& form, const platform::Value& row) override;
};

}  // namespace lumo
