/*
 * Declares the city picker and the interface through which a form receives the chosen row.
 */
#pragma once
// "选择城市": the cities of one province of the region list.
#include <string>

#include "withdrawal/RowPickerViewController.h"

namespace lumo {

class CitySelectDelegate {
 public:
  virtual ~CitySelectDelegate() = default;
  virtual void setTheCity(const platform::Value& row) = 0;
};

class CitySelectViewController : public RowPickerViewController {
 public:
  CitySelectViewController();
  // Must be called before the view loads, because viewDidLoad reads the id once for the list.
  void setProvinceId(std::string id) { provinceId_ = std::move(id); }
  const std::string& provinceId() const { return provinceId_; }
  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;

 protected:
  void handBack(platform::ViewController& form, const platform::Value& row) override;

 private:
  // Empty means no province: the screen refuses and closes on appearing.
  std::string provinceId_;
};

}  // namespace lumo
