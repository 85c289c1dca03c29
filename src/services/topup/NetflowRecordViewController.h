#pragma once
// The user's mobile-data orders, page by page ("FPDetail").
#include "shell/lists/BaseListViewController.h"

namespace lumo {

class NetflowRecordViewController : public BaseListViewController {
 public:
  NetflowRecordViewController();
  void viewDidLoad() override;
  void requestData(const platform::Value& args) override;
  platform::TableViewCellRef customTableView(platform::TableView& table,
                                                                   platform::IndexPath ip) override;
  std::optional<double> tableView_heightForRowAtIndexPath(platform::TableView&,
                                                          platform::IndexPath) override {
    return 70;
  }

 protected:
  // None from the base: this screen makes its table after the base's loading.
  std::shared_ptr<RefreshTableView> makeTableView() override { return nullptr; }
};

}  // namespace lumo
