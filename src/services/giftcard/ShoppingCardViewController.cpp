#include "services/giftcard/ShoppingCardViewController.h"

#include <fmt/format.h>

#include <algorithm>

#include "foundation/records/ModelRQOrder.h"
#include "foundation/services/Money.h"
#include "payment/OrderFormViewController.h"
#include "payment/PaymentTexts.h"
#include "platform/ui/NavigationController.h"
#include "services/giftcard/GiftCardTexts.h"
#include "services/giftcard/ShoppingCardRecordViewController.h"
#include "shell/ScreenAction.h"
#include "shell/ShellConstants.h"
#include "withdrawal/WithdrawalViews.h"

namespace lumo {

using namespace lumo::platform;
using namespace lumo::giftcard;

namespace {

void pushScreen(ViewController& from, ViewControllerRef next) {
  if (auto* nav = from.navigationController()) nav->pushViewController(std::move(next), true);
}

// The kind's title and back button, as every gift-card screen has them.
void decorateGiftScreen(LumoViewController& screen) {
  screen.setTitle(currentKind());
  screen.initBackTitle(std::string(kBackPicture));
}

// A whole number by its value, leading zeros and all ("0003" is 3); none for anything else.
std::optional<int64_t> wholeNumber(const std::string& text) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  const size_t first = std::min(text.find_first_not_of('0'), text.size() - 1);
  // More than eighteen digits cannot be held: such a count or stock is read as none, not wrapped.
  if (text.size() - first > 18) return std::nullopt;
  return std::stoll(text.substr(first));
}

}  // namespace

// ---------------------------------------------------------------------------------------------

ShoppingCardMainViewController::ShoppingCardMainViewController()
    : LumoViewController("ShoppingCardMainViewController") {}

void ShoppingCardMainViewController::loadView() {
  auto root = std::make_shared<View>(Rect(0, 0, 320, 568));
  buyBtn_ = withdrawal::addMainButton(*root, "buyBtn", "购买", Rect(10, 40, 300, 44));
  recordBtn_ = withdrawal::addMainButton(*root, "recordBtn", "购卡记录", Rect(10, 100, 300, 44));
  setView(root);
}

void ShoppingCardMainViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  decorateGiftScreen(*this);
  const Value* help = shoppingCardHelpID().find(currentKind());
  initHelp(help && help->isString() ? std::optional(help->asString()) : std::nullopt);
  buyBtn_->addTarget(TouchUpInside,
                     screenAction(this, &ShoppingCardMainViewController::gotoShoppingCardProduct), this);
  recordBtn_->addTarget(TouchUpInside,
                        screenAction(this, &ShoppingCardMainViewController::gotoShoppingCardRecord), this);
}

void ShoppingCardMainViewController::gotoShoppingCardProduct() {
  if (title() == kCtripKind)
    pushScreen(*this, std::make_shared<ShoppingCardTypeViewController>());
  else
    pushScreen(*this, std::make_shared<ShoppingCardViewController>());
}

void ShoppingCardMainViewController::gotoShoppingCardRecord() {
  // "携程礼品卡" has no product code for the records form to send (the records leave it open):
  // its sub-kind is chosen first, as for buying.
  if (title() == kCtripKind) {
    auto choice = std::make_shared<ShoppingCardTypeViewController>();
    choice->setForRecords(true);
    pushScreen(*this, choice);
    return;
  }
  pushScreen(*this, std::make_shared<ShoppingCardRecordViewController>());
}

// ---------------------------------------------------------------------------------------------

ShoppingCardTypeViewController::ShoppingCardTypeViewController()
    : LumoViewController("ShoppingCardTypeViewController") {}

void ShoppingCardTypeViewController::loadView() {
  auto root = std::make_shared<View>(Rect(0, 0, 320, 568));
  kindButtons_ = {
      withdrawal::addMainButton(*root, "renwoxingBtn", "携程礼品卡 任我行", Rect(10, 40, 300, 44)),
      withdrawal::addMainButton(*root, "renwoyouBtn", "携程礼品卡 任我游", Rect(10, 100, 300, 44))};
  setView(root);
}

void ShoppingCardTypeViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  decorateGiftScreen(*this);
  for (auto& button : kindButtons_)
    button->addTarget(TouchUpInside, screenAction(this, &ShoppingCardTypeViewController::gotoCtripRenwoxing),
                      this);
}

void ShoppingCardTypeViewController::gotoCtripRenwoxing(Button& sender) {
  std::string kind = sender.currentTitle();
  std::erase(kind, ' ');
  setCurrentKind(kind);
  if (forRecords_)
    pushScreen(*this, std::make_shared<ShoppingCardRecordViewController>());
  else
    pushScreen(*this, std::make_shared<ShoppingCardViewController>());
}

// ---------------------------------------------------------------------------------------------

ShoppingCardViewController::ShoppingCardViewController() : LumoViewController("ShoppingCardViewController") {}

void ShoppingCardViewController::loadView() {
  auto root = std::make_shared<View>(Rect(0, 0, 320, 568));
  tableView_ = addRecordTable(*root);
  setView(root);
}

void ShoppingCardViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  decorateGiftScreen(*this);
  dataList_.clear();
  tableView_->setDataSource(this);
  tableView_->setDelegate(this);
  requestAllProduct();
}

void ShoppingCardViewController::requestAllProduct() {
  const Value* code = shoppingCardType().find(currentKind());
  // A kind without a product code (the home grid may write one) has no "cardid" to send: nothing
  // is asked and the list says it is empty.
  if (!code || !code->isString()) {
    showErrorMsg(kNoCards);
    return;
  }
  PyConn::AsyncRequest(requestDelegate(), Value::dict({{"application", "OFKMDetailProduct"},
                                                       {"cardid", code->asString()},
                                                       {"obj_loading", kBusyText}}));
}

void ShoppingCardViewController::requestFinished(const PyRequestRef& request) {
  auto reply = goodReply(request, "OFKMDetailProduct");
  if (!reply) return;
  // Unreadable "data" is no reply at all.
  auto data = dataObject(*reply);
  if (!data) return showErrorMsg(kNetworkErrorText);
  if (data->getString("retcode") != "1") return showErrorMsg(data->getString("err_msg"));
  dataList_.clear();
  const Value& rows = (*data)["ret_cardinfos"];
  if (rows.isArray())
    for (const auto& row : rows.asArray())
      if (row.isDict()) dataList_.push_back(row);  // a row that is no record has nothing to buy: skipped
  if (dataList_.empty()) return showErrorMsg(kNoCards);
  tableView_->reloadData();
}

TableViewCellRef ShoppingCardViewController::tableView_cellForRowAtIndexPath(TableView& table, IndexPath ip) {
  auto cell = table.dequeueReusableCellWithIdentifier("productCell");
  if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Subtitle, "productCell");
  // A row the list does not hold would read past its end.
  if (ip.row >= 0 && static_cast<size_t>(ip.row) < dataList_.size()) {
    cell->textLabel().setText(dataList_[ip.row].getString("cardname"));
    if (auto* detail = cell->detailTextLabel()) detail->setText(dataList_[ip.row].getString("amounts"));
  }
  return cell;
}

void ShoppingCardViewController::tableView_didSelectRowAtIndexPath(TableView& table, IndexPath ip) {
  // A row the list does not hold would read past its end.
  if (ip.row >= 0 && static_cast<size_t>(ip.row) < dataList_.size()) {
    auto pay = std::make_shared<ShoppingCardPayViewController>();
    pay->setProduct(dataList_[ip.row]);
    pushScreen(*this, pay);
  }
  table.deselectRowAtIndexPath(ip, true);
}

// ---------------------------------------------------------------------------------------------

ShoppingCardPayViewController::ShoppingCardPayViewController()
    : LumoViewController("ShoppingCardPayViewController") {}

void ShoppingCardPayViewController::loadView() {
  auto root = std::make_shared<View>(Rect(0, 0, 320, 568));
  amounts_ = withdrawal::addField(*root, "amounts", "", Rect(10, 20, 300, 40));
  amounts_->setKeyboardType(KeyboardType::NumberPad);
  // Every count that sets the money takes a paste whole or not at all (an earlier decision for all
  // such fields), so a pasted "1.5" is never read as 1 card.
  amounts_->setDelegate(&countKeys_);
  nextBtn_ = withdrawal::addMainButton(*root, "nextBtn", "下一步", Rect(10, 80, 300, 44));
  setView(root);
}

void ShoppingCardPayViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  decorateGiftScreen(*this);
  amounts_->setPlaceholder(fmt::format("请输入卡数量（{}个）", product_.getString("amounts")));
  // No downward swipe ends editing here: the stand-in platform has no swipe gestures; the
  // confirmation alert ends it.
  nextBtn_->addTarget(TouchUpInside, screenAction(this, &ShoppingCardPayViewController::nextAction), this);
}

std::optional<std::string> ShoppingCardPayViewController::quantityProblem() const {
  const std::string typed = amounts_->text();
  if (typed.empty()) return std::string(kEnterQuantity);
  // Only a whole number, not the leading digits of any text: "blesstype" carries the text as
  // typed, and the server would read another count than the one priced.
  auto quantity = wholeNumber(typed);
  if (!quantity) return std::string(kBadQuantity);
  // "low-high", or one number: exactly that many.
  const std::string range = product_.getString("amounts");
  const size_t dash = range.find('-');
  auto low = wholeNumber(range.substr(0, dash));
  auto high = dash == std::string::npos ? low : wholeNumber(range.substr(dash + 1));
  if (!low || !high || *quantity < *low || *quantity > *high) return std::string(kBadQuantity);
  if (*quantity > wholeNumber(product_.getString("innum")).value_or(0)) return std::string(kOverStock);
  // A price that cannot be read would hand over an order of no money at all.
  if (!orderFen()) return std::string(kBadPrice);
  return std::nullopt;
}

std::optional<int64_t> ShoppingCardPayViewController::orderFen() const {
  auto quantity = wholeNumber(amounts_->text());
  // The unit price read exactly, its fraction of a yuan included ("1,000.50" is 100050 fen): the
  // integer part alone would charge less than the product's price the server lists, a wrong
  // amount on the order.
  auto unit = fenOfGroupedYuanText(product_.getString("agentprice"));
  if (!quantity || !unit || *quantity == 0) return std::nullopt;
  return fenTimes(*unit, *quantity);
}

void ShoppingCardPayViewController::nextAction() {
  if (auto problem = quantityProblem()) return showErrorMsg(*problem);
  auto alert = showMessage(fmt::format("您确认购买【{}】吗？", product_.getString("cardname")),
                           kFriendlyTitle, std::string("取消"), std::string("确定"));
}

void ShoppingCardPayViewController::alertView_didDismissWithButtonIndex(AlertView& alert, int index) {
  endEditing();
  if (alert.buttonTitleAtIndex(index) == "确定") payHandOff();
}

void ShoppingCardPayViewController::payHandOff() {
  // One hand-off at a time: a second confirmation while the order request runs would place a
  // second order and push a second payment screen.
  // The guard follows the order request itself: one the trade switch stops, or one answered under
  // another operation's name, leaves the completion uncalled and must not leave the form dead.
  if (ModelRQOrder::shareModelOrder()->isRequesting()) return;
  const Value* code = shoppingCardType().find(currentKind());
  auto fen = orderFen();
  // The kind may have been changed by another gift-card screen since the checks: an order with no
  // product code or no amount would be a purchase the server cannot price.
  if (!code || !code->isString() || !fen) return showErrorMsg(kBadPrice);
  auto order = OrderFormViewController::handOffOrder();
  const std::string mobile = OrderFormViewController::loggedInMobile();
  order->merchantName = product_.getString("cardname");
  order->merchantId = kGiftMerchantId;
  order->productId = kProductId;
  order->orderDesc = mobile;
  order->orderRemark = mobile;
  order->orderAmount = *fen;
  order->blesstype = code->asString() + "#" + product_.getString("cardid") + "#" + amounts_->text();
  order->needHandsign = false;
  order->payTypeDics = payTypes();
  goOrderView();
}

}  // namespace lumo
