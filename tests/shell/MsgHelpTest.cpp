// The shared progress and message service: one overlay at a time, 1.4-s messages, replacement,
// stopping and the "知道了" alerts.
#include <gtest/gtest.h>

#include "foundation/protocol/GlobalInfo.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressOverlay.h"
#include "shell/LumoViewController.h"
#include "shell/MsgHelp.h"
#include "shell/VKActivityView.h"
#include "support/AppTest.h"

namespace lumo {
namespace {

using namespace lumo::platform;
using Texts = std::vector<std::string>;

// Plays the message service on simulated time: a test shows or stops something, advances the
// driver's clock and reads back which overlay texts are up. The fixture puts a root screen up
// first, because the service shows nothing without a key window, and keeps the shared instance for
// the test body. A second fixture further down does the same for GlobalInfo's hint banner,
// detail-text message and labels on a real screen. The activity view is checked alone, without any
// application set-up.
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
  // Far beyond the 1.4 s of a message, so a stop scheduled for the indicator by mistake would show
  // up here.
  driver.advance(60);
  EXPECT_EQ(driver.overlays(), Texts{"加载中..."});  // no time limit

  hud->showHUDmessage("保存成功");
  EXPECT_EQ(driver.overlays(), Texts{"保存成功"});
  EXPECT_EQ(hud->heldOverlay()->mode(), ProgressOverlayMode::CustomView);
  // 1.3 s and then 0.1 s bracket the limit: still up just before 1.4 s, gone on reaching it.
  driver.advance(1.3);
  EXPECT_EQ(driver.overlays(), Texts{"保存成功"});
  driver.advance(0.1);
  EXPECT_TRUE(driver.overlays().empty());
  // Hiding must also release the overlay. A null held overlay is the service's idle state.
  EXPECT_EQ(hud->heldOverlay(), nullptr);
  EXPECT_TRUE(Window::keyWindow()->subviews().size() == 1u);  // only the root screen's view is left
}

// The first message would stop at 1.4 s and the second, shown at 1.0 s, at 2.4 s. The checks at
// 2.0 s and 2.4 s fail if the old stop survives or if the second message inherits the first one's
// remaining time.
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

// A delay of 0 means the default 1.4 s, not hiding at once; 3.0 is taken as given.
TEST_F(MsgHelpTest, MessageWithPictureHidesAfterItsOwnTime) {
  struct Case {
    double seconds;
    double hidesAfter;
  };
  for (const Case& c : {Case{0, 1.4}, Case{3.0, 3.0}}) {
    SCOPED_TRACE(c.seconds);
    hud->showHUDmessage_afterDelay("完成", c.seconds);
    // Looks 0.1 s before and 0.1 s after the due time, so 1.3 and 1.5 s for the first case, 2.9
    // and 3.1 s for the second.
    driver.advance(c.hidesAfter - 0.1);
    EXPECT_EQ(driver.overlays(), Texts{"完成"});
    driver.advance(0.2);
    EXPECT_TRUE(driver.overlays().empty());
    EXPECT_EQ(hud->heldOverlay(), nullptr);
  }
  // A picture name that cannot be found must still give the overlay a custom view and leave the
  // text showing.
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
  // A busy indicator has no end of its own, so this delayed stop is what takes it away.
  hud->stopHUDmessageByAfterDelay(0.5);
  driver.advance(0.5);
  EXPECT_TRUE(driver.overlays().empty());

  // A message hidden another way takes its scheduled stop along: a later busy indicator stays.
  hud->showHUDmessage("二");
  // Hides the message at 0.1 s, well before its own stop at 1.4 s. The indicator starts at 0.2 s
  // and is checked at 2.2 s, so a leftover stop would have removed it by then.
  hud->stopHUDmessageByAfterDelay(0.1);
  driver.advance(0.2);
  hud->startHUDmessage("处理中");
  driver.advance(2);
  EXPECT_EQ(driver.overlays(), Texts{"处理中"});
}

TEST_F(MsgHelpTest, NothingIsShownWithoutAWindow) {
  // Closes the window SetUp made, leaving no key window. Neither call may show an overlay or hold
  // one for later.
  Window::keyWindow()->close();
  hud->startHUDmessage("x");
  hud->showHUDmessage("y");
  EXPECT_EQ(hud->heldOverlay(), nullptr);
  EXPECT_TRUE(ProgressOverlay::shownOverlays().empty());
}

TEST_F(MsgHelpTest, AlertsHaveTheOneButtonIKnow) {
  MsgHelp::alertTitle("提示", "余额不足");
  auto alerts = driver.alerts();
  // The lines below index the first alert, so the test has to end here when there is none.
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].title, "提示");
  EXPECT_EQ(alerts[0].message, "余额不足");
  EXPECT_EQ(alerts[0].buttons, Texts{"知道了"});
  EXPECT_TRUE(driver.press("知道了"));
  EXPECT_TRUE(driver.alerts().empty());
}

// The overlay and its pending stop belong to the instance; with two instances, one could not
// replace or stop what the other shows.
TEST_F(MsgHelpTest, SharedInstanceIsCreatedOnce) {
  EXPECT_EQ(MsgHelp::defaultMsgHelp(), hud);
}

// The label starts at x = 15 and is 30 narrower than the view: 200 - 30 = 170, and after the
// resize 100 - 30 = 70. The indicator's centre lies at half the height, 35 / 2 = 17.5.
TEST(VKActivityViewTest, LaysOutIndicatorAndLabel) {
  VKActivityView v;
  EXPECT_EQ(v.frame(), Rect(0, 0, 200, 35));
  EXPECT_EQ(v.actView().center(), (Point{15, 17.5}));
  EXPECT_EQ(v.textLabel().frame(), Rect(15, 0, 170, 35));
  EXPECT_EQ(v.textLabel().numberOfLines(), 2);
  EXPECT_FALSE(v.actView().isAnimating());
  // A new frame must move the label at once; no separate layout call is made before the check.
  v.setFrame(Rect(0, 0, 100, 40));
  EXPECT_EQ(v.textLabel().frame(), Rect(15, 0, 70, 40));
}

}  // namespace
}  // namespace lumo

namespace lumo {
namespace {

using namespace lumo::platform;

// The global information service's views: the hint banner, the detail-text message and labels.
class HintAndMessageTest : public testing::AppTest {
 protected:
  // The shell's effects on the real screens.
  AppWiring::Options wiring() const override { return {.featureScreens = false, .screenEffects = true}; }
  void SetUp() override {
    AppTest::SetUp();
    useShellDeployment();
    screen = std::make_shared<LumoViewController>();
    UiDriver::showRoot(screen);
  }
  std::shared_ptr<LumoViewController> screen;
};

// The first message starts the three seconds. The second, one second later, changes the text but
// does not restart them, so the banner is gone two seconds after it.
TEST_F(HintAndMessageTest, HintBannerSlidesInIsReusedAndHidesThreeSecondsAfterTheFirstMessage) {
  View& parent = screen->view();
  auto sibling = std::make_shared<View>(Rect(0, 0, 320, 40));
  auto top = std::make_shared<View>(Rect(0, 0, 320, 40));
  parent.addSubview(sibling);
  // A second view on top lets the test tell "just above the sibling" from "in front of
  // everything".
  parent.addSubview(top);
  const Rect frame(0, 64, 320, 30);
  GlobalInfo::showHintMessage("第一条", frame, &parent, sibling.get(), true);
  View* banner = parent.viewWithTag(GlobalInfo::kHintBannerTag);
  ASSERT_TRUE(banner);
  EXPECT_EQ(banner->frame(), frame);
  EXPECT_EQ(banner->alpha(), 1);
  EXPECT_EQ(banner->backgroundColor(), Color::white(2.0 / 3.0));
  // Just above the sibling, below the view added after it.
  const auto& subs = parent.subviews();
  // Finds a view's place in the parent's drawing order. A view that is not there gets the list's
  // size, which fails the comparison with the top view below.
  auto at = [&](const View* v) {
    for (size_t i = 0; i < subs.size(); ++i)
      if (subs[i].get() == v) return i;
    return subs.size();
  };
  EXPECT_EQ(at(banner), at(sibling.get()) + 1);
  EXPECT_LT(at(banner), at(top.get()));
  auto* label = dynamic_cast<Label*>(banner->viewWithTag(GlobalInfo::kHintLabelTag));
  ASSERT_TRUE(label);
  EXPECT_EQ(label->text(), "第一条");
  EXPECT_EQ(label->textAlignment(), TextAlignment::Center);

  driver.advance(1.0);
  GlobalInfo::showHintMessage("第二条", frame, &parent, nullptr, false);
  EXPECT_EQ(parent.viewWithTag(GlobalInfo::kHintBannerTag), banner);  // one banner, reused
  EXPECT_EQ(label->text(), "第二条");
  driver.advance(2.0);  // three seconds after the first message
  EXPECT_EQ(banner->alpha(), 0);
  // Minus its own height of 30, which puts the banner just above the parent's top edge.
  EXPECT_EQ(banner->frame().y(), -30);
  EXPECT_EQ(banner->superview(), &parent);  // stays, invisible, for the next message

  GlobalInfo::showHintMessage("无处显示", frame, nullptr, nullptr, true);  // no parent: nothing
}

TEST_F(HintAndMessageTest, MessageShowsItsTextAsDetailWithRoundCornersForTwoSeconds) {
  GlobalInfo::showMessage(screen.get(), "第一行\n第二行");
  auto shown = ProgressOverlay::shownOverlays();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0]->mode(), ProgressOverlayMode::Text);
  EXPECT_EQ(shown[0]->labelText(), "");
  EXPECT_EQ(shown[0]->detailsLabelText(), "第一行\n第二行");
  EXPECT_EQ(shown[0]->cornerRadius(), 5);
  driver.advance(1.9);
  EXPECT_EQ(driver.overlays().size(), 1u);
  driver.advance(0.2);
  EXPECT_TRUE(driver.overlays().empty());
}

TEST_F(HintAndMessageTest, NewLabelIsClearLeftAlignedWithAnOptionalShadow) {
  for (bool shadow : {false, true}) {
    auto label = GlobalInfo::newLabelWithFrame(Rect(1, 2, 100, 20), "文字", Color::white(), Font::system(12),
                                               7, shadow);
    EXPECT_EQ(label->frame(), Rect(1, 2, 100, 20));
    EXPECT_EQ(label->text(), "文字");
    EXPECT_EQ(label->tag(), 7);
    EXPECT_EQ(label->backgroundColor(), Color::clear());
    EXPECT_EQ(label->textAlignment(), TextAlignment::Left);
    // Without a shadow the colour must be unset, not clear. The explicit optional gives both
    // branches of the conditional a common type.
    EXPECT_EQ(label->shadowColor(), shadow ? std::optional<Color>(Color::black()) : std::nullopt);
    if (shadow) {
      EXPECT_EQ(label->shadowOffset(), (Size{1, 1}));
    }
  }
}

}  // namespace
}  // namespace lumo
