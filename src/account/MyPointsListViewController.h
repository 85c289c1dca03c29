#pragma once
// "积分明细": the user's points movements, page by page ("GetTorvaDetailPoints"), each row
// opening its detail.
#include <string>

#include "shell/lists/BaseListViewController.h"

namespace lumo {

class MyPointsListViewController : public BaseListViewController {
 public:
  MyPointsListViewController() = default;

  void viewDidLoad() override;
  void requestData(const platform::Value& args) override;
  // One row per record held: an empty history shows no rows (no "暂无数据" row).
  int tableView_numberOfRowsInSection(platform::TableView&, int) override {
    return static_cast<int>(listArray.size());
  }
  platform::TableViewCellRef customTableView(platform::TableView& table,
                                                                   platform::IndexPath ip) override;
  std::optional<double> tableView_heightForRowAtIndexPath(platform::TableView&, platform::IndexPath) override;
  void tableView_didSelectRowAtIndexPath(platform::TableView& table, platform::IndexPath ip) override;
};

}  // namespace lumo
