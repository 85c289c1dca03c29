/*
 * Five rows, held as title and content dictionaries in listArray_, drive the whole form: the table
 * draws them, the delegate callbacks of the city list and the text editor write them, and
 * checkRows and queryRecord read them. A tap in the second section runs the checks and sends the
 * query if none fails. The reply arrives in requestFinished, which passes a fines reply to its
 * handler; that one filters the records and pushes their list along with the vehicle's fields.
 * viewDidLoad has to run first, because it creates the rows.
 */
#include "services/bills/TrafficFinesViewController.h"

#include "foundation/protocol/PyConn.h"
#include "foundation/records/ModelTradeControl.h"
#include "payment/OrderFormViewController.h"
#include "platform/ui/NavigationController.h"
#include "services/ServicesTexts.h"
#include "services/bills/TrafficListViewController.h"
#include "services/bills/TrafficTexts.h"

namespace lumo {

using namespace lumo::platform;

namespace {

// Indexed by kCityRow to kOwnerRow, so the order must follow those constants. The titles also go
// into the messages of checkRows.
constexpr const char* kTfRowTitles[] = {"城市", "违章车牌号", "违章车架号", "违章发动机号", "违章车辆所有人"};

// A city's length rule: the text read as an integer (leading blanks and a sign taken, reading
// stops at the first other character), 1 to 98 characters, else none.
std::optional<size_t> tfLengthRule(const std::string& text) {
  size_t at = text.find_first_not_of(" \t\n");
  if (at == std::string::npos) return std::nullopt;
  bool negative = false;
  if (text[at] == '+' || text[at] == '-') negative = text[at++] == '-';
  long n = 0;
  // Reading stops once n passes 98, so a long run of digits cannot overflow: "12345" goes 1, 12,
  // 123 and ends there, and the range test below makes it no rule. "6位" gives 6.
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9' && n <= 98; ++at)
    n = n * 10 + (text[at] - '0');
  if (negative) n = -n;
  return n >= 1 && n <= 98 ? std::optional<size_t>(n) : std::nullopt;
}

std::string tfEmpty(const char* title) {
  return std::string(title) + "不能为空";
}

}  // namespace

TrafficFinesViewController::TrafficFinesViewController() : LumoViewController("TrafficFinesViewController") {}

bool TrafficFinesViewController::valueIsEmpty(const Value& value) {
  std::string text = traffic::formatted(value);
  // Spaces go first, so "( null )" becomes "(null)" and is then removed as well. Each search
  // starts again from the beginning, which also catches a "(null)" formed when the text around a
  // removed one closes up.
  for (const std::string cut : {" ", "(null)"})
    for (size_t at; (at = text.find(cut)) != std::string::npos;) text.erase(at, cut.size());
  return text.empty();
}

void TrafficFinesViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  initBackTitle(std::string("back"));
  setTitle(kTitle);
  initHelp(std::string("jiaofa"));
  listArray_ = Value::array();
  // The city's content is a dictionary, the other rows' a text. Until a city is picked, the empty
  // dictionary has no "cityID", and checkRows reports the city as missing.
  for (int row = 0; row < kRowCount; ++row)
    listArray_.push(Value::dict(
        {{"title", kTfRowTitles[row]}, {"content", row == kCityRow ? Value::dict() : Value("")}}));
  tableView_ = std::make_shared<TableView>(view().frame());
  tableView_->setOutletName("tableView");
  tableView_->setAutoresizingMask(FlexibleHeight);
  tableView_->setDataSource(this);
  tableView_->setDelegate(this);
  auto footer = std::make_shared<View>(Rect());
  footer->setBackgroundColor(Color::clear());
  tableView_->setTableFooterView(footer);
  view().addSubview(tableView_);
}

std::string TrafficFinesViewController::rowText(int row) const {
  return listArray_[row]["content"].asString();
}

void TrafficFinesViewController::setRowText(int row, const std::string& text) {
  // Only the four text rows take text: another tag would write past the rows or over the city record.
  if (row <= kCityRow || row >= kRowCount) return;
  // Spaces are dropped throughout the text, not only at its ends, so the length checks never count
  // them: "AB 12 3" is kept as "AB123".
  std::string kept;
  for (char c : text)
    if (c != ' ') kept += c;
  listArray_.mutableArray()[row]["content"] = kept;
  if (tableView_) tableView_->reloadData();
}

std::optional<std::string> TrafficFinesViewController::checkRows() const {
  // The city is checked first because its record supplies the rules for the plate, frame and
  // engine rows below.
  const Value& city = listArray_[kCityRow]["content"];
  if (valueIsEmpty(city["cityID"])) return tfEmpty(kTfRowTitles[kCityRow]);
  const std::string plate = rowText(kPlateRow);
  if (valueIsEmpty(Value(plate))) return tfEmpty(kTfRowTitles[kPlateRow]);
  // A city without a prefix sets no rule for the plate.
  const std::string prefix = traffic::recordText(city, "carNumberPrefix");
  // A plate shorter than the prefix fails too, since compare then sees only the shorter text.
  if (plate.compare(0, prefix.size(), prefix) != 0) return std::string(traffic::kPlateMismatch);
  for (auto [row, key] : {std::pair(kFrameRow, "carCodeLen"), std::pair(kEngineRow, "carEngineLen")}) {
    const std::string text = rowText(row);
    if (valueIsEmpty(Value(text))) return tfEmpty(kTfRowTitles[row]);
    // The count must match exactly: under a rule of 6, five or seven characters both bring the
    // message asking for the last 6. Without a usable rule, any text that is not empty passes.
    if (auto n = tfLengthRule(traffic::recordText(city, key)); n && traffic::characterCount(text) != *n)
      return "请输入" + std::string(kTfRowTitles[row]) + "后" + std::to_string(*n) + "位";
  }
  const std::string owner = rowText(kOwnerRow);
  if (valueIsEmpty(Value(owner))) return tfEmpty(kTfRowTitles[kOwnerRow]);
  // Counted in characters because a Chinese name takes three bytes for a common character: two
  // characters pass, while a single one is refused although it is three bytes long.
  if (traffic::characterCount(owner) < 2) return "请输入完整的" + std::string(kTfRowTitles[kOwnerRow]);
  return std::nullopt;
}

Value TrafficFinesViewController::queryRecord() const {
  // The query spells the key "cityId", while the city's own record spells it "cityID"; the two are
  // not interchangeable.
  return Value::dict({{"cityId", traffic::recordText(listArray_[kCityRow]["content"], "cityID")},
                      {"carNumber", rowText(kPlateRow)},
                      {"carCode", rowText(kFrameRow)},
                      {"carDriveNumber", rowText(kEngineRow)},
                      {"carOwner", rowText(kOwnerRow)}});
}

void TrafficFinesViewController::submitAction() {
  // The checks come before the switch, so an incomplete form shows its problem even when the
  // request would be skipped.
  if (auto problem = checkRows()) return showErrorMsg(*problem);
  if (ModelTradeControl::skipByRequest(services::switchKey(traffic::kSearchFines))) return;
  Value fields = queryRecord();
  fields["application"] = traffic::kSearchFines;
  fields["obj_loading"] = traffic::kLoading;
  PyConn::AsyncRequest(requestDelegate(), fields);
}

void TrafficFinesViewController::requestFinished(const PyRequestRef& request) {
  auto reply = request ? parseRequest(*request) : std::nullopt;
  if (!reply) return showErrorMsg(traffic::kNetworkError);
  if (reply->getString("application") == traffic::kSearchFines) return handelTrafficSeaFiOrder(*reply);
  showErrorMsg(reply->getString("respDesc"));
}

void TrafficFinesViewController::handelTrafficSeaFiOrder(const Value& reply) {
  // Two codes must be good: "respCode" on the reply itself, then "RESULT" inside "resultBean".
  // Each failure shows the message kept at its own level.
  if (reply.getString("respCode") != services::kOk) return showErrorMsg(reply.getString("respDesc"));
  const Value& bean = reply["resultBean"];
  if (bean.getString("RESULT") != traffic::kResultOk) return showErrorMsg(bean.getString("ERROR_MSG"));
  // An entry that is no record is left out: its cell would be blank and its order would name no fine.
  Value records = Value::array();
  if (bean["recordList"].isArray())
    for (const auto& record : bean["recordList"].asArray())
      if (record.isDict()) records.push(record);
  if (records.empty()) return showErrorMsg(traffic::kNoRecords);
  auto list = std::make_shared<TrafficListViewController>();
  // The query fields and records are set before the push, so the list has its rows when its table
  // first asks for them. Its order requests start from these same fields.
  list->setArgDic(queryRecord());
  list->setListArray(std::move(records));
  if (auto* nav = navigationController()) nav->pushViewController(list, true);
}

void TrafficFinesViewController::popAbove() {
  // When the screen above has already gone, popping again would take the form itself away.
  if (auto* nav = navigationController(); nav && nav->topViewController() != this)
    nav->popViewControllerAnimated(true);
}

void TrafficFinesViewController::didSelectTrafficCity(const Value& city) {
  // The whole record is kept, not just the name shown, because checkRows reads the prefix and
  // length rules from it. A plate already typed is compared with the new city only at the next
  // submit.
  listArray_.mutableArray()[kCityRow]["content"] = city;
  if (tableView_) tableView_->reloadData();
  popAbove();
}

void TrafficFinesViewController::textEditViewController(TextEditViewController& editor,
                                                        const std::string& text) {
  // The view's tag is the row number stored when the editor was opened, and is the only link
  // between the text and its row.
  setRowText(editor.view().tag(), text);
  popAbove();
}

void TrafficFinesViewController::textEditViewControllerDidCancel(TextEditViewController&) {
  popAbove();
}

int TrafficFinesViewController::tableView_numberOfRowsInSection(TableView&, int section) {
  return section == 0 ? kRowCount : 1;
}

TableViewCellRef TrafficFinesViewController::tableView_cellForRowAtIndexPath(TableView& table, IndexPath ip) {
  if (ip.section == 1) return OrderFormViewController::submitRowCell();
  auto cell = table.dequeueReusableCellWithIdentifier("cellId");
  if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Value1, "cellId");
  cell->setAccessoryType(CellAccessoryType::DisclosureIndicator);
  cell->setSelectionStyle(CellSelectionStyle::None);
  cell->setBackgroundColor(Color::white());
  cell->textLabel().setFont(Font::system(14));
  cell->textLabel().setText(listArray_[ip.row].getString("title"));
  if (auto* detail = cell->detailTextLabel()) {
    detail->setFont(Font::system(14));
    detail->setNumberOfLines(2);
    detail->setText(ip.row == kCityRow ? traffic::recordText(listArray_[kCityRow]["content"], "cityName")
                                       : rowText(ip.row));
  }
  return cell;
}

void TrafficFinesViewController::tableView_didSelectRowAtIndexPath(TableView&, IndexPath ip) {
  auto* nav = navigationController();
  // Submitting comes before the test of nav because only the rows that push a screen need a
  // navigation controller.
  if (ip.section == 1) return submitAction();
  if (!nav) return;
  if (ip.row == kCityRow) {
    auto cities = std::make_shared<TrafficCityListViewController>();
    cities->setDelegate(this);
    nav->pushViewController(cities, true);
    return;
  }
  auto editor = std::make_shared<TextEditViewController>();
  // shared_from_this needs the form to be owned by a shared_ptr by the time a row is tapped.
  editor->setDelegate(std::dynamic_pointer_cast<TextEditViewControllerDelegate>(shared_from_this()));
  editor->setKeyboardType(ip.row == kFrameRow || ip.row == kEngineRow
                              ? TextEditViewController::kAsciiKeyboard
                              : TextEditViewController::kDefaultKeyboard);
  editor->view().setTag(ip.row);
  nav->pushViewController(editor, true);
}

}  // namespace lumo
