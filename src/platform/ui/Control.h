#pragma once
// Controls: enabled, selected and highlighted states and target-action by event.
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/View.h"

namespace lumo::platform {

enum ControlEvent : unsigned {
  TouchDown = 1u << 0,
  TouchDownRepeat = 1u << 1,
  TouchDragInside = 1u << 2,
  TouchDragOutside = 1u << 3,
  TouchUpInside = 1u << 6,
  TouchUpOutside = 1u << 7,
  TouchCancel = 1u << 8,
  ValueChanged = 1u << 12,
  EditingDidBegin = 1u << 16,
  EditingChanged = 1u << 17,
  EditingDidEnd = 1u << 18,
  EditingDidEndOnExit = 1u << 19,
  AllTouchEvents = 0x0FFFu,
  AllEditingEvents = 0x000F0000u,
  AllEvents = 0xFFFFFFFFu,
};

// Button and control states (combine with |).
enum ControlState : unsigned { StateNormal = 0, StateHighlighted = 1, StateDisabled = 2, StateSelected = 4 };

class Control : public View {
 public:
  using Action = std::function<void(Control&)>;
  using View::View;

  bool isEnabled() const { return enabled_; }
  virtual void setEnabled(bool e) { enabled_ = e; }
  bool isSelected() const { return selected_; }
  virtual void setSelected(bool s) { selected_ = s; }
  bool isHighlighted() const { return highlighted_; }
  virtual void setHighlighted(bool h) { highlighted_ = h; }
  unsigned state() const;

  // Adds an action for the events. `target` (optional) identifies the action for removal,
  // as the platform's target; several actions may share a target.
  void addTarget(unsigned events, Action action, const void* target = nullptr);
  // Removes the actions of `target` (null: of any target) for the events.
  void removeTarget(const void* target, unsigned events = AllEvents);
  bool hasActions(unsigned events) const;
  size_t actionCount(unsigned events) const;
  // Runs the actions registered for any of the events, in the order they were added.
  void sendActions(unsigned events);

  // A touch: down (highlighted, TouchDown), then up inside (TouchUpInside).
  void touchesBegan() override;
  void touchesEnded() override;
  bool respondsToTap() const override { return true; }
  std::string kind() const override { return "control"; }

 private:
  struct Entry {
    unsigned events;
    Action action;
    const void* target;
  };
  bool enabled_ = true, selected_ = false, highlighted_ = false;
  std::vector<Entry> actions_;
};

}  // namespace lumo::platform
