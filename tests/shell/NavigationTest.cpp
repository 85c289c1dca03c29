// Navigation look and the screen extension: animations by system version, bar items, the bar
// background, orientations, back and right buttons, the two-button alert and the empty test.
#include <gtest/gtest.h>

#include "platform/core/Device.h"
#include "shell/ImageUtils.h"
#include "shell/LumoViewController.h"
#include "shell/SCNavigationBar.h"
#include "shell/VKBarButtonItem.h"
#include "shell/VKNavigationController.h"
#include "shell/YTabBarItem.h"
#include "support/AppTest.h"

namespace lumo {
namespace {

using namespace lumo::platform;
using Texts = std::vector<std::string>;

// Checks navigation behaviour that depends on the system version, then the buttons, titles and
// alerts that the screen extension builds. Version tests change the device's reported version
// first and create the controller or item afterwards, so that it is built under that version. The
// extension tests share a navigation stack with a plain root, push a recording screen onto it and
// work its bar items, reading the result from the hooks called or from the depth of the stack.
void useSystemVersion(const std::string& version) {
  // Starts from the current values, so that only the version differs after the override.
  DeviceValues v = Device::values();
  v.systemVersion = version;
  Device::override(v);
}

// Records which hook a bar button ran, in order of the calls. While otherItem is null, the
// extension's buttons land on the screen's own navigation item; once it is set, they go to that
// item instead.
class HookScreen : public LumoViewController {
 public:
  using LumoViewController::LumoViewController;
  void showInfo() override { calls.push_back("showInfo"); }
  void nextStep() override { calls.push_back("nextStep"); }
  // A screen whose visible bar is not its own navigation controller's answers another item.
  NavigationItem* navItem() override { return otherItem; }
  Texts calls;
  NavigationItem* otherItem = nullptr;
};

// Empty on purpose of the test: the type is local to this file, so the navigation controller
// cannot refer to it and has only its class name to go by.
class SignatureViewController : public ViewController {};

class NavigationTest : public testing::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    useShellDeployment();
  }
};

// Every move asks for animation. The controller must drop the request on 7.0 and 7.1 and pass it
// on for 6.1 and 8.0.
TEST_F(NavigationTest, PushAndPopAreNeverAnimatedOnSystemSeven) {
  struct Case {
    const char* version;
    bool animated;
  };
  for (const Case& c : {Case{"6.1", true}, Case{"7.0", false}, Case{"7.1", false}, Case{"8.0", true}}) {
    SCOPED_TRACE(c.version);
    useSystemVersion(c.version);
    auto nav = std::make_shared<VKNavigationController>(std::make_shared<ViewController>());
    auto window = UiDriver::showRoot(nav, false);
    // Taken after the root is shown, so events from setting up the window stay out of the count.
    auto mark = EventRecorder::mark();
    nav->pushViewController(std::make_shared<ViewController>(), true);
    nav->popViewControllerAnimated(true);
    // Pushes again because the pop above left only the root; popping to the root needs something
    // to remove.
    nav->pushViewController(std::make_shared<ViewController>(), true);
    nav->popToRootViewControllerAnimated(true);
    auto events = EventRecorder::since(mark);
    int moves = 0;
    for (const auto& e : events) {
      if (e.kind != "push" && e.kind != "pop") continue;
      ++moves;
      EXPECT_EQ(e.animated, c.animated) << e.kind;
    }
    // Two pushes and two pops. Without this count the loop above would pass even if no move had
    // been recorded.
    EXPECT_EQ(moves, 4);
    // Each version gets a window of its own, so this one goes before the next case.
    window->close();
  }
}

TEST_F(NavigationTest, StackLooksTheSameEverywhere) {
  VKNavigationController nav;
  EXPECT_FALSE(nav.navigationBar().isTranslucent());
  EXPECT_EQ(nav.navigationBar().titleTextColor(), Color::white());
}

// The supported orientations follow the pushed screen: portrait with only the root, landscape once
// the signature screen is on top.
TEST_F(NavigationTest, SignatureScreenTurnsTheStackToLandscape) {
  auto nav = std::make_shared<VKNavigationController>(std::make_shared<ViewController>());
  EXPECT_EQ(nav->supportedInterfaceOrientations(), OrientationPortrait | OrientationPortraitUpsideDown);
  nav->pushViewController(std::make_shared<SignatureViewController>(), false);
  EXPECT_EQ(nav->supportedInterfaceOrientations(), OrientationLandscapeLeft | OrientationLandscapeRight);
  // This question is answered apart from the supported set: even with the signature screen on top,
  // it accepts upside-down portrait and refuses landscape.
  EXPECT_TRUE(nav->shouldAutorotateToInterfaceOrientation(InterfaceOrientation::PortraitUpsideDown));
  EXPECT_FALSE(nav->shouldAutorotateToInterfaceOrientation(InterfaceOrientation::LandscapeLeft));
}

TEST_F(NavigationTest, BarItemsAreWhiteFromSystemSeven) {
  struct Case {
    const char* version;
    Color tint;
  };
  for (const Case& c : {Case{"6.1", Color::clear()}, Case{"7.0", Color::white()}}) {
    SCOPED_TRACE(c.version);
    useSystemVersion(c.version);
    VKBarButtonItem item(std::make_shared<View>());
    EXPECT_EQ(item.tintColor(), c.tint);
  }
}

TEST_F(NavigationTest, LeftItemPictureMovesTenPointsLeft) {
  NavigationItem navItem;
  auto item = std::make_shared<VKBarButtonItem>(Image::named("back"), BarButtonItemStyle::Plain);
  setLeftItem(navItem, item);
  EXPECT_EQ(navItem.leftBarButtonItem(), item);
  // The order is top, left, bottom, right; a negative left inset moves the picture left without
  // changing the other sides.
  EXPECT_EQ(item->imageInsets(), (EdgeInsets{0, -10, 0, 0}));
}

TEST_F(NavigationTest, OwnBarShowsTheDefaultPictureWhenLowAndNoOtherIsKept) {
  useSystemVersion("4.3");
  SCNavigationBar bar;
  // A height of 32 makes this a low bar. Only a picture for the default metrics is set below, so
  // the bar has to fall back to it.
  bar.setFrame(Rect(0, 0, 480, 32));
  auto picture = Image::withColor(Color::white());
  bar.setBackgroundImage(picture, BarMetrics::Default);
  ASSERT_TRUE(bar.backgroundImageView());
  EXPECT_EQ(bar.backgroundImageView()->image(), picture);
  // First in the list means drawn first, so the picture lies behind the bar's other subviews.
  EXPECT_EQ(bar.subviews().front().get(), bar.backgroundImageView());
}

// From system 7 the item keeps its pictures' own colours; before, the finished pictures carry them
// (the selected one when chosen) and the item is tagged 4.
TEST_F(NavigationTest, TabBarItemPicturesKeepTheirOwnColours) {
  auto picture = Image::named("tab_home.png");
  auto selected = Image::named("tab_home_a.png");
  for (const char* version : {"6.1", "7.0", "8.2"}) {
    SCOPED_TRACE(version);
    useSystemVersion(version);
    auto item = YTabBarItem::item("首页", picture, selected);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->title(), "首页");
    EXPECT_EQ(item->image(), picture);
    // Compared as std::string because version is a plain character pointer, for which == would
    // compare addresses.
    if (std::string(version) == "6.1") {
      EXPECT_EQ(item->tag(), 4);
      EXPECT_EQ(item->finishedSelectedImage(), selected);
      EXPECT_EQ(item->finishedUnselectedImage(), picture);
      EXPECT_EQ(item->imageRenderingMode(), ImageRenderingMode::Automatic);
    } else {
      EXPECT_EQ(item->selectedImage(), selected);
      EXPECT_EQ(item->imageRenderingMode(), ImageRenderingMode::AlwaysOriginal);
      // The two ways exclude each other: with original rendering in use, no finished picture is
      // set.
      EXPECT_FALSE(item->finishedSelectedImage());
    }
  }
}

class ExtensionTest : public NavigationTest {
 protected:
  void SetUp() override {
    NavigationTest::SetUp();
    root = std::make_shared<ViewController>();
    nav = std::make_shared<VKNavigationController>(root);
    UiDriver::showRoot(nav, false);
  }
  // Sets the title before the push, so it is already there when the screen's view is built, and
  // pushes without animation.
  std::shared_ptr<HookScreen> push(const std::string& title = "设置") {
    auto screen = std::make_shared<HookScreen>();
    screen->setTitle(title);
    nav->pushViewController(screen, false);
    return screen;
  }
  std::shared_ptr<ViewController> root;
  std::shared_ptr<VKNavigationController> nav;
};

// An unknown picture name must not leave the button without a picture. The tap pops the screen and
// leaves the root as the one controller.
TEST_F(ExtensionTest, BackButtonFallsBackToTheBackPictureAndPops) {
  auto screen = push();
  screen->initBackTitle(std::string("no-such-picture"));
  auto item = screen->navigationItem().leftBarButtonItem();
  ASSERT_TRUE(item);
  EXPECT_EQ(item->image()->name(), "back");
  EXPECT_EQ(item->imageInsets().left, -10);
  ASSERT_TRUE(driver.tapBarItem(*item));
  EXPECT_EQ(nav->viewControllers().size(), 1u);
}

// The title alone decides both the hook and the background picture; no title means no button. The
// last case repeats the third title on another item, to show that the choice of bar changes
// neither.
TEST_F(ExtensionTest, RightButtonRunsTheHookItsTitleNames) {
  struct Case {
    std::optional<std::string> title;
    Texts calls;
    std::string picture;
    bool otherBar = false;
  };
  const Case cases[] = {
      {std::string("下一步"), {"nextStep"}, "v2_right_item.png"},
      {std::string("完成"), {"showInfo"}, "button_right.png"},
      {std::nullopt, {}, ""},
      {std::string("完成"), {"showInfo"}, "button_right.png", true},
  };
  NavigationItem other;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title.value_or("none") + (c.otherBar ? " on another bar" : ""));
    auto screen = push();
    if (c.otherBar) screen->otherItem = &other;
    screen->initRightBar(c.title);
    if (c.otherBar) {
      // The button must move to the other item, not appear on both.
      EXPECT_FALSE(screen->navigationItem().rightBarButtonItem());
    }
    auto item = (c.otherBar ? other : screen->navigationItem()).rightBarButtonItem();
    // Ends the case without a title here, since the checks below read the title and the button.
    if (!c.title) {
      EXPECT_FALSE(item);
      continue;
    }
    ASSERT_TRUE(item);
    auto* button = dynamic_cast<Button*>(item->customView().get());
    ASSERT_TRUE(button);
    EXPECT_EQ(button->currentTitle(), *c.title);
    EXPECT_EQ(button->currentBackgroundImage()->name(), c.picture);
    button->touchesBegan();  // the action runs on touch-down
    EXPECT_EQ(screen->calls, c.calls);
    // Lifting the finger must not run the hook a second time, so the list of calls stays as it
    // was.
    button->touchesEnded();
    EXPECT_EQ(screen->calls, c.calls);
  }
}

// Five characters or more become the first three plus "...", so 个人信息中 turns into 个人信....
// Characters are counted, not bytes: 设置中心 takes twelve bytes in UTF-8 but has four characters and
// stays whole.
TEST_F(ExtensionTest, BackTitlesOfFiveCharactersOrMoreAreCut) {
  struct Case {
    const char* backTitle;
    const char* shown;
  };
  for (const Case& c :
       {Case{"设置中心", "设置中心"}, Case{"个人信息中", "个人信..."}, Case{"Back", "Back"}}) {
    SCOPED_TRACE(c.backTitle);
    auto screen = MirelUIViewController::initMirelViewControllerEX<HookScreen>(
        "标题", std::string(c.backTitle), "", std::string("添加"));
    auto item = screen->navigationItem().leftBarButtonItem();
    ASSERT_TRUE(item);
    EXPECT_EQ(item->style(), BarButtonItemStyle::Done);
    auto* button = dynamic_cast<Button*>(item->customView().get());
    ASSERT_TRUE(button);
    EXPECT_EQ(button->currentTitle(), c.shown);
    // The width comes from the text after cutting, measured in the 12-point font, plus 25 points.
    double width = TextMetrics::measure(c.shown, Font::system(12)).width;
    EXPECT_EQ(button->frame(), Rect(0, 0, width + 25, 29));
    auto right = dynamic_cast<Button*>(screen->navigationItem().rightBarButtonItem()->customView().get());
    EXPECT_EQ(right->currentBackgroundImage()->name(), "v2_right_add_normal.png");
  }
  // Without a back title the bar's own back button is hidden too, and without a right title there
  // is no right item.
  auto plain =
      MirelUIViewController::initMirelViewControllerEX<HookScreen>("标题", std::nullopt, "", std::nullopt);
  EXPECT_TRUE(plain->navigationItem().hidesBackButton());
  EXPECT_FALSE(plain->navigationItem().rightBarButtonItem());
}

TEST_F(ExtensionTest, TitleLabelOnlyForATitledScreen) {
  auto titled = push("设置");
  // Asks for the view so that it is built; the title label is looked for only after that.
  titled->view();
  auto* label = dynamic_cast<Label*>(titled->navigationItem().titleView().get());
  ASSERT_TRUE(label);
  Size s = TextMetrics::measure("设置", Font::boldSystem(20));
  // Centred in a bar 320 wide and 44 high by halving the space the measured text leaves.
  EXPECT_EQ(label->frame(), Rect((320 - s.width) / 2, (44 - s.height) / 2, s.width, s.height));
  auto untitled = push("");
  untitled->view();
  EXPECT_FALSE(untitled->navigationItem().titleView());
}

TEST_F(ExtensionTest, EmptyMeansNoTextAndSpacesAreText) {
  TextField field;
  EXPECT_TRUE(MirelUIViewController::checkEmpty(field));
  field.setText(" ");
  EXPECT_FALSE(MirelUIViewController::checkEmpty(field));
}

TEST_F(ExtensionTest, TwoButtonAlertHasTheScreenAsDelegate) {
  auto screen = push();
  auto alert = screen->showMessage("确定退出？", "提示", std::string("取消"), std::string("退出"));
  EXPECT_EQ(alert->buttonTitles(), (Texts{"取消", "退出"}));
  EXPECT_EQ(alert->cancelButtonIndex(), 0);
  EXPECT_EQ(alert->delegate(), screen.get());
  EXPECT_EQ(driver.alerts().size(), 1u);
}

// The left side gets two items: a fixed space 8 wide and then the button. The order matters,
// because the space is what sets the button off from the edge.
TEST_F(ExtensionTest, SmallBackButtonComesAfterAFixedSpace) {
  auto screen = push();
  screen->initBackItemWithImageName("nav_back");
  const auto& items = screen->navigationItem().leftBarButtonItems();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]->systemItem(), BarButtonSystemItem::FixedSpace);
  EXPECT_EQ(items[0]->width(), 8);
  EXPECT_EQ(items[0]->style(), BarButtonItemStyle::Done);
  auto* button = dynamic_cast<Button*>(items[1]->customView().get());
  ASSERT_TRUE(button);
  EXPECT_EQ(button->frame(), Rect(0, 0, 20, 17));
  // The highlighted picture's name is the given one plus "_a.png": nav_back gives nav_back_a.png.
  EXPECT_EQ(button->backgroundImageForState(StateHighlighted)->name(), "nav_back_a.png");
  ASSERT_TRUE(driver.tapBarItem(*items[1]));
  EXPECT_EQ(nav->viewControllers().size(), 1u);
}

}  // namespace
}  // namespace lumo
