#include "mall/GoodsOrderScreens.h"

#include "foundation/records/ModelTradeControl.h"
#include "foundation/services/Money.h"
#include "mall/GoodsMall.h"
#include "mall/GoodsScreens.h"
#include "payment/OrderFormViewController.h"
#include "platform/ui/NavigationController.h"
#include "shell/ImageUtils.h"
#include "shell/ScreenAction.h"
#include "shell/ShellConstants.h"
#include "shell/VKBarButtonItem.h"

namespace lumo {

using namespace lumo::platform;

namespace {

constexpr const char* kOrderReplyOk = "0000";
constexpr const char* kPayNow = "现在支付";
constexpr const char* kCancelOrder = "取消订单";

// Read as whole fen, as pay-now reads the total it charges: the total shown is the total paid.
std::string moneyText(const Value& fen) {
  return "￥" + yuanTextOfFen(GoodsTexts::integerValue(fen));
}

std::shared_ptr<Label> orderLabel(View& parent, Rect frame, const char* outlet) {
  auto label = std::make_shared<Label>(frame);
  label->setOutletName(outlet);
  parent.addSubview(label);
  return label;
}

}  // namespace

std::string GoodsOrderTexts::statePicture(const Value& state) {
  switch (GoodsTexts::integerValue(state)) {
    case 2:
      return "rqOrderPaying";
    case 3:
      return "rqOrderPayed";
    case 4:
      return "rqOrderCancel";
    default:
      return "";
  }
}

// What the state picture says (its caption, for a reader that cannot see it).
std::string GoodsOrderTexts::stateCaption(const Value& state) {
  switch (GoodsTexts::integerValue(state)) {
    case 2:
      return "待支付";
    case 3:
      return "已支付";
    case 4:
      return "已取消";
    default:
      return "";
  }
}

// Shows the state picture of an order state in `view` (none for a state without one).
void GoodsOrderTexts::showState(ImageView& view, const Value& state) {
  const std::string picture = statePicture(state);
  view.setImage(picture.empty() ? nullptr : UIImageSize::imageName(picture));
  view.setAccessibilityLabel(picture.empty() ? "" : stateCaption(state));
}

std::string GoodsOrderTexts::stamp(const char* prefix, const Value& date, const Value& time) {
  auto d = LumoViewController::stringToDateToStringFormat1(date.asString());
  auto t = LumoViewController::stringToTimeToString(time.asString());
  if (!d || !t) return "";  // never a stamp with "(null)" for an unreadable date or time
  return prefix + *d + " " + *t;
}

std::string GoodsOrderTexts::party(const Value& order, bool isSeller) {
  return isSeller ? "买家：" + order["buyersno"].asString() : "卖家：" + order["sellerno"].asString();
}

// ---- list --------------------------------------------------------------------------------

GoodsOrderCell::GoodsOrderCell() : TableViewCell(TableViewCellStyle::Default, kIdentifier) {
  sellerLabel = orderLabel(contentView(), Rect(10, 5, 180, 25), "sellerLabel");
  moneyLabel = orderLabel(contentView(), Rect(190, 5, 120, 25), "moneyLabel");
  dateLabel = orderLabel(contentView(), Rect(10, 35, 240, 25), "dateLabel");
  stateLabel = std::make_shared<ImageView>(Rect(260, 30, 50, 30));
  stateLabel->setOutletName("stateLabel");
  contentView().addSubview(stateLabel);
}

void GoodsOrderCell::setElements(const Value& order) {
  moneyLabel->setText(moneyText(order["commoditypriceamount"]));
  orderState(order["orderstatus"]);
  dateLabel->setText(GoodsOrderTexts::stamp("下单时间：", order["orderdate"], order["ordertime"]));
}

void GoodsOrderCell::orderState(const Value& state) {
  GoodsOrderTexts::showState(*stateLabel, state);
}

void GoodsOrderListViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  setTitle("订单列表");
  initBackTitle("back");
  segBtn_ = std::make_shared<SegmentedControl>(std::vector<std::string>{"我买的", "我卖的"});
  segBtn_->setOutletName("segBtn");
  segBtn_->setSelectedSegmentIndex(0);
  segBtn_->addTarget(ValueChanged, screenAction(this, &GoodsOrderListViewController::changeAction), this);
  navigationItem().setTitleView(segBtn_);
  tableView_ = std::make_shared<TableView>(view().bounds());
  tableView_->setOutletName("tableView");
  tableView_->setRowHeight(65);
  tableView_->setDataSource(this);
  tableView_->setDelegate(this);
  auto footer = std::make_shared<View>();
  footer->setBackgroundColor(Color::clear());  // no separator lines below the last row
  tableView_->setTableFooterView(footer);
  view().addSubview(tableView_);
}

void GoodsOrderListViewController::viewWillAppear(bool animated) {
  LumoViewController::viewWillAppear(animated);
  requestOrderList();
}

void GoodsOrderListViewController::requestOrderList() {
  if (ModelTradeControl::skipByRequest(ModelTradeControl::keyFor("RQOrderQuery"))) return;
  PyConn::AsyncRequest(requestDelegate(),
                       Value::dict({{"application", "RQOrderQuery"},
                                    {"mobileNo", OrderFormViewController::loggedInMobile()},
                                    {"ordertype", segBtn_->selectedSegmentIndex() == 1 ? "2" : "1"},
                                    {"obj_loading", "查询中,请稍候..."}}));
}

void GoodsOrderListViewController::requestFinished(const PyRequestRef& request) {
  auto reply = parseRequest(*request);
  if (!reply) {
    // An unreadable reply says the network error: an empty message would tell the user nothing.
    showErrorMsg(kNetworkErrorText);
  } else if ((*reply)["application"].asString() == "RQOrderQuery") {
    handleRQOrderQuery(*reply);
  } else {
    showMallError(*reply, "respDesc");
  }
}

void GoodsOrderListViewController::handleRQOrderQuery(const Value& reply) {
  if (reply["respCode"].asString() != kOrderReplyOk) {
    showMallError(reply, "respDesc");
    return;
  }
  listArray_ = reply["data"].isArray() ? reply["data"].asArray() : Value::Array{};
  tableView_->reloadData();
}

TableViewCellRef GoodsOrderListViewController::tableView_cellForRowAtIndexPath(TableView& table,
                                                                               IndexPath ip) {
  auto cell = std::dynamic_pointer_cast<GoodsOrderCell>(
      table.dequeueReusableCellWithIdentifier(GoodsOrderCell::kIdentifier));
  if (!cell) cell = std::make_shared<GoodsOrderCell>();
  const size_t row = static_cast<size_t>(ip.row);
  if (row >= listArray_.size()) return cell;  // a row past the list has no order: reading it would crash
  const Value& order = listArray_[row];
  cell->setElements(order);
  cell->sellerLabel->setText(GoodsOrderTexts::party(order, segBtn_->selectedSegmentIndex() == 1));
  return cell;
}

void GoodsOrderListViewController::tableView_didSelectRowAtIndexPath(TableView&, IndexPath ip) {
  const size_t row = static_cast<size_t>(ip.row);
  if (row >= listArray_.size()) return;  // a row past the list has no order: reading it would crash
  auto detail = std::make_shared<GoodsOrderDetailViewController>();
  detail->setOrderId(listArray_[row]["orderno"].asString());
  detail->setIsSeller(segBtn_->selectedSegmentIndex() == 1);
  if (auto* nav = navigationController()) nav->pushViewController(detail, true);
}

// ---- detail ------------------------------------------------------------------------------

void GoodsOrderDetailViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  setTitle("订单详情");
  initBackTitle("back");
  listArray_.clear();
  orderInfoDic_ = Value::dict();
  // The order's header scrolls with its goods: the header view of the table's one section.
  headView_ = std::make_shared<View>(Rect(0, 0, 320, 70));
  headView_->setOutletName("headView");
  sellerPhoneLabel_ = orderLabel(*headView_, Rect(10, 0, 200, 20), "sellerPhoneLabel");
  orderMoneyLabel_ = orderLabel(*headView_, Rect(210, 0, 100, 20), "orderMoneyLabel");
  orderDateLabel_ = orderLabel(*headView_, Rect(10, 25, 300, 20), "orderDateLabel");
  payDateLabel_ = orderLabel(*headView_, Rect(10, 45, 300, 20), "payDateLabel");
  stateLabel_ = std::make_shared<ImageView>(Rect(260, 22, 50, 30));
  stateLabel_->setOutletName("stateLabel");
  headView_->addSubview(stateLabel_);
  tableView_ = std::make_shared<TableView>(view().bounds());
  tableView_->setOutletName("tableView");
  tableView_->setRowHeight(60);
  tableView_->setDataSource(this);
  tableView_->setDelegate(this);
  auto footer = std::make_shared<View>(Rect());
  footer->setBackgroundColor(Color::clear());
  tableView_->setTableFooterView(footer);
  view().addSubview(tableView_);
  requestOrderDetail();
}

void GoodsOrderDetailViewController::viewDidUnload() {
  LumoViewController::viewDidUnload();
  tableView_.reset();
  headView_.reset();
  sellerPhoneLabel_.reset();
  orderMoneyLabel_.reset();
  stateLabel_.reset();
  orderDateLabel_.reset();
  payDateLabel_.reset();
}

void GoodsOrderDetailViewController::requestOrderDetail() {
  if (ModelTradeControl::skipByRequest(ModelTradeControl::keyFor("RQOrderQueryDetail"))) return;
  PyConn::AsyncRequest(requestDelegate(), Value::dict({{"application", "RQOrderQueryDetail"},
                                                       {"orderId", orderId_},
                                                       {"obj_loading", "加载中,请稍候..."}}));
}

void GoodsOrderDetailViewController::requestOrderCancel() {
  if (ModelTradeControl::skipByRequest(ModelTradeControl::keyFor("RQUpdateOrder"))) return;
  PyConn::AsyncRequest(requestDelegate(), Value::dict({{"application", "RQUpdateOrder"},
                                                       {"orderId", orderId_},
                                                       {"obj_loading", "加载中,请稍候..."}}));
}

void GoodsOrderDetailViewController::requestOrderPay() {
  // A fresh current order: nothing of an earlier payment reaches this one.
  auto order = OrderFormViewController::handOffOrder();
  const int64_t amount = GoodsTexts::integerValue(orderInfoDic_["commoditypriceamount"]);
  if (!GoodsTexts::fillHandOff(*order, OrderFormViewController::loggedInMobile(),
                               orderInfoDic_["sellerno"].asString(), amount, orderId_)) {
    // The record holds signed 32-bit fen: a total of no fen or beyond 32 bits is refused, never wrapped,
    // each with its own text (a total of no fen is not "too large").
    showErrorMsg(amount <= 0 ? GoodsTexts::kAmountInvalid : GoodsTexts::kAmountTooLarge);
    return;
  }
  goOrderView();
}

void GoodsOrderDetailViewController::rightAction() {
  auto sheet = ActionSheet::make("", this, std::string("取消"), std::nullopt, {kPayNow, kCancelOrder});
  // Without a navigation controller (the detail shown alone) its own view is the whole screen.
  sheet->showInView(navigationController() ? navigationController()->view() : view());
}

void GoodsOrderDetailViewController::actionSheet_didDismissWithButtonIndex(ActionSheet& sheet, int index) {
  const std::string title = sheet.buttonTitleAtIndex(index);
  if (title == kPayNow) requestOrderPay();
  if (title == kCancelOrder) requestOrderCancel();
}

void GoodsOrderDetailViewController::showRightBarButtonItem(bool show) {
  navigationItem().setRightBarButtonItem(
      show ? std::make_shared<VKBarButtonItem>(
                 std::string("操作"), BarButtonItemStyle::Plain,
                 screenAction(this, &GoodsOrderDetailViewController::rightAction))
           : nullptr);
}

void GoodsOrderDetailViewController::requestFinished(const PyRequestRef& request) {
  auto reply = parseRequest(*request);
  if (!reply) {
    // The mall's reply rule: no dictionary says the network error (an empty toast would tell nothing).
    showErrorMsg(kNetworkErrorText);
    return;
  }
  const std::string op = (*reply)["application"].asString();
  if (op == "RQOrderQueryDetail") {
    handleRQOrderQueryDetail(*reply);
  } else if (op == "RQUpdateOrder") {
    handleRQUpdateOrder(*reply);
  } else {
    showMallError(*reply, "respDesc");
  }
}

void GoodsOrderDetailViewController::handleRQOrderQueryDetail(const Value& reply) {
  if (reply["respCode"].asString() == kOrderReplyOk) {
    listArray_ = reply["data"].isArray() ? reply["data"].asArray() : Value::Array{};
    const Value& info = reply["orderinfo"][0];
    // Without an order record there is no header and nothing to pay or cancel.
    orderInfoDic_ = info.isDict() ? info : Value::dict();
    if (!isSeller_)
      showRightBarButtonItem(info.isDict() && GoodsTexts::integerValue(info["orderstatus"]) == 2);
    if (info.isDict()) initHeaderView();
  } else {
    showMallError(reply, "respDesc");
  }
  if (tableView_) tableView_->reloadData();
}

void GoodsOrderDetailViewController::initHeaderView() {
  if (!headView_) return;  // unloaded: the header is filled when the view loads and asks again
  sellerPhoneLabel_->setText(GoodsOrderTexts::party(orderInfoDic_, isSeller_));
  // Whole fen, as pay-now charges it: a fraction of a fen would show a total other than the one paid.
  orderMoneyLabel_->setText(moneyText(orderInfoDic_["commoditypriceamount"]));
  orderState(orderInfoDic_["orderstatus"]);
  orderDateLabel_->setText(
      GoodsOrderTexts::stamp("下单时间：", orderInfoDic_["orderdate"], orderInfoDic_["ordertime"]));
}

void GoodsOrderDetailViewController::orderState(const Value& state) {
  GoodsOrderTexts::showState(*stateLabel_, state);
  payDateLabel_->setText(
      GoodsTexts::integerValue(state) == 3
          ? GoodsOrderTexts::stamp("支付时间：", orderInfoDic_["paydate"], orderInfoDic_["paytime"])
          : "");
}

void GoodsOrderDetailViewController::handleRQUpdateOrder(const Value& reply) {
  if (reply["respCode"].asString() == kOrderReplyOk) {
    if (auto* nav = navigationController()) nav->popViewControllerAnimated(true);
    showErrorMsg("取消成功");
  } else {
    showMallError(reply, "respDesc");
  }
  if (tableView_) tableView_->reloadData();
}

TableViewCellRef GoodsOrderDetailViewController::tableView_cellForRowAtIndexPath(TableView& table,
                                                                                 IndexPath ip) {
  auto cell = std::dynamic_pointer_cast<GoodsCell>(table.dequeueReusableCellWithIdentifier("GoodsCell"));
  if (!cell) cell = std::make_shared<GoodsCell>();
  const size_t row = static_cast<size_t>(ip.row);
  if (row >= listArray_.size()) return cell;  // a row past the list would read past listArray
  const Value& goods = listArray_[row];
  cell->setElements(goods);
  cell->countLabel->setText(goods["commoditycount"].asString() + "件");
  cell->loadPicture(goods["commodityid"]);  // the row's goods decides the picture
  return cell;
}

}  // namespace lumo
