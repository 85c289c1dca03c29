#include "travel/train/TrainOrderHistoryViewController.h"

#include <algorithm>

#include "foundation/protocol/GlobalInfo.h"
#include "foundation/records/ModelTradeControl.h"
#include "payment/OrderFormViewController.h"
#include "shell/ImageUtils.h"
#include "shell/ScreenAction.h"
#include "shell/ShellConstants.h"
#include "travel/train/TrainOrderHistoryCell.h"
#include "travel/train/TrainTexts.h"

namespace lumo {

using namespace lumo::platform;

namespace {

constexpr int64_t kHistorySpanSeconds = 2592000;  // 30 days

int historyNumber(const std::string& text) {
  try {
    return std::stoi(text);
  } catch (...) {
    return 0;
  }
}

// A page size the server names: a positive whole number in decimal digits, else nothing.
std::optional<std::string> historyPageSize(const std::string& text) {
  if (text.empty() || text.size() > 9 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  const int size = std::stoi(text);
  if (size <= 0) return std::nullopt;
  return std::to_string(size);
}

}  // namespace

void TrainOrderHistoryViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  setFor7();
  setTitle("近一个月订单");
  initBackTitle(std::string("back"));
  navigationItem().setRightBarButtonItem(UtilsUI::rightAddButtonItemWithTitle(
      "刷新", screenAction(this, &TrainOrderHistoryViewController::refreshOrders)));
  tableView_ = std::make_shared<RefreshTableView>(Rect(0, 0, 320, view().bounds().height()));
  tableView_->setOutletName("tableView");
  tableView_->setRowHeight(50);
  tableView_->setDataSource(this);
  tableView_->setDelegate(this);
  tableView_->setRefreshDelegate(this);
  view().addSubview(tableView_);
  searchOrders();
}

void TrainOrderHistoryViewController::searchOrders() {
  if (ModelTradeControl::skipByRequest(ModelTradeControl::keyFor("GetHistoryOrderList"))) return;
  const WallTime now = Clock::wallNow();
  loading_ = true;
  PyConn::AsyncRequest(
      requestDelegate(),
      Value::dict({{"application", "GetHistoryOrderList"},
                   {"mobileNo", OrderFormViewController::loggedInMobile()},
                   {"beginDate", GlobalInfo::getStringWithDate(
                                     now - std::chrono::seconds(kHistorySpanSeconds), std::string("-"))},
                   {"endDate", GlobalInfo::getStringWithDate(now, std::string("-"))},
                   {"page", page_},
                   {"pageSize", pageSize_},
                   {"obj_loading", kTrainBusyText}}));
}

void TrainOrderHistoryViewController::refreshOrders() {
  // One request at a time: a second one would overwrite the page a failed reply goes back to.
  if (loading_) return;
  pageBefore_ = page_;
  page_ = "1";
  searchOrders();
  // The switch kept the request back: the page stays, or the next pull would load rows shown already.
  if (!loading_) page_ = pageBefore_;
}

bool TrainOrderHistoryViewController::hasMore() const {
  return static_cast<int>(list_.size()) < historyNumber(total_.value_or(""));
}

Value TrainOrderHistoryViewController::searchInfo() const {
  Value info = Value::dict({{"PAGE", page_}, {"PAGESIZE", pageSize_}});
  if (total_) info["TOTAL"] = *total_;
  return info;
}

void TrainOrderHistoryViewController::requestFailed(const PyRequestRef&) {
  // Nothing came: the footer stops waiting and the page that failed is asked for again next time.
  stopFooterLoading();
  loading_ = false;
  page_ = pageBefore_;
}

void TrainOrderHistoryViewController::requestFinished(const PyRequestRef& request) {
  stopFooterLoading();
  loading_ = false;
  auto reply = parseRequest(*request);
  const auto refuse = [&](const std::string& message) {
    // The page that failed is asked for again: moving past it would leave its orders out for good.
    page_ = pageBefore_;
    showErrorMsg(message);
  };
  if (!reply) return refuse(kNetworkErrorText);
  if ((*reply)["application"].asString() != "GetHistoryOrderList") return;
  if ((*reply)["respCode"].asString() != kTrainReplyOk) return refuse((*reply)["respDesc"].asString());
  const Value& bean = (*reply)["resultBean"];
  const Value& rows = bean["DATA"];
  if (!rows.isArray() || rows.empty()) return refuse(kTrainEmptyResult);
  // A reply without its page or total changes nothing.
  for (const char* key : {"PAGE", "TOTAL"})
    if (bean.getString(key).empty()) return refuse(kNetworkErrorText);
  page_ = bean.getString("PAGE");
  total_ = bean.getString("TOTAL");
  // The next pages are asked in the size the server last named; without a readable one the size
  // asked before stays.
  if (auto size = historyPageSize(bean.getString("PAGESIZE"))) pageSize_ = *size;
  if (page_ == "1") list_.clear();
  for (const auto& r : rows.asArray()) list_.push_back(r);
  // The footer goes; the last cell puts it back while orders remain. Taken out before the reload,
  // not after: this platform's table makes its cells at the reload, so the footer the last cell
  // just added would be taken out again.
  removeFooter();
  tableView_->reloadData();
}

// The load-more footer.

void TrainOrderHistoryViewController::addPullToLoadFooter() {
  loadFooter_.add(view().bounds().width());
}

void TrainOrderHistoryViewController::startFooterLoading() {
  loadFooter_.start();
  refreshFooter();
}

void TrainOrderHistoryViewController::stopFooterLoading() {
  loadFooter_.stop(weak_from_this());
}

void TrainOrderHistoryViewController::refreshFooter() {
  pageBefore_ = page_;
  page_ = std::to_string(historyNumber(page_) + 1);
  const bool wasLoading = loading_;
  loading_ = false;
  searchOrders();
  if (loading_) return;
  // The switch kept the request back: nothing is under way, so the footer stops, and the page goes
  // back, or the next pull would skip the page that was never asked for.
  loading_ = wasLoading;
  page_ = pageBefore_;
  stopFooterLoading();
}

void TrainOrderHistoryViewController::scrollViewWillBeginDragging(ScrollView&) {
  loadFooter_.beginDragging();
}

void TrainOrderHistoryViewController::scrollViewDidScroll(ScrollView&) {
  loadFooter_.scrolled();
}

void TrainOrderHistoryViewController::scrollViewDidEndDragging(ScrollView&, bool) {
  // Unlike the train list, the pull asks for the next page even when every order is shown; not
  // while a request is under way, since a second one would overwrite the page a failed reply goes
  // back to.
  if (loadFooter_.endDragging(loading_)) startFooterLoading();
}

void TrainOrderHistoryViewController::refreshTableViewDidTriggerLoadMore(RefreshTableView& table) {
  // Not while a request is under way: a second one would overwrite the page a failed reply goes back to.
  if (loadFooter_.acceptLoadMore(table, loading_)) startFooterLoading();
}

// The table: one section per order.

int TrainOrderHistoryViewController::numberOfSectionsInTableView(TableView&) {
  return static_cast<int>(list_.size());
}

std::optional<double> TrainOrderHistoryViewController::tableView_heightForHeaderInSection(TableView&,
                                                                                          int section) {
  return section == 0 ? 8.0 : 1.0;
}

std::shared_ptr<View> TrainOrderHistoryViewController::tableView_viewForHeaderInSection(TableView&,
                                                                                        int section) {
  auto header = std::make_shared<View>(Rect(0, 0, 320, section == 0 ? 8 : 1));
  header->setBackgroundColor(Color::clear());
  return header;
}

TableViewCellRef TrainOrderHistoryViewController::tableView_cellForRowAtIndexPath(TableView& table,
                                                                                  IndexPath ip) {
  if (static_cast<size_t>(ip.section) + 1 == list_.size()) {
    if (hasMore())
      addPullToLoadFooter();
    else
      removeFooter();
  }
  auto cell = std::dynamic_pointer_cast<TrainOrderHistoryCell>(
      table.dequeueReusableCellWithIdentifier(TrainOrderHistoryCell::kIdentifier));
  if (!cell) cell = std::make_shared<TrainOrderHistoryCell>();
  cell->initCellData(list_[static_cast<size_t>(ip.section)]);
  return cell;
}

void TrainOrderHistoryViewController::tableView_didSelectRowAtIndexPath(TableView& table, IndexPath ip) {
  // A tap changes nothing: the row is let go at once rather than left highlighted.
  table.deselectRowAtIndexPath(ip, true);
}

}  // namespace lumo
