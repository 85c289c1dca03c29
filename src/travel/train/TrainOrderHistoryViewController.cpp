#include "travel/train/TrainOrderHistoryViewController.h"

#include "foundation/protocol/GlobalInfo.h"
#include "foundation/records/ModelTradeControl.h"
#include "payment/OrderFormViewController.h"
#include "shell/ImageUtils.h"
#include "shell/ScreenAction.h"
#include "shell/ShellConstants.h"
#include "travel/train/TrainTexts.h"

namespace lumo {

using namespace lumo::platform;

namespace {

constexpr const char* kHistoryPageSize = "8";
constexpr int64_t kHistorySpanSeconds = 2592000;  // 30 days

int historyNumber(const std::string& text) {
  try {
    return std::stoi(text);
  } catch (...) {
    return 0;
  }
}

}  // namespace

std::optional<Color> TrainOrderHistoryViewController::stateColor(const std::string& state) {
  for (const char* s : {"新订单", "已支付", "申请退票"})
    if (state == s) return Color::rgb(242 / 255.0, 128 / 255.0, 35 / 255.0);
  for (const char* s : {"已失效", "已取消", "已退款", "已退票"})
    if (state == s) return Color::rgb(180 / 255.0, 180 / 255.0, 180 / 255.0);
  for (const char* s : {"已出票", "成交(有退票)", "成交"})
    if (state == s) return Color::rgb(116 / 255.0, 90 / 255.0, 158 / 255.0);
  return std::nullopt;
}

void TrainOrderHistoryViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  setFor7();
  setTitle("近一个月订单");
  initBackTitle(std::string("back"));
  navigationItem().setRightBarButtonItem(
      UtilsUI::rightAddButtonItemWithTitle("刷新", screenAction(this, &TrainOrderHistoryViewController::refreshOrders)));
  tableView_ = std::make_shared<TableView>(Rect(0, 0, 320, view().bounds().height()));
  tableView_->setOutletName("tableView");
  tableView_->setRowHeight(50);
  tableView_->setDataSource(this);
  tableView_->setDelegate(this);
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
                   {"beginDate", GlobalInfo::getStringWithDate(now - std::chrono::seconds(kHistorySpanSeconds),
                                                               std::string("-"))},
                   {"endDate", GlobalInfo::getStringWithDate(now, std::string("-"))},
                   {"page", page_},
                   {"pageSize", kHistoryPageSize},
                   {"obj_loading", kTrainBusyText}}));
}

void TrainOrderHistoryViewController::refreshOrders() {
  if (loading_) return;
  pageBefore_ = page_;
  page_ = "1";
  searchOrders();
}

void TrainOrderHistoryViewController::loadMore() {
  if (loading_) return;
  pageBefore_ = page_;
  page_ = std::to_string(historyNumber(page_) + 1);
  searchOrders();
}

bool TrainOrderHistoryViewController::hasMore() const {
  return static_cast<int>(list_.size()) < historyNumber(total_);
}

void TrainOrderHistoryViewController::requestFailed(const PyRequestRef&) {
  loading_ = false;
  page_ = pageBefore_;
}

void TrainOrderHistoryViewController::requestFinished(const PyRequestRef& request) {
  loading_ = false;
  auto reply = parseRequest(*request);
  const auto refuse = [&](const std::string& message) {
    page_ = pageBefore_;
    showErrorMsg(message);
  };
  if (!reply) return refuse(kNetworkErrorText);
  if ((*reply)["application"].asString() != "GetHistoryOrderList") return;
  if ((*reply)["respCode"].asString() != kTrainReplyOk) return refuse((*reply)["respDesc"].asString());
  const Value& bean = (*reply)["resultBean"];
  const Value& rows = bean["DATA"];
  if (!rows.isArray() || rows.empty()) return refuse(kTrainEmptyResult);
  // A reply without its paging fields changes nothing.
  for (const char* key : {"PAGE", "TOTAL", "PAGESIZE"})
    if (bean.getString(key).empty()) return refuse(kNetworkErrorText);
  page_ = bean.getString("PAGE");
  total_ = bean.getString("TOTAL");
  if (page_ == "1") list_.clear();
  for (const auto& r : rows.asArray()) list_.push_back(r);
  tableView_->reloadData();
}

int TrainOrderHistoryViewController::numberOfSectionsInTableView(TableView&) {
  return static_cast<int>(list_.size()) + (hasMore() ? 1 : 0);
}

TableViewCellRef TrainOrderHistoryViewController::tableView_cellForRowAtIndexPath(TableView&, IndexPath ip) {
  if (static_cast<size_t>(ip.section) >= list_.size()) {
    auto more = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "loadMore");
    more->textLabel().setText(loading_ ? "加载中..." : "加载更多");
    return more;
  }
  const Value& o = list_[static_cast<size_t>(ip.section)];
  auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Subtitle, "OrderHistoryCell");
  cell->textLabel().setText(o.getString("TRAIN_NO") + "  " + o.getString("DEP") + " - " + o.getString("ARR") + "  ￥" +
                            o.getString("AMOUNT"));
  if (auto* detail = cell->detailTextLabel()) {
    const std::string state = o.getString("STATE");
    detail->setText(o.getString("GO_DATE") + "  " + o.getString("GO_TIME") + " - " + o.getString("TO_TIME") + "  " +
                    state);
    if (auto color = stateColor(state)) detail->setTextColor(*color);
  }
  return cell;
}

void TrainOrderHistoryViewController::tableView_didSelectRowAtIndexPath(TableView& table, IndexPath ip) {
  table.deselectRowAtIndexPath(ip, true);
  if (static_cast<size_t>(ip.section) >= list_.size()) loadMore();
}

}  // namespace lumo
