// The base screen through the driver: the busy indicator shared by a screen's requests, its
// messages and their display times, the help button, the package lists and the date texts.
#include <gtest/gtest.h>

#include "foundation/protocol/PyConn.h"
#include "platform/core/RunLoop.h"
#include "platform/core/UserDefaults.h"
#include "shell/LumoViewController.h"
#include "shell/ShellConstants.h"
#include "support/AppTest.h"

namespace lumo {
namespace {

using namespace lumo::platform;
using Texts = std::vector<std::string>;

// The title is set in the constructor, so it is already there when the view loads and the common
// look turns it into a label.
class TitledScreen : public LumoViewController {
 public:
  TitledScreen() { setTitle("转账"); }
};

// Stands in for the help text screen.
class StubInstructionScreen : public ViewController, public HelpKeyReceiver {
 public:
  void setHelpKey(const std::string& key) override { lastKey() = key; }
  // A static shared by all instances, because the registry creates the screen itself and the test
  // holds no pointer to it. The value lasts for the whole process.
  static std::string& lastKey() {
    static std::string k;
    return k;
  }
};

class BaseScreenTest : public testing::AppTest {
 protected:
  // Feature screens are left out, and the help test registers its own stub for the one screen it
  // opens.
  AppWiring::Options wiring() const override { return {.featureScreens = false, .screenEffects = true}; }
  void SetUp() override {
    AppTest::SetUp();
    // The deployment is installed before the screen is built and shown, so the screen loads with
    // it in place.
    useShellDeployment();
    screen = std::make_shared<TitledScreen>();
    UiDriver::showRoot(screen);
  }
  std::shared_ptr<TitledScreen> screen;
};

TEST_F(BaseScreenTest, LoadGivesTheCommonLookAndTheGiftCardTables) {
  EXPECT_EQ(screen->view().backgroundColor(), Color::rgb255(239, 239, 244));
  EXPECT_FALSE(screen->navigationController()->navigationBar().isTranslucent());
  EXPECT_FALSE(screen->navigationController()->isNavigationBarHidden());
  auto* title = dynamic_cast<Label*>(screen->navigationItem().titleView().get());
  ASSERT_TRUE(title);
  EXPECT_EQ(title->text(), "转账");
  EXPECT_EQ(title->textColor(), Color::white());
  // Both tables are keyed by card name but do not hold the same names: 携程礼品卡 has a help id and no
  // type. A name found in one table therefore says nothing about the other.
  EXPECT_EQ(screen->shoppingCardType().getString("京东E卡"), "6523");
  EXPECT_FALSE(screen->shoppingCardType().contains("携程礼品卡"));
  EXPECT_EQ(screen->shoppingCardHelpID().getString("携程礼品卡"), "CtripWindTook");
  EXPECT_FALSE(screen->shoppingCardHelpID().contains("携程礼品卡任我行"));
  EXPECT_EQ(screen->shoppingCardType().size(), 8u);
  EXPECT_EQ(screen->shoppingCardHelpID().size(), 7u);
}

TEST_F(BaseScreenTest, TwoRequestsShareOneIndicatorThatKeepsTheFirstText) {
  // Nothing listens on the addresses: both requests fail and the layer removes the indicator.
  Deployment::install([] {
    // Only the endpoints are replaced; the rest of the shell deployment stays as the other tests
    // use it.
    auto d = testing::shellDeployment();
    d.endpoints = {"https://127.0.0.1:1/unifiedAction.do", "https://127.0.0.1:1/a", "https://127.0.0.1:1/b"};
    return d;
  }());
  auto first =
      PyConn::AsyncRequest(screen->requestDelegate(), "https://127.0.0.1:1/unifiedAction.do",
                           Value::dict({{"application", "GetPublicNotice"}, {"obj_loading", "加载中"}}));
  auto second =
      PyConn::AsyncRequest(screen->requestDelegate(), "https://127.0.0.1:1/unifiedAction.do",
                           Value::dict({{"application", "UserInfoQuery"}, {"obj_loading", "查询中"}}));
  // The indicator is up as soon as the requests are made, before the run loop turns. The second
  // request joins it, so 查询中 is not shown.
  EXPECT_EQ(driver.overlays(), Texts{"加载中"});
  EXPECT_EQ(driver.blockedBy(), "overlay \"加载中\"");
  // The connections fail in real time, so the main run loop is turned for up to 30 seconds until
  // both requests have finished; waiting for one would leave the other's outcome open.
  ASSERT_TRUE(
      RunLoop::main().runUntil([&] { return first->isFinished() && second->isFinished(); }, seconds(30)));
  // Work left on the virtual clock must run before the overlays are checked.
  Clock::runUntilIdle();
  EXPECT_EQ(screen->loaddingView(), nullptr);
  // The failures leave only the connection toast, which lets touches through.
  EXPECT_EQ(driver.overlays(), (Texts{"网络连接失败", "网络连接失败"}));
  EXPECT_EQ(driver.blockedBy(), "");
}

TEST_F(BaseScreenTest, OneRemoveOrAnUnloadTakesTheSharedIndicatorAway) {
  screen->getLoaddingView("一");
  screen->getLoaddingView("二");
  EXPECT_EQ(driver.overlays(), Texts{"一"});
  // Requests are not counted: one remove takes the indicator away although it was asked for twice,
  // and a further remove with nothing shown does no harm.
  screen->removeLoadding();
  EXPECT_TRUE(driver.overlays().empty());
  screen->removeLoadding();
  screen->getLoaddingView("三");
  EXPECT_EQ(driver.overlays(), Texts{"三"});
  screen->viewDidUnload();  // the indicator goes with the view; the next request gets its own
  EXPECT_TRUE(driver.overlays().empty());
  // A new indicator with its own text shows that the screen let go of the old one on unload and
  // did not go on reusing it.
  screen->getLoaddingView("四");
  EXPECT_EQ(driver.overlays(), Texts{"四"});
}

TEST_F(BaseScreenTest, MessagesHideAfterTheirTimeOnTheVirtualClock) {
  struct Case {
    const char* name;
    std::function<void()> show;
    std::string shown;
    double seconds;
    // Tells the two kinds of message apart: those called on a screen sit in its view, while the
    // static showErrorMsg has no screen and puts its overlay elsewhere.
    bool onScreenView;
  };
  const Case cases[] = {
      {"info", [&] { screen->showInfo("已保存"); }, "已保存", 2.0, true},
      {"long error", [&] { screen->showLongErrorMsg("第一行\n第二行"); }, "第一行\n第二行", 2.0, true},
      {"error", [] { LumoViewController::showErrorMsg("网络错误，请稍后重试"); }, "网络错误，请稍后重试", 2.0,
       false},
      {"error with time", [] { LumoViewController::showErrorMsg("请稍后", 3.5); }, "请稍后", 3.5, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.show();
    EXPECT_EQ(driver.overlays(), Texts{c.shown});
    EXPECT_EQ(driver.blockedBy(), "");
    auto hud = ProgressOverlay::shownOverlays();
    // Stops the test here if the overlay is missing, since the next line reads the first element.
    ASSERT_EQ(hud.size(), 1u);
    EXPECT_EQ(hud[0]->superview() == &screen->view(), c.onScreenView);
    // Checks both sides of the limit. With 3.5 seconds the message is still up at 3.4 and gone
    // after another 0.1, which also leaves the display empty for the next case.
    driver.advance(c.seconds - 0.1);
    EXPECT_EQ(driver.overlays().size(), 1u);
    driver.advance(0.1);
    EXPECT_TRUE(driver.overlays().empty());
  }
}

TEST_F(BaseScreenTest, HelpButtonOpensTheHelpTextOfTheScreen) {
  // The help button finds its screen by this name, so the stub must be registered before the tap.
  // The entry is removed at the end so that later tests do not get the stub.
  ScreenRegistry::add<StubInstructionScreen>("InstructionViewController");
  // Without a key there is nothing to open, so no button is added and the key stays empty.
  screen->initHelp(std::nullopt);
  EXPECT_EQ(screen->navigationItem().rightBarButtonItem(), nullptr);
  EXPECT_EQ(screen->helpKey(), "");

  screen->initHelp(std::string("transferHelp"));
  auto item = screen->navigationItem().rightBarButtonItem();
  ASSERT_TRUE(item);
  EXPECT_EQ(item->tintColor(), Color::white());
  auto* button = dynamic_cast<Button*>(item->customView().get());
  ASSERT_TRUE(button);
  ASSERT_TRUE(button->currentBackgroundImage());
  EXPECT_EQ(button->currentBackgroundImage()->name(), "help.png");
  ASSERT_TRUE(driver.tapBarItem(*item));
  EXPECT_EQ(driver.navigationStack(), (Texts{"TitledScreen", "StubInstructionScreen"}));
  EXPECT_EQ(StubInstructionScreen::lastKey(), "transferHelp");
  screen->initHelp(std::nullopt);  // no key later keeps the key the button opens
  EXPECT_EQ(screen->helpKey(), "transferHelp");
  ScreenRegistry::unregisterScreen("InstructionViewController");
}

TEST_F(BaseScreenTest, LeavingTheScreenHidesTheKeyboard) {
  auto field = std::make_shared<TextField>(Rect(10, 10, 200, 30));
  // The driver finds the field by this outlet name when it types.
  field->setOutletName("amount");
  screen->view().addSubview(field);
  ASSERT_TRUE(driver.type("amount", "12"));
  // Makes sure the field had the keyboard to begin with; without this the last check would pass
  // even if leaving the screen did nothing.
  ASSERT_TRUE(field->isFirstResponder());
  screen->navigationController()->pushViewController(std::make_shared<LumoViewController>(), false);
  EXPECT_FALSE(field->isFirstResponder());
}

TEST_F(BaseScreenTest, IndentedFieldHasATenPointLeftView) {
  TextField field(Rect(0, 0, 100, 30));
  LumoViewController::textFeildIndent(field);
  ASSERT_TRUE(field.leftView());
  // Only the width matters for the indent, so the height is 0. The view takes no touches, and the
  // Always mode keeps the indent both during editing and outside it.
  EXPECT_EQ(field.leftView()->frame(), Rect(0, 0, 10, 0));
  EXPECT_FALSE(field.leftView()->isUserInteractionEnabled());
  EXPECT_EQ(field.leftViewMode(), ViewMode::Always);
}

TEST_F(BaseScreenTest, DataListEntriesComeFromThePackage) {
  std::string pkg = usePackage();
  writeFile(pkg, "DataList.plist",
            R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict><key>PayReason</key>)"
            R"(<array><string>货款</string></array></dict></plist>)");
  EXPECT_EQ(LumoViewController::getDataList("PayReason")[0], Value("货款"));
  // A key that the file does not hold gives a null value, not an empty list.
  EXPECT_TRUE(LumoViewController::getDataList("BlessType").isNull());
  // Emptying the file after a successful read shows that the list is read again on each call:
  // PayReason, found a moment ago, is now null.
  writeFile(pkg, "DataList.plist", "");
  EXPECT_TRUE(LumoViewController::getDataList("PayReason").isNull());
}

// The conversions are static and need no screen, so this is a plain test without the fixture.
TEST(BaseScreenDates, ConversionsReadOnePatternAndWriteAnother) {
  struct Case {
    const char* name;
    std::optional<std::string> got;
    // An empty optional stands for input that does not fit the pattern, which is different from an
    // empty text. 20240131 becomes 2024-01-31, but 2024-1-31 is not eight digits and gives no
    // result.
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"date and time", LumoViewController::stringToDateToString("20240131", "235959"),
       "2024-01-31 23:59:59"},
      {"back to eight digits", LumoViewController::stringToTimeToStringFormat2("2024-01-31"), "20240131"},
      {"eight digits", LumoViewController::stringToDateToStringFormat1("20240131"), "2024-01-31"},
      {"time", LumoViewController::stringToTimeToString("083005"), "08:30:05"},
      {"not a date", LumoViewController::stringToDateToStringFormat1("2024-1-31"), std::nullopt},
      {"letters", LumoViewController::stringToDateToStringFormat1("abcdefgh"), std::nullopt},
      {"empty", LumoViewController::stringToTimeToString(""), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.name;
}

}  // namespace
}  // namespace lumo
