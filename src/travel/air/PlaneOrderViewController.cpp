/*
 * Chains three screens by pushes: the date form puts its two texts into the list's argDic, the
 * list asks for "RQAriOrderQuery" page by page, and a tapped row gives its "ORDERID" to the detail
 * screen. Every screen needs its input set before the push. The detail screen asks for its order
 * at the end of viewDidLoad and fills both its labels and its passenger table from that one reply.
 * Parts of a reply that are absent or of the wrong type are read as an empty record instead of
 * stopping the display.
 */
#include "travel/air/PlaneOrderViewController.h"

#include "foundation/protocol/PyConn.h"
#include "foundation/records/ModelTradeControl.h"
#include "foundation/services/DateText.h"
#include "payment/OrderFormViewController.h"
#include "platform/core/Clock.h"
#include "platform/ui/NavigationController.h"
#include "shell/ShellConstants.h"
#include "travel/air/AirTexts.h"
#include "travel/air/AirViews.h"

namespace lumo {

using namespace lumo::platform;

namespace {

// OrderListCell's constructor and the list's dequeue both use this id; if the two differed,
// scrolled-off rows would not be found for reuse.
constexpr const char* kOrderCellId = "OrderListCell";

// Element 0 of an array in `v` under `key`; an empty record when there is none.
const Value& firstOf(const Value& v, const char* key) {
  // Static because the function returns a reference: a local record would be gone before the
  // caller could read it. The other return points into `v`, so a result must not be used after `v`
  // is gone.
  static const Value none = Value::dict();
  const Value* list = v.find(key);
  // The order of the tests matters, as each one makes the next legal. A missing key, a plain text,
  // [] and [5] all end in `none`; only an array that starts with a record gets past.
  if (!list || !list->isArray() || list->empty() || !(*list)[0].isDict()) return none;
  return (*list)[0];
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Query form

void PlaneOrderViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  setTitle("订单查询");
  initBackTitle(std::string("back"));
  // Both rows start at today.
  dates_[0] = dates_[1] = DateToString(Clock::wallNow());
  // The dates are set before the table is given its data source, so the first rows drawn already
  // have text.
  tableView_ = std::make_shared<TableView>(view().bounds(), TableViewStyle::Grouped);
  tableView_->setOutletName("tableView");
  tableView_->setDataSource(this);
  tableView_->setDelegate(this);
  view().addSubview(tableView_);
}

TableViewCellRef PlaneOrderViewController::tableView_cellForRowAtIndexPath(TableView& table, IndexPath ip) {
  if (ip.section == 0) {
    auto cell = table.dequeueReusableCellWithIdentifier("orderDate");
    if (!cell) {
      // The date is written through the detailTextLabel() pointer without a null check, so the
      // style chosen here must be one that has a detail label.
      cell = std::make_shared<TableViewCell>(TableViewCellStyle::Value1, "orderDate");
      cell->setSelectionStyle(CellSelectionStyle::None);
      cell->setAccessoryType(CellAccessoryType::DisclosureIndicator);
    }
    cell->textLabel().setText(ip.row == 0 ? "起始日期" : "结束日期");
    // The rows show the chosen dates: resetting them to today on every reload would lose a choice.
    cell->detailTextLabel()->setText(dateText(ip.row));
    return cell;
  }
  // The button row has a reuse id of its own, so its blue background and centred white text cannot
  // turn up on a recycled date row.
  auto cell = table.dequeueReusableCellWithIdentifier("orderBtn");
  if (!cell) {
    cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "orderBtn");
    cell->setSelectionStyle(CellSelectionStyle::None);
    // 255.0 keeps the division in floating point, giving about 0.58; in whole numbers 147 / 255
    // would be 0 and the green part would be lost.
    cell->contentView().setBackgroundColor(Color::rgb(0, 147 / 255.0, 1.0));
    cell->textLabel().setTextColor(Color::white());
    cell->textLabel().setTextAlignment(TextAlignment::Center);
    cell->textLabel().setBackgroundColor(Color::clear());
  }
  cell->textLabel().setText("查 询");
  return cell;
}

void PlaneOrderViewController::tableView_didSelectRowAtIndexPath(TableView&, IndexPath ip) {
  if (ip.section == 0)
    showPickerView(ip.row);
  else
    submitAction();
}

// The picker's callbacks carry no row, so they tell the two dates apart by the tag of
// pickerShadowView_: 0 for the start, 1 for the end.
void PlaneOrderViewController::showPickerView(int row) {
  showDatePicker(*this, pickerShadowView_, this, row);
}

// The bound is worked out from dates_ at each call, so it follows the latest choice. With
// "2024-03-05" and "2024-03-09" stored, the end may not go before 5 March, nor the start, by the
// method below, after 9 March. As both begin at today, the start can at first only move back and
// the end only forward.
std::optional<WallTime> PlaneOrderViewController::datePickerViewMinDate(DatePickerView&) {
  // The end never before the start; the start has no lower bound (the platform has no distant-past date,
  // so no bound is given).
  if (pickerShadowView_ && pickerShadowView_->tag() == 1) return DateText::parse(dates_[0], "yyyy-MM-dd");
  return std::nullopt;
}

std::optional<WallTime> PlaneOrderViewController::datePickerViewMaxDate(DatePickerView&) {
  // The start never after the end; no upper bound otherwise (the platform has no distant-future date).
  if (pickerShadowView_ && pickerShadowView_->tag() == 0) return DateText::parse(dates_[1], "yyyy-MM-dd");
  return std::nullopt;
}

void PlaneOrderViewController::datePickerView(DatePickerView&, WallTime date) {
  pickerShadowView_->showContentView(false);
  // A tag other than 1 counts as the start row. The text has to be stored and not just shown,
  // since the bounds and submitAction read dates_ too.
  dates_[pickerShadowView_->tag() == 1 ? 1 : 0] = DateToString(date);
  // The rows draw their dates from dates_ (kept so a reload does not reset them), so they are redrawn.
  tableView_->reloadData();
}

// Only hides the picker; dates_ is untouched, so both rows keep the dates they had.
void PlaneOrderViewController::datePickerViewHide(View&) {
  if (pickerShadowView_) pickerShadowView_->showContentView(false);
}

void PlaneOrderViewController::submitAction() {
  // A full date such as "2024-03-05" is ten ASCII characters and so ten bytes; anything shorter,
  // the empty text included, counts as not chosen. Only the length is tested.
  if (dates_[0].size() < 10) {
    showLongErrorMsg("请选择起始日期");
    return;
  }
  if (dates_[1].size() < 10) {
    showLongErrorMsg("请选择结束日期");
    return;
  }
  auto list = std::make_shared<PlaneOrderListViewController>();
  // requestData of the list looks up these same two keys, so a renamed key must be changed in both
  // places.
  list->argDic = Value::dict({{"startDate", dates_[0]}, {"endDate", dates_[1]}});
  if (auto* nav = navigationController()) nav->pushViewController(list, true);
}

// ---------------------------------------------------------------------------------------------
// Order list

OrderListCell::OrderListCell() : TableViewCell(TableViewCellStyle::Default, kOrderCellId) {
  // Two columns are laid out for a width of 320: both right-hand label sizes end at 310 (160 + 150
  // and 210 + 100), leaving the same margin of 10 as on the left.
  View& c = contentView();
  airNameLabel = addOutletLabel(c, Rect(10, 5, 150, 22), "airNameLabel");
  dateLabel = addOutletLabel(c, Rect(160, 5, 150, 22), "dateLabel");
  startCityLabel = addOutletLabel(c, Rect(10, 30, 100, 22), "startCityLabel");
  endCityLabel = addOutletLabel(c, Rect(210, 30, 100, 22), "endCityLabel");
  startTimeLabel = addOutletLabel(c, Rect(10, 52, 100, 22), "startTimeLabel");
  endTimeLabel = addOutletLabel(c, Rect(210, 52, 100, 22), "endTimeLabel");
  priceLabel = addOutletLabel(c, Rect(10, 75, 150, 22), "priceLabel");
  seatLabel = addOutletLabel(c, Rect(160, 75, 150, 22), "seatLabel");
}

// Writes every label on each call, so a recycled cell keeps nothing of the order it showed before.
void OrderListCell::setItemInfo(const Value& order) {
  priceLabel->setText("￥" + order.getString("AMOUNT"));
  startCityLabel->setText(order.getString("DEP"));
  endCityLabel->setText(order.getString("ARR"));
  startTimeLabel->setText(order.getString("GO_TIME"));
  endTimeLabel->setText(order.getString("TO_TIME"));
  dateLabel->setText(order.getString("GO_DATE"));
  // Despite its name, seatLabel carries the order's "STATE" text in this row.
  seatLabel->setText(order.getString("STATE"));
  airNameLabel->setText(AirTexts::airName(order.getString("FLIGHT")));
}

void PlaneOrderListViewController::viewDidLoad() {
  BaseListViewController::viewDidLoad();
  initBackTitle(std::string("back"));
  setTitle("订单列表");
}

void PlaneOrderListViewController::requestData(const Value& args) {
  // A refusal from beginPageRequest ends the call before anything is sent. The key is made from
  // the same application name that the request carries; keep the two alike.
  if (!beginPageRequest(ModelTradeControl::keyFor("RQAriOrderQuery"))) return;
  // currentPage counts from zero where the request counts from one: with currentPage at 0 the text
  // "1" is sent. currentPage itself is not advanced here.
  PyConn::AsyncRequest(requestDelegate(),
                       Value::dict({{"application", "RQAriOrderQuery"},
                                    {"c_mobile", OrderFormViewController::loggedInMobile()},
                                    {"beginDate", args.getString("startDate")},
                                    {"endDate", args.getString("endDate")},
                                    {"page", std::to_string(currentPage + 1)},
                                    {"obj_loading", "查询中,请稍等"}}));
}

TableViewCellRef PlaneOrderListViewController::customTableView(TableView& table, IndexPath ip) {
  // The cast gives null both when no cell is waiting and when the waiting one is of another type;
  // either way a new cell is made below.
  auto reused =
      std::dynamic_pointer_cast<OrderListCell>(table.dequeueReusableCellWithIdentifier(kOrderCellId));
  auto cell = reused ? reused : std::make_shared<OrderListCell>();
  cell->setSelectionStyle(CellSelectionStyle::None);
  // The row is used as an index without a check, so this may be called only for rows that have an
  // order in listArray.
  cell->setItemInfo(listArray[static_cast<size_t>(ip.row)]);
  return cell;
}

void PlaneOrderListViewController::tableView_didSelectRowAtIndexPath(TableView&, IndexPath ip) {
  // Past the list (the "暂无数据" row or a row out of step with a refreshed page) there is no order to open.
  if (listArray.empty() || ip.row < 0 || static_cast<size_t>(ip.row) >= listArray.size()) return;
  auto detail = std::make_shared<PlaneOrderDetailViewController>();
  // Has to be set before the push, because the detail screen sends orderId from its viewDidLoad.
  detail->orderId = listArray[static_cast<size_t>(ip.row)].getString("ORDERID");
  if (auto* nav = navigationController()) nav->pushViewController(detail, true);
}

// ---------------------------------------------------------------------------------------------
// Order detail

void PlaneOrderDetailViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  initBackTitle(std::string("back"));
  setTitle("订单详情");
  View& v = view();
  airNameLabel_ = addOutletLabel(v, Rect(10, 5, 150, 22), "airNameLabel");
  dateLabel_ = addOutletLabel(v, Rect(160, 5, 150, 22), "dateLabel");
  startCityLabel_ = addOutletLabel(v, Rect(10, 27, 100, 22), "startCityLabel");
  endCityLabel_ = addOutletLabel(v, Rect(210, 27, 100, 22), "endCityLabel");
  startTimeLabel_ = addOutletLabel(v, Rect(10, 49, 100, 22), "startTimeLabel");
  endTimeLabel_ = addOutletLabel(v, Rect(210, 49, 100, 22), "endTimeLabel");
  priceLabel_ = addOutletLabel(v, Rect(10, 71, 150, 22), "priceLabel");
  seatLabel_ = addOutletLabel(v, Rect(160, 71, 150, 22), "seatLabel");
  jijianLabel_ = addOutletLabel(v, Rect(10, 93, 150, 22), "jijianLabel");
  ranyouLabel_ = addOutletLabel(v, Rect(160, 93, 150, 22), "ranyouLabel");
  baoxianLabel_ = addOutletLabel(v, Rect(10, 115, 150, 22), "baoxianLabel");
  payDateLabel_ = addOutletLabel(v, Rect(10, 137, 300, 22), "payDateLabel");
  // The last label line ends at 159 (137 + 22), so the table starts at 160 and takes the remaining
  // height: a view 460 high leaves it 300.
  tableView_ = std::make_shared<TableView>(Rect(0, 160, 320, v.bounds().height() - 160));
  tableView_->setOutletName("tableView");
  tableView_->setDataSource(this);
  tableView_->setDelegate(this);
  v.addSubview(tableView_);
  listArray_.clear();
  // Comes last because the reply handler writes to the labels and the table without null checks,
  // so all of them must exist before a reply can arrive.
  requestOrderDetail();
}

void PlaneOrderDetailViewController::requestOrderDetail() {
  // When this says to skip, no request goes out and the screen stays as it is.
  if (ModelTradeControl::skipByRequest(ModelTradeControl::keyFor("RQAriOrderDetailQuery"))) return;
  PyConn::AsyncRequest(requestDelegate(), Value::dict({{"application", "RQAriOrderDetailQuery"},
                                                       {"orderId", orderId},
                                                       {"obj_loading", "查询中,请稍等"}}));
}

void PlaneOrderDetailViewController::requestFinished(const PyRequestRef& request) {
  auto reply = parseRequest(*request);
  if (!reply) {
    showErrorMsg(kNetworkErrorText);
    return;
  }
  // Only a reply that names this query may fill the screen. Any other is treated as a notice: its
  // respDesc is shown and the order's fields are left alone.
  if (reply->getString("application") == "RQAriOrderDetailQuery")
    handleRQAriOrderDetailQuery(*reply);
  else
    showErrorMsg(reply->getString("respDesc"));
}

void PlaneOrderDetailViewController::handleRQAriOrderDetailQuery(const Value& reply) {
  // Leaves before any label or listArray_ is changed, so a refused query does not wipe what is
  // already shown.
  if (reply.getString("respCode") != "0000") {
    showErrorMsg(reply.getString("respDesc"));
    return;
  }
  // Missing parts leave their lines empty.
  const Value& bean = reply["resultBean"];
  // This and the references below lead into `reply` or to firstOf's shared empty record, so none
  // may be kept after the call; listArray_ stores Value objects of its own.
  const Value& common = firstOf(bean, "ORDER_COMMON");
  payDateLabel_->setText(common.empty() ? std::string() : "支付时间：" + common.getString("PAY_TIME"));
  const Value& flight = firstOf(bean, "ORDER_BUSINESS");
  // Cleared even if no passengers follow, so a second reply replaces the first one's rows instead
  // of adding to them.
  listArray_.clear();
  if (const Value* people = flight.find("PASSENGER_DATA"); people && people->isArray())
    for (const auto& p : people->asArray())
      // An entry that is not a passenger row would show as a blank passenger, so it is left out.
      if (p.isDict()) listArray_.push_back(p);
  tableView_->reloadData();
  airNameLabel_->setText(AirTexts::airName(flight.getString("FLIGHT")));
  startCityLabel_->setText(flight.getString("DEP"));
  endCityLabel_->setText(flight.getString("ARR"));
  startTimeLabel_->setText(flight.getString("GO_TIME"));
  endTimeLabel_->setText(flight.getString("TO_TIME"));
  dateLabel_->setText(flight.getString("GO_DATE"));
  // Prices come from element 0 of the reply's array, not from listArray_; if that element is no
  // record, all four lines below are empty.
  const Value& first = firstOf(flight, "PASSENGER_DATA");
  // With "PRICE_SALE" at "680" the first line reads "票价：680元". Without a passenger the whole line
  // is dropped, as head and tail alone would read "票价：元".
  auto line = [&](const char* head, const char* key, const char* tail) {
    return first.empty() ? std::string() : head + first.getString(key) + tail;
  };
  priceLabel_->setText(line("票价：", "PRICE_SALE", "元"));
  seatLabel_->setText(line("仓位：", "SEAT", ""));
  jijianLabel_->setText(line("机建费：", "JJ", "元"));
  ranyouLabel_->setText(line("燃油费：", "RY", "元"));
  // No value for this label is taken from the reply, so it is kept blank.
  baoxianLabel_->setText("");
}

TableViewCellRef PlaneOrderDetailViewController::tableView_cellForRowAtIndexPath(TableView& table,
                                                                                 IndexPath ip) {
  auto cell = table.dequeueReusableCellWithIdentifier("contact");
  if (!cell) {
    cell = std::make_shared<TableViewCell>(TableViewCellStyle::Value1, "contact");
    cell->setSelectionStyle(CellSelectionStyle::None);
  }
  // In range because the row count is listArray_.size(); that holds only while each change to
  // listArray_ is followed by reloadData().
  const Value& p = listArray_[static_cast<size_t>(ip.row)];
  cell->textLabel().setText(p.getString("TRUENAME"));
  cell->detailTextLabel()->setText(p.getString("CARD_NO"));
  return cell;
}

}  // namespace lumo
