/*
 * Shows the user's hotel bookings as a paged list and, for a tapped one, a page with its state.
 * The list asks for a page in requestData and draws its rows from listArray of the base class. A
 * tap hands the booking's "orderid" to a new HotelOrderStateViewController, which sends its own
 * request from viewDidLoad, so orderId must be set before that view loads. Its reply lands in
 * detail_, from which header, fact rows and guest rows are read.
 */
#include "travel/hotel/HotelOrderListViewController.h"

#include "foundation/protocol/PyConn.h"
#include "foundation/records/ModelTradeControl.h"
#include "foundation/records/ModelUserInfo.h"
#include "foundation/services/Utilities.h"
#include "platform/ui/NavigationController.h"
#include "shell/OpenURL.h"
#include "travel/hotel/HotelDetailViewController.h"
#include "travel/hotel/HotelRows.h"
#include "travel/hotel/HotelTexts.h"

namespace lumo {

using namespace lumo::platform;

namespace {

// Used both to create a cell and to ask for a free one; the two must agree or no cell would be
// reused.
constexpr const char* kHotelOrderCellId = "HotelOrderCell";
// Titles by row of section 0, in the same order as the switch in tableView_cellForRowAtIndexPath.
constexpr const char* kOrderStateTitles[] = {"订单号", "卡号", "电话", "联系人"};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Order list

HotelOrderCell::HotelOrderCell() : TableViewCell(TableViewCellStyle::Default, kHotelOrderCellId) {
  // Lines are 22 points apart and the last ends at 135, inside the row height of 160. The two
  // dates share one line, split at x 160.
  View& c = contentView();
  roomNameLabel = HotelRows::label(c, Rect(10, 5, 300, 20), "roomNameLabel");
  hotelNameLabel = HotelRows::label(c, Rect(10, 27, 300, 20), "hotelNameLabel");
  contactLabel = HotelRows::label(c, Rect(10, 49, 300, 20), "contactLabel");
  totleLabel = HotelRows::label(c, Rect(10, 71, 300, 20), "totleLabel");
  arriveDateLabel = HotelRows::label(c, Rect(10, 93, 150, 20), "arriveDateLabel");
  leaveDateLabel = HotelRows::label(c, Rect(160, 93, 150, 20), "leaveDateLabel");
  orderTimeLabel = HotelRows::label(c, Rect(10, 115, 300, 20), "orderTimeLabel");
}

// Writes every label on each call, since a reused cell still holds the texts of another booking.
void HotelOrderCell::setItemInfo(const Value& order) {
  roomNameLabel->setText(order.getString("roomtypename"));
  hotelNameLabel->setText(order.getString("hotelname"));
  contactLabel->setText("联系人：" + order.getString("connectorname"));
  arriveDateLabel->setText("入住：" + order.getString("arrivedate"));
  leaveDateLabel->setText("退房：" + order.getString("leavedate"));
  // With totalprice "298" and roomcount "2" this reads "总额：298元 共2间".
  totleLabel->setText("总额：" + order.getString("totalprice") + "元 共" + order.getString("roomcount") + "间");
  orderTimeLabel->setText("订单日期：" +
                          HotelTexts::orderDateText(order.getString("orderdate"), order.getString("ordertime")));
}

void HotelOrderListViewController::viewDidLoad() {
  BaseListViewController::viewDidLoad();
  setTitle("订单列表");
  initBackTitle(std::string("back"));
}

// The argument is ignored: the page number comes from currentPage and the user from the stored
// user info. Nothing is sent when beginPageRequest refuses.
void HotelOrderListViewController::requestData(const Value&) {
  if (!beginPageRequest(ModelTradeControl::keyFor("RQHotelOrderList"))) return;
  // Without a stored number the request still goes out, with an empty "cmobile".
  auto mobile = ModelUserInfo::valueOfUserInfoDicForKey("mobileNo");
  PyConn::AsyncRequest(requestDelegate(), Value::dict({{"application", "RQHotelOrderList"},
                                                       {"cmobile", mobile ? mobile->asString() : std::string()},
                                                       {"page", std::to_string(currentPage)},
                                                       {"obj_loading", "查询中,请稍等"}}));
}

TableViewCellRef HotelOrderListViewController::customTableView(TableView& table, IndexPath ip) {
  // Relies on ip.row being inside listArray; unlike the tap below, there is no range check here.
  return HotelRows::cellFor<HotelOrderCell>(table, kHotelOrderCellId, listArray[static_cast<size_t>(ip.row)]);
}

void HotelOrderListViewController::tableView_didSelectRowAtIndexPath(TableView&, IndexPath ip) {
  // Null for the no-data row, so tapping it opens nothing.
  const Value* order = HotelRows::tapped(listArray, ip);
  if (!order) return;
  auto state = std::make_shared<HotelOrderStateViewController>();
  // Has to come before the push, as the page sends this id as soon as its view loads.
  state->orderId = order->getString("orderid");
  if (auto* nav = navigationController()) nav->pushViewController(state, true);
}

// ---------------------------------------------------------------------------------------------
// Order state

OrderStateCell::OrderStateCell() : TableViewCell(TableViewCellStyle::Default, "OrderStateCell") {
  // This cell serves as the header of section 0: its five lines are 24 points apart and end at
  // 123, within the header height of 130.
  View& c = contentView();
  roomNameLabel = HotelRows::label(c, Rect(10, 5, 300, 22), "roomNameLabel");
  hotelNameLabel = HotelRows::label(c, Rect(10, 29, 300, 22), "hotelNameLabel");
  priceLabel = HotelRows::label(c, Rect(10, 53, 300, 22), "priceLabel");
  stateLabel = HotelRows::label(c, Rect(10, 77, 300, 22), "stateLabel");
  addressLabel = HotelRows::label(c, Rect(10, 101, 300, 22), "addressLabel");
}

void HotelOrderStateViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  setTitle("订单详情");
  initBackTitle(std::string("back"));
  // Starts the table with no sections until the reply is in.
  detail_ = Value::dict();
  tableView_ = std::make_shared<TableView>(view().bounds(), TableViewStyle::Grouped);
  tableView_->setOutletName("tableView");
  tableView_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
  tableView_->setDataSource(this);
  tableView_->setDelegate(this);
  view().addSubview(tableView_);
  // Comes last, so the table is in place for the reload that follows the reply.
  requestHotelOrderStatus();
}

// Run once from viewDidLoad; if the request is skipped, the page stays empty.
void HotelOrderStateViewController::requestHotelOrderStatus() {
  if (ModelTradeControl::skipByRequest(ModelTradeControl::keyFor("RQHotelGetStatePub"))) return;
  PyConn::AsyncRequest(requestDelegate(), Value::dict({{"application", "RQHotelGetStatePub"},
                                                       {"orderId", orderId},
                                                       {"obj_loading", "加载中,请稍等"}}));
}

// A null request and an unreadable reply give the same network message; replies for other
// applications are dropped.
void HotelOrderStateViewController::requestFinished(const PyRequestRef& request) {
  auto reply = request ? parseRequest(*request) : std::nullopt;
  if (!reply) {
    showErrorMsg("网络错误，请稍后重试");
    return;
  }
  if (reply->getString("application") == "RQHotelGetStatePub") handelRQHotelGetStatePub(*reply);
}

// Checks respCode first and "RESULT" second, each with its own message text. A failure returns
// before detail_ is touched.
void HotelOrderStateViewController::handelRQHotelGetStatePub(const Value& reply) {
  if (reply.getString("respCode") != "0000") {
    showErrorMsg(reply.getString("respDesc"));
    return;
  }
  const Value& bean = reply["resultBean"];
  // The list's rule: "RESULT" read as an integer, 0 is success.
  if (int32Value(bean["RESULT"]) != 0) {
    showErrorMsg(bean.getString("MSG"));
    return;
  }
  // A "DATA" that is no record would fail to be read as the detail: the table then stays empty.
  detail_ = bean["DATA"].isDict() ? bean["DATA"] : Value::dict();
  // The handler can also run before the view has loaded, when there is no table yet.
  if (tableView_) tableView_->reloadData();
}

// Gives a reference into detail_, or a shared empty array when "Gutests" is missing or no array,
// so callers can take size() without a check.
const Value& HotelOrderStateViewController::guests() const {
  static const Value none = Value::array();
  const Value* list = detail_.find("Gutests");
  return list && list->isArray() ? *list : none;
}

int HotelOrderStateViewController::tableView_numberOfRowsInSection(TableView&, int section) {
  // Four fixed rows, one for each entry of kOrderStateTitles, then one row per guest.
  return section == 0 ? 4 : static_cast<int>(guests().size());
}

std::shared_ptr<View> HotelOrderStateViewController::tableView_viewForHeaderInSection(TableView&, int section) {
  // The guest section's strip stays empty.
  if (section != 0) return std::make_shared<View>(Rect(0, 0, 320, 10));
  // A cell used as a plain header view, made new each time, so no reuse is involved.
  auto head = std::make_shared<OrderStateCell>();
  head->setSelectionStyle(CellSelectionStyle::None);
  head->roomNameLabel->setText(orderValueForKey("RoomTypeName"));
  head->hotelNameLabel->setText(orderValueForKey("HotelName"));
  head->priceLabel->setText("总价：" + orderValueForKey("SumPrice") + "元，共" + orderValueForKey("RoomCount") + "间");
  head->stateLabel->setText("订单状态：" + orderValueForKey("StateName"));
  head->addressLabel->setText("地址：" + orderValueForKey("HotelAddress"));
  return head;
}

TableViewCellRef HotelOrderStateViewController::tableView_cellForRowAtIndexPath(TableView& table, IndexPath ip) {
  // Guests are numbered from 1 on screen: row 0 reads "房客姓名1".
  if (ip.section == 1)
    return hotelValueCell(table, "房客姓名" + std::to_string(ip.row + 1), guests()[ip.row].getString("Name"), false);
  std::string value;
  switch (ip.row) {
    case 0: value = orderValueForKey("OrderNo"); break;
    case 1: value = orderValueForKey("CardNumber"); break;
    case 2: value = orderValueForKey("HotelPhone"); break;
    // Row 3 joins the contact's name and mobile number with "|"; the bar stays even if both are
    // empty.
    default: {
      const Value& contactor = detail_["Contactor"];
      value = contactor.getString("Name") + "|" + contactor.getString("MobilePhone");
    }
  }
  // Rows past 3 would share the title of row 3, just as the switch sends them to its default case.
  return hotelValueCell(table, kOrderStateTitles[ip.row < 4 ? ip.row : 3], value, false);
}

void HotelOrderStateViewController::tableView_didSelectRowAtIndexPath(TableView&, IndexPath ip) {
  // Row 2 is the hotel's telephone, the one row that reacts to a tap.
  if (ip.section != 0 || ip.row != 2) return;
  // Only a telephone number is handed to the system: any other server text would be opened as an
  // address of its own.
  if (auto url = HotelTexts::telephoneUrl(orderValueForKey("HotelPhone"))) openURL(*url);
}

}  // namespace lumo
