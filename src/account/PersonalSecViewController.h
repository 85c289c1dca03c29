#pragma once
// The security centre: password change, the real-name identity form or status, senior
// certification (from "PersonalItemList", "ItemList2"), with the real-name and senior states
// beside their rows. Row actions come from a fixed table, as in the personal centre.
#include <memory>
#include <string>

#include "platform/core/Value.h"
#include "platform/ui/TableView.h"
#include "shell/LumoViewController.h"

namespace lumo {

class PersonalSecViewController : public LumoViewController,
                                  public platform::TableViewDataSource,
                                  public platform::TableViewDelegate {
 public:
  PersonalSecViewController() = default;
  explicit PersonalSecViewController(std::string nibName) : LumoViewController(std::move(nibName)) {}

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

  void showChangePwdView();
  void gotoWithDrawInfo();
  void showAuthenRealName();
  void showUsrInfo();
  void seniorAuthenRealName();
  // Runs the action named by a row; false, doing nothing, for a name outside the table.
  bool perform(const std::string& sel);

  int tableView_numberOfRowsInSection(platform::TableView&, int section) override;
  platform::TableViewCellRef tableView_cellForRowAtIndexPath(platform::TableView& table, platform::IndexPath ip) override;
  std::optional<double> tableView_heightForRowAtIndexPath(platform::TableView&, platform::IndexPath) override;
  void tableView_didSelectRowAtIndexPath(platform::TableView& table, platform::IndexPath ip) override;

  platform::TableView* tableView() const { return tableView_.get(); }
  const platform::Value& listArray() const { return listArray_; }

 private:
  void open(platform::ViewControllerRef screen);
  platform::Value listArray_;
  std::shared_ptr<platform::TableView> tableView_;
};

}  // namespace lumo
