// Registration and password reset against a loopback server: the requests they send, success and
// refusal, and one request at a time.
#include "account/RegisterViewController.h"
#include "account/ResetPasswordViewController.h"
#include "foundation/records/ModelUserInfo.h"
#include "support/AppTest.h"

namespace lumo {
namespace {

using testing::AppTest;

// Stands for the login screen at the root of a stack.
class LoginPlace : public platform::ViewController {};

// Every test works on a stack of two: LoginPlace at the root and the screen under test pushed
// above it. A stack of size 2 therefore means the screen stayed open, and a stack holding just
// "LoginPlace" means it closed itself. The reply is chosen through answer() before the button is
// tapped, and waitForPosts then waits until the named operation has been posted the given number
// of times. That number is a running total for the test, not the count since the last tap.
class RegistrationAndResetTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    useOperator();
  }
  // The login screen's place at the root of the stack.
  std::shared_ptr<platform::NavigationController> stackWith(platform::ViewControllerRef screen) {
    // LoginPlace has to be shown first: the navigation controller fetched next is the one now
    // holding it, and the tested screen goes on top.
    showInStack(std::make_shared<LoginPlace>());
    auto* nav = driver.topNavigationController();
    nav->pushViewController(std::move(screen), false);
    // shared_from_this yields an owning pointer to a base type, so it is cast back to the
    // navigation controller.
    return std::dynamic_pointer_cast<platform::NavigationController>(nav->shared_from_this());
  }
  // Just the named operation gets the code; others are answered "0000" under their own name, with
  // the same text. With "UserRegister" and "0012", a GetMobileMac request would still succeed. The
  // strings are captured by value because the handler runs after this call has returned.
  void answer(const std::string& operation, const std::string& code, const std::string& desc) {
    operatorFake.replyWith([=](const std::string& op, const std::string&) {
      return sim::TestReply::xml(testing::rsp(op, op == operation ? code : "0000", desc));
    });
  }
  // The form is complete apart from the referrer number, which stays empty. The agreement needs no
  // tap, as it starts out accepted. Holding the returned pointer lets a test read the fields
  // whatever the stack does.
  std::shared_ptr<RegisterViewController> filledRegistration() {
    auto screen = std::make_shared<RegisterViewController>();
    stackWith(screen);
    screen->phoneTxt()->setText("13600136000");
    screen->passwdTxt()->setText("abc123");
    screen->passwdTxt2()->setText("abc123");
    screen->macTxt()->setText("246810");
    return screen;
  }
};

TEST_F(RegistrationAndResetTest, RegistrationSendsItsFieldsAndReturnsToLoginTwoSecondsAfterSuccess) {
  answer("UserRegister", "0000", "注册成功");
  auto screen = filledRegistration();
  // The referrer field is not checked for being a number: this text is expected in the request
  // unchanged, as referrerMobileNo.
  screen->recommentNo()->setText("not a number");
  // The code goes to the number typed at the tap; the number changed afterwards is registered
  // with that code.
  screen->phoneTxt()->setText("13700137000");
  ASSERT_TRUE(driver.tap("smsButton"));
  ASSERT_TRUE(waitForPosts("GetMobileMac", 1));
  EXPECT_EQ(testing::childText(operatorFake.postedOf("GetMobileMac").front().text, "mobileNo"),
            "13700137000");
  screen->phoneTxt()->setText("13600136000");
  ASSERT_TRUE(driver.tap("registerBtn"));
  ASSERT_TRUE(waitForPosts("UserRegister", 1));
  auto sent = operatorFake.postedOf("UserRegister").front().text;
  // One typed number fills both userName and mobileNo, and the SMS code from the form travels as
  // mobileMac.
  for (auto [name, value] :
       std::vector<std::pair<std::string, std::string>>{{"userName", "13600136000"},
                                                        {"mobileNo", "13600136000"},
                                                        {"certType", "01"},
                                                        {"mobileMac", "246810"},
                                                        {"referrerMobileNo", "not a number"}})
    EXPECT_EQ(testing::childText(sent, name), value) << name;
  EXPECT_EQ(testing::attribute(sent, "token"), "0001");
  EXPECT_EQ(testing::attribute(sent, "phone"), "13600136000");
  // The password element carries a block instead of the typed text, so the helper has to recover
  // the password before it can be compared.
  EXPECT_EQ(testing::passwordInBlock(testing::childText(sent, "password")), "abc123");
  EXPECT_EQ(driver.overlays(), std::vector<std::string>{"注册成功,请登录"});
  // The two steps pin the delay from both sides: at 1.9 seconds the form is still on the stack, at
  // 2.0 it has been popped and the message is gone.
  driver.advance(1.9);
  EXPECT_EQ(driver.navigationStack().size(), 2u);
  driver.advance(0.1);
  EXPECT_EQ(driver.navigationStack(), std::vector<std::string>{"LoginPlace"});
  EXPECT_TRUE(driver.overlays().empty());
  // Registering does not log the user in; the message asks for a login.
  EXPECT_FALSE(ModelUserInfo::userDidLogin());
}

TEST_F(RegistrationAndResetTest, OneTapRegistersOnceAndARefusalKeepsTheForm) {
  answer("UserRegister", "0012", "该手机号已注册");
  auto screen = filledRegistration();
  ASSERT_TRUE(driver.tap("registerBtn"));
  // The button is disabled within the tap itself, before a reply can arrive. This is what holds
  // back the second tap below.
  EXPECT_FALSE(screen->registerBtn()->isEnabled());
  // The result of this tap is left unasserted, since the button is disabled; what counts is that
  // one request is posted.
  driver.tap("registerBtn");
  ASSERT_TRUE(waitForPosts("UserRegister", 1));
  EXPECT_EQ(operatorFake.postedOf("UserRegister").size(), 1u);
  EXPECT_EQ(shortMessages(), std::vector<std::string>{"该手机号已注册"});
  EXPECT_TRUE(screen->registerBtn()->isEnabled());
  // After a refusal the typed values stay, so the user can correct the form and send it again.
  EXPECT_EQ(screen->passwdTxt()->text(), "abc123");
  EXPECT_EQ(driver.navigationStack().size(), 2u);

  // A reply under another operation's name is ignored, and the button comes back all the same.
  operatorFake.replyWith([](const std::string&, const std::string&) {
    return sim::TestReply::xml(testing::rsp("UserLogin", "0000", "登录成功"));
  });
  ASSERT_TRUE(driver.tap("registerBtn"));
  // The total is now two: the refused request above and this one.
  ASSERT_TRUE(waitForPosts("UserRegister", 2));
  ASSERT_TRUE(settle());
  EXPECT_TRUE(screen->registerBtn()->isEnabled());
  // The one message is still the refusal from the first request, so the mismatched reply added
  // none, not even its own success text.
  EXPECT_EQ(shortMessages().size(), 1u);
  EXPECT_EQ(driver.navigationStack().size(), 2u);
}

TEST_F(RegistrationAndResetTest, ReadingTheAgreementAcceptsIt) {
  answer("UserRegister", "0000", "注册成功");
  auto screen = filledRegistration();
  // The agreement starts accepted, so this tap withdraws it, and the tick image disappears with
  // the selection.
  ASSERT_TRUE(driver.tap("agreeButton"));
  EXPECT_FALSE(screen->agreeButton()->isSelected());
  EXPECT_TRUE(screen->imageViewAgree()->isHidden());
  ASSERT_TRUE(driver.tap("xieyiButton"));
  EXPECT_TRUE(screen->agreeButton()->isSelected());
  // No tap on agreeButton comes in between, so the request going out shows that opening the
  // agreement was enough to lift the withdrawal.
  ASSERT_TRUE(driver.tap("registerBtn"));
  ASSERT_TRUE(waitForPosts("UserRegister", 1));
}

TEST_F(RegistrationAndResetTest, ShowPasswordSwitchTogglesBothFields) {
  auto screen = filledRegistration();
  EXPECT_TRUE(screen->passwdTxt()->isSecureTextEntry());
  ASSERT_TRUE(driver.tap("showPasswdSwt"));
  EXPECT_FALSE(screen->passwdTxt()->isSecureTextEntry());
  EXPECT_FALSE(screen->passwdTxt2()->isSecureTextEntry());
  // Focus is put in the second field so that the next tap also shows that using the switch ends
  // editing, besides hiding both passwords again.
  screen->passwdTxt2()->becomeFirstResponder();
  ASSERT_TRUE(driver.tap("showPasswdSwt"));
  EXPECT_TRUE(screen->passwdTxt()->isSecureTextEntry());
  EXPECT_TRUE(screen->passwdTxt2()->isSecureTextEntry());
  EXPECT_FALSE(screen->passwdTxt2()->isFirstResponder());
}

// Return in the mobile number field leaves it and, a tenth of a second later, the password field
// is being edited; return elsewhere moves nothing on.
TEST_F(RegistrationAndResetTest, ReturnInTheMobileNumberMovesOnToThePassword) {
  auto screen = filledRegistration();
  ASSERT_TRUE(driver.tap("phoneTxt"));
  ASSERT_TRUE(screen->phoneTxt()->isFirstResponder());
  ASSERT_TRUE(driver.pressReturn());
  EXPECT_FALSE(screen->phoneTxt()->isFirstResponder());
  // Between leaving one field and entering the next, neither is being edited; the move waits for
  // the clock.
  EXPECT_FALSE(screen->passwdTxt()->isFirstResponder());
  driver.advance(0.1);
  EXPECT_TRUE(screen->passwdTxt()->isFirstResponder());
  ASSERT_TRUE(driver.pressReturn());
  // Half a second is five times the delay seen above, so a move to the repeat field would have
  // happened by now.
  driver.advance(0.5);
  EXPECT_FALSE(screen->passwdTxt2()->isFirstResponder());
}

TEST_F(RegistrationAndResetTest, ResetSendsEverythingCollectedAndReturnsToLoginOnSuccess) {
  answer("RetrievePassword", "0000", "密码重置成功");
  // The number, identity card and SMS code are handed over as plain members before the screen is
  // shown; the user types just the new password, twice.
  auto reset = std::make_shared<ResetPasswordViewController>();
  reset->phoneNo = "13800138000";
  reset->cardNo = "11010519900101001X";
  reset->macTxt = "135790";
  stackWith(reset);
  reset->psdField1()->setText("newPass1");
  reset->psdField2()->setText("newPass1");
  ASSERT_TRUE(driver.tap("nextBtn"));
  // The screen's loading overlay covers it until the reply.
  EXPECT_EQ(driver.overlays(), std::vector<std::string>{"发送请求中,请稍候..."});
  EXPECT_FALSE(driver.blockedBy().empty());
  ASSERT_TRUE(waitForPosts("RetrievePassword", 1));
  auto sent = operatorFake.postedOf("RetrievePassword").front().text;
  // The "(none)" fallback tells a missing element from an empty one. realName must be present and
  // empty: if it were left out, the comparison would see "(none)" and fail.
  for (auto [name, value] :
       std::vector<std::pair<std::string, std::string>>{{"mobileNo", "13800138000"},
                                                        {"realName", ""},
                                                        {"certType", "01"},
                                                        {"certPid", "11010519900101001X"},
                                                        {"mobileMac", "135790"}})
    EXPECT_EQ(testing::childText(sent, name).value_or("(none)"), value) << name;
  EXPECT_EQ(testing::passwordInBlock(testing::childText(sent, "newPassword")), "newPass1");
  // The message is the screen's own wording, not the server's "密码重置成功".
  EXPECT_EQ(shortMessages(), std::vector<std::string>{"修改密码成功"});
  // Unlike registration, the return to login needs no step of the clock here.
  EXPECT_EQ(driver.navigationStack(), std::vector<std::string>{"LoginPlace"});
}

TEST_F(RegistrationAndResetTest, ResetRefusalShowsTheServerTextAndStays) {
  answer("RetrievePassword", "0020", "身份信息不符");
  auto reset = std::make_shared<ResetPasswordViewController>();
  reset->phoneNo = "13800138000";
  // cardNo and macTxt are left unset, and the request still goes out: the screen leaves judging
  // them to the server.
  stackWith(reset);
  reset->psdField1()->setText("newPass1");
  reset->psdField2()->setText("newPass1");
  ASSERT_TRUE(driver.tap("nextBtn"));
  ASSERT_TRUE(waitForPosts("RetrievePassword", 1));
  EXPECT_EQ(shortMessages(), std::vector<std::string>{"身份信息不符"});
  EXPECT_EQ(driver.navigationStack().size(), 2u);
  // The new password stays in place and the button is usable again, so the user can retry at once.
  EXPECT_EQ(reset->psdField1()->text(), "newPass1");
  EXPECT_TRUE(reset->nextBtn()->isEnabled());
  EXPECT_TRUE(driver.overlays().empty());
}

}  // namespace
}  // namespace lumo
