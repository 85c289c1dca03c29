/*
 * Drives the utility-bill form from the choice of bill kind to the payment order. The form's
 * fields open no keyboard: a tap on one stores its tag in textFieldType_ and shows a picker, whose
 * callbacks read that tag to know which list to offer and which choice to store, while the account
 * field opens the scanner. A change of bill kind fetches its companies anew, and the chosen
 * company's record then gives the layout by which the scanned code is read. Amount, month and code
 * are set together by a fitting scan and cleared together, and doneAction builds the order from
 * them.
 */
#include "services/bills/GongJiaoViewController.h"

#include "foundation/protocol/PyConn.h"
#include "foundation/records/ModelTradeControl.h"
#include "foundation/services/DateText.h"
#include "foundation/services/Money.h"
#include "payment/PaymentTexts.h"
#include "platform/ui/NavigationController.h"
#include "services/ServicesTexts.h"
#include "services/bills/BillCode.h"
#include "services/topup/TopUpTexts.h"
#include "shell/ScreenAction.h"
#include "shell/ShellConstants.h"
#include "shell/lists/CustomTextField.h"
#include "withdrawal/WithdrawalViews.h"

namespace lumo {

using namespace lumo::platform;
using withdrawal::addField;
using withdrawal::addLabel;

namespace {

// Each code must stay paired with its name: the code goes into requests and the order, while the
// name is only shown in the field.
constexpr const char* kGjDefaultPayType = "04";
constexpr const char* kGjDefaultPayTypeName = "电费";
constexpr const char* kGjDefaultAccountType = "3";
constexpr const char* kGjDefaultAccountTypeName = "账单号码";

}  // namespace

GongJiaoViewController::GongJiaoViewController() : TopUpForm("GongJiaoViewController") {}

void GongJiaoViewController::loadView() {
  auto root = std::make_shared<View>(Rect(0, 0, 320, 568));
  addLabel(*root, {}, Rect(10, 10, 90, 40), "缴费类型");
  payTypeTextField_ =
      addField<CustomTextField>(*root, "payTypeTextField", "请选择缴费类型", Rect(100, 10, 210, 40));
  addLabel(*root, {}, Rect(10, 60, 90, 40), "收费机构");
  payCompanyTextField_ =
      addField<CustomTextField>(*root, "payCompanyTextField", "请选择收费机构", Rect(100, 60, 210, 40));
  addLabel(*root, {}, Rect(10, 110, 90, 40), "账号类型");
  accuntTypeTextField_ =
      addField<CustomTextField>(*root, "accuntTypeTextField", "请选择账号类型", Rect(100, 110, 210, 40));
  addLabel(*root, {}, Rect(10, 160, 90, 40), "账单条码");
  accountTextField_ =
      addField<CustomTextField>(*root, "accountTextField", "请扫描账单条形码", Rect(100, 160, 210, 40));
  // Held for the bill-detail query, which no control sends: the order needs no bill month.
  billDateTextField_ =
      addField<CustomTextField>(*root, "billDateTextField", "请选择账单月份", Rect(100, 210, 210, 40));
  // Must stay hidden: amtLabel starts at the same height (y 210), so the two would be drawn over
  // each other.
  billDateTextField_->setHidden(true);
  amtLabel_ = addLabel(*root, "amtLabel", Rect(10, 210, 300, 24));
  dateLabel_ = addLabel(*root, "dateLabel", Rect(10, 238, 300, 24));
  nextBtn_ = withdrawal::addMainButton(*root, "nextBtn", "下一步", Rect(10, 280, 300, 44));
  nextBtn_->addTarget(TouchUpInside, screenAction(this, &GongJiaoViewController::doneAction), this);
  setView(root);
}

void GongJiaoViewController::viewDidLoad() {
  TopUpForm::viewDidLoad();
  // Needs nextBtn_, which loadView has made by now.
  setUpForm(kTitle, std::string("gongjiao"), *nextBtn_);
  // The tags tell the picker callbacks which field is being filled. accountTextField_ gets none,
  // as it is recognised by its address and opens no picker.
  payTypeTextField_->setTag(kPayTypeTag);
  payCompanyTextField_->setTag(kCompanyTag);
  accuntTypeTextField_->setTag(kAccountTypeTag);
  billDateTextField_->setTag(kBillDateTag);
  for (auto* field : {payTypeTextField_.get(), payCompanyTextField_.get(), accuntTypeTextField_.get(),
                      accountTextField_.get(), billDateTextField_.get()})
    field->setDelegate(this);
  // Set before requestCompanyCode, which sends payType_ as the kind of bill whose companies are
  // wanted.
  payType_ = kGjDefaultPayType;
  accuntType_ = kGjDefaultAccountType;
  payTypeTextField_->setText(kGjDefaultPayTypeName);
  accuntTypeTextField_->setText(kGjDefaultAccountTypeName);
  requestCompanyCode();
}

void GongJiaoViewController::requestCompanyCode() {
  if (ModelTradeControl::skipByRequest(services::switchKey(kOperation))) return;
  // The old list, the company choice and the scan go before the request is sent, so that companies
  // of another kind cannot be picked while the reply is on its way.
  payCompanyDic_ = Value::dict();
  payCompanyTextField_->setText("");
  payCompany_.clear();
  clearAmtDateLabel();
  PyConn::AsyncRequest(
      requestDelegate(),
      Value::dict({{"application", kOperation}, {"bill_type", payType_}, {"obj_loading", kLoading}}));
}

void GongJiaoViewController::queryPublicUtilities() {
  if (ModelTradeControl::skipByRequest(services::switchKey(kDetailOperation))) return;
  PyConn::AsyncRequest(requestDelegate(), Value::dict({{"application", kDetailOperation},
                                                       {"bill_type", payType_},
                                                       {"bill_org_code", payCompany_},
                                                       {"bill_no_type", accuntType_},
                                                       {"bill_bar_code", accountTextField_->text()},
                                                       {"bill_date", billDateTextField_->text()},
                                                       {"mobileNo", loggedInMobile()},
                                                       {"obj_loading", kLoading}}));
}

// A missing or unreadable reply shows the network error; a reply to an operation other than the
// company list is dropped without a message.
void GongJiaoViewController::requestFinished(const PyRequestRef& request) {
  auto reply = request ? parseRequest(*request) : std::nullopt;
  if (!reply) return showErrorMsg(topup::kNetworkError);
  if (reply->getString("application") == kOperation) handelChargeOrganizationCode(*reply);
}

// Success is tested twice, first for the reply as a whole (respCode) and then for the operation's
// own result (resultCode), each with its own message text. The list is filled into payCompanyDic_,
// which requestCompanyCode emptied beforehand.
void GongJiaoViewController::handelChargeOrganizationCode(const Value& reply) {
  if (reply.getString("respCode") != services::kOk) return showErrorMsg(reply.getString("respDesc"));
  const Value& result = reply["result"];
  if (result.getString("resultCode") != services::kOk) return showErrorMsg(result.getString("message"));
  const Value& bean = reply["resultBean"];
  if (!bean.isArray()) return;
  for (const auto& company : bean.asArray()) {
    if (!company.isDict()) return;  // an unreadable record ends the filling, without a message
    const std::string code = bills::recordText(company, "code");
    // The whole record is kept under its code, since the picker hands back both: the code becomes
    // payCompany_ and the record supplies the bar-code layout. A record without a code is left
    // out, and of two with the same code the later one stays.
    if (!code.empty()) payCompanyDic_[code] = company;
  }
}

// Returns false on every path, so the field itself never enters editing; its text is set by the
// scanner or picker callbacks instead.
bool GongJiaoViewController::textFieldShouldBeginEditing(TextField& field) {
  if (&field == accountTextField_.get()) {
    barCodeAction();
    return false;
  }
  endEditing();
  // Stored before the picker is shown, because title, list, current key and the handling of the
  // choice all depend on it.
  textFieldType_ = field.tag();
  // Only the company list is tested, as it comes from the server and may have failed or not yet
  // arrived.
  if (textFieldType_ == kCompanyTag && payCompanyDic_.empty()) {
    showErrorMsg(kNoData);
    return false;
  }
  showPickerView();
  return false;
}

void GongJiaoViewController::showPickerView() {
  auto* nav = navigationController();
  // Outside a navigation stack there is no controller's view to cover: the screen's own view hosts it.
  PickerShadowView::coverOnce(pickerShadowView_, nav ? nav->view() : view(),
                              static_cast<CustomPickerViewDelegate*>(this));
  pickerShadowView_->setPickerType(textFieldType_ == kBillDateTag ? 1 : 0);
  pickerShadowView_->setAnimationType(1);
  pickerShadowView_->showContentView(true);
}

void GongJiaoViewController::datePickerView(DatePickerView&, WallTime date) {
  hidePicker();
  // A date in March 2024 becomes "202403", the same form as BillCode's month.
  billDateTextField_->setText(DateText::format(date, "yyyyMM"));
}

void GongJiaoViewController::viewDidDisappear(bool animated) {
  TopUpForm::viewDidDisappear(animated);
  if (auto* nav = navigationController()) {
    for (const auto& screen : nav->viewControllers())
      if (screen.get() == this) return;  // only covered (by the scanner)
  }
  // The shade lies on the navigation controller's view, not this screen's: left there, every
  // visit would add one more hidden shade with its picker for as long as the stack lives.
  if (pickerShadowView_) pickerShadowView_->removeFromSuperview();
}

GongJiaoViewController::~GongJiaoViewController() {
  // The same shade, when the screen goes without leaving a stack first.
  if (pickerShadowView_) pickerShadowView_->removeFromSuperview();
}

std::string GongJiaoViewController::customPickerViewTitle(CustomPickerView&) {
  switch (textFieldType_) {
    case kPayTypeTag:
      return "缴费类型";
    case kCompanyTag:
      return "收费机构";
    case kAccountTypeTag:
      return "账号类型";
    default:
      return "未知";
  }
}

// Gives a single column for the field being filled, which is why customPickerView reads just the
// first key and value.
Value GongJiaoViewController::customPickerSourceArray(CustomPickerView&) {
  Value source = Value::dict();
  if (textFieldType_ == kPayTypeTag)
    source = getDataList("GongJiaoPayType");
  else if (textFieldType_ == kCompanyTag)
    source = payCompanyDic_;
  else if (textFieldType_ == kAccountTypeTag)
    source = getDataList("GongJiaoAccountType");
  // A package list that is missing shows an empty column: a column of no dictionary would crash the picker.
  return Value::array({source.isDict() ? source : Value::dict()});
}

// The key currently held for the field being filled; for the company it is empty until one has
// been picked.
std::optional<std::string> GongJiaoViewController::customPickerViewKey(CustomPickerView&, int) {
  switch (textFieldType_) {
    case kPayTypeTag:
      return payType_;
    case kCompanyTag:
      return payCompany_;
    case kAccountTypeTag:
      return accuntType_;
    default:
      return std::string();
  }
}

void GongJiaoViewController::customPickerView(CustomPickerView&, const std::vector<std::string>& keys,
                                              const std::vector<Value>& values) {
  hidePicker();
  // A choice without a column names nothing to take; reading its first entry would crash.
  if (keys.empty() || values.empty()) return;
  const std::string name = pickedTitle(values.front());
  switch (textFieldType_) {
    case kPayTypeTag:
      payTypeTextField_->setText(name);
      // Must precede requestCompanyCode, which reads payType_ for its request and also clears the
      // company and the scan.
      payType_ = keys.front();
      requestCompanyCode();
      break;
    case kCompanyTag:
      if (values.front().isDict()) selectCompanyDic_ = values.front();
      payCompanyTextField_->setText(name);
      payCompany_ = keys.front();
      // The amount and month were cut out with the former company's layout and mean nothing under
      // another, so the bill has to be scanned again.
      clearAmtDateLabel();
      break;
    case kAccountTypeTag:
      // The scan is kept here, because reading a code depends on the company's record and not on
      // the account type.
      accuntTypeTextField_->setText(name);
      accuntType_ = keys.front();
      break;
    default:
      break;
  }
}

void GongJiaoViewController::barCodeAction() {
  // The former bill is cleared before the scanner opens, so leaving it without a code leaves the
  // field empty and doneAction refuses to go on.
  clearAmtDateLabel();
  auto* nav = navigationController();
  // A screen outside a navigation stack has nowhere to push the scanner (no controller to ask).
  if (!nav) return;
  auto scan = std::make_shared<ZbarScanViewController>();
  scan->setDelegate(this);
  scan->setHidesBottomBarWhenPushed(true);
  nav->pushViewController(scan, true);
}

// For example, with clength "10", cdate "0-3" and cmoney "4-9", the code "2403001250" read in May
// 2024 gives the month "202403" and the amount "001250", which is 1250 fen.
void GongJiaoViewController::zbarcodeReaded(const std::string& text) {
  // Closes the scan screen above this one (and never this screen itself).
  if (auto* nav = navigationController(); nav && nav->topViewController() != this)
    nav->popToViewController(this, true);
  // A code that does not fit the company's layout, or a record without a usable layout, is
  // refused as a whole: nothing of it is shown.
  auto bill = BillCode::read(selectCompanyDic_, text, DateText::format(Clock::wallNow(), "yyyy-MM"));
  if (!bill) return remindBillCodeValid();
  accountTextField_->setText(bill->barCode);
  billAmt_ = bill->fen;
  amtLabel_->setText("金额：" + yuanTextOfFen(billAmt_) + "元");
  billDateStr_ = bill->month;
  dateLabel_->setText("账期：" + billDateStr_);
}

// Clears shown texts and held values together: doneAction takes a filled account field as proof of
// a read bill, so no amount or month may stay behind without its code, nor a code without them.
void GongJiaoViewController::clearAmtDateLabel() {
  accountTextField_->setText("");
  amtLabel_->setText("");
  billDateStr_.clear();
  dateLabel_->setText("");
  billAmt_ = 0;
}

void GongJiaoViewController::remindBillCodeValid() {
  clearAmtDateLabel();
  std::string message = kInvalidBill;
  // kInvalidBill has to keep its "%@": without it find gives npos and replace throws. The company
  // field is not touched by the clearing above, so its name is still there to insert.
  message.replace(message.find("%@"), 2, payCompanyTextField_->text());
  AlertView::make(kAlertTitle, message, nullptr, std::string("确定"))->show();
}

// Reports the first missing choice in the order of the form, using the field's placeholder as the
// message: without a company it shows "请选择收费机构".
void GongJiaoViewController::doneAction() {
  for (const auto& [value, field] :
       {std::pair(&payType_, payTypeTextField_.get()), std::pair(&payCompany_, payCompanyTextField_.get()),
        std::pair(&accuntType_, accuntTypeTextField_.get())})
    if (value->empty()) return showErrorMsg(field->placeholder());
  // The field holds a code only after a scan that fitted; its amount is not tested (0 fen included).
  if (accountTextField_->text().empty()) return showErrorMsg(accountTextField_->placeholder());
  const std::string barCode = accountTextField_->text();
  handOff([&](ModelRQOrder& order) {
    order.merchantName = kTitle;
    order.merchantId = kMerchantId;
    order.productId = "0000000000";
    order.orderAmount = billAmt_;
    order.orderDesc = barCode;
    // The fields are told apart by position and the last one is followed by a bar too, as in
    // "04|3|C1|2403001250|202403|" for a company with code "C1".
    order.orderRemark =
        payType_ + "|" + accuntType_ + "|" + payCompany_ + "|" + barCode + "|" + billDateStr_ + "|";
    order.payTypeDics = Value::dict({{kPayTypeCard, kPayTypeCardLabel}});
  });
}

}  // namespace lumo
