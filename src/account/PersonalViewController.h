#pragma once
// The personal centre: the menu of the user's own screens (from the package list
// "PersonalItemList", "ItemList"), the two balances, the help text refresh and the logout.
// A row's "sel" names one of the actions of a fixed table; a name outside it does nothing.
#include <memory>
#include <string>

#include "platform/core/Value.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "shell/LumoViewController.h"

namespace lumo {

class PersonalViewController : public LumoViewController,
                               public platform::TableViewDataSource,
                               public platform::TableViewDelegate {
 public:
  explicit PersonalViewController(std::string nibName = "PersonalViewController");

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  // Drops the layout outlets; the menu list stays.
  void viewDidUnload() override;

  // Row actions.
  void showMyShop();
  void showMyPoints();
  void withdrawal();
  void showTradeList();
  void showFundora();
  void showMessageView();
  void showPrepaidCardView();
  void showSwipeCards();
  void posDeviceCheck();
  void securityCenter();
  void logout();
  void requestAcctEnquiry();
  void updateHelpInfo();
  // Runs the action named by a row; false, doing nothing, for a name outside the table.
  bool perform(const std::string& sel);

  void requestFinished(const PyRequestRef& request) override;
  void handleIAcctBalanceEnquiry(const platform::Value& reply);
  // Merges the reply into the help text table (whatever its result code).
  void handleGetUserInstruction(const platform::Value& reply);
  void alertView_clickedButtonAtIndex(platform::AlertView& alert, int index) override;

  int numberOfSectionsInTableView(platform::TableView&) override;
  int tableView_numberOfRowsInSection(platform::TableView&, int section) override;
  platform::TableViewCellRef tableView_cellForRowAtIndexPath(platform::TableView& table,
                                                             platform::IndexPath ip) override;
  std::optional<double> tableView_heightForRowAtIndexPath(platform::TableView&, platform::IndexPath) override;
  std::optional<double> tableView_heightForHeaderInSection(platform::TableView&, int section) override;
  std::shared_ptr<platform::View> tableView_viewForHeaderInSection(platform::TableView&,
                                                                   int section) override;
  void tableView_didSelectRowAtIndexPath(platform::TableView& table, platform::IndexPath ip) override;

  platform::Label* userTotleAmtLabel() const { return userTotleAmtLabel_.get(); }
  platform::Label* userCashLabel() const { return userCashLabel_.get(); }
  platform::TableView* tableView() const { return tableView_.get(); }
  const platform::Value& listArray() const { return listArray_; }
  platform::View* userInfoView() const { return userInfoView_.get(); }
  platform::Label* userPhoneLabel() const { return userPhoneLabel_.get(); }
  platform::View* logOutView() const { return logOutView_.get(); }
  platform::Button* shopCenterBtn() const { return shopCenterBtn_.get(); }
  platform::Button* logoutBtn() const { return logoutBtn_.get(); }

  // "authenFlag" 3 or 6: the real-name check is passed (my shop and withdrawal need it).
  static bool realNamePassed();

 private:
  void open(const std::string& className);
  void alertMsg(const std::string& message);

  platform::Value listArray_;
  std::shared_ptr<platform::TableView> tableView_;
  std::shared_ptr<platform::View> userInfoView_, logOutView_;
  std::shared_ptr<platform::Label> userPhoneLabel_, userTotleAmtLabel_, userCashLabel_;
  std::shared_ptr<platform::Button> shopCenterBtn_, logoutBtn_, refreshBtn_;
};

}  // namespace lumo
