// The shared SMS-code button: the request it sends for the bound field, the countdown on the
// virtual clock, refusals and unreadable replies, and one request at a time.
#include "account/SMSButton.h"
#include "account/VKButtonSMS.h"
#include "foundation/records/ModelUserInfo.h"
#include "support/AppTest.h"

namespace lumo {
namespace {

using testing::AppTest;

// The button under test is one shared object that moves between screens: a VKButtonSMS holder
// takes it in, and the button reads the number from whichever text field it is bound to. SetUp
// therefore binds the field, the SMS type and the forSelf flag for each test. A tap disables the
// button and posts GetMobileMac; a readable reply, accepted or refused, starts the countdown, and
// otherwise the button is enabled again at once. Time moves through driver.advance.
class SmsButtonTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    useOperator();
    screen_ = std::make_shared<platform::ViewController>("SmsScreen");
    phone_ = std::make_shared<platform::TextField>(platform::Rect(0, 0, 200, 40));
    phone_->setOutletName("phone");
    holder_ = std::make_shared<VKButtonSMS>(platform::Rect(0, 50, 120, 40));
    screen_->view().addSubview(phone_);
    screen_->view().addSubview(holder_);
    showInStack(screen_);
    button_ = SMSButton::sharedSMSButton();
    button_->setTxtField(phone_);
    button_->setSmsType("UserRegister");
    button_->setForSelf(false);
  }
  void answer(const std::string& code, const std::string& desc) {
    operatorFake.replyXml(testing::rsp("GetMobileMac", code, desc));
  }
  std::string title() const { return button_->currentTitle(); }

  std::shared_ptr<platform::ViewController> screen_;
  std::shared_ptr<platform::TextField> phone_;
  std::shared_ptr<VKButtonSMS> holder_;
  std::shared_ptr<SMSButton> button_;
};

TEST_F(SmsButtonTest, TheHolderShowsTheSharedButton) {
  EXPECT_EQ(button_->superview(), holder_.get());
  // The frame is in the holder's own coordinates, so it equals the holder's bounds and not its
  // frame, which starts at y = 50.
  EXPECT_EQ(button_->frame(), holder_->bounds());
  EXPECT_EQ(title(), "获取短信验证码");
  EXPECT_EQ(button_->cornerRadius(), 2);
  EXPECT_TRUE(button_->clipsToBounds());
}

TEST_F(SmsButtonTest, SuccessCountsDownOneHundredTwentySecondsOnTheVirtualClock) {
  answer("0000", "发送成功");
  phone_->setText("13600136000");
  ASSERT_TRUE(driver.tap("smsButton"));
  // Disabled by the tap itself, before the reply, so a second request cannot start while the first
  // is out.
  EXPECT_FALSE(button_->isEnabled());
  ASSERT_TRUE(waitForPosts("GetMobileMac", 1));
  auto sent = operatorFake.postedOf("GetMobileMac").front().text;
  EXPECT_EQ(testing::childText(sent, "mobileNo"), "13600136000");
  EXPECT_EQ(testing::childText(sent, "appType"), "UserRegister");
  ASSERT_TRUE(UiHooks::current().last(UiEffect::Kind::HudMessage));
  EXPECT_EQ(UiHooks::current().last(UiEffect::Kind::HudMessage)->text, "发送成功");
  // The countdown begins when the reply is handled, at the full 120.
  EXPECT_EQ(title(), "请等待短信,120秒");
  driver.advance(1);
  EXPECT_EQ(title(), "请等待短信,119秒");
  // 1 + 118 = 119 seconds have passed, which leaves 1, and the button is still disabled.
  driver.advance(118);
  EXPECT_EQ(title(), "请等待短信,1秒");
  EXPECT_FALSE(button_->isEnabled());
  // 121 seconds in all, one past the countdown's length, by which time the button and its title
  // are back.
  driver.advance(2);
  EXPECT_TRUE(button_->isEnabled());
  EXPECT_EQ(title(), "获取短信验证码");
  // A second request after the countdown: no stale seconds while it is out.
  ASSERT_TRUE(driver.tap("smsButton"));
  EXPECT_FALSE(button_->isEnabled());
  // The plain title shows while waiting, not a number left from the first countdown.
  EXPECT_EQ(title(), "获取短信验证码");
  ASSERT_TRUE(waitForPosts("GetMobileMac", 2));
  EXPECT_EQ(title(), "请等待短信,120秒");
}

TEST_F(SmsButtonTest, ARefusalAlertsAndStillCountsDown) {
  answer("0012", "该手机号已注册");
  phone_->setText("13600136000");
  ASSERT_TRUE(driver.tap("smsButton"));
  ASSERT_TRUE(waitForPosts("GetMobileMac", 1));
  ASSERT_TRUE(UiHooks::current().last(UiEffect::Kind::Alert));
  // A refusal appears as an alert with the server's text, where success uses a brief message.
  EXPECT_EQ(UiHooks::current().last(UiEffect::Kind::Alert)->text, "该手机号已注册");
  EXPECT_TRUE(button_->isCountingDown());
  EXPECT_FALSE(button_->isEnabled());

  // The reply's operation name is not compared: one under another name counts down as well.
  driver.advance(121);
  ASSERT_TRUE(button_->isEnabled());
  operatorFake.replyXml(testing::rsp("UserLogin", "0000", "ok"));
  ASSERT_TRUE(driver.tap("smsButton"));
  ASSERT_TRUE(waitForPosts("GetMobileMac", 2));
  ASSERT_TRUE(UiHooks::current().last(UiEffect::Kind::HudMessage));
  // The reply's text was "ok", so the success message is the button's own and not the server's.
  EXPECT_EQ(UiHooks::current().last(UiEffect::Kind::HudMessage)->text, "发送成功");
  EXPECT_TRUE(button_->isCountingDown());
  EXPECT_EQ(title(), "请等待短信,120秒");
}

TEST_F(SmsButtonTest, NoCountdownWithoutAReadableReply) {
  // One reply arrives but cannot be read, the other never arrives; both must leave the button
  // ready for another try.
  const std::pair<const char*, sim::TestReply> cases[] = {
      {"unreadable", sim::TestReply::text(200, "garbage")},
      {"no connection", sim::TestReply::drop()},
  };
  size_t sent = 0;
  for (const auto& [name, reply] : cases) {
    SCOPED_TRACE(name);
    // The init capture gives the handler its own copy of the reply; a structured binding cannot be
    // named in a plain capture before C++20.
    operatorFake.replyWith([reply = reply](const std::string&, const std::string&) { return reply; });
    phone_->setText("13600136000");
    ASSERT_TRUE(driver.tap("smsButton"));
    // The count is a running total over the cases, hence the increment before each wait.
    ASSERT_TRUE(waitForPosts("GetMobileMac", ++sent));
    EXPECT_FALSE(button_->isCountingDown());
    EXPECT_TRUE(button_->isEnabled());
  }
  EXPECT_EQ(UiHooks::current().last(UiEffect::Kind::Alert)->text, "网络错误，请稍后重试");
}

TEST_F(SmsButtonTest, AMissingOrWrongNumberSendsNothing) {
  struct Case {
    const char* name;
    const char* typed;
    bool forSelf;
  };
  // The short number has ten digits instead of eleven. In the last case the typed number is fine,
  // but forSelf ignores the field and there is no logged-in number to use.
  const Case cases[] = {
      {"empty", "", false}, {"short", "1360013600", false}, {"self, nobody logged in", "13600136000", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Old alerts are removed so that each case has to raise its own.
    UiHooks::current().clearEffects();
    phone_->setText(c.typed);
    button_->setForSelf(c.forSelf);
    ASSERT_TRUE(driver.tap("smsButton"));
    ASSERT_TRUE(UiHooks::current().last(UiEffect::Kind::Alert));
    EXPECT_EQ(UiHooks::current().last(UiEffect::Kind::Alert)->text, "请填写正确的手机号码");
    EXPECT_TRUE(button_->isEnabled());
  }
  // Gives a request sent by mistake time to arrive before the check that there was none.
  ASSERT_TRUE(settle());
  EXPECT_TRUE(operatorFake.postedOf("GetMobileMac").empty());
}

TEST_F(SmsButtonTest, ForSelfSendsToTheLoggedInNumberAndACountdownCarriesOverToTheNextScreen) {
  answer("0000", "发送成功");
  ModelUserInfo::userDidLogin(platform::Value::dict({{"mobileNo", "13900139000"}, {"token", "T"}}));
  // The bound field is empty here, so the number in the request can only come from the logged-in
  // user.
  button_->setForSelf(true);
  button_->setSmsType("TorvaAcctPay");
  ASSERT_TRUE(driver.tap("smsButton"));
  ASSERT_TRUE(waitForPosts("GetMobileMac", 1));
  EXPECT_EQ(testing::childText(operatorFake.postedOf("GetMobileMac").front().text, "mobileNo"),
            "13900139000");
  driver.advance(30);
  // Another screen's holder takes the button, still counting.
  auto other = std::make_shared<platform::ViewController>("OtherScreen");
  // The new holder takes the shared button away from the first screen; since the countdown lives
  // in the button, it goes on: 120 - 30 = 90.
  auto holder = std::make_shared<VKButtonSMS>(platform::Rect(0, 0, 100, 30));
  other->view().addSubview(holder);
  driver.topNavigationController()->pushViewController(other, false);
  EXPECT_EQ(button_->superview(), holder.get());
  EXPECT_EQ(title(), "请等待短信,90秒");
}

}  // namespace
}  // namespace lumo
