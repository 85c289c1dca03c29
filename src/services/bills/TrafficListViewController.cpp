#include "services/bills/TrafficListViewController.h"

#include "foundation/protocol/PyConn.h"
#include "foundation/records/ModelTradeControl.h"
#include "foundation/services/Money.h"
#include "services/ServicesTexts.h"
#include "services/bills/TrafficTexts.h"

namespace lumo {

using namespace lumo::platform;

TrafficListCell::TrafficListCell() : TableViewCell(TableViewCellStyle::Default, kIdentifier) {
  setSelectionStyle(CellSelectionStyle::None);
  setAccessoryType(CellAccessoryType::None);
  int y = 8;
  for (auto* label :
       {&fineTimeLabel_, &degreeLabel_, &fineAmtLabel_, &lateFineLabel_, &addressLabel_, &reasonLabel_}) {
    *label = std::make_shared<Label>(Rect(10, y, 300, 22));
    (*label)->setFont(Font::system(14));
    contentView().addSubview(*label);
    y += 26;
  }
  fineTimeLabel_->setOutletName("fineTimeLabel");
  degreeLabel_->setOutletName("degreeLabel");
  fineAmtLabel_->setOutletName("fineAmtLabel");
  lateFineLabel_->setOutletName("lateFineLabel");
  addressLabel_->setOutletName("addressLabel");
  reasonLabel_->setOutletName("reasonLabel");
}

void TrafficListCell::setItemInfo(const Value& record) {
  using traffic::recordText;
  fineTimeLabel_->setText(recordText(record, "fineTime"));
  degreeLabel_->setText("扣" + recordText(record, "degree") + "分");
  fineAmtLabel_->setText("罚金：" + recordText(record, "fineAmt") + "元");
  lateFineLabel_->setText("滞纳金：" + recordText(record, "latefine") + "元");
  addressLabel_->setText("地点：" + recordText(record, "place"));
  reasonLabel_->setText("原因：" + recordText(record, "reason"));
}

TrafficListViewController::TrafficListViewController() : TopUpForm("TrafficListViewController") {}

void TrafficListViewController::viewDidLoad() {
  TopUpForm::viewDidLoad();
  initBackTitle(std::string("back"));
  setTitle(kTitle);
  tableView_ = std::make_shared<TableView>(view().frame());
  tableView_->setOutletName("tableView");
  tableView_->setAutoresizingMask(FlexibleHeight);
  tableView_->setDataSource(this);
  tableView_->setDelegate(this);
  view().addSubview(tableView_);
}

int TrafficListViewController::tableView_numberOfRowsInSection(TableView&, int) {
  return static_cast<int>(listArray_.size());
}

TableViewCellRef TrafficListViewController::tableView_cellForRowAtIndexPath(TableView& table, IndexPath ip) {
  auto reused = std::dynamic_pointer_cast<TrafficListCell>(
      table.dequeueReusableCellWithIdentifier(TrafficListCell::kIdentifier));
  auto cell = reused ? reused : std::make_shared<TrafficListCell>();
  cell->setItemInfo(listArray_[ip.row]);
  return cell;
}

void TrafficListViewController::tableView_didSelectRowAtIndexPath(TableView&, IndexPath ip) {
  if (ModelTradeControl::skipByRequest(services::switchKey(traffic::kInsertOrder))) return;
  Value fields = argDic_;
  fields["secondaryUniqueCode"] = traffic::recordText(listArray_[ip.row], "secondaryUnicode");
  fields["application"] = traffic::kInsertOrder;
  fields["obj_loading"] = traffic::kLoading;
  PyConn::AsyncRequest(requestDelegate(), fields);
}

void TrafficListViewController::requestFinished(const PyRequestRef& request) {
  auto reply = request ? parseRequest(*request) : std::nullopt;
  if (!reply) return showErrorMsg(traffic::kNetworkError);
  if (reply->getString("application") == traffic::kInsertOrder) return handelTrafficInsertOrder(*reply);
  showErrorMsg(reply->getString("respDesc"));
}

void TrafficListViewController::handelTrafficInsertOrder(const Value& reply) {
  if (reply.getString("respCode") != services::kOk) return showErrorMsg(reply.getString("respDesc"));
  const Value& bean = reply["resultBean"];
  if (bean.getString("RESULT") != traffic::kResultOk) return showErrorMsg(bean.getString("ERROR_MSG"));
  const Value& orderInfo = bean["orderInfo"];
  // The fine in yuan read exactly: "200.50" is 20050 fen, nothing of it dropped, since the integer
  // part alone would pay less than the fine the server ordered and the list shows. An amount that
  // is no yuan text, or nothing to pay, is no order; nor is one without the server's order id,
  // whose payment the server could not match to the fine.
  auto fen = fenOfYuanText(traffic::recordText(orderInfo, "orderAmt"));
  const std::string orderId = traffic::recordText(orderInfo, "orderId");
  if (!fen || *fen <= 0 || orderId.empty()) return showErrorMsg(traffic::kNetworkError);
  // The order is cleared and made a payment (type 1) first: a type left by a card-balance enquiry
  // would have the reader ask for a balance instead of paying the fine.
  handOff([&](ModelRQOrder& order) {
    order.merchantId = traffic::kMerchantId;
    order.productId = "0000000000";
    order.merchantName = traffic::kMerchantName;
    order.orderAmount = *fen;
    order.orderDesc = orderId;
    order.orderRemark = traffic::kMerchantName;
    order.payTypeDics = accountOrCardPayTypes();
  });
}

}  // namespace lumo
