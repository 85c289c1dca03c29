// The home screen inside the started application: the grid from the home list, the help text
// table, the login check, the balance, the message strip and opening app items.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "foundation/protocol/UiHooks.h"
#include "foundation/records/ModelMessage.h"
#include "foundation/records/ModelUserInfo.h"
#include "foundation/services/ModelAD.h"
#include "platform/core/Paths.h"
#include "platform/core/UserDefaults.h"
#include "platform/media/ImageCodec.h"
#include "platform/media/ImagePickerDevice.h"
#include "platform/ui/UI.h"
#include "shell/LumoAppDelegate.h"
#include "shell/home/AppList.h"
#include "shell/home/Model6ViewController.h"
#include "shell/web/VKWebViewController.h"
#include "support/AppTest.h"

namespace lumo {
namespace {

using namespace lumo::platform;

// A feature screen that takes its menu item and root address.
class ProbeViewController : public ViewController, public MenuItemReceiver, public RootUrlReceiver {
 public:
  // Both setters keep what they are given unchanged, so a test can compare the pushed screen's
  // copy with the item it opened.
  void setMenuItem(const Value& item) override { menuItem = item; }
  void setRootUrl(const std::string& url) override { rootUrl = url; }
  Value menuItem;
  std::string rootUrl;
};

// The default class is the name SetUp registers for the probe screen, so an item built with the
// title alone can be opened. For "a0" the picture name becomes "app_a0".
Value appItem(const std::string& title, const std::string& cls = "ProbeViewController") {
  return Value::dict({{"title", title}, {"class", cls}, {"normal", "app_" + title}});
}

// Titles count from zero, so items(2) holds "a0" and "a1", and items(0) is an empty array rather
// than a null value.
Value items(int n) {
  Value list = Value::array();
  for (int i = 0; i < n; ++i) list.push(appItem("a" + std::to_string(i)));
  return list;
}

// Reads the raw bytes, so two calls can show whether a file was rewritten with different content.
// A file that cannot be opened gives an empty string, not a failure.
std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Launches the whole application for each test and hands over a home screen with a user logged in
// and the login screen closed. Tests then either call the home screen's methods directly or act
// through the driver, and read the outcome from the views, the recorded events, the stored
// defaults or the messages posted to the operator.
class HomeScreen : public testing::AppTest {
 protected:
  AppWiring::Options wiring() const override { return {}; }
  void SetUp() override {
    AppTest::SetUp();
    useOperator();
    // An operation for which a test sets no reply is answered with code 0099. The tests use 0000
    // for success, so such an answer is a refusal and does not bring in amounts or names a test
    // did not ask for.
    operatorFake.replyOtherwise([](const std::string& operation, const std::string&) {
      return sim::TestReply::xml(
          testing::rspXml(operation, "{\"respCode\":\"0099\",\"respDesc\":\"no reply\"}"));
    });
    // The name must match the "class" entry written by appItem, because the items find their
    // screen through it.
    ScreenRegistry::add<ProbeViewController>("ProbeViewController");
    // This has to come before the launch: the checks below need the home screen to be the first
    // one on the navigation stack once the application is up.
    ModelUserInfo::setUserOld();
    app = std::make_shared<LumoAppDelegate>();
    LumoAppDelegate::launch(app);
    auto* nav = app->navigationController();
    ASSERT_NE(nav, nullptr);
    // The cast fails with null when another screen is at the front. A fatal check in SetUp also
    // keeps the test body from running, so the tests can use home without checking it again.
    home = std::dynamic_pointer_cast<Model6ViewController>(nav->viewControllers().front());
    ASSERT_NE(home, nullptr);
    // Nobody is logged in at start: the login screen comes. The tests start logged in, with the
    // login screen closed.
    Clock::advance(seconds(Model6ViewController::kSignInDelay));
    // Proves that the login prompt has really come up. Closing it before its delay had run out
    // would let it appear in the middle of a test.
    ASSERT_NE(app->window()->rootViewController()->presentedViewController(), nullptr);
    logIn();
    app->closeSignin();
  }
  void TearDown() override {
    // Replies still under way are taken in here, before the base class takes down its part of the
    // environment.
    settle();
    AppTest::TearDown();
  }
  // Calling this again with another number switches the user, which the head picture test relies
  // on. The user name "u" differs from the number, so a label showing the number cannot have taken
  // it from the name.
  void logIn(const std::string& mobile = "13800138000") {
    ModelUserInfo::userDidLogin(Value::dict({{"mobileNo", mobile}, {"token", "T1"}, {"userName", "u"}}));
  }
  // Tiles shown in a grid row: titles, "+" for the add tile; hidden tiles left out.
  std::vector<std::string> gridRow(int row) {
    // Section 2 of the table is the app grid. When the row has no grid cell the result is the text
    // "no cell", so a comparison fails with a readable message instead of a null access.
    std::vector<std::string> out;
    auto* cell = dynamic_cast<AppListCell*>(home->tableView()->cellForRowAtIndexPath(IndexPath::of(row, 2)));
    if (!cell) return {"no cell"};
    // A cell keeps tiles it has no item for and hides them. With five items the second row
    // therefore reads as "a4" and "+", whatever else the cell holds.
    for (auto& tile : cell->itemsArray())
      if (!tile->isHidden())
        out.push_back(tile->currentTitle() == AppListCell::kAddTitle ? "+" : tile->currentTitle());
    return out;
  }

  std::shared_ptr<LumoAppDelegate> app;
  std::shared_ptr<Model6ViewController> home;
  UiDriver driver;
};

// Nothing is done here beyond the fixture's launch, so the list and the first help request are
// those of a first start. The stored list equals the package's own, as no home list had been saved
// before.
TEST_F(HomeScreen, StartsFromThePackageHomeListAndAsksForHelpTexts) {
  auto package = Value::readPlistFile(Bundle::pathForResource("currentApp3.plist", ""));
  ASSERT_TRUE(package);
  EXPECT_EQ(home->listArray(), *package);
  ASSERT_TRUE(waitFor([&] { return !operatorFake.postedTexts("GetUserInstruction").empty(); }));
  // The first request dates from the launch, when nobody was logged in and no help version was
  // stored. That is why it asks for "0.0.0" and has no mobile number element at all, not even an
  // empty one.
  const auto xml = operatorFake.postedTexts("GetUserInstruction").front();
  EXPECT_EQ(testing::fieldOf(xml, "instrVersion"), "0.0.0");
  EXPECT_EQ(xml.find("<mobileNo>"), std::string::npos);
}

// The add tile counts as one more entry after the items, so n items take n / 4 + 1 rows at four
// tiles a row. Three items give one full row, while four give 4 / 4 + 1 = 2 rows, with the add
// tile alone in the second.
TEST_F(HomeScreen, GridRowsHoldTheItemsThenTheAddTile) {
  struct Case {
    int n;
    std::vector<std::vector<std::string>> rows;
  };
  const std::vector<Case> cases = {
      {0, {{"+"}}},
      {3, {{"a0", "a1", "a2", "+"}}},
      {4, {{"a0", "a1", "a2", "a3"}, {"+"}}},
      {5, {{"a0", "a1", "a2", "a3"}, {"a4", "+"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    home->didSelectApps(items(c.n));
    // This check is fatal because the loop after it asks for each expected row by index.
    ASSERT_EQ(home->tableView()->numberOfRowsInSection(2), static_cast<int>(c.rows.size()));
    for (size_t r = 0; r < c.rows.size(); ++r) EXPECT_EQ(gridRow(static_cast<int>(r)), c.rows[r]);
  }
}

TEST_F(HomeScreen, HomeListFileIsOwnerOnlyUnderAnOpenUmask) {
  // With this mask a plainly created file would come out readable by group and others, so the
  // owner-only mode has to come from the code that writes the list. The checks up to the restoring
  // call are non-fatal, so a failed one does not carry the changed mask over into later tests.
  const mode_t previous = ::umask(022);
  namespace fs = std::filesystem;
  // Asks the file system afresh on each call. The mask with perms::all drops the bits outside
  // read, write and execute, which would spoil the comparison.
  const auto mode = [] { return fs::status(AppList::homeListPath()).permissions() & fs::perms::all; };
  const auto ownerOnly = fs::perms::owner_read | fs::perms::owner_write;
  fs::remove(AppList::homeListPath());
  // Made at a first start on the main thread: a copy of the package's, not waited for on disk.
  const uint64_t synced = platform::fileSyncCount().total;
  // The file was removed above, so this call has to create it. The unchanged sync count shows that
  // the main thread did not wait for the disk.
  EXPECT_TRUE(AppList::ensureHomeList());
  EXPECT_EQ(platform::fileSyncCount().total, synced);
  EXPECT_EQ(mode(), ownerOnly);
  EXPECT_EQ(*Value::readPlistFile(AppList::homeListPath()),
            *Value::readPlistFile(Bundle::pathForResource("currentApp3.plist", "")));
  // One left world-readable by an earlier version is closed.
  fs::permissions(AppList::homeListPath(), fs::perms::owner_read | fs::perms::owner_write |
                                               fs::perms::group_read | fs::perms::others_read);
  // The file exists this time, so the call has nothing to copy but still has to narrow the mode
  // from 0644 to 0600.
  EXPECT_TRUE(AppList::ensureHomeList());
  EXPECT_EQ(mode(), ownerOnly);
  // Replacing the content is a separate path from creating the file, and must not bring the wider
  // mode back.
  EXPECT_TRUE(AppList::writeHomeList(items(2)));
  EXPECT_EQ(mode(), ownerOnly);
  ::umask(previous);
}

TEST_F(HomeScreen, UnreadableHomeListLeavesTheAddTile) {
  // The stream is a temporary and closes at the end of this statement, so the text is in the file
  // before updateApplist reads it.
  std::ofstream(AppList::homeListPath()) << "not a list";
  home->updateApplist();
  // A list that cannot be parsed counts as empty: the grid still has its first row, and the user
  // can still reach the app manager from it.
  EXPECT_EQ(gridRow(0), (std::vector<std::string>{"+"}));
}

// A missing version and an empty one both ask for "0.0.0"; another stored text is sent as it
// stands. Each round makes a screen of its own, since loading its view is what sends the request.
TEST_F(HomeScreen, HelpRequestAsksForTheStoredVersion) {
  struct Case {
    Value stored;
    std::string asked;
  };
  for (const auto& c : {Case{Value(), "0.0.0"}, Case{Value(""), "0.0.0"}, Case{Value("1.2.0"), "1.2.0"}}) {
    SCOPED_TRACE(c.asked);
    // Earlier requests and their replies are done (a reply without a version removes it).
    settle();
    if (c.stored.isNull())
      UserDefaults::standard().remove("HelpInfoListVersion");
    else
      UserDefaults::standard().set("HelpInfoListVersion", c.stored);
    // A request may reach the server twice: the newest one carries the highest serial.
    auto newest = [&] {
      // Starting from an empty text works because fieldOf then yields an empty serial, which sorts
      // before a non-empty one. Serials are compared as text, so the order is right as long as
      // they have the same length: "9" would sort after "10".
      std::string found;
      for (const auto& xml : operatorFake.postedTexts("GetUserInstruction"))
        if (testing::fieldOf(xml, "transLogNo") > testing::fieldOf(found, "transLogNo")) found = xml;
      return found;
    };
    // Taken before the new screen exists. Taken later, it could already be the serial of the
    // request being waited for, and the wait would not end.
    const std::string before = testing::fieldOf(newest(), "transLogNo");
    auto screen = std::make_shared<Model6ViewController>();
    // Asking for the view makes the screen load it, which sends the help request. The screen need
    // not be in a window for that.
    screen->view();
    ASSERT_TRUE(waitFor([&] { return testing::fieldOf(newest(), "transLogNo") > before; }));
    EXPECT_EQ(testing::fieldOf(newest(), "instrVersion"), c.asked);
  }
}

// Replies go straight to the handler without a server, and the three stored entries are compared
// afterwards. Table, version and phone follow different rules: the table is merged, an absent
// version removes the stored one, and an empty or absent phone leaves the stored one alone.
TEST_F(HomeScreen, HelpTableRefresh) {
  struct Case {
    const char* name;
    Value reply;
    Value table;
    Value version;
    Value phone;
  };
  const Value stored = Value::dict({{"a", "old a"}, {"b", "old b"}});
  // In the first case "a" is not in the reply and stays, "b" is replaced, and "c" arrives twice
  // and ends as "c2". In the last case record "d" has no text, so nothing of that reply is used:
  // "a" does not become "x", and the version stays at 1.0 instead of 9.
  const std::vector<Case> cases = {
      {"merge, later record wins",
       Value::dict({{"resultBean", Value::array({Value::dict({{"instrCode", "b"}, {"instrContent", "new b"}}),
                                                 Value::dict({{"instrCode", "c"}, {"instrContent", "c1"}}),
                                                 Value::dict({{"instrCode", "c"}, {"instrContent", "c2"}})})},
                    {"summary", Value::dict({{"version", "2.0"}, {"appPhone", "4008"}})}}),
       Value::dict({{"a", "old a"}, {"b", "new b"}, {"c", "c2"}}), Value("2.0"), Value("4008")},
      {"empty phone keeps the stored one",
       Value::dict({{"resultBean", Value::array()},
                    {"summary", Value::dict({{"version", "2.1"}, {"appPhone", ""}})}}),
       stored, Value("2.1"), Value("95500")},
      {"no version leaves none", Value::dict({{"resultBean", Value::array()}, {"summary", Value::dict()}}),
       stored, Value(), Value("95500")},
      {"a record without text spoils the reply",
       Value::dict({{"resultBean", Value::array({Value::dict({{"instrCode", "a"}, {"instrContent", "x"}}),
                                                 Value::dict({{"instrCode", "d"}})})},
                    {"summary", Value::dict({{"version", "9"}})}}),
       stored, Value("1.0"), Value("95500")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto& defaults = UserDefaults::standard();
    // Each case starts from the same stored state, otherwise the merge of one would show up in the
    // next.
    defaults.set("HelpInfoList", stored);
    defaults.set("HelpInfoListVersion", "1.0");
    defaults.set("HelpInfoListPhone", "95500");
    home->handleGetUserInstruction(c.reply);
    EXPECT_EQ(defaults.object("HelpInfoList"), c.table);
    EXPECT_EQ(defaults.object("HelpInfoListVersion"), c.version);
    EXPECT_EQ(defaults.object("HelpInfoListPhone"), c.phone);
  }
}

// The prompt is scheduled when the screen appears, but whether somebody is logged in is looked at
// again when its time comes. A login in between therefore cancels it.
TEST_F(HomeScreen, NobodyLoggedInOpensTheLoginScreenLater) {
  struct Case {
    const char* name;
    bool logInBeforeThePrompt;
    bool loginShown;
  };
  const std::vector<Case> cases = {
      {"still logged out", false, true},
      {"logged in meanwhile", true, false},
  };
  auto* root = app->window()->rootViewController().get();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Closes the login screen which the previous case may have left open. The check below that
    // nothing is presented depends on it.
    app->closeSignin();
    ModelUserInfo::ClearUserInfoDic();
    // Requests from the login made by the fixture or by the previous case must be finished before
    // the enquiries are counted.
    settle();
    const size_t enquiries = operatorFake.postedTexts("TorvaAcctEnquiry").size();
    home->viewWillAppear(false);
    home->viewDidAppear(false);
    // The two steps enclose the delay: at 0.19 s nothing may show yet, and at 0.20 s the prompt is
    // due.
    Clock::advance(seconds(0.19));
    EXPECT_EQ(root->presentedViewController(), nullptr);
    if (c.logInBeforeThePrompt) logIn();
    Clock::advance(seconds(0.01));
    EXPECT_EQ(root->presentedViewController() != nullptr, c.loginShown);
    settle();
    // The screen appeared while nobody was logged in, so no balance is asked for. The login that
    // follows before the prompt does not make up for it either.
    EXPECT_EQ(operatorFake.postedTexts("TorvaAcctEnquiry").size(), enquiries);
  }
}

// Amounts arrive as text in hundredths and are shown with two decimals. Reading stops at the first
// character that is no digit, so "800.9" counts as 800 and shows 8.00, and "75x" shows 0.75. The
// value 3000000000 is beyond a signed 32-bit number and must still come out as 30000000.00.
TEST_F(HomeScreen, BalanceAndNameAfterLogin) {
  struct Case {
    std::string available, cash;
    std::string total, cashText;
  };
  const std::vector<Case> cases = {
      {"12345", "0", "账户总资产：￥123.45", "可提现金额：￥0.00"},
      {"800.9", "75x", "账户总资产：￥8.00", "可提现金额：￥0.75"},  // leading digits count
      {"5", "3000000000", "账户总资产：￥0.05", "可提现金额：￥30000000.00"},
  };
  // Set before the login so that the user query finds a usable answer, whenever it is sent.
  operatorFake.reply("UserInfoQuery",
                     "{\"respCode\":\"0000\",\"result\":{\"resultCode\":\"0000\"},"
                     "\"resultBean\":{\"mobileNo\":\"13800138000\",\"userIdentify\":\"U2026011500001\"}}");
  logIn();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.total);
    operatorFake.reply("TorvaAcctEnquiry", "{\"respCode\":\"0000\",\"availableAmt\":\"" + c.available +
                                               "\",\"cashAvailableAmt\":\"" + c.cash + "\"}");
    home->viewDidAppear(false);
    // The totals differ from case to case, so this wait cannot be satisfied by the previous text.
    // Both labels are filled from one reply, which is why the cash text can be checked without
    // another wait.
    ASSERT_TRUE(waitFor([&] { return home->totleLabel()->text() == c.total; }));
    EXPECT_EQ(home->cashLabel()->text(), c.cashText);
  }
  ASSERT_TRUE(waitFor([&] { return home->nameLabel()->text() == "13800138000"; }));
  const auto xml = operatorFake.postedTexts("TorvaAcctEnquiry").back();
  EXPECT_EQ(testing::fieldOf(xml, "mobileNo"), "13800138000");
  EXPECT_EQ(testing::fieldOf(xml, "acctType"), "00");

  // A refused enquiry leaves the amounts.
  operatorFake.reply("TorvaAcctEnquiry", "{\"respCode\":\"0001\",\"availableAmt\":\"1\"}");
  const size_t before = operatorFake.postedTexts("TorvaAcctEnquiry").size();
  home->viewDidAppear(false);
  // The message being at the server does not mean that its answer has been handled, hence the
  // settle that follows. Had the refused amount been taken, the label would show 0.01.
  ASSERT_TRUE(waitFor([&] { return operatorFake.postedTexts("TorvaAcctEnquiry").size() > before; }));
  settle();
  EXPECT_EQ(home->totleLabel()->text(), "账户总资产：￥0.05");
}

// The replies are handed to the screen directly as finished requests. A reply that cannot be read
// raises one network error message; a sound reply to another operation raises none. Neither may
// touch the amounts.
TEST_F(HomeScreen, RepliesItCannotUseLeaveThePanel) {
  struct Case {
    const char* name;
    std::shared_ptr<PyRequest> reply;
    size_t errors;
  };
  const std::string amounts = "{\"respCode\":\"0000\",\"availableAmt\":\"100\",\"cashAvailableAmt\":\"100\"}";
  const std::vector<Case> cases = {
      {"unreadable", PyRequest::withReply(500, "oops"), 1},
      {"another operation", PyRequest::withReply(200, testing::rspXml("UserInfoQuery", amounts)), 0},
  };
  // A balance answer still on its way could overwrite the "kept" marker and fail the test for the
  // wrong reason.
  settle();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    home->totleLabel()->setText("kept");
    // Counts this one text among the messages so far. The cases compare the difference, so
    // messages from the start of the application do not matter.
    auto count = [] {
      const auto m = shortMessages();
      return static_cast<size_t>(std::count(m.begin(), m.end(), "网络错误，请稍后重试"));
    };
    const size_t before = count();
    home->requestFinished(c.reply);
    EXPECT_EQ(count() - before, c.errors);
    EXPECT_EQ(home->totleLabel()->text(), "kept");
  }
}

// With an empty store the strip stays hidden. Once a message is stored, its text is shown without
// blanks and line breaks, so "hello world\n" becomes "helloworld".
TEST_F(HomeScreen, MessageStripShowsTheNewestText) {
  logIn();
  home->viewWillAppear(false);
  settle();
  EXPECT_TRUE(home->noticeView()->isHidden());
  EXPECT_EQ(home->noticeLabel()->text(), "");
  ModelMessage::saveMsgList(Value::array({Value::dict(
      {{"noticeCode", "1"}, {"type", "2"}, {"noticeContent", "hello world\n"}, {"noticeTitle", "t"}})}));
  // Appearing again is what makes the screen look at the store; saving the message alone is not
  // expected to change the strip.
  home->viewWillAppear(false);
  // The strip is read from the store on the turn after the screen is drawn.
  EXPECT_TRUE(home->noticeView()->isHidden());
  settle();
  EXPECT_FALSE(home->noticeView()->isHidden());
  EXPECT_EQ(home->noticeLabel()->text(), "helloworld");
}

TEST_F(HomeScreen, OpeningAppItems) {
  // Pushes keep their animation on this system version.
  auto device = Device::values();
  device.systemVersion = "9.0";
  Device::override(device);
  struct Case {
    const char* name;
    Value item;
    bool pushed;
    bool animated;
    size_t urlsOpened;
    bool comingSoon;
  };
  // The address type is looked at before the class: with URLType "2" no screen is pushed, though
  // the probe class is registered, and an empty class does not announce "coming soon". Without
  // that type an empty class gives the announcement, while an unknown or missing class does
  // nothing.
  const std::vector<Case> cases = {
      {"a registered screen", Value::dict({{"class", "ProbeViewController"}, {"url", "https://x.test/a"}}),
       true, true, 0, false},
      {"lottery without animation",
       Value::dict({{"class", "ProbeViewController"}, {"application", "lottery"}}), true, false, 0, false},
      {"outside address",
       Value::dict({{"class", "ProbeViewController"}, {"URLType", "2"}, {"url", "https://x.test/"}}), false,
       false, 1, false},
      {"outside address that is no web address",
       Value::dict({{"class", ""}, {"URLType", "2"}, {"url", "javascript:alert(1)"}}), false, false, 0,
       false},
      {"coming soon", Value::dict({{"class", ""}}), false, false, 0, true},
      {"unknown class", Value::dict({{"class", "NoSuchViewController"}}), false, false, 0, false},
      {"no class", Value::dict({{"title", "x"}}), false, false, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Back to the home screen alone and without old events, so the stack depth and the counts
    // below belong to this case.
    app->navigationController()->popToRootViewControllerAnimated(false);
    EventRecorder::clear();
    UiHooks::current().clearEffects();
    home->showAppViewController(c.item);
    auto stack = driver.navigationStack();
    EXPECT_EQ(stack.size(), c.pushed ? 2u : 1u);
    if (c.pushed) {
      auto* probe = dynamic_cast<ProbeViewController*>(app->navigationController()->topViewController());
      ASSERT_NE(probe, nullptr);
      // The pushed screen gets the whole item, not just its address, and the address separately as
      // its root address.
      EXPECT_EQ(probe->menuItem, c.item);
      EXPECT_EQ(probe->rootUrl, c.item.getString("url"));
      EXPECT_TRUE(probe->hidesBottomBarWhenPushed());
      auto pushes = EventRecorder::ofKind("push");
      ASSERT_FALSE(pushes.empty());
      EXPECT_EQ(pushes.back().animated, c.animated);
    }
    EXPECT_EQ(EventRecorder::count("openURL"), c.urlsOpened);
    // Null when the case produced no error toast, so the pointer is tested before its text is
    // read.
    const auto* message = UiHooks::current().last(UiEffect::Kind::ErrorToast);
    EXPECT_EQ(message && message->text == "即将推出", c.comingSoon);
  }
}

// The card type is stored although the item leads outside and no screen of the application opens.
// The stack still holds just the home screen.
TEST_F(HomeScreen, OutsideAddressStoresTheCardTypeFirst) {
  home->showAppViewController(Value::dict({{"class", "ProbeViewController"},
                                           {"URLType", "2"},
                                           {"url", "https://x.test/"},
                                           {"shoppingCardType", "6523"}}));
  EXPECT_EQ(UserDefaults::standard().string("shoppingCardType"), "6523");
  EXPECT_EQ(driver.navigationStack().size(), 1u);
}

// The touched position selects the ad, and its "linkPic" is the address. An empty link, a missing
// one, one that is no web address and a position outside the list, such as 4 or -1 with four ads,
// all leave the stack alone.
TEST_F(HomeScreen, BannerTouchOpensTheAdsLinkInTheBrowser) {
  auto device = Device::values();
  device.systemVersion = "9.0";  // pushes keep their animation
  Device::override(device);
  ModelAD::setADList(
      Value::array({Value::dict({{"linkPic", "https://ads.test/0"}}), Value::dict({{"linkPic", ""}}),
                    Value::dict({{"title", "no link"}}), Value::dict({{"linkPic", "javascript:alert(1)"}})}));
  struct Case {
    int index;
    const char* opened;  // nullptr: nothing opens
  };
  for (const auto& c : {Case{0, "https://ads.test/0"}, Case{1, nullptr}, Case{2, nullptr}, Case{3, nullptr},
                        Case{4, nullptr}, Case{-1, nullptr}}) {
    SCOPED_TRACE(c.index);
    app->navigationController()->popToRootViewControllerAnimated(false);
    EventRecorder::clear();
    // A bare view is enough here, because the position passed with it decides which ad is meant.
    ImageTouchView touched;
    home->imageTouchView(touched, c.index);
    ASSERT_EQ(driver.navigationStack().size(), c.opened ? 2u : 1u);
    if (!c.opened) continue;
    auto* web = dynamic_cast<VKWebViewController*>(app->navigationController()->topViewController());
    ASSERT_NE(web, nullptr);
    EXPECT_EQ(web->rootUrl(), c.opened);
    EXPECT_TRUE(web->isToolBarShow());
    EXPECT_TRUE(web->hideOpenToSafri());
    EXPECT_TRUE(web->hidesBottomBarWhenPushed());
    auto pushes = EventRecorder::ofKind("push");
    ASSERT_FALSE(pushes.empty());
    EXPECT_TRUE(pushes.back().animated);
  }
}

// Follows one list through the manager: the chosen apps are its section 0 and the catalogue apps
// not yet chosen its section 1. A tap moves an app to the other section, and the confirm button
// writes the chosen ones to the file and to the home screen.
TEST_F(HomeScreen, AppManagerAddsRemovesAndConfirms) {
  // With a single item the add tile is the second tile of the first row. "keep" is not in the
  // catalogue, so the manager offers the full catalogue at first.
  home->didSelectApps(Value::array({appItem("keep")}));
  const auto catalogue = AppList::catalogue();
  ASSERT_GE(catalogue.size(), 3u);
  auto* row = dynamic_cast<AppListCell*>(home->tableView()->cellForRowAtIndexPath(IndexPath::of(0, 2)));
  ASSERT_NE(row, nullptr);
  ASSERT_TRUE(driver.tap(*row->itemsArray()[1]));  // the add tile
  auto* manager = dynamic_cast<AllAppViewController*>(app->navigationController()->topViewController());
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(manager->title(), "功能管理");
  EXPECT_EQ(manager->listArray(), catalogue);

  // Choosing the second catalogue app puts it at the end of the chosen apps.
  auto tileIn = [&](int section, int index) -> Button* {
    const int columns = GridGeometry::current().columns;
    auto* cell = dynamic_cast<AppListCell*>(
        manager->tableView()->cellForRowAtIndexPath(IndexPath::of(index / columns, section)));
    return cell ? cell->itemsArray()[index % columns].get() : nullptr;
  };
  ASSERT_TRUE(driver.tap(*tileIn(1, 1)));
  EXPECT_EQ(manager->selectArray(), Value::array({appItem("keep"), catalogue[1]}));
  EXPECT_EQ(manager->listArray().size(), catalogue.size() - 1);
  // Removing it puts it back at its catalogue place; an app not in the catalogue is gone once removed.
  ASSERT_TRUE(driver.tap(*tileIn(0, 1)));
  EXPECT_EQ(manager->listArray(), catalogue);
  ASSERT_TRUE(driver.tap(*tileIn(0, 0)));
  EXPECT_TRUE(manager->selectArray().empty());
  EXPECT_EQ(manager->listArray(), catalogue);
  // Five chosen apps: two rows, the second with one tile.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(driver.tap(*tileIn(1, 0)));
  EXPECT_EQ(manager->tableView()->numberOfRowsInSection(0), 2);
  auto* second = dynamic_cast<AppListCell*>(manager->tableView()->cellForRowAtIndexPath(IndexPath::of(1, 0)));
  ASSERT_NE(second, nullptr);
  int shown = 0;
  for (auto& t : second->itemsArray()) shown += t->isHidden() ? 0 : 1;
  EXPECT_EQ(shown, 1);
  // The fifth chosen app has position 4. Tags of chosen tiles lie in a different range from those
  // of the unchosen ones, which begin at 0, so a press can be told apart by its tag alone.
  EXPECT_EQ(second->itemsArray()[0]->tag(), 2004);

  ASSERT_TRUE(driver.tapBarItem(*driver.findBarItem("确定")));
  EXPECT_EQ(driver.navigationStack().size(), 1u);
  Value expected = Value::array();
  for (int i = 0; i < 5; ++i) expected.push(catalogue[i]);
  EXPECT_EQ(AppList::readHomeList(), expected);
  EXPECT_EQ(home->listArray(), expected);
  // Five apps and the add tile: four in the first row, the fifth and the add tile in the second.
  EXPECT_EQ(gridRow(1), (std::vector<std::string>{catalogue[4].getString("title"), "+"}));
}

// The manager's unchosen apps come from the package catalogue: its groups joined in order, an
// empty group adding nothing; a package without the list or its key offers none.
TEST_F(HomeScreen, AppManagerOffersTheCatalogueGroupsInOrder) {
  const Value a = appItem("a"), b = appItem("b"), c = appItem("c");
  const struct {
    std::optional<Value> plist;  // none: no "AppList" resource
    Value offered;
  } cases[] = {
      {Value::dict({{"AppList", Value::array({Value::array({a, b}), Value::array(), Value::array({c})})}}),
       Value::array({a, b, c})},
      {Value::dict({{"TransType", Value::array({Value::array({a})})}}), Value::array()},
      {std::nullopt, Value::array()},
  };
  for (const auto& [plist, offered] : cases) {
    const std::string pkg = usePackage();
    // The file is removed first so that the case without a list really has none; the other cases
    // write their own.
    std::filesystem::remove(Paths::join(pkg, "AppList.plist"));
    if (plist) writeFile(pkg, "AppList.plist", plist->toXmlPlist());
    // "b" is already chosen, so it must be missing from the offer. The first case offers "a" and
    // "c".
    home->didSelectApps(Value::array({b}));
    Button addTile;
    // A press with a tag equal to the number of home items means the add tile. Here that is 1, as
    // the list holds one app.
    addTile.setTag(static_cast<int>(home->listArray().size()));
    home->itemPressed(addTile);
    auto* manager = dynamic_cast<AllAppViewController*>(app->navigationController()->topViewController());
    ASSERT_NE(manager, nullptr);
    Value expected = Value::array();
    for (const auto& item : offered.asArray())
      if (!(item == b)) expected.push(item);
    EXPECT_EQ(manager->listArray(), expected);
    // The groups do not become sections of their own: what is left of them fills one row, and an
    // empty offer has no row.
    EXPECT_EQ(manager->tableView()->numberOfRowsInSection(1), expected.empty() ? 0 : 1);
    // Leaves the manager, so that the next case opens a new one with its own package.
    ASSERT_TRUE(driver.back());
  }
}

// The manager works on its own copy of the lists. Going back drops that copy, so the file keeps
// its bytes even though an app was chosen.
TEST_F(HomeScreen, LeavingTheAppManagerKeepsTheHomeList) {
  const std::string before = fileText(AppList::homeListPath());
  Button addTile, first;
  addTile.setTag(static_cast<int>(home->listArray().size()));
  home->itemPressed(addTile);
  ASSERT_EQ(driver.navigationStack().back(), "AllAppViewController");
  auto* manager = dynamic_cast<AllAppViewController*>(app->navigationController()->topViewController());
  ASSERT_NE(manager, nullptr);
  manager->itemPressed(first);  // tag 0 of section 1: chosen
  ASSERT_TRUE(driver.back());
  EXPECT_EQ(driver.navigationStack().size(), 1u);
  EXPECT_EQ(fileText(AppList::homeListPath()), before);

  // Confirming without changes writes the same list.
  home->itemPressed(addTile);
  ASSERT_TRUE(driver.tapBarItem(*driver.findBarItem("确定")));
  // The list is compared by value, as rewriting it need not give the same bytes. It also shows
  // that the app chosen before going back was forgotten.
  EXPECT_EQ(AppList::readHomeList(), *Value::parsePlist(before));
}

TEST_F(HomeScreen, HeadPictureIsSavedPerUserAndShownOnAppearance) {
  logIn("13800138000");
  ASSERT_TRUE(driver.tap("headBtn"));
  auto sheets = driver.alerts();
  ASSERT_EQ(sheets.size(), 1u);
  EXPECT_EQ(sheets[0].buttons, (std::vector<std::string>{"拍照", "相册", "取消"}));
  // No source has this value, so it tells "not launched" from the album, which is 0.
  int source = -1;
  // Takes the place of the real picker: the test just notes which source was asked for and
  // supplies the picture itself below.
  Model6ViewController::setImagePickerLauncher([&](Model6ViewController&, int s) { source = s; });
  ASSERT_TRUE(driver.press("相册"));
  EXPECT_EQ(source, 0);

  // Neither square nor of the final size, so the 200 by 200 result further down shows that the
  // picture is converted before it is stored.
  auto picture = media::Bitmap::filled(400, 300, {10, 20, 30, 255});
  ASSERT_TRUE(picture);
  home->vKImagePicker(*picture);
  const auto path = *Model6ViewController::headPicturePath("13800138000");
  // The file is written apart from the call that sets the picture, so its arrival has to be waited
  // for before the screen is made to read it.
  ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(path); }));
  Clock::runUntilIdle();
  home->viewWillAppear(false);
  auto shown = home->headBtn()->backgroundImageForState(StateNormal);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->path(), path);
  EXPECT_EQ(shown->size(), (Size{200, 200}));

  // Another user sees the default picture; a number that is no file name writes nothing.
  logIn("13900139000");
  home->viewWillAppear(false);
  EXPECT_EQ(home->headBtn()->backgroundImageForState(StateNormal)->name(), "defaultHead");
  // A picture that cannot be written stays on screen until the next appearance shows the default.
  const auto unwritable = *Model6ViewController::headPicturePath("13900139000");
  // A directory under the name of the picture file makes the write fail, and there is no picture
  // to load from it.
  std::filesystem::create_directories(unwritable);
  home->vKImagePicker(*picture);
  // The new picture is on the button at once and already carries the path it is meant for, before
  // it is known whether the write succeeds.
  EXPECT_EQ(home->headBtn()->backgroundImageForState(StateNormal)->path(), unwritable);
  // The failed write is noticed at some later time, so the screen is made to appear again and
  // again until it falls back to the default.
  EXPECT_TRUE(waitFor([&] {
    home->viewWillAppear(false);
    return home->headBtn()->backgroundImageForState(StateNormal)->name() == "defaultHead";
  }));
  // The number becomes part of a file name, so text with path parts gives no path at all rather
  // than one outside the picture folder.
  EXPECT_FALSE(Model6ViewController::headPicturePath("../x"));
}

// Runs the camera path from button to stored file, with the simulated device in place of a camera:
// first switched off and cancelled, then switched on with a missing file and a good one.
TEST_F(HomeScreen, TakingAPictureEndsInTheHeadPictureThroughThePicker) {
  logIn("13800138000");
  const std::string file = Paths::join(Paths::tmp(), "taken.png");
  ASSERT_TRUE(writeFileAtomically(file, [] {
    auto png = media::encodePng(*media::Bitmap::filled(300, 300, {200, 10, 10, 255}));
    return std::string(png->begin(), png->end());
  }()));
  const auto path = *Model6ViewController::headPicturePath("13800138000");

  // With the cameras off nothing can be taken; a cancel closes the picker.
  media::ImagePickerDevice::setCameraAvailable(false);
  ASSERT_TRUE(driver.tap("headBtn"));
  ASSERT_TRUE(driver.press("拍照"));
  Clock::runUntilIdle();
  ASSERT_EQ(driver.topScreen()->className(), "ImagePickerController");
  EXPECT_TRUE(driver.screenContains("拍照"));
  std::string error;
  // A refused choice leaves the picker open, which is why it still has to be cancelled explicitly.
  EXPECT_FALSE(media::ImagePickerDevice::choose(file, &error));
  EXPECT_EQ(error, "the camera is off (camera on)");
  ASSERT_TRUE(media::ImagePickerDevice::cancel());
  Clock::runUntilIdle();
  EXPECT_EQ(driver.topScreen(), home.get());
  // Back in view, the home screen asks for the balance; its answer's message goes after a while.
  settle();
  // The virtual clock has to pass the life of the message before the button is tapped again.
  driver.advance(3);

  media::ImagePickerDevice::setCameraAvailable(true);
  auto tapped = driver.tap("headBtn");
  ASSERT_TRUE(tapped) << tapped.error;
  ASSERT_TRUE(driver.press("拍照"));
  Clock::runUntilIdle();
  // A file that cannot be found is refused without ending the wait for a picture, so the following
  // choice still reaches the same picker.
  EXPECT_FALSE(media::ImagePickerDevice::choose(Paths::join(Paths::tmp(), "missing.png"), &error));
  ASSERT_TRUE(media::ImagePickerDevice::choose(file, &error)) << error;
  Clock::runUntilIdle();
  EXPECT_EQ(driver.topScreen(), home.get());
  ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(path); }));
  // The button shows the picture under its stored path, not under that of the file handed to the
  // device.
  EXPECT_EQ(home->headBtn()->backgroundImageForState(StateNormal)->path(), path);
  // The screen names the picture, not its file (named after the mobile number).
  EXPECT_TRUE(driver.screenContains("userHead"));
  EXPECT_FALSE(driver.screenContains("13800138000.png"));
  EXPECT_FALSE(media::ImagePickerDevice::isWaiting());
}

}  // namespace
}  // namespace lumo
