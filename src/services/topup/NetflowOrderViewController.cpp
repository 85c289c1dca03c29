/*
 * Builds a one-field form for a chosen package and turns it into a payment order in two steps.
 * nextAction checks the number and asks for confirmation; the alert's dismissal callback then
 * converts the price and fills the order through handOff. Both steps read product_, which must be
 * set before the view loads, because the title is built from it.
 */
#include "services/topup/NetflowOrderViewController.h"

#include "foundation/services/Money.h"
#include "foundation/services/Utilities.h"
#include "platform/ui/AlertView.h"
#include "services/topup/TopUpTexts.h"
#include "shell/ScreenAction.h"
#include "withdrawal/WithdrawalViews.h"

namespace lumo {

using namespace lumo::platform;

NetflowOrderViewController::NetflowOrderViewController() : TopUpForm("NetflowOrderViewController") {}

void NetflowOrderViewController::loadView() {
  auto root = std::make_shared<View>(Rect(0, 0, 320, 568));
  scrollView_ = std::make_shared<ScrollView>(root->bounds());
  scrollView_->setOutletName("scrollView");
  root->addSubview(scrollView_);
  withdrawal::addLabel(*scrollView_, {}, Rect(10, 10, 300, 30), "充值号码");
  phone_ = withdrawal::addField(*scrollView_, "phone", "请输入手机号码", Rect(10, 45, 300, 40));
  phone_->setKeyboardType(KeyboardType::NumberPad);
  phone_->setDelegate(this);
  nextBtn_ = withdrawal::addMainButton(*scrollView_, "nextBtn", "下一步", Rect(10, 100, 300, 44));
  nextBtn_->addTarget(TouchUpInside, screenAction(this, &NetflowOrderViewController::nextAction), this);
  setView(root);
}

void NetflowOrderViewController::viewDidLoad() {
  TopUpForm::viewDidLoad();
  // A package with name "100M" and money "10" gets the title "100M10元直充".
  setUpForm(product_.getString("name") + product_.getString("money") + "元直充", std::nullopt, *nextBtn_);
  // A blank left view 10 wide and 35 high, always shown: the text's inset.
  auto indent = std::make_shared<View>(Rect(0, 0, 10, 35));
  indent->setUserInteractionEnabled(false);
  phone_->setLeftView(indent);
  phone_->setLeftViewMode(ViewMode::Always);
  // Half a screen more to scroll, and a tap beside the field puts the keyboard away.
  scrollView_->setContentSize(Size{scrollView_->frame().width(), scrollView_->frame().height() * 1.5});
  scrollView_->addTapHandler(screenAction(this, &NetflowOrderViewController::resignKeyboard));
}

void NetflowOrderViewController::resignKeyboard() {
  phone_->resignFirstResponder();
}

bool NetflowOrderViewController::textFieldShouldReturn(TextField& field) {
  field.resignFirstResponder();
  return true;
}

// Empty is tested before the format so that each case gets its own message. Nothing is ordered
// here: the dismissal callback below recognises the confirm button by its title, so the text
// passed here and the text compared there must stay the same.
void NetflowOrderViewController::nextAction() {
  const std::string number = phone_->text();
  if (number.empty()) return showErrorMsg("请输入收款人手机号码!");
  if (!StringValide::isPhoneNumberString(number)) return showErrorMsg("请输入正确的手机号码!");
  showMessage("您确认向【" + number + "】充【" + product_.getString("money") + "】元流量吗？", "友情提示",
              std::string("取消"), std::string("确定"));
}

void NetflowOrderViewController::alertView_didDismissWithButtonIndex(AlertView& alert, int index) {
  // Matching by title keeps this independent of the button order; cancelling ends here and leaves
  // the form as it was.
  if (alert.buttonTitleAtIndex(index) != "确定") return;
  // The price is read exactly: a package of "29.9" costs 2990 fen, not 2900.
  const auto fen = fenOfYuanText(product_.getString("money"));
  // A price that is no positive amount would order a payment of nothing: the order is refused.
  if (!fen || *fen <= 0) return showErrorMsg("商品价格有误");
  const std::string number = phone_->text();
  // The lambda holds fen and number by reference, so it is valid only while this method runs.
  // mobileNo is the logged-in user's number, while number is the phone to top up; the two may
  // differ.
  handOff([&](ModelRQOrder& order) {
    order.mobileNo = loggedInMobile();
    order.merchantName = topup::kNetflowTitle;
    order.merchantId = kMerchantId;
    order.productId = "0000000000";
    order.orderAmount = *fen;
    order.orderDesc = number;
    order.orderRemark = number;
    order.blesstype = product_.getString("id");
    order.payTypeDics = accountOrCardPayTypes();
  });
}

}  // namespace lumo
