#pragma once
// Every field whose number sets an amount to pay, and the screens that hold them opened as the
// application opens them: the amounts in yuan and the counts (Q coins, game card pieces, gift
// cards) that a price is multiplied by. The "即收款" form's amount is not one of them: it sets
// nothing to pay and is a plain text field (tests/payment/PaymentFormsTest.cpp).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/records/ModelBankCard.h"
#include "foundation/records/ModelUserInfo.h"
#include "mall/MyShopScreens.h"
#include "mall/gift/GiftSendingVC.h"
#include "payment/AccountPaymentViewController.h"
#include "payment/LargeGatherViewController.h"
#include "payment/PaymentViewController.h"
#include "payment/TransViewController.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/TextView.h"
#include "services/CreditcardPaymentViewController.h"
#include "services/TransferViewController.h"
#include "services/giftcard/ShoppingCardViewController.h"
#include "services/topup/GameDetailViewController.h"
#include "services/topup/JiFenChargeViewController.h"
#include "services/topup/QQCoinViewController.h"
#include "support/AppTest.h"
#include "travel/TextEditViewController.h"
#include "withdrawal/WithdrawViewController.h"

namespace lumo::testing {

struct MoneyField {
  // An amount in yuan, an amount in whole yuan (a number pad: no point), a count.
  enum class Kind { Amount, WholeYuan, Count };
  const char* screen;
  const char* field;
  Kind kind;
  // The largest value typing takes: yuan for an amount (none: the largest amount there is),
  // pieces for a count (none: the form checks the range when it goes on).
  std::optional<int64_t> most;
  // A count as its messages call it.
  const char* countName;
  std::function<void()> open;
};

// The operator and the logged-in user those screens need, and their fields.
class MoneyFieldScreens : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    useOperator();
    ModelUserInfo::setUserInfoDic(platform::Value::dict(
        {{"mobileNo", "13800138000"}, {"realName", "陈七"}, {"token", "t"}, {"userType", "00"}}));
    operatorFake.reply("QueryCreditInfo", R"({"respCode":"0000","payMode":"01"})");
    platform::UserDefaults::standard().set("shoppingCardType", platform::Value("京东E卡"));
  }
  // Shows `screen` and lets its first requests be answered.
  void open(platform::ViewControllerRef screen) {
    showInStack(std::move(screen));
    idle();
  }
  // The text of the field or text area called `name`.
  std::string textOf(const std::string& name) {
    auto* v = driver.find(name);
    if (auto* f = dynamic_cast<platform::TextField*>(v)) return f->text();
    if (auto* a = dynamic_cast<platform::TextView*>(v)) return a->text();
    return "(no field " + name + ")";
  }

  std::vector<MoneyField> moneyFields() {
    using platform::Value;
    using Kind = MoneyField::Kind;
    ModelBankCard card;
    card.cardCardNo = "6225880012345675";
    card.cardUserName = "陈七";
    card.cardBankName = "招商银行";
    auto show = [this](platform::ViewControllerRef screen) { open(std::move(screen)); };
    auto transfer = [=](int viewType) {
      return [=] {
        auto form = std::make_shared<TransferViewController>();
        form->setViewType(viewType);
        form->setTheBankCard(card);
        show(form);
      };
    };
    return {
        {"付款", "moneyTxt", Kind::Amount, 50000, "",
         [=] { show(std::make_shared<PaymentViewController>()); }},
        {"账户付款", "moneyTxt", Kind::Amount, 100000, "",
         [=] { show(std::make_shared<AccountPaymentViewController>()); }},
        {"大额收款", "moneyTextField", Kind::Amount, 100000, "",
         [=] { show(std::make_shared<LargeGatherViewController>()); }},
        {"ATM转账", "转账金额", Kind::Amount, std::nullopt, "",
         [=] {
           auto form = std::make_shared<SuperTransViewController>();
           form->setMenuItem(Value::dict({{"transType", "1"}}));
           show(form);
         }},
        {"转账汇款", "moneyTxt", Kind::Amount, 50000, "", transfer(1)},
        {"极速转账", "moneyTxt", Kind::Amount, 100000, "", transfer(2)},
        {"信用卡还款", "moneyTxt", Kind::Amount, 500000, "",
         [=] {
           auto form = std::make_shared<CreditcardPaymentViewController>();
           form->setTheCreditCard(card);
           show(form);
         }},
        {"积分充值", "moneyTxt", Kind::WholeYuan, 10000, "",
         [=] { show(std::make_shared<JiFenChargeViewController>()); }},
        {"发红包", "txtFieldMoney", Kind::Amount, 50000, "",
         [=] { show(std::make_shared<GiftSendingVC>()); }},
        {"提款", "withdrawMoneyTxt", Kind::Amount, 200000, "",
         [=] {
           auto form = std::make_shared<WithdrawViewController>();
           form->setBankcard(card);
           show(form);
         }},
        {"商品单价", "textView", Kind::Amount, std::nullopt, "",
         [this, show] {
           auto form = std::make_shared<GoodAddViewController>();
           show(form);
           form->tableView_didSelectRowAtIndexPath(form->tableView(), {0, GoodAddViewController::kPriceRow});
           idle();
         }},
        {"Q币充值", "qBNumTextField", Kind::Count, 100, "Q币数量",
         [=] { show(std::make_shared<QQCoinViewController>()); }},
        {"QQ飞车点券", "chargeNumTextField", Kind::Count, 100, "充值数量",
         [=] {
           auto form = std::make_shared<GameDetailViewController>();
           form->setGameDetailDic(Value::dict({{"cardid", "220612"},
                                               {"cardname", "QQ飞车点券"},
                                               {"pervalue", "0.95"},
                                               {"accountdesc", "QQ号"},
                                               {"amounts", "1-100"}}));
           show(form);
         }},
        {"京东E卡", "amounts", Kind::Count, std::nullopt, "",
         [=] {
           auto form = std::make_shared<ShoppingCardPayViewController>();
           form->setProduct(Value::dict({{"cardname", "京东E卡1000元"},
                                         {"amounts", "1-10"},
                                         {"innum", "50"},
                                         {"agentprice", "1,000.50"},
                                         {"cardid", "102"}}));
           show(form);
         }},
    };
  }
};

}  // namespace lumo::testing
