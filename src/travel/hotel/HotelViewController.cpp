/*
 * Lets the user fill in a hotel search, shows the hotels found and opens the one tapped. The form
 * keeps its answers as texts in one row array; the text editor, the star picker and the date
 * picker hand their results back through delegate calls, which write into that array and reload
 * the table. A search checks the texts and copies them into the list screen's argDic, under the
 * names the list's request code reads. The star code is kept beside the array, because its row
 * holds just the label.
 */
#include "travel/hotel/HotelViewController.h"

#include "foundation/protocol/PyConn.h"
#include "foundation/records/ModelTradeControl.h"
#include "foundation/services/DateText.h"
#include "foundation/services/VKLocation.h"
#include "platform/core/Clock.h"
#include "platform/ui/NavigationController.h"
#include "shell/ScreenAction.h"
#include "shell/VKBarButtonItem.h"
#include "shell/home/ImageScrollView.h"
#include "travel/hotel/HotelDetailViewController.h"
#include "travel/hotel/HotelOrderListViewController.h"
#include "travel/hotel/HotelRows.h"
#include "travel/hotel/HotelTexts.h"

namespace lumo {

using namespace lumo::platform;

namespace {

constexpr const char* kHotelRowCellId = "hotelSearchRow";
constexpr const char* kHotelButtonCellId = "hotelSearchButton";
constexpr const char* kHotelCellId = "HotelTableViewCell";
constexpr double kOneDay = 86400;

// Gives nullopt for a text that does not parse; the string helpers below turn that into an empty
// text, and the date limits into no limit.
std::optional<WallTime> dayOf(const std::string& text) {
  return DateText::parse(text, "yyyy-MM-dd");
}

// Every "(null)" of a text taken out in one pass: "(nu(null)ll)" leaves "(null)".
std::string withoutNull(std::string text) {
  const std::string null = "(null)";
  // The search resumes where the cut was made, so neighbours go too: "a(null)(null)b" is cut at
  // position 1 twice and gives "ab".
  for (size_t at = text.find(null); at != std::string::npos; at = text.find(null, at))
    text.erase(at, null.size());
  return text;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Search form

std::string HotelViewController::todayString() {
  return DateText::format(Clock::wallNow(), "yyyy-MM-dd");
}

WallTime HotelViewController::nextDayDate(WallTime date) {
  return date + seconds(kOneDay);
}

WallTime HotelViewController::lastDayDate(WallTime date) {
  return date - seconds(kOneDay);
}

std::optional<WallTime> HotelViewController::nextDayDateByString(const std::string& date) {
  auto day = dayOf(date);
  return day ? std::optional<WallTime>(nextDayDate(*day)) : std::nullopt;
}

std::optional<WallTime> HotelViewController::lastDayDateByString(const std::string& date) {
  auto day = dayOf(date);
  return day ? std::optional<WallTime>(lastDayDate(*day)) : std::nullopt;
}

// Parses, adds a day and formats again: "2026-12-31" gives "2027-01-01". The result has the same
// form as the input, so it can be stored in a date row and read back later.
std::string HotelViewController::nextDayStringByString(const std::string& date) {
  auto day = nextDayDateByString(date);
  return day ? DateText::format(*day, "yyyy-MM-dd") : std::string();
}

std::string HotelViewController::lastDayStringByString(const std::string& date) {
  auto day = lastDayDateByString(date);
  return day ? DateText::format(*day, "yyyy-MM-dd") : std::string();
}

void HotelViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  setTitle("酒店查询");
  initBackTitle(std::string("back"));
  // Read once, so that check-in and leave start from the same day even if midnight passes while
  // the rows are built.
  const std::string today = todayString();
  // The order must follow the Row enum, by which the rest of the screen indexes this array. The
  // star label must also agree with the initial startCode_, "3", or the form would show one class
  // and search for another. The rows are filled before the table is made, because the row count is
  // fixed and does not wait for them.
  rows_ = Value::array({
      Value::dict({{"title", "城市名称"}, {"content", VKLocation::sharedVKLocation().cityName()}}),
      Value::dict({{"title", "酒店名称"}, {"content", ""}}),
      Value::dict({{"title", "区域名称"}, {"content", ""}}),
      Value::dict({{"title", "酒店星级"}, {"content", "三星级"}}),
      Value::dict({{"title", "入住日期"}, {"content", today}}),
      Value::dict({{"title", "离开日期"}, {"content", nextDayStringByString(today)}}),
  });
  navigationItem().setRightBarButtonItem(std::make_shared<VKBarButtonItem>(
      "订单", BarButtonItemStyle::Plain, screenAction(this, &HotelViewController::showOrders)));
  tableView_ = std::make_shared<TableView>(view().bounds(), TableViewStyle::Grouped);
  tableView_->setOutletName("tableView");
  tableView_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
  tableView_->setDataSource(this);
  tableView_->setDelegate(this);
  view().addSubview(tableView_);
}

// There is no range check here, unlike in setContent: pass a Row value, and only after viewDidLoad
// has filled the rows.
std::string HotelViewController::content(int row) const {
  return rows_[row].getString("content");
}

void HotelViewController::setContent(int row, const std::string& text) {
  // A tag that names no row (an entry screen's view tagged otherwise) would write past the rows.
  if (row < 0 || static_cast<size_t>(row) >= rows_.size()) return;
  rows_.mutableArray()[static_cast<size_t>(row)]["content"] = text;
  // Cells are given their texts when the table asks for them, so a changed row needs a reload to
  // show.
  if (tableView_) tableView_->reloadData();
}

TableViewCellRef HotelViewController::tableView_cellForRowAtIndexPath(TableView& table, IndexPath ip) {
  if (ip.section == 0) {
    // Form rows and the button use separate reuse identifiers, so a blue button cell is not handed
    // back as a form row. The texts are set outside the creation block, because a reused cell
    // still carries those of another row.
    auto cell = table.dequeueReusableCellWithIdentifier(kHotelRowCellId);
    if (!cell) {
      // The Value1 style supplies the detail label that is used below without a null check.
      cell = std::make_shared<TableViewCell>(TableViewCellStyle::Value1, kHotelRowCellId);
      cell->setSelectionStyle(CellSelectionStyle::None);
      cell->setAccessoryType(CellAccessoryType::DisclosureIndicator);
    }
    const Value& row = rows_[static_cast<size_t>(ip.row)];
    cell->textLabel().setText(row.getString("title"));
    cell->detailTextLabel()->setText(row.getString("content"));
    return cell;
  }
  auto cell = table.dequeueReusableCellWithIdentifier(kHotelButtonCellId);
  if (!cell) {
    cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, kHotelButtonCellId);
    cell->setSelectionStyle(CellSelectionStyle::None);
    // The 255.0 keeps the division in floating point: 147 / 255.0 is about 0.576, while 147 / 255
    // would be 0 and lose the green part.
    cell->contentView().setBackgroundColor(Color::rgb(0, 147 / 255.0, 1.0));
    cell->textLabel().setTextColor(Color::white());
    cell->textLabel().setTextAlignment(TextAlignment::Center);
    // A clear label lets the blue of the content view show behind the text.
    cell->textLabel().setBackgroundColor(Color::clear());
  }
  cell->textLabel().setText("查 询");
  return cell;
}

void HotelViewController::tableView_didSelectRowAtIndexPath(TableView&, IndexPath ip) {
  if (ip.section != 0) {
    searchAction();
    return;
  }
  // City, hotel name and area (rows 0 to 2) are typed; star class and the two dates (rows 3 to 5)
  // are picked. Moving a Row value across kAreaName changes how that row is edited.
  if (ip.row <= kAreaName) {
    auto editor = std::make_shared<TextEditViewController>();
    editor->setDelegate(std::dynamic_pointer_cast<TextEditViewControllerDelegate>(shared_from_this()));
    // The tag carries the row number through the editor; textEditViewController reads it back to
    // know which row to fill.
    editor->view().setTag(ip.row);
    if (auto* nav = navigationController()) nav->pushViewController(editor, true);
    return;
  }
  showPickerView(ip.row);
}

void HotelViewController::textEditViewController(TextEditViewController& screen, const std::string& text) {
  setContent(screen.view().tag(), text);
  if (auto* nav = navigationController()) nav->popViewControllerAnimated(true);
}

// Leaves without touching the rows, so the earlier text stays.
void HotelViewController::textEditViewControllerDidCancel(TextEditViewController&) {
  if (auto* nav = navigationController()) nav->popViewControllerAnimated(true);
}

void HotelViewController::showPickerView(int row) {
  auto* nav = navigationController();
  // The shade is built at the first pick and reused afterwards. It goes on the navigation
  // controller's view when there is one, so that it covers that whole view and not just this
  // screen's part.
  if (!pickerShadowView_) {
    View& host = nav ? nav->view() : view();
    pickerShadowView_ = std::make_shared<PickerShadowView>(host.bounds());
    pickerShadowView_->setDelegate(this);
    host.addSubview(pickerShadowView_);
  }
  // The tag is set before the content is shown, because the date limits and the chosen date are
  // matched to a row by it. A stale tag would put a leave date into the check-in row.
  pickerShadowView_->setTag(row);
  pickerShadowView_->setPickerType(row == kStar ? 0 : 1);
  pickerShadowView_->setAnimationType(1);
  pickerShadowView_->showContentView(true);
}

// One dictionary in the array makes one picker column, from star code to label; this is why the
// choice is read from the first key and the first value.
Value HotelViewController::customPickerSourceArray(CustomPickerView&) {
  Value stars = getDataList("HotelStarCode");
  // A package without the list (or with it in another shape) gives an empty column the picker can read.
  return Value::array({stars.isDict() ? stars : Value::dict()});
}

void HotelViewController::customPickerView(CustomPickerView&, const std::vector<std::string>& keys,
                                           const std::vector<Value>& values) {
  if (pickerShadowView_) pickerShadowView_->showContentView(false);
  // A choice from an empty column names no star class: the code and the label stay as they were.
  if (keys.empty() || values.empty()) return;
  // The code is what the search sends and the label is what the row shows, so the two must change
  // together.
  startCode_ = keys[0];
  setContent(kStar, values[0].asString());
}

void HotelViewController::customPickerViewHide(CustomPickerView&) {
  if (pickerShadowView_) pickerShadowView_->showContentView(false);
}

// With check-in on "2026-12-13" the earliest leave date is the 14th. An unreadable check-in gives
// no limit.
std::optional<WallTime> HotelViewController::datePickerViewMinDate(DatePickerView&) {
  // The leave date is at least a day after check-in; check-in has no earliest date.
  if (pickerShadowView_ && pickerShadowView_->tag() == kLeave) return nextDayDateByString(content(kCheckIn));
  return std::nullopt;
}

// The counterpart for check-in: with a leave date of "2026-12-14" the latest check-in is the 13th.
// To move a whole stay later, the leave date has to be changed first.
std::optional<WallTime> HotelViewController::datePickerViewMaxDate(DatePickerView&) {
  if (pickerShadowView_ && pickerShadowView_->tag() == kCheckIn) return lastDayDateByString(content(kLeave));
  return std::nullopt;
}

void HotelViewController::datePickerView(DatePickerView&, WallTime date) {
  // Only the shade's picker chooses a date; without the shade there is no row tag to write to.
  if (!pickerShadowView_) return;
  pickerShadowView_->showContentView(false);
  // The pattern must stay the one dayOf parses, since the limits read this text back the next time
  // a date is picked.
  setContent(pickerShadowView_->tag() == kLeave ? kLeave : kCheckIn, DateText::format(date, "yyyy-MM-dd"));
}

void HotelViewController::datePickerViewHide(View&) {
  if (pickerShadowView_) pickerShadowView_->showContentView(false);
}

// Checks city, check-in and leave in that order and stops at the first problem with its message.
// Hotel name, area and star class are optional and go unchecked.
void HotelViewController::searchAction() {
  // Lengths in characters, as the user sees them.
  auto characters = [](const std::string& s) {
    size_t n = 0;
    // In UTF-8 a byte of the form 10xxxxxx continues a character, so the other bytes are counted:
    // "北京" is six bytes but 2 characters and passes, while "北" is three bytes but 1 character and
    // is refused.
    for (unsigned char ch : s)
      if ((ch & 0xC0) != 0x80) ++n;
    return n;
  };
  if (characters(content(kCity)) < 2) {
    showLongErrorMsg("请输入城市名称");
    return;
  }
  // A "yyyy-MM-dd" text is ten bytes long, so an empty or cut-off date stops here. This tests the
  // length, not whether the date exists.
  if (content(kCheckIn).size() < 10) {
    showLongErrorMsg("请选择入住日期");
    return;
  }
  if (content(kLeave).size() < 10) {
    showLongErrorMsg("请选择离开日期");
    return;
  }
  auto list = std::make_shared<HotelListViewController>();
  // Filled before the push, so the list screen has its search from the start. A literal "(null)"
  // is removed from the two optional names, or it would be searched for as a name.
  list->argDic = Value::dict({{"cityName", content(kCity)},
                              {"hotelName", withoutNull(content(kHotelName))},
                              {"areaName", withoutNull(content(kAreaName))},
                              {"starCode", startCode_},
                              {"startDate", content(kCheckIn)},
                              {"endDate", content(kLeave)}});
  if (auto* nav = navigationController()) nav->pushViewController(list, true);
}

void HotelViewController::showOrders() {
  if (auto* nav = navigationController())
    nav->pushViewController(std::make_shared<HotelOrderListViewController>(), true);
}

// ---------------------------------------------------------------------------------------------
// Hotel list

HotelTableViewCell::HotelTableViewCell() : TableViewCell(TableViewCellStyle::Default, kHotelCellId) {
  // The picture takes the left 75 points and the texts start at 80. Star, rating and comment
  // labels share the line at y 23, side by side: 80 to 160, 160 to 190 and 190 to 315.
  View& c = contentView();
  logoImageView = std::make_shared<ImageView>(Rect(5, 5, 70, 70));
  logoImageView->setOutletName("logoImageView");
  c.addSubview(logoImageView);
  nameLabel = HotelRows::label(c, Rect(80, 3, 235, 20), "nameLabel");
  starLabel = HotelRows::label(c, Rect(80, 23, 80, 18), "starLabel");
  rateLabel = HotelRows::label(c, Rect(160, 23, 30, 18), "rateLabel");
  commontLabel = HotelRows::label(c, Rect(190, 23, 125, 18), "commontLabel");
  priceLabel = HotelRows::label(c, Rect(80, 41, 235, 18), "priceLabel");
  addressLabel = HotelRows::label(c, Rect(80, 59, 235, 18), "addressLabel");
}

std::string HotelTableViewCell::starMsg(const std::string& code) {
  return HotelTexts::starMsg(code);
}

void HotelTableViewCell::setItemInfo(const Value& hotel) {
  // The loader fetches only http and https pictures (a server's address never reads the phone's own
  // files); the placeholder is a package picture of a plain name, never a path.
  const std::string picture = hotel.getString("PicUrl");
  logoImageView->setImageUrl(picture, ImageScrollView::placeholderFor(picture));
  nameLabel->setText(hotel.getString("HotelName"));
  starLabel->setText(starMsg(hotel.getString("StarCode")));
  rateLabel->setText(hotel.getString("Rating"));
  // Continues the rating label to its left: a rating of "4.5" with 120 comments reads "4.5" and
  // then "分/120条评论".
  commontLabel->setText("分/" + hotel.getString("TotalCommentCount") + "条评论");
  priceLabel->setText("￥" + hotel.getString("LowestPrice"));
  addressLabel->setText(hotel.getString("Address"));
}

void HotelListViewController::viewDidLoad() {
  BaseListViewController::viewDidLoad();
  setTitle("酒店列表");
  initBackTitle(std::string("back"));
}

void HotelListViewController::requestData(const Value& args) {
  // When beginPageRequest refuses, nothing is sent; the check comes first so that a refused call
  // has no effect here.
  if (!beginPageRequest(ModelTradeControl::keyFor("RQHotelSearchPub"))) return;
  // Translates the form's argument names into the request's lower-case field names. The page
  // number comes from currentPage, not from the arguments, so the same arguments serve each page.
  PyConn::AsyncRequest(requestDelegate(), Value::dict({{"application", "RQHotelSearchPub"},
                                                       {"cityname", args.getString("cityName")},
                                                       {"hotelname", args.getString("hotelName")},
                                                       {"areaname", args.getString("areaName")},
                                                       {"starcode", args.getString("starCode")},
                                                       {"checkindate", args.getString("startDate")},
                                                       {"checkoutdate", args.getString("endDate")},
                                                       {"page", std::to_string(currentPage)},
                                                       {"obj_loading", "查询中,请稍等"}}));
}

TableViewCellRef HotelListViewController::customTableView(TableView& table, IndexPath ip) {
  return HotelRows::cellFor<HotelTableViewCell>(table, kHotelCellId, listArray[static_cast<size_t>(ip.row)]);
}

void HotelListViewController::tableView_didSelectRowAtIndexPath(TableView&, IndexPath ip) {
  // A tap that matches no hotel gives null and is ignored.
  const Value* hotel = HotelRows::tapped(listArray, ip);
  if (!hotel) return;
  auto detail = std::make_shared<HotelDetailViewController>();
  auto* nav = navigationController();
  // A detail that can never be shown would send its query for nothing and show its reply's messages
  // over this list.
  if (!nav) return;
  nav->pushViewController(detail, true);
  // The dates come from the search that produced this list, and the id from the tapped hotel; the
  // query goes out once the detail screen is on the stack.
  detail->requestHotelDetail(Value::dict({{"startDate", argDic.getString("startDate")},
                                          {"endDate", argDic.getString("endDate")},
                                          {"HotelId", hotel->getString("HotelId")}}));
}

}  // namespace lumo
