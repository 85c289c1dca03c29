/*
 * Asks for a start and an end date, queries the server for the packets sent or received between
 * them, and pushes a list with the result. Both fields share one date picker and one toolbar, so
 * the field being edited is found by its first-responder state. `searchGift` checks the dates
 * before sending; `requestFinished` goes by the application name in the reply to choose the list
 * type.
 */
#include "mall/gift/GiftSearchVC.h"

#include "foundation/records/ModelUserInfo.h"
#include "foundation/services/DateText.h"
#include "mall/gift/GiftListVC.h"
#include "platform/core/Clock.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"
#include "shell/LumoAppDelegate.h"
#include "shell/ScreenAction.h"
#include "shell/ShellConstants.h"

namespace lumo {

using namespace lumo::platform;

namespace {

constexpr const char* kGiftDateForm = "yyyy-MM-dd";

// A date field's day, when its text is a date of that form.
std::optional<WallTime> giftFieldDay(const std::string& text) {
  // The length is checked ahead of the parser: "2024-1-5" has 8 characters and is refused here, so
  // both month and day need two digits.
  if (text.size() != 10) return std::nullopt;
  return DateText::parse(text, kGiftDateForm);
}

}  // namespace

GiftSearchVC::GiftSearchVC() : LumoViewController("GiftSearchVC") {}

void GiftSearchVC::loadView() {
  auto root = std::make_shared<View>(Rect(0, 0, 320, 568));
  auto field = [&root](const std::string& outlet, double y) {
    auto f = std::make_shared<TextField>(Rect(20, y, 280, 40));
    f->setOutletName(outlet);
    root->addSubview(f);
    return f;
  };
  start_ = field("txtFeildStartDate", 20);
  end_ = field("txtFeildEndDate", 70);
  auto search = std::make_shared<Button>(Rect(20, 130, 280, 44));
  search->setOutletName("searchGift");
  search->setTitle(std::string("查询"));
  search->addTarget(TouchUpInside, screenAction(this, &GiftSearchVC::searchGift), this);
  root->addSubview(search);
  // The layout holds one date picker: both outlets name it, so the fields' input view
  // (`customInput`) is the picker put into date-only mode (`datePicker`) and shows no time wheels.
  picker_ = std::make_shared<DatePicker>(Rect(0, 0, 320, 216));
  picker_->setOutletName("customInput");
  accessoryView_ = std::make_shared<Toolbar>();
  accessoryView_->setOutletName("accessoryView");
  accessoryView_->setItems({std::make_shared<BarButtonItem>(BarButtonSystemItem::Cancel,
                                                            screenAction(this, &GiftSearchVC::cancelEditing)),
                            std::make_shared<BarButtonItem>(BarButtonSystemItem::FlexibleSpace),
                            std::make_shared<BarButtonItem>(BarButtonSystemItem::Done,
                                                            screenAction(this, &GiftSearchVC::doneEditing))});
  setView(root);
}

void GiftSearchVC::viewDidLoad() {
  LumoViewController::viewDidLoad();
  initBackTitle(std::string("back"));
  if (giftType_ == 0) setTitle("送出的红包");
  if (giftType_ == 1) setTitle("收到的红包");
  initSetting();
  initBackImage();
}

void GiftSearchVC::initSetting() {
  picker_->setDatePickerMode(DatePickerMode::Date);
  // One reading of the clock serves both fields, so the default range is exactly 2592000 seconds,
  // which is 30 days of 86400, ending today.
  const WallTime now = Clock::wallNow();
  start_->resignFirstResponder();
  for (auto& [f, day] :
       {std::pair{start_.get(), now - std::chrono::seconds(2592000)}, std::pair{end_.get(), now}}) {
    textFeildIndent(*f);
    f->setDelegate(this);
    f->setInputView(picker_);
    f->setInputAccessoryView(accessoryView_);
    f->setClearButtonMode(ViewMode::WhileEditing);
    f->setText(DateToString(day));
  }
}

void GiftSearchVC::initBackImage() {
  for (TextField* f : {start_.get(), end_.get()}) f->setBackground(Image::named("searchBack.png"));
}

void GiftSearchVC::textFieldDidBeginEditing(TextField&) {
  // The picker starts at today on each edit, whatever date the field already holds, because it is
  // shared and may still stand at the other field's choice.
  picker_->setDate(Clock::wallNow());
}

void GiftSearchVC::doneEditing() {
  const std::string day = DateText::format(picker_->date(), kGiftDateForm);
  for (TextField* f : {start_.get(), end_.get()}) {
    // Only the field being edited takes the day. The text is set before the field gives up first
    // responder, since that state is what identifies it.
    if (!f->isFirstResponder()) continue;
    f->setText(day);
    f->resignFirstResponder();
    return;
  }
}

// Closes the picker and leaves the field's text as it was.
void GiftSearchVC::cancelEditing() {
  for (TextField* f : {start_.get(), end_.get()})
    if (f->isFirstResponder()) {
      f->resignFirstResponder();
      return;
    }
}

int GiftSearchVC::compareDate(const std::string& first, const std::string& second) {
  auto a = giftFieldDay(first), b = giftFieldDay(second);
  if (!a || !b) return 0;  // no date to compare: the search refuses such a text before it compares
  // The sign is the reverse of the usual comparison: -1 means the first date is the later one.
  // "2024-03-02" against "2024-03-01" gives -1, equal dates give 0, and the other order gives 1.
  return *a > *b ? -1 : (*a == *b ? 0 : 1);
}

void GiftSearchVC::searchGift() {
  // Pasted text that is no date of the picker's form is asked for again, like an empty field.
  if (!giftFieldDay(start_->text()) || !giftFieldDay(end_->text())) return showErrorMsg("请选择日期");
  // Only a start later than the end is refused; the same day in both fields passes as a one-day
  // search.
  if (compareDate(start_->text(), end_->text()) == -1) return showErrorMsg("结束日期不能早于开始日期");
  auto mobile = ModelUserInfo::valueOfUserInfoDicForKey("mobileNo");
  auto request = PyConn::AsyncRequest(
      requestDelegate(), LumoAppDelegate::apiURLString(),
      Value::dict({{"application", giftType_ == 0 ? "TVGetSenderTradeInfo" : "TVGetRecverTradeInfo"},
                   {"startDate", stringToTimeToStringFormat2(start_->text()).value_or("")},
                   {"endDate", stringToTimeToStringFormat2(end_->text()).value_or("")},
                   {"mobileNo", mobile ? mobile->asString() : std::string()},
                   {"obj_loading", "发送请求中,请稍候..."}}));
  request->setTimeOutSeconds(kSearchTimeOutSeconds);
}

void GiftSearchVC::requestFinished(const PyRequestRef& request) {
  auto reply = parseRequest(*request);
  // An unreadable reply says the network error: an empty message would pass unseen.
  if (!reply) return showErrorMsg(kNetworkErrorText);
  const std::string application = reply->getString("application");
  // The direction comes from the reply and not from `giftType_`, so the rows, the messages and the
  // list type agree with what the server answered.
  const bool sent = application == "TVGetSenderTradeInfo";
  if (reply->getString("respCode") == "0000" && (sent || application == "TVGetRecverTradeInfo")) {
    Value rows = (*reply)["list"];
    // A missing list, one that is no array and an empty one are treated alike: a message is shown
    // and no screen is pushed.
    if (!rows.isArray() || rows.size() == 0)
      return showErrorMsg(sent ? "此时间段没有送出的红包" : "此时间段没有收到的红包");
    auto list = std::make_shared<GiftListVC>();
    // Type and rows are set before the push, as the list picks its title when its view loads; the
    // rows go into the array that matches the type.
    list->setGiftListType(sent ? 0 : 1);
    if (sent)
      list->setArraySentData(std::move(rows));
    else
      list->setArrayReceiveData(std::move(rows));
    if (auto* nav = navigationController()) nav->pushViewController(list, true);
    return;
  }
  // Reached with a code other than "0000" and also with an application name that is neither of the
  // two searches.
  const std::string desc = reply->getString("respDesc");
  // A refusal without a text of its own still says it failed: an empty message would pass unseen.
  showErrorMsg(desc.empty() ? std::string(kNetworkErrorText) : desc);
}

}  // namespace lumo
