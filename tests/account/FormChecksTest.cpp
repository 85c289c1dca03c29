// The form checks of the login, registration, retrieval and reset screens: each table row fills
// the form, submits it, and expects the first failing check's message, nothing sent, and the
// fields kept.
#include <functional>

#include "account/FindPasswordViewController.h"
#include "account/LoginViewController.h"
#include "account/RegisterViewController.h"
#include "account/ResetPasswordViewController.h"
#include "foundation/protocol/GlobalInfo.h"
#include "foundation/records/ModelTradeControl.h"
#include "sim/sandbox/SandboxCodes.h"
#include "support/AppTest.h"

namespace lumo {
namespace {

using testing::AppTest;

// Passwords the password block cannot carry are refused at the form.
constexpr const char* kNotAscii = "密码只能由字母、数字和英文符号组成";

// Drives the account forms as a user would and checks what each one refuses. In the table tests, a
// row builds a fresh screen, fills its fields through the outlets, taps the submit button and
// compares the newest message or alert. Where a test expects silence, it first lets pending work
// settle and then reads the operator fake's list of posts for that operation. The remaining tests
// follow the successful paths: the hand-over to the reset screen, the SMS code request and the
// strength display.
class FormChecksTest : public AppTest {
 protected:
  // The base set-up runs first. The blanket success reply means a test that does send, such as the
  // SMS code one, gets an answer without scripting it, whatever the operation is called.
  void SetUp() override {
    AppTest::SetUp();
    useOperator();
    operatorFake.replyWith([](const std::string& op, const std::string&) {
      return sim::TestReply::xml(testing::rsp(op, "0000", "成功"));
    });
  }
  // Gives an empty string when nothing was shown, so a missing message fails the comparison
  // instead of reading the back of an empty list. Only the newest message counts.
  std::string lastMessage() {
    auto messages = shortMessages();
    return messages.empty() ? std::string() : messages.back();
  }
};

// Rows with two faults pin the order of the checks. "abcdef" against "abcde" is both unequal and
// too short, and the length message wins; an empty password against "abc" gets the message for a
// missing password, not the one for a short or differing one.
TEST_F(FormChecksTest, RegistrationStopsAtTheFirstFailingCheck) {
  struct Case {
    const char *phone, *password, *again, *code;
    bool agreed;
    const char* message;
  };
  // With an 11-digit phone the block's plain text holds 35 bytes beside the password: 82 fit.
  const std::string long90(90, 'a'), long83(83, 'a'), long82(82, 'a');
  // The long rows borrow their characters through c_str(), so the strings above must outlive this
  // table. 83 characters are refused as 90 are, while the row with 82 gets past the length check
  // and stops only at the empty SMS code, which marks the limit from both sides.
  const Case cases[] = {
      {"", "abcdef", "abcdef", "1234", true, "请填写手机号码"},
      {"1380013800", "abcdef", "abcdef", "1234", true, "请填写正确的手机号码"},
      {"138 0013 8000", "abcdef", "abcdef", "1234", true, "请填写正确的手机号码"},
      {"13800138000", "", "abc", "1234", true, "请填写密码"},
      {"13800138000", "abcdef", "abcde", "1234", true, "密码不能少于6位"},
      {"13800138000", "abcde", "abcdef", "1234", true, "密码不能少于6位"},
      {"13800138000", "abcdef", "abcdeg", "1234", true, "两次密码不一致"},
      {"13800138000", "密码abcdef", "密码abcdef", "1234", true, kNotAscii},
      {"13800138000", long90.c_str(), long90.c_str(), "1234", true, "密码不能超过82位"},
      {"13800138000", long83.c_str(), long83.c_str(), "1234", true, "密码不能超过82位"},
      {"13800138000", long82.c_str(), long82.c_str(), "", true, "请填写短信验证码"},
      {"13800138000", "abcdef", "abcdef", "", true, "请填写短信验证码"},
      {"13800138000", "abcdef", "abcdef", "1234", false, "请阅读并同意注册协议"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto screen = std::make_shared<RegisterViewController>();
    showInStack(screen);
    screen->phoneTxt()->setText(c.phone);
    screen->passwdTxt()->setText(c.password);
    screen->passwdTxt2()->setText(c.again);
    screen->macTxt()->setText(c.code);
    // The agreement starts out ticked, so only a row that wants it off taps the button; a tap in
    // the other rows would untick it and change their outcome.
    if (!c.agreed) {
      ASSERT_TRUE(driver.tap("agreeButton"));
    }
    ASSERT_TRUE(driver.tap("registerBtn"));
    EXPECT_EQ(lastMessage(), c.message);
    EXPECT_EQ(screen->phoneTxt()->text(), c.phone);
    EXPECT_EQ(screen->passwdTxt2()->text(), c.again);
  }
  // Runs before the list of posts is read: an empty list right after the last tap could merely
  // mean that a request was still on its way.
  ASSERT_TRUE(settle());
  EXPECT_TRUE(operatorFake.postedOf("UserRegister").empty());
}

TEST_F(FormChecksTest, RetrievalStopsAtTheFirstFailingCheck) {
  struct Case {
    const char *phone, *cardNo, *code, *message;
  };
  // The card number "x" gets as far as the SMS code message, so this form asks only that a card
  // number is present. The phone starting with 2 has the right length and is still refused. The
  // name is left blank in every row and is never complained about.
  const Case cases[] = {
      {"", "110105199001010011", "1234", "请填写手机号码"},
      {"23800138000", "110105199001010011", "1234", "请输入正确的手机号！"},
      {"13800138000", "", "1234", "请填写证件号码"},
      {"13800138000", "x", "", "请填写短信验证码"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto screen = std::make_shared<FindPasswordViewController>();
    showInStack(screen);
    screen->phoneTextField()->setText(c.phone);
    screen->cardNoField()->setText(c.cardNo);
    screen->macTxt()->setText(c.code);
    ASSERT_TRUE(driver.tap("submitBtn"));
    EXPECT_EQ(lastMessage(), c.message);
    // Passing the checks would push the reset screen, so a stack that still holds the form alone
    // is the sign of a refusal here.
    EXPECT_EQ(driver.navigationStack(), std::vector<std::string>{"FindPasswordViewController"});
  }
}

// The name stays blank on the first pass and arrives as an empty text, which shows that it is
// optional. The second pass changes only the name, so the code must be read again from the form,
// which kept it.
TEST_F(FormChecksTest, RetrievalHandsItsTextsToANewResetScreen) {
  auto screen = std::make_shared<FindPasswordViewController>();
  showInStack(screen);
  screen->phoneTextField()->setText("13800138000");
  screen->cardNoField()->setText("11010519900101001X");
  screen->macTxt()->setText("654321");
  ASSERT_TRUE(driver.tap("submitBtn"));
  // The cast yields null when another screen is on top, and the assertion then ends the test
  // before any field is read through the pointer.
  auto* reset = dynamic_cast<ResetPasswordViewController*>(driver.topScreen());
  ASSERT_TRUE(reset);
  EXPECT_EQ(reset->phoneNo, "13800138000");
  EXPECT_EQ(reset->cardNo, "11010519900101001X");
  EXPECT_EQ(reset->nameTxt, "");
  EXPECT_EQ(reset->macTxt, "654321");
  EXPECT_EQ(reset->title(), "找回密码");
  // Back and next again: a new reset screen with the current texts. The first one is watched
  // weakly: once it is gone its address may be reused, so only a live first screen can be
  // compared with the second.
  std::weak_ptr<platform::ViewController> first = reset->weak_from_this();
  // Going back may destroy the first reset screen, so the raw pointer is dropped before the pop
  // and only the weak reference is used from there on.
  reset = nullptr;
  ASSERT_TRUE(driver.back());
  screen->nameTextField()->setText("李四");
  ASSERT_TRUE(driver.tap("submitBtn"));
  auto* again = dynamic_cast<ResetPasswordViewController*>(driver.topScreen());
  ASSERT_TRUE(again);
  auto firstScreen = first.lock();
  EXPECT_TRUE(!firstScreen || firstScreen.get() != again) << "the first reset screen came back";
  EXPECT_EQ(again->nameTxt, "李四");
  EXPECT_EQ(again->macTxt, "654321");
}

TEST_F(FormChecksTest, ResetTestsEqualityBeforeLength) {
  struct Case {
    const char *first, *second, *message;
  };
  // Nobody is logged in: the block ends with the phone text "0000" and could carry 89 characters,
  // but a password over 82 would then never travel at login or at a password change.
  const std::string long90(90, 'a'), long89(89, 'a'), long83(83, 'a');
  // The phone text "0000" is 7 characters shorter than an 11-digit number, hence 82 + 7 = 89 that
  // would fit. The rows of 89 and 83 therefore fit the block and must still be refused. An empty
  // pair gets the length message, unlike registration, which has a message of its own for an empty
  // password.
  const Case cases[] = {
      {"abcde", "abcde", "密码不能少于6位"},
      {"abcdef", "abcdefg", "两次密码输入不一致"},
      {"", "", "密码不能少于6位"},
      {"密码abcdef", "密码abcdef", kNotAscii},
      {long90.c_str(), long90.c_str(), "密码不能超过82位"},
      {long89.c_str(), long89.c_str(), "密码不能超过82位"},
      {long83.c_str(), long83.c_str(), "密码不能超过82位"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto screen = std::make_shared<ResetPasswordViewController>();
    showInStack(screen);
    screen->psdField1()->setText(c.first);
    screen->psdField2()->setText(c.second);
    ASSERT_TRUE(driver.tap("nextBtn"));
    EXPECT_EQ(lastMessage(), c.message);
  }
  ASSERT_TRUE(settle());
  EXPECT_TRUE(operatorFake.postedOf("RetrievePassword").empty());
}

// Every form that sets a password takes one of 82 characters, and the sandbox stores what they
// send: the two limits are one, and the sandbox's refusal says what the forms say.
TEST_F(FormChecksTest, TheFormsAndTheSandboxHoldToOneUpperLimit) {
  // The limit is compared with the literal, with the sandbox's constant and with the number inside
  // the sandbox's message, so changing one of them alone fails here.
  EXPECT_EQ(GlobalInfo::userPasswordLimit(), 82u);
  EXPECT_EQ(GlobalInfo::userPasswordLimit(), sandbox::codes::kMaxPasswordLength);
  EXPECT_EQ(std::string(sandbox::codes::kPasswordTooLong.desc),
            "密码不能超过" + std::to_string(GlobalInfo::userPasswordLimit()) + "位");
  auto screen = std::make_shared<ResetPasswordViewController>();
  showInStack(screen);
  // The limit itself is allowed: 82 characters must pass the form and really be posted.
  const std::string long82(82, 'a');
  screen->psdField1()->setText(long82);
  screen->psdField2()->setText(long82);
  ASSERT_TRUE(driver.tap("nextBtn"));
  ASSERT_TRUE(waitForPosts("RetrievePassword", 1));
}

TEST_F(FormChecksTest, ASwitchedOffResetAlertsBeforeItsChecksAndSendsNothing) {
  // The switch has to be in place before the button is tapped. Status "1" closes the operation in
  // this test, and the reason becomes the alert's text.
  ModelTradeControl::setModelTradeControlData(
      platform::Value::dict({{"RetrievePassword.Req_1111111111_1111111111",
                              platform::Value::dict({{"status", "1"}, {"reason", "系统维护中"}})}}));
  auto screen = std::make_shared<ResetPasswordViewController>();
  showInStack(screen);
  // These two texts are unequal and the first is too short, so the checks would have produced a
  // short message. That none appears shows that the switch is consulted first.
  screen->psdField1()->setText("abc");
  screen->psdField2()->setText("abcdef");
  ASSERT_TRUE(driver.tap("nextBtn"));
  auto alert = UiHooks::current().last(UiEffect::Kind::Alert);
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->title + "/" + alert->text, "友情提示/系统维护中");
  EXPECT_TRUE(shortMessages().empty());
  ASSERT_TRUE(settle());
  EXPECT_TRUE(operatorFake.postedOf("RetrievePassword").empty());
}

// The shared SMS-code button, as each form binds it when it loads: the typed number and the
// form's own code type.
TEST_F(FormChecksTest, EachFormAsksItsSmsCodeForTheTypedNumberAndItsOwnPurpose) {
  struct Case {
    // A factory rather than a finished screen, so each form is built only when its row runs.
    std::function<platform::ViewControllerRef()> make;
    const char *phoneOutlet, *appType;
  };
  const Case cases[] = {
      {[] { return std::make_shared<RegisterViewController>(); }, "phoneTxt", "UserRegister"},
      {[] { return std::make_shared<FindPasswordViewController>(); }, "phoneTextField", "RetrievePassword"},
  };
  // The fake keeps the posts of earlier rows, so the expected count grows: 1 for registration,
  // then 2 for retrieval. The newest post is then the current form's.
  size_t posted = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.appType);
    showInStack(c.make());
    ASSERT_TRUE(driver.type(c.phoneOutlet, "13600136000"));
    ASSERT_TRUE(driver.tap("smsButton"));
    ASSERT_TRUE(waitForPosts("GetMobileMac", ++posted));
    auto sent = operatorFake.postedOf("GetMobileMac").back().text;
    EXPECT_EQ(testing::childText(sent, "mobileNo"), "13600136000");
    EXPECT_EQ(testing::childText(sent, "appType"), c.appType);
    // The next form's code is not held back by this one's countdown.
    driver.advance(121);
  }
}

TEST_F(FormChecksTest, LoginAlertsAndThenFocusesTheFieldConcerned) {
  struct Case {
    const char *account, *password, *message, *focused;
  };
  const std::string long90(90, 'a'), long200(200, 'a');
  // The country prefix is refused here although the digits after it are a valid number. Every row
  // names the field that must hold the focus, the account for phone faults and the password for
  // the rest.
  const Case cases[] = {
      {"", "secret", "请输入正确的手机号码", "accountTextField"},
      {"+8613800138000", "secret", "请输入正确的手机号码", "accountTextField"},
      {"13800138000", "", "请输入登录密码", "passwordTextField"},
      {"13800138000", "密码secret", kNotAscii, "passwordTextField"},
      {"13800138000", long90.c_str(), "密码不能超过82位", "passwordTextField"},
      {"13800138000", long200.c_str(), "密码不能超过82位", "passwordTextField"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto login = std::make_shared<LoginViewController>();
    presentModally(login);
    login->accountTextField()->setText(c.account);
    login->passwordTextField()->setText(c.password);
    ASSERT_TRUE(driver.tap("submitBtn"));
    // Comparing the whole list also proves that a single alert was raised. The focus is read only
    // after the alert has been dismissed, as the button press below does.
    ASSERT_EQ(alertMessages(), std::vector<std::string>{std::string("提示/") + c.message});
    EXPECT_EQ(driver.alerts()[0].buttons, std::vector<std::string>{"知道了"});
    ASSERT_TRUE(driver.press("知道了"));
    auto focused = platform::Keyboard::firstResponder();
    ASSERT_TRUE(focused);
    EXPECT_EQ(focused->outletName(), c.focused);
    EXPECT_EQ(login->accountTextField()->text(), c.account);
  }
  ASSERT_TRUE(settle());
  EXPECT_TRUE(operatorFake.postedOf("UserLogin").empty());
}

TEST_F(FormChecksTest, StrengthFollowsTheCharacterClassesOfTheFirstPassword) {
  struct Case {
    const char* text;
    const char* word;
    platform::Color color;
    double x;
  };
  const platform::Color red = platform::Color::rgb(1, 0, 0), blue = platform::Color::rgb(0.27, 0.51, 0.98),
                        green = platform::Color::rgb(0, 1, 0);
  // Digits, lower case, upper case and everything else are the four classes. One class is weak,
  // two are medium, three or four are strong, and the position is 97 times the level: "abC123" has
  // three classes, so level 2 and x = 194. Chinese characters count as "everything else", so
  // "密码密码" has one class and "a密" two.
  const Case cases[] = {
      {"123456", "弱", red, 0},   {"abc123", "中", blue, 97}, {"abC123", "强", green, 194},
      {"abc!?", "中", blue, 97},  {"aB3!", "强", green, 194}, {"ABCDEF", "弱", red, 0},
      {"密码密码", "弱", red, 0}, {"a密", "中", blue, 97},
  };
  // One screen serves all rows, so the label and bar must also move back down when a weaker text
  // follows a stronger one.
  auto screen = std::make_shared<ResetPasswordViewController>();
  showInStack(screen);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(driver.clearText("psdField1"));
    ASSERT_TRUE(driver.type("psdField1", c.text));
    // Characters no key of the secure keyboard types arrive as a paste.
    if (screen->psdField1()->text() != c.text) {
      // The typing attempt may have left part of the text behind, so the field is emptied before
      // the paste.
      ASSERT_TRUE(driver.clearText("psdField1"));
      ASSERT_TRUE(screen->psdField1()->insertText(c.text));
    }
    EXPECT_EQ(screen->strongCheckLabel()->text(), c.word);
    EXPECT_EQ(screen->strongCheckLabel()->textColor(), c.color);
    EXPECT_EQ(screen->strongCheckBar()->backgroundColor(), c.color);
    EXPECT_EQ(screen->strongCheckBar()->frame().x(), c.x);
    EXPECT_EQ(screen->strongCheckLabel()->frame().x(), c.x);
  }
  // Emptied by editing: the weakest level at the first position.
  ASSERT_TRUE(driver.clearText("psdField1"));
  // The last row left the display at medium and x = 97, so this checks a real change rather than
  // the initial state.
  EXPECT_EQ(screen->strongCheckLabel()->text(), "弱");
  EXPECT_EQ(screen->strongCheckBar()->frame().x(), 0);
}

// 0x1F has five bits set but counts as 4, because bits above the fourth are ignored. The level is
// not the count: four classes give level 2, the highest one expected here, and an empty text gives
// level 0.
TEST(PasswordStrength, ClassesAreCountedFromTheLowestFourBits) {
  EXPECT_EQ(ResetPasswordViewController::bitTotal(0xF), 4);
  EXPECT_EQ(ResetPasswordViewController::bitTotal(0x1F), 4);
  EXPECT_EQ(ResetPasswordViewController::checkStrong(""), 0);
  EXPECT_EQ(ResetPasswordViewController::checkStrong("aA1!"), 4);
  EXPECT_EQ(ResetPasswordViewController::strengthLevel("aA1!"), 2);
  EXPECT_EQ(ResetPasswordViewController::strengthLevel(""), 0);
}

}  // namespace
}  // namespace lumo
