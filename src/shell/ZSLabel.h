#pragma once
// A label in the records' brown text colour.
#include "platform/ui/Label.h"

namespace lumo {

class ZSLabel : public platform::Label {
 public:
  ZSLabel();
  explicit ZSLabel(platform::Rect frame);
};

}  // namespace lumo
