#include "withdrawal/WithdrawViewController.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "foundation/protocol/GlobalInfo.h"
#include "foundation/records/ModelTradeControl.h"
#include "foundation/records/ModelUserInfo.h"
#include "foundation/services/Money.h"
#include "foundation/services/Utilities.h"
#include "platform/ui/NavigationController.h"
#include "shell/ScreenAction.h"
#include "shell/ShellConstants.h"
#include "shell/VKBarButtonItem.h"
#include "shell/home/SHHELPView.h"
#include "shell/lists/SlidingSheet.h"
#include "withdrawal/WithdrawNextViewController.h"
#include "withdrawal/WithdrawalTexts.h"
#include "withdrawal/WithdrawalViews.h"

namespace lumo {

using namespace lumo::platform;
using namespace lumo::withdrawal;

namespace {

// The cash-type panel (a 40-point toolbar over a 216-point picker) shown with its lower edge on the
// bottom of the screen's view (416 points high under the bars on a 3.5-inch screen) and hidden just
// below it; 88 points lower on a 4-inch screen.
constexpr double kCashPanelHeight = SlidingSheet::kBarHeight + 216;
constexpr SlidingSheet kCashPanel{416 - kCashPanelHeight, 416};

std::string loginText(const std::string& key) {
  auto v = ModelUserInfo::valueOfUserInfoDicForKey(key);
  return v ? v->asString() : std::string();
}

// The balance in fen as the platform reads the reply's decimal text: the number at its start
// ("12345.00" and "12345" both give 12345; none gives 0), held to whole fen. A fraction of a fen
// is dropped, not rounded: every amount is whole fen, so the check of an amount against the
// balance is the same, and the label never shows a fen that could not be cashed out.
int64_t balanceFen(const std::string& text) {
  constexpr int64_t kMaxFen = 1'000'000'000'000'000;  // held there, never wrapped
  const std::string_view number = leadingDecimalNumber(text);
  size_t i = 0;
  const bool negative = i < number.size() && number[i] == '-';
  if (i < number.size() && (number[i] == '-' || number[i] == '+')) ++i;
  std::string digits;
  std::optional<size_t> point;
  for (; i < number.size() && number[i] != 'e' && number[i] != 'E'; ++i) {
    if (number[i] == '.')
      point = digits.size();
    else
      digits += number[i];
  }
  int64_t exponent = 0;
  if (i < number.size()) exponent = std::clamp<int64_t>(integerValue(number.substr(i + 1)), -1000, 1000);
  // The digits before the decimal point once the exponent has moved it.
  const int64_t whole = static_cast<int64_t>(point.value_or(digits.size())) + exponent;
  int64_t fen = 0;
  for (int64_t k = 0; k < whole; ++k) {
    const int digit = k < static_cast<int64_t>(digits.size()) ? digits[static_cast<size_t>(k)] - '0' : 0;
    if (fen > (kMaxFen - digit) / 10) {
      fen = kMaxFen;
      break;
    }
    fen = fen * 10 + digit;
  }
  return negative ? -fen : fen;
}

}  // namespace

WithdrawViewController::WithdrawViewController() : LumoViewController("WithdrawViewController") {}

void WithdrawViewController::loadView() {
  auto root = std::make_shared<View>(Rect(0, 0, 320, 568));
  scrollV_ = addFormScroll(*root, "scrollV");
  View& form = *scrollV_;
  // The card and holder panel's background.
  withdrawBg_ = std::make_shared<View>(Rect(0, 5, 320, 210));
  withdrawBg_->setOutletName("withdrawBg");
  withdrawBg_->setBackgroundColor(Color::white());
  form.addSubview(withdrawBg_);
  auto caption = [&form](const std::string& text, double y) {
    addLabel(form, {}, Rect(10, y, 90, 30), text);
  };
  caption("开户银行", 10);
  bankLabel_ = addLabel(form, "bankLabel", Rect(100, 10, 210, 30));
  caption("开户地区", 44);
  bankCityLabel_ = addLabel(form, "bankCityLabel", Rect(100, 44, 210, 30));
  caption("银行卡号", 78);
  cardNoLabel_ = addLabel(form, "cardNoLabel", Rect(100, 78, 210, 30));
  caption("账户名", 112);
  nameLabel_ = addLabel(form, "nameLabel", Rect(100, 112, 210, 30));
  caption("手机号", 146);
  phoneLabel_ = addLabel(form, "phoneLabel", Rect(100, 146, 210, 30));
  caption("可提现金额", 180);
  availableMoneyLabel_ = addLabel(form, "availableMoneyLabel", Rect(100, 180, 210, 30));
  withdrawMoneyTxt_ =
      addField<MoneyTextField>(form, "withdrawMoneyTxt", "请输入提款金额", Rect(10, 220, 300, 40));
  cashType_ = addField(form, "cashType", "请选择提现方式", Rect(10, 270, 300, 40));
  cashType_->setEnabled(false);
  cashTypeBtn_ = addButton(form, "cashTypeBtn", "提现方式", Rect(10, 270, 300, 40));
  // The cash-type picker of the layout, wired to this screen; it joins its panel when that is built.
  cashTypePickerView_ = std::make_shared<PickerView>(Rect(0, 40, 320, 216));
  cashTypePickerView_->setOutletName("cashTypePickerView");
  cashTypePickerView_->setDataSource(this);
  cashTypePickerView_->setDelegate(this);
  nextBtn_ = addMainButton(form, "nextBtn", "下一步", Rect(10, 330, 300, 44));
  // The form's help box under the button: the help text stored for "getmoney.mobileNo" (empty and
  // invisible while the help table has none).
  auto help = std::make_shared<SHHELPView>(Rect(10, 384, 300, 0), "getmoney.mobileNo", true);
  help->setOutletName("helpView");
  form.addSubview(help);
  fitFormContent(*scrollV_);
  setView(root);
}

void WithdrawViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  cashAvailableFen_.reset();
  setTitle("提款信息");
  initBackTitle(std::string("back"));
  withdrawMoneyTxt_->setMaxNumber(std::string("200000"));
  bankLabel_->setText(bankcard_.cardBankName.value_or(""));
  bankCityLabel_->setText(bankcard_.cardProv.value_or("") + " " + bankcard_.cardCity.value_or(""));
  cardNoLabel_->setText(GlobalInfo::mosaic(bankcard_.cardCardNo.value_or("")));
  nameLabel_->setText(loginText("realName"));
  phoneLabel_->setText(loginText("mobileNo"));
  cashTypeList_ = {"普通提现(免手续费)", "快速提现"};
  nextBtn_->addTarget(TouchUpInside, screenAction(this, &WithdrawViewController::nextBtnClick), this);
  cashTypeBtn_->addTarget(TouchUpInside, screenAction(this, &WithdrawViewController::showCashType), this);
  sendRequest();
}

void WithdrawViewController::viewDidAppear(bool animated) {
  LumoViewController::viewDidAppear(animated);
  // Every appearance starts again from the fast cash-out.
  pickerSelectedIndex_ = 1;
  refreshCachSelect();
  cashTypePickerView_->selectRow(1, 0, false);
}

void WithdrawViewController::sendRequest() {
  if (ModelTradeControl::skipByRequest(switchKey("TorvaAcctEnquiry"))) return;
  PyConn::AsyncRequest(requestDelegate(), Value::dict({{"application", "TorvaAcctEnquiry"},
                                                       {"mobileNo", loginText("mobileNo")},
                                                       {"acctType", "00"},
                                                       {"obj_loading", "正在获取可提现余额,请稍等..."}}));
}

void WithdrawViewController::requestFinished(const PyRequestRef& request) {
  auto reply = request ? parseRequest(*request) : std::nullopt;
  if (!reply) return showErrorMsg(kNetworkErrorText);
  if (reply->getString("application") == "TorvaAcctEnquiry")
    handleTorvaAcctEnquiry(*reply);
  else
    showErrorMsg(reply->getString("respDesc"));
}

void WithdrawViewController::handleTorvaAcctEnquiry(const Value& reply) {
  if (reply.getString("respCode") != kOk) return showErrorMsg(reply.getString("respDesc"));
  const int64_t fen = balanceFen(reply.getString("cashAvailableAmt"));
  cashAvailableFen_ = fen;
  availableMoneyLabel_->setText("￥" + yuanTextOfFen(fen));
}

void WithdrawViewController::nextBtnClick() {
  if (ModelTradeControl::skipByRequest(cashSwitchKey(cashTypeKey_))) return;
  // The balance in fen is read below; without it the check would read an empty value (a crash).
  if (isBlank(availableMoneyLabel_->text()) || !cashAvailableFen_) return showErrorMsg("请求进行中，请稍等");
  const int64_t amount = withdrawMoneyTxt_->money();
  if (isBlank(withdrawMoneyTxt_->text()) || amount < 1) return showErrorMsg("请输入提款金额");
  if (amount > *cashAvailableFen_) return showErrorMsg("可提现金额不足，请重新输入");
  if (cashType_->text().empty()) return showErrorMsg("请选择提现方式");
  auto next = std::make_shared<WithdrawNextViewController>();
  next->setBankcard(bankcard_);
  next->setCashTypeKey(cashTypeKey_);
  next->setTransAmt(amount);
  // Outside a navigation stack there is nothing to push on (a null stack: a crash).
  if (auto* nav = navigationController()) nav->pushViewController(next, true);
}

std::optional<std::string> WithdrawViewController::pickerView_titleForRow_forComponent(PickerView&, int row,
                                                                                       int) {
  // A row outside the list would read past its end (a crash).
  if (row < 0 || static_cast<size_t>(row) >= cashTypeList_.size()) return std::nullopt;
  return cashTypeList_[row];
}

void WithdrawViewController::showCashType() {
  view().endEditing(true);
  if (!dateView_) {
    dateView_ = std::make_shared<View>(Rect(0, kCashPanel.y(false), 320, kCashPanelHeight));
    dateView_->setOutletName("dateView");
    dateView_->setAlpha(0);
    auto title = std::make_shared<VKBarButtonItem>(BarButtonSystemItem::FlexibleSpace);
    title->setTitle(std::string("请选择提现方式"));
    dateView_->addSubview(SlidingSheet::toolbar(
        {std::make_shared<VKBarButtonItem>(std::string("取消"), BarButtonItemStyle::Bordered,
                                           screenAction(this, &WithdrawViewController::cancelSelectDate)),
         title,
         std::make_shared<VKBarButtonItem>(std::string("确定"), BarButtonItemStyle::Bordered,
                                           screenAction(this, &WithdrawViewController::confirmDate))}));
    cashTypePickerView_->setDataSource(this);
    cashTypePickerView_->setDelegate(this);
    cashTypePickerView_->setShowsSelectionIndicator(true);
    cashTypePickerView_->setBackgroundColor(Color::white());
    dateView_->addSubview(cashTypePickerView_);
    view().addSubview(dateView_);
  }
  showSelectView(*dateView_, true);
}

void WithdrawViewController::showSelectView(View& panel, bool shouldShow) {
  const bool show = shouldShow;
  std::weak_ptr<View> weak = panel.shared_from_this();
  View::animate(SlidingSheet::kSlideSeconds, [weak, show] {
    auto panel = weak.lock();
    if (!panel) return;
    Rect frame = panel->frame();
    frame.origin.y = kCashPanel.y(show);
    panel->setFrame(frame);
    panel->setAlpha(show ? 1 : 0);
  });
}

void WithdrawViewController::cancelSelectDate() {
  if (dateView_) showSelectView(*dateView_, false);
}

void WithdrawViewController::confirmDate() {
  refreshCachSelect();
  if (dateView_) showSelectView(*dateView_, false);
}

void WithdrawViewController::refreshCachSelect() {
  // An index outside the list would read past its end (a crash).
  if (pickerSelectedIndex_ < 0 || static_cast<size_t>(pickerSelectedIndex_) >= cashTypeList_.size()) return;
  cashType_->setText(cashTypeList_[pickerSelectedIndex_]);
  cashTypeKey_ = std::to_string(pickerSelectedIndex_);
}

}  // namespace lumo
