#pragma once
// A full-screen dimmed shade holding one panel that slides in and out.
#include <memory>
#include <string>

#include "platform/ui/Control.h"

namespace lumo {

// A full-screen shade holding one panel that slides in and out with a fade.
class BaseCoverView : public platform::Control {
 public:
  static constexpr double kAnimationSeconds = 0.3;

  BaseCoverView();
  explicit BaseCoverView(platform::Rect frame);

  const std::shared_ptr<platform::View>& contentView() const { return contentView_; }
  // Keeps the panel (not added as a subview here) and records its frame.
  void setContentView(std::shared_ptr<platform::View> view);
  platform::Rect contentFrame() const { return contentFrame_; }
  int animationType() const { return animationType_; }
  // 0: the panel enters from above; 1: from below. Moves the panel to its hidden place at once.
  void setAnimationType(int type);
  void showContentView(bool show);
  void setContentViewPositionY(double y);

  // A touch that begins on the shade itself hides the panel.
  void touchesBegan() override;
  void touchesEnded() override {}
  std::string kind() const override { return "shade"; }

 private:
  double shownY() const;
  double hiddenY(double shadeHeight) const;
  std::shared_ptr<platform::View> contentView_;
  platform::Rect contentFrame_;
  int animationType_ = 0;
};

}  // namespace lumo
