#pragma once
// The app manager ("功能管理"): section 0 "已添加" shows the chosen apps in display order, section 1
// "待添加" the catalogue apps not chosen, in catalogue order. A tile moves its app between the two;
// "确定" hands the chosen list to the delegate and leaves; going back discards every change.
#include <memory>
#include <vector>

#include "platform/core/Value.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Weak.h"
#include "shell/LumoViewController.h"
#include "shell/home/AppListCell.h"

namespace lumo {

class AllAppViewControllerDelegate : public platform::Weakable {
 public:
  virtual void didSelectApps(const platform::Value& apps) = 0;
};

class AllAppViewController : public LumoViewController,
                             public AppTileScreen,
                             public platform::TableViewDataSource,
                             public platform::TableViewDelegate {
 public:
  static constexpr const char* kTitle = "功能管理";
  static constexpr const char* kConfirm = "确定";
  static constexpr const char* kChosenHeader = "已添加";
  static constexpr const char* kOthersHeader = "待添加";
  static constexpr int kChosenTagBase = 2000;

  AllAppViewController();

  void viewDidLoad() override;
  void updateListArray();
  void itemPressed(platform::Button& tile) override;
  void saveItems();

  AllAppViewControllerDelegate* delegate() const { return delegate_.get(); }
  void setDelegate(AllAppViewControllerDelegate* d) { delegate_.reset(d); }
  const std::shared_ptr<platform::TableView>& tableView() const { return tableView_; }
  // A table set before the view loads is the one the screen shows (as a layout's would be).
  void setTableView(std::shared_ptr<platform::TableView> table) { tableView_ = std::move(table); }
  const platform::Value& listArray() const { return listArray_; }
  const platform::Value& selectArray() const { return selectArray_; }

  // Table.
  int numberOfSectionsInTableView(platform::TableView&) override { return 2; }
  int tableView_numberOfRowsInSection(platform::TableView&, int section) override;
  platform::TableViewCellRef tableView_cellForRowAtIndexPath(platform::TableView&,
                                                             platform::IndexPath ip) override;
  std::optional<std::string> tableView_titleForHeaderInSection(platform::TableView&, int section) override;
  std::optional<double> tableView_heightForRowAtIndexPath(platform::TableView&, platform::IndexPath) override;
  std::optional<double> tableView_heightForHeaderInSection(platform::TableView&, int) override {
    return 30.0;
  }

 private:
  platform::Value listArray_ = platform::Value::array();
  platform::Value selectArray_ = platform::Value::array();
  platform::WeakRef<AllAppViewControllerDelegate> delegate_;
  std::shared_ptr<platform::TableView> tableView_;
};

}  // namespace lumo
