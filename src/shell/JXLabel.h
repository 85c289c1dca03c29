#pragma once
// Help and information label in the application's help text colour.
#include "platform/ui/Label.h"

namespace lumo {

// Help and information label: "ddccff" on a clear background.
class JXLabel : public platform::Label {
 public:
  JXLabel();
  explicit JXLabel(platform::Rect frame);
};

}  // namespace lumo
