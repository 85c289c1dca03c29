// The express transfer ("极速转账") against the sandbox: a new payee from the form, the amount,
// paid from the account balance with the login password and the SMS code; the balance falls once
// and the payee is listed. A reply lost after the payment, then the payment tried again, moves the
// money once and is told as the success it was.
#include "e2e/payment/PaymentTestSupport.h"
#include "payment/PaymentTexts.h"
#include "services/TransferCardTableViewController.h"
#include "services/TransferViewController.h"
#include "sim/sandbox/store/ServicesStore.h"

namespace lumo {
namespace {

using namespace lumo::platform;

constexpr const char* kExpressPayeeCard = "6222600110012345678";

class ExpressTransferE2E : public testing::PaymentE2E {
 protected:
  void ok(const DriverResult& r) { ASSERT_TRUE(r.ok) << r.error << "\n" << driver.screenText(); }
  std::string top() const { return driver.topScreen() ? driver.topScreen()->title() : std::string(); }
  void openExpressList() {
    auto* home = dynamic_cast<Model6ViewController*>(app_->navigationController()->viewControllers().front().get());
    ASSERT_NE(home, nullptr);
    home->showAppViewController(Value::dict(
        {{"class", "TransferCardTableViewController"}, {"title", "极速转账"}, {"viewType", "2"}}));
    idle();
    ASSERT_NE(dynamic_cast<TransferCardTableViewController*>(driver.topScreen()), nullptr) << driver.screenText();
  }
  void pick(const std::string& button, const std::string& row) {
    ASSERT_NO_FATAL_FAILURE(ok(driver.tap(button)));
    idle();
    ASSERT_NO_FATAL_FAILURE(ok(driver.selectRowWithText(row)));
    idle();
  }
  // The express list → a new payee typed in the form → the transfer form → the order screen.
  void orderForANewPayee(const std::string& yuan) {
    ASSERT_NO_FATAL_FAILURE(openExpressList());
    ASSERT_NO_FATAL_FAILURE(ok(driver.tap("addNewCardBtn")));
    idle();
    ASSERT_NO_FATAL_FAILURE(ok(driver.type("cardName", "周八")));
    ASSERT_NO_FATAL_FAILURE(ok(driver.type("cardNo", kExpressPayeeCard)));
    ASSERT_NO_FATAL_FAILURE(ok(driver.type("cardNo2", kExpressPayeeCard)));
    ASSERT_NO_FATAL_FAILURE(pick("bankTxtBtn", "交通银行"));
    ASSERT_NO_FATAL_FAILURE(pick("bankProvinceTxtBtn", "北京市"));
    ASSERT_NO_FATAL_FAILURE(pick("bankCityTxtBtn", "北京市"));
    ASSERT_NO_FATAL_FAILURE(pick("bankNameTxtBtn", "交通银行北京市朝阳支行"));
    ASSERT_NO_FATAL_FAILURE(ok(driver.tap("submitBtn")));
    idle();
    ASSERT_NO_FATAL_FAILURE(ok(driver.press("确定")));
    idle();
    ASSERT_EQ(top(), "极速转账") << driver.screenText();
    ASSERT_NE(dynamic_cast<TransferViewController*>(driver.topScreen()), nullptr) << driver.screenText();
    ASSERT_NO_FATAL_FAILURE(ok(driver.type("moneyTxt", yuan)));
    ASSERT_NO_FATAL_FAILURE(ok(driver.endEditing()));
    ASSERT_NO_FATAL_FAILURE(ok(driver.tap("nextBtn")));
    ASSERT_TRUE(waitFor([&] { return orderScreen() != nullptr; })) << driver.screenText();
    idle();
    EXPECT_EQ(ModelRQOrder::shareModelOrder()->merchantId, std::optional<std::string>("0002000005"));
    EXPECT_EQ(sent("RequestOrder"), 1u);
  }
  // On the order screen: "账户支付" with the login password and an SMS code, sent.
  void payFromBalanceUntilTheReply(bool choose) {
    if (choose) {
      ASSERT_TRUE(driver.selectRowWithText("支付方式").ok) << driver.screenText();
      ASSERT_TRUE(driver.pickRow(0, 1).ok) << driver.screenText();
      ASSERT_NO_FATAL_FAILURE(ok(driver.tap("完成")));
      idle();
    }
    ASSERT_NO_FATAL_FAILURE(ok(driver.tap("下一步")));
    idle();
    ASSERT_EQ(top(), "账户支付") << driver.screenText();
    driver.advance(3);
    ASSERT_NO_FATAL_FAILURE(ok(driver.type("psdInputTextField", testing::kDemoPassword)));
    ASSERT_NO_FATAL_FAILURE(ok(driver.tap("获取短信验证码")));
    idle();
    driver.advance(1.5);
    ASSERT_NO_FATAL_FAILURE(ok(driver.type("smsCodeTextField", testing::kSmsCode)));
    ASSERT_NO_FATAL_FAILURE(ok(driver.tap("nextBtn")));
  }
  // A card number read with the scripted reader in the jack (picked in the chooser the first time).
  void readWith(const std::string& button) {
    route_->plug();
    ASSERT_NO_FATAL_FAILURE(ok(driver.tap(button)));
    idle();
    if (driver.topScreen()->className() == "SelectPOSViewController") {
      ASSERT_NO_FATAL_FAILURE(ok(driver.selectRow(1, 0)));
      idle();
      ASSERT_NO_FATAL_FAILURE(ok(driver.tap(button)));
    }
  }
  size_t transfers() { return sandbox_->store().services().transferCount(testing::kDemoMobile); }
};

TEST_F(ExpressTransferE2E, PaidFromTheBalanceItMovesTheMoneyOnceAndListsThePayee) {
  const int64_t before = balance();
  ASSERT_NO_FATAL_FAILURE(orderForANewPayee("12.5"));
  // The express table offers the account beside the card.
  ASSERT_TRUE(driver.screenContains("支付方式")) << driver.screenText();
  ASSERT_NO_FATAL_FAILURE(payFromBalance());
  EXPECT_EQ(driver.alerts().front().title, "交易成功") << driver.alerts().front().message;
  EXPECT_EQ(before - balance(), 1250);
  EXPECT_EQ(transfers(), 1u);
  auto payees = sandbox_->store().services().savedCards(testing::kDemoMobile, "02");
  ASSERT_EQ(payees.size(), 1u);
  EXPECT_EQ(payees[0].name, "周八");
  // Nothing of the card reached the sandbox's log in full.
  for (const auto& e : sandbox_->requestLog().entries())
    for (const auto& [k, v] : e.fields)
      EXPECT_EQ(v.find(kExpressPayeeCard), std::string::npos) << e.operation << " " << k;
}

TEST_F(ExpressTransferE2E, APayeeCardReadAsAMaskedNumberIsRefusedWithHowToGetTheWholeOne) {
  reader_->onGetCardNo = [](testing::ScriptedReaderAdapter& a) {
    a.waitForCard();
    a.didGetCardNo("6222 60** **** ***5 678");
  };
  ASSERT_NO_FATAL_FAILURE(openExpressList());
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("addNewCardBtn")));
  idle();
  ASSERT_NO_FATAL_FAILURE(readWith("readerBtn"));
  ASSERT_TRUE(waitFor([&] { return !driver.alerts().empty(); })) << driver.screenText();
  idle();
  EXPECT_EQ(alertTexts().back(), std::string("提示/") + kMaskedCardNumberText);
  auto* cardNo = dynamic_cast<TextField*>(driver.find("cardNo"));
  ASSERT_NE(cardNo, nullptr) << driver.screenText();
  EXPECT_EQ(cardNo->text(), "");
}

// The balance payment goes through but its reply is lost: the app asks the server about the order
// and says "交易成功"; the money moved once, and dismissing ends the payment as a success does.
TEST_F(ExpressTransferE2E, AReplyLostAfterPayingThenARetryPaysOnce) {
  const int64_t before = balance();
  failOnce("TorvaAcctPay");
  ASSERT_NO_FATAL_FAILURE(orderForANewPayee("20"));
  ASSERT_NO_FATAL_FAILURE(payFromBalanceUntilTheReply(true));
  ASSERT_NO_FATAL_FAILURE(closeConfirmedPayment());
  EXPECT_EQ(before - balance(), 2000);
  EXPECT_EQ(transfers(), 1u);
  EXPECT_EQ(sent("TorvaAcctPay"), 1u);
  EXPECT_EQ(orderScreen(), nullptr) << driver.screenText();
}

}  // namespace
}  // namespace lumo
