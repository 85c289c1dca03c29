/*
 * Shows the trade history as a paged list and, on a tap, one trade as title and content rows. The
 * list screen asks the server for a page, and each record in listArray fills a reusable
 * TradeListCell. A tap hands the same record to the detail screen, which turns it into rows_ and
 * draws its table from them. Amounts in the list go through moneyText, which works on decimal text
 * so that rounding does not depend on a double, and both screens get the trade time from
 * TradeListCell::tradeTime.
 */
#include "payment/TradeRecordViewController.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "foundation/protocol/PyConn.h"
#include "foundation/records/ModelUserInfo.h"
#include "foundation/services/Money.h"
#include "foundation/services/Utilities.h"
#include "platform/ui/NavigationController.h"
#include "shell/LumoAppDelegate.h"

namespace lumo {

using namespace lumo::platform;

namespace {

// The cell's constructor and the dequeue in customTableView must use this same identifier, or
// scrolled-off rows would not be found for reuse.
constexpr const char* kTradeCellId = "TradeListCell";
constexpr const char* kDetailCellId = "cellID";

std::shared_ptr<Label> tradeLabel(View& parent, Rect frame, const char* outlet, double size) {
  auto label = std::make_shared<Label>(frame);
  label->setOutletName(outlet);
  label->setFont(Font::system(size));
  parent.addSubview(label);
  return label;
}

}  // namespace

// Two columns laid out for a row 320 wide: the right one ends at 310 (180 + 130), matching the
// left margin of 10. The balance line ends at 65 (47 + 18), so a shorter row would cut it.
TradeListCell::TradeListCell() : TableViewCell(TableViewCellStyle::Default, kTradeCellId) {
  name_ = tradeLabel(contentView(), Rect(10, 5, 170, 22), "nameLabel", 15);
  amount_ = tradeLabel(contentView(), Rect(180, 5, 130, 22), "amountLabel", 15);
  amount_->setTextAlignment(TextAlignment::Right);
  date_ = tradeLabel(contentView(), Rect(10, 40, 170, 20), "dateLabel", 12);
  status_ = tradeLabel(contentView(), Rect(180, 28, 130, 18), "statusLabel", 12);
  status_->setTextAlignment(TextAlignment::Right);
  balance_ = tradeLabel(contentView(), Rect(180, 47, 130, 18), "balanceLabel", 12);
  balance_->setTextAlignment(TextAlignment::Right);
}

namespace {

// The number at the start of the text, as the platform reads one ("12.5元" is 12.5, "1e3" is 1000,
// no number at all is 0), written as plain decimal text.
std::string leadingNumber(const std::string& whole) {
  const std::string_view text = leadingDecimalNumber(whole);
  size_t i = 0;
  std::string sign;
  // A plus sign is dropped and a minus kept, so "+5" comes out as "5" and "-5" as "-5".
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) sign = text[i++] == '-' ? "-" : "";
  std::string digits;
  size_t point = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) digits += text[i];
  // The digits are gathered without their point, and its place is kept as the count of whole
  // digits: "12.5" gives "125" and 2. An exponent then just moves that place, with no arithmetic
  // on the value.
  point = digits.size();
  if (i < text.size() && text[i] == '.')
    for (++i; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) digits += text[i];
  if (digits.empty()) return "0";
  if (i < text.size()) {  // what is left of the number is its exponent
    size_t j = i + 1;
    const bool down = text[j] == '-';
    if (text[j] == '-' || text[j] == '+') ++j;
    // The cap is applied after each digit, not at the end, so a very long exponent cannot overflow
    // the long.
    long shift = 0;
    // Held to 40 places: past them the amount is either beyond any shown or below a fen.
    for (; j < text.size() && std::isdigit(static_cast<unsigned char>(text[j])); ++j)
      shift = std::min(40L, shift * 10 + (text[j] - '0'));
    const long at = static_cast<long>(point) + (down ? -shift : shift);
    // The point falls before the first digit, so zeros fill the gap: "5e-3" has its point at 1 - 3
    // = -2 and becomes "0.005".
    if (at <= 0) return sign + "0." + std::string(static_cast<size_t>(-at), '0') + digits;
    // The point falls at or past the last digit, so zeros are appended: "1e3" has its point at 4
    // with one digit and becomes "1000".
    if (static_cast<size_t>(at) >= digits.size())
      return sign + digits + std::string(static_cast<size_t>(at) - digits.size(), '0');
    // The point lands inside the digits: "1.25e1" moves it from 1 to 2, giving "12.5".
    point = static_cast<size_t>(at);
  }
  // A number with no whole digits gets a leading zero (".5" becomes "0.5"), and one with nothing
  // after the point loses the point ("12." becomes "12").
  return sign + (point == 0 ? "0" : digits.substr(0, point)) +
         (point < digits.size() ? "." + digits.substr(point) : "");
}

}  // namespace

// Read as an exact decimal, not a double: through a double "12.345" would show as 12.34.
std::string TradeListCell::moneyText(const std::string& text) {
  const std::string number = leadingNumber(text);
  const size_t whole = number.find('.') == std::string::npos ? number.size() : number.find('.');
  // Counts whole digits without the sign: in "-123.45" the point is at 4, less 1 for the minus, so
  // 3. leadingNumber never returns empty text, which is what makes number[0] valid here.
  if (whole - (number[0] == '-' ? 1 : 0) <= 15) return twoDecimalYuanText(number);
  // Past fifteen whole digits no fen is exact any more: the double, written "%0.2f".
  const double value = std::strtod(std::string(leadingDecimalNumber(text)).c_str(), nullptr);
  // The first snprintf writes nothing and returns the length needed; the second fills the string,
  // its extra byte being the terminating zero.
  std::string shown(static_cast<size_t>(std::snprintf(nullptr, 0, "%0.2f", value)), '\0');
  std::snprintf(shown.data(), shown.size() + 1, "%0.2f", value);
  return shown;
}

// Gives text for whatever the server sent: an absent key and a null both become kMissingValueText,
// and a nested array or dictionary is shown as its JSON.
std::string TradeListCell::object_forKey(const Value& record, const std::string& key) {
  const Value* v = record.find(key);
  if (!v || v->isNull()) return kMissingValueText;
  if (v->isArray() || v->isDict()) return v->toJsonString();
  return v->asString();
}

// Joins the record's separate date and time fields; when they cannot be turned into a time the
// result is empty text, not an error.
std::string TradeListCell::tradeTime(const Value& record) {
  return LumoViewController::stringToDateToString(object_forKey(record, "localDate"),
                                                  object_forKey(record, "localTime"))
      .value_or("");
}

// Cells are reused, so every label is written again for each record, and each branch on the
// direction sets the colour as well as the text. A branch without a colour would keep the one from
// the row shown before.
void TradeListCell::setItemInfo(const Value& record) {
  name_->setText(object_forKey(record, "transName"));
  balance_->setText("余额：" + object_forKey(record, "balance") + "元");
  status_->setText(object_forKey(record, "status"));
  const std::string amount = moneyText(object_forKey(record, "amount"));
  // The direction as the integer value of its text: a missing or non-numeric tag reads as 0 (money
  // in), "-1" and "2abc" as -1 and 2 (neither).
  const int64_t payTag = integerValue(object_forKey(record, "payTag"));
  if (payTag == 0) {
    amount_->setText("+" + amount + "元");
    amount_->setTextColor(Color::rgb255(0, 201, 87));
  } else if (payTag == 1) {
    amount_->setText("-" + amount + "元");
    amount_->setTextColor(Color::rgb255(255, 99, 71));
  } else {
    amount_->setText(amount + "元");
    amount_->setTextColor(Color::black());
  }
  date_->setText(tradeTime(record));
}

TradeRecordViewController::TradeRecordViewController()
    : BaseListViewController("TradeRecordViewController") {}

void TradeRecordViewController::viewDidLoad() {
  BaseListViewController::viewDidLoad();
  setTitle("交易记录");
  initBackTitle(std::string("back"));
}

void TradeRecordViewController::requestData(const Value&) {
  // Paging follows the base list's steps: when the first page is also the last, its page count of 0
  // reads as 1, so the first pull up still asks for offset 1 and only the next says there is no more.
  if (!beginPageRequest(kTradeSwitchKey)) return;
  // A user record without a mobile number still sends the request, with that field empty. The
  // offset is read after beginPageRequest has agreed to the load.
  auto mobile = ModelUserInfo::valueOfUserInfoDicForKey("mobileNo");
  PyConn::AsyncRequest(requestDelegate(), LumoAppDelegate::apiURLString(),
                       Value::dict({{"application", "getTorvaDetailNew"},
                                    {"mobileNo", mobile ? mobile->asString() : std::string()},
                                    {"offset", std::to_string(currentPage)},
                                    {"obj_loading", "请稍等..."}}));
}

TableViewCellRef TradeRecordViewController::customTableView(TableView& table, IndexPath ip) {
  auto reused =
      std::dynamic_pointer_cast<TradeListCell>(table.dequeueReusableCellWithIdentifier(kTradeCellId));
  // A new cell is made when nothing is waiting for reuse, and also when the cast finds a cell of
  // another type.
  auto cell = reused ? reused : std::make_shared<TradeListCell>();
  cell->setSelectionStyle(CellSelectionStyle::None);
  cell->setItemInfo(listArray[ip.row]);
  return cell;
}

void TradeRecordViewController::tableView_didSelectRowAtIndexPath(TableView&, IndexPath ip) {
  // With no records there is nothing to index, so a tap is ignored.
  if (listArray.empty()) return;
  auto detail = std::make_shared<TradeRecordDetailViewController>();
  if (auto* nav = navigationController()) nav->pushViewController(detail, true);
  // The record is given after the push, when the detail view may or may not be loaded. Both orders
  // work: setDetailDic reloads a table that exists, and otherwise viewDidLoad loads the rows
  // already stored.
  detail->setDetailDic(listArray[ip.row]);
}

TradeRecordDetailViewController::TradeRecordDetailViewController()
    : LumoViewController("TradeRecordDetailViewController") {}

void TradeRecordDetailViewController::loadView() {
  auto root = std::make_shared<View>(Rect(0, 0, 320, 568));
  table_ = std::make_shared<TableView>(root->bounds());
  table_->setOutletName("tableView");
  table_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
  root->addSubview(table_);
  setView(root);
}

void TradeRecordDetailViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  setTitle("交易详情");
  initBackTitle(std::string("back"));
  table_->setDataSource(this);
  table_->setDelegate(this);
  auto footer = std::make_shared<View>(Rect());
  footer->setBackgroundColor(Color::clear());
  table_->setTableFooterView(footer);
  // The platform's table does not load its rows by itself as it is shown.
  table_->reloadData();
}

Value TradeRecordDetailViewController::mutableDictionary(const std::string& title,
                                                         const std::string& content) {
  return Value::dict({{"title", title}, {"content", content}});
}

// Appends eleven rows, ten from the table below and the trade time last, in the order they are
// shown. Nothing clears rows_ first, so call this once for each screen.
void TradeRecordDetailViewController::setDetailDic(const Value& record) {
  static const std::pair<const char*, const char*> kRows[] = {
      {"交易名称", "transName"}, {"交易状态", "status"},    {"付款账户", "mobileno"},
      {"支付账号", "account"},   {"支付方式", "payType"},   {"收款账户", "mobileno2"},
      {"收款账号", "account2"},  {"交易金额", "bizAmount"}, {"手续费", "fee"},
      {"账户余额", "balance"}};
  for (const auto& [title, key] : kRows) rows_.push(mutableDictionary(title, object_forKey(record, key)));
  rows_.push(mutableDictionary("交易时间", TradeListCell::tradeTime(record)));
  // table_ is null until loadView has run.
  if (table_) table_->reloadData();
}

TableViewCellRef TradeRecordDetailViewController::tableView_cellForRowAtIndexPath(TableView& table,
                                                                                  IndexPath ip) {
  auto cell = table.dequeueReusableCellWithIdentifier(kDetailCellId);
  if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Value1, kDetailCellId);
  cell->setSelectionStyle(CellSelectionStyle::None);
  cell->setAccessoryType(CellAccessoryType::None);
  cell->textLabel().setFont(Font::system(14));
  const Value& row = rows_[ip.row];
  const std::string title = row.getString("title");
  cell->textLabel().setText(title);
  if (Label* value = cell->detailTextLabel()) {
    // "交易金额" and "账户余额" match by the character; "手续费" lacks it and is named outright. These are
    // shown like "￥12.50元", while other contents stay as received and may take two lines. A new
    // row title containing "额" would be formatted as money too.
    value->setFont(Font::system(14));
    // Money rows: the fee and the rows whose title holds "额".
    const bool money = title == "手续费" || title.find("额") != std::string::npos;
    value->setText(money ? "￥" + moneyText(row.getString("content")) + "元" : row.getString("content"));
    if (!money) value->setNumberOfLines(2);
  }
  return cell;
}

}  // namespace lumo
