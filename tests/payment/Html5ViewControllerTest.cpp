// Web apps in the hybrid container (the packaged demo app and its plug-ins) and payments asked
// for by URL.
#include <gtest/gtest.h>

#include "foundation/protocol/UiHooks.h"
#include "foundation/records/ModelRQOrder.h"
#include "foundation/records/ModelUserInfo.h"
#include "payment/Html5ViewController.h"
#include "payment/PaymentScreens.h"
#include "platform/core/Clock.h"
#include "platform/core/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "shell/EngineWeiXin.h"
#include "shell/LumoAppDelegate.h"
#include "shell/web/HybridPlugins.h"
#include "support/AppTest.h"

namespace lumo::testing {
namespace {

using platform::Value;

// Runs each test against a freshly launched application with a logged-in user and an operator that
// answers from canned replies. Control enters in one of two ways: a script run in the demo page
// calls the plug-ins, or a test hands the delegate a payment URL or a payment outcome. Results are
// then read from the page's own variables and text, from the requests the operator received, and
// from the shared order record. Replies arrive later than the call that asked for them, so tests
// wait for a post or a page value before they check what depends on it.
class Html5ViewControllerTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    useOperator();
    ModelUserInfo::setUserOld();  // no guide pages
    app = std::make_shared<LumoAppDelegate>();
    LumoAppDelegate::launch(app);
    logIn();
    // Amounts are in hundredths: the 12345 given here is what the demo page must show as 123.45.
    operatorFake.reply(
        "TorvaAcctEnquiry",
        R"({"respCode":"0000","respDesc":"ok","availableAmt":"12345","cashAvailableAmt":"100"})");
    // The order id D1 doubles as a signal: once the shared order carries it, the reply has been
    // read and an outcome can be reported. Tests that need a refusal replace this reply under the
    // same operation name.
    operatorFake.reply("RequestOrder", R"({"respCode":"0000","orderId":"D1","orderAmt":"1","realAmt":"1"})");
  }
  // Fills the user record directly, without the login screen or a request. Tests that clear the
  // record call it again to stand for a later login.
  static void logIn() {
    ModelUserInfo::setUserInfoDic(Value::dict({{"mobileNo", Value("13800000001")},
                                               {"userIdentify", Value("110101199001011234")},
                                               {"token", Value("SESSION-TOKEN")},
                                               {"realName", Value("李四")}}));
  }
  // The demo app on top of the application's navigation stack, loaded.
  std::shared_ptr<Html5ViewController> openDemo() {
    auto screen = std::make_shared<Html5ViewController>();
    screen->setMenuItem(Value::dict({{"application", Value("demo")}}));
    app->navigationController()->pushViewController(screen, false);
    screen->view();
    // The container is checked before web() is called, because web() dereferences it. EXPECT is
    // used since a gtest ASSERT cannot return from a function with a result; after a timeout the
    // failure is recorded and the test still goes on with the screen.
    EXPECT_TRUE(waitFor([&] { return screen->viewController() && !web(*screen).isLoading(); }));
    return screen;
  }
  // Needs a screen whose container already exists: neither pointer on the way is checked.
  static platform::web::WebView& web(Html5ViewController& s) { return *s.viewController()->webView(); }
  static std::string run(Html5ViewController& s, const std::string& script) {
    return web(s).evaluate(script);
  }

  std::shared_ptr<LumoAppDelegate> app;
};

TEST_F(Html5ViewControllerTest, DemoAppShowsTheUserAndBalanceWithoutTheToken) {
  auto demo = openDemo();
  ASSERT_TRUE(demo->manifest());
  EXPECT_EQ(demo->title(), "");  // the bar is hidden: the screen sets no title
  // The balance comes with the operator's reply, after the page itself has loaded, so the text is
  // polled.
  ASSERT_TRUE(waitFor([&] { return web(*demo).displayText().find("123.45") != std::string::npos; }));
  EXPECT_NE(web(*demo).displayText().find("用户：13800000001"), std::string::npos);

  // Both callbacks store their record as text in a global of the page. The checks below read these
  // without waiting, so they rely on the answers having come by the time the script returns.
  run(*demo,
      "exec('UserInfoClass', 'getInfo', [], function (u) { window.info = JSON.stringify(u); });"
      "exec('WebAppContext', 'userCache', [], function (u) { window.cache = JSON.stringify(u); });");
  // The identity number must be there, which also proves that the record is not empty; otherwise
  // the search for the token below would pass on nothing.
  EXPECT_NE(run(*demo, "info").find("110101199001011234"), std::string::npos);
  EXPECT_EQ(run(*demo, "info + cache").find("SESSION-TOKEN"), std::string::npos);
  EXPECT_EQ(run(*demo, "info"), run(*demo, "cache"));
}

// The page's context actions: the user record only for a complete login record, the login screen
// over the app, and the way back to the home screen.
TEST_F(Html5ViewControllerTest, ContextActionsReachTheUserRecordLoginAndHome) {
  auto demo = openDemo();
  ModelUserInfo::ClearUserInfoDic();
  run(*demo, R"(var heard = [];
      function rec(tag) { return function () { heard.push(tag); }; }
      exec('UserInfoClass', 'getInfo', [], rec('getInfo:ok'), rec('getInfo:err'));
      exec('WebAppContext', 'userCache', [], rec('userCache:ok'), rec('userCache:err'));)");
  settle();
  // Neither the success nor the error callback of either action has run: with no login record the
  // page gets no answer at all, and an empty array joins to an empty string.
  EXPECT_EQ(run(*demo, "heard.join()"), "");

  run(*demo, "exec('WebAppContext', 'login', [])");
  settle();
  // The login screen is presented from the window's root, inside a navigation stack of its own,
  // and not pushed onto the stack that holds the demo.
  auto* presented = app->window()->rootViewController()->presentedViewController();
  ASSERT_NE(presented, nullptr);
  auto* stack = dynamic_cast<platform::NavigationController*>(presented);
  ASSERT_NE(stack, nullptr);
  EXPECT_TRUE(stack->isNavigationBarHidden());

  logIn();
  app->closeSignin();
  settle();
  run(*demo, "exec('WebAppContext', 'quite', [])");
  settle();
  // One controller left means that the demo was popped and only the home screen remains.
  EXPECT_EQ(app->navigationController()->viewControllers().size(), 1u);
}

TEST_F(Html5ViewControllerTest, SafeAjaxAnswersEachCallOnceByItsOwnReply) {
  auto demo = openDemo();
  ASSERT_TRUE(waitForPosts("TorvaAcctEnquiry", 1));
  operatorFake.reply("OpA", R"({"respCode":"0000","v":"a"})");
  operatorFake.reply("OpB", R"({"respCode":"9999","respDesc":"no","v":"b"})");
  // The three calls cover the three ways to end: code 0000 goes to the success callback, another
  // code goes to the error callback with the reply record itself, and an argument that is no
  // record gets the plain string Error. rec() notes the string as it is, or the v field of a
  // record.
  run(*demo, R"(var out = [];
      function rec(tag) { return function (r) { out.push(tag + ':' + (typeof r === 'string' ? r : r.v)); }; }
      exec('ConnectionPlugin', 'safeAjax', [null, {application: 'OpA', token: 'PAGE-TOKEN', phone: '1', encodetype: 'userpassword'}], rec('okA'), rec('errA'));
      exec('ConnectionPlugin', 'safeAjax', [null, {application: 'OpB'}], rec('okB'), rec('errB'));
      exec('ConnectionPlugin', 'safeAjax', [null, 'not a record'], rec('okC'), rec('errC'));)");
  ASSERT_TRUE(waitFor([&] { return run(*demo, "out.length") == "3"; }));
  // Replies may come in any order, so the notes are sorted before they are compared. Each tag
  // names its call and its callback, so a swapped or doubled answer would change the text.
  std::string out = run(*demo, "out.sort().join()");
  EXPECT_EQ(out, "errB:b,errC:Error,okA:a");
  // The page's own token and its encodetype field must not reach the operator, even though the
  // page put them into the request.
  std::string posted = operatorFake.postedTexts("OpA").at(0);
  EXPECT_EQ(posted.find("PAGE-TOKEN"), std::string::npos);
  EXPECT_EQ(posted.find("encodetype"), std::string::npos);
}

TEST_F(Html5ViewControllerTest, UnreadableAndLostRepliesAnswerError) {
  auto demo = openDemo();
  ASSERT_TRUE(waitForPosts("TorvaAcctEnquiry", 1));
  // Garbled gets a body that is not well-formed XML, Lost is never answered, and any other
  // operation succeeds. Only Garbled can therefore end by its own reply.
  operatorFake.replyWith([](const std::string& op, const std::string&) {
    if (op == "Garbled") return sim::TestReply::xml("<not-closed");
    if (op == "Lost") return sim::TestReply::hang();
    return sim::TestReply::xml(rspXml(op, R"({"respCode":"0000","v":"fine"})"));
  });
  run(*demo, R"(var out = [];
      function rec(tag) { return function (r) { out.push(tag + ':' + (typeof r === 'string' ? r : r.v)); }; }
      exec('ConnectionPlugin', 'safeAjax', [null, {application: 'Garbled'}], rec('ok1'), rec('err1'));
      exec('ConnectionPlugin', 'safeAjax', [null, {application: 'Lost'}], rec('ok2'), rec('err2'));)");
  ASSERT_TRUE(waitFor([&] { return run(*demo, "out.join()") == "err1:Error"; }));
  // A call older than 30 s is answered when the next reply is read, not before; one of exactly
  // 30 s is not yet older.
  platform::Clock::advance(platform::seconds(30));
  run(*demo, "exec('ConnectionPlugin', 'safeAjax', [null, {application: 'Later'}], rec('ok3'), rec('err3'))");
  ASSERT_TRUE(waitFor([&] { return run(*demo, "out.length") == "2"; }));
  EXPECT_EQ(run(*demo, "out.join()"), "err1:Error,ok3:fine");
  platform::Clock::advance(platform::millis(1));
  EXPECT_EQ(run(*demo, "out.join()"), "err1:Error,ok3:fine");
  // Lost is now 30.001 s old, and this reply is the first one read since it passed the limit. The
  // expected order shows that the reply answers its own call first (ok4) and the overdue call
  // after it (err2).
  run(*demo, "exec('ConnectionPlugin', 'safeAjax', [null, {application: 'Later'}], rec('ok4'), rec('err4'))");
  ASSERT_TRUE(waitFor([&] { return run(*demo, "out.length") == "4"; }));
  EXPECT_EQ(run(*demo, "out.join()"), "err1:Error,ok3:fine,ok4:fine,err2:Error");
}

TEST_F(Html5ViewControllerTest, DoPayHearsItsOwnOutcomeOnce) {
  auto demo = openDemo();
  // The page's two outcome handlers are replaced before buy() starts the payment, so that each
  // outcome leaves a trace in heard.
  run(*demo,
      "var heard = []; successOrder = function () { heard.push('ok'); }; cancelOrder = function () { "
      "heard.push('no'); };"
      "buy();");
  ASSERT_TRUE(waitForPosts("RequestOrder", 1));
  std::string posted = operatorFake.postedTexts("RequestOrder").at(0);
  EXPECT_NE(posted.find("<merchantId>0016000001</merchantId>"), std::string::npos);
  EXPECT_NE(posted.find("<orderAmt>1</orderAmt>"), std::string::npos);
  ASSERT_TRUE(
      waitFor([] { return ModelRQOrder::shareModelOrder()->orderId() == std::optional<std::string>("D1"); }));
  // Two outcomes for one payment: the first uses up the page's wait, so the second finds nobody
  // and "no" is never noted.
  app->orderPaySucceed(true);
  app->orderPaySucceed(false);
  EXPECT_EQ(run(*demo, "heard.join()"), "ok");

  // An order request that fails drops the waiting page: a later outcome is not its.
  operatorFake.reply("RequestOrder", R"({"respCode":"9999","respDesc":"refused"})");
  run(*demo, "buy();");
  // Posts are counted from the start of the test, so 2 means the second purchase.
  ASSERT_TRUE(waitForPosts("RequestOrder", 2));
  settle();
  app->orderPaySucceed(false);
  EXPECT_EQ(run(*demo, "heard.join()"), "ok");
}

// Each waiting page hears one outcome; a page that pays again from its outcome handler waits anew.
TEST_F(Html5ViewControllerTest, APageThatPaysAgainFromItsOutcomeHandlerHearsTheNextOutcome) {
  auto demo = openDemo();
  run(*demo,
      "var heard = []; successOrder = function () { heard.push('ok'); buy(); };"
      "cancelOrder = function () { heard.push('no'); }; buy();");
  ASSERT_TRUE(waitForPosts("RequestOrder", 1));
  ASSERT_TRUE(
      waitFor([] { return ModelRQOrder::shareModelOrder()->orderId() == std::optional<std::string>("D1"); }));
  // The success handler calls buy() while this outcome is still being delivered. The old wait has
  // to end without taking the new one with it, or the "no" below would be lost.
  app->orderPaySucceed(true);
  ASSERT_TRUE(waitForPosts("RequestOrder", 2));
  settle();
  app->orderPaySucceed(false);
  // Third outcome, with no page waiting: the first gave "ok" and the second "no", and the handler
  // for "no" does not pay again.
  app->orderPaySucceed(true);
  EXPECT_EQ(run(*demo, "heard.join()"), "ok,no");
  EXPECT_FALSE(app->cdvPlugin());
}

// The page's fields travel in the form encoding (spaces dropped), with "&" escaped so that it
// cannot cut a field short; only the merchant name is decoded by the URL entry.
TEST_F(Html5ViewControllerTest, DoPayFieldsReachTheOrderWhole) {
  auto demo = openDemo();
  run(*demo,
      "exec('SafePayClass', 'doPay', [{merchantId: 'M1', merchantName: '商 店&Co', orderAmt: 5,"
      " orderDesc: 'a b&c(1)', orderRemark: 'x=y'}], null, null);");
  ASSERT_TRUE(waitForPosts("RequestOrder", 1));
  auto order = ModelRQOrder::shareModelOrder();
  EXPECT_EQ(order->merchantId, "M1");
  // The name loses its space, and its "&" is escaped on the way and decoded on arrival. The
  // description below takes the same way but is not decoded, so its "&" stays as %26.
  EXPECT_EQ(order->merchantName, "商店&Co");
  EXPECT_EQ(order->orderDesc, "ab%26c(1)");
  EXPECT_EQ(order->orderRemark, "x=y");
  EXPECT_NE(operatorFake.postedTexts("RequestOrder").at(0).find("<orderAmt>5</orderAmt>"), std::string::npos);
}

// In each row, answer is what the URL entry returns, orders tells whether an order request goes
// out, and alert is the expected title and message, or null for no new alert. A true answer means
// only that the scheme is one the application handles: a bad amount or an unknown action still
// returns true, and just the foreign scheme returns false. The amount must be a positive whole
// number: 1000000000000 passes, while 0, 1.5, abc and the twenty-digit number, too large for 64
// bits, are refused.
TEST_F(Html5ViewControllerTest, PaymentUrlsFillTheOrderOrAreRefused) {
  struct Case {
    const char* url;
    bool answer;
    bool orders;
    const char* alert;
  } cases[] = {
      {"LumoSDK://any/pay?total_fee=100", true, true, nullptr},  // a scheme's case does not matter
      {"lumosdk://any/pay/?product_id=0000000000&total_fee=1500&out_trade_no=A1&memo=x&feeCode=9", true, true,
       nullptr},
      {"lumosdk://any/pay?total_fee=1000000000000", true, true, nullptr},  // 13 digits: the server decides
      {"lumoapp://h/pay?merchantId=0002000001&merchantName=%E5%95%86%E5%BA%97&orderAmt=200&orderDesc=a%20b",
       true, true, nullptr},
      {"lumosdk://any/pay?total_fee=abc", true, false, "提示/支付金额不正确"},
      {"lumosdk://any/pay?total_fee=0", true, false, "提示/支付金额不正确"},
      {"lumoapp://any/pay?orderAmt=1.5", true, false, "提示/支付金额不正确"},
      {"lumosdk://any/refund?total_fee=100", true, false, nullptr},
      {"other://any/pay?total_fee=100", false, false, nullptr},
      {"weixin://resp?errCode=0", true, false, "发送媒体消息结果/errcode:0"},  // a share's answer
      {"lumosdk://any/pay?total_fee=99999999999999999999", true, false, "提示/支付金额不正确"},
  };
  EngineWeiXin::registerApp();
  // Posts add up over the whole table, so this running count is compared with the total after each
  // row. A refused URL must leave it unchanged.
  size_t orders = 0;
  for (auto& c : cases) {
    SCOPED_TRACE(c.url);
    size_t alerts = alertMessages().size();
    EXPECT_EQ(app->application_openURL_sourceApplication_annotation(c.url), c.answer);
    if (c.orders) {
      ASSERT_TRUE(waitForPosts("RequestOrder", ++orders));
    }
    // Gives an unwanted order or alert time to appear before the counts are compared.
    settle();
    EXPECT_EQ(operatorFake.postedOf("RequestOrder").size(), orders);
    if (c.alert) {
      EXPECT_EQ(alertMessages().back(), c.alert);
    } else {
      EXPECT_EQ(alertMessages().size(), alerts);
    }
  }
  // The shared order still holds the fourth row's values, the last URL that was accepted; the
  // refused ones after it have not touched it. Its name was decoded from %E5%95%86%E5%BA%97, its
  // description kept as written.
  auto order = ModelRQOrder::shareModelOrder();
  EXPECT_EQ(order->merchantName, "商店");
  EXPECT_EQ(order->orderDesc, "a%20b");
  EXPECT_FALSE(order->feeCode);  // cleared before the second order was filled
  std::string sdk = operatorFake.postedTexts("RequestOrder").at(1);  // after the upper-case scheme's
  EXPECT_EQ(order->payTypeDics,
            Value::dict({{"0000000", Value("刷卡支付")}, {"0000001", Value("账户支付")}}));
  // The lumosdk parameters go under other names in the request: total_fee becomes orderAmt,
  // out_trade_no becomes orderDesc and memo becomes orderRemark. The merchant number is not in the
  // URL, and the mobile number is that of the logged-in user.
  for (const char* field : {"<merchantId>8243283167</merchantId>", "<productId>0000000000</productId>",
                            "<orderAmt>1500</orderAmt>", "<orderDesc>A1</orderDesc>",
                            "<orderRemark>x</orderRemark>", "<mobileNo>13800000001</mobileNo>"})
    EXPECT_NE(sdk.find(field), std::string::npos) << field;
}

// Names from outside, another application's in its payment URL and the payee's in the server's
// reply, reach the order screen with the characters that would reorder or hide what it shows
// escaped.
TEST_F(Html5ViewControllerTest, NamesFromOutsideReachTheOrderScreenWithControlCharactersEscaped) {
  registerPaymentScreens();
  operatorFake.reply("RequestOrder", R"({"respCode":"0000","orderId":"D1","orderAmt":"200","realAmt":"200",)"
                                     R"("payeeName":"\u202b张\u009b三\u2066"})");
  EXPECT_TRUE(app->application_openURL_sourceApplication_annotation(
      "lumoapp://h/"
      "pay?merchantId=0002000001&orderAmt=200&merchantName=%E5%95%86%E2%80%AEgpj.exe%07%1B%5B2J"));
  ASSERT_TRUE(waitForPosts("RequestOrder", 1));
  ASSERT_TRUE(waitFor([&] {
    auto* top = driver.topScreen();
    return top && top->className() == "RequestOrderViewController";
  })) << driver.screenText();
  settle();
  const std::string screen = driver.screenText();
  EXPECT_NE(screen.find("“商\\u202Egpj.exe\\x07\\x1B[2J”（对方应用所称）"), std::string::npos) << screen;
  EXPECT_NE(screen.find("\\u202B张\\u009B三\\u2066"), std::string::npos) << screen;
  // Here the escapes are the real characters, and none of them may appear anywhere on the screen.
  for (const char* hidden : {"\u202E", "\u202B", "\u2066", "\u009B", "\x07", "\x1B"})
    EXPECT_EQ(screen.find(hidden), std::string::npos) << screen;
}

TEST_F(Html5ViewControllerTest, APaymentUrlWhileLoggedOutAsksForTheLoginFirst) {
  ModelUserInfo::ClearUserInfoDic();
  // The URL counts as handled although no order goes out yet.
  EXPECT_TRUE(app->application_openURL_sourceApplication_annotation("lumosdk://x/pay?total_fee=100"));
  settle();
  EXPECT_TRUE(operatorFake.postedOf("RequestOrder").empty());
  EXPECT_EQ(UiHooks::current().count(UiEffect::Kind::LoginScreen), 1u);
  // Once somebody has logged in, the payment goes on.
  logIn();
  // logIn() only fills the record; this call announces the login, which the held payment waits
  // for.
  ModelUserInfo::shareModelUserInfo()->hadLogin();
  EXPECT_TRUE(waitForPosts("RequestOrder", 1));
}

TEST_F(Html5ViewControllerTest, AnUnreadableManifestShowsAMessage) {
  auto screen = std::make_shared<Html5ViewController>();
  // The application name is a path that leads out of the place where demo is found, so no manifest
  // is read for it.
  screen->setMenuItem(Value::dict({{"application", Value("../demo")}}));
  app->navigationController()->pushViewController(screen, false);
  screen->view();
  ASSERT_TRUE(waitFor([&] { return !web(*screen).isLoading(); }));
  EXPECT_FALSE(screen->manifest());
  EXPECT_NE(web(*screen).displayText().find("应用无法打开"), std::string::npos);
}

TEST_F(Html5ViewControllerTest, TheAppFillsTheScreenBelowTheStatusBarWithoutTheNavigationBar) {
  auto* nav = app->navigationController();
  auto demo = openDemo();
  driver.runUntilIdle();
  EXPECT_TRUE(nav->isNavigationBarHidden());
  EXPECT_EQ(platform::StatusBar::style(), platform::StatusBarStyle::BlackOpaque);
  const platform::Rect frame = demo->viewController()->view().frame();
  EXPECT_EQ(frame.origin.y, Html5ViewController::kStatusBarHeight);
  // The height shrinks by as much as the top moves down, so the lower edge stays at the bottom of
  // the screen.
  EXPECT_EQ(frame.size.height, demo->view().bounds().size.height - Html5ViewController::kStatusBarHeight);
  // The screen below gets its bar back.
  nav->popViewControllerAnimated(false);
  driver.runUntilIdle();
  EXPECT_FALSE(nav->isNavigationBarHidden());
}

// Where the container starts: below a shown status bar from system version 7 on, over the whole
// view on older systems and when the status bar is hidden.
TEST_F(Html5ViewControllerTest, TheContainerStartsBelowAShownStatusBarFromVersionSeven) {
  const struct {
    const char* version;
    bool barHidden;
    double top;
  } cases[] = {{"7.0", false, Html5ViewController::kStatusBarHeight}, {"6.1.3", false, 0}, {"7.1", true, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    // A copy of the current values with only the version changed, so the rest of the device stays
    // the same in each case. Version and status bar are set before the demo opens, because its
    // layout is made from them.
    platform::DeviceValues v = platform::Device::values();
    v.systemVersion = c.version;
    platform::Device::override(v);
    platform::StatusBar::setHidden(c.barHidden);
    auto demo = openDemo();
    const platform::Rect frame = demo->viewController()->view().frame();
    EXPECT_EQ(frame.origin.y, c.top);
    EXPECT_EQ(frame.size.height, demo->view().bounds().size.height - c.top);
    // Back to the home screen, so that the next case lays out a new container.
    app->navigationController()->popViewControllerAnimated(false);
    driver.runUntilIdle();
  }
  // The status bar and the device values are shared by the whole process and would carry over into
  // later tests. The loop uses no fatal checks, so a failed case still reaches these lines.
  platform::StatusBar::setHidden(false);
  platform::Device::reset();
}

}  // namespace
}  // namespace lumo::testing
