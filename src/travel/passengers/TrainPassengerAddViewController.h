#pragma once
// "新增乘客": adds a traveller to the passenger book or changes one ("SaveLinkManInfo",
// "UpdateLinkManInfo"); closes itself a second after the server took it. The ID type is chosen on
// a sheet ("请选择证件类型") holding a picker of the types offered.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Value.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/PickerView.h"
#include "platform/ui/TextField.h"
#include "shell/LumoViewController.h"

namespace lumo {

class TrainPassengerAddViewController : public LumoViewController,
                                        public platform::PickerViewDataSource,
                                        public platform::PickerViewDelegate,
                                        public platform::ActionSheetDelegate {
 public:
  static constexpr int kPidTypeSheetTag = 1900;

  // The train book opens the form without a layout name, the air book with its layout.
  explicit TrainPassengerAddViewController(std::string nibName = {})
      : LumoViewController(std::move(nibName)) {}

  // The traveller being changed; null for a new one. Set before the view loads.
  platform::Value passengerInfo;

  void viewDidLoad() override;
  // The save button: the first empty field's placeholder is told, else savePassenger runs.
  void savePassengerInfo();
  // The checks of a filled form (name, mobile number, ID number) and the request.
  void savePassenger();
  void maleBtnTouchDown();
  void femaleBtnTouchDown();
  // Opens the ID type chooser.
  void showPickView();
  // True when the field's name is NOT acceptable (2 to 4 Chinese characters pass).
  bool checkUserRealName(const platform::TextField& field) const;
  void requestFinished(const PyRequestRef& request) override;
  void requestFailed(const PyRequestRef& request) override;
  bool isMale() const { return isMale_; }
  const std::vector<std::string>& pidTypes() const { return pidTypes_; }
  int pickerSelectedIndex() const { return pickerSelectedIndex_; }
  platform::TextField* name() const { return name_.get(); }
  platform::TextField* pidType() const { return pidType_.get(); }
  platform::TextField* pid() const { return pid_.get(); }
  platform::TextField* mobileNo() const { return mobileNo_.get(); }
  platform::Button* pidTypeBtn() const { return pidTypeBtn_.get(); }
  platform::Button* maleBtn() const { return maleBtn_.get(); }
  platform::Button* femaleBtn() const { return femaleBtn_.get(); }
  platform::Button* saveBtn() const { return saveBtn_.get(); }
  platform::PickerView* pidTypePickView() const { return pidTypePickView_.get(); }

  int numberOfComponentsInPickerView(platform::PickerView&) override { return 1; }
  int pickerView(platform::PickerView&, int) override { return static_cast<int>(pidTypes_.size()); }
  std::optional<std::string> pickerView_titleForRow_forComponent(platform::PickerView&, int row,
                                                                 int) override;
  std::optional<double> pickerView_rowHeightForComponent(platform::PickerView&, int) override { return 44; }
  void pickerView_didSelectRow_inComponent(platform::PickerView&, int row, int) override;
  void actionSheet_clickedButtonAtIndex(platform::ActionSheet& sheet, int index) override;

 private:
  std::shared_ptr<platform::TextField> name_, pidType_, pid_, mobileNo_;
  std::shared_ptr<platform::Button> maleBtn_, femaleBtn_, saveBtn_, pidTypeBtn_;
  std::shared_ptr<platform::PickerView> pidTypePickView_;
  std::vector<std::string> pidTypes_;
  int32_t pickerSelectedIndex_ = 0;
  bool isMale_ = true;
  bool saving_ = false;
};

}  // namespace lumo
