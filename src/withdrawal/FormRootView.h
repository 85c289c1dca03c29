#pragma once
// A form's root view: a touch on it outside the fields and buttons ends the fields' editing.
#include "platform/ui/View.h"

namespace lumo::withdrawal {

class FormRootView : public platform::View {
 public:
  using platform::View::View;
  void touchesBegan() override { endEditing(true); }
};

}  // namespace lumo::withdrawal
