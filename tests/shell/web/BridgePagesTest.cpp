#include <gtest/gtest.h>

#include "foundation/protocol/Deployment.h"
#include "foundation/protocol/UiHooks.h"
#include "foundation/records/ModelRQOrder.h"
#include "foundation/records/ModelUserInfo.h"
#include "foundation/services/VKLocation.h"
#include "platform/core/Clock.h"
#include "platform/core/Device.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/UserDefaults.h"
#include "platform/crypto/Crypto.h"
#include "platform/sys/Geocoder.h"
#include "platform/sys/LocationManager.h"
#include "platform/ui/EventRecorder.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/UiDriver.h"
#include "platform/ui/Window.h"
#include "shell/OEM.h"
#include "shell/web/BridgePages.h"
#include "shell/web/Fundora.h"
#include "support/AppTest.h"

namespace lumo::testing {
namespace {

using platform::Value;

constexpr const char* kShopSite = "https://127.0.0.1:7002/";
constexpr const char* kWealthSite = "https://127.0.0.1:7004/";
constexpr const char* kLotterySite = "https://127.0.0.1:7001/";

// A partner page that records what the application answers.
constexpr const char* kPartnerPage = R"P(<html><head><title>Partner</title></head><body><p>partner</p>
<script>var answers = [];
function getUserInfoBack(j) { answers.push('user:' + j); }
function makeOrderBack(j) { answers.push('order:' + j); }
function getSeriorUserInfoBack(j) { answers.push('senior:' + j); }
function _jsInserted() { answers.push('ready'); }
</script></body></html>)P";

class BridgePagesTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    useOperator();
    auto d = Deployment::current();
    d.partnerSites = {{"lottery", kLotterySite}, {"eshop", kShopSite}, {"wealth", kWealthSite}};
    d.partnerSalt = "testsalt";
    Deployment::install(d);
    operatorFake.reply("RequestOrder", R"({"orderId":"P1","orderAmt":"1999","realAmt":"1999"})");
  }
  void logIn(const std::string& mobile) {
    ModelUserInfo::setUserInfoDic(Value::dict({{"mobileNo", Value(mobile)},
                                               {"userIdentify", Value("123456789")},
                                               {"token", Value("T0K3N")},
                                               {"email", Value("a@b.c")}}));
  }
  // Shows the screen and puts `html` in it as the page of `url`.
  template <class Screen>
  std::shared_ptr<Screen> show(const std::string& url, const std::string& html = kPartnerPage) {
    auto screen = std::make_shared<Screen>();
    showInStack(screen);
    auto& web = screen->webView();
    EXPECT_TRUE(waitFor([&] { return !web.isLoading(); }));
    web.loadHTMLString(html, url);
    EXPECT_TRUE(waitFor([&] { return !web.isLoading() && web.url() == url; }));
    return screen;
  }
  static std::string answers(VKWebViewController& s) { return s.webView().evaluate("answers.join('|')"); }
  // The cinema page of a deployment that has the cinema site, for a logged-in user.
  std::shared_ptr<MovieViewController> showCinema() {
    auto d = Deployment::current();
    d.partnerSites["cinema"] = "https://127.0.0.1:7003/";
    Deployment::install(d);
    logIn("13800000001");
    return show<MovieViewController>("https://127.0.0.1:7003/movie_home.html");
  }
};

TEST_F(BridgePagesTest, EShopOrderIsPaidAndAnsweredWithTheOutcome) {
  logIn("13800000001");
  auto shop = show<EShopViewController>(std::string(kShopSite) + "goods/list?v=2");
  auto& web = shop->webView();
  EXPECT_EQ(web.evaluate("typeof rqpay.makeOrder"), "function");
  web.evaluate(R"(rqpay.makeOrder('{"amt":"19.99","orderid":"E-7","userName":"shopper"}'))");
  ASSERT_TRUE(waitForPosts("RequestOrder", 1));
  std::string posted = operatorFake.postedTexts("RequestOrder").at(0);
  for (const char* field :
       {"<orderAmt>1999</orderAmt>", "<merchantId>0008000001</merchantId>", "<orderDesc>E-7</orderDesc>"})
    EXPECT_NE(posted.find(field), std::string::npos) << field;
  auto order = ModelRQOrder::shareModelOrder();
  EXPECT_EQ(order->viewController.get(), static_cast<UiTarget*>(shop.get()));
  shop->orderPaySucceed(true);
  shop->orderPaySucceed(false);
  EXPECT_EQ(answers(*shop),
            R"(order:{"orderId":"E-7","status":"0000"}|order:{"orderId":"E-7","status":"-1"})");
}

TEST_F(BridgePagesTest, AmountsAreReadExactlyOrRefused) {
  struct Case {
    Value amt;
    bool yuan;
    std::optional<int64_t> fen;
  } cases[] = {
      {Value("19.99"), true, 1999},
      {Value(19.99), true, 1999},
      {Value("0.1"), true, 10},
      {Value(int64_t{1999}), false, 1999},
      {Value("1999"), false, 1999},
      {Value("19.9"), false, std::nullopt},
      {Value("1000.00"), false, 1000},
      {Value(1000.0), false, 1000},
      {Value("1000.50"), false, std::nullopt},
      {Value("0"), true, std::nullopt},
      {Value("-5"), true, std::nullopt},
      {Value("1.999"), true, std::nullopt},
      {Value("1e3"), true, std::nullopt},
      {Value(" 5"), true, std::nullopt},
      {Value(), true, std::nullopt},
      {Value("abc"), true, std::nullopt},
      {Value("9999999999999"), true, std::nullopt},
  };
  for (auto& c : cases) EXPECT_EQ(partnerAmountInFen(c.amt, c.yuan), c.fen) << c.amt.toJsonString();

  logIn("13800000001");
  auto shop = show<EShopViewController>(kShopSite);
  shop->webView().evaluate(R"(rqpay.makeOrder('{"amt":"abc","orderid":"E-8"}'))");
  platform::Clock::runUntilIdle();
  EXPECT_TRUE(operatorFake.postedOf("RequestOrder").empty());
  EXPECT_EQ(alertMessages(), std::vector<std::string>{"提示/订单金额不正确"});
}

TEST_F(BridgePagesTest, UserAnswerCarriesQuotesIntactAndNoToken) {
  logIn("138'0\"0");
  auto shop = show<EShopViewController>(kShopSite);
  auto field = [&](size_t answer, const char* key) {
    return shop->webView().evaluate("JSON.parse(answers[" + std::to_string(answer) + "].substring(5))." +
                                    key);
  };
  // Before the location service knows an address the page gets an empty one.
  shop->webView().evaluate("rqpay.getUserInfo()");
  EXPECT_EQ(field(0, "userName"), "138'0\"0");
  EXPECT_EQ(field(0, "netWorkState"), "3G");
  EXPECT_EQ(field(0, "location"), "");
  // Then the address the location service found.
  platform::Placemark place;
  place.addressDictionary =
      Value::dict({{"FormattedAddressLines", Value::array({Value("上海市黄浦区人民大道'200号")})}});
  platform::Geocoder::setResolver([place](const platform::Location&, platform::Geocoder::Completion done) {
    done({place}, std::nullopt);
  });
  VKLocation::sharedVKLocation();
  platform::LocationDevice::shared().deliver(31.23, 121.47);
  settle();
  shop->webView().evaluate("rqpay.getUserInfo()");
  EXPECT_EQ(field(1, "location"), "上海市黄浦区人民大道'200号");
  EXPECT_EQ(answers(*shop).find("T0K3N"), std::string::npos);
}

TEST_F(BridgePagesTest, ForeignPagesAndGarbageMessagesReachNothing) {
  logIn("13800000001");
  auto shop = show<EShopViewController>("https://evil.test/", kPartnerPage);
  auto& web = shop->webView();
  EXPECT_EQ(web.evaluate("typeof rqpay"), "undefined");
  // A foreign page that writes the messages itself is not heard.
  web.evaluate(R"(function send(m) { var f = document.createElement('iframe'); f.src = 'vkurl://?json=' + m;
      document.body.appendChild(f); }
      send('{"function":"makeOrder:","argument":{"amt":"1","orderid":"X"}}'); send('{"function":"goHome","argument":null}');
      send('{"function":"getUserInfo","argument":null}');)");
  platform::Clock::runUntilIdle();
  EXPECT_TRUE(operatorFake.postedOf("RequestOrder").empty());
  EXPECT_EQ(answers(*shop), "");
  EXPECT_EQ(web.url(), "https://evil.test/");

  // The partner's own page sending garbage: nothing happens, the page stays.
  auto real = show<EShopViewController>(kShopSite);
  real->webView().evaluate(
      R"(function send(m) { var f = document.createElement('iframe'); f.src = 'vkurl://?json=' + m;
      document.body.appendChild(f); }
      send('{nope'); send('[1]'); send('{"function":"makeOrder:","argument":"text"}');
      send('{"function":"makeOrder","argument":null}'); send('{"function":"deleteEverything:","argument":{}}');
      send('{"function":"getUserInfo","argument":null}vkurl://?json=');)");
  platform::Clock::runUntilIdle();
  EXPECT_TRUE(operatorFake.postedOf("RequestOrder").empty());
  EXPECT_EQ(real->webView().evaluate("answers.length"), "1");  // only the well-formed getUserInfo
  EXPECT_EQ(real->webView().url(), kShopSite);
}

// Operation names: the full name as sent (rule A), or the bare name with ":" joined when an
// argument comes with it, absent or not null (rule B).
TEST_F(BridgePagesTest, MessagesNameTheirOperationByThePageKindsRule) {
  const JSBridge fullName({}, {});
  const JSBridge bareName({}, {}, JSBridge::Naming::BareName);
  const struct {
    const char* message;
    const char* ruleA;
    const char* ruleB;
  } cases[] = {
      {R"({"function":"makeOrder","argument":{"amt":"1"}})", "makeOrder", "makeOrder:"},
      {R"({"function":"makeOrder","argument":"x"})", "makeOrder", "makeOrder:"},
      {R"({"function":"makeOrder","argument":null})", "makeOrder", "makeOrder"},
      {R"({"function":"makeOrder"})", "makeOrder", "makeOrder:"},
      {R"({"function":"makeOrder:","argument":{}})", "makeOrder:", "makeOrder::"},
      {R"({"argument":null})", "", ""},
  };
  for (const auto& c : cases) {
    auto message = Value::parseJson(c.message);
    ASSERT_TRUE(message) << c.message;
    EXPECT_EQ(fullName.operationName(*message), c.ruleA) << c.message;
    EXPECT_EQ(bareName.operationName(*message), c.ruleB) << c.message;
  }
}

// A bridge address: percent escapes read as UTF-8, every "vkurl://?json=" removed, a JSON object.
TEST_F(BridgePagesTest, MessagesAreReadUnescapedWithEveryMarkerRemoved) {
  const struct {
    const char* url;
    const char* argument;  // nullptr: no message
  } cases[] = {
      {R"(vkurl://?json={"function":"openNewPage:","argument":"a%20b"})", "a b"},
      {R"(vkurl://?json={"function":"openNewPage:","argument":"%E4%B8%AD+1"})", "中+1"},
      {R"(vkurl://?json={"function":"openNewPage:","argument":"xvkurl://?json=y"}vkurl://?json=)", "xy"},
      {R"(vkurl://?json=%7B%22function%22%3A%22goHome%22%2C%22argument%22%3A%22q%22%7D)", "q"},
      {"vkurl://?json=[1]", nullptr},
      {"vkurl://?json={nope", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto message = JSBridge::readMessage(c.url);
    ASSERT_EQ(message.has_value(), c.argument != nullptr);
    if (c.argument) {
      EXPECT_EQ((*message)["argument"].asString(), c.argument);
    }
  }
}

// The one edition with a web user agent of its own registers it before a page loads.
TEST_F(BridgePagesTest, TheEditionWithItsOwnUserAgentRegistersItBeforeALoad) {
  auto browser = show<VKWebViewController>("https://a.test/page", "<title>A</title>");
  EXPECT_NE(browser->webView().evaluate("navigator.userAgent"), OEM::kEditionWebUserAgent);
  OEM::shareInstance().setData(Value::dict({{"englishName", Value(OEM::kEditionWithWebUserAgent)}}));
  browser->loadUrl("https://a.test/other");
  EXPECT_EQ(platform::UserDefaults::standard().string("UserAgent"), OEM::kEditionWebUserAgent);
  // The next page reads it.
  auto& web = browser->webView();
  web.loadHTMLString("<title>B</title>", "https://a.test/b");
  ASSERT_TRUE(waitFor([&] { return !web.isLoading() && web.url() == "https://a.test/b"; }));
  EXPECT_EQ(web.evaluate("navigator.userAgent"), OEM::kEditionWebUserAgent);
}

// A generic page gets the bridge only on a partner site's own origin: scheme, host and port.
TEST_F(BridgePagesTest, GenericPagesGetTheBridgeOnlyOnAPartnerSitesOwnOrigin) {
  const struct {
    const char* address;
    const char* origin;
  } cases[] = {
      {"https://127.0.0.1:7002/goods/list", "https://127.0.0.1:7002"},
      {"https://127.0.0.1:7001/x?y=1", "https://127.0.0.1:7001"},
      {"https://127.0.0.1:6666/attack.html", ""},  // a partner host, another port
      {"http://127.0.0.1:7002/goods/list", ""},    // the partner's port over plain HTTP
      {"https://127.0.0.2:7002/", ""},             // not a partner host
      {"file:///www/index.html", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(partnerSiteOrigin(c.address), c.origin) << c.address;
  EXPECT_EQ(partnerHostOrigin("https://127.0.0.1:6666/pay"), "https://127.0.0.1:6666");  // the bank's page
  EXPECT_EQ(partnerHostOrigin("http://127.0.0.1:6666/pay"), "");

  logIn("13800138000");
  auto page = std::make_shared<RQBaseWebViewController>();
  page->setRootUrl("https://127.0.0.1:6666/attack.html");
  showInStack(page);
  auto& web = page->webView();
  EXPECT_TRUE(waitFor([&] { return !web.isLoading(); }));
  web.loadHTMLString(kPartnerPage, "https://127.0.0.1:6666/attack.html");
  EXPECT_TRUE(waitFor([&] { return !web.isLoading(); }));
  idle();
  EXPECT_EQ(web.evaluate("typeof rqpay"), "undefined");
  EXPECT_EQ(web.evaluate("answers.length"), "0");
}

TEST_F(BridgePagesTest, LotteryPaysFenAndHearsItsOutcome) {
  logIn("13800000001");
  auto lottery = show<CaiPiaoWebViewController>(kLotterySite);
  lottery->webView().evaluate(R"(rqpay.makeFilmOrder('{"amt":1999,"orderid":"L-1","userName":"p"}'))");
  ASSERT_TRUE(waitForPosts("RequestOrder", 1));
  std::string posted = operatorFake.postedTexts("RequestOrder").at(0);
  EXPECT_NE(posted.find("<merchantId>0013000001</merchantId>"), std::string::npos);
  EXPECT_NE(posted.find("<orderAmt>1999</orderAmt>"), std::string::npos);
  EXPECT_EQ(ModelRQOrder::shareModelOrder()->viewController.get(), static_cast<UiTarget*>(lottery.get()));
}

TEST_F(BridgePagesTest, BrowserEscapingKeepsEscapesAndOpensOnlyWebAddresses) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"https://a.test/x y?q=中", "https://a.test/x%20y?q=%E4%B8%AD"},
               {"https://a.test/x%20y", "https://a.test/x%20y"},
               {"https://a.test/100%", "https://a.test/100%25"},
               {"https://a.test/%zz#f{}", "https://a.test/%25zz#f%7B%7D"}};
  for (auto& c : cases) EXPECT_EQ(VKWebViewController::encodeURL(c.in), c.out);

  auto browser = show<VKWebViewController>("https://a.test/page", "<title>A</title>");
  EXPECT_EQ(browser->navigationItem().title(), "A");
  EXPECT_EQ(browser->toolbar().items().size(), 6u);
  // Back, forward, close, a space, reload and "open in the system browser", in this order.
  std::vector<std::string> kinds;
  for (const auto& item : browser->toolbar().items()) {
    using platform::BarButtonSystemItem;
    const auto& system = item->systemItem();
    if (item->image())
      kinds.push_back(item->image()->name());
    else if (!system)
      kinds.push_back(item->title());
    else
      kinds.push_back(*system == BarButtonSystemItem::FlexibleSpace ? "space"
                      : *system == BarButtonSystemItem::Refresh     ? "reload"
                      : *system == BarButtonSystemItem::Action      ? "action"
                                                                    : "?");
  }
  EXPECT_EQ(kinds, (std::vector<std::string>{"lastPage", "nextPage", "关闭", "space", "reload", "action"}));
  // Every finished load switches the web engine's caches off.
  auto& defaults = platform::UserDefaults::standard();
  EXPECT_EQ(defaults.object("WebKitCacheModelPreferenceKey"), Value(int64_t{0}));
  EXPECT_EQ(defaults.object("WebKitDiskImageCacheEnabled"), Value(false));
  EXPECT_EQ(defaults.object("WebKitOfflineWebApplicationCacheEnabled"), Value(false));
  // The sheet is titled with the page's address; its cancel button opens nothing.
  platform::UiDriver driver;
  browser->moreAction();
  ASSERT_NE(driver.frontSheet(), nullptr);
  EXPECT_EQ(driver.frontSheet()->title(), "https://a.test/page");
  ASSERT_TRUE(driver.press("取消"));
  EXPECT_TRUE(platform::EventRecorder::ofKind("openURL").empty());
  browser->moreAction();
  ASSERT_TRUE(driver.press("用浏览器打开"));
  EXPECT_EQ(platform::EventRecorder::ofKind("openURL").size(), 1u);
  browser->webView().loadHTMLString("<p>x</p>", "file:///etc/passwd");
  // The status bar's network indicator spins while a page loads and stops once it has loaded.
  EXPECT_TRUE(platform::StatusBar::isNetworkActivityIndicatorVisible());
  waitFor([&] { return !browser->webView().isLoading(); });
  EXPECT_FALSE(platform::StatusBar::isNetworkActivityIndicatorVisible());
  browser->moreAction();
  ASSERT_TRUE(driver.press("用浏览器打开"));
  EXPECT_EQ(platform::EventRecorder::ofKind("openURL").size(), 1u);
}

// The root address is kept escaped after the view loads, unless the opener asked for it as given;
// the page loads the escaped address either way.
TEST_F(BridgePagesTest, TheRootAddressIsStoredEscapedUnlessAskedNotTo) {
  const struct {
    bool notEncode;
    const char* stored;
  } cases[] = {{false, "https://a.test/x%20y/%E4%B8%AD?q=%41"}, {true, "https://a.test/x y/中?q=%41"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.notEncode);
    auto root = std::make_shared<LumoViewController>();
    auto window = showInStack(root);
    auto browser = std::make_shared<VKWebViewController>();
    browser->setRootUrl("https://a.test/x y/中?q=%41");
    browser->setUrlNotEncode(c.notEncode);
    root->navigationController()->pushViewController(browser, false);
    ASSERT_TRUE(waitFor([&] { return !browser->webView().isLoading(); }));
    EXPECT_EQ(browser->rootUrl(), c.stored);
    EXPECT_EQ(browser->webView().url(), "https://a.test/x%20y/%E4%B8%AD?q=%41");
  }
}

// Without a navigation bar the page leaves the status bar its 20 points, from system 7 on only.
TEST_F(BridgePagesTest, APageWithoutANavigationBarStartsBelowTheStatusBarFromSystem7) {
  struct Case {
    const char* version;
    bool hideNavBar;
    double top;
  } cases[] = {{"7.0", true, 20}, {"6.1", true, 0}, {"7.0", false, 0}};
  const platform::DeviceValues old = platform::Device::values();
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.version) + (c.hideNavBar ? " no bar" : " bar"));
    platform::DeviceValues v = old;
    v.systemVersion = c.version;
    platform::Device::override(v);
    auto root = std::make_shared<LumoViewController>();
    auto window = showInStack(root);
    auto browser = std::make_shared<VKWebViewController>();
    browser->setHideNavBar(c.hideNavBar);
    root->navigationController()->pushViewController(browser, false);
    const platform::Rect page = browser->webView().frame();
    EXPECT_EQ(page.y(), c.top);
    EXPECT_EQ(page.y() + page.height(), browser->view().bounds().height());
  }
  platform::Device::override(old);
}

TEST_F(BridgePagesTest, BackWalksThePageHistoryOnlyWithoutTheToolbar) {
  struct Case {
    bool toolbar;
    const char* after;  // the top screen after back on the second page
  } cases[] = {{false, "VKWebViewController"}, {true, "LumoViewController"}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.toolbar);
    auto root = std::make_shared<LumoViewController>();
    auto window = showInStack(root);
    auto browser = std::make_shared<VKWebViewController>();
    browser->setIsToolBarShow(c.toolbar);
    browser->setHideOpenToSafri(c.toolbar);
    root->navigationController()->pushViewController(browser, false);
    auto& web = browser->webView();
    ASSERT_TRUE(waitFor([&] { return !web.isLoading(); }));
    web.loadHTMLString("<title>one</title>", "https://a.test/1");
    ASSERT_TRUE(waitFor([&] { return !web.isLoading() && web.url() == "https://a.test/1"; }));
    web.loadHTMLString("<title>two</title>", "https://a.test/2");
    ASSERT_TRUE(waitFor([&] { return !web.isLoading() && web.url() == "https://a.test/2"; }));
    EXPECT_EQ(browser->toolbar().items().size(), c.toolbar ? 5u : 6u);
    // A toolbar the page covers is not printed: none of it can be tapped.
    EXPECT_EQ(driver.screenText().find("[关闭]") != std::string::npos, c.toolbar) << driver.screenText();
    const auto mark = platform::EventRecorder::mark();
    browser->backAction();
    driver.runUntilIdle();
    ASSERT_TRUE(waitFor([&] { return !web.isLoading(); }));
    EXPECT_EQ(root->navigationController()->topViewController()->className(), c.after);
    // Walking back turns the page with a 0.35 s push from the left over the whole stack.
    std::vector<std::string> turns;
    for (const auto& e : platform::EventRecorder::since(mark))
      if (e.kind == "transition") turns.push_back(e.subject + " " + e.detail.substr(0, 19));
    if (c.toolbar) {
      EXPECT_TRUE(turns.empty());
    } else {
      EXPECT_EQ(web.url(), "https://a.test/1");
      EXPECT_EQ(turns, std::vector<std::string>{"animation push from left 0.35"});
    }
  }
}

// The answer comes once the login screen closes: after a login with the new user, after a cancel
// with the empty record.
TEST_F(BridgePagesTest, LotteryAsksForALoginFirstThenAnswers) {
  const struct {
    const char* loggedIn;  // nullptr: the login screen is cancelled
    const char* userName;
  } cases[] = {{"13800000002", "13800000002"}, {nullptr, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.userName);
    ModelUserInfo::ClearUserInfoDic();
    const size_t logins = UiHooks::current().count(UiEffect::Kind::LoginScreen);
    auto lottery = show<CaiPiaoWebViewController>(kLotterySite);
    lottery->webView().evaluate("rqpay.getUserInfo()");
    EXPECT_EQ(UiHooks::current().count(UiEffect::Kind::LoginScreen), logins + 1);
    EXPECT_EQ(answers(*lottery), "");
    if (c.loggedIn) logIn(c.loggedIn);
    ModelUserInfo::shareModelUserInfo()->hadLogin();
    EXPECT_EQ(lottery->webView().evaluate("JSON.parse(answers[0].substring(5)).userName"), c.userName);
  }
}

// "userInfoBack" is an operation of its own: the lottery page answers it at once; the e-shop page,
// like the generic page, does nothing.
TEST_F(BridgePagesTest, UserInfoBackMessageAnswersOnlyOnTheLotteryPage) {
  logIn("13800000003");
  const std::string send =
      R"(var f = document.createElement('iframe');
      f.src = 'vkurl://?json={"function":"userInfoBack","argument":null}'; document.body.appendChild(f);)";
  auto lottery = show<CaiPiaoWebViewController>(kLotterySite);
  lottery->webView().evaluate(send);
  platform::Clock::runUntilIdle();
  EXPECT_EQ(lottery->webView().evaluate("JSON.parse(answers[0].substring(5)).userName"), "13800000003");
  EXPECT_EQ(UiHooks::current().count(UiEffect::Kind::LoginScreen), 0u);
  auto shop = show<EShopViewController>(kShopSite);
  shop->webView().evaluate(send);
  platform::Clock::runUntilIdle();
  EXPECT_EQ(answers(*shop), "");
}

TEST_F(BridgePagesTest, CinemaPaysFilmOrdersInYuanThroughItsOwnScript) {
  auto cinema = showCinema();
  EXPECT_EQ(cinema->webView().evaluate("typeof rqpay.makeOrder"), "undefined");
  cinema->webView().evaluate(R"(rqpay.makeFilmOrder('{"amt":"35","orderid":"M-1","userName":"p"}'))");
  ASSERT_TRUE(waitForPosts("RequestOrder", 1));
  std::string posted = operatorFake.postedTexts("RequestOrder").at(0);
  EXPECT_NE(posted.find("<merchantId>0005000001</merchantId>"), std::string::npos);
  EXPECT_NE(posted.find("<orderAmt>3500</orderAmt>"), std::string::npos);
}

// "MovieOrderSucceed" brings the cinema page back and answers success for its own order, once;
// before its order, for another page's order or after the payment flow answered, it does nothing.
TEST_F(BridgePagesTest, CinemaHearsTheOrderSucceededNoticeOncePerOwnOrder) {
  auto cinema = showCinema();
  auto& center = platform::NotificationCenter::defaultCenter();
  size_t orders = 0;
  auto film = [&](const std::string& no) {
    cinema->webView().evaluate(R"(rqpay.makeFilmOrder('{"amt":"35","orderid":")" + no +
                               R"(","userName":"p"}'))");
    ASSERT_TRUE(waitForPosts("RequestOrder", ++orders));
    settle();
  };
  center.post(MovieViewController::kOrderSucceedNotice);
  EXPECT_EQ(answers(*cinema), "");

  film("M-1");
  auto* nav = cinema->navigationController();
  nav->pushViewController(std::make_shared<platform::ViewController>(), false);  // the payment screens
  settle();
  ASSERT_NE(nav->topViewController(), cinema.get());
  center.post(MovieViewController::kOrderSucceedNotice);
  settle();
  EXPECT_EQ(nav->topViewController(), cinema.get());
  center.post(MovieViewController::kOrderSucceedNotice);
  cinema->orderPaySucceed(false);
  EXPECT_EQ(answers(*cinema), R"(order:{"orderId":"M-1","status":"0000"})");

  // The payment flow answers first (a failure): a later notice cannot turn it into a success.
  ModelRQOrder::clearOrder();
  film("M-2");
  cinema->orderPaySucceed(false);
  center.post(MovieViewController::kOrderSucceedNotice);
  EXPECT_EQ(answers(*cinema),
            R"(order:{"orderId":"M-1","status":"0000"}|order:{"orderId":"M-2","status":"-1"})");

  // Another page's order.
  ModelRQOrder::clearOrder();
  film("M-3");
  ModelRQOrder::shareModelOrder()->viewController = nullptr;
  center.post(MovieViewController::kOrderSucceedNotice);
  EXPECT_EQ(answers(*cinema).find("M-3"), std::string::npos);
}

class FundoraTest : public BridgePagesTest {};

TEST_F(FundoraTest, SignsTurnAtShanghaiMidnight) {
  logIn("13800000001");
  // 2026-12-12 15:59:59 UTC is 23:59:59 in Shanghai.
  platform::Clock::useVirtual(*platform::wallTimeFromUnixSeconds(1797091199));
  std::string before = Fundora::userSign("13800000001");
  EXPECT_EQ(before, platform::crypto::hexEncode(
                        platform::crypto::md5(platform::crypto::hexEncode(
                            platform::crypto::md5(std::string("13800000001+20261212+testsalt")), false)),
                        false));
  platform::Clock::advance(platform::seconds(1));
  EXPECT_NE(Fundora::userSign("13800000001"), before);
  EXPECT_EQ(
      Fundora::loginSign("13800000001"),
      platform::crypto::hexEncode(platform::crypto::md5(std::string("1380000000120261213testsalt")), false));
}

TEST_F(FundoraTest, AccountOpeningGetsTheUsersRecordAndTheEdition) {
  ModelUserInfo::setUserInfoDic(Value::dict({{"mobileNo", Value("13800000001")},
                                             {"userIdentify", Value("123456789")},
                                             {"realName", Value("张三")},
                                             {"email", Value("a@b.c")},
                                             {"certPid", Value("110101199001011234")},
                                             {"authenFlag", Value("2")}}));
  auto wealth = show<Fundora>(std::string(kWealthSite) + "myAccount1");
  // Every finished load tells the page who is logged in, with the user sign.
  EXPECT_EQ(answers(*wealth), R"(ready|user:{"md5":")" + Fundora::userSign("13800000001") +
                                  R"(","username":"13800000001"})");
  wealth->webView().evaluate(R"(answers = []; rqpay.getSeriorUserInfo('{"k":1}'))");
  platform::Clock::runUntilIdle();
  EXPECT_EQ(answers(*wealth),
            R"(senior:{"IdCardNo":"110101199001011234","appuser":")" +
                OEM::valueFor("englishName").value_or("") +
                R"(","email":"a@b.c","mobileNo":"13800000001","name":"张三","sex":"","userLevel":"2"})");
}

TEST_F(FundoraTest, AnotherUsersOrderIsRefusedAndAFailedPaymentAnswersSigned) {
  logIn("13800000001");
  auto wealth = show<Fundora>(std::string(kWealthSite) + "myAccount1");
  auto& web = wealth->webView();
  EXPECT_NE(answers(*wealth).find("ready"), std::string::npos);
  // Another number, or the user's own with a space before it.
  for (const char* user : {"13900000009", " 13800000001"}) {
    SCOPED_TRACE(user);
    web.evaluate(std::string(R"(rqpay.makeOrder('{"username":")") + user +
                 R"(","amt":1000,"orderId":"W1","productNo":"F1","appuser":"x"}'))");
    platform::Clock::runUntilIdle();
    EXPECT_TRUE(operatorFake.postedOf("RequestOrder").empty());
    ASSERT_FALSE(alertMessages().empty());
    EXPECT_EQ(alertMessages().back(),
              "订单异常/当前订单不是您提交的，您无法支付。\n请重新选择该商品后并提交支付！");
    // Its dismissal brings the page back to the wealth site's start address.
    ASSERT_TRUE(platform::UiDriver().press("知道了"));
    EXPECT_TRUE(waitFor([&] {
      return web.url() == std::string(kWealthSite) + "myAccount1" && !web.isLoading();
    })) << web.url();
  }
  // With nobody logged in, an order naming the empty user is refused too.
  ModelUserInfo::setUserInfoDic(Value::dict({}));
  wealth->makeOrder(
      Value::dict({{"username", Value("")}, {"amt", Value(int64_t{1000})}, {"orderId", Value("W0")}}));
  platform::Clock::runUntilIdle();
  EXPECT_TRUE(operatorFake.postedOf("RequestOrder").empty());
  logIn("13800000001");

  auto again = show<Fundora>(std::string(kWealthSite) + "myAccount1");
  again->webView().evaluate(
      R"(answers = []; rqpay.makeOrder('{"username":"13800000001","amt":1000,"orderId":"W2","productNo":"F1","appuser":"x"}'))");
  ASSERT_TRUE(waitForPosts("RequestOrder", 1));
  EXPECT_NE(operatorFake.postedTexts("RequestOrder").at(0).find("<orderAmt>1000</orderAmt>"),
            std::string::npos);
  // The order number goes back under "orderid", in lower case.
  for (bool paid : {false, true}) {
    const std::string status = paid ? "0000" : "-1";
    again->webView().evaluate("answers = []");
    again->orderPaySucceed(paid);
    std::string sign = platform::crypto::hexEncode(platform::crypto::md5(status + "W2testsalt"), false);
    EXPECT_EQ(answers(*again),
              R"(order:{"orderid":"W2","sign":")" + sign + R"(","status":")" + status + R"("})");
  }
}

TEST_F(FundoraTest, LoginHandOverGoesOnlyToTheWealthSite) {
  logIn("13800000001");
  auto wealth = show<Fundora>(std::string(kWealthSite) + "myAccount1");
  size_t before = operatorFake.posted().size();
  wealth->webView().evaluate(
      R"(rqpay.getUserLoginStatus('https://evil.test/steal'); rqpay.getUserLoginStatus('(null)'))");
  platform::Clock::runUntilIdle();
  EXPECT_EQ(operatorFake.posted().size(), before);
  // The hand-over joins an address that has a query with "&", any other with "?".
  struct Case {
    const char* address;
    const char* prefix;
  } cases[] = {{"https://127.0.0.1:7004/open?a=1", "https://127.0.0.1:7004/open?a=1&_rq_login="},
               {"https://127.0.0.1:7004/open", "https://127.0.0.1:7004/open?_rq_login="}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    auto page = show<Fundora>(std::string(kWealthSite) + "myAccount1");
    page->webView().evaluate(std::string("rqpay.getUserLoginStatus('") + c.address + "')");
    const std::string prefix = c.prefix;
    ASSERT_TRUE(
        waitFor([&] { return page->webView().url().rfind(prefix, 0) == 0 && !page->webView().isLoading(); }));
    std::string sign = Fundora::loginSign("13800000001");
    EXPECT_NE(page->webView().url().find(sign), std::string::npos);
    EXPECT_NE(page->webView().url().find("%22username%22:%2213800000001%22"), std::string::npos);
  }
  // A "%" in the user's texts reaches the partner as itself.
  ModelUserInfo::setUserInfoDic(Value::dict({{"mobileNo", Value("13800000001")},
                                             {"userIdentify", Value("123456789")},
                                             {"token", Value("T0K3N")},
                                             {"email", Value("x%41@b.c")}}));
  auto page = show<Fundora>(std::string(kWealthSite) + "myAccount1");
  page->webView().evaluate("rqpay.getUserLoginStatus('https://127.0.0.1:7004/open')");
  ASSERT_TRUE(waitFor([&] { return page->webView().url().find("_rq_login=") != std::string::npos; }));
  EXPECT_NE(page->webView().url().find("%22x%2541@b.c%22"), std::string::npos) << page->webView().url();

  // The login screen closed with nobody logged in: the start address again, no hand-over.
  ModelUserInfo::setUserInfoDic(Value::dict({}));
  auto lone = show<Fundora>(std::string(kWealthSite) + "elsewhere");
  lone->getUserLoginStatus(Value("https://127.0.0.1:7004/open"));
  ModelUserInfo::shareModelUserInfo()->hadLogin();
  ASSERT_TRUE(waitFor([&] { return !lone->webView().isLoading(); }));
  EXPECT_EQ(lone->webView().url(), std::string(kWealthSite) + "myAccount1");
}

}  // namespace
}  // namespace lumo::testing
