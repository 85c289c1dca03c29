/*
 * Drives the application's state changes through a table of cases and checks which notifications
 * each one posts, in what order, and which state is left behind. A case first runs its setup
 * steps, then an observer is added, then the single action under test runs. Names and states are
 * recorded side by side, so the state seen during a notification can be checked as well as the
 * final one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/Application.h"
#include "platform/core/NotificationCenter.h"
#include "support/LumoTest.h"

namespace lumo::platform {
namespace {

struct Transition {
  const char* name;
  // Plain function pointers, run in order before the observer exists. What they post is therefore
  // not part of the expected notifications.
  std::vector<void (*)()> setup;
  void (*action)();
  std::vector<std::string> notifications;
  ApplicationState after;
};

class ApplicationTest : public testing::LumoTest, public ::testing::WithParamInterface<Transition> {};

// Short names for the table below, held as std::string so they compare by content with the
// recorded names.
const std::string kResign = kWillResignActiveNotification;
const std::string kBackground = kDidEnterBackgroundNotification;
const std::string kForeground = kWillEnterForegroundNotification;
const std::string kActive = kDidBecomeActiveNotification;

TEST_P(ApplicationTest, PostsTheStateNotifications) {
  const auto& t = GetParam();
  for (auto* s : t.setup) s();
  std::vector<std::string> seen;
  std::vector<ApplicationState> stateSeen;
  // One observer takes in the notifications of whatever name a case posts, so an unexpected one
  // shows up as an extra entry in seen.
  NotificationCenter::defaultCenter().addObserver(this, "", [&](const Notification& n) {
    seen.push_back(n.name);
    // Read during delivery, not afterwards. Entry i here belongs to name i in seen.
    stateSeen.push_back(Application::state());
  });
  t.action();
  EXPECT_EQ(seen, t.notifications);
  EXPECT_EQ(Application::state(), t.after);
  // Observers of did-enter-background already see the background state.
  for (size_t i = 0; i < seen.size(); ++i) {
    if (seen[i] == kBackground) {
      EXPECT_EQ(stateSeen[i], ApplicationState::Background);
    }
  }
}

// Entering the background from Active posts resign and then background. From Inactive the resign
// has already happened, so only background is posted. Repeating a state posts nothing, a memory
// warning and terminate leave the state Active, and reset returns to Active without telling
// observers. The lambda turns each name into a test name, so names must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Transitions, ApplicationTest,
    ::testing::Values(
        Transition{"ActiveToBackground",
                   {},
                   Application::enterBackground,
                   {kResign, kBackground},
                   ApplicationState::Background},
        Transition{"BackgroundAgain",
                   {Application::enterBackground},
                   Application::enterBackground,
                   {},
                   ApplicationState::Background},
        Transition{"BackgroundToForeground",
                   {Application::enterBackground},
                   Application::enterForeground,
                   {kForeground, kActive},
                   ApplicationState::Active},
        Transition{"ForegroundWhenActive", {}, Application::enterForeground, {}, ApplicationState::Active},
        Transition{"ResignActive", {}, Application::resignActive, {kResign}, ApplicationState::Inactive},
        Transition{"InactiveToBackground",
                   {Application::resignActive},
                   Application::enterBackground,
                   {kBackground},
                   ApplicationState::Background},
        Transition{"BecomeActive",
                   {Application::resignActive},
                   Application::becomeActive,
                   {kActive},
                   ApplicationState::Active},
        Transition{"MemoryWarning",
                   {},
                   Application::memoryWarning,
                   {kDidReceiveMemoryWarningNotification},
                   ApplicationState::Active},
        Transition{
            "Terminate", {}, Application::terminate, {kWillTerminateNotification}, ApplicationState::Active},
        Transition{"ResetIsSilent",
                   {Application::enterBackground},
                   Application::reset,
                   {},
                   ApplicationState::Active}),
    [](const ::testing::TestParamInfo<Transition>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lumo::platform
