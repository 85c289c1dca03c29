// The application against the sandbox operator server: the guide once per version, then the home
// screen with the balance, the newest message, the banner and the grid after login; the app
// manager's choice kept across a restart.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "foundation/protocol/Deployment.h"
#include "foundation/protocol/PyConn.h"
#include "foundation/protocol/ServerEndpoints.h"
#include "foundation/records/ModelMessage.h"
#include "foundation/records/ModelUserInfo.h"
#include "platform/core/Bundle.h"
#include "platform/core/RunLoop.h"
#include "platform/core/UserDefaults.h"
#include "platform/net/HttpClient.h"
#include "platform/ui/UI.h"
#include "shell/LumoAppDelegate.h"
#include "shell/home/AppList.h"
#include "shell/home/GuideViewController.h"
#include "shell/home/Model6ViewController.h"
#include "sim/sandbox/Sandbox.h"
#include "sim/sandbox/SandboxProcess.h"
#include "support/AppTest.h"
#include "support/MainLoopWait.h"
#include "support/SandboxDataDir.h"

namespace lumo {
namespace {

namespace fs = std::filesystem;
using namespace lumo::platform;

constexpr const char* kDemo = "13800138000";
constexpr const char* kDemoPassword = "Demo#1234";

// The login request as the login screen sends it.
class LoginRequest : public PyConnDelegate {
 public:
  bool isScreen() const override { return true; }
  void requestFinished(const PyRequestRef& request) override {
    reply = PyConn::parseRequest(*request);
    done = true;
  }
  void requestFailed(const PyRequestRef&) override { done = true; }
  bool done = false;
  std::optional<Value> reply;
};

class HomeE2E : public testing::AppTest {
 protected:
  AppWiring::Options wiring() const override { return {}; }
  void SetUp() override {
    AppTest::SetUp();
    dir_ = testing::makeSandboxDataDir("lumo-home-e2e");
    ASSERT_FALSE(dir_.empty());
    sandbox::SandboxOptions o;
    o.dataDir = dir_;
    o.passwordIterations = sandbox::kTestPasswordIterations;
    o.demoPassword = kDemoPassword;
    std::string error;
    sandbox_ = sandbox::Sandbox::start(o, &error);
    ASSERT_TRUE(sandbox_) << error;
    auto settings = Deployment::loadFile(sandbox_->deploymentPath(), &error);
    ASSERT_TRUE(settings) << error;
    net::HttpClient::shared().clearCaFiles();
    testing::installProtocolEnvironment(*settings);
  }
  void TearDown() override {
    settle();
    sandbox_.reset();
    fs::remove_all(dir_);
    AppTest::TearDown();
  }

  static bool waitFor(const std::function<bool()>& done) { return testing::runMainLoopUntil(done); }
  static void settle() {
    waitFor([] { return Clock::pendingExternalWork() == 0; });
    RunLoop::main().runReady();
  }

  // Starts the application as the entry point does.
  std::shared_ptr<LumoAppDelegate> launch() {
    auto app = std::make_shared<LumoAppDelegate>();
    LumoAppDelegate::launch(app);
    return app;
  }
  Model6ViewController* homeOf(LumoAppDelegate& app) {
    auto* nav = app.navigationController();
    return nav ? dynamic_cast<Model6ViewController*>(nav->viewControllers().front().get()) : nullptr;
  }
  // What the login screen does on a successful login, then the login screen goes.
  void logIn(LumoAppDelegate& app) {
    auto request = std::make_shared<LoginRequest>();
    PyConn::AsyncRequest(request, ServerEndpoints::apiURLString(),
                         Value::dict({{"application", "UserLogin"},
                                      {"mobileNo", kDemo},
                                      {"password", kDemoPassword},
                                      {"encodetype", "userpassword"}}));
    ASSERT_TRUE(waitFor([&] { return request->done; }));
    ASSERT_TRUE(request->reply);
    ASSERT_EQ((*request->reply)["respCode"].asString(), "0000");
    ModelUserInfo::userDidLogin(*request->reply);
    ModelMessage::newMessage(false, nullptr);
    ModelMessage::newMessage(true, nullptr);
    ASSERT_TRUE(waitFor([] { return !ModelMessage::getMessageList(true).empty(); }));
    app.closeSignin();
  }
  std::vector<std::string> gridRow(Model6ViewController& home, int row) {
    std::vector<std::string> out;
    auto* cell = dynamic_cast<AppListCell*>(home.tableView()->cellForRowAtIndexPath(IndexPath::of(row, 2)));
    if (!cell) return {};
    for (auto& tile : cell->itemsArray())
      if (!tile->isHidden()) out.push_back(tile->currentTitle());
    return out;
  }

  std::unique_ptr<sandbox::Sandbox> sandbox_;
  std::string dir_;
  UiDriver driver;
};

TEST_F(HomeE2E, GuideThenHomeWithBalanceMessageGridAndAppManager) {
  auto app = launch();
  auto* guide = dynamic_cast<GuideViewController*>(app->window()->rootViewController().get());
  ASSERT_NE(guide, nullptr);
  EXPECT_EQ(guide->pages(), 4u);
  driver.tap("guide0");  // a tap on an earlier page does nothing
  ASSERT_EQ(app->window()->rootViewController().get(), guide);
  ASSERT_TRUE(driver.tap("guide3"));
  auto* home = homeOf(*app);
  ASSERT_NE(home, nullptr);

  // Nobody is logged in: the login screen comes, and after the login the panel fills.
  Clock::advance(seconds(0.2));
  ASSERT_NE(app->window()->rootViewController()->presentedViewController(), nullptr);
  ASSERT_NO_FATAL_FAILURE(logIn(*app));
  ASSERT_TRUE(waitFor([&] { return home->totleLabel()->text() == "账户总资产：￥10000.00"; }))
      << home->totleLabel()->text();
  EXPECT_EQ(home->cashLabel()->text(), "可提现金额：￥5000.00");
  ASSERT_TRUE(waitFor([&] { return home->nameLabel()->text() == kDemo; }));
  EXPECT_FALSE(home->noticeView()->isHidden());
  EXPECT_EQ(home->noticeLabel()->text(), "您的账户已开通，演示余额10000.00元。");
  ASSERT_TRUE(waitFor([&] { return home->banner() && home->banner()->arrayCount() > 0; }));
  // The help texts came with the first view.
  ASSERT_TRUE(waitFor([] { return UserDefaults::standard().string("HelpInfoListVersion") == "1.0.0"; }));
  EXPECT_EQ(UserDefaults::standard().string("HelpInfoListPhone"), "400-000-0000");

  // The grid shows the home list in rows of four, then the add tile.
  const Value start = AppList::readHomeList();
  ASSERT_GE(start.size(), 7u);
  std::vector<std::string> titles;
  for (size_t i = 0; i < start.size(); ++i) titles.push_back(start[i].getString("title"));
  titles.push_back("添加更多");
  for (size_t first = 0; first < titles.size(); first += 4) {
    const auto from = titles.begin() + static_cast<std::ptrdiff_t>(first);
    const auto to = titles.begin() + static_cast<std::ptrdiff_t>(std::min(first + 4, titles.size()));
    EXPECT_EQ(gridRow(*home, static_cast<int>(first / 4)), std::vector<std::string>(from, to)) << "row " << first / 4;
  }

  // The app manager: remove the first app, add the first one offered, confirm.
  ASSERT_TRUE(driver.tap("添加更多"));
  ASSERT_EQ(driver.navigationStack().back(), "AllAppViewController");
  auto* manager = dynamic_cast<AllAppViewController*>(app->navigationController()->topViewController());
  ASSERT_NE(manager, nullptr);
  const Value offered = manager->listArray()[0];
  auto tile = [&](int section, int index) {
    return dynamic_cast<AppListCell*>(
               manager->tableView()->cellForRowAtIndexPath(IndexPath::of(index / 4, section)))
        ->itemsArray()[index % 4];
  };
  ASSERT_TRUE(driver.tap(*tile(0, 0)));
  ASSERT_TRUE(driver.tap(*tile(1, 0)));  // the catalogue's first app, not chosen before
  ASSERT_TRUE(driver.tapBarItem(*driver.findBarItem("确定")));
  ASSERT_EQ(driver.navigationStack().size(), 1u);
  Value expected = Value::array();
  for (size_t i = 1; i < start.size(); ++i) expected.push(start[i]);
  const Value& firstOffered = AppList::catalogue()[0];
  if (firstOffered == start[0])
    expected.push(start[0]);  // removing it put it back first in the offer
  else
    expected.push(offered);
  EXPECT_EQ(home->listArray(), expected);

  // A restart keeps the choice and shows no guide for the same version.
  settle();
  UserDefaults::standard().reload();
  auto again = launch();
  auto* home2 = homeOf(*again);
  ASSERT_NE(home2, nullptr);
  EXPECT_EQ(home2->listArray(), expected);

  // A new version shows the guide again.
  settle();
  Bundle::overrideInfo("CFBundleShortVersionString", "99.0.0");
  auto updated = launch();
  EXPECT_NE(dynamic_cast<GuideViewController*>(updated->window()->rootViewController().get()), nullptr);
}

}  // namespace
}  // namespace lumo
