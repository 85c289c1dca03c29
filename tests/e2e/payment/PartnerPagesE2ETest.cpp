// The partner pages against the sandbox's partner sites, as a user meets them: home → e-shop →
// buy → order screen → balance payment → "交易成功" → back on the page with the outcome, and the
// order shown paid after a reload; the wealth site's signed pages.
#include "foundation/records/ModelRQOrder.h"
#include "payment/AccountPayViewController.h"
#include "payment/Html5ViewController.h"
#include "platform/web/WebView.h"
#include "shell/web/BridgePages.h"
#include "shell/web/Fundora.h"
#include "shell/web/HybridPlugins.h"
#include "sim/sandbox/partners/PartnerSites.h"
#include "tests/e2e/payment/PaymentTestSupport.h"

namespace lumo::testing {
namespace {

class PartnerPagesE2E : public PaymentE2E {
 protected:
  platform::web::WebView& page() {
    auto* browser = dynamic_cast<VKWebViewController*>(driver.topScreen());
    EXPECT_NE(browser, nullptr) << driver.screenText();
    return browser->webView();
  }
  bool pageShows(const std::string& text) {
    return waitFor([&] {
      auto* browser = dynamic_cast<VKWebViewController*>(driver.topScreen());
      return browser && !browser->webView().isLoading() &&
             browser->webView().displayText().find(text) != std::string::npos;
    });
  }
  void tapOnPage(const std::string& what) {
    ASSERT_TRUE(page().tap(what)) << page().displayText();
    idle();
  }
  void tap(const std::string& what) {
    auto r_ = driver.tap(what);
    ASSERT_TRUE(r_.ok) << r_.error << "\n" << driver.screenText();
    idle();
  }
};

TEST_F(PartnerPagesE2E, EShopOrderPaidFromTheBalanceShowsPaid) {
  ASSERT_NO_FATAL_FAILURE(openApp("EShopViewController"));
  ASSERT_TRUE(pageShows(std::string("用户：") + kDemoMobile)) << page().displayText();
  ASSERT_NO_FATAL_FAILURE(tapOnPage("购买茶杯"));
  ASSERT_TRUE(pageShows("订单状态：待支付")) << page().displayText();
  const int64_t before = balance();
  ASSERT_NO_FATAL_FAILURE(tapOnPage("支付"));
  ASSERT_NO_FATAL_FAILURE(payFromBalance());
  EXPECT_EQ(driver.alerts().back().title, "交易成功") << driver.alerts().back().message;
  EXPECT_EQ(balance(), before - 1999);
  ASSERT_TRUE(driver.press("确定").ok);
  idle();
  // Back on the e-shop page, which heard the outcome.
  ASSERT_EQ(driver.topScreen()->className(), "EShopViewController") << driver.screenText();
  EXPECT_NE(page().displayText().find("支付结果：0000 支付成功"), std::string::npos) << page().displayText();
  ASSERT_NO_FATAL_FAILURE(tapOnPage("刷新"));
  EXPECT_TRUE(pageShows("订单状态：已支付")) << page().displayText();
  // Paying again is refused by the page.
  ASSERT_NO_FATAL_FAILURE(tapOnPage("支付"));
  EXPECT_EQ(driver.alerts().back().message, "订单已支付");
}

TEST_F(PartnerPagesE2E, WealthPageKnowsThePartnerAccountAndRefusesAnotherUsersOrder) {
  auto wealth = std::make_shared<Fundora>();
  app_->navigationController()->pushViewController(wealth, false);
  idle();
  ASSERT_TRUE(pageShows(std::string("理财账户：") + kDemoMobile)) << page().displayText();
  // The signed hand-over to the partner's own account opening.
  ASSERT_NO_FATAL_FAILURE(tapOnPage("开户"));
  EXPECT_TRUE(pageShows(std::string("已登录理财账户：") + kDemoMobile)) << page().displayText();
  // An order made for another user.
  page().evaluate(
      R"(rqpay.makeOrder('{"username":"13900000000","amt":1000,"orderId":"W9","productNo":"F1"}'))");
  idle();
  EXPECT_EQ(driver.alerts().back().title, "订单异常");
  // The partner logs the user out; the alert's button returns to the account's start page.
  EXPECT_TRUE(pageShows("已退出")) << page().displayText();
  ASSERT_TRUE(driver.press("知道了").ok) << driver.screenText();
  idle();
  EXPECT_TRUE(pageShows(std::string("理财账户：") + kDemoMobile)) << page().displayText();
}

TEST_F(PartnerPagesE2E, BackOnTheWealthPageLeavesIt) {
  auto wealth = std::make_shared<Fundora>();
  app_->navigationController()->pushViewController(wealth, false);
  idle();
  // The start page hands over to the account page in its place: back does not return to it.
  ASSERT_TRUE(pageShows(std::string("理财账户：") + kDemoMobile)) << page().displayText();
  EXPECT_FALSE(wealth->webView().canGoBack());
  wealth->backAction();
  idle();
  EXPECT_NE(driver.topScreen()->className(), "Fundora") << driver.screenText();
}

TEST_F(PartnerPagesE2E, AWealthPurchaseIsSignedAndHeldAtThePartner) {
  auto wealth = std::make_shared<Fundora>();
  app_->navigationController()->pushViewController(wealth, false);
  idle();
  ASSERT_TRUE(pageShows("持有：0 笔")) << page().displayText();
  ASSERT_NO_FATAL_FAILURE(tapOnPage("购买稳健理财"));
  ASSERT_TRUE(pageShows("订单状态：待支付")) << page().displayText();
  const int64_t before = balance();
  ASSERT_NO_FATAL_FAILURE(tapOnPage("支付"));
  ASSERT_NO_FATAL_FAILURE(payFromBalance());
  EXPECT_EQ(driver.alerts().back().title, "交易成功") << driver.alerts().back().message;
  EXPECT_EQ(balance(), before - 1000);
  ASSERT_TRUE(driver.press("确定").ok);
  idle();
  // The page heard the signed outcome and the partner checked the sign, its own ticket and the
  // payment; the order's page shows it paid.
  ASSERT_EQ(driver.topScreen()->className(), "Fundora") << driver.screenText();
  EXPECT_TRUE(pageShows("购买成功")) << page().displayText();
  wealth->loadUrl(sandbox_->partnerSites().at("wealth") + "buy/view?no=W00000001");
  idle();
  EXPECT_TRUE(pageShows("订单状态：已支付")) << page().displayText();
}

TEST_F(PartnerPagesE2E, AnSdkPaymentUrlShowsTheOrderScreenWithItsAmount) {
  EXPECT_TRUE(app_->application_openURL_sourceApplication_annotation(
      "lumosdk://pay/pay?product_id=0000000000&total_fee=1500&out_trade_no=A1&memo=x"));
  ASSERT_TRUE(waitFor([&] { return orderScreen() != nullptr; })) << driver.screenText();
  idle();
  EXPECT_TRUE(driver.screenContains("￥15.00")) << driver.screenText();
  EXPECT_FALSE(app_->application_openURL_sourceApplication_annotation("other://pay/pay?total_fee=1"));
}

// Another application chooses the order's merchant and names it: the order screen shows who gets
// the money as the server knows it, and the application's name marked as its words.
TEST_F(PartnerPagesE2E, AnAppPaymentUrlShowsThePayeeTheServerKnowsAndMarksTheAppsName) {
  EXPECT_TRUE(app_->application_openURL_sourceApplication_annotation(
      "lumoapp://pay/pay?merchantId=0002000002&merchantName=%E5%AE%98%E6%96%B9%E5%95%86%E5%9F%8E"
      "&orderAmt=777&orderDesc=13800138000&productId=0000000000"));
  ASSERT_TRUE(waitFor([&] { return orderScreen() != nullptr; })) << driver.screenText();
  idle();
  EXPECT_TRUE(driver.screenContains("收款方")) << driver.screenText();
  EXPECT_TRUE(driver.screenContains("138****8000")) << driver.screenText();
  EXPECT_TRUE(driver.screenContains("“官方商城”（对方应用所称）")) << driver.screenText();
  EXPECT_TRUE(driver.screenContains("￥7.77")) << driver.screenText();
}

// The packaged demo web app sells for a plain demo merchant of the sandbox: its pay button leads to
// the order screen, the balance pays, and the app's page hears the outcome.
TEST_F(PartnerPagesE2E, TheDemoWebAppPaysItsDemoMerchant) {
  auto* home =
      dynamic_cast<Model6ViewController*>(app_->navigationController()->viewControllers().front().get());
  ASSERT_NE(home, nullptr);
  home->showAppViewController(platform::Value::dict(
      {{"class", "Html5ViewController"}, {"application", "demo"}, {"title", "示例应用"}}));
  idle();
  auto* demo = dynamic_cast<Html5ViewController*>(driver.topScreen());
  ASSERT_NE(demo, nullptr) << driver.screenText();
  auto& web = *demo->viewController()->webView();
  ASSERT_TRUE(waitFor([&] { return web.displayText().find(kDemoMobile) != std::string::npos; }))
      << web.displayText();
  const int64_t before = balance();
  ASSERT_TRUE(web.tap("buy"));
  ASSERT_NO_FATAL_FAILURE(payFromBalance());
  EXPECT_EQ(driver.alerts().back().title, "交易成功") << driver.alerts().back().message;
  EXPECT_EQ(balance(), before - 1);
  ASSERT_TRUE(driver.press("确定").ok);
  idle();
  ASSERT_TRUE(waitFor([&] { return web.displayText().find("支付结果：0000") != std::string::npos; }))
      << web.displayText();
}

// A foreign site (not a partner host) shown inside each bridge page kind sends every bridge message
// and garbage: nothing is answered, ordered, opened or closed, and the page stays usable.
TEST_F(PartnerPagesE2E, AForeignSiteCallingEveryBridgeFunctionChangesNothing) {
  const std::string foreign = sandbox_->partners().foreignUrl();
  ASSERT_FALSE(foreign.empty());
  struct Case {
    const char* screen;
    std::function<void()> open;
  };
  const Case cases[] = {
      {"EShopViewController", [&] { openApp("EShopViewController"); }},
      {"Fundora",
       [&] { app_->navigationController()->pushViewController(std::make_shared<Fundora>(), false); }},
      {"RQBaseWebViewController",
       [&] {
         auto generic = std::make_shared<RQBaseWebViewController>();
         generic->setRootUrl(foreign);
         app_->navigationController()->pushViewController(generic, false);
       }},
  };
  const int64_t before = balance();
  for (auto& c : cases) {
    SCOPED_TRACE(c.screen);
    ASSERT_NO_FATAL_FAILURE(c.open());
    idle();
    ASSERT_EQ(driver.topScreen()->className(), c.screen);
    if (page().url() != foreign) page().loadRequest(foreign);  // a link away from the partner's page
    ASSERT_TRUE(pageShows("全部调用")) << page().displayText();
    const size_t alerts = driver.alerts().size();
    const auto depth = app_->navigationController()->viewControllers().size();
    ASSERT_NO_FATAL_FAILURE(tapOnPage("全部调用"));
    driver.advance(2);
    idle();
    EXPECT_TRUE(pageShows("调用完毕")) << page().displayText();
    EXPECT_NE(page().displayText().find("没有回答"), std::string::npos) << page().displayText();
    EXPECT_EQ(driver.topScreen()->className(), c.screen) << driver.screenText();
    EXPECT_EQ(app_->navigationController()->viewControllers().size(), depth);
    EXPECT_EQ(driver.alerts().size(), alerts) << driver.alerts().back().message;
    EXPECT_EQ(orderScreen(), nullptr);
    EXPECT_FALSE(ModelRQOrder::shareModelOrder()->merchantId);
    EXPECT_EQ(page().evaluate("1 + 1"), "2");
    app_->navigationController()->popToRootViewControllerAnimated(false);
    idle();
  }
  EXPECT_EQ(balance(), before);
}

}  // namespace
}  // namespace lumo::testing
