#pragma once
// Where the account stands in the real-name check: the holder's name, the masked identity number,
// the certificate type and the check's state, all from the login record. The next button leads
// to the identity-picture upload while the check is neither pending nor passed.
#include <memory>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "shell/LumoViewController.h"

namespace lumo {

class CheckRealNameController : public LumoViewController {
 public:
  CheckRealNameController();

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

  void next();
  // The state text of "authenFlag"; disables the next button for pending (2) and passed (3), and
  // shows "frame.png" in the header when passed.
  std::string getCerTypeString();

  platform::Label* nameLabel() const { return nameLabel_.get(); }
  platform::Label* carNoLabel() const { return carNoLabel_.get(); }
  platform::Label* userCardTypeLabel() const { return userCardTypeLabel_.get(); }
  platform::Label* stateLabel() const { return stateLabel_.get(); }
  platform::ImageView* startBgView() const { return startBgView_.get(); }
  platform::Button* nextBtn() const { return nextBtn_.get(); }
  platform::ImageView* nextArrow() const { return nextArrow_.get(); }

 private:
  std::shared_ptr<platform::Label> nameLabel_, carNoLabel_, userCardTypeLabel_, stateLabel_;
  std::shared_ptr<platform::ImageView> startBgView_, nextArrow_;
  std::shared_ptr<platform::Button> nextBtn_;
};

}  // namespace lumo
