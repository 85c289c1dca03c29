#pragma once
// Changing the login password: the current password, the new one twice and an SMS code sent to
// the account's own number ("UserUpdatePwd"). The passwords travel only as blocks; the fields are
// secure and cleared when the screen goes.
#include <memory>

#include "account/SecurityPasswordField.h"
#include "account/VKButtonSMS.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "shell/LumoViewController.h"

namespace lumo {

class PassportViewController : public LumoViewController,
                               public platform::TableViewDataSource,
                               public platform::TableViewDelegate {
 public:
  PassportViewController();
  ~PassportViewController() override;

  void loadView() override;
  void viewDidLoad() override;
  void requestFinished(const PyRequestRef& request) override;
  bool shouldAutorotateToInterfaceOrientation(platform::InterfaceOrientation o) override {
    return o == platform::InterfaceOrientation::Portrait;
  }

  // The form as a table: the current password in section 0; the new one, its repetition and the
  // SMS code in section 1; every row 50 points high.
  int numberOfSectionsInTableView(platform::TableView&) override { return 2; }
  int tableView_numberOfRowsInSection(platform::TableView&, int section) override;
  platform::TableViewCellRef tableView_cellForRowAtIndexPath(platform::TableView&,
                                                             platform::IndexPath ip) override;
  std::optional<double> tableView_heightForRowAtIndexPath(platform::TableView&,
                                                          platform::IndexPath) override {
    return 50.0;
  }

  void submicClick();
  void returnToParent();

  platform::TextField* oldPwdTxt() const { return oldPwdTxt_.get(); }
  platform::TextField* newPasswdTxt() const { return newPasswdTxt_.get(); }
  platform::TextField* newPasswdTxt2() const { return newPasswdTxt2_.get(); }
  platform::TextField* macTxt() const { return macTxt_.get(); }
  platform::TableView* passwdTbl() const { return passwdTbl_.get(); }
  platform::TableViewCell* oldPasswdCell() const { return oldPasswdCell_.get(); }
  platform::TableViewCell* newPasswdCell() const { return newPasswdCell_.get(); }
  platform::TableViewCell* newPasswdCell2() const { return newPasswdCell2_.get(); }
  platform::TableViewCell* macCell() const { return macCell_.get(); }
  platform::Button* nextBtn() const { return nextBtn_.get(); }
  // The fields' background pictures.
  const std::vector<std::shared_ptr<platform::ImageView>>& bgViews() const { return bgViews_; }

 private:
  void alert(const std::string& message);
  void clearPasswords();
  void handleUserUpdatePwd(const platform::Value& reply);

  std::shared_ptr<SecurityPasswordField> oldPwdTxt_, newPasswdTxt_, newPasswdTxt2_;
  std::shared_ptr<platform::TextField> macTxt_;
  std::shared_ptr<VKButtonSMS> smsHolder_;
  std::shared_ptr<platform::Button> nextBtn_;
  std::vector<std::shared_ptr<platform::ImageView>> bgViews_;
  std::shared_ptr<platform::TableView> passwdTbl_;
  std::shared_ptr<platform::TableViewCell> oldPasswdCell_, newPasswdCell_, newPasswdCell2_, macCell_;
};

}  // namespace lumo
