#include "payment/WalletOrderScreens.h"

#include "foundation/records/ModelRQOrder.h"
#include "foundation/services/Money.h"
#include "foundation/services/Utilities.h"
#include "payment/WalletRequests.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableViewCell.h"
#include "shell/LumoAppDelegate.h"
#include "shell/VKBarButtonItem.h"

namespace lumo {

using namespace lumo::platform;

namespace {

constexpr const char* kWalletBusyText = "发送请求中,请稍候...";
constexpr const char* kWalletNetworkError = "网络错误，请稍后重试";
constexpr const char* kWalletCellId = "cell";
constexpr int kNumberTag = 8;
constexpr double kCaptionWidth = 90;
constexpr double kLineHeight = 40;

std::string textOf(const Value& record, const std::string& key) {
  const Value* v = record.find(key);
  if (!v) return {};
  if (v->isString()) return v->asString();
  if (v->isInt()) return std::to_string(v->asInt());
  return {};
}

// A list the replies carry: the rows that are records, nothing else.
Value recordsOf(const Value& rows) {
  Value out = Value::array();
  if (rows.isArray())
    for (const auto& row : rows.asArray())
      if (row.isDict()) out.push(row);
  return out;
}

}  // namespace

// ---- the order layout ----

std::string WalletOrderLayout::stateText(const Value& orderStatus) {
  static const char* const kStates[] = {"新订单",   "预下单成功", "预下单失败",
                                        "支付成功", "支付失败",   "已撤销"};
  // By the integer value of the code ("04" is 4); missing, unreadable or outside 1 to 6: 异常.
  const int64_t state = orderStatus.isInt()
                            ? orderStatus.asInt()
                            : integerValue(orderStatus.isString() ? orderStatus.asString() : "");
  if (state < 1 || state > 6) return kUnreadableState;
  return kStates[state - 1];
}

std::string WalletOrderLayout::dateText(const std::string& date, const std::string& time) {
  return LumoViewController::stringToDateToString(date, time).value_or(date + time);
}

void WalletOrderLayout::build(View& into, double width) {
  static const char* const kCaptions[kRows] = {"订单日期：", "订单状态：", "订单号：", "订单单价：",
                                               "订单总额："};
  for (int i = 0; i < kRows; ++i) {
    auto caption = std::make_shared<Label>(Rect(10, kLineHeight * i, kCaptionWidth, kLineHeight));
    caption->setTag(i + 1);
    caption->setText(kCaptions[i]);
    into.addSubview(caption);
    auto value = std::make_shared<Label>(Rect(100, kLineHeight * i, width - 100, kLineHeight));
    value->setTag(i + 1 + kRows);
    value->setTextAlignment(TextAlignment::Right);
    into.addSubview(value);
  }
}

void WalletOrderLayout::fill(View& in, const std::array<std::string, kRows>& values) {
  for (int i = 0; i < kRows; ++i)
    if (auto* label = dynamic_cast<Label*>(in.viewWithTag(i + 1 + kRows))) label->setText(values[i]);
}

std::array<std::string, WalletOrderLayout::kRows> WalletOrderLayout::valuesOf(const Value& row) {
  const Value* status = row.find("order_status");
  return {dateText(textOf(row, "order_date"), textOf(row, "order_time")),
          stateText(status ? *status : Value()), textOf(row, "out_trade_no"), textOf(row, "price"),
          textOf(row, "totalfee")};
}

// ---- the list ----

OrderListVC::OrderListVC() : BaseListViewController("OrderListVC") {}

std::shared_ptr<RefreshTableView> OrderListVC::makeTableView() {
  Rect b = view().bounds();
  return std::make_shared<RefreshTableView>(Rect(0, 0, b.size.width, b.size.height - 25));
}

void OrderListVC::viewDidLoad() {
  BaseListViewController::viewDidLoad();
  setTitle("订单列表");
  initBackTitle(std::string("back"));
  // The platform's table does not load its rows by itself as it is shown.
  if (tableView_()) tableView_()->reloadData();
}

void OrderListVC::setReponseData(const Value& rows) {
  // Entries that are not records are left out: read as an order they crashed the list.
  reponseData_ = recordsOf(rows);
}

void OrderListVC::requestData(const Value&) {
  if (!beginPageRequest({})) return;
  auto order = ModelRQOrder::shareModelOrder();
  PyConn::AsyncRequest(requestDelegate(), LumoAppDelegate::apiURLString(),
                       Value::dict({{"application", "HomeLifeHL0006"},
                                    {"cmobile", order->orderDesc.value_or("")},
                                    {"flag", "0"},
                                    {"page", std::to_string(currentPage)},
                                    {"obj_loading", kWalletBusyText}}));
}

void OrderListVC::requestFinished(const PyRequestRef& request) {
  auto reply = request ? parseRequest(*request) : std::nullopt;
  if (!reply || !reply->isDict()) {
    // The list's own choice: any unreadable reply (a page's among them) ends the loading flag and indicators.
    isLoading = false;
    showInfo(kWalletNetworkError);
    loadingDidEndLater();
    return;
  }
  const std::string application = reply->getString("application");
  const bool ok = reply->getString("respCode") == "0000";
  if (ok && application == "HomeLifeHL0007") {
    auto detail = std::make_shared<OrderDetailVC>();
    detail->setReponseData((*reply)["resultBean"]["order"]);
    if (auto* nav = navigationController()) nav->pushViewController(detail, true);
    return;
  }
  if (ok && application == "HomeLifeHL0006") {
    handlePage(*reply);
    return;
  }
  if (application != "HomeLifeHL0007") {
    // A refused page, or a reply under neither operation (it may be the page's): the list stays as
    // it was and its loading ends, or the pull indicator would spin on; a refused page is asked again.
    isLoading = false;
    if (application == "HomeLifeHL0006" && !isRefresh && currentPage > 0) currentPage -= 1;
    loadingDidEndLater();
  }
  showErrorMsg(reply->getString("respDesc"));
}

void OrderListVC::handlePage(const Value& reply) {
  // The first page replaces the rows (it is what the opener showed, as the server has it now);
  // later pages are appended. A full page means there may be another.
  const Value rows = recordsOf(reply["resultBean"]["orderList"]);
  isLoading = false;
  if (isRefresh || currentPage == 0) {
    reponseData_ = rows;
  } else {
    for (const auto& row : rows.asArray()) reponseData_.push(row);
  }
  pageCount = static_cast<int>(rows.size()) >= kPageSize ? currentPage + 1 : currentPage;
  listArray = reponseData_;
  loadingDidEndLater();
  if (tableView_()) tableView_()->reloadData();
}

int OrderListVC::tableView_numberOfRowsInSection(TableView&, int) {
  // One row per order row, without the base list's empty row: every cell reads its order row, and
  // a row for an empty list would read an order that is not there.
  return static_cast<int>(reponseData_.size());
}

TableViewCellRef OrderListVC::tableView_cellForRowAtIndexPath(TableView& table, IndexPath ip) {
  auto cell = table.dequeueReusableCellWithIdentifier(kWalletCellId);
  if (!cell) {
    cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, kWalletCellId);
    WalletOrderLayout::build(cell->contentView(), view().bounds().size.width);
  }
  WalletOrderLayout::fill(cell->contentView(), WalletOrderLayout::valuesOf(reponseData_[ip.row]));
  return cell;
}

std::shared_ptr<View> OrderListVC::tableView_viewForFooterInSection(TableView& table, int section) {
  if (section != numberOfSectionsInTableView(table) - 1) return nullptr;
  return std::make_shared<View>(Rect());
}

void OrderListVC::tableView_didSelectRowAtIndexPath(TableView& table, IndexPath ip) {
  auto cell = table.cellForRowAtIndexPath(ip);
  auto* number = cell ? dynamic_cast<Label*>(cell->contentView().viewWithTag(kNumberTag)) : nullptr;
  // A cell without its number label (the list reloaded under the tap) has no number to read.
  if (!number) return;
  PyConn::AsyncRequest(requestDelegate(), LumoAppDelegate::apiURLString(),
                       Value::dict({{"application", "HomeLifeHL0007"},
                                    {"outTradeNo", number->text()},
                                    {"flag", "1"},
                                    {"obj_loading", kWalletBusyText}}))
      ->setTimeOutSeconds(WalletRequests::kTimeOutSeconds);
}

// ---- the detail ----

OrderDetailVC::OrderDetailVC() : LumoViewController("OrderDetailVC") {}

void OrderDetailVC::setReponseData(const Value& rows) {
  // Entries that are not records are left out: read as an order they crashed the screen.
  reponseData_ = recordsOf(rows);
}

void OrderDetailVC::viewDidLoad() {
  LumoViewController::viewDidLoad();
  setTitle("订单列表");
  initBackTitle(std::string("back"));
  WalletOrderLayout::build(view(), view().bounds().size.width);
  // An empty "order" list has no first row (reading it crashed); the values stay empty.
  if (!reponseData_.empty()) WalletOrderLayout::fill(view(), WalletOrderLayout::valuesOf(reponseData_[0]));
}

// ---- the state of the current order ----

OrderStatusVC::OrderStatusVC() : LumoViewController("OrderStatusVC") {}

void OrderStatusVC::setReponseData(const Value& reply) {
  reponseData_ = reply;
}

void OrderStatusVC::loadView() {
  auto root = std::make_shared<View>(Rect(0, 0, 320, 568));
  // The same frame as the order list's: the screen's view less 25 points at the bottom, following it.
  tableView_ = std::make_shared<TableView>(Rect(0, 0, 320, 568 - 25));
  tableView_->setOutletName("tableView");
  tableView_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
  root->addSubview(tableView_);
  setView(root);
}

void OrderStatusVC::viewDidLoad() {
  LumoViewController::viewDidLoad();
  setTitle("订单状态");
  std::weak_ptr<ViewController> weak = weak_from_this();
  setLeftItem(navigationItem(), std::make_shared<VKBarButtonItem>(
                                    Image::named("back"), BarButtonItemStyle::Plain, [weak](BarButtonItem&) {
                                      if (auto self = weak.lock())
                                        static_cast<OrderStatusVC&>(*self).leftAction();
                                    }));
  tableView_->setTableFooterView(std::make_shared<View>(Rect()));
  tableView_->setDataSource(this);
  tableView_->setDelegate(this);
  // The platform's table does not load its rows by itself as it is shown.
  tableView_->reloadData();
}

void OrderStatusVC::leftAction() {
  if (auto* nav = navigationController()) nav->popViewControllerAnimated(true);
}

TableViewCellRef OrderStatusVC::tableView_cellForRowAtIndexPath(TableView& table, IndexPath) {
  auto cell = table.dequeueReusableCellWithIdentifier(kWalletCellId);
  if (!cell) {
    cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, kWalletCellId);
    WalletOrderLayout::build(cell->contentView(), view().bounds().size.width);
  }
  auto order = ModelRQOrder::shareModelOrder();
  const std::string amount = yuanTextOfFen(order->realAmount);
  WalletOrderLayout::fill(
      cell->contentView(),
      {WalletOrderLayout::dateText(textOf(reponseData_, "transDate"), textOf(reponseData_, "transTime")),
       textOf(reponseData_["resultBean"], "RESULT_MSG"), order->orderId().value_or(""), amount, amount});
  return cell;
}

}  // namespace lumo
