/*
 * Builds the repayment form for one card, asks the server whether that card may be repaid in real
 * time, and turns the form into an order. The reply to the check sets realtime_ and may lock the
 * real-time button, while the user's pick lives in the selected state of the two buttons. nextStep
 * validates the input, compares pick and permission, and reaches pushToOrder directly or through a
 * confirmation alert. The card has to be set before the view loads, because viewDidLoad fills the
 * fields from it once.
 */
#include "services/CreditcardPaymentViewController.h"

#include "foundation/records/ModelRQOrder.h"
#include "foundation/records/ModelTradeControl.h"
#include "foundation/records/ModelUserInfo.h"
#include "foundation/services/Utils.h"
#include "payment/OrderFormViewController.h"
#include "payment/PaymentTexts.h"
#include "platform/core/RunLoop.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "services/ServicesTexts.h"
#include "shell/ScreenAction.h"
#include "shell/ShellConstants.h"
#include "withdrawal/WithdrawalViews.h"

namespace lumo {

using namespace lumo::platform;
using namespace lumo::services;
using withdrawal::addButton;
using withdrawal::addField;
using withdrawal::addLabel;
using withdrawal::addMainButton;

CreditcardPaymentViewController::CreditcardPaymentViewController()
    : LumoViewController("CreditcardPaymentViewController") {}

void CreditcardPaymentViewController::loadView() {
  auto root = std::make_shared<View>(Rect(0, 0, 320, 568));
  scrollView_ = withdrawal::addFormScroll(*root, "scrollView");
  View& form = *scrollView_;
  // The card section: holder, number and amount.
  sectionView1_ = std::make_shared<View>(Rect(0, 0, 320, 150));
  sectionView1_->setOutletName("sectionView1");
  form.addSubview(sectionView1_);
  View& section = *sectionView1_;
  addLabel(section, {}, Rect(10, 10, 90, 40), "持卡人");
  cardNameTxt_ = addField(section, "cardNameTxt", "请输入持卡人姓名", Rect(100, 10, 210, 40));
  addLabel(section, {}, Rect(10, 60, 90, 40), "信用卡号");
  cardNumberTxt_ = addField(section, "cardNumberTxt", {}, Rect(100, 60, 210, 40));
  // The number is display only, so nextStep and pushToOrder take it from card_. The holder's name
  // stays editable and is read back from its field.
  cardNumberTxt_->setEnabled(false);
  addLabel(section, {}, Rect(10, 110, 90, 40), "还款金额");
  moneyTxt_ = addField<MoneyTextField>(section, "moneyTxt", "请输入还款金额", Rect(100, 110, 210, 40));
  // Mind the numbering: checkIcon2_ is the mark beside the real-time button, checkIcon_ the one
  // beside the ordinary button. paymentTypeClick relies on this pairing.
  checkIcon2_ = std::make_shared<ImageView>(Rect(10, 170, 20, 20));
  checkIcon2_->setOutletName("checkIcon2");
  form.addSubview(checkIcon2_);
  realtimePayment_ = addButton(form, "realtimePayment", "实时还款", Rect(30, 160, 120, 40));
  checkIcon_ = std::make_shared<ImageView>(Rect(160, 170, 20, 20));
  checkIcon_->setOutletName("checkIcon");
  form.addSubview(checkIcon_);
  notRealtimePayment_ = addButton(form, "notRealtimePayment", "普通还款", Rect(180, 160, 120, 40));
  paymentBtn_ = addMainButton(form, "paymentBtn", "立即还款", Rect(10, 220, 300, 44));
  withdrawal::fitFormContent(*scrollView_);
  setView(root);
}

void CreditcardPaymentViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  setTitle(kRepaymentTitle);
  initBackTitle(std::string("back"));
  moneyTxt_->setMaxNumber(std::string("500000"));
  cardNameTxt_->setText(card_.cardUserName.value_or(""));
  cardNumberTxt_->setText(Utils::newCardString(card_.cardCardNo.value_or("")));
  paymentBtn_->addTarget(TouchUpInside, screenAction(this, &CreditcardPaymentViewController::nextStep), this);
  realtimePayment_->addTarget(TouchUpInside,
                              screenAction(this, &CreditcardPaymentViewController::realtimeClick), this);
  notRealtimePayment_->addTarget(TouchUpInside,
                                 screenAction(this, &CreditcardPaymentViewController::ordinaryClick), this);
  requestCheckCard();
  realtimePayment_->setEnabled(true);
  // Real time is preselected as a choice, not as a permission: realtime_ starts false and only a
  // reply with mode 01 sets it.
  paymentTypeClick(realtimePayment_.get());
}

void CreditcardPaymentViewController::requestCheckCard() {
  // When the switch skips the query, no reply sets realtime_, so a real-time repayment has to pass
  // the confirmation in nextStep.
  if (ModelTradeControl::skipByRequest(switchKey("QueryCreditInfo"))) return;
  PyConn::AsyncRequest(requestDelegate(),
                       Value::dict({{"application", "QueryCreditInfo"},
                                    {"mobileNo", OrderFormViewController::loggedInMobile()},
                                    {"realName", card_.cardUserName.value_or("")},
                                    {"accountNo", card_.cardCardNo.value_or("")},
                                    {"obj_loading", "正在检查卡号，请稍等"}}));
}

void CreditcardPaymentViewController::requestFinished(const PyRequestRef& request) {
  auto reply = request ? parseRequest(*request) : std::nullopt;
  // A null request and an unreadable reply end in the same network message.
  if (!reply) return showErrorMsg(kNetworkErrorText);
  if (reply->getString("application") == "QueryCreditInfo")
    handleQueryCreditInfo(*reply);
  else
    showErrorMsg(reply->getString("respDesc"));
}

void CreditcardPaymentViewController::handleQueryCreditInfo(const Value& reply) {
  if (reply.getString("respCode") != kOk) {
    showErrorMsg(reply.getString("respDesc"));
    // The delay leaves the reason readable for two seconds before the screen is popped.
    RunLoop::main().postDelayed(seconds(2.0), screenAction(this, &CreditcardPaymentViewController::popUpView),
                                this, "popUpView");
    return;
  }
  // Mode 01 permits real time and leaves the current pick alone. Mode 02 locks the real-time
  // button and moves the pick to ordinary. Any other mode changes nothing, so realtime_ keeps its
  // value and the real-time button stays as it was.
  const std::string mode = reply.getString("payMode");
  if (mode == "01") {
    realtime_ = true;
    realtimePayment_->setEnabled(true);
  } else if (mode == "02") {
    realtime_ = false;
    realtimePayment_->setEnabled(false);
    paymentTypeClick(notRealtimePayment_.get());
  }
}

void CreditcardPaymentViewController::popUpView() {
  if (auto* nav = navigationController()) nav->popViewControllerAnimated(true);
}

void CreditcardPaymentViewController::paymentTypeClick(Button* sender) {
  // A sender other than the ordinary button counts as real time, so exactly one of the two buttons
  // is selected after the call.
  const bool ordinary = sender == notRealtimePayment_.get();
  checkIcon_->setImage(Image::named(ordinary ? "radio_a.png" : "radio.png"));
  checkIcon2_->setImage(Image::named(ordinary ? "radio.png" : "radio_a.png"));
  notRealtimePayment_->setSelected(ordinary);
  realtimePayment_->setSelected(!ordinary);
}

void CreditcardPaymentViewController::nextStep() {
  if (checkEmpty(*cardNameTxt_)) {
    showMessage("请输入持卡人姓名!", kPromptText, std::string("确定"), std::nullopt);
    return;
  }
  // The name goes into the comma-separated remark: a comma would shift its fields.
  if (cardNameTxt_->text().find(',') != std::string::npos) {
    showMessage(kNameWithComma, kPromptText, std::string("确定"), std::nullopt);
    return;
  }
  // The length is taken from the stored number, not from the formatted field: 11 characters are
  // refused, 12 pass, and a missing number counts as 0.
  if (card_.cardCardNo.value_or("").size() <= 11) {
    showMessage("请输入信用卡卡号!", kPromptText, std::string("确定"), std::nullopt);
    return;
  }
  if (moneyTxt_->money() == 0) return showErrorMsg("请输入正确的金额!");
  disableIpnut();
  // The question comes up only when real time is picked without the server's permission. The order
  // then waits for the alert callback, which knows this alert by its tag.
  if (!realtime_ && realtimePayment_->isSelected()) {
    auto alert = showMessage("本卡暂不支持实时还款，是否继续？", kPromptText, std::string("确定"),
                             std::string("取消"));
    alert->setTag(kConfirmTag);
    return;
  }
  pushToOrder();
}

void CreditcardPaymentViewController::disableIpnut() {
  for (TextField* f : {cardNameTxt_.get(), cardNumberTxt_.get(), static_cast<TextField*>(moneyTxt_.get())})
    f->resignFirstResponder();
}

void CreditcardPaymentViewController::alertView_clickedButtonAtIndex(AlertView& alert, int index) {
  // Comparing the button's title instead of its index keeps this independent of the button order.
  // Cancelling sends nothing and leaves the form filled in.
  if (alert.tag() == kConfirmTag && alert.buttonTitleAtIndex(index) == "确定") pushToOrder();
}

void CreditcardPaymentViewController::pushToOrder() {
  // One hand-off at a time: a second tap while the order request runs does nothing. The guard
  // follows the request itself, so an order request the trade switch stops or one answered under
  // another operation's name (both leave the completion uncalled) no longer leaves the form dead.
  if (ModelRQOrder::shareModelOrder()->isRequesting()) return;
  // The order is cleared first, so that an earlier order's fee code, card id or return screen never
  // reaches this repayment.
  auto order = OrderFormViewController::handOffOrder();
  order->merchantName = kRepaymentTitle;
  order->merchantId = kMerchantId;
  // The product id carries the kind of repayment: it ends in 0 for real time and in 1 for
  // ordinary, read from the button's selected state and not from realtime_.
  order->productId = realtimePayment_->isSelected() ? "0000000000" : "0000000001";
  order->orderAmount = moneyTxt_->money();
  order->orderDesc = card_.cardCardNo.value_or("");
  // Holder "Li" with repayment day "15" gives "Li,,,,15": five fields, the middle three empty.
  order->orderRemark = cardNameTxt_->text() + ",,,," + card_.repaymentDate;
  order->needHandsign = false;
  order->payTypeDics = Value::dict({{kPayTypeCard, kPayTypeCardLabel}});
  goOrderView();
}

}  // namespace lumo
