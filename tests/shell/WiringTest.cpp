// The composition root and the one way to bind a screen's member to an action.
#include <gtest/gtest.h>

#include <memory>

#include "account/VKVersionCheck.h"
#include "foundation/protocol/UiHooks.h"
#include "foundation/records/ModelUserInfo.h"
#include "platform/ui/Button.h"
#include "platform/ui/EventRecorder.h"
#include "platform/ui/ScreenRegistry.h"
#include "shell/ScreenAction.h"
#include "shell/ShellUiHooks.h"
#include "support/AppTest.h"

namespace lumo {
namespace {

using platform::Value;

// Keeps the wiring AppTest chooses by itself, in which the hooks count the screens asked for
// instead of showing them.
class RecordingWiring : public testing::AppTest {};

TEST_F(RecordingWiring, RecordedLoginScreenLogsOutAndAddressesLeaveThroughTheOpener) {
  // The overload with an argument logs the user in; the one without only asks whether somebody is
  // logged in.
  ModelUserInfo::userDidLogin(Value::dict({{"mobileNo", "13800138000"}, {"token", "T"}, {"userName", "u"}}));
  ASSERT_TRUE(ModelUserInfo::userDidLogin());
  UiHooks::current().openLoginViewController();
  EXPECT_EQ(UiHooks::current().count(UiEffect::Kind::LoginScreen), 1u);
  EXPECT_FALSE(ModelUserInfo::userDidLogin());
  UiHooks::reset();  // the effect belongs to the wiring, not to the hooks object
  // The user has to be logged in again, or the check after the next call would pass without the
  // hooks doing anything.
  ModelUserInfo::userDidLogin(Value::dict({{"mobileNo", "13800138000"}, {"token", "T"}, {"userName", "u"}}));
  UiHooks::current().openLoginViewController();
  EXPECT_FALSE(ModelUserInfo::userDidLogin());

  EXPECT_TRUE(VKVersionCheck::openURL("https://example.test/app"));
  EXPECT_FALSE(VKVersionCheck::openURL("itms-services://x"));
  ASSERT_FALSE(platform::EventRecorder::events().empty());
  // The refused address came last, yet the newest event is still the accepted one, so a refusal
  // records nothing.
  const auto& opened = platform::EventRecorder::events().back();
  EXPECT_EQ(opened.kind, "openURL");
  EXPECT_EQ(opened.subject, "https://example.test/app");
}

class ApplicationWiring : public testing::AppTest {
 protected:
  // Default options replace the recording set-up of the base, which is why the hooks below are the
  // real ShellUiHooks.
  AppWiring::Options wiring() const override { return {}; }
};

TEST_F(ApplicationWiring, RealScreensShowEffectsAndFeatureScreensAreRegistered) {
  EXPECT_NE(dynamic_cast<ShellUiHooks*>(&UiHooks::current()), nullptr);
  for (const char* name : {"LoginViewController", "Model6ViewController", "RootStandInViewController"})
    EXPECT_TRUE(platform::ScreenRegistry::contains(name)) << name;
}

// Offers the two member shapes an action can be bound to, one without arguments and one that takes
// the button that sent it.
class CountingScreen : public platform::ViewController {
 public:
  void hit() { ++calls; }
  void sent(platform::Button& button) { sender = &button; }
  int calls = 0;
  platform::Button* sender = nullptr;
};

class ScreenActionTest : public testing::LumoTest {};

TEST_F(ScreenActionTest, CallsTheLiveScreenOnlyAndDoesNotKeepItAlive) {
  auto screen = std::make_shared<CountingScreen>();
  auto action = screenAction(screen.get(), &CountingScreen::hit);
  auto withSender = screenAction(screen.get(), &CountingScreen::sent);
  platform::Button button;
  action();
  // An action bound to a member without arguments can be called with a sender too and ignores it,
  // so calls reaches 2.
  action(static_cast<platform::Control&>(button));
  withSender(static_cast<platform::Control&>(button));
  EXPECT_EQ(screen->calls, 2);
  EXPECT_EQ(screen->sender, &button);
  std::weak_ptr<CountingScreen> weak = screen;
  // Drops the only owner. The weak pointer expires at once, which proves that neither action holds
  // the screen.
  screen.reset();
  EXPECT_TRUE(weak.expired());
  action();  // the screen is gone: nothing happens
  withSender(static_cast<platform::Control&>(button));
}

}  // namespace
}  // namespace lumo
