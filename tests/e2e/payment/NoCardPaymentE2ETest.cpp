// Payments without a reader against the sandbox, as a user meets them: the quick form's checks
// and one payment for a double tap, with nothing of the card in the sandbox's log; the bank's page
// paid once, back without paying, and a result from a page of another origin not heard.
#include "e2e/payment/PaymentTestSupport.h"
#include "payment/HXNoCardViewController.h"
#include "payment/NoCardPayVC.h"
#include "platform/web/WebView.h"
#include "sim/sandbox/partners/PartnerSites.h"

namespace lumo {
namespace {

using namespace lumo::platform;

constexpr const char* kPayerIdentity = "11010119900307123X";

class NoCardPaymentE2E : public testing::PaymentE2E {
 protected:
  void adjustSandbox(sandbox::SandboxOptions& o) override {
    o.extraPayTypes = {{"0000003", "钱包支付"}, {"0000005", "无卡支付"}, {"0000006", "快捷支付"}};
  }
  void ok(const DriverResult& r) { ASSERT_TRUE(r.ok) << r.error << "\n" << driver.screenText(); }

  // An order of `fen` offering card and balance (the deployment adds its three), paid by the pay
  // type in row `payTypeRow` of the chooser (codes ascending).
  void orderPaidBy(int payTypeRow, int64_t fen = 1050) {
    auto record = ModelRQOrder::beginHandOff();
    record->orderType = 1;
    record->merchantName = "话费充值";
    record->merchantId = "0003000001";
    record->productId = "0000000000";
    record->mobileNo = testing::kDemoMobile;
    record->orderAmount = fen;
    record->orderDesc = "话费充值";
    record->payTypeDics = Value::dict({{"0000000", "刷卡支付"}, {"0000001", "账户支付"}});
    auto* home = dynamic_cast<LumoViewController*>(driver.topScreen());
    ASSERT_NE(home, nullptr);
    home->goOrderView();
    ASSERT_TRUE(waitFor([&] { return orderScreen() != nullptr; })) << driver.screenText();
    idle();
    ASSERT_NO_FATAL_FAILURE(ok(driver.selectRowWithText("支付方式")));
    ASSERT_NO_FATAL_FAILURE(ok(driver.pickRow(0, payTypeRow)));
    ASSERT_NO_FATAL_FAILURE(ok(driver.tap("完成")));
    idle();
    ASSERT_NO_FATAL_FAILURE(ok(driver.tap("下一步")));
    idle();
  }
  // Taps the form's pay button; the short message it shows ("" when none).
  std::string tapPay() {
    const size_t before = shortMessages().size();
    EXPECT_TRUE(driver.tap("nextBtn").ok);
    auto all = shortMessages();
    return all.size() > before ? all.back() : std::string();
  }
  // The bank's page is up and shows `text`.
  NoCardPayVC* bankPage(const std::string& text) {
    const bool shown = runLink([&] {
      auto* page = dynamic_cast<NoCardPayVC*>(driver.topScreen());
      return page && !page->webView().isLoading() &&
             page->webView().displayText().find(text) != std::string::npos;
    });
    auto* page = dynamic_cast<NoCardPayVC*>(driver.topScreen());
    EXPECT_TRUE(shown) << driver.screenText() << (page ? page->webView().displayText() : std::string());
    return shown ? page : nullptr;
  }
};

TEST_F(NoCardPaymentE2E, TheQuickFormChecksItsEntriesAndADoubleTapPaysOnce) {
  const sim::TestCard& card = *sandbox_->readerFile().card("good");
  ASSERT_NO_FATAL_FAILURE(orderPaidBy(4));
  auto form = std::dynamic_pointer_cast<HXNoCardViewController>(driver.topScreen()->shared_from_this());
  ASSERT_NE(form, nullptr) << driver.screenText();
  EXPECT_TRUE(driver.screenContains("10.50元")) << driver.screenText();

  // The checks in order: each empty field's placeholder, then the mobile number, the identity
  // number and the card number.
  struct Step {
    const char* field;
    std::string text;
    std::string before;  // the notice a tap gives before this field is filled
  };
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("储蓄卡")));  // debit card: the password
  const Step steps[] = {
      {"teleNo", "1380013800", "请输入持卡人手机号"},
      {"name", "张三", "请输入持卡人姓名"},
      {"identification", "11010119900307123", "请输入持卡人身份证号"},
      {"cardNo", "6222a", "请输入银行卡号"},
      {"password", card.pin, "请输入银行卡密码"},
  };
  for (const auto& s : steps) {
    EXPECT_EQ(tapPay(), s.before);
    ASSERT_NO_FATAL_FAILURE(ok(driver.type(s.field, s.text)));
    ASSERT_NO_FATAL_FAILURE(ok(driver.endEditing()));
  }
  const std::pair<const char*, std::string> fixes[] = {
      {"teleNo", testing::kDemoMobile}, {"identification", kPayerIdentity}, {"cardNo", card.pan}};
  const char* refusals[] = {"请输入正确的手机号", "请输入正确的身份证号码", "卡号只能为数字"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(tapPay(), refusals[i]);
    ASSERT_NO_FATAL_FAILURE(ok(driver.clearText(fixes[i].first)));
    ASSERT_NO_FATAL_FAILURE(ok(driver.type(fixes[i].first, fixes[i].second)));
    ASSERT_NO_FATAL_FAILURE(ok(driver.endEditing()));
  }
  EXPECT_EQ(sent("HXNoCardPay"), 0u);

  // A valid entry tapped twice: one payment, then the server's answer and the root.
  EXPECT_EQ(tapPay(), "");
  EXPECT_EQ(tapPay(), "请输入持卡人身份证号");  // what was typed of the card went with the first
  ASSERT_TRUE(waitFor([&] { return !driver.alerts().empty(); })) << driver.screenText();
  idle();
  EXPECT_EQ(sent("HXNoCardPay"), 1u);
  EXPECT_EQ(alertTexts(), std::vector<std::string>{"提示/交易成功"});
  ASSERT_NO_FATAL_FAILURE(ok(driver.press("知道了")));
  idle();
  EXPECT_EQ(driver.navigationStack(), std::vector<std::string>{"Model6ViewController"});
  // This road tells nobody and leaves the order as it was.
  EXPECT_TRUE(ModelRQOrder::shareModelOrder()->orderId().has_value());
  EXPECT_EQ(form->field("password")->text(), "");
  EXPECT_EQ(form->field("cardNo")->text(), "");

  // The request carried the card only encrypted: no password, a masked card number.
  EXPECT_EQ(lastField("HXNoCardPay", "sendword"), "");
  for (const auto& e : sandbox_->requestLog().entries()) {
    const std::string line = sandbox::RequestLog::format(e);
    EXPECT_EQ(line.find(card.pan), std::string::npos) << line;
    EXPECT_EQ(line.find(card.pin), std::string::npos) << line;
    EXPECT_EQ(line.find(kPayerIdentity), std::string::npos) << line;
  }
}

TEST_F(NoCardPaymentE2E, TheBankPagesPaymentCountsOnceFromItsOwnOrigin) {
  const sim::TestCard& card = *sandbox_->readerFile().card("good");
  const int64_t before = balance();
  ASSERT_NO_FATAL_FAILURE(orderPaidBy(3));
  NoCardPayVC* page = bankPage("确认支付");
  ASSERT_NE(page, nullptr);
  auto keep = page->shared_from_this();
  EXPECT_NE(page->webView().displayText().find("￥10.50"), std::string::npos)
      << page->webView().displayText();

  // A wrong password stays on the bank's form; nothing is reported.
  ASSERT_TRUE(page->webView().type("cardNo", card.pan));
  ASSERT_TRUE(page->webView().type("password", "000000"));
  ASSERT_TRUE(page->webView().tap("pay"));
  ASSERT_NE(bankPage("卡密码错误"), nullptr);
  EXPECT_TRUE(driver.alerts().empty());

  ASSERT_TRUE(page->webView().type("cardNo", card.pan));
  ASSERT_TRUE(page->webView().type("password", card.pin));
  ASSERT_TRUE(page->webView().tap("pay"));
  ASSERT_TRUE(runLink([&] { return !driver.alerts().empty(); })) << page->webView().displayText();
  EXPECT_EQ(alertTexts(), std::vector<std::string>{"交易成功/支付成功"});
  // The page tells again, and the back button reads it again: nothing more.
  page->webView().evaluate("rqpay.noCardPayResult(getPayResult())");
  page->backAction();
  idle();
  EXPECT_EQ(alertTexts(), std::vector<std::string>{"交易成功/支付成功"});
  EXPECT_EQ(paymentCount(), 1u);
  EXPECT_EQ(balance(), before);  // paid by card, not from the balance
  ASSERT_NO_FATAL_FAILURE(ok(driver.press("确定")));
  idle();
  EXPECT_EQ(driver.navigationStack(), std::vector<std::string>{"Model6ViewController"});
}

TEST_F(NoCardPaymentE2E, BackWithoutPayingFailsTheOrderAndAnotherOriginIsNotHeard) {
  ASSERT_NO_FATAL_FAILURE(orderPaidBy(3));
  NoCardPayVC* page = bankPage("确认支付");
  ASSERT_NE(page, nullptr);
  auto keep = page->shared_from_this();
  const std::string orderNo = orderId();

  // A page of another origin in the same web view says it was paid, by the bridge and when asked.
  page->webView().loadRequest(sandbox_->partners().foreignUrl());
  ASSERT_NE(bankPage("全部调用"), nullptr);
  ASSERT_TRUE(page->webView().tap("all"));
  idle();
  EXPECT_TRUE(driver.alerts().empty()) << alertTexts().front();
  page->backAction();
  idle();
  EXPECT_EQ(alertTexts(), std::vector<std::string>{"交易失败/支付取消"});
  EXPECT_EQ(sandbox_->store().payments().paymentCount(orderNo), 0u);
  ASSERT_NO_FATAL_FAILURE(ok(driver.press("确定")));
  idle();
  EXPECT_EQ(driver.navigationStack(), std::vector<std::string>{"Model6ViewController"});

  // Back on the bank's own page without paying: the same.
  ASSERT_NO_FATAL_FAILURE(orderPaidBy(3));
  page = bankPage("确认支付");
  ASSERT_NE(page, nullptr);
  ASSERT_NO_FATAL_FAILURE(ok(driver.back()));
  idle();
  EXPECT_EQ(alertTexts(), std::vector<std::string>{"交易失败/支付取消"});
}

}  // namespace
}  // namespace lumo
