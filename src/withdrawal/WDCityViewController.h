#pragma once
// The withdrawal card form's region picker: handed its rows (provinces, or one province's cities),
// it reports the tapped row with its kind.
#include <string>

#include "withdrawal/RowPickerViewController.h"

namespace lumo {

class WDCitySelectDelegate {
 public:
  virtual ~WDCitySelectDelegate() = default;
  virtual void itemDidSelected(const platform::Value& row, int type) = 0;
};

class WDCityViewController : public RowPickerViewController {
 public:
  static constexpr int kProvince = 0;
  static constexpr int kCity = 1;
  explicit WDCityViewController(int type = kProvince);
  int type() const { return type_; }
  // Set by the opener before the push, like the rows.
  void setType(int type);
  const platform::Value& data() const { return data_; }
  void setData(platform::Value rows) { data_ = std::move(rows); }
  platform::TableView* listview() const { return mainTable(); }
  void viewDidLoad() override;
  // The tapped row is deselected (animated), handed to the delegate, and the screen pops itself.
  void tableView_didSelectRowAtIndexPath(platform::TableView& table, platform::IndexPath ip) override;

 protected:
  void handBack(platform::ViewController& form, const platform::Value& row) override;

 private:
  int type_;
  platform::Value data_;
};

}  // namespace lumo
