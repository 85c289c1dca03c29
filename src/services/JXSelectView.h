#pragma once
// A text field with a button over it (the credit-card form's repayment-day selector). It has no
// behaviour of its own: its user sets the button's tag and target and the field's text.
#include <memory>

#include "platform/ui/Button.h"
#include "shell/lists/JXTextField.h"

namespace lumo {

class JXSelectView : public platform::View {
 public:
  explicit JXSelectView(platform::Rect frame = platform::Rect(0, 0, 65, 35));

  JXTextField& textFiled() { return *textFiled_; }
  platform::Button& button() { return *button_; }

 private:
  std::shared_ptr<JXTextField> textFiled_;
  std::shared_ptr<platform::Button> button_;
};

}  // namespace lumo
