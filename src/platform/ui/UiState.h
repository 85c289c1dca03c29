#pragma once
// Process-wide state of the UI layer (internal to src/platform/ui). Dropped by
// Singletons::resetAll, so every test starts without windows, alerts, overlays or events.
#include <memory>
#include <vector>

#include "platform/ui/EventRecorder.h"
#include "platform/ui/Geometry.h"

namespace lumo::platform {

class Window;
class View;
class AlertView;
class ActionSheet;
class ProgressOverlay;
class Toast;

enum class InterfaceOrientation {
  Portrait = 1,
  PortraitUpsideDown = 2,
  LandscapeRight = 3,
  LandscapeLeft = 4
};

struct UiState {
  std::vector<UiEvent> events;
  uint64_t nextSeq = 0;

  std::vector<std::shared_ptr<Window>> windows;  // visible windows, in order of appearance
  std::weak_ptr<Window> keyWindow;

  std::weak_ptr<View> firstResponder;
  bool keyboardVisible = false;
  // The input panel's window (a field's own input view where the keyboard would come) and its field.
  std::shared_ptr<Window> inputPanel;
  std::weak_ptr<View> inputPanelOwner;

  // Alerts and sheets on screen, oldest first; the last one is in front.
  std::vector<std::shared_ptr<AlertView>> alerts;
  std::vector<std::shared_ptr<ActionSheet>> sheets;
  uint64_t modalOrder = 0;  // stamps alerts and sheets to know which is in front

  std::vector<std::weak_ptr<ProgressOverlay>> overlays;  // shown overlays
  std::vector<std::shared_ptr<Toast>> toasts;            // toasts on screen

  InterfaceOrientation orientation = InterfaceOrientation::Portrait;
  bool statusBarHidden = false;
  int statusBarStyle = 0;
  bool networkActivityIndicatorVisible = false;

  static UiState& get();
};

}  // namespace lumo::platform
