#pragma once
// "实名认证": the logged-in user's identity as the login record holds it, masked (a person's
// certificate number; an enterprise's name and organisation code). Without a person or
// enterprise record the screen closes itself.
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Label.h"
#include "shell/LumoViewController.h"

namespace lumo {

class UserinfoViewController : public LumoViewController {
 public:
  explicit UserinfoViewController(std::string nibName = "UserinfoViewController")
      : LumoViewController(std::move(nibName)) {}

  void loadView() override;
  void viewDidLoad() override;
  void viewDidUnload() override;

  // Masked certificate number or organisation code: mosaic, then the card form when longer than 5.
  static std::string maskedNumber(const std::string& number);

  platform::View* usrView() const { return usrView_.get(); }
  platform::Label* usrNameLabel() const { return usrNameLabel_.get(); }
  platform::Label* usrCardTypeLabel() const { return usrCardTypeLabel_.get(); }
  platform::Label* usrCardNoLabel() const { return usrCardNoLabel_.get(); }
  platform::Label* orgNameLabel() const { return orgNameLabel_.get(); }
  platform::Label* orgCodeLabel() const { return orgCodeLabel_.get(); }
  platform::View* orgView() const { return orgView_.get(); }
  // Layout only: the enterprise panel's certificate rows and the two panels' caption labels.
  platform::Label* orgCardTypeLabel() const { return orgCardTypeLabel_.get(); }
  platform::Label* orgCardNoLabel() const { return orgCardNoLabel_.get(); }
  const std::vector<std::shared_ptr<platform::Label>>& labels1() const { return labels1_; }
  const std::vector<std::shared_ptr<platform::Label>>& labels2() const { return labels2_; }

 private:
  std::shared_ptr<platform::View> usrView_, orgView_;
  std::shared_ptr<platform::Label> usrNameLabel_, usrCardTypeLabel_, usrCardNoLabel_, orgNameLabel_,
      orgCodeLabel_;
  std::shared_ptr<platform::Label> orgCardTypeLabel_, orgCardNoLabel_;
  std::vector<std::shared_ptr<platform::Label>> labels1_, labels2_;
};

}  // namespace lumo
