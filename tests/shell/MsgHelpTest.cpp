// The shared progress and message service: one overlay at a time, 1.4-s messages, replacement,
// stopping and the "知道了" alerts.
#include <gtest/gtest.h>

#include "shell/MsgHelp.h"
#include "shell/VKActivityView.h"
#include "support/AppTest.h"

namespace lumo {
namespace {

using namespace lumo::platform;
using Texts = std::vector<std::string>;

class MsgHelpTest : public testing::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    useShellDeployment();
    UiDriver::showRoot(std::make_shared<ViewController>());
    hud = MsgHelp::defaultMsgHelp();
  }
  std::shared_ptr<MsgHelp> hud;
};

TEST_F(MsgHelpTest, BusyIndicatorIsReplacedByAMessageThatHidesAfterOnePointFourSeconds) {
  hud->startHUDmessage();
  EXPECT_EQ(driver.overlays(), Texts{"加载中..."});
  EXPECT_NE(driver.blockedBy(), "");
  driver.advance(60);
  EXPECT_EQ(driver.overlays(), Texts{"加载中..."});  // no time limit

  hud->showHUDmessage("保存成功");
  EXPECT_EQ(driver.overlays(), Texts{"保存成功"});
  EXPECT_EQ(hud->heldOverlay()->mode(), ProgressOverlayMode::CustomView);
  driver.advance(1.3);
  EXPECT_EQ(driver.overlays(), Texts{"保存成功"});
  driver.advance(0.1);
  EXPECT_TRUE(driver.overlays().empty());
  EXPECT_EQ(hud->heldOverlay(), nullptr);
  EXPECT_TRUE(Window::keyWindow()->subviews().size() == 1u);  // only the root screen's view is left
}

TEST_F(MsgHelpTest, SecondMessageReplacesTheFirstAndStaysItsFullTime) {
  hud->showHUDmessage("一");
  driver.advance(1.0);
  hud->showHUDmessage("二");
  EXPECT_EQ(driver.overlays(), Texts{"二"});
  driver.advance(1.0);  // the first message's stop would have been due here
  EXPECT_EQ(driver.overlays(), Texts{"二"});
  driver.advance(0.4);
  EXPECT_TRUE(driver.overlays().empty());
}

TEST_F(MsgHelpTest, MessageWithPictureHidesAfterItsOwnTime) {
  struct Case {
    double seconds;
    double hidesAfter;
  };
  for (const Case& c : {Case{0, 1.4}, Case{3.0, 3.0}}) {
    SCOPED_TRACE(c.seconds);
    hud->showHUDmessage_afterDelay("完成", c.seconds);
    driver.advance(c.hidesAfter - 0.1);
    EXPECT_EQ(driver.overlays(), Texts{"完成"});
    driver.advance(0.2);
    EXPECT_TRUE(driver.overlays().empty());
    EXPECT_EQ(hud->heldOverlay(), nullptr);
  }
  hud->showHUDmessage_withImage("无图", std::string("no-such-picture"));
  ASSERT_TRUE(hud->heldOverlay()->customView());
  EXPECT_EQ(driver.overlays(), Texts{"无图"});
}

TEST_F(MsgHelpTest, StoppingWhileIdleDoesNothingAndStopCancelsTheScheduledStop) {
  hud->stopHUDmessage();
  EXPECT_EQ(hud->heldOverlay(), nullptr);
  hud->showHUDmessage("一");
  hud->stopHUDmessage();
  EXPECT_TRUE(driver.overlays().empty());
  hud->startHUDmessage("处理中");
  driver.advance(2);  // the cancelled stop must not take the new indicator away
  EXPECT_EQ(driver.overlays(), Texts{"处理中"});
  hud->stopHUDmessageByAfterDelay(0.5);
  driver.advance(0.5);
  EXPECT_TRUE(driver.overlays().empty());
}

TEST_F(MsgHelpTest, NothingIsShownWithoutAWindow) {
  Window::keyWindow()->close();
  hud->startHUDmessage("x");
  hud->showHUDmessage("y");
  EXPECT_EQ(hud->heldOverlay(), nullptr);
  EXPECT_TRUE(ProgressOverlay::shownOverlays().empty());
}

TEST_F(MsgHelpTest, AlertsHaveTheOneButtonIKnow) {
  MsgHelp::alertTitle("提示", "余额不足");
  auto alerts = driver.alerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].title, "提示");
  EXPECT_EQ(alerts[0].message, "余额不足");
  EXPECT_EQ(alerts[0].buttons, Texts{"知道了"});
  EXPECT_TRUE(driver.press("知道了"));
  EXPECT_TRUE(driver.alerts().empty());
}

TEST_F(MsgHelpTest, SharedInstanceIsCreatedOnce) {
  EXPECT_EQ(MsgHelp::defaultMsgHelp(), hud);
}

TEST(VKActivityViewTest, LaysOutIndicatorAndLabel) {
  VKActivityView v;
  EXPECT_EQ(v.frame(), Rect(0, 0, 200, 35));
  EXPECT_EQ(v.actView().center(), (Point{15, 17.5}));
  EXPECT_EQ(v.textLabel().frame(), Rect(15, 0, 170, 35));
  EXPECT_EQ(v.textLabel().numberOfLines(), 2);
  EXPECT_FALSE(v.actView().isAnimating());
  v.setFrame(Rect(0, 0, 100, 40));
  EXPECT_EQ(v.textLabel().frame(), Rect(15, 0, 70, 40));
}

}  // namespace
}  // namespace lumo
