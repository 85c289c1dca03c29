// Start-up: the launch order, the guide decision per version, the station list seed, the URL
// schemes, the server endpoint index, the login screen and the navigation stack operations.
#include <gtest/gtest.h>

#include "foundation/protocol/PyConn.h"
#include "foundation/records/ModelUserInfo.h"
#include "foundation/services/AudioSessionHeadsetRoute.h"
#include "foundation/services/HeadsetListener.h"
#include "foundation/services/VKLocation.h"
#include "platform/audio/AudioSession.h"
#include "platform/audio/HeadsetJack.h"
#include "platform/core/Device.h"
#include "platform/core/UserDefaults.h"
#include "platform/net/HttpClient.h"
#include "shell/LumoAppDelegate.h"
#include "shell/ShellConstants.h"
#include "shell/StandInScreens.h"
#include "shell/VKNavigationController.h"
#include "support/AppTest.h"

namespace lumo {
namespace {

using namespace lumo::platform;
using Steps = std::vector<std::string>;

// Records each launch step, with what the steps before it must already have done.
class RecordingDelegate : public LumoAppDelegate {
 public:
  // The place of an entry is what tests compare. Most overrides run the real step and then add
  // theirs; a check made before the real step shows what earlier steps had already done.
  Steps steps;
  void installCrashRecorder() override {
    LumoAppDelegate::installCrashRecorder();
    steps.push_back("crash recorder");
  }
  // The content server is not asked: its late answer would reach another test.
  void requestAgentInfo() override { steps.push_back("agent information"); }
  void startStatistics(const UsageStatisticsSettings& s) override {
    LumoAppDelegate::startStatistics(s);
    steps.push_back("statistics");
  }
  void setIPAdrress() override {
    // Read before the real step, so the entry appears only if the 60 s time-out was set earlier in
    // the launch.
    if (net::HttpClient::shared().defaultTimeout() == seconds(60)) steps.push_back("time-out 60 s");
    LumoAppDelegate::setIPAdrress();
    // Reads the address back from the stored defaults, so the entry shows what was saved.
    steps.push_back("address " + UserDefaults::standard().string("IP_ADDRESS"));
  }
  void setPyConn() override {
    // The real step has to run first: the entry lists the user, address, key and version it leaves
    // in the request layer.
    LumoAppDelegate::setPyConn();
    steps.push_back("request layer " + PyConn::appUser() + " " + PyConn::baseUrl() + " " + PyConn::signKey() +
                    " " + PyConn::clientVersion());
  }
  void setupSchemes() override {
    LumoAppDelegate::setupSchemes();
    steps.push_back("schemes");
  }
  void startLocation() override {
    LumoAppDelegate::startLocation();
    // Recorded only if the real step has brought the location service into being.
    if (VKLocation::exists()) steps.push_back("location");
  }
  void initStationHouseWithFlag() override {
    // Added before the real step, so the entry shows that seeding was attempted, whatever the
    // station file holds.
    steps.push_back("station seed");
    LumoAppDelegate::initStationHouseWithFlag();
  }
  void startMainWindow() override {
    // Checked before the window is built: a stored login must already be gone when the first
    // screen appears.
    if (!ModelUserInfo::userDidLogin()) steps.push_back("logged out");
    LumoAppDelegate::startMainWindow();
  }
  void initModel6() override {
    // The bar and status bar look must be in place before the root screen is made, so it is
    // checked ahead of the real step.
    if (NavigationBar::appearance().tintColor == Color::white() &&
        StatusBar::style() == StatusBarStyle::LightContent)
      steps.push_back("bar look");
    LumoAppDelegate::initModel6();
    steps.push_back("root screen");
  }
};

class StartupTest : public testing::AppTest {
 protected:
  // The start-up with the shell's stand-ins for the feature screens.
  AppWiring::Options wiring() const override { return {.featureScreens = false, .screenEffects = true}; }
  void SetUp() override {
    AppTest::SetUp();
    useShellDeployment();
    // Comes before the station file is written, because that file goes into the package folder
    // created here.
    pkg = usePackage();
    writeFile(
        pkg, "StationHouse.json",
        R"({"summary":{"version":"20260101"},"resultBean":{"B":[{"STATIONNAME":"北京","STATIONCODE":"BJP"}]}})");
    // One loopback and one network interface; the launch has to store the address of the second.
    Device::overrideInterfaces({{"lo", "127.0.0.1"}, {"en0", "192.168.1.23"}});
  }

  std::shared_ptr<RecordingDelegate> launch() {
    auto app = std::make_shared<RecordingDelegate>();
    LumoAppDelegate::launch(app);
    return app;
  }
  // Marks the guide as seen for the current version, so that a launch goes straight through the
  // whole initialisation. Without this call the guide becomes the root.
  void seeGuide() { ModelUserInfo::setUserOld(); }

  std::string pkg;
};

TEST_F(StartupTest, LaunchRunsEveryStepInItsOrderAndShowsTheRootScreen) {
  seeGuide();
  // Deliberately not 60 s, so that the time-out entry can only come from the launch itself.
  net::HttpClient::shared().setDefaultTimeout(seconds(5));
  // Logs a user in beforehand; otherwise the "logged out" entry would prove nothing.
  ModelUserInfo::userDidLogin(Value::dict({{"mobileNo", "13800138000"}, {"token", "T"}}));

  auto app = launch();

  // Compares the whole list, so an additional, absent or moved step fails. The address is the one
  // of en0 and the request layer gets the first endpoint, since no index has been stored.
  EXPECT_EQ(
      app->steps,
      (Steps{"crash recorder", "agent information", "statistics", "time-out 60 s", "address 192.168.1.23",
             "request layer lumo https://lumo.test:5556/unifiedAction.do "
             "00112233445566778899aabbccddeeff 3.0.1",
             "schemes", "location", "station seed", "logged out", "bar look", "root screen"}));
  auto statistics = UsageStatistics::shared().settings();
  ASSERT_TRUE(statistics);
  EXPECT_EQ(statistics->appId, "5c1e0a9f3b");
  EXPECT_EQ(statistics->channel, "60_Lumo");
  EXPECT_DOUBLE_EQ(statistics->sessionResumeSeconds, 30);
  EXPECT_TRUE(statistics->exceptionReporting);
  EXPECT_FALSE(statistics->wifiOnly);
  EXPECT_FALSE(statistics->debug);
  EXPECT_EQ(statistics->reportPolicy, 0);

  auto background = NavigationBar::appearance().backgroundImages.at(0);
  // Both the picture and its colour may be absent, and the next line reads through both.
  ASSERT_TRUE(background && background->color());
  EXPECT_EQ(*background->color(), brandColor());
  EXPECT_FALSE(StatusBar::isHidden());
  EXPECT_FALSE(app->applicationSupportsShakeToEdit());
  EXPECT_TRUE(app->window()->isKeyWindow());
  EXPECT_EQ(driver.navigationStack(), Steps{"RootStandInViewController"});
  EXPECT_TRUE(dynamic_cast<VKNavigationController*>(app->window()->rootViewController().get()));
  EXPECT_TRUE(driver.screenContains("未登录"));
}

TEST_F(StartupTest, TheWiredApplicationListensToTheAudioSessionsRouteForHeadsetReaders) {
  seeGuide();
  auto& session = platform::AudioSession::shared();
  // The session is initialised before the launch, which then has to put the route based on it in
  // place.
  ASSERT_EQ(session.initialize(nullptr, nullptr), platform::kAudioOK);
  launch();
  EXPECT_TRUE(dynamic_cast<AudioSessionHeadsetRoute*>(&HeadsetAudioRoute::current()));
  struct Plugs : HeadsetListenerDelegate {
    std::vector<bool> calls;
    void headsetListenerPlugIn(bool plugged) override { calls.push_back(plugged); }
  };
  auto plugs = std::make_shared<Plugs>();
  HeadsetListener::sharedHeadsetListener().setDelegate(plugs);
  platform::VirtualHeadsetJack jack;
  jack.setPlugged(true);
  EXPECT_TRUE(HeadsetListener::hasHeadphone());
  jack.setPlugged(false);
  EXPECT_FALSE(HeadsetListener::hasHeadphone());
  // One call for each change and none for creating the jack or asking about the headphone.
  EXPECT_EQ(plugs->calls, (std::vector<bool>{true, false}));
}

TEST_F(StartupTest, GuideRunsOncePerVersionAndHoldsBackTheInitialisation) {
  // The request layer's address is static and could hold a value from before. Clearing it makes
  // the empty check below meaningful.
  PyConn::setBaseUrl("");
  auto first = launch();
  // With the guide still to run, the launch stops after three steps: no address is stored and the
  // request layer stays unset.
  EXPECT_EQ(first->steps, (Steps{"crash recorder", "agent information", "statistics"}));
  EXPECT_TRUE(PyConn::baseUrl().empty());
  EXPECT_FALSE(UserDefaults::standard().contains("IP_ADDRESS"));
  EXPECT_EQ(driver.topScreen()->className(), "GuideStandInViewController");

  // The tap on the last page ends the guide and sets off the initialisation that was held back, up
  // to the root screen.
  for (int page = 0; page < kGuidePageCount; ++page) ASSERT_TRUE(driver.tap("guideNext")) << page;
  EXPECT_TRUE(first->commonInitialisationDone());
  EXPECT_EQ(first->steps.back(), "root screen");
  EXPECT_EQ(driver.navigationStack(), Steps{"RootStandInViewController"});
  // Finishing the guide also records this version as seen, which the "same version" case below
  // relies on.
  EXPECT_TRUE(ModelUserInfo::userOldin());

  struct Case {
    const char* name;
    const char* version;
    bool guide;
  };
  // The cases run in this order on the same stored state: 3.0.1 has been seen, so no guide; 3.1.0
  // has not, so the guide returns and the initialisation waits again.
  for (const Case& c : {Case{"same version", "3.0.1", false}, Case{"new version", "3.1.0", true}}) {
    SCOPED_TRACE(c.name);
    Bundle::overrideInfo("CFBundleShortVersionString", c.version);
    auto next = launch();
    EXPECT_EQ(next->commonInitialisationDone(), !c.guide);
    EXPECT_EQ(driver.topScreen()->className(),
              c.guide ? "GuideStandInViewController" : "RootStandInViewController");
  }
}

// The file's version becomes the flag and its resultBean the stored list. The flag's presence
// alone decides; its value is not compared with the file.
TEST_F(StartupTest, StationListIsSeededOnlyWhileItsFlagIsAbsent) {
  seeGuide();
  auto first = launch();
  auto& defaults = UserDefaults::standard();
  EXPECT_EQ(defaults.string("TRAIN_STATION_HOUSE_FLAG"), "20260101");
  EXPECT_EQ(defaults.object("TRAIN_STATION_FIRST_CODE_KEY")["B"][0]["STATIONCODE"], Value("BJP"));

  // Values that differ from the file, so a second seeding would be noticed: it would bring back
  // 20260101 and the entry "B".
  defaults.set("TRAIN_STATION_HOUSE_FLAG", "20260201");
  defaults.set("TRAIN_STATION_FIRST_CODE_KEY", Value::dict({{"N", Value::array()}}));
  auto second = launch();
  EXPECT_EQ(std::count(second->steps.begin(), second->steps.end(), "station seed"), 0);
  EXPECT_EQ(defaults.string("TRAIN_STATION_HOUSE_FLAG"), "20260201");
  EXPECT_TRUE(defaults.object("TRAIN_STATION_FIRST_CODE_KEY").contains("N"));
}

TEST_F(StartupTest, MissingOrIncompleteStationFileLeavesBothKeysAbsent) {
  seeGuide();
  // Empty, not JSON, without a version, without a list. The two keys are written together or not
  // at all, so half a file must store nothing; this also gives each following case the same start.
  for (const char* contents : {"", "not json", R"({"resultBean":{}})", R"({"summary":{"version":"1"}})"}) {
    SCOPED_TRACE(contents);
    writeFile(pkg, "StationHouse.json", contents);
    launch();
    EXPECT_FALSE(UserDefaults::standard().contains("TRAIN_STATION_HOUSE_FLAG"));
    EXPECT_FALSE(UserDefaults::standard().contains("TRAIN_STATION_FIRST_CODE_KEY"));
  }
}

TEST_F(StartupTest, NoAddressStoresError) {
  seeGuide();
  // Replaces the interfaces from SetUp with the loopback alone, which does not count as an
  // address.
  Device::overrideInterfaces({{"lo", "127.0.0.1"}});
  launch();
  EXPECT_EQ(UserDefaults::standard().string("IP_ADDRESS"), "error");
}

// Of "a1" and "a2" the last would win, but the later "app" entry replaces it with "a3". The entry
// under another name adds nothing to the result.
TEST_F(StartupTest, SchemesTakeTheLastSchemeOfTheLastEntryOfEachRole) {
  auto entry = [](const char* name, std::initializer_list<Value> schemes) {
    return Value::dict({{"CFBundleURLName", name}, {"CFBundleURLSchemes", Value::array(schemes)}});
  };
  struct Case {
    const char* name;
    Value types;
    std::map<std::string, std::string> expected;
  };
  // The first case reads the package's own value here, before the loop overrides it.
  const Case cases[] = {
      {"package", Bundle::infoValue("CFBundleURLTypes"), {{"app", "lumoapp"}, {"sdk", "lumosdk"}}},
      {"later entry wins",
       Value::array({entry("app", {"a1", "a2"}), entry("weixin", {"wx"}), entry("app", {"a3"})}),
       {{"app", "a3"}}},
      {"none", Value(), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bundle::overrideInfo("CFBundleURLTypes", c.types);
    LumoAppDelegate app;
    app.setupSchemes();
    EXPECT_EQ(app.schemes(), c.expected);
  }
}

TEST_F(StartupTest, EndpointIndexCyclesAndTheAddressFollowsIt) {
  // The reference binds to a member of the returned temporary, which keeps the whole object alive
  // until the test ends.
  const auto& endpoints = testing::shellDeployment().endpoints;
  EXPECT_EQ(LumoAppDelegate::getApiIndexValue(), 0);
  EXPECT_EQ(LumoAppDelegate::apiURLString(), endpoints[0]);
  // Starting from 0, each step adds one and the third wraps round: 1, 2, 0 with three endpoints.
  const std::pair<int, std::string> expected[] = {{1, endpoints[1]}, {2, endpoints[2]}, {0, endpoints[0]}};
  for (const auto& [index, url] : expected) {
    LumoAppDelegate::setApiIndexValue();
    EXPECT_EQ(LumoAppDelegate::getApiIndexValue(), index);
    EXPECT_EQ(LumoAppDelegate::apiURLString(), url);
  }
}

TEST_F(StartupTest, StoredIndexSurvivesARestartAndOnlyTheLaunchFixesTheRequestLayerAddress) {
  seeGuide();
  LumoAppDelegate::setApiIndexValue();
  // Rereads the stored defaults before launching, as after a restart, so the index has to come
  // from storage.
  UserDefaults::standard().reload();
  launch();
  EXPECT_EQ(PyConn::baseUrl(), testing::shellDeployment().endpoints[1]);
  // Moves the index on to 2. The request layer keeps endpoint 1 from the launch, while
  // apiURLString reads the index anew and answers endpoint 2.
  LumoAppDelegate::setApiIndexValue();
  EXPECT_EQ(PyConn::baseUrl(), testing::shellDeployment().endpoints[1]);
  EXPECT_EQ(LumoAppDelegate::apiURLString(), testing::shellDeployment().endpoints[2]);
}

TEST_F(StartupTest, LoginScreenIsPresentedOnceAndLogsTheUserOut) {
  seeGuide();
  auto app = launch();
  ModelUserInfo::userDidLogin(Value::dict({{"mobileNo", "13800138000"}, {"token", "T"}}));
  // From here three requests follow, two direct and one through the hook, and they may produce
  // only one presentation between them.
  auto mark = EventRecorder::mark();
  app->openLoginViewController();
  app->openLoginViewController();
  UiHooks::current().showLoginPanel();

  size_t presents = 0;
  // The comparison gives 0 or 1, so the sum counts the "present" events.
  for (const auto& e : EventRecorder::since(mark)) presents += e.kind == "present";
  EXPECT_EQ(presents, 1u);
  auto* nav =
      dynamic_cast<VKNavigationController*>(app->window()->rootViewController()->presentedViewController());
  ASSERT_TRUE(nav);
  EXPECT_TRUE(nav->isNavigationBarHidden());
  EXPECT_EQ(nav->modalTransitionStyle(), ModalTransitionStyle::FlipHorizontal);
  EXPECT_EQ(driver.topScreen()->className(), "LoginStandInViewController");
  // Opening the login screen ends the session of the user logged in above, before anything is
  // entered.
  EXPECT_FALSE(ModelUserInfo::userDidLogin());

  app->closeSignin();
  EXPECT_EQ(app->window()->rootViewController()->presentedViewController(), nullptr);
}

// Starts with three screens on the stack and the login screen presented over them. One call has to
// clear both, leaving the root.
TEST_F(StartupTest, HomeDismissesAndPopsToTheRoot) {
  seeGuide();
  auto app = launch();
  auto* nav = app->navigationController();
  ASSERT_TRUE(nav);
  nav->pushViewController(std::make_shared<LumoViewController>(), false);
  nav->pushViewController(std::make_shared<LumoViewController>(), false);
  app->openLoginViewController();
  app->home();
  EXPECT_EQ(nav->presentedViewController(), nullptr);
  EXPECT_EQ(nav->viewControllers().size(), 1u);
}

// The guide is not marked as seen here, so the root is the guide screen and there is no stack to
// return. Callers have to expect null.
TEST_F(StartupTest, NoNavigationStackWhileTheGuideIsTheRoot) {
  auto app = launch();
  EXPECT_EQ(app->navigationController(), nullptr);
}

TEST_F(StartupTest, ConnectionFailureShowsTheToastOnTheScreenForTwoSeconds) {
  seeGuide();
  auto app = launch();
  auto* screen = dynamic_cast<LumoViewController*>(driver.topScreen());
  ASSERT_TRUE(screen);
  UiHooks::current().connectdFail(screen);
  EXPECT_EQ(driver.overlays(), Steps{"网络连接失败"});
  driver.advance(1.9);
  EXPECT_EQ(driver.overlays().size(), 1u);
  driver.advance(0.2);
  EXPECT_TRUE(driver.overlays().empty());
  // Without a screen there is nowhere to put the message, so nothing appears.
  UiHooks::current().connectdFail(nullptr);
  EXPECT_TRUE(driver.overlays().empty());
}

// Both calls are static and need no delegate from the caller. The second must remove the first
// overlay, not add one beside it.
TEST_F(StartupTest, GlobalOverlayReplacesEarlierOnesOnTheLastWindow) {
  seeGuide();
  launch();
  LumoAppDelegate::showGlobalProgressHUDWithTitle("一");
  LumoAppDelegate::showGlobalProgressHUDWithTitle("二");
  EXPECT_EQ(driver.overlays(), Steps{"二"});
  LumoAppDelegate::dismissGlobalHUD();
  EXPECT_TRUE(driver.overlays().empty());
}

// The count is an upper limit: 3 takes three of the four bytes, 10 takes the four there are. Each
// byte gives two digits, so 0x00 becomes "00"; no data gives an empty text.
TEST(StringHexTest, LowerCaseHexOfTheFirstBytesOnly) {
  const Bytes data = {0x00, 0xAB, 0x7F, 0xFF};
  EXPECT_EQ(StringHex::hexStringWithData(data, 3), "00ab7f");
  EXPECT_EQ(StringHex::hexStringWithData(data, 10), "00ab7fff");
  EXPECT_EQ(StringHex::hexStringWithData({}, 2), "");
}

}  // namespace
}  // namespace lumo
