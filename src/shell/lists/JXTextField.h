#pragma once
// A plain text field in the form text colour.
#include "platform/ui/TextField.h"

namespace lumo {

// A plain text field in the form text colour.
class JXTextField : public platform::TextField {
 public:
  JXTextField();
  explicit JXTextField(platform::Rect frame);
};

}  // namespace lumo
