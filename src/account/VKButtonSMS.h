#pragma once
// The holder a layout places where the shared SMS-code button shows.
#include <string>

#include "platform/ui/View.h"

namespace lumo {

// The holder a layout places where the shared button shows.
class VKButtonSMS : public platform::View {
 public:
  using platform::View::View;
  void drawRect(platform::Rect rect) override;
  // Puts the shared button into this holder, filling it.
  void initUI();
  std::string kind() const override { return "view"; }
};

}  // namespace lumo
