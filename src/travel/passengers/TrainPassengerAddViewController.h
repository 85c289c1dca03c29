#pragma once
// "新增乘客": adds a traveller to the passenger book or changes one ("SaveLinkManInfo",
// "UpdateLinkManInfo"); closes itself a second after the server took it.
#include <memory>
#include <optional>
#include <string>

#include "platform/core/Value.h"
#include "platform/ui/Button.h"
#include "platform/ui/TextField.h"
#include "shell/LumoViewController.h"

namespace lumo {

class TrainPassengerAddViewController : public LumoViewController {
 public:
  // The traveller being changed; null for a new one. Set before the view loads.
  platform::Value passengerInfo;

  void viewDidLoad() override;
  void savePassengerInfo();
  void maleBtnTouchDown();
  void femaleBtnTouchDown();
  void requestFinished(const PyRequestRef& request) override;
  void requestFailed(const PyRequestRef& request) override;
  bool isMale() const { return isMale_; }

 private:
  void savePassenger();

  std::shared_ptr<platform::TextField> name_, pidType_, pid_, mobileNo_;
  std::shared_ptr<platform::Button> maleBtn_, femaleBtn_, saveBtn_;
  bool isMale_ = true;
  bool saving_ = false;
};

}  // namespace lumo
