#pragma once
// A text field with an inner margin, the base of the form number fields.
#include "platform/ui/TextField.h"

namespace lumo {

// A text field with an inner margin of 5 points left and right.
class CustomTextField : public platform::TextField {
 public:
  using platform::TextField::TextField;
  platform::Rect textRectForBounds(platform::Rect bounds) const override;
  platform::Rect editingRectForBounds(platform::Rect bounds) const override;
};

}  // namespace lumo
