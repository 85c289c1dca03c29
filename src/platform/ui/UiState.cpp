#include "platform/ui/UiState.h"

#include <mutex>

#include "platform/core/Singletons.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Bars.h"
#include "platform/ui/ProgressOverlay.h"
#include "platform/ui/Window.h"

namespace lumo::platform {

namespace {
std::unique_ptr<UiState>& slot() {
  static std::unique_ptr<UiState> s;
  return s;
}
}  // namespace

UiState& UiState::get() {
  static std::once_flag once;
  std::call_once(once, [] {
    Singletons::registerReset("platform.ui", [] {
      // Move the old state out first so destructors that touch the UI see a fresh state.
      auto old = std::move(slot());
      slot() = std::make_unique<UiState>();
      NavigationBar::appearance() = {};
      old.reset();
    });
  });
  if (!slot()) slot() = std::make_unique<UiState>();
  return *slot();
}

}  // namespace lumo::platform
