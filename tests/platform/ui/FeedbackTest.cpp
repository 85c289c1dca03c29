/*
 * Puts alerts, action sheets, busy overlays, toasts and animations over a screen with a single
 * button and checks what the user could still see and touch. Tests press or tap by title through
 * the driver, then read the outcome from the driver, from the tap count or from the strings a
 * recording delegate has gathered. They move time on through the driver as well, so a delay is
 * checked just before it ends and again at its end.
 */
#include <gtest/gtest.h>

#include "UiTestSupport.h"

namespace lumo::platform {
namespace {

using testsupport::UiTest;

// Feeds the callbacks of three delegate interfaces into one list, so a single comparison checks
// which callbacks came, in what order and with which button index.
class Recorder : public AlertViewDelegate, public ActionSheetDelegate, public ProgressOverlayDelegate {
 public:
  std::vector<std::string> calls;
  void alertView_clickedButtonAtIndex(AlertView& a, int i) override {
    calls.push_back("clicked " + std::to_string(i));
  }
  void alertView_willDismissWithButtonIndex(AlertView&, int i) override {
    calls.push_back("willDismiss " + std::to_string(i));
  }
  void alertView_didDismissWithButtonIndex(AlertView&, int i) override {
    calls.push_back("didDismiss " + std::to_string(i));
  }
  void actionSheet_clickedButtonAtIndex(ActionSheet&, int i) override {
    calls.push_back("sheet " + std::to_string(i));
  }
  void hudWasHidden(ProgressOverlay&) override { calls.push_back("hidden"); }
};

class FeedbackTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    screen = std::make_shared<ViewController>();
    button = std::make_shared<Button>(Rect(0, 0, 100, 40));
    button->setTitle("确定提交");
    // Counts the touches that reach the button, so a blocked tap leaves the number as it was.
    button->addTarget(TouchUpInside, [this](Control&) { ++taps; });
    screen->view().addSubview(button);
    window = UiDriver::showRoot(screen);
  }
  std::shared_ptr<ViewController> screen;
  std::shared_ptr<Button> button;
  std::shared_ptr<Window> window;
  Recorder rec;
  int taps = 0;
};

TEST_F(FeedbackTest, AlertButtonsAndDelegateOrder) {
  // The cancel title takes index 0 and the others follow in the order given, so 充值 is button 1,
  // the number the callbacks below carry.
  auto alert = AlertView::make("提示", "余额不足", &rec, "取消", {"充值", "稍后"});
  alert->setTag(7);
  alert->show();
  alert.reset();  // shown alerts are kept by the UI layer
  auto shown = driver.alerts();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].buttons, (std::vector<std::string>{"取消", "充值", "稍后"}));
  EXPECT_EQ(shown[0].cancelIndex, 0);
  EXPECT_EQ(shown[0].tag, 7);
  EXPECT_NE(driver.screenText().find("-- alert: 提示 / 余额不足 [取消] [充值] [稍后]"), std::string::npos);

  EXPECT_FALSE(driver.press("没有"));
  // The press before this one named no button and left the alert up. This one runs all three
  // callbacks before it returns, so the list can be compared at once.
  ASSERT_TRUE(driver.press("充值"));
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"clicked 1", "willDismiss 1", "didDismiss 1"}));
  EXPECT_TRUE(driver.alerts().empty());
}

TEST_F(FeedbackTest, TheLastAlertIsInFrontAndBlocksTouches) {
  AlertView::make("一", "", nullptr, "好")->show();
  AlertView::make("二", "", nullptr, "行")->show();
  auto r = driver.tap("确定提交");
  EXPECT_FALSE(r);
  EXPECT_NE(r.error.find("alert \"二\""), std::string::npos);
  EXPECT_FALSE(driver.press("好"));  // the first alert is behind
  ASSERT_TRUE(driver.press("行"));
  ASSERT_TRUE(driver.press("好"));
  ASSERT_TRUE(driver.tap("确定提交"));
  // Two taps were tried, but the one made under the alerts never reached the button.
  EXPECT_EQ(taps, 1);
}

TEST_F(FeedbackTest, ActionSheetOrdersDestructiveFirstAndCancelLast) {
  auto sheet = ActionSheet::make("选择", &rec, "取消", "删除", {"拍照", "相册"});
  sheet->showInView(screen->view());
  // Unlike the alert, the sheet puts its cancel button last: 删除 is 0, 拍照 1, 相册 2 and 取消 3.
  EXPECT_EQ(sheet->buttonTitles(), (std::vector<std::string>{"删除", "拍照", "相册", "取消"}));
  EXPECT_EQ(sheet->cancelButtonIndex(), 3);
  EXPECT_EQ(sheet->destructiveButtonIndex(), 0);
  ASSERT_TRUE(driver.press("相册"));
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"sheet 2"}));
}

TEST_F(FeedbackTest, BusyOverlayBlocksTouchesUntilHidden) {
  auto hud = ProgressOverlay::showHUDAddedTo(screen->view(), true);
  hud->setLabelText("加载中...");
  hud->setDelegate(&rec);
  EXPECT_FALSE(driver.tap("确定提交"));
  EXPECT_EQ(driver.overlays(), std::vector<std::string>{"加载中..."});
  hud->hide(true, 1.5);
  driver.advance(1.4);
  EXPECT_TRUE(hud->isShown());
  driver.advance(0.1);
  EXPECT_FALSE(hud->isShown());
  EXPECT_EQ(hud->superview(), nullptr);  // removed on hide
  EXPECT_EQ(rec.calls, std::vector<std::string>{"hidden"});
  EXPECT_TRUE(driver.tap("确定提交"));
}

TEST_F(FeedbackTest, ADelayedHideIsReplacedOrCancelled) {
  // Built and added by hand and held by the test, so the same overlay can be shown again after it
  // has hidden.
  auto hud = std::make_shared<ProgressOverlay>(screen->view());
  screen->view().addSubview(hud);
  hud->setMode(ProgressOverlayMode::Text);
  hud->setUserInteractionEnabled(false);  // a message: touches pass through
  int completions = 0;
  hud->setCompletionBlock([&] { ++completions; });
  hud->show(true);
  EXPECT_TRUE(driver.tap("确定提交"));
  hud->hide(true, 2.0);
  driver.advance(1.0);
  hud->hide(true, 2.0);  // replaces the first: hides at 3.0
  // Time is now 2.5, past the 2.0 at which the first hide was due, so an overlay still shown means
  // that hide was dropped.
  driver.advance(1.5);
  EXPECT_TRUE(hud->isShown());
  driver.advance(0.5);
  EXPECT_FALSE(hud->isShown());
  hud->show(false);
  hud->hide(false, 1.0);
  hud->show(false);  // showing again cancels the pending hide
  driver.advance(5);
  EXPECT_TRUE(hud->isShown());
  // Just the hide at 3.0 ran the block; the replaced hide and the cancelled one add nothing.
  EXPECT_EQ(completions, 1);
}

TEST_F(FeedbackTest, ToastDisappearsAfterItsDuration) {
  Toast::show("网络连接失败", 2.0);
  EXPECT_EQ(driver.toasts(), std::vector<std::string>{"网络连接失败"});
  EXPECT_NE(driver.screenText().find("-- toast: 网络连接失败"), std::string::npos);
  EXPECT_TRUE(driver.tap("确定提交"));  // toasts pass touches through
  driver.advance(1.999);
  EXPECT_EQ(driver.toasts().size(), 1u);
  // The two steps add up to exactly 2.0, and the toast must be gone at that moment, not some time
  // after it.
  driver.advance(0.001);
  EXPECT_TRUE(driver.toasts().empty());
  EXPECT_EQ(EventRecorder::count("toast.hide"), 1u);
}

TEST_F(FeedbackTest, AlertTextInputFields) {
  auto alert = AlertView::make("登录", "", nullptr, "取消", {"好"});
  // Index 1 is the last field this style has, and it hides what is typed; asking for one past it
  // gives null.
  alert->setAlertViewStyle(AlertViewStyle::LoginAndPasswordInput);
  ASSERT_NE(alert->textFieldAtIndex(1), nullptr);
  EXPECT_TRUE(alert->textFieldAtIndex(1)->isSecureTextEntry());
  EXPECT_EQ(alert->textFieldAtIndex(2), nullptr);
}

TEST_F(FeedbackTest, AnimationsFinishAtOnce) {
  bool done = false;
  // Both the changes and the completion run before animate returns, so the results can be read
  // without advancing the time. The duration is just recorded.
  View::animate(
      0.3, [&] { button->setAlpha(0); }, [&](bool finished) { done = finished; });
  EXPECT_TRUE(done);
  EXPECT_EQ(button->alpha(), 0);
  EXPECT_EQ(EventRecorder::ofKind("animation").at(0).detail.substr(0, 3), "0.3");
  EXPECT_FALSE(driver.tap("确定提交"));  // invisible now
}

}  // namespace
}  // namespace lumo::platform
