#pragma once
// "近一个月订单": the user's train orders of the last 30 days, one section per order, eight to a
// page until a reply names another page size; a pull of 44 points past the end of the list asks
// for the next page (the load-more footer shows while orders remain); "刷新" starts again from
// page 1.
#include <memory>
#include <optional>
#include <string>

#include "platform/core/Value.h"
#include "platform/ui/Label.h"
#include "shell/LumoViewController.h"
#include "shell/lists/RefreshTableView.h"
#include "travel/train/TrainLoadFooter.h"

namespace lumo {

class TrainOrderHistoryViewController : public LumoViewController,
                                        public platform::TableViewDataSource,
                                        public platform::TableViewDelegate,
                                        public RefreshTableViewDelegate {
 public:
  // Its views and what it holds stay with the screen: the stand-in platform never unloads a loaded
  // view, so there is no view-unload release.
  static constexpr double kPullToLoad = TrainLoadFooter::kPullToLoad;
  static constexpr double kFooterSlideSeconds = TrainLoadFooter::kFooterSlideSeconds;

  void viewDidLoad() override;
  void searchOrders();
  void refreshOrders();
  void requestFinished(const PyRequestRef& request) override;
  void requestFailed(const PyRequestRef& request) override;

  // The load-more footer.
  void addPullToLoadFooter();
  void startFooterLoading();
  void stopFooterLoading();
  // The end of the footer's closing animation: the label and spinner come to rest.
  void stopLoadingComplete(bool /*finished*/) { loadFooter_.stopLoadingComplete(); }
  void refreshFooter();

  int numberOfSectionsInTableView(platform::TableView&) override;
  int tableView_numberOfRowsInSection(platform::TableView&, int) override { return 1; }
  platform::TableViewCellRef tableView_cellForRowAtIndexPath(platform::TableView&,
                                                             platform::IndexPath ip) override;
  bool tableView_canEditRowAtIndexPath(platform::TableView&, platform::IndexPath) override { return false; }
  std::optional<double> tableView_heightForHeaderInSection(platform::TableView&, int section) override;
  std::optional<double> tableView_heightForFooterInSection(platform::TableView&, int) override { return 6.0; }
  std::shared_ptr<platform::View> tableView_viewForHeaderInSection(platform::TableView&,
                                                                   int section) override;
  void tableView_didSelectRowAtIndexPath(platform::TableView&, platform::IndexPath ip) override;

  // The finger on the list: a pull of kPullToLoad points or more past the end, let go, loads.
  void scrollViewWillBeginDragging(platform::ScrollView&) override;
  void scrollViewDidScroll(platform::ScrollView&) override;
  void scrollViewDidEndDragging(platform::ScrollView&, bool willDecelerate) override;
  // The same pull as the terminal's `pull up` makes it (a whole pull past the end).
  void refreshTableViewDidTriggerLoadMore(RefreshTableView&) override;
  // The list has no pull-down refresh ("刷新" is the button).
  void refreshTableViewDidTriggerRefresh(RefreshTableView& table) override { table.setRefreshing(false); }

  const platform::Value::Array& list() const { return list_; }
  const std::shared_ptr<RefreshTableView>& tableView() const { return tableView_; }
  const std::string& page() const { return page_; }
  bool isLoadLoading() const { return loadFooter_.isLoading(); }
  bool isDragging() const { return loadFooter_.isDragging(); }
  platform::View* loadFooterView() const { return loadFooter_.view(); }
  platform::Label* loadLabel() const { return loadFooter_.label(); }
  platform::ActivityIndicatorView* loaderSpinner() const { return loadFooter_.spinner(); }
  // The page record: "PAGE" and "PAGESIZE", and "TOTAL" once a reply brought orders.
  platform::Value searchInfo() const;

 private:
  bool hasMore() const;
  void removeFooter() { loadFooter_.remove(); }

  platform::Value::Array list_;
  std::string page_ = "1";
  std::string pageBefore_ = "1";
  std::optional<std::string> total_;  // none until a reply brings orders
  std::string pageSize_ = "8";
  bool loading_ = false;
  std::shared_ptr<RefreshTableView> tableView_;
  TrainLoadFooter loadFooter_{tableView_};
};

}  // namespace lumo
