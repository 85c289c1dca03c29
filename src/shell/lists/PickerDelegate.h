#pragma once
// What the delegates of the slide-up pickers have in common. The screen that shows a picker is
// its delegate; pickers and shade do not own their delegates. Main thread only.
#include "platform/ui/Weak.h"

namespace lumo {

// What both picker delegates have in common, so that a screen may serve both kinds.
class PickerDelegate : public platform::Weakable {
 public:
  ~PickerDelegate() override = default;
};

}  // namespace lumo
