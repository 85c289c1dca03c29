#pragma once
// An on-screen keyboard of a field's own (the secure password keyboard), installed as the field's
// input view: the field still takes typed text. Any other input view (a date picker) is a panel
// from which the field takes its value instead (InputPanel).
#include <string>

#include "platform/ui/View.h"

namespace lumo::platform {

class KeyboardView : public View {
 public:
  using View::View;
  std::string kind() const override { return "keyboard"; }
};

}  // namespace lumo::platform
