/*
 * Declares a form controller that is the delegate for its text fields, the airport picker and the
 * date picker, so the user's choices come back to it as callbacks. A chosen airport arrives as a
 * name and a code, and the two codes are kept in strings of their own beside the text fields. The
 * date picker asks this controller for its earliest date and reports the chosen one back to it.
 */
#pragma once
// "机票预订": the air search form. The departure and arrival airports come from the airport
// picker (never the same one), the date from the date picker (today or later); the search opens
// the flight list, the order history button the air order query.
#include <memory>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/TextField.h"
#include "shell/LumoViewController.h"
#include "shell/lists/CustomTextField.h"
#include "shell/lists/DatePickerView.h"
#include "shell/lists/PickerShadowView.h"
#include "travel/air/AirportViewController.h"

namespace lumo {

class PlaneViewController : public LumoViewController,
                            public platform::TextFieldDelegate,
                            public AirportViewControllerDelegate,
                            public DatePickerViewViewDelegate {
 public:
  static constexpr const char* kSameAirport = "出发地与目的地不可以相同";
  static constexpr const char* kStartPlaceholder = "请选择出发机场";
  static constexpr const char* kEndPlaceholder = "请选择到达机场";
  static constexpr const char* kDatePlaceholder = "请选择出发日期";

  explicit PlaneViewController(std::string nibName = "PlaneViewController")
      : LumoViewController(std::move(nibName)) {}

  void viewDidLoad() override;
  void submitAction();
  void goOrderHistory();
  bool checkArgs();

  bool textFieldShouldBeginEditing(platform::TextField& field) override;
  // isStartPlace tells which end of the trip the picked name and code belong to, so one callback
  // serves both airport fields.
  void airportViewController_selectAirportName(AirportViewController& picker, const std::string& name,
                                               const std::string& code, bool isStartPlace) override;
  void datePickerView(DatePickerView&, platform::WallTime date) override;
  std::optional<platform::WallTime> datePickerViewMinDate(DatePickerView&) override;
  void datePickerViewHide(platform::View&) override;

  const std::string& startCode() const { return startCode_; }
  // Changes the code alone: the text field keeps its text, so whoever sets a code here must see to
  // the shown name as well.
  void setStartCode(std::string code) { startCode_ = std::move(code); }
  const std::string& endCode() const { return endCode_; }
  void setEndCode(std::string code) { endCode_ = std::move(code); }
  // The raw pointers stay owned by this controller and are null until the fields have been
  // created.
  CustomTextField* startTextField() const { return startTextField_.get(); }
  CustomTextField* endTextField() const { return endTextField_.get(); }
  CustomTextField* dateTextField() const { return dateTextField_.get(); }
  platform::Button* submitBtn() const { return submitBtn_.get(); }
  PickerShadowView* pickerShadowView() const { return pickerShadowView_.get(); }

 private:
  std::shared_ptr<CustomTextField> startTextField_, endTextField_, dateTextField_;
  std::shared_ptr<platform::Button> submitBtn_, historyBtn_;
  std::string startCode_, endCode_;
  std::shared_ptr<PickerShadowView> pickerShadowView_;
};

}  // namespace lumo
