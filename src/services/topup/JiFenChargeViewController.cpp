#include "services/topup/JiFenChargeViewController.h"

#include "payment/PaymentTexts.h"
#include "services/topup/TopUpTexts.h"
#include "shell/ScreenAction.h"
#include "shell/VKBarButtonItem.h"

namespace lumo {

using namespace lumo::platform;

JiFenChargeViewController::JiFenChargeViewController() : TopUpForm("JiFenChargeViewController") {}

void JiFenChargeViewController::loadView() {
  auto root = std::make_shared<View>(Rect(0, 0, 320, 568));
  tableView_ = std::make_shared<TableView>(root->bounds(), TableViewStyle::Grouped);
  tableView_->setOutletName("tableView");
  root->addSubview(tableView_);
  setView(root);
}

void JiFenChargeViewController::viewDidLoad() {
  TopUpForm::viewDidLoad();
  setTitle(topup::kPointsTitle);
  initBackTitle(std::string("back"));
  navigationItem().setRightBarButtonItem(std::make_shared<VKBarButtonItem>(
      "提交", BarButtonItemStyle::Plain, screenAction(this, &JiFenChargeViewController::rightItemAction)));
  rows_ = Value::array({Value::dict({{"title", "账号"}, {"content", loggedInMobile()}}),
                        Value::dict({{"title", "充值金额"}, {"content", ""}})});
  amount_ = std::make_shared<MoneyTextField>(Rect(0, 0, 150, 30));
  amount_->setOutletName("moneyTxt");
  amount_->setMaxNumber(std::string("10000"));
  amount_->setTextAlignment(TextAlignment::Right);
  amount_->setKeyboardType(KeyboardType::NumberPad);
  tableView_->setDataSource(this);
  tableView_->setDelegate(this);
  // Filled now, not when the platform's table first shows: filled during the push, its amount
  // field would not keep the keyboard it must have as the screen appears.
  tableView_->reloadData();
}

int JiFenChargeViewController::tableView_numberOfRowsInSection(TableView&, int) {
  return static_cast<int>(rows_.size());
}

TableViewCellRef JiFenChargeViewController::tableView_cellForRowAtIndexPath(TableView& table, IndexPath ip) {
  auto cell = table.dequeueReusableCellWithIdentifier("cell_id");
  if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Value1, "cell_id");
  cell->setSelectionStyle(CellSelectionStyle::None);
  const Value& row = rows_[ip.row];
  cell->textLabel().setText(row.getString("title"));
  if (ip.row == 0) {
    if (auto* detail = cell->detailTextLabel()) detail->setText(row.getString("content"));
    cell->setAccessoryView(nullptr);
  } else {
    if (auto* detail = cell->detailTextLabel()) detail->setText("");
    // The same field each time: a new one would drop the amount typed when the row is configured again.
    cell->setAccessoryView(amount_);
    amount_->becomeFirstResponder();
  }
  return cell;
}

void JiFenChargeViewController::rightItemAction() {
  // The accessory view of row 1 is always this field (see the cell above).
  const int64_t fen = amount_->money();
  if (fen < 1) return showErrorMsg("请输入充值金额");
  const std::string own = loggedInMobile();
  handOff([&](ModelRQOrder& order) {
    order.merchantName = topup::kPointsTitle;
    order.merchantId = kMerchantId;
    order.productId = "0000000000";
    order.orderAmount = fen;
    order.orderDesc = own;
    order.orderRemark = topup::kPointsTitle;
    order.payTypeDics = Value::dict({{kPayTypeCard, kPayTypeCardLabel}});
  });
}

}  // namespace lumo
