#include "services/topup/QQCoinViewController.h"

#include "platform/ui/NavigationController.h"
#include "services/topup/TopUpTexts.h"
#include "shell/ScreenAction.h"
#include "withdrawal/FormRootView.h"
#include "withdrawal/WithdrawalViews.h"

namespace lumo {

using namespace lumo::platform;
using withdrawal::addField;
using withdrawal::addLabel;

QQCoinViewController::QQCoinViewController() : TopUpForm("QQCoinViewController") {}

void QQCoinViewController::loadView() {
  // A touch outside the fields puts the keyboard away.
  auto root = std::make_shared<withdrawal::FormRootView>(Rect(0, 0, 320, 568));
  addLabel(*root, {}, Rect(10, 10, 90, 40), "QQ号码");
  qq_ = addField<NumberTextField>(*root, "QQTextField", "请输入QQ号", Rect(100, 10, 210, 40));
  addLabel(*root, {}, Rect(10, 60, 90, 40), "确认QQ号");
  qq2_ = addField<NumberTextField>(*root, "QQ2TextField", "请再次输入QQ号", Rect(100, 60, 210, 40));
  addLabel(*root, {}, Rect(10, 110, 90, 40), "充值数量");
  coins_ = addField<NumberTextField>(*root, "qBNumTextField", "请输入充值的Q币数量", Rect(100, 110, 210, 40));
  nextBtn_ = withdrawal::addMainButton(*root, "nextBtn", "下一步", Rect(10, 170, 300, 44));
  nextBtn_->addTarget(TouchUpInside, screenAction(this, &QQCoinViewController::doAction), this);
  setView(root);
}

void QQCoinViewController::viewDidLoad() {
  TopUpForm::viewDidLoad();
  setUpForm(topup::kQqTitle, std::nullopt, *nextBtn_);
  if (auto* nav = navigationController()) nav->setNavigationBarHidden(false, false);
  qq_->setMaxNumber(std::string("8888888888888"));
  qq2_->setMaxNumber(std::string("8888888888888"));
  coins_->setMaxNumber(std::string("100"));
  // Every count that sets the money takes a paste whole or not at all (an earlier decision for all
  // such fields), so a pasted "1.5" is never read as 1 coin.
  coins_->setCountName(std::string("Q币数量"));
  for (auto* field : {qq_.get(), qq2_.get(), coins_.get()}) field->setKeyboardType(KeyboardType::NumberPad);
}

void QQCoinViewController::doAction() {
  const std::string qq = qq_->text();
  const int64_t coins = topup::leadingWhole(coins_->text());
  const char* problem = nullptr;
  if (qq.size() < 5)
    problem = "请输入QQ号";
  else if (qq2_->text().empty())
    problem = "请再次输入QQ号";
  else if (qq != qq2_->text())
    problem = "两次输入的QQ号不一致";
  else if (coins == 0)
    problem = "请输入充值的Q币数量";
  if (problem) return showErrorMsg(problem);
  // Unlike a bare hand-off, this one sets order type 1 and no signature: an earlier balance
  // enquiry's type would otherwise make this order an enquiry.
  handOff([&](ModelRQOrder& order) {
    order.merchantId = kMerchantId;
    order.merchantName = topup::kQqTitle;
    order.productId = "0000000000";
    order.orderAmount = coins * 100;
    order.orderDesc = qq;
    order.orderRemark = "";
    order.payTypeDics = accountOrCardPayTypes();
  });
}

}  // namespace lumo
