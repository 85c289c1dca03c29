/*
 * Fetches one hotel and shows it as a table of two sections, the hotel's facts and its room types,
 * above a call button. requestHotelDetail sends the query, requestFinished passes the reply to
 * handelRQHotelPub, and that replaces detail_ and reloads the table. The table callbacks, the call
 * button and the next pages read from detail_, while argDics_ keeps the query because the booking
 * needs its dates. The view has to load before the reply is handled, since viewDidLoad empties
 * detail_.
 */
#include "travel/hotel/HotelDetailViewController.h"

#include "foundation/protocol/PyConn.h"
#include "foundation/records/ModelTradeControl.h"
#include "platform/ui/NavigationController.h"
#include "shell/OpenURL.h"
#include "shell/ScreenAction.h"
#include "shell/home/ImagesBackgroundView.h"
#include "travel/hotel/DetailTextViewController.h"
#include "travel/hotel/HotelRows.h"
#include "travel/hotel/HotelTexts.h"
#include "travel/hotel/RoomDetailViewController.h"

namespace lumo {

using namespace lumo::platform;

namespace {

constexpr const char* kValueCellId = "cellId";
// Both arrays are indexed by the row of section 0 and must stay in step: row 2 shows "设施服务" with
// the value of "GeneralAmenities". Slot 0 is blank because row 0 is the ScoreCell.
constexpr const char* kDetailRowTitles[] = {"", "地址", "设施服务", "交通状况", "酒店介绍"};
constexpr const char* kDetailRowKeys[] = {"", "Address", "GeneralAmenities", "TrafficAndAroundInformations",
                                          "FeatureInfo"};

}  // namespace

HeadTableViewCell::HeadTableViewCell() : TableViewCell(TableViewCellStyle::Default, "HeadTableViewCell") {
  // 105 is also the header height the controller returns for section 0; the caption fills y 75 to
  // 100, near the lower edge.
  setFrame(Rect(0, 0, 320, 105));
  hotelNameLabel = HotelRows::label(contentView(), Rect(10, 75, 300, 25), "hotelNameLabel");
  hotelNameLabel->setTextColor(Color::white());
  // A clear background lets the pictures show through behind the white caption.
  hotelNameLabel->setBackgroundColor(Color::clear());
}

// Adds a new banner on each call and removes none, so it is meant to be called once per cell.
void HeadTableViewCell::addImageView(const Value& pictures) {
  auto banner = std::make_shared<ImagesBackgroundView>(contentView().bounds());
  banner->setOutletName("pictures");
  banner->setAutoScroll(false);
  banner->setHidePageControl(true);
  banner->setBackgroundColor(Color::clear());
  // Anything but an array, such as a missing "PicUrls", becomes an empty picture list.
  banner->setImageArray(pictures.isArray() ? pictures : Value::array());
  // The caption stays on top.
  contentView().insertSubviewBelow(banner, hotelNameLabel.get());
}

ScoreCell::ScoreCell() : TableViewCell(TableViewCellStyle::Default, "ScoreCell") {
  scoreLabel = HotelRows::label(contentView(), Rect(10, 10, 40, 24), "scoreLabel");
  commontLabel = HotelRows::label(contentView(), Rect(50, 10, 260, 24), "commontLabel");
}

// Shared with the order state page. Fonts, line limit and selection style are set once when the
// cell is made; accessory, title and value are set on every call.
TableViewCellRef hotelValueCell(TableView& table, const std::string& title, const std::string& value,
                                bool disclosure) {
  auto cell = table.dequeueReusableCellWithIdentifier(kValueCellId);
  if (!cell) {
    cell = std::make_shared<TableViewCell>(TableViewCellStyle::Value1, kValueCellId);
    cell->setSelectionStyle(CellSelectionStyle::None);
    cell->textLabel().setFont(Font::system(14));
    cell->detailTextLabel()->setFont(Font::system(12));
    cell->detailTextLabel()->setNumberOfLines(2);
  }
  // Both cases are written out because a reused cell still carries the arrow of the row it showed
  // before.
  cell->setAccessoryType(disclosure ? CellAccessoryType::DisclosureIndicator : CellAccessoryType::None);
  cell->textLabel().setText(title);
  cell->detailTextLabel()->setText(value);
  return cell;
}

void HotelDetailViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  setTitle("酒店详情");
  initBackTitle(std::string("back"));
  // An empty record means no sections, so the table starts blank until a reply fills it.
  detail_ = Value::dict();
  const Rect bounds = view().bounds();
  // The 50 points left free at the bottom hold the call button: with a height of 480 the table
  // ends at 430 and the button runs from 435 to 475.
  tableView_ =
      std::make_shared<TableView>(Rect(0, 0, bounds.width(), bounds.height() - 50), TableViewStyle::Grouped);
  tableView_->setOutletName("tableView");
  tableView_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
  tableView_->setDataSource(this);
  tableView_->setDelegate(this);
  view().addSubview(tableView_);
  callBtn_ = std::make_shared<Button>(Rect(10, bounds.height() - 45, bounds.width() - 20, 40));
  callBtn_->setOutletName("callBtn");
  callBtn_->setTitle(std::string("预订电话"));
  callBtn_->addTarget(TouchUpInside, screenAction(this, &HotelDetailViewController::callBtnAction));
  view().addSubview(callBtn_);
}

// Takes "HotelId", "startDate" and "endDate" from the caller and sends them under the server's own
// key names. When the request is skipped, argDics_ keeps the previous query.
void HotelDetailViewController::requestHotelDetail(const Value& args) {
  if (ModelTradeControl::skipByRequest(ModelTradeControl::keyFor("RQHotelPub"))) return;
  // Kept for the booking form, which gets the stay dates from here and not from the server's
  // detail.
  argDics_ = args;
  PyConn::AsyncRequest(requestDelegate(), Value::dict({{"application", "RQHotelPub"},
                                                       {"hotelid", args.getString("HotelId")},
                                                       {"checkindate", args.getString("startDate")},
                                                       {"checkoutdate", args.getString("endDate")},
                                                       {"obj_loading", "加载中,请稍等"}}));
}

// A null request and a reply that can't be parsed end in the same network message; a reply for
// another application is ignored.
void HotelDetailViewController::requestFinished(const PyRequestRef& request) {
  auto reply = request ? parseRequest(*request) : std::nullopt;
  if (!reply) {
    showErrorMsg("网络错误，请稍后重试");
    return;
  }
  if (reply->getString("application") == "RQHotelPub") handelRQHotelPub(*reply);
}

// Two results must both be good: respCode for the exchange, with its text in respDesc, then
// "RESULT" for the query, with its text in "MSG". On either failure detail_ is left alone, so what
// was on screen stays.
void HotelDetailViewController::handelRQHotelPub(const Value& reply) {
  if (reply.getString("respCode") != "0000") {
    showErrorMsg(reply.getString("respDesc"));
    return;
  }
  const Value& bean = reply["resultBean"];
  // A missing or unreadable "RESULT" is a failure, never a hotel: it would pass as 0 otherwise.
  if (bean["RESULT"].asInt(-1) != 0 || !bean.contains("RESULT")) {
    showErrorMsg(bean.getString("MSG"));
    return;
  }
  // A "DATA" that is no record leaves detail_ empty, and the table then shows no sections at all.
  detail_ = bean["DATA"].isDict() ? bean["DATA"] : Value::dict();
  // The button and the table exist only after viewDidLoad, hence the null checks.
  if (callBtn_) callBtn_->setTitle("预订电话:" + detail_.getString("Phone"));
  if (tableView_) tableView_->reloadData();
}

// With an empty or unusable "Phone" there is no URL and the tap does nothing, which also covers
// taps before the detail has arrived.
void HotelDetailViewController::callBtnAction() {
  // Only a telephone number is handed to the system, never another kind of address.
  if (auto url = HotelTexts::telephoneUrl(detail_.getString("Phone"))) openURL(*url);
}

// Returns a reference into detail_, or to one shared empty array when "Rooms" is missing or no
// array. Don't hold it across a new reply, which replaces detail_.
const Value& HotelDetailViewController::rooms() const {
  static const Value none = Value::array();
  const Value* list = detail_.find("Rooms");
  return list && list->isArray() ? *list : none;
}

std::string HotelDetailViewController::rowValue(int row) const {
  // Keeps the index inside kDetailRowKeys; row 0 has no single value of its own.
  if (row < 1 || row > 4) return {};
  return detail_.getString(kDetailRowKeys[row]);
}

int HotelDetailViewController::tableView_numberOfRowsInSection(TableView&, int section) {
  // Section 0 has the rating row and the four titled rows; section 1 has one row per room.
  return section == 0 ? 5 : static_cast<int>(rooms().size());
}

TableViewCellRef HotelDetailViewController::tableView_cellForRowAtIndexPath(TableView& table, IndexPath ip) {
  if (ip.section == 0 && ip.row == 0) {
    // The cast gives null both when no cell is free and when the free one is of another kind; a
    // new ScoreCell is made in either case.
    auto reused = std::dynamic_pointer_cast<ScoreCell>(table.dequeueReusableCellWithIdentifier("ScoreCell"));
    auto cell = reused ? reused : std::make_shared<ScoreCell>();
    cell->setSelectionStyle(CellSelectionStyle::None);
    cell->scoreLabel->setText(detail_.getString("Rating"));
    cell->commontLabel->setText("分 好评:" + detail_.getString("GoodCommentCount") +
                                "条  差评:" + detail_.getString("BadCommentCount") + "条  " +
                                HotelTexts::starMsg(detail_.getString("Star")));
    return cell;
  }
  // Rows 2 to 4 get the arrow because they are the ones tableView_didSelectRowAtIndexPath opens as
  // text pages; the address in row 1 is plain.
  if (ip.section == 0) return hotelValueCell(table, kDetailRowTitles[ip.row], rowValue(ip.row), ip.row >= 2);
  const Value& room = rooms()[ip.row];
  return hotelValueCell(table, room.getString("RoomTypeName"), "约￥" + room.getString("AveragePrice") + "元",
                        true);
}

std::shared_ptr<View> HotelDetailViewController::tableView_viewForHeaderInSection(TableView&, int section) {
  // Section 1 has a text heading instead, from tableView_titleForHeaderInSection.
  if (section != 0) return nullptr;
  // Built afresh for each call, so addImageView runs once on it and banners don't pile up.
  auto head = std::make_shared<HeadTableViewCell>();
  head->setSelectionStyle(CellSelectionStyle::None);
  head->addImageView(detail_["PicUrls"]);
  head->hotelNameLabel->setText(detail_.getString("HotelName"));
  return head;
}

std::optional<std::string> HotelDetailViewController::tableView_titleForHeaderInSection(TableView&,
                                                                                        int section) {
  if (section == 1) return std::string("房型");
  return std::nullopt;
}

void HotelDetailViewController::tableView_didSelectRowAtIndexPath(TableView&, IndexPath ip) {
  auto* nav = navigationController();
  if (!nav) return;
  if (ip.section == 0) {
    if (ip.row < 2 || ip.row > 4) return;
    auto page = std::make_shared<DetailTextViewController>();
    page->setTitle(kDetailRowTitles[ip.row]);
    // Set before the push, because the page turns contentText into HTML once, in its viewDidLoad.
    page->contentText = rowValue(ip.row);
    nav->pushViewController(page, true);
    return;
  }
  // A row index past the rooms (a caller out of step with a reloaded detail) would name no room.
  if (ip.row < 0 || static_cast<size_t>(ip.row) >= rooms().size()) return;
  const Value& room = rooms()[ip.row];
  auto form = std::make_shared<RoomDetailViewController>();
  form->setTitle(room.getString("RoomTypeName"));
  // The form gets one record: the hotel's fields without the room list, the tapped room under
  // "Room" and the dates of the query. room refers into detail_, not into booking, so erasing
  // "Rooms" here doesn't touch it.
  Value booking = detail_;
  booking.erase("Rooms");
  booking["Room"] = room;
  booking["startDate"] = argDics_.getString("startDate");
  booking["endDate"] = argDics_.getString("endDate");
  form->setRoomDic(std::move(booking));
  nav->pushViewController(form, true);
}

}  // namespace lumo
