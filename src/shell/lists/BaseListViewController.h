#pragma once
// The base of every screen that shows a server list page by page. It keeps the paging state,
// turns the table's pull-down and pull-up into page requests, takes the replies of the list
// operations, merges each page into one list, shows the empty row and the end-of-list message,
// and ends the table's loading indicators. Each subclass builds its own page request
// (requestData) and row cells.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/core/Value.h"
#include "platform/ui/TableView.h"
#include "shell/LumoViewController.h"
#include "shell/lists/RefreshTableView.h"

namespace lumo {

class BaseListViewController : public LumoViewController,
                               public platform::TableViewDataSource,
                               public platform::TableViewDelegate,
                               public RefreshTableViewDelegate {
 public:
  static constexpr const char* kNoDataText = "暂无数据";
  static constexpr const char* kNoDataCellId = "Cell_Id";
  static constexpr const char* kNoMoreText = "没有更多信息";
  static constexpr const char* kNetworkErrorText = "网络错误，请稍后重试";
  // Indicators end this long after a reply or the end-of-list test.
  static constexpr double kLoadingEndDelay = 0.8;

  explicit BaseListViewController(std::string nibName = {});

  void viewDidLoad() override;

  // Table data source: the subclass's row cell while there are rows, else the empty row.
  platform::TableViewCellRef tableView_cellForRowAtIndexPath(platform::TableView& table,
                                                             platform::IndexPath ip) override;
  // Rows: while loading, the rows of the list; otherwise that number, or 1 for the empty row.
  int tableView_numberOfRowsInSection(platform::TableView& table, int section) override;
  platform::TableViewCellRef getNoDataCell(platform::TableView& table);
  // The subclass's cell for a row of listArray.
  virtual platform::TableViewCellRef customTableView(platform::TableView& table,
                                                                           platform::IndexPath ip);

  // The page request, built by each subclass.
  virtual void requestData(const platform::Value& args) {}

  // The two gestures.
  void refreshTableViewDidTriggerRefresh(RefreshTableView&) override;
  void refreshTableViewDidTriggerLoadMore(RefreshTableView&) override;

  // Replies.
  void requestFinished(const PyRequestRef& request) override;
  void requestFailed(const PyRequestRef& request) override;
  void handleRQAriFlightQuery(const platform::Value& reply);
  void handleRQAriOrderQuery(const platform::Value& reply);
  void handleRQHotelSearchPub(const platform::Value& reply);
  void handleRQHotelOrderList(const platform::Value& reply);
  void handleRQNetflow(const platform::Value& reply);
  void handleGetTorvaDetailNew(const platform::Value& reply);
  void handleGetMposTransJnls(const platform::Value& reply);
  void handleRQMposTransJnlsQuery(const platform::Value& reply);
  void handleGetTorvaDetailPoints(const platform::Value& reply);

  // "没有更多信息", then the indicators end.
  void isLastPage();
  void loadingDidEnd();

  // State, read and written by subclasses.
  platform::Value listArray = platform::Value::array();
  platform::Value otherInfoDic = platform::Value::dict();
  bool isRefresh = true;
  bool isLoading = false;
  int32_t currentPage = 0;
  int32_t pageCount = 1;
  platform::Value argDic = platform::Value::dict();

  const std::shared_ptr<RefreshTableView>& tableView_() const { return table_; }
  void setTableView_(std::shared_ptr<RefreshTableView> table) { table_ = std::move(table); }

 private:
  // The page index and count before the latest pull, put back when the trade switch stops it.
  int32_t pageBeforePull_ = 0;
  int32_t countBeforePull_ = 1;

 protected:
  // The common start of requestData: asks the trade switch (stops when the operation is off, the
  // page index and count as they were before the pull); past the last page schedules the
  // end-of-list message and stops; otherwise marks the screen loading. True when the subclass
  // should send the page request now.
  bool beginPageRequest(const std::string& tradeSwitchKey);
  // Runs loadingDidEnd (or isLastPage) after kLoadingEndDelay on the main loop.
  void loadingDidEndLater();
  void isLastPageLater();
  // The table for the screen when the subclass has not set one (filling the view).
  virtual std::shared_ptr<RefreshTableView> makeTableView();

 private:
  enum class PageRule { LastFlag, TotalPage, MobileData };
  struct ListReply {
    bool ok = false;
    std::string failure;
  };
  void applyPage(const platform::Value& reply, PageRule rule, const platform::Value& rows,
                 const std::string& otherInfoWithout, bool reloadOnFailure, const ListReply& outcome);
  void reloadTable();

  std::shared_ptr<RefreshTableView> table_;
};

}  // namespace lumo
