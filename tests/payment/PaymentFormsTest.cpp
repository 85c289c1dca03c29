// The payment and collection forms: the payee checks and lookup, the confirmation and the order
// each form hands to the payment flow, the wallet top-up and the collection form's checks.
#include <gtest/gtest.h>

#include "foundation/protocol/UiHooks.h"
#include "foundation/records/ModelRQOrder.h"
#include "foundation/records/ModelTradeControl.h"
#include "foundation/records/ModelUserInfo.h"
#include "payment/AccountPaymentViewController.h"
#include "payment/AlipayViewController.h"
#include "payment/LargeGatherViewController.h"
#include "payment/PaymentScreens.h"
#include "payment/PaymentViewController.h"
#include "payment/ReceiptViewController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TextField.h"
#include "platform/ui/UI.h"
#include "shell/LumoAppDelegate.h"
#include "shell/OEM.h"
#include "support/AppTest.h"

namespace lumo {
namespace {

using namespace lumo::platform;

constexpr const char* kUser = "13800000001";
constexpr const char* kPayee = "13900000002";

// The application launched with a user logged in; a form is pushed on its navigation stack.
class PaymentFormsTest : public testing::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    useOperator();
    ModelUserInfo::setUserOld();
    app = std::make_shared<LumoAppDelegate>();
    LumoAppDelegate::launch(app);
    registerPaymentScreens();
    ModelUserInfo::setUserInfoDic(Value::dict({{"mobileNo", kUser}, {"token", "T"}, {"realName", "李四"}}));
    operatorFake.reply("RequestOrder",
                       R"({"respCode":"0000","orderId":"D1","orderAmt":"100","realAmt":"100"})");
  }
  template <class Screen>
  std::shared_ptr<Screen> open() {
    auto screen = std::make_shared<Screen>();
    app->navigationController()->pushViewController(screen, false);
    driver.runUntilIdle();
    return screen;
  }
  TextField& field(const std::string& outlet) {
    auto* f = dynamic_cast<TextField*>(driver.find(outlet));
    EXPECT_NE(f, nullptr) << outlet << "\n" << driver.screenText();
    return *f;
  }
  std::vector<std::string> lookedUp() {
    std::vector<std::string> numbers;
    for (const auto& text : operatorFake.postedTexts("UserInfoQuery")) {
      const size_t b = text.find("<mobileNo>"), e = text.find("</mobileNo>");
      numbers.push_back(b == std::string::npos || e == std::string::npos ? ""
                                                                         : text.substr(b + 10, e - b - 10));
    }
    return numbers;
  }
  std::shared_ptr<LumoAppDelegate> app;
};

// Leaving a number field checks both numbers in order; only two equal mobile numbers are looked
// up, with the payee's number, not the user's.
TEST_F(PaymentFormsTest, ThePayeeIsLookedUpOnlyWhenBothNumbersAgree) {
  const struct {
    const char* first;
    const char* second;
    bool secondEnded;     // the second field ended editing (else the first)
    const char* message;  // toast, "" for none
    bool looksUp;
  } cases[] = {
      {kPayee, "", false, "", false},
      {kPayee, "", true, "请输入收款人手机号码!", false},
      {"", kPayee, true, "请输入收款人手机号码!", false},
      {"23900000002", "23900000002", true, "请输入正确的手机号！", false},
      {kPayee, "1390000000", false, "输入的手机号码少于11位。", false},
      {kPayee, "13900000003", true, "两次输入的手机号不一致！", false},
      {kPayee, kPayee, false, "", true},
  };
  operatorFake.reply("UserInfoQuery",
                     R"({"respCode":"0000","result":{"resultCode":"0000"},"resultBean":{"realName":"*五"}})");
  auto screen = open<PaymentViewController>();
  size_t lookups = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.first) + "/" + c.second);
    UiHooks::current().clearEffects();
    screen->recvPhoneTxt()->setText(c.first);
    screen->recvPhoneTxt2()->setText(c.second);
    screen->textFieldDidEndEditing(c.secondEnded ? *screen->recvPhoneTxt2() : *screen->recvPhoneTxt());
    idle();
    EXPECT_EQ(shortMessages(), *c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
    if (c.looksUp) ++lookups;
    ASSERT_EQ(lookedUp().size(), lookups);
  }
  EXPECT_EQ(lookedUp().back(), kPayee);
  EXPECT_EQ(screen->receiveName()->text(), "*五");
  // No edit starts beyond the eleventh character of a number field.
  for (TextField* f : {screen->recvPhoneTxt(), screen->recvPhoneTxt2()}) {
    EXPECT_TRUE(screen->textField(*f, {10, 0}, "1"));
    EXPECT_FALSE(screen->textField(*f, {11, 0}, "1"));
  }
}

// "付给自己" fills both fields with the user's own number and looks the user up; a refused lookup
// says the server's message, shows "--", and the payment still goes ahead.
TEST_F(PaymentFormsTest, ARefusedLookupShowsItsMessageAndThePaymentGoesOn) {
  operatorFake.reply("UserInfoQuery",
                     R"({"respCode":"0000","result":{"resultCode":"0099","message":"用户未注册"}})");
  auto screen = open<PaymentViewController>();
  screen->pickSelf();
  idle();
  EXPECT_EQ(screen->recvPhoneTxt()->text(), kUser);
  EXPECT_EQ(screen->recvPhoneTxt2()->text(), kUser);
  EXPECT_EQ(lookedUp(), std::vector<std::string>{kUser});
  EXPECT_EQ(shortMessages(), std::vector<std::string>{"用户未注册"});
  EXPECT_EQ(screen->receiveName()->text(), "--");

  ASSERT_TRUE(driver.type("moneyTxt", "12.5"));
  screen->moneyTxt()->resignFirstResponder();
  screen->pickMethodClick();
  screen->customPickerView(*std::make_shared<CustomPickerView>(), {"0000000007"}, {Value("还款")});
  screen->endEditing();
  UiHooks::current().clearEffects();
  screen->nextBtnClick();
  ASSERT_FALSE(driver.alerts().empty());
  EXPECT_EQ(driver.alerts().back().title, "友情提示");
  EXPECT_EQ(driver.alerts().back().message, std::string("您确认向【") + kUser + "】支付【￥12.50】元吗？");
}

// The lookup's answer is the server's: a refusal shows its "message" as it comes (an empty one
// too) and the name "--"; only a reply that cannot be read says the network error.
TEST_F(PaymentFormsTest, ALookupsRefusalIsTheServersWordsNeverANetworkError) {
  const struct {
    const char* reply;
    const char* says;
    const char* name;
  } cases[] = {
      {R"({"respCode":"0000","result":{"resultCode":"0099","message":"用户未注册"}})", "用户未注册", "--"},
      {R"({"respCode":"0000","result":{"resultCode":"0099","message":""}})", "", "--"},
      {R"({"respCode":"0000","result":{"resultCode":"0099"}})", "", "--"},
      {R"({"respCode":"0099","respDesc":"系统繁忙"})", "", "--"},
      {"<not a document", "网络错误，请稍后重试", ""},
  };
  auto screen = open<PaymentViewController>();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    operatorFake.reply("UserInfoQuery", c.reply);
    screen->receiveName()->setText("");
    UiHooks::current().clearEffects();
    screen->pickSelf();
    idle();
    EXPECT_EQ(shortMessages(), std::vector<std::string>{c.says});
    EXPECT_EQ(screen->receiveName()->text(), c.name);
  }
}

// The purpose is picked, and becomes the product id, except in the editions that pay without one.
// "取消" leaves the order as it was; "确定" writes it.
TEST_F(PaymentFormsTest, FaceToFacePaymentNeedsAPurposeOutsideThreeEditions) {
  const struct {
    const char* edition;
    const char* picked;     // purpose key picked, "" for none
    const char* message;    // toast of the send check, "" when the confirmation shows
    const char* productId;  // of the order
  } cases[] = {
      {"lumo", "", "请选择付款用途！", ""},
      {"lumopos", "", "", "0000000000"},
      {"lumo", "0000000007", "", "0000000007"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.edition) + " " + c.picked);
    OEM::shareInstance().setData(Value::dict({{"englishName", Value(c.edition)}}));
    auto screen = open<PaymentViewController>();
    EXPECT_EQ(driver.find("methodTxt") == nullptr, OEM::editionHidesPayPurpose());
    screen->recvPhoneTxt()->setText(kPayee);
    screen->recvPhoneTxt2()->setText(kPayee);
    ASSERT_TRUE(driver.type("moneyTxt", "20")) << driver.screenText();
    if (*c.picked) {
      screen->pickMethodClick();
      screen->customPickerView(*std::make_shared<CustomPickerView>(), {c.picked}, {Value("货款")});
    }
    screen->endEditing();
    EXPECT_EQ(screen->payMethods(), c.productId);
    UiHooks::current().clearEffects();
    const size_t alerts = driver.alerts().size();
    screen->nextBtnClick();
    if (*c.message) {
      EXPECT_EQ(shortMessages(), std::vector<std::string>{c.message});
      EXPECT_EQ(driver.alerts().size(), alerts);
    } else {
      ModelRQOrder::shareModelOrder()->orderDesc = "earlier";
      ASSERT_TRUE(driver.press("取消"));
      EXPECT_EQ(ModelRQOrder::shareModelOrder()->orderDesc, std::optional<std::string>("earlier"));
    }
    app->navigationController()->popToRootViewControllerAnimated(false);
    driver.runUntilIdle();
  }
  auto form = open<PaymentViewController>();
  form->recvPhoneTxt()->setText(kPayee);
  form->recvPhoneTxt2()->setText(kPayee);
  ASSERT_TRUE(driver.type("moneyTxt", "20"));
  form->pickMethodClick();
  form->customPickerView(*std::make_shared<CustomPickerView>(), {"0000000007"}, {Value("货款")});
  form->nextBtnClick();
  ASSERT_TRUE(driver.press("确定"));
  auto order = ModelRQOrder::shareModelOrder();
  EXPECT_EQ(order->merchantId, std::optional<std::string>("0002000002"));
  EXPECT_EQ(order->merchantName, std::optional<std::string>("当面付款"));
  EXPECT_EQ(order->productId, std::optional<std::string>("0000000007"));
  EXPECT_EQ(order->orderAmount, 2000);
  EXPECT_EQ(order->orderDesc, std::optional<std::string>(kPayee));
  EXPECT_EQ(order->orderRemark, std::optional<std::string>("备注"));
  EXPECT_TRUE(order->needHandsign);
  EXPECT_EQ(order->payTypeDics, Value::dict({{"0000000", Value("刷卡支付")}}));
  idle();
}

// The account payment pays the payee from the balance: its remark is the payee's number too. Its
// lookup asks the trade switch first: switched off, the reason shows, nothing is looked up, and the
// payment still goes ahead.
TEST_F(PaymentFormsTest, AccountPaymentWritesThePayeeAsDescriptionAndRemark) {
  ModelTradeControl::setModelTradeControlData(Value::dict(
      {{"UserInfoQuery.Req_1111111111_1111111111", Value::dict({{"status", "1"}, {"reason", "暂停查询"}})}}));
  auto screen = open<AccountPaymentViewController>();
  screen->recvPhoneTxt()->setText(kPayee);
  screen->recvPhoneTxt2()->setText(kPayee);
  screen->textFieldDidEndEditing(*screen->recvPhoneTxt2());
  idle();
  const UiEffect* alert = UiHooks::current().last(UiEffect::Kind::Alert);
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->title + "/" + alert->text, "友情提示/暂停查询");
  EXPECT_TRUE(lookedUp().empty());
  ASSERT_TRUE(driver.type("moneyTxt", "3"));
  screen->endEditing();
  screen->nextBtnClick();
  ASSERT_TRUE(driver.press("确定"));
  auto order = ModelRQOrder::shareModelOrder();
  EXPECT_EQ(order->merchantName, std::optional<std::string>("手机号付款"));
  EXPECT_EQ(order->productId, std::optional<std::string>("0000000000"));
  EXPECT_EQ(order->orderAmount, 300);
  EXPECT_EQ(order->orderRemark, std::optional<std::string>(kPayee));
  EXPECT_FALSE(order->needHandsign);
  EXPECT_EQ(order->payTypeDics, Value::dict({{"0000001", Value("账户支付")}}));
}

// The large collection checks the amount, then the reason field's text (its initial key "货款"
// is not enough), and hands off at once with the user's own number and the reason's key.
TEST_F(PaymentFormsTest, LargeCollectionNeedsAnAmountAndAPickedReason) {
  auto screen = open<LargeGatherViewController>();
  EXPECT_EQ(screen->payReason(), "货款");
  EXPECT_EQ(dynamic_cast<Label*>(driver.find("accountLabel"))->text(), kUser);
  screen->nextBtnClick();
  EXPECT_EQ(shortMessages(), std::vector<std::string>{"请输入正确的金额!"});
  ASSERT_TRUE(driver.type("moneyTextField", "800"));
  screen->endEditing();
  UiHooks::current().clearEffects();
  screen->nextBtnClick();
  EXPECT_EQ(shortMessages(), std::vector<std::string>{LargeGatherViewController::kNoReason});
  EXPECT_TRUE(operatorFake.postedTexts("RequestOrder").empty());

  screen->customPickerView(*std::make_shared<CustomPickerView>(), {"3"}, {Value("服务费")});
  EXPECT_EQ(field("reasonTextField").text(), "服务费");
  screen->nextBtnClick();
  auto order = ModelRQOrder::shareModelOrder();
  EXPECT_EQ(order->merchantName, std::optional<std::string>("大额收款"));
  EXPECT_EQ(order->productId, std::optional<std::string>("0000000003"));
  EXPECT_EQ(order->orderAmount, 80000);
  EXPECT_EQ(order->orderDesc, std::optional<std::string>(kUser));
  EXPECT_EQ(order->orderRemark, std::optional<std::string>("3"));
  EXPECT_TRUE(order->needHandsign);
  idle();
}

// The wallet top-up: the account twice, no space in it, and the amount picked (100 yuan when
// nothing is picked).
TEST_F(PaymentFormsTest, WalletTopUpChecksTheAccountAndPaysThePickedAmount) {
  auto screen = open<AlipayViewController>();
  TextField& account = field("alipayNoTextField");
  TextField& again = field("alipayNoConfirmTextField");
  EXPECT_FALSE(screen->textField(account, {0, 0}, " "));
  EXPECT_TRUE(screen->textField(account, {0, 0}, "a b"));
  EXPECT_FALSE(field("czMoney").isEnabled());
  EXPECT_EQ(field("czMoney").text(), "￥100元");
  // The buttons of tags 100 and 101: only 101 opens the amount picker.
  const struct {
    const char* button;
    int tag;
    bool picks;
  } buttons[] = {{"moneyBtn", 100, false}, {"amountBtn", 101, true}};
  for (const auto& b : buttons) {
    SCOPED_TRACE(b.button);
    auto* button = dynamic_cast<Button*>(driver.find(b.button));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->tag(), b.tag);
    ASSERT_TRUE(driver.tap(b.button));
    idle();
    EXPECT_EQ(bool(driver.pickRow(0, 0)), b.picks) << driver.screenText();
  }
  screen->hidePicker();
  idle();

  const struct {
    const char* account;
    const char* again;
    const char* message;
  } cases[] = {{"", "", "请输入支付宝账号"}, {"a@b.cn", "a@b.c", "请输入相同的支付宝账号!"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.account);
    UiHooks::current().clearEffects();
    account.setText(c.account);
    again.setText(c.again);
    screen->nextStep();
    EXPECT_EQ(shortMessages(), std::vector<std::string>{c.message});
  }
  account.setText("a@b.cn");
  again.setText("a@b.cn");
  screen->nextStep();
  auto order = ModelRQOrder::shareModelOrder();
  EXPECT_EQ(order->orderAmount, 10000);
  screen->customPickerView(*std::make_shared<CustomPickerView>(), {"50"}, {Value("50元")});
  EXPECT_EQ(field("czMoney").text(), "50元");
  idle();
  app->navigationController()->popToViewController(screen.get(), false);
  driver.runUntilIdle();
  screen->nextStep();
  EXPECT_EQ(order->orderAmount, 5000);
  EXPECT_EQ(order->merchantId, std::optional<std::string>("0001000002"));
  EXPECT_EQ(order->orderDesc, std::optional<std::string>("a@b.cn"));
  EXPECT_EQ(order->orderRemark, std::optional<std::string>(""));
  EXPECT_EQ(order->payTypeDics.size(), 2u);
  idle();
}

// The collection form checks the amount's pattern and value, then the payer's number, each
// failure an alert; what passes is the amount without its yen sign. The amount is a plain text
// field: every key is taken as typed, and the check tells what is wrong when the form goes on.
TEST_F(PaymentFormsTest, CollectionFormChecksAmountThenPayer) {
  const struct {
    const char* amount;
    const char* phone;
    const char* message;  // "" when everything passes
    const char* taken;
  } cases[] = {
      {"", kPayee, "请输入收款金额!", ""},
      {"\xC2\xA5", kPayee, "请输入收款金额!", ""},
      {"5", kPayee, "请输入正确的金额!", ""},
      {"12.345", kPayee, "请输入正确的金额!", ""},
      {"00", kPayee, "请输入正确的金额!", ""},
      {"12,50", kPayee, "请输入正确的金额!", ""},
      {",5", kPayee, "请输入正确的金额!", ""},
      {"1.2.3", kPayee, "请输入正确的金额!", ""},
      {"12345678901", kPayee, "请输入正确的金额!", ""},
      {"5.0", kPayee, "", "5.0"},
      {"\xC2\xA5"
       "12.50",
       kPayee, "", "12.50"},
      {"\xC2\xA5"
       "5",
       kPayee, "", "5"},
      {"1234567890", kPayee, "", "1234567890"},
      {"12.50", "", "请输入付款方手机号码!", ""},
      {"12.50", "1390000000", "输入的手机号码少于11位。", ""},
  };
  auto screen = open<ReceiptViewController>();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.amount);
    ASSERT_TRUE(driver.clearText("moneyTxt"));
    const size_t said = shortMessages().size();
    ASSERT_TRUE(driver.typeKeys("moneyTxt", c.amount));
    EXPECT_EQ(field("moneyTxt").text(), c.amount);  // every key taken, none refused aloud
    EXPECT_EQ(shortMessages().size(), said);
    field("phoneTxt").setText(c.phone);
    const size_t alerts = driver.alerts().size();
    screen->nextStep();
    if (*c.message) {
      ASSERT_EQ(driver.alerts().size(), alerts + 1);
      EXPECT_EQ(driver.alerts().back().title, "提示");
      EXPECT_EQ(driver.alerts().back().message, c.message);
      EXPECT_FALSE(screen->checkedAmount());
      ASSERT_TRUE(driver.press("确定"));
    } else {
      EXPECT_EQ(driver.alerts().size(), alerts);
      EXPECT_EQ(screen->checkedAmount(), std::optional<std::string>(c.taken));
    }
  }
  EXPECT_TRUE(operatorFake.postedTexts("RequestOrder").empty());
}

}  // namespace
}  // namespace lumo
