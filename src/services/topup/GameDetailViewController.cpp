#include "services/topup/GameDetailViewController.h"

#include "services/topup/TopUpTexts.h"
#include "shell/ScreenAction.h"
#include "withdrawal/FormRootView.h"
#include "withdrawal/WithdrawalViews.h"

namespace lumo {

using namespace lumo::platform;
using withdrawal::addField;
using withdrawal::addLabel;

GameDetailViewController::GameDetailViewController() : BaseChargeViewController("GameDetailViewController") {}

void GameDetailViewController::loadView() {
  // A touch outside the fields puts the keyboard away.
  auto root = std::make_shared<withdrawal::FormRootView>(Rect(0, 0, 320, 568));
  priceLabel_ = addLabel(*root, "priceLabel", Rect(10, 10, 300, 30));
  addLabel(*root, {}, Rect(10, 50, 90, 40), "充值账号");
  account_ = addField(*root, "desAccountTextField", {}, Rect(100, 50, 210, 40));
  addLabel(*root, {}, Rect(10, 100, 90, 40), "确认账号");
  account2_ = addField(*root, "desAccountTextField2", {}, Rect(100, 100, 210, 40));
  addLabel(*root, {}, Rect(10, 150, 90, 40), "充值面额");
  chargeSegments_ = addField(*root, "chargeSegmentsTextField", "请选择", Rect(100, 150, 210, 40));
  addLabel(*root, {}, Rect(10, 200, 90, 40), "充值数量");
  chargeNum_ = addField<NumberTextField>(*root, "chargeNumTextField", {}, Rect(100, 200, 210, 40));
  // Every count that sets the money takes a paste whole or not at all (an earlier decision for all
  // such fields), so a pasted "1.5" is never read as 1 card.
  chargeNum_->setCountName(std::string("充值数量"));
  nextBtn_ = withdrawal::addMainButton(*root, "nextBtn", "下一步", Rect(10, 260, 300, 44));
  nextBtn_->addTarget(TouchUpInside, screenAction(this, &GameDetailViewController::submitAction), this);
  setView(root);
}

void GameDetailViewController::viewDidLoad() {
  BaseChargeViewController::viewDidLoad();
  setUpForm(gameDetailDic_.getString("cardname"), std::nullopt, *nextBtn_);
  initElements();
}

void GameDetailViewController::initElements() {
  priceLabel_->setText("单价：" + gameDetailDic_.getString("pervalue") + "元");
  const std::string what = gameDetailDic_.getString("accountdesc");
  account_->setPlaceholder("请输入" + what);
  account2_->setPlaceholder("请再次输入" + what);
  chargeNum_->setPlaceholder("请输入充值数量");
  chargeNum_->setKeyboardType(KeyboardType::NumberPad);
  const std::string amounts = gameDetailDic_.getString("amounts");
  const std::string first = amounts.substr(0, amounts.find(','));
  if (!first.empty()) {
    chargeSegments_->setText(first);
    setMinMaxValue(first);
  }
}

Value GameDetailViewController::customPickerSourceArray(CustomPickerView&) {
  return Value::array({avaliableList(gameDetailDic_.getString("amounts"))});
}

bool GameDetailViewController::checkElements() {
  std::string problem;
  if (account_->text().empty())
    problem = account_->placeholder();
  else if (account2_->text().empty())
    problem = account2_->placeholder();
  else if (account_->text() != account2_->text())
    problem = "两次输入的帐号不一致";
  else if (topup::leadingWhole(chargeNum_->text()) == 0)
    problem = "请选择充值数量";
  if (problem.empty()) return true;
  showErrorMsg(problem);
  return false;
}

void GameDetailViewController::submitAction() {
  // Nothing is handed over unless the form is complete: an order without account or quantity
  // would be paid for a charge the server cannot make.
  if (!checkElements()) return;
  const int64_t quantity = topup::leadingWhole(chargeNum_->text());
  const auto fen = topup::fenOfPriceTimes(gameDetailDic_.getString("pervalue"), quantity);
  // A price that cannot be read would hand over an order of no money at all.
  if (!fen || *fen <= 0) return showErrorMsg("商品价格有误");
  const std::string account = account_->text();
  handOff([&](ModelRQOrder& order) {
    order.merchantId = kMerchantId;
    order.merchantName = topup::kGameMerchantName;
    order.productId = "0000000000";
    order.orderAmount = *fen;
    order.orderDesc = account;
    order.orderRemark = title();
    order.cardnum = std::to_string(quantity);
    order.cardid = gameDetailDic_.getString("cardid");
    order.payTypeDics = accountOrCardPayTypes();
  });
}

}  // namespace lumo
