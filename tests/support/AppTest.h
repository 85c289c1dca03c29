#pragma once
// The application's test fixture: a clean environment (LumoTest), the application's wiring, a UI
// driver, and on request the protocol environment, the in-process operator and a package folder
// of the test's own; helpers to show screens as the application does and to wait for replies
// without moving the virtual clock.
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/protocol/Deployment.h"
#include "platform/ui/UI.h"
#include "wiring/AppWiring.h"
#include "shell/VKNavigationController.h"
#include "support/LumoTest.h"
#include "support/OperatorFake.h"
#include "support/ProtocolEnvironment.h"

namespace lumo::testing {

class AppTest : public LumoTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // The wiring of the application under test; by default effects are recorded and the shell's
  // stand-ins answer for the feature screens.
  virtual AppWiring::Options wiring() const { return {.featureScreens = false, .screenEffects = false}; }

  // The fixed device, location and deployment of the protocol tests.
  static void useProtocolEnvironment(DeploymentSettings deployment = testDeployment()) {
    installProtocolEnvironment(std::move(deployment));
  }
  // Deployment settings pointing at addresses nothing listens on (tests of the application frame).
  static void useShellDeployment() { Deployment::install(shellDeployment()); }
  // The in-process operator answers the request layer (with the protocol environment).
  void useOperator() { operatorFake.start(); }
  // The same, with `mobile` logged in (a login record with a session token, an ordinary user).
  void useOperatorLoggedIn(const std::string& mobile = "13800138000");
  // A package folder of the test's own (Info values and edition list copied from the package).
  std::string usePackage();
  static void writeFile(const std::string& dir, const std::string& name, const std::string& contents);

  // Runs what is posted to the main loop, without moving the virtual clock, until `done` holds
  // (bounded in real time).
  static bool waitFor(const std::function<bool()>& done);
  // Lets the replies in flight arrive and be handled.
  static bool settle();
  // Waits until `count` messages of `operation` have been answered and handled.
  bool waitForPosts(const std::string& operation, size_t count);

  // A root screen in a window, and `screen` presented over it as the application presents the
  // login screen: root of a navigation stack whose bar is hidden, flip transition.
  std::shared_ptr<VKNavigationController> presentModally(platform::ViewControllerRef screen);
  // `screen` at the root of a navigation stack in a window.
  std::shared_ptr<platform::Window> showInStack(platform::ViewControllerRef screen);

  // Lets the replies in flight arrive, then runs the main loop until nothing is left to do.
  void idle() {
    settle();
    driver.runUntilIdle();
  }
  // Whether `text` was shown as a short message or toast.
  static bool said(const std::string& text) {
    auto m = shortMessages();
    return std::find(m.begin(), m.end(), text) != m.end();
  }

  // "title/message" of the alerts shown.
  std::vector<std::string> alertMessages() const;
  // Texts of the standard short messages and screen toasts recorded by the UI hooks.
  static std::vector<std::string> shortMessages();

  platform::UiDriver driver;
  OperatorFake operatorFake;
  std::shared_ptr<platform::ViewController> root_;
  std::shared_ptr<platform::Window> window_;
};

}  // namespace lumo::testing
