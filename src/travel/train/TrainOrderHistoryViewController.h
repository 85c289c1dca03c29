#pragma once
// "近一个月订单": the user's train orders of the last 30 days, eight to a page, each with its
// state coloured; "刷新" starts again from page 1.
#include <memory>
#include <string>

#include "platform/core/Value.h"
#include "platform/ui/TableView.h"
#include "shell/LumoViewController.h"

namespace lumo {

class TrainOrderHistoryViewController : public LumoViewController,
                                        public platform::TableViewDataSource,
                                        public platform::TableViewDelegate {
 public:
  void viewDidLoad() override;
  void searchOrders();
  void refreshOrders();
  void loadMore();
  void requestFinished(const PyRequestRef& request) override;
  void requestFailed(const PyRequestRef& request) override;

  int numberOfSectionsInTableView(platform::TableView&) override;
  int tableView_numberOfRowsInSection(platform::TableView&, int) override { return 1; }
  platform::TableViewCellRef tableView_cellForRowAtIndexPath(platform::TableView&, platform::IndexPath ip) override;
  void tableView_didSelectRowAtIndexPath(platform::TableView&, platform::IndexPath ip) override;

  const platform::Value::Array& list() const { return list_; }
  // The text colour of a state (red, green, blue out of 255); nullopt for a state of no group.
  static std::optional<platform::Color> stateColor(const std::string& state);

 private:
  bool hasMore() const;

  platform::Value::Array list_;
  std::string page_ = "1";
  std::string pageBefore_ = "1";
  std::string total_ = "0";
  bool loading_ = false;
  std::shared_ptr<platform::TableView> tableView_;
};

}  // namespace lumo
