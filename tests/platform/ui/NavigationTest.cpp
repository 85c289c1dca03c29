/*
 * Exercises a navigation controller shown as a window's root: pushing and popping, bar items and
 * titles, modal presentation, replacing the root and rotation. Three empty screen classes give the
 * life-cycle events distinct names, and the tests read those events back in order from a shared
 * recorder. The recorder already holds what set-up caused, so a test interested in one step takes
 * a mark first and compares what came after it. The driver plays the user, going back or tapping
 * by title and reporting what is on the screen.
 */
#include <gtest/gtest.h>

#include "UiTestSupport.h"

namespace lumo::platform {
namespace {

using testsupport::UiTest;

class ScreenA : public ViewController {};
class ScreenB : public ViewController {};
class ScreenC : public ViewController {};

class NavigationTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    a = std::make_shared<ScreenA>();
    b = std::make_shared<ScreenB>();
    c = std::make_shared<ScreenC>();
    // Just a enters the stack here; b and c are not loaded yet, which is why later tests see their
    // viewDidLoad on the first push or presentation.
    nav = std::make_shared<NavigationController>(a);
    window = UiDriver::showRoot(nav);
  }
  std::shared_ptr<ViewController> a, b, c;
  std::shared_ptr<NavigationController> nav;
  std::shared_ptr<Window> window;
};

TEST_F(NavigationTest, ShowingTheWindowLoadsAndShowsTheRoot) {
  EXPECT_TRUE(a->isVisible());
  EXPECT_EQ(driver.topScreen(), a.get());
  // Zero reads from the very start, since set-up has already shown the window by now.
  auto calls = lifecycleSince(0);
  // The container loads and is told it will appear before its root screen even loads. The
  // did-appear calls wait until both have had their will-appear.
  std::vector<std::string> expected = {
      "NavigationController.viewDidLoad", "NavigationController.viewWillAppear", "ScreenA.viewDidLoad",
      "ScreenA.viewWillAppear",           "NavigationController.viewDidAppear",  "ScreenA.viewDidAppear"};
  EXPECT_EQ(calls, expected);
}

TEST_F(NavigationTest, PushAndPopCallTheLifeCycleInThePlatformsOrder) {
  struct Step {
    std::function<void()> act;
    std::vector<std::string> expected;
  };
  // A pushed screen loads before the one it covers hears anything, and both will-calls come before
  // both did-calls. The pop lists no viewDidLoad for ScreenA, because its view was loaded at
  // set-up.
  std::vector<Step> steps = {
      {[&] { nav->pushViewController(b, true); },
       {"ScreenB.viewDidLoad", "ScreenA.viewWillDisappear", "ScreenB.viewWillAppear",
        "ScreenA.viewDidDisappear", "ScreenB.viewDidAppear"}},
      {[&] { nav->pushViewController(c, false); },
       {"ScreenC.viewDidLoad", "ScreenB.viewWillDisappear", "ScreenC.viewWillAppear",
        "ScreenB.viewDidDisappear", "ScreenC.viewDidAppear"}},
      // Popping to the root: the screen in between neither appears nor disappears.
      {[&] { nav->popToRootViewControllerAnimated(true); },
       {"ScreenC.viewWillDisappear", "ScreenA.viewWillAppear", "ScreenC.viewDidDisappear",
        "ScreenA.viewDidAppear"}},
  };
  // The steps share one stack, so their order matters: it grows from A to A, B and then A, B, C
  // before the last step returns it to A.
  for (auto& s : steps) {
    auto mark = EventRecorder::mark();
    s.act();
    EXPECT_EQ(lifecycleSince(mark), s.expected);
  }
  EXPECT_EQ(driver.navigationStack(), std::vector<std::string>{"ScreenA"});
  // This looks at the whole recording, set-up included, so a count of two also shows that
  // installing the root is not recorded as a push.
  auto pushes = EventRecorder::ofKind("push");
  ASSERT_EQ(pushes.size(), 2u);
  EXPECT_TRUE(pushes[0].animated);
  EXPECT_FALSE(pushes[1].animated);
  // b was dropped from the middle of the stack without a life-cycle call, yet it must still be
  // detached from its parent.
  EXPECT_EQ(b->parentViewController(), nullptr);
}

TEST_F(NavigationTest, BackButtonShowsThePreviousTitleAndPops) {
  a->setTitle("首页");
  nav->pushViewController(b, true);
  EXPECT_NE(driver.screenText().find("[< 首页]"), std::string::npos);
  ASSERT_TRUE(driver.back());
  EXPECT_EQ(driver.topScreen(), a.get());
  EXPECT_FALSE(driver.back());  // the root has no back button
}

// A title view of an activity indicator and a text reads as its text, the spinner running or not.
TEST_F(NavigationTest, ATitleViewReadsAsItsText) {
  auto titleView = std::make_shared<View>(Rect(0, 0, 120, 30));
  auto spinner = std::make_shared<ActivityIndicatorView>();
  auto text = std::make_shared<Label>(Rect(30, 0, 90, 30));
  text->setText("搜索中...");
  titleView->addSubview(spinner);
  titleView->addSubview(text);
  a->navigationItem().setTitleView(titleView);
  // Running comes first, so the second pass sees a spinner that was started and then stopped.
  for (bool running : {true, false}) {
    running ? spinner->startAnimating() : spinner->stopAnimating();
    EXPECT_EQ(a->navigationItem().displayTitle(), "搜索中...");
    EXPECT_NE(driver.screenText().find("== 搜索中... =="), std::string::npos) << driver.screenText();
  }
}

TEST_F(NavigationTest, ALeftItemReplacesTheBackButton) {
  nav->pushViewController(b, false);
  int taps = 0;
  b->navigationItem().setLeftBarButtonItem(
      std::make_shared<BarButtonItem>("关闭", BarButtonItemStyle::Plain, [&](BarButtonItem&) { ++taps; }));
  EXPECT_EQ(nav->backButtonItem(), nullptr);
  // The driver's back presses the item now at the left of the bar, so it succeeds and runs the
  // handler. The handler pops nothing, so b stays on top.
  ASSERT_TRUE(driver.back());
  EXPECT_EQ(taps, 1);
  EXPECT_EQ(driver.topScreen(), b.get());
}

// A picker's shade laid over the whole navigation view takes the touch meant for the bar: back and
// the bar's buttons are refused, naming the panel's way out, until the shade is gone; a shade
// over the screen's own view leaves the bar free.
TEST_F(NavigationTest, AShadeOverTheBarTakesTheBackButtonsTouch) {
  a->setTitle("首页");
  nav->pushViewController(b, false);
  int taps = 0;
  b->navigationItem().setRightBarButtonItem(
      std::make_shared<BarButtonItem>("保存", BarButtonItemStyle::Plain, [&](BarButtonItem&) { ++taps; }));
  auto shade = std::make_shared<Control>(nav->view().bounds());
  auto panelBar = std::make_shared<NavigationBar>();
  auto item = std::make_shared<NavigationItem>();
  item->setLeftBarButtonItem(std::make_shared<BarButtonItem>(BarButtonSystemItem::Cancel));
  item->setRightBarButtonItem(std::make_shared<BarButtonItem>(BarButtonSystemItem::Done));
  panelBar->pushNavigationItem(item);
  shade->addSubview(panelBar);
  shade->addSubview(std::make_shared<PickerView>());
  // The way out is named by the titles of the panel's own items: the system Cancel and Done read
  // as 取消 and 完成.
  const std::string covered = "a picker covers the bar: 取消 or 完成 first";
  // barFree settles every expectation in the loop: the covering message, whether the tap and back
  // succeed, and which screen ends up on top.
  struct Case {
    const char* name;
    View* host;
    double alpha;
    bool barFree;
  };
  const Case cases[] = {
      {"over the navigation view", &nav->view(), 1, false},
      {"faded out", &nav->view(), 0, true},
      {"over the screen's own view", &b->view(), 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.host->addSubview(shade);
    // One shade serves all the cases, so its alpha is set each time; otherwise the third case
    // would inherit the 0 of the second.
    shade->setAlpha(c.alpha);
    EXPECT_EQ(driver.barCoveredBy(), c.barFree ? "" : covered);
    // The tap has to come before back, because a back that succeeds takes b and its 保存 item off
    // the bar.
    auto tapped = driver.tap("保存");
    EXPECT_EQ(tapped.ok, c.barFree);
    auto back = driver.back();
    EXPECT_EQ(back.ok, c.barFree);
    if (!c.barFree) {
      EXPECT_EQ(back.error, covered);
    }
    EXPECT_EQ(driver.topScreen(), c.barFree ? a.get() : b.get());
    // Back has popped b in this case, so it is pushed again to give the next case the same
    // starting stack.
    if (c.barFree) nav->pushViewController(b, false);
    shade->removeFromSuperview();
  }
  // Two of the three cases leave the bar free, and the tap refused under the shade must not have
  // run the handler.
  EXPECT_EQ(taps, 2);
}

TEST_F(NavigationTest, PushingAScreenTwiceIsRefused) {
  nav->pushViewController(b, false);
  nav->pushViewController(b, false);
  // The two are a and b: the second push leaves the stack alone and records a refusal.
  EXPECT_EQ(nav->viewControllers().size(), 2u);
  EXPECT_EQ(EventRecorder::count("push.refused"), 1u);
}

TEST_F(NavigationTest, ModalPresentationAndDismissal) {
  auto modalNav = std::make_shared<NavigationController>(c);
  modalNav->setModalTransitionStyle(ModalTransitionStyle::FlipHorizontal);
  auto mark = EventRecorder::mark();
  bool presented = false;
  // Presenting from a screen inside the stack presents over the whole stack.
  a->presentViewController(modalNav, true, [&] { presented = true; });
  EXPECT_TRUE(presented);
  EXPECT_EQ(driver.topScreen(), c.get());
  // c sits inside modalNav and the call was made on a, yet the presenter reported is the outer
  // stack that was covered.
  EXPECT_EQ(c->presentingViewController(), nav.get());
  // Two controllers share the name NavigationController here. The loading and appearing entries
  // belong to modalNav, the disappearing ones to nav, and each container comes before the screen
  // inside it.
  std::vector<std::string> expected = {"NavigationController.viewDidLoad",
                                       "NavigationController.viewWillDisappear",
                                       "ScreenA.viewWillDisappear",
                                       "NavigationController.viewWillAppear",
                                       "ScreenC.viewDidLoad",
                                       "ScreenC.viewWillAppear",
                                       "NavigationController.viewDidDisappear",
                                       "ScreenA.viewDidDisappear",
                                       "NavigationController.viewDidAppear",
                                       "ScreenC.viewDidAppear"};
  EXPECT_EQ(lifecycleSince(mark), expected);
  auto present = EventRecorder::ofKind("present");
  ASSERT_EQ(present.size(), 1u);
  EXPECT_EQ(present[0].detail, "flip-horizontal");

  // A second presentation from the same stack is refused.
  a->presentViewController(std::make_shared<ScreenB>(), false);
  EXPECT_EQ(EventRecorder::count("present.refused"), 1u);

  bool dismissed = false;
  // Dismissing from c, a screen inside the modal stack, takes down the whole stack, and the
  // completion has run by the time the call returns.
  c->dismissViewControllerAnimated(false, [&] { dismissed = true; });
  EXPECT_TRUE(dismissed);
  EXPECT_EQ(driver.topScreen(), a.get());
  EXPECT_TRUE(a->isVisible());
  EXPECT_EQ(nav->presentedViewController(), nullptr);
}

TEST_F(NavigationTest, ScreensNotShownArePresentedNowhere) {
  auto lone = std::make_shared<ScreenB>();
  lone->presentViewController(std::make_shared<ScreenC>(), false);
  EXPECT_EQ(lone->presentedViewController(), nullptr);
  // The refusal is recorded with its reason. If nothing had been recorded, at() would throw and
  // fail the test.
  EXPECT_EQ(EventRecorder::ofKind("present.refused").at(0).detail, "not in a window");
}

TEST_F(NavigationTest, HiddenBarIsRecordedAndNotRendered) {
  a->setTitle("首页");
  a->navigationItem().setRightBarButtonItem(std::make_shared<BarButtonItem>(BarButtonSystemItem::Done));
  EXPECT_NE(driver.screenText().find("[完成]"), std::string::npos);
  // The driver finds the item by its system name, although the bar shows it as 完成.
  EXPECT_TRUE(driver.findBarItem("Done"));
  nav->setNavigationBarHidden(true, true);
  EXPECT_EQ(driver.screenText().find("[完成]"), std::string::npos);
  auto ev = EventRecorder::ofKind("navbar");
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_TRUE(ev[0].animated);
}

TEST_F(NavigationTest, ReplacingTheRootMakesTheOldOneDisappear) {
  auto mark = EventRecorder::mark();
  window->setRootViewController(b);
  auto calls = lifecycleSince(mark);
  // Guards the indexing below. Just the first and last calls are pinned down; the order of those
  // between is left open.
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[0], "NavigationController.viewWillDisappear");
  EXPECT_EQ(calls.back(), "ScreenB.viewDidAppear");
  EXPECT_FALSE(a->isVisible());
}

TEST_F(NavigationTest, RotationAsksTheTopScreen) {
  // The screens here override nothing, and with that the turn is refused: rotate returns false and
  // the orientation stays portrait.
  EXPECT_FALSE(Screen::rotate(InterfaceOrientation::LandscapeLeft));
  EXPECT_EQ(Screen::orientation(), InterfaceOrientation::Portrait);
}

}  // namespace
}  // namespace lumo::platform
