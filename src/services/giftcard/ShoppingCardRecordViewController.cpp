#include "services/giftcard/ShoppingCardRecordViewController.h"

#include <fmt/format.h>

#include "foundation/services/DateText.h"
#include "payment/OrderFormViewController.h"
#include "platform/core/Clock.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "services/giftcard/GiftCardTexts.h"
#include "shell/ImageUtils.h"
#include "shell/ScreenAction.h"
#include "shell/ShellConstants.h"
#include "shell/VKBarButtonItem.h"
#include "withdrawal/WithdrawalViews.h"

namespace lumo {

using namespace lumo::platform;
using namespace lumo::giftcard;

namespace {

constexpr int64_t kThirtyDaysSeconds = 2592000;

// A gift-card reply's data object when the reply is a good one of `operation` whose own code is
// `okCode`; otherwise the message is shown and nothing is returned.
std::optional<Value> goodData(const PyRequestRef& request, const std::string& operation, const char* okCode) {
  auto reply = goodReply(request, operation);
  if (!reply) return std::nullopt;
  auto data = dataObject(*reply);
  // A "data" text that is no JSON object carries neither code nor message: told as a reply that
  // could not be read, rather than an empty message.
  if (!data) {
    LumoViewController::showErrorMsg(kNetworkErrorText);
    return std::nullopt;
  }
  if (data->getString("code") != okCode) {
    LumoViewController::showErrorMsg(data->getString("msg"));
    return std::nullopt;
  }
  return data;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

ShoppingCardRecordViewController::ShoppingCardRecordViewController()
    : LumoViewController("ShoppingCardRecordViewController") {}

void ShoppingCardRecordViewController::loadView() {
  auto root = std::make_shared<View>(Rect(0, 0, 320, 568));
  scrollView_ = std::make_shared<ScrollView>(root->bounds());
  scrollView_->setOutletName("scrollView");
  root->addSubview(scrollView_);
  withdrawal::addLabel(*scrollView_, {}, Rect(10, 20, 80, 40), "开始日期");
  startDate_ = withdrawal::addField(*scrollView_, "startDate", "", Rect(90, 20, 220, 40));
  withdrawal::addLabel(*scrollView_, {}, Rect(10, 70, 80, 40), "结束日期");
  endDate_ = withdrawal::addField(*scrollView_, "endDate", "", Rect(90, 70, 220, 40));
  nextBtn_ = withdrawal::addMainButton(*scrollView_, "nextBtn", "查询", Rect(10, 130, 300, 44));
  // Both fields' input view (the picker) and the toolbar above it, shown while a field is edited.
  // One picker stands for both outlets of the layout: customInput, the input view, is datePicker,
  // set to dates only.
  datePicker_ = std::make_shared<DatePicker>();
  datePicker_->setOutletName("customInput");
  accessoryView_ = std::make_shared<Toolbar>();
  accessoryView_->setOutletName("accessoryView");
  accessoryView_->setItems(
      {std::make_shared<BarButtonItem>(BarButtonSystemItem::Cancel,
                                       screenAction(this, &ShoppingCardRecordViewController::cancelEditing)),
       std::make_shared<BarButtonItem>(BarButtonSystemItem::FlexibleSpace),
       std::make_shared<BarButtonItem>(BarButtonSystemItem::Done,
                                       screenAction(this, &ShoppingCardRecordViewController::doneEditing))});
  setView(root);
}

void ShoppingCardRecordViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  setTitle(currentKind());
  initBackTitle(std::string(kBackPicture));
  scrollView_->setContentSize(Size{scrollView_->frame().width(), scrollView_->frame().height() * 1.5});
  scrollView_->addTapHandler(screenAction(this, &ShoppingCardRecordViewController::cancelEditing));
  datePicker_->setDatePickerMode(DatePickerMode::Date);
  const WallTime now = Clock::wallNow();
  for (auto* field : {startDate_.get(), endDate_.get()}) {
    textFeildIndent(*field);
    field->setDelegate(this);
    field->setInputView(datePicker_);
    field->setInputAccessoryView(accessoryView_);
    field->setClearButtonMode(ViewMode::WhileEditing);
  }
  startDate_->setText(DateToString(now - std::chrono::seconds(kThirtyDaysSeconds)));
  endDate_->setText(DateToString(now));
  nextBtn_->addTarget(TouchUpInside, screenAction(this, &ShoppingCardRecordViewController::nextAction), this);
}

void ShoppingCardRecordViewController::doneEditing() {
  const std::string picked = DateToString(datePicker_->date());
  TextField* field = startDate_->isEditing() ? startDate_.get()
                     : endDate_->isEditing() ? endDate_.get()
                                             : nullptr;
  if (!field) return;
  field->setText(picked);
  field->resignFirstResponder();
}

void ShoppingCardRecordViewController::cancelEditing() {
  startDate_->resignFirstResponder();
  endDate_->resignFirstResponder();
}

void ShoppingCardRecordViewController::nextAction() {
  if (startDate_->text().empty() || endDate_->text().empty()) return showErrorMsg(kPickDates);
  auto start = DateText::parse(startDate_->text(), "yyyy-MM-dd");
  auto end = DateText::parse(endDate_->text(), "yyyy-MM-dd");
  // A text that is no date (pasted past the picker) gives nothing to compare or send: it is asked
  // for again like an empty field instead of a range the server cannot read.
  if (!start || !end) return showErrorMsg(kPickDates);
  if (*start > *end) return showErrorMsg(kEndBeforeStart);
  requestRecord();
}

void ShoppingCardRecordViewController::requestRecord() {
  // A kind without a product code (the travel gift cards before a sub-kind is chosen) has no
  // "productType" the server could answer for: nothing is sent. Nor is a range whose dates are
  // no "yyyy-MM-dd" text: the request would carry no start or end.
  const Value* code = shoppingCardType().find(currentKind());
  auto from = stringToTimeToStringFormat2(startDate_->text());
  auto to = stringToTimeToStringFormat2(endDate_->text());
  if (!code || !code->isString() || !from || !to) return showErrorMsg(kPickDates);
  PyConn::AsyncRequest(requestDelegate(),
                       Value::dict({{"application", "OFKMOrderInfo"},
                                    {"mobileNo", OrderFormViewController::loggedInMobile()},
                                    {"productType", code->asString()},
                                    {"starttime", *from},
                                    {"endtime", *to},
                                    {"obj_loading", kBusyText}}));
}

void ShoppingCardRecordViewController::requestFinished(const PyRequestRef& request) {
  auto data = goodData(request, "OFKMOrderInfo", "0000");
  if (!data) return;
  auto list = std::make_shared<ShoppingCardRecordListViewController>();
  list->setDataList(recordsOf(*data));
  if (auto* nav = navigationController()) nav->pushViewController(list, true);
}

// ---------------------------------------------------------------------------------------------

void GiftRecordTableScreen::loadView() {
  auto root = std::make_shared<View>(Rect(0, 0, 320, 568));
  tableView_ = addRecordTable(*root);
  setView(root);
}

void GiftRecordTableScreen::viewDidLoad() {
  LumoViewController::viewDidLoad();
  setTitle(currentKind());
  initBackTitle(std::string(kBackPicture));
  tableView_->setDataSource(this);
  tableView_->setDelegate(this);
  tableView_->reloadData();
}

TableViewCellRef GiftRecordTableScreen::tableView_cellForRowAtIndexPath(TableView& table, IndexPath ip) {
  auto cell = table.dequeueReusableCellWithIdentifier("recordCell");
  if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Subtitle, "recordCell");
  if (!tappable()) cell->setSelectionStyle(CellSelectionStyle::None);
  if (ip.row >= 0 && static_cast<size_t>(ip.row) < dataList_.size()) {
    auto [title, subtitle] = rowTexts(dataList_[ip.row]);
    cell->textLabel().setText(title);
    if (auto* detail = cell->detailTextLabel()) detail->setText(subtitle);
  }
  return cell;
}

std::pair<std::string, std::string> ShoppingCardRecordListViewController::rowTexts(const Value& row) const {
  return {fmt::format("{}  数量:{}", row.getString("cardname"), row.getString("cardno")),
          fmt::format("流水号:{}", row.getString("bizTrackNo"))};
}

void ShoppingCardRecordListViewController::tableView_didSelectRowAtIndexPath(TableView& table, IndexPath ip) {
  if (ip.row >= 0 && static_cast<size_t>(ip.row) < dataList_.size()) {
    auto detail = std::make_shared<ShoppingCardRecordDetailViewController>();
    detail->setProduct(dataList_[ip.row]);
    if (auto* nav = navigationController()) nav->pushViewController(detail, true);
  }
  table.deselectRowAtIndexPath(ip, true);
}

// ---------------------------------------------------------------------------------------------

void ShoppingCardRecordDetailViewController::viewDidLoad() {
  GiftRecordTableScreen::viewDidLoad();
  // The back button of every screen (same picture and place), running this screen's own back.
  ImageRef back = UIImageSize::imageName(kBackPicture);
  if (!back) back = Image::named(kBackPicture);
  setLeftItem(navigationItem(), std::make_shared<VKBarButtonItem>(
                                    back, BarButtonItemStyle::Plain,
                                    screenAction(this, &ShoppingCardRecordDetailViewController::gotoBackEx)));
  requestDetail();
}

void ShoppingCardRecordDetailViewController::gotoBackEx() {
  auto* nav = navigationController();
  if (!nav) return;
  if (product_.isDict() && product_.contains("sign"))
    nav->popToRootViewControllerAnimated(true);
  else
    nav->popViewControllerAnimated(true);
}

void ShoppingCardRecordDetailViewController::requestDetail() {
  PyConn::AsyncRequest(requestDelegate(), Value::dict({{"application", "OFKMOrderDetailInfo"},
                                                       {"biztrackno", product_.getString("bizTrackNo")},
                                                       {"ysdate", product_.getString("ysdate")},
                                                       {"ystime", product_.getString("ystime")},
                                                       {"obj_loading", kBusyText}}));
}

void ShoppingCardRecordDetailViewController::requestFinished(const PyRequestRef& request) {
  auto data = goodData(request, "OFKMOrderDetailInfo", "00");
  if (!data) return;
  dataList_ = recordsOf(*data);
  tableView_->reloadData();
}

std::pair<std::string, std::string> ShoppingCardRecordDetailViewController::rowTexts(const Value& row) const {
  return {fmt::format("卡号:{}", row.getString("cardno")),
          fmt::format("密码:{}    有效期:{}", row.getString("cardpws"), row.getString("expiretime"))};
}

}  // namespace lumo
