#include "services/giftcard/TicketBuyViewController.h"

#include <fmt/format.h>

#include "foundation/records/ModelRQOrder.h"
#include "foundation/records/ModelTradeControl.h"
#include "foundation/services/DateText.h"
#include "foundation/services/Money.h"
#include "payment/OrderFormViewController.h"
#include "platform/core/Clock.h"
#include "platform/core/RunLoop.h"
#include "platform/crypto/Crypto.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "services/ServicesTexts.h"
#include "services/giftcard/GiftCardTexts.h"
#include "shell/ScreenAction.h"
#include "shell/ShellConstants.h"
#include "shell/VKBarButtonItem.h"
#include "withdrawal/WithdrawalViews.h"

namespace lumo {

using namespace lumo::platform;
using namespace lumo::giftcard;
using services::switchKey;

namespace {

constexpr const char* kVcBusy = "查询中,请稍等";
constexpr int64_t kVcWeekSeconds = 604800;
constexpr int64_t kVcDaySeconds = 86400;

struct VcMerchant {
  int type;
  const char* productType;
  const char* helpKey;
};
constexpr VcMerchant kVcMerchants[] = {
    {1, "JD", "jdCard"}, {2, "TC", "TmCoupons"}, {3, "YHD", ""}, {4, "CTRIP", "CtripWindTook"}};

const VcMerchant* vcMerchant(int type) {
  for (const auto& m : kVcMerchants)
    if (m.type == type) return &m;
  return nullptr;
}

// Dispatches a reply: none gives the network error, one of `operation` goes to `handle`, any
// other shows its "respDesc".
template <class Screen>
void vcDispatch(Screen& screen, const PyRequestRef& request, const std::string& operation,
                void (Screen::*handle)(const Value&)) {
  auto reply = request ? LumoViewController::parseRequest(*request) : std::nullopt;
  if (!reply) return LumoViewController::showErrorMsg(kNetworkErrorText);
  if (reply->getString("application") == operation) return (screen.*handle)(*reply);
  LumoViewController::showErrorMsg(reply->getString("respDesc"));
}

// The records of a reply that passed "respCode" "0000" and its own result code; otherwise why not
// is shown and nothing is returned.
std::optional<std::vector<Value>> vcRecords(const Value& reply, const char* codeKey, const char* okCode,
                                            const char* messageKey) {
  if (reply.getString("respCode") != services::kOk) {
    LumoViewController::showErrorMsg(reply.getString("respDesc"));
    return std::nullopt;
  }
  if (reply.getString(codeKey) != okCode) {
    LumoViewController::showErrorMsg(reply.getString(messageKey));
    return std::nullopt;
  }
  return recordsOf(reply);
}

// The fen of a voucher's yuan price, rounded to the nearest fen ("19.999" gives 2000).
std::optional<int64_t> vcPriceFen(const std::string& unitprice) {
  if (auto exact = fenOfGroupedYuanText(unitprice)) return exact;
  auto rounded = fenOfYuanTextRounded(unitprice);
  if (rounded == 0) return std::nullopt;  // rounds to no money
  return rounded;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

TicketBuyViewController::TicketBuyViewController() : LumoViewController("TicketBuyViewController") {}

void TicketBuyViewController::setMenuItem(const Value& item) {
  ticketType_ = static_cast<int>(item["type"].asInt(0));
  menuTitle_ = item.getString("title");
}

std::string TicketBuyViewController::productTypeOf(int ticketType) {
  const VcMerchant* m = vcMerchant(ticketType);
  return m ? m->productType : "";
}

std::string TicketBuyViewController::helpKeyOf(int ticketType) {
  const VcMerchant* m = vcMerchant(ticketType);
  return m ? m->helpKey : "";
}

void TicketBuyViewController::loadView() {
  auto root = std::make_shared<View>(Rect(0, 0, 320, 568));
  tableView_ = std::make_shared<TableView>(root->bounds(), TableViewStyle::Plain);
  tableView_->setOutletName("tableView");
  root->addSubview(tableView_);
  setView(root);
}

void TicketBuyViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  setTitle(menuTitle_);
  initBackTitle(std::string(kBackPicture));
  auto help = std::make_shared<VKBarButtonItem>(Image::named("help@2x"), BarButtonItemStyle::Plain,
                                                screenAction(this, &TicketBuyViewController::helpAction));
  // The terminal shows a bar item by its title, not its picture: "help" names the button there.
  help->setTitle("help");
  auto orders = std::make_shared<VKBarButtonItem>(std::string("订单"), BarButtonItemStyle::Plain,
                                                  screenAction(this, &TicketBuyViewController::rightAction));
  navigationItem().setRightBarButtonItems({help, orders});
  tableView_->setDataSource(this);
  tableView_->setDelegate(this);
  requestTickets();
}

void TicketBuyViewController::requestTickets() {
  const std::string type = productTypeOf(ticketType_);
  if (type.empty()) {
    showErrorMsg(kBadType);
    // Closed once the push that brought it has ended: a pop inside that push would leave the stack
    // half-changed.
    RunLoop::main().postDelayed(Duration{0}, screenAction(this, &TicketBuyViewController::popForBadType),
                                this, "popForBadType");
    return;
  }
  if (ModelTradeControl::skipByRequest(switchKey("quqigetproductno"))) return;
  PyConn::AsyncRequest(requestDelegate(), Value::dict({{"application", "quqigetproductno"},
                                                       {"platform", "iphone"},
                                                       {"productType", type},
                                                       {"obj_loading", kVcBusy}}));
}

void TicketBuyViewController::popForBadType() {
  // Only this screen is closed, never one pushed above it in the meantime.
  if (auto* nav = navigationController(); nav && nav->topViewController() == this)
    nav->popViewControllerAnimated(true);
}

void TicketBuyViewController::requestFinished(const PyRequestRef& request) {
  vcDispatch(*this, request, "quqigetproductno", &TicketBuyViewController::handleQuqigetproductno);
}

void TicketBuyViewController::handleQuqigetproductno(const Value& reply) {
  if (auto records = vcRecords(reply, "returnCode", "00000", "returnMsg")) listArray_ = std::move(*records);
  tableView_->reloadData();
}

void TicketBuyViewController::rightAction() {
  auto list = std::make_shared<TicketOrderListViewController>();
  list->setTicketType(productTypeOf(ticketType_));
  if (auto* nav = navigationController()) nav->pushViewController(list, true);
}

void TicketBuyViewController::helpAction() {
  auto screen = ScreenRegistry::create("InstructionViewController");
  // A build without the account screens has no help screen: the tap opens nothing.
  if (!screen) return;
  if (auto* receiver = dynamic_cast<HelpKeyReceiver*>(screen.get()))
    receiver->setHelpKey(helpKeyOf(ticketType_));
  if (auto* nav = navigationController()) nav->pushViewController(screen, true);
}

TableViewCellRef TicketBuyViewController::tableView_cellForRowAtIndexPath(TableView& table, IndexPath ip) {
  auto cell = table.dequeueReusableCellWithIdentifier("voucherProduct");
  if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Subtitle, "voucherProduct");
  cell->setAccessoryType(CellAccessoryType::DisclosureIndicator);
  cell->setSelectionStyle(CellSelectionStyle::None);
  // A row outside the list (a reload racing the table) would read past it: the cell stays blank.
  if (ip.row >= 0 && static_cast<size_t>(ip.row) < listArray_.size()) {
    const Value& p = listArray_[ip.row];
    cell->textLabel().setText(p.getString("productName"));
    if (auto* detail = cell->detailTextLabel())
      detail->setText(fmt::format("每张{}元", p.getString("unitprice")));
  }
  return cell;
}

void TicketBuyViewController::tableView_didSelectRowAtIndexPath(TableView&, IndexPath ip) {
  // A row outside the list would read past it (a crash): such a tap buys nothing.
  if (ip.row >= 0 && static_cast<size_t>(ip.row) < listArray_.size()) buy(listArray_[ip.row]);
}

void TicketBuyViewController::buy(const Value& product) {
  // A second tap while the server is asked for the order would ask for a second order and push a
  // second payment of one voucher.
  // The guard follows the order request itself: one the trade switch stops, or one answered under
  // another operation's name, leaves the completion uncalled and must not leave the form dead.
  if (ModelRQOrder::shareModelOrder()->isRequesting()) return;
  // A price that is no amount buys nothing: read as 0 it would order a voucher for 0 fen.
  auto fen = vcPriceFen(product.getString("unitprice"));
  if (!fen || *fen <= 0) return showErrorMsg(kBadPrice);
  // The order starts cleared, type 1 (a payment): fields of an earlier order (mall ids, its
  // type, its return screen) would otherwise reach this payment and be charged with it.
  auto order = OrderFormViewController::handOffOrder();
  order->merchantId = kVoucherMerchantId;
  order->merchantName = product.getString("productName");
  order->productId = kProductId;
  order->orderAmount = *fen;
  order->orderDesc = product.getString("productNo");
  order->orderRemark = product.getString("productType");
  order->payTypeDics = payTypes();
  goOrderView();
}

// ---------------------------------------------------------------------------------------------

TicketOrderCell::TicketOrderCell() : TableViewCell(TableViewCellStyle::Default, kIdentifier) {
  setSelectionStyle(CellSelectionStyle::None);
  setAccessoryType(CellAccessoryType::None);
  const auto add = [this](const char* outlet, Rect frame) {
    return withdrawal::addLabel(contentView(), outlet, frame);
  };
  orderNoLabel_ = add("orderNoLabel", Rect(10, 5, 200, 17));
  amtLabel_ = add("amtLabel", Rect(210, 5, 100, 17));
  cardNoLabel_ = add("cardNoLabel", Rect(10, 24, 300, 17));
  passWordLabel_ = add("passWordLabel", Rect(10, 43, 300, 17));
  orderTimeLabel_ = add("orderTimeLabel", Rect(10, 62, 300, 17));
}

std::string TicketOrderCell::decodedPassword(const std::string& cardPass) {
  auto bytes = crypto::base64Decode(cardPass);
  if (!bytes) return {};
  std::string text(bytes->begin(), bytes->end());
  // Bytes that are no printable ASCII would leave the label unreadable: such a password shows none.
  for (char c : text)
    if (c < 0x20 || c > 0x7e) return {};
  return text;
}

void TicketOrderCell::setItemInfo(const Value& item) {
  orderNoLabel_->setText(fmt::format("订单号：{}", item.getString("bizTrackNo")));
  amtLabel_->setText(fmt::format("{}元", item.getString("amount")));
  cardNoLabel_->setText(fmt::format("卡号：{}", item.getString("cardNo")));
  passWordLabel_->setText(fmt::format("密码：{}", decodedPassword(item.getString("cardPass"))));
  const std::string date = item.getString("ysdate"), time = item.getString("ystime");
  // A date or time of another shape is shown as the server sent it: cutting it into parts would
  // read past its end (a crash).
  orderTimeLabel_->setText(fmt::format("订单时间：{} {}",
                                       LumoViewController::stringToDateToStringFormat1(date).value_or(date),
                                       LumoViewController::stringToTimeToString(time).value_or(time)));
}

// ---------------------------------------------------------------------------------------------

TicketOrderListViewController::TicketOrderListViewController()
    : LumoViewController("TicketOrderListViewController") {}

void TicketOrderListViewController::loadView() {
  auto root = std::make_shared<View>(Rect(0, 0, 320, 568));
  datePickView_ = std::make_shared<View>(Rect(0, 0, 320, 30));
  datePickView_->setOutletName("datePickView");
  startBtn_ = withdrawal::addButton(*datePickView_, "startBtn", "", Rect(10, 0, 140, 30));
  startBtn_->setTag(kStartTag);
  endBtn_ = withdrawal::addButton(*datePickView_, "endBtn", "", Rect(170, 0, 140, 30));
  endBtn_->setTag(kEndTag);
  tableView_ = std::make_shared<TableView>(root->bounds(), TableViewStyle::Plain);
  tableView_->setOutletName("tableView");
  root->addSubview(tableView_);
  setView(root);
}

void TicketOrderListViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  setTitle("订单列表");
  initBackTitle(std::string(kBackPicture));
  navigationItem().setRightBarButtonItem(
      std::make_shared<VKBarButtonItem>(std::string("查询"), BarButtonItemStyle::Plain,
                                        screenAction(this, &TicketOrderListViewController::rightAction)));
  for (auto* button : {startBtn_.get(), endBtn_.get()})
    button->addTarget(TouchUpInside, screenAction(this, &TicketOrderListViewController::btnAction), this);
  tableView_->setDataSource(this);
  tableView_->setDelegate(this);
  initDateBtn();
}

void TicketOrderListViewController::initDateBtn() {
  const WallTime now = Clock::wallNow();
  endBtn_->setTitle(DateToString(now));
  startBtn_->setTitle(DateToString(now - std::chrono::seconds(kVcWeekSeconds)));
  requestTicketOrder();
}

void TicketOrderListViewController::requestTicketOrder() {
  if (ModelTradeControl::skipByRequest(switchKey("QuqiGetHisRecords"))) return;
  auto begin = stringToTimeToStringFormat2(startBtn_->currentTitle());
  auto end = stringToTimeToStringFormat2(endBtn_->currentTitle());
  // A title that holds no date gives no range: a request with an absent date would crash the request layer.
  if (!begin || !end) return;
  PyConn::AsyncRequest(requestDelegate(),
                       Value::dict({{"application", "QuqiGetHisRecords"},
                                    {"mobileNo", OrderFormViewController::loggedInMobile()},
                                    {"beginDate", *begin},
                                    {"endDate", *end},
                                    {"productType", ticketType_},
                                    {"obj_loading", kVcBusy}}));
}

void TicketOrderListViewController::requestFinished(const PyRequestRef& request) {
  vcDispatch(*this, request, "QuqiGetHisRecords", &TicketOrderListViewController::handleQuqiGetHisRecords);
}

void TicketOrderListViewController::handleQuqiGetHisRecords(const Value& reply) {
  if (auto records = vcRecords(reply, "code", "00", "msg")) listArray_ = std::move(*records);
  tableView_->reloadData();
}

void TicketOrderListViewController::btnAction(Button& sender) {
  if (!pickerShadowView_) {
    // Outside a navigation stack there is no controller's view to cover: the screen's own view hosts it.
    View& host = navigationController() ? navigationController()->view() : view();
    pickerShadowView_ = std::make_shared<PickerShadowView>(host.bounds());
    pickerShadowView_->setDelegate(this);
    host.addSubview(pickerShadowView_);
  }
  // The picker is built again for this button, with this button's bounds (the shade drops the old one).
  pickerShadowView_->setTag(sender.tag());
  pickerShadowView_->setPickerType(1);
  pickerShadowView_->setAnimationType(1);
  pickerShadowView_->showContentView(true);
}

std::optional<WallTime> TicketOrderListViewController::dateOf(const Button& button) {
  return DateText::parse(button.currentTitle(), "yyyy-MM-dd");
}

std::optional<WallTime> TicketOrderListViewController::datePickerViewMaxDate(DatePickerView&) {
  if (!pickerShadowView_ || pickerShadowView_->tag() != kStartTag) return std::nullopt;
  auto last = dateOf(*endBtn_);
  if (!last) return std::nullopt;  // no date in the title: no limit rather than one from no date
  return *last - std::chrono::seconds(kVcDaySeconds);
}

std::optional<WallTime> TicketOrderListViewController::datePickerViewMinDate(DatePickerView&) {
  if (!pickerShadowView_ || pickerShadowView_->tag() != kEndTag) return std::nullopt;
  auto first = dateOf(*startBtn_);
  if (!first) return std::nullopt;  // no date in the title: no limit rather than one from no date
  return *first + std::chrono::seconds(kVcDaySeconds);
}

void TicketOrderListViewController::datePickerView(DatePickerView&, WallTime date) {
  // Only the shade's picker calls here; without a shade there is nothing to hide or tag to read.
  if (!pickerShadowView_) return;
  pickerShadowView_->showContentView(false);
  (pickerShadowView_->tag() == kStartTag ? startBtn_ : endBtn_)->setTitle(DateToString(date));
}

void TicketOrderListViewController::datePickerViewHide(View&) {
  if (pickerShadowView_) pickerShadowView_->showContentView(false);
}

TableViewCellRef TicketOrderListViewController::tableView_cellForRowAtIndexPath(TableView& table,
                                                                                IndexPath ip) {
  auto reused = std::dynamic_pointer_cast<TicketOrderCell>(
      table.dequeueReusableCellWithIdentifier(TicketOrderCell::kIdentifier));
  auto cell = reused ? reused : std::make_shared<TicketOrderCell>();
  // A row outside the list would read past it (a crash): the cell stays blank.
  if (ip.row >= 0 && static_cast<size_t>(ip.row) < listArray_.size()) cell->setItemInfo(listArray_[ip.row]);
  return cell;
}

}  // namespace lumo
