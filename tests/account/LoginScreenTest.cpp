// The login screen against a loopback server: the request it sends, each result code, the login
// record and the pending login block, cancel, the endpoint moving over failed connections, and coming
// back to it from the screens it pushes.
#include <functional>

#include "account/LoginViewController.h"
#include "foundation/protocol/ServerEndpoints.h"
#include "foundation/records/ModelUserInfo.h"
#include "shell/MsgHelp.h"
#include "support/AppTest.h"

namespace lumo {
namespace {

using platform::Value;
using testing::AppTest;

// Presents the login screen over the root screen, types into it through the UI driver and lets the
// fake operator answer by operation name. open() and logIn() carry the common path; waitForPosts()
// then takes the running total of posts in the test, not the posts of one attempt. Results are
// read from the screen, which the test still holds after it is dismissed, from the login record
// behind ModelUserInfo and from the posts the fake has kept. Replies must be in place before
// logIn(); SetUp() installs a successful one for tests that set none.
const char* kLoginFields =
    "<authenFlag>1</authenFlag><certPid>11010519900101001X</certPid><certType>01</certType>"
    "<email>li@example.com</email><mobileNo>13800138000</mobileNo><realName>李四</realName>"
    "<userName>li</userName><userType>0</userType><remark>照片模糊</remark><vipCert>0</vipCert>"
    "<token>T0K3N</token><extra>x</extra>";

class LoginScreenTest : public AppTest {
 protected:
  // The request layer's own indicator and notices reach the screen as in the application.
  AppWiring::Options wiring() const override { return {.featureScreens = false, .screenEffects = true}; }
  void SetUp() override {
    AppTest::SetUp();
    useOperator();
    answerLogin(testing::rsp("UserLogin", "0000", "登录成功", kLoginFields));
    LoginViewController::setMessageRefresh([this](bool messages) { refreshes_.push_back(messages); });
  }
  void TearDown() override {
    // The callback is set on the class, not on one screen, and captures this fixture. Left in
    // place, it would point at a destroyed object once the test is over.
    LoginViewController::setMessageRefresh(nullptr);
    AppTest::TearDown();
  }
  // Replaces the reply for every operation, not just the login: the others get a bare success, so
  // requests the screen makes by itself, such as its version check, do not disturb the test. The
  // lambda copies loginReply because it runs after this method has returned.
  void answerLogin(const std::string& loginReply) {
    operatorFake.replyWith([loginReply](const std::string& op, const std::string&) {
      if (op == "UserLogin") return sim::TestReply::xml(loginReply);
      return sim::TestReply::xml(testing::rsp(op, "0000", "成功"));
    });
  }
  // The returned pointer keeps the controller alive after it is dismissed, so a test can still
  // read its fields, as the success test does with the password.
  std::shared_ptr<LoginViewController> open() {
    auto login = std::make_shared<LoginViewController>();
    presentModally(login);
    return login;
  }
  // Needs the login screen on display. The account is cleared first because the screen fills in
  // the last account used. A failed ASSERT here leaves only this helper; the caller runs on and
  // fails at its own wait for the post.
  void logIn(const std::string& account, const std::string& password) {
    ASSERT_TRUE(driver.clearText("accountTextField"));
    ASSERT_TRUE(driver.type("accountTextField", account));
    ASSERT_TRUE(driver.type("passwordTextField", password + "\n"));  // the return key logs in
  }
  // True while the root presents anything at all; it does not check that the presented screen is
  // the login.
  bool loginScreenShown() const { return root_ && root_->presentedViewController(); }

  // Flags handed to the message refresh callback, in the order of the calls.
  std::vector<bool> refreshes_;
};

TEST_F(LoginScreenTest, SendsTheTypedAccountWithAPasswordBlockOfAnyLength) {
  auto login = open();
  // A password of one character must still be sent: the screen sets no minimum length, and the
  // block must give back exactly that character.
  logIn("13800138000", "a");
  ASSERT_TRUE(waitForPosts("UserLogin", 1));
  auto sent = operatorFake.postedOf("UserLogin").front().text;
  EXPECT_EQ(testing::childText(sent, "mobileNo"), "13800138000");
  // The account travels twice, as the mobileNo element and as the phone attribute. With nobody
  // logged in, the token attribute is "0000".
  EXPECT_EQ(testing::attribute(sent, "phone"), "13800138000");
  EXPECT_EQ(testing::attribute(sent, "token"), "0000");
  auto block = testing::childText(sent, "password");
  ASSERT_TRUE(block);
  EXPECT_EQ(testing::passwordInBlock(block), "a");
  EXPECT_TRUE(testing::signIsValid(sent));
}

TEST_F(LoginScreenTest, SuccessStoresTheLoginFieldsRefreshesMessagesAndRunsThePendingBlockOnce) {
  std::vector<Value> calls;
  // Nobody is logged in yet, so the block is kept for later. Had it run at once, calls[0] would
  // not equal the record that the login stores.
  ModelUserInfo::checkLoginStatus([&](const Value& record) { calls.push_back(record); });
  auto login = open();
  logIn("13800138000", "secret");
  ASSERT_TRUE(waitForPosts("UserLogin", 1));
  EXPECT_EQ(login->passwordTextField()->text(), "");
  EXPECT_FALSE(loginScreenShown());
  Value record = ModelUserInfo::getUserInfoDic();
  // kLoginFields has twelve elements; "extra" is not kept, which leaves eleven. A field added to
  // the stored record changes this number.
  EXPECT_EQ(record.size(), 11u);
  EXPECT_EQ(record["token"], Value("T0K3N"));
  EXPECT_EQ(record["remark"], Value("照片模糊"));
  EXPECT_EQ(record["realName"], Value("李四"));
  EXPECT_FALSE(record.contains("extra"));
  EXPECT_EQ(ModelUserInfo::lastLoginAccount(), "13800138000");
  // One opening with a successful login gives two refresh calls, and their order counts: false
  // first, then true.
  EXPECT_EQ(refreshes_, (std::vector<bool>{false, true}));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], record);
  EXPECT_TRUE(driver.overlays().empty());
}

TEST_F(LoginScreenTest, CancelRunsThePendingBlockOnceWithTheEmptyRecord) {
  // With a dictionary, userDidLogin stores a login; without an argument it tells whether somebody
  // is logged in.
  ModelUserInfo::userDidLogin(
      Value::dict({{"mobileNo", "13900139000"}, {"token", "OLD"}, {"userName", "x"}}));
  std::vector<Value> calls;
  auto login = open();
  // Opening the screen logged the user out before anything was typed.
  EXPECT_FALSE(ModelUserInfo::userDidLogin());
  // Registered after open() has emptied the record, so the "OLD" login can no longer answer it and
  // the block waits until cancel runs it.
  ModelUserInfo::checkLoginStatus([&](const Value& record) { calls.push_back(record); });
  ASSERT_TRUE(driver.tap("cancelBtn"));
  EXPECT_FALSE(loginScreenShown());
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_TRUE(calls[0].empty());
  // A later login does not run the block again.
  open();
  logIn("13800138000", "secret");
  // The total is still 1 here, since the cancelled opening posted no login.
  ASSERT_TRUE(waitForPosts("UserLogin", 1));
  EXPECT_TRUE(ModelUserInfo::userDidLogin());
  EXPECT_EQ(calls.size(), 1u);
}

TEST_F(LoginScreenTest, ResultCodesOtherThanSuccessKeepTheScreenAndItsFields) {
  struct Case {
    const char* name;
    sim::TestReply reply;
    const char* alert;
  };
  // For 0077 the alert has an exclamation mark that the reply lacks, while 0031 shows the reply's
  // text as it is, even when empty. The last case carries 0000 under HTTP status 502: the status
  // has to win over the result code, or the login would count as a success.
  const Case cases[] = {
      {"unknown user", sim::TestReply::xml(testing::rsp("UserLogin", "0077", "用户名不存在")),
       "提示/用户名不存在！"},
      {"refused", sim::TestReply::xml(testing::rsp("UserLogin", "0031", "密码错误")), "提示/密码错误"},
      {"refused without a text", sim::TestReply::xml(testing::rsp("UserLogin", "0031", "")), "提示/"},
      {"unreadable", sim::TestReply::text(200, "<html>gateway"), "提示/网络错误，请稍后重试"},
      {"http error", sim::TestReply::xml(testing::rsp("UserLogin", "0000", "x"), 502),
       "提示/网络错误，请稍后重试"},
  };
  // Grows over the whole table because the fake keeps the posts of earlier cases: the first case
  // waits for 1, the fifth for 5.
  size_t sent = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    operatorFake.replyWith([&c](const std::string& op, const std::string&) {
      return op == "UserLogin" ? c.reply : sim::TestReply::xml(testing::rsp(op, "0000", "成功"));
    });
    auto login = open();
    logIn("13800138000", "secret");
    ASSERT_TRUE(waitForPosts("UserLogin", ++sent));
    EXPECT_EQ(alertMessages(), std::vector<std::string>{c.alert});
    EXPECT_TRUE(loginScreenShown());
    EXPECT_EQ(login->accountTextField()->text(), "13800138000");
    EXPECT_EQ(login->passwordTextField()->text(), "secret");
    EXPECT_TRUE(login->submitBtn()->isEnabled());
    EXPECT_FALSE(ModelUserInfo::userDidLogin());
    ASSERT_TRUE(driver.press("知道了"));
    // Closing an alert of the reply focuses no field.
    EXPECT_FALSE(login->accountTextField()->isFirstResponder());
    EXPECT_FALSE(login->passwordTextField()->isFirstResponder());
    // Clears the root so that the next case can present a fresh screen.
    root_->dismissViewControllerAnimated(false);
  }
}

TEST_F(LoginScreenTest, ThreeFailedConnectionsMoveTheEndpointRoundAndOnlyLoginMovesIt) {
  operatorFake.replyWith([](const std::string&, const std::string&) { return sim::TestReply::drop(); });
  auto login = open();
  // Starts with the index before any login, then takes one reading after each failure.
  std::vector<int64_t> indexes{ServerEndpoints::getApiIndexValue()};
  for (int i = 1; i <= 3; ++i) {
    logIn("13800138000", "secret");
    ASSERT_TRUE(waitForPosts("UserLogin", static_cast<size_t>(i)));
    indexes.push_back(ServerEndpoints::getApiIndexValue());
  }
  // The index moves after a failure, so each login goes to the index read before it: posts to 0, 1
  // and 2, and the third failure wraps from 2 back to 0.
  EXPECT_EQ(indexes, (std::vector<int64_t>{0, 1, 2, 0}));
  std::vector<int> endpoints;
  for (auto& p : operatorFake.postedOf("UserLogin")) endpoints.push_back(p.endpoint);
  EXPECT_EQ(endpoints, (std::vector<int>{0, 1, 2}));
  // The version check of the screen failed as well, and moved nothing.
  EXPECT_EQ(operatorFake.postedOf("ClientUpdate2").size(), 1u);
  // The version check and three logins failed, yet three toasts are counted, which matches the
  // logins alone.
  EXPECT_EQ(UiHooks::current().count(UiEffect::Kind::Toast), 3u);  // on the login screen only
  EXPECT_TRUE(alertMessages().empty());
  EXPECT_TRUE(login->submitBtn()->isEnabled());
  // The busy indicator is gone; only the request layer's "网络连接失败" notices are still up.
  for (const auto& overlay : driver.overlays()) EXPECT_EQ(overlay, "网络连接失败");
}

TEST_F(LoginScreenTest, WhileTheLoginIsOutTheScreenIsCoveredAndTheButtonOff) {
  operatorFake.replyWith([](const std::string& op, const std::string&) {
    return op == "UserLogin" ? sim::TestReply::hang() : sim::TestReply::xml(testing::rsp(op, "0000", "成功"));
  });
  auto login = open();
  logIn("13800138000", "secret");
  // Waits only until the post has arrived, since its reply never comes.
  ASSERT_TRUE(waitFor([&] { return operatorFake.postedOf("UserLogin").size() == 1; }));
  EXPECT_FALSE(login->submitBtn()->isEnabled());
  EXPECT_EQ(driver.overlays(), std::vector<std::string>{"登录中..."});
  EXPECT_FALSE(driver.tap("submitBtn"));
  // Another request's failure takes the shared indicator down: the return key starts no second login.
  MsgHelp::defaultMsgHelp()->stopHUDmessage();
  driver.runUntilIdle();
  ASSERT_TRUE(driver.type("passwordTextField", "\n"));
  driver.runUntilIdle();
  EXPECT_EQ(operatorFake.postedOf("UserLogin").size(), 1u);
  // Stopping the server ends the hanging request as a failure. The button must come back on, and
  // the total staying at 1 shows that the login is not sent again by itself.
  operatorFake.stop();
  ASSERT_TRUE(settle());
  EXPECT_TRUE(login->submitBtn()->isEnabled());
  EXPECT_EQ(operatorFake.postedOf("UserLogin").size(), 1u);
}

TEST_F(LoginScreenTest, AccountFieldShowsTheLastAccountAndEachOpeningEmptiesTheRecord) {
  // The last account is kept apart from the login record, so it still fills the field after the
  // opening has emptied the record.
  ModelUserInfo::setLastLoginAccount("13700137000");
  ModelUserInfo::userDidLogin(Value::dict({{"mobileNo", "13700137000"}, {"token", "T"}, {"userName", "u"}}));
  auto login = open();
  EXPECT_EQ(login->accountTextField()->text(), "13700137000");
  EXPECT_EQ(login->accountTextField()->placeholder(), "请输入登录手机号码");
  EXPECT_EQ(login->passwordTextField()->placeholder(), "请输入登录密码");
  EXPECT_TRUE(login->passwordTextField()->isSecureTextEntry());
  EXPECT_EQ(login->title(), "登录");
  EXPECT_TRUE(ModelUserInfo::getUserInfoDic().empty());
  EXPECT_TRUE(login->navigationController()->isNavigationBarHidden());
}

// Coming back from a screen pushed from here hides the bar again and logs out whoever logged in
// meanwhile: the record is emptied each time the login screen appears.
TEST_F(LoginScreenTest, ComingBackFromAPushedScreenHidesTheBarAndEmptiesTheRecordAgain) {
  struct Case {
    const char* name;
    std::function<void(platform::UiDriver&)> leave;  // from the login screen and back to it
  };
  // Stores a login directly, as if another screen had done it. Both cases call it after leaving
  // the login screen, so only the return can empty the record.
  auto loggedIn = [] {
    ModelUserInfo::userDidLogin(
        Value::dict({{"mobileNo", "13700137000"}, {"token", "T"}, {"userName", "u"}}));
  };
  const Case cases[] = {
      {"back from registration",
       [&](platform::UiDriver& d) {
         ASSERT_TRUE(d.tap("registerBtn"));
         loggedIn();
         ASSERT_TRUE(d.back());
       }},
      {"password reset done",
       [&](platform::UiDriver& d) {
         ASSERT_TRUE(d.tap("findPasswordBtn"));
         ASSERT_TRUE(d.type("phoneTextField", "13800138000"));
         ASSERT_TRUE(d.type("cardNoField", "11010519900101001X"));
         ASSERT_TRUE(d.type("macTxt", "1234"));
         ASSERT_TRUE(d.tap("submitBtn"));
         ASSERT_TRUE(d.type("psdField1", "abc123"));
         ASSERT_TRUE(d.type("psdField2", "abc123"));
         loggedIn();
         ASSERT_TRUE(d.tap("nextBtn"));
         // The default reply accepts the reset, and the screen then goes back without a further
         // tap.
         ASSERT_TRUE(waitForPosts("RetrievePassword", 1));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto login = open();
    auto* nav = login->navigationController();
    c.leave(driver);
    driver.runUntilIdle();
    // Also catches a failed ASSERT inside leave(), which ends only that lambda and would leave
    // another screen on the stack.
    EXPECT_EQ(driver.navigationStack(), std::vector<std::string>{"LoginViewController"});
    EXPECT_TRUE(nav->isNavigationBarHidden());
    EXPECT_FALSE(ModelUserInfo::userDidLogin());
    root_->dismissViewControllerAnimated(false);
  }
}

}  // namespace
}  // namespace lumo
