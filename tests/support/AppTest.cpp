/*
 * Builds the application's surroundings for each test, shows screens in a window and runs the main
 * loop until awaited work is done. The wiring is installed for each test, while the operator, a
 * logged-in user and a package folder are set up only by the tests that ask for them. The waiting
 * helpers build on one another: waitForPosts waits for the messages to be recorded, then settles,
 * and both rest on waitFor. The shown root and window are kept in members so they last as long as
 * the fixture.
 */
#include "support/AppTest.h"

#include <fstream>

#include "foundation/protocol/UiHooks.h"
#include "foundation/records/ModelUserInfo.h"
#include "platform/core/Bundle.h"
#include "platform/core/Paths.h"
#include "platform/core/RunLoop.h"
#include "platform/net/HttpClient.h"
#include "support/MainLoopWait.h"

namespace lumo::testing {

// wiring() is virtual and called here rather than in a constructor, so a derived fixture's
// override decides what is installed.
void AppTest::SetUp() {
  LumoTest::SetUp();
  AppWiring::install(wiring());
}

// Undoes the setup in reverse, with the base class last. The operator is stopped whether or not
// the test started it.
void AppTest::TearDown() {
  operatorFake.stop();
  Deployment::reset();
  LumoTest::TearDown();
}

void AppTest::useOperatorLoggedIn(const std::string& mobile) {
  useOperator();
  ModelUserInfo::setUserInfoDic(
      platform::Value::dict({{"mobileNo", mobile}, {"token", "t"}, {"userType", "00"}}));
}

std::string AppTest::usePackage() {
  std::string dir = platform::Paths::join(platform::Paths::tmp(), "package");
  platform::Paths::ensureDir(dir);
  for (const char* name : {"Info", "OEM"}) {
    std::ifstream in(platform::Bundle::pathForResource(name, "plist"), std::ios::binary);
    std::ofstream(platform::Paths::join(dir, std::string(name) + ".plist"), std::ios::binary) << in.rdbuf();
  }
  // Switched only after the copying, so the loop above still looks the files up in the package
  // that was in use before.
  platform::Bundle::setResourcesDir(dir);
  return dir;
}

void AppTest::writeFile(const std::string& dir, const std::string& name, const std::string& contents) {
  std::ofstream(platform::Paths::join(dir, name), std::ios::binary) << contents;
}

bool AppTest::waitFor(const std::function<bool()>& done) {
  return runMainLoopUntil(done);
}

// The comma runs what is ready on the main loop once more and then yields true, so handlers queued
// by the last reply are done on return. If the wait gives up, the && skips that step and the
// result is false.
bool AppTest::settle() {
  return waitFor([] { return platform::net::HttpClient::shared().inFlight() == 0; }) &&
         (platform::RunLoop::main().runReady(), true);
}

// A recorded message may still have its reply on the way, hence the settle afterwards. More than
// `count` messages also satisfy the wait.
bool AppTest::waitForPosts(const std::string& operation, size_t count) {
  return waitFor([&] { return operatorFake.postedOf(operation).size() >= count; }) && settle();
}

std::shared_ptr<VKNavigationController> AppTest::presentModally(platform::ViewControllerRef screen) {
  root_ = std::make_shared<platform::ViewController>("RootViewController");
  window_ = platform::UiDriver::showRoot(root_, false);
  auto nav = std::make_shared<VKNavigationController>(std::move(screen));
  nav->setNavigationBarHidden(true);
  nav->setModalTransitionStyle(platform::ModalTransitionStyle::FlipHorizontal);
  root_->presentViewController(nav, true);
  return nav;
}

std::shared_ptr<platform::Window> AppTest::showInStack(platform::ViewControllerRef screen) {
  window_ = platform::UiDriver::showRoot(std::move(screen), true);
  return window_;
}

// An alert without a title comes out as "/message", so the slash is there in every entry.
std::vector<std::string> AppTest::alertMessages() const {
  std::vector<std::string> out;
  for (auto& a : driver.alerts()) out.push_back(a.title + "/" + a.message);
  return out;
}

// Effects of other kinds are passed over, and the rest keep the order in which they were recorded.
std::vector<std::string> AppTest::shortMessages() {
  std::vector<std::string> out;
  for (auto& e : UiHooks::current().effects())
    if (e.kind == UiEffect::Kind::ErrorToast || e.kind == UiEffect::Kind::Toast) out.push_back(e.text);
  return out;
}

}  // namespace lumo::testing
