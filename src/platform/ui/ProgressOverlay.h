#pragma once
// The progress overlay: a view laid over another view with an activity indicator, a progress
// value or a custom picture, a label and a detail label; shown and hidden (animated or not,
// at once or after a delay) with a delegate told when it was hidden and a completion block.
// Timed hides run on the platform clock.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Text.h"
#include "platform/ui/View.h"
#include "platform/ui/Weak.h"

namespace lumo::platform {

class ProgressOverlay;

class ProgressOverlayDelegate : public Weakable {
 public:
  virtual void hudWasHidden(ProgressOverlay&) {}
};

enum class ProgressOverlayMode { Indeterminate, Determinate, AnnularDeterminate, CustomView, Text };
enum class ProgressOverlayAnimation { Fade = 0, Zoom = 1, ZoomOut = 1, ZoomIn = 2 };

class ProgressOverlay : public View {
 public:
  // An overlay covering `view` (its bounds); not yet added or shown.
  explicit ProgressOverlay(View& view);
  explicit ProgressOverlay(Rect frame);
  ~ProgressOverlay() override;

  // Creates an overlay, adds it to `view` and shows it.
  static std::shared_ptr<ProgressOverlay> showHUDAddedTo(View& view, bool animated);
  // Hides the topmost overlay of `view`; false when it has none.
  static bool hideHUDForView(View& view, bool animated);
  static std::vector<ProgressOverlay*> allHUDsForView(View& view);
  // The overlays shown anywhere, oldest first.
  static std::vector<ProgressOverlay*> shownOverlays();

  ProgressOverlayMode mode() const { return mode_; }
  void setMode(ProgressOverlayMode m) { mode_ = m; }
  const std::string& labelText() const { return label_; }
  void setLabelText(std::string t) { label_ = std::move(t); }
  const std::string& detailsLabelText() const { return detail_; }
  void setDetailsLabelText(std::string t) { detail_ = std::move(t); }
  Font labelFont() const { return labelFont_; }
  void setLabelFont(Font f) { labelFont_ = f; }
  Font detailsLabelFont() const { return detailFont_; }
  void setDetailsLabelFont(Font f) { detailFont_ = f; }
  const std::shared_ptr<View>& customView() const { return custom_; }
  void setCustomView(std::shared_ptr<View> v);
  ProgressOverlayAnimation animationType() const { return animation_; }
  void setAnimationType(ProgressOverlayAnimation a) { animation_ = a; }
  double progress() const { return progress_; }
  void setProgress(double p) { progress_ = p; }
  bool removeFromSuperViewOnHide() const { return removeOnHide_; }
  void setRemoveFromSuperViewOnHide(bool r) { removeOnHide_ = r; }
  bool dimBackground() const { return dim_; }
  void setDimBackground(bool d) { dim_ = d; }
  double xOffset() const { return xOffset_; }
  void setXOffset(double x) { xOffset_ = x; }
  double yOffset() const { return yOffset_; }
  void setYOffset(double y) { yOffset_ = y; }
  double margin() const { return margin_; }
  void setMargin(double m) { margin_ = m; }
  Size minSize() const { return minSize_; }
  void setMinSize(Size s) { minSize_ = s; }
  bool isSquare() const { return square_; }
  void setSquare(bool s) { square_ = s; }
  double minShowTime() const { return minShowTime_; }
  void setMinShowTime(double s) { minShowTime_ = s; }

  ProgressOverlayDelegate* delegate() const { return delegate_.get(); }
  void setDelegate(ProgressOverlayDelegate* d) { delegate_.reset(d); }
  // Runs once when the overlay has been hidden (after the delegate).
  void setCompletionBlock(std::function<void()> b) { completion_ = std::move(b); }

  bool isShown() const { return shown_; }
  void show(bool animated);
  // Hides now; a pending delayed hide is cancelled.
  void hide(bool animated);
  // Hides after `seconds` of platform time (replacing an earlier delayed hide).
  void hide(bool animated, double afterDelay);
  // Cancels a pending delayed hide.
  void cancelDelayedHide();
  bool hasPendingHide() const { return pendingHide_; }

  std::string kind() const override { return "overlay"; }
  std::string displayText() const override;

 private:
  void finishHide(bool animated);

  ProgressOverlayMode mode_ = ProgressOverlayMode::Indeterminate;
  std::string label_, detail_;
  Font labelFont_ = Font::boldSystem(16), detailFont_ = Font::boldSystem(12);
  std::shared_ptr<View> custom_;
  ProgressOverlayAnimation animation_ = ProgressOverlayAnimation::Fade;
  double progress_ = 0;
  bool removeOnHide_ = false, dim_ = false, square_ = false;
  double xOffset_ = 0, yOffset_ = 0, margin_ = 20, minShowTime_ = 0;
  Size minSize_;
  WeakRef<ProgressOverlayDelegate> delegate_;
  std::function<void()> completion_;
  bool shown_ = false, pendingHide_ = false;
};

// A short text message on screen for a duration (platform time), passing touches through.
class Toast : public View {
 public:
  Toast(std::string text, double seconds);
  ~Toast() override;

  // Shows `text` for `seconds` in `view` (the key window when null).
  static std::shared_ptr<Toast> show(std::string text, double seconds, View* view = nullptr);
  // The toasts on screen, oldest first.
  static std::vector<Toast*> shownToasts();

  const std::string& text() const { return text_; }
  double duration() const { return duration_; }
  bool isShown() const { return shown_; }
  void hide();

  std::string kind() const override { return "toast"; }
  std::string displayText() const override { return text_; }

 private:
  std::string text_;
  double duration_;
  bool shown_ = false;
};

}  // namespace lumo::platform
