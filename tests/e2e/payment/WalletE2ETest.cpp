// The order-number payment, the wallet orders and the wallet company's bill page against the
// sandbox, as a user meets them: a merchant's order paid by its number or its scanned code, the
// wallet order list paged and a row's detail, the bill page paid and still paid after a restart.
#include "payment/AlipayGongjiaoViewController.h"
#include "payment/Html5ViewController.h"
#include "payment/NumberPayViewController.h"
#include "payment/WalletOrderScreens.h"
#include "platform/web/WebView.h"
#include "shell/web/HybridPlugins.h"
#include "sim/sandbox/partners/BillSite.h"
#include "sim/sandbox/store/SandboxStore.h"
#include "sim/sandbox/store/WalletStore.h"
#include "tests/e2e/payment/PaymentTestSupport.h"

namespace lumo::testing {
namespace {

// Drives the app as a user would and checks each result twice where it can: on the screen, and in
// the sandbox's own store. Orders and wallet rows are written straight into that store, then the
// app has to find, show or pay them. The tests share the app, the driver and the sandbox that
// PaymentE2E holds. Screens and pages answer later than the tap that asked, so a check follows
// idle() or waitFor().
class WalletE2E : public PaymentE2E {
 protected:
  // A merchant's order made for the demo user at a till.
  std::string tillOrder(int64_t fen) {
    // No request of the app's makes this order. Amounts are in fen, so 1250 here must read "12.50"
    // on the order screen.
    sandbox::OrderRecord o;
    o.orderId = sandbox_->store().payments().nextOrderId("20261213100000");
    o.mobile = kDemoMobile;
    o.merchantId = sandbox::SandboxStore::kTillMerchant;
    o.productId = "0000000000";
    o.orderAmount = o.realAmount = fen;
    o.orderDesc = "商户订单";
    // An ASSERT_ macro returns without a value and cannot stand in a function that returns a
    // string, so a refused order is reported here and its number still returned.
    EXPECT_TRUE(sandbox_->store().payments().createOrder(o, 0));
    return o.orderId;
  }
  // A fatal failure in here leaves only this helper; the tests wrap the call in
  // ASSERT_NO_FATAL_FAILURE so that they stop too.
  void tap(const std::string& what) {
    auto r = driver.tap(what);
    ASSERT_TRUE(r.ok) << r.error << "\n" << driver.screenText();
    idle();
  }
  // Null when the controller on top of the stack is of another class.
  std::shared_ptr<NumberPayViewController> openNumberPay() {
    openApp("NumberPayViewController");
    return std::dynamic_pointer_cast<NumberPayViewController>(
        app_->navigationController()->viewControllers().back());
  }
  // The order screen shows `yuan`.
  bool orderScreenShows(const std::string& yuan) {
    // The comma runs idle() once the order screen is there and before its text is searched. If the
    // screen never comes, && skips both and the result is false.
    return waitFor([&] { return orderScreen() != nullptr; }) && (idle(), driver.screenContains(yuan));
  }
};

TEST_F(WalletE2E, AMerchantOrderIsPaidByItsNumberOrItsCode) {
  auto screen = openNumberPay();
  ASSERT_TRUE(screen) << driver.screenText();
  // An empty field says what it wants; an unknown number gets the server's reason.
  ASSERT_NO_FATAL_FAILURE(tap("nextBtn"));
  EXPECT_EQ(shortMessages().back(), NumberPayViewController::kPlaceholder);
  ASSERT_TRUE(driver.type("numberTxt", "99999999").ok);
  ASSERT_NO_FATAL_FAILURE(tap("nextBtn"));
  EXPECT_EQ(shortMessages().back(), "订单不存在");
  EXPECT_EQ(orderScreen(), nullptr);

  const std::string id = tillOrder(1250);
  // The field is emptied of the refused number before the real one is typed.
  screen->numberTxt().setText("");
  ASSERT_TRUE(driver.type("numberTxt", id).ok);
  ASSERT_NO_FATAL_FAILURE(tap("nextBtn"));
  ASSERT_TRUE(orderScreenShows("12.50")) << driver.screenText();
  // The app's order carries the number typed, not the "商户订单" description the store holds.
  EXPECT_EQ(ModelRQOrder::shareModelOrder()->orderDesc, std::optional<std::string>(id));

  // A scanned three-part code: an order of its amount; two parts only fill the field.
  app_->navigationController()->popToViewController(screen.get(), false);
  idle();
  ASSERT_NO_FATAL_FAILURE(tap("scanBtn"));
  ASSERT_EQ(driver.topScreen()->title(), "条码扫描");
  // The code is handed to the screen's scan callback directly, without a camera. With only two
  // parts no order is made: the scan screen closes and the whole text "a#b" lands in the field.
  screen->zbarcodeReaded("a#b");
  idle();
  EXPECT_EQ(driver.topScreen(), screen.get());
  EXPECT_EQ(screen->numberTxt().text(), "a#b");
  ASSERT_NO_FATAL_FAILURE(tap("scanBtn"));
  // The middle part becomes the order's description, "A1", and the last its amount in fen: 100
  // shows as "1.00".
  screen->zbarcodeReaded("P#A1#100");
  idle();
  ASSERT_TRUE(orderScreenShows("1.00")) << driver.screenText();
  EXPECT_EQ(ModelRQOrder::shareModelOrder()->orderAmount, 100);
  EXPECT_EQ(ModelRQOrder::shareModelOrder()->orderDesc, std::optional<std::string>("A1"));
}

// Paid by its number, the merchant's order is paid: neither its number nor its scanned code pays
// it again.
TEST_F(WalletE2E, AMerchantOrderPaidByItsNumberIsNotPaidAgainByItsCode) {
  auto screen = openNumberPay();
  ASSERT_TRUE(screen) << driver.screenText();
  const std::string id = tillOrder(1250);
  // Taken before the payment, so both later checks measure against the same figure.
  const int64_t before = balance();
  ASSERT_TRUE(driver.type("numberTxt", id).ok);
  ASSERT_NO_FATAL_FAILURE(tap("nextBtn"));
  ASSERT_NO_FATAL_FAILURE(payFromBalance());
  EXPECT_EQ(driver.alerts().back().title, "交易成功") << driver.alerts().back().message;
  EXPECT_EQ(balance(), before - 1250);
  EXPECT_EQ(sandbox_->store().payments().order(id)->status, "paid");
  ASSERT_TRUE(driver.press("确定").ok);
  idle();

  // The number screen is opened afresh from the root, and `screen` must then point to the new one,
  // since the scan below is handed to it.
  app_->navigationController()->popToRootViewControllerAnimated(false);
  screen = openNumberPay();
  ASSERT_TRUE(driver.type("numberTxt", id).ok);
  ASSERT_NO_FATAL_FAILURE(tap("nextBtn"));
  EXPECT_EQ(shortMessages().back(), "订单已支付");
  ASSERT_NO_FATAL_FAILURE(tap("scanBtn"));
  // The order's number goes in the middle and its amount, 1250 fen, last, as in "P#A1#100" above.
  screen->zbarcodeReaded("2088000000000001#" + id + "#1250");
  idle();
  // The refusal of a scanned code comes as an alert, while the same refusal of a typed number came
  // as a short message.
  EXPECT_TRUE(waitFor([&] {
    return !driver.alerts().empty() && driver.alerts().back().message == "订单已支付";
  })) << driver.screenText();
  EXPECT_EQ(orderScreen(), nullptr);
  EXPECT_EQ(balance(), before - 1250);
}

TEST_F(WalletE2E, WalletOrdersArePagedAndARowShowsItsDetail) {
  // Eleven orders are one more than the ten rows of the first page, so the second page holds a
  // single row. Only the first gets state 6, the others 4.
  for (int i = 0; i < 11; ++i) {
    sandbox::WalletOrder w;
    w.outTradeNo = "W" + std::to_string(100 + i);
    w.mobile = kDemoMobile;
    w.state = i == 0 ? 6 : 4;
    w.amount = 1299;
    w.orderDate = "20150315";
    w.orderTime = "093000";
    ASSERT_TRUE(sandbox_->store().wallets().prepare(w));
  }
  auto list = std::make_shared<OrderListVC>();
  app_->navigationController()->pushViewController(list, false);
  idle();
  ASSERT_TRUE(waitFor([&] { return list->reponseData().size() == 10; })) << driver.screenText();
  // Called directly in place of a pull on the table. The wait above comes first so that there is a
  // full page to add to: 10 rows, then 11.
  list->refreshTableViewDidTriggerLoadMore(*list->tableView_());
  ASSERT_TRUE(waitFor([&] { return list->reponseData().size() == 11; })) << driver.screenText();
  idle();
  // The row joins the stored "20150315" and "093000" into one readable time.
  EXPECT_TRUE(driver.screenContains("2015-03-15 09:30:00")) << driver.screenText();
  EXPECT_TRUE(driver.screenContains("支付成功")) << driver.screenText();

  auto tapped = driver.selectRow(0, 0);
  ASSERT_TRUE(tapped.ok) << tapped.error;
  ASSERT_TRUE(waitFor([&] { return dynamic_cast<OrderDetailVC*>(driver.topScreen()) != nullptr; }));
  idle();
  // The number is read from the list's first row, so the check holds whichever order the server
  // puts first.
  const std::string newest = list->reponseData()[0].getString("out_trade_no");
  EXPECT_TRUE(driver.screenContains(newest)) << driver.screenText();
  EXPECT_TRUE(driver.screenContains("12.99")) << driver.screenText();
}

TEST_F(WalletE2E, ThePackagedAppAndTheBillPageOpenFromTheHomeGrid) {
  auto* nav = app_->navigationController();
  auto* home = dynamic_cast<Model6ViewController*>(nav->viewControllers().front().get());
  ASSERT_NE(home, nullptr);
  // The dictionary stands for a tile of the grid; its "class" entry names the controller to open.
  home->showAppViewController(platform::Value::dict(
      {{"class", "Html5ViewController"}, {"application", "demo"}, {"title", "示例应用"}}));
  idle();
  auto* demo = dynamic_cast<Html5ViewController*>(driver.topScreen());
  ASSERT_NE(demo, nullptr) << driver.screenText();
  ASSERT_TRUE(waitFor([&] {
    return demo->viewController()->webView()->displayText().find(kDemoMobile) != std::string::npos;
  }));
  // The packaged app hides the navigation bar, and leaving it must bring the bar back for the
  // other screens.
  EXPECT_TRUE(nav->isNavigationBarHidden());
  nav->popToRootViewControllerAnimated(false);
  idle();
  EXPECT_FALSE(nav->isNavigationBarHidden());

  home->showAppViewController(
      platform::Value::dict({{"class", "AlipayGongjiaoViewController"}, {"title", "水费缴纳"}}));
  idle();
  auto* bills = dynamic_cast<AlipayGongjiaoViewController*>(driver.topScreen());
  ASSERT_NE(bills, nullptr) << driver.screenText();
  auto& page = *bills->viewController()->webView();
  // The text counts only once the page has stopped loading; both must hold in the same look.
  auto shows = [&](const std::string& text) {
    return waitFor([&] { return !page.isLoading() && page.displayText().find(text) != std::string::npos; });
  };
  ASSERT_TRUE(shows("北京水费")) << page.displayText();
  // The package script ran there; the page reaches no plug-in.
  EXPECT_TRUE(shows("本服务由钱包缴费提供")) << page.displayText();
  EXPECT_EQ(page.displayText().find("下载钱包客户端"), std::string::npos);
  // typeof gives "undefined" for a name that does not exist instead of throwing, so this can be
  // asked on any page.
  EXPECT_EQ(page.evaluate("typeof exec"), "undefined");

  ASSERT_TRUE(page.type("billNo", "100001"));
  ASSERT_TRUE(page.tap("queryBtn"));
  ASSERT_TRUE(shows("应缴金额：86.50元")) << page.displayText();
  EXPECT_TRUE(shows("本服务由钱包缴费提供")) << page.displayText();
  ASSERT_TRUE(page.tap("payBtn"));
  ASSERT_TRUE(shows("缴费成功")) << page.displayText();
  // One run for each page loaded: the bill form, the amount due and the paid page.
  EXPECT_EQ(bills->scriptRuns(), 3);
  EXPECT_TRUE(sandbox_->bills().isPaid("100001"));
  // The neighbouring bill shows that the payment marked only the one asked for.
  EXPECT_FALSE(sandbox_->bills().isPaid("100002"));

  // Paid stays paid when the sandbox starts again on its data.
  sandbox_.reset();
  // The old sandbox is destroyed first, so two never work on the same folder. The new one gets
  // that folder and can know of the payment only from what was written there.
  sandbox::SandboxOptions o;
  o.dataDir = dir_;
  o.passwordIterations = sandbox::kTestPasswordIterations;
  std::string error;
  sandbox_ = sandbox::Sandbox::start(o, &error);
  ASSERT_TRUE(sandbox_) << error;
  EXPECT_TRUE(sandbox_->bills().isPaid("100001"));
}

}  // namespace
}  // namespace lumo::testing
