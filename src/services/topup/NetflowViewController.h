/*
 * Declares a screen that is its own table's data source and delegate as well as the receiver of
 * its request's reply. The reply fills dataList_, and the table methods answer from it, so a row
 * index is also an index into that list.
 */
#pragma once
// The mobile-data packages ("FPSearch"); a package opens its order form.
#include <memory>
#include <string>

#include "platform/ui/TableView.h"
#include "shell/LumoViewController.h"

namespace lumo {

class NetflowViewController : public LumoViewController,
                              public platform::TableViewDataSource,
                              public platform::TableViewDelegate {
 public:
  NetflowViewController();
  void viewDidLoad() override;
  void requestAllProduct();
  void requestFinished(const PyRequestRef& request) override;
  void handleFPSearch(const platform::Value& reply);

  int tableView_numberOfRowsInSection(platform::TableView&, int) override;
  platform::TableViewCellRef tableView_cellForRowAtIndexPath(platform::TableView& table,
                                                             platform::IndexPath ip) override;
  void tableView_didSelectRowAtIndexPath(platform::TableView& table, platform::IndexPath ip) override;

  const platform::Value& dataList() const { return dataList_; }
  platform::TableView* tableView() const { return tableView_.get(); }

 private:
  // Starts as an empty array so that the table has zero rows until a good reply arrives.
  platform::Value dataList_ = platform::Value::array();
  std::shared_ptr<platform::TableView> tableView_;
};

}  // namespace lumo
