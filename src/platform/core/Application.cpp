/*
 * Keeps one process-wide application state and announces its changes through the default
 * notification center. The transitions post "will" notifications before storing the new state and
 * "did" notifications after it, so an observer that reads state() while being notified sees the
 * matching side of the change. Asking for the state already held posts nothing.
 */
#include "platform/core/Application.h"

#include <atomic>

#include "platform/core/NotificationCenter.h"

namespace lumo::platform {

namespace {
std::atomic<ApplicationState> gState{ApplicationState::Active};

void postNotification(const char* name) {
  NotificationCenter::defaultCenter().post(name);
}
}  // namespace

ApplicationState Application::state() {
  return gState.load();
}

void Application::enterBackground() {
  if (gState.load() == ApplicationState::Background) return;
  // From Inactive this is skipped, since resignActive() has already posted it on the way there.
  if (gState.load() == ApplicationState::Active) postNotification(kWillResignActiveNotification);
  gState = ApplicationState::Background;
  postNotification(kDidEnterBackgroundNotification);
}

void Application::enterForeground() {
  if (gState.load() == ApplicationState::Active) return;
  // Posted only when coming from Background; from Inactive just the did-become-active notification
  // follows.
  if (gState.load() == ApplicationState::Background) postNotification(kWillEnterForegroundNotification);
  gState = ApplicationState::Active;
  postNotification(kDidBecomeActiveNotification);
}

void Application::resignActive() {
  if (gState.load() != ApplicationState::Active) return;
  postNotification(kWillResignActiveNotification);
  gState = ApplicationState::Inactive;
}

void Application::becomeActive() {
  if (gState.load() == ApplicationState::Active) return;
  gState = ApplicationState::Active;
  postNotification(kDidBecomeActiveNotification);
}

void Application::memoryWarning() {
  // Leaves the state alone, as terminate() does.
  postNotification(kDidReceiveMemoryWarningNotification);
}

void Application::terminate() {
  postNotification(kWillTerminateNotification);
}

void Application::reset() {
  gState = ApplicationState::Active;
}

}  // namespace lumo::platform
