#pragma once
// A button with its own picture and title layout and a press effect.
#include "platform/ui/Button.h"

namespace lumo {

// A button that lays out picture and title itself (0: picture above title, 1: picture left of
// title) and shrinks to 0.9 while pressed when its scale flag is on.
class VKButton : public platform::Button {
 public:
  using platform::Button::Button;

  int layoutType() const { return layoutType_; }
  void setLayoutType(int type) { layoutType_ = type; }
  bool scaleEnabled() const { return scale_; }
  void setScaleEnable(bool enable) { scale_ = enable; }
  void scaleMin(bool shrink);

  platform::Rect imageRectForContentRect(platform::Rect content) const override;
  platform::Rect titleRectForContentRect(platform::Rect content) const override;

  void touchesBegan() override;
  void touchesEnded() override;
  void touchesCancelled();

 private:
  int layoutType_ = 0;
  bool scale_ = false;
};

}  // namespace lumo
