#pragma once
// One traveller of the passenger book (and of the train order form): name, mobile number, type of
// ID and the ID number masked, on a clear background; in edit mode the control that opens the
// traveller in the traveller form.
#include <functional>
#include <memory>
#include <string>

#include "platform/core/Value.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TableView.h"
#include "shell/JXLabel.h"

namespace lumo {

class TrainPassengerCell : public platform::TableViewCell {
 public:
  static constexpr const char* kIdentifier = "PassengerInfoCell";
  static constexpr double kHeight = 68;

  TrainPassengerCell();
  // Fills the labels from a traveller record ("CNAME", "MOBILENO", "PIDTYPE", "PID" masked) and
  // keeps its "CID".
  void initCellData(const platform::Value& traveller);
  // Shows the update control with `action` on touch up inside, or hides it with no action.
  void showUpdateControl(bool shown, platform::Control::Action action = {});

  std::shared_ptr<JXLabel> name, mobileNo, pid, pidType;
  std::shared_ptr<platform::Button> updateBtn;
  std::shared_ptr<platform::ImageView> updateImageView;
  std::string linkManNum;
};

}  // namespace lumo
