#pragma once
// A small title view with an activity indicator and a text.
#include <memory>

#include "platform/ui/Controls.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace lumo {

// A small title view with an activity indicator and a text (the Bluetooth scan screen's title).
class VKActivityView : public platform::View {
 public:
  VKActivityView();
  explicit VKActivityView(platform::Rect frame);

  platform::ActivityIndicatorView& actView() { return *actView_; }
  platform::Label& textLabel() { return *textLabel_; }
  void setFrame(platform::Rect f) override;

 private:
  void build();
  void layout();
  std::shared_ptr<platform::ActivityIndicatorView> actView_;
  std::shared_ptr<platform::Label> textLabel_;
};

}  // namespace lumo
