// The application frame against a loopback HTTPS server: failed logins move the server address
// (and nothing else does), a login through the login screen, and the pay hand-off.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "foundation/records/ModelRQOrder.h"
#include "foundation/records/ModelUserInfo.h"
#include "platform/core/Paths.h"
#include "platform/core/RunLoop.h"
#include "platform/net/HttpClient.h"
#include "platform/ui/UI.h"
#include "shell/LumoAppDelegate.h"
#include "shell/LumoViewController.h"
#include "sim/testing/TlsTestServer.h"
#include "support/AppTest.h"
#include "support/MainLoopWait.h"

namespace lumo {
namespace {

using namespace lumo::platform;
using Texts = std::vector<std::string>;

// Wraps the given elements in a reply envelope. The operation gets the suffix ".Rsp", so
// "UserLogin" becomes "UserLogin.Rsp"; the children are inserted as they are, without escaping,
// and must already be well-formed.
std::string rsp(const std::string& application, const std::string& children) {
  return "<Zoral application=\"" + application + ".Rsp\">" + children + "</Zoral>";
}

// Stands for the order screen in the hand-off test, which registers it under the name
// RequestOrderViewController.
class StubOrderScreen : public ViewController {};
// A plain LumoViewController from which the tests start a hand-off or send a request of their own.
class PayingScreen : public LumoViewController {};

// Runs the application frame against one server with three paths, each configured as a server
// address of its own. The path of a recorded message therefore tells which address was in use when
// it was sent.
class ShellE2E : public testing::AppTest {
 protected:
  AppWiring::Options wiring() const override { return {.featureScreens = false, .screenEffects = true}; }
  void SetUp() override {
    AppTest::SetUp();
    // The HTTP client is shared, so certificates added earlier are dropped before this server's
    // own is installed with the deployment.
    net::HttpClient::shared().clearCaFiles();
    for (const char* p : {"/a/unifiedAction.do", "/b/unifiedAction.do", "/c/unifiedAction.do"})
      server_.handle(p, [this](const sim::TestRequest& r) {
        // The lock covers both the recorded paths and the call of the answer, so an answer is not
        // replaced while it runs. An answer must not call paths() or answerWith() itself: the
        // mutex is not recursive and would deadlock.
        std::lock_guard lock(mutex_);
        // Messages only: a GET opens a connection ahead of them (at the start and with a login).
        if (r.method == "POST") paths_.push_back(r.path);
        return answer_(r);
      });
    ASSERT_TRUE(server_.start());
    auto deployment =
        testing::testDeployment({server_.url("/a/unifiedAction.do"), server_.url("/b/unifiedAction.do"),
                                 server_.url("/c/unifiedAction.do")});
    deployment.caFile = server_.writeCaFile(Paths::tmp());
    testing::installProtocolEnvironment(deployment);
    ModelUserInfo::setUserOld();
    // An answer has to be in place before the launch, because the handler calls it for whatever
    // request arrives and calling an empty std::function throws. Dropping the connection is the
    // default, so a login fails unless a test says otherwise.
    answerWith([](const sim::TestRequest&) { return sim::TestReply::drop(); });
    LumoAppDelegate::launch(std::make_shared<LumoAppDelegate>());
  }
  void TearDown() override {
    // The server stops before the application is taken down, and while the members its handler
    // uses still exist.
    server_.stop();
    AppTest::TearDown();
  }

  void answerWith(std::function<sim::TestReply(const sim::TestRequest&)> answer) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(answer);
  }
  Texts paths() {
    std::lock_guard lock(mutex_);
    return paths_;
  }
  // Runs the main loop until the condition holds, then drains the work still queued, so a caller
  // sees the settled screen. Returns false if the condition was not met.
  static bool waitFor(const std::function<bool()>& done) {
    if (!testing::runMainLoopUntil(done)) return false;
    Clock::runUntilIdle();
    return true;
  }
  // Opens the login screen from the root screen and sends one login.
  void login(const std::string& password = "secret1") {
    // A failed login leaves the login screen open, so the root's button is tapped only when that
    // screen is not already on top. This lets a test call login() several times running.
    if (driver_.topScreen()->className() != "LoginStandInViewController") {
      ASSERT_TRUE(driver_.tap("signIn")) << driver_.screenText();
    }
    ASSERT_EQ(driver_.topScreen()->className(), "LoginStandInViewController");
    ASSERT_TRUE(driver_.clearText("account"));
    ASSERT_TRUE(driver_.type("account", "13800138000"));
    ASSERT_TRUE(driver_.clearText("password"));
    ASSERT_TRUE(driver_.type("password", password));
    // Counted before the tap, so that only a message sent by this login satisfies the wait.
    size_t before = paths().size();
    ASSERT_TRUE(driver_.tap("login"));
    ASSERT_TRUE(waitFor([&] {
      auto shown = driver_.overlays();
      // Both conditions are needed: the missing overlay alone could be seen before the login has
      // gone out, and the new message alone while its reply is still being handled.
      return paths().size() > before && std::find(shown.begin(), shown.end(), "正在登录...") == shown.end();
    }));
  }

  sim::TlsTestServer server_;
  std::mutex mutex_;
  Texts paths_;
  std::function<sim::TestReply(const sim::TestRequest&)> answer_;
  UiDriver driver_;
};

TEST_F(ShellE2E, FailedLoginsMoveTheAddressZeroOneTwoZero) {
  EXPECT_EQ(LumoAppDelegate::getApiIndexValue(), 0);
  // The index and address expected after each failure; the third failure wraps from 2 back to 0.
  const std::pair<int, const char*> after[] = {{1, "/b/"}, {2, "/c/"}, {0, "/a/"}};
  for (const auto& [index, next] : after) {
    login();
    EXPECT_EQ(LumoAppDelegate::getApiIndexValue(), index);
    EXPECT_NE(LumoAppDelegate::apiURLString().find(next), std::string::npos);
    EXPECT_TRUE(driver_.screenContains("网络连接失败"));
  }
  // Each login went to the address current at its start: the move follows the failure and does not
  // resend the message.
  EXPECT_EQ(paths(), (Texts{"/a/unifiedAction.do", "/b/unifiedAction.do", "/c/unifiedAction.do"}));
}

TEST_F(ShellE2E, OnlyAFailedLoginMovesTheAddress) {
  // A refused login: an alert, no move.
  answerWith([](const sim::TestRequest&) {
    return sim::TestReply::xml(rsp("UserLogin", "<respCode>0078</respCode><respDesc>密码错误</respDesc>"));
  });
  // The server answers here, if only to refuse, so the login counts as reached and the index stays
  // at 0.
  login();
  EXPECT_EQ(driver_.alerts().at(0).message, "密码错误");
  ASSERT_TRUE(driver_.press("确定"));
  EXPECT_EQ(LumoAppDelegate::getApiIndexValue(), 0);

  // An unknown user.
  answerWith([](const sim::TestRequest&) {
    return sim::TestReply::xml(rsp("UserLogin", "<respCode>0077</respCode><respDesc>x</respDesc>"));
  });
  login();
  // Code 0077 gets a text of the program's own; the description "x" in the reply is not shown,
  // unlike the one sent with 0078 above.
  EXPECT_EQ(driver_.alerts().at(0).message, "用户名不存在！");
  ASSERT_TRUE(driver_.press("确定"));

  // A login refused before sending (its password block cannot be made) says nothing of the server.
  auto noKey = Deployment::current();
  noKey.userPasswordKey.clear();
  Deployment::install(noKey);
  // Tapped directly, with the fields still filled from the last attempt. login() would wait for a
  // new message, and none is sent here.
  ASSERT_TRUE(driver_.tap("login"));
  Clock::runUntilIdle();
  EXPECT_EQ(LumoAppDelegate::getApiIndexValue(), 0);
  // The two messages are those of the refused login and the unknown user.
  EXPECT_EQ(paths().size(), 2u);

  // Another request that fails without a reply.
  answerWith([](const sim::TestRequest&) { return sim::TestReply::drop(); });
  // The connection is dropped just as in the failed logins, so the operation is what makes the
  // difference. The screen is held in a local variable for as long as its request runs.
  auto screen = std::make_shared<PayingScreen>();
  auto request = PyConn::AsyncRequest(screen->requestDelegate(), LumoAppDelegate::apiURLString(),
                                      Value::dict({{"application", "GetPublicNotice"}}));
  ASSERT_TRUE(waitFor([&] { return request->isFinished(); }));
  EXPECT_EQ(LumoAppDelegate::getApiIndexValue(), 0);
}

TEST_F(ShellE2E, SuccessfulLoginStoresTheRecordAndReturnsToTheRootScreen) {
  answerWith([](const sim::TestRequest&) {
    return sim::TestReply::xml(
        rsp("UserLogin",
            "<respCode>0000</respCode><respDesc>成功</respDesc><mobileNo>13800138000</mobileNo>"
            "<token>T1</token><userName>张三</userName>"));
  });
  login();
  EXPECT_TRUE(ModelUserInfo::userDidLogin());
  // The login screen has been popped, leaving only the root.
  EXPECT_EQ(driver_.navigationStack(), Texts{"RootStandInViewController"});
  EXPECT_TRUE(driver_.screenContains("已登录：13800138000"));
  EXPECT_TRUE(driver_.overlays().empty());
  EXPECT_EQ(LumoAppDelegate::getApiIndexValue(), 0);
}

TEST_F(ShellE2E, PayHandOffPushesTheOrderScreenOrTellsWhy) {
  // The registry outlives this test, so the stub is removed again at the end.
  ScreenRegistry::add<StubOrderScreen>("RequestOrderViewController");
  ModelUserInfo::userDidLogin(Value::dict({{"mobileNo", "13800138000"}, {"token", "T"}}));
  auto order = ModelRQOrder::shareModelOrder();
  order->merchantId = "0003000001";
  order->productId = "0000000000";
  order->orderAmount = 1500;

  struct Case {
    const char* name;
    std::string reply;
    Texts stack;
    // Empty when no alert may appear at all.
    std::optional<std::string> alert;
  };
  const Case cases[] = {
      {"order made",
       rsp("RequestOrder",
           "<respCode>0000</respCode><orderId>20260115000001</orderId><orderAmt>1500</orderAmt>"
           "<realAmt>1500</realAmt>"),
       {"RootStandInViewController", "PayingScreen", "StubOrderScreen"},
       std::nullopt},
      {"success without the order id",
       rsp("RequestOrder", "<respCode>0000</respCode><orderAmt>1500</orderAmt><realAmt>1500</realAmt>"),
       {"RootStandInViewController", "PayingScreen"},
       std::string("请求失败，请重试！")},
      {"refused",
       rsp("RequestOrder", "<respCode>0031</respCode><respDesc>商户不存在</respDesc>"),
       {"RootStandInViewController", "PayingScreen"},
       std::string("商户不存在")},
      {"a reply naming another operation: nothing pushed, nothing said",
       rsp("GetPublicNotice",
           "<respCode>0000</respCode><orderId>20260115000002</orderId><orderAmt>1500</orderAmt>"
           "<realAmt>1500</realAmt>"),
       {"RootStandInViewController", "PayingScreen"},
       std::nullopt},
      {"unreadable reply",
       "not a reply",
       {"RootStandInViewController", "PayingScreen"},
       std::string("请求失败，请重试！")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    answerWith([reply = c.reply](const sim::TestRequest&) { return sim::TestReply::xml(reply); });
    auto nav = LumoAppDelegate::defaultDelegate()->navigationController();
    // Each case starts from the root with a fresh screen, so the expected stacks do not depend on
    // the case before.
    nav->popToRootViewControllerAnimated(false);
    auto screen = std::make_shared<PayingScreen>();
    nav->pushViewController(screen, false);
    size_t before = paths().size();
    screen->goOrderView();
    // The overlay must be gone as well as the message sent, or the stack could be compared before
    // the reply has been acted on.
    ASSERT_TRUE(waitFor([&] { return paths().size() > before && driver_.overlays().empty(); }));
    EXPECT_EQ(driver_.navigationStack(), c.stack);
    if (c.alert) {
      ASSERT_EQ(driver_.alerts().size(), 1u);
      EXPECT_EQ(driver_.alerts()[0].title, "提示");
      EXPECT_EQ(driver_.alerts()[0].message, *c.alert);
      EXPECT_EQ(driver_.alerts()[0].buttons, Texts{"确定"});
      // Dismissed so that the next case, which counts the alerts, does not find this one.
      ASSERT_TRUE(driver_.press("确定"));
    } else {
      EXPECT_TRUE(driver_.alerts().empty());
    }
  }
  ScreenRegistry::unregisterScreen("RequestOrderViewController");
}

}  // namespace
}  // namespace lumo
