/*
 * Declares six light widgets that keep their state in plain fields and show it as text through
 * kind() and displayText(). Four derive from Control and can therefore send actions; the activity
 * indicator and the progress bar derive from View and only show state. Program code uses the
 * setters, which send no ValueChanged, while simulated touches go through the user* methods.
 * Setters that narrow a range also correct the value that depends on it, so the order of calls can
 * decide the result.
 */
#pragma once
// Small controls: segmented control, stepper, switch, page control, activity indicator and
// progress bar. The user* operations are what a finger does; they send ValueChanged.
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Control.h"
#include "platform/ui/Image.h"

namespace lumo::platform {

// A row of segments with at most one selected. Inserting and removing adjust selected_, so that it
// keeps naming the same segment or becomes kNoSegment.
class SegmentedControl : public Control {
 public:
  static constexpr int kNoSegment = -1;
  using Control::Control;
  explicit SegmentedControl(std::vector<std::string> titles);

  int numberOfSegments() const { return static_cast<int>(segments_.size()); }
  // The animated flag changes nothing here: the segment is in place when the call returns. The
  // same holds for removal.
  void insertSegmentWithTitle(const std::string& title, int index, bool animated = false);
  void removeSegmentAtIndex(int index, bool animated = false);
  void removeAllSegments();
  // An index out of range gives an empty string, and the setters below ignore such an index.
  std::string titleForSegmentAtIndex(int index) const;
  void setTitle(const std::string& title, int index);
  void setImage(ImageRef img, int index);
  void setEnabledForSegmentAtIndex(bool enabled, int index);
  bool isEnabledForSegmentAtIndex(int index) const;
  int selectedSegmentIndex() const { return selected_; }
  void setSelectedSegmentIndex(int i);
  bool isMomentary() const { return momentary_; }
  void setMomentary(bool m) { momentary_ = m; }

  // True means that an enabled segment was hit, not that an action was sent: hitting the selected
  // segment again returns true without ValueChanged.
  bool userSelectSegment(int index);
  std::string kind() const override { return "segments"; }
  std::string displayText() const override;

 private:
  // Title and picture can both be set; displayText() prefers the title.
  struct Segment {
    std::string title;
    ImageRef image;
    bool enabled = true;
  };
  std::vector<Segment> segments_;
  // Either kNoSegment or a valid index into segments_.
  int selected_ = kNoSegment;
  bool momentary_ = false;
};

// A number moved in fixed steps between two limits. Changing a limit passes the value through
// setValue() again, so it follows the new range.
class Stepper : public Control {
 public:
  using Control::Control;
  double value() const { return value_; }
  void setValue(double v);
  double minimumValue() const { return min_; }
  // When moving to a higher range, the order of the two limits does not matter for a value below
  // it: going from 0..100 to 200..300 with value 50 ends at 200 either way.
  void setMinimumValue(double v) {
    min_ = v;
    setValue(value_);
  }
  double maximumValue() const { return max_; }
  void setMaximumValue(double v) {
    max_ = v;
    setValue(value_);
  }
  double stepValue() const { return step_; }
  void setStepValue(double v) {
    // A zero or negative step is ignored and the old one stays. userIncrement() relies on this: it
    // checks only the upper limit because a step cannot go down.
    if (v > 0) step_ = v;
  }
  bool wraps() const { return wraps_; }
  void setWraps(bool w) { wraps_ = w; }
  bool isContinuous() const { return continuous_; }
  void setContinuous(bool c) { continuous_ = c; }
  bool autorepeat() const { return autorepeat_; }
  void setAutorepeat(bool a) { autorepeat_ = a; }

  // False when the control is disabled, or when the step would pass the limit and wrapping is off;
  // the value then stays and no action is sent.
  bool userIncrement();
  bool userDecrement();
  std::string kind() const override { return "stepper"; }
  std::string displayText() const override;

 private:
  double value_ = 0, min_ = 0, max_ = 100, step_ = 1;
  bool wraps_ = false, continuous_ = true, autorepeat_ = true;
};

class Switch : public Control {
 public:
  using Control::Control;
  bool isOn() const { return on_; }
  // Sends no ValueChanged, so a screen can load a stored setting without running its own handler.
  void setOn(bool on, bool animated = false) { on_ = on; }
  std::optional<Color> onTintColor() const { return onTint_; }
  void setOnTintColor(std::optional<Color> c) { onTint_ = c; }

  // A tap flips the switch.
  void touchesEnded() override;
  bool userToggle();
  std::string kind() const override { return "switch"; }
  std::string displayText() const override { return on_ ? "on" : "off"; }

 private:
  bool on_ = false;
  std::optional<Color> onTint_;
};

// A row of page dots. The current page stays within 0 and the last page, and is 0 when there are
// no pages.
class PageControl : public Control {
 public:
  using Control::Control;
  int numberOfPages() const { return pages_; }
  void setNumberOfPages(int n);
  int currentPage() const { return current_; }
  // Clamped to the pages that exist now, so set the number of pages first: with none set, asking
  // for page 3 gives 0.
  void setCurrentPage(int p);
  bool hidesForSinglePage() const { return hidesSingle_; }
  void setHidesForSinglePage(bool h) { hidesSingle_ = h; }
  std::optional<Color> pageIndicatorTintColor() const { return tint_; }
  void setPageIndicatorTintColor(std::optional<Color> c) { tint_ = c; }
  std::optional<Color> currentPageIndicatorTintColor() const { return currentTint_; }
  void setCurrentPageIndicatorTintColor(std::optional<Color> c) { currentTint_ = c; }

  // A touch on a dot: selects its page and sends ValueChanged.
  virtual bool userSelectPage(int p);
  std::string kind() const override { return "pages"; }
  std::string displayText() const override;

 private:
  int pages_ = 0, current_ = 0;
  bool hidesSingle_ = false;
  std::optional<Color> tint_, currentTint_;
};

enum class ActivityIndicatorStyle { WhiteLarge, White, Gray };

// Ties visibility to animation: starting shows the view, and stopping hides it only while
// hidesWhenStopped() is true.
class ActivityIndicatorView : public View {
 public:
  explicit ActivityIndicatorView(ActivityIndicatorStyle style = ActivityIndicatorStyle::White);
  ActivityIndicatorStyle style() const { return style_; }
  // The frame is sized from the style in the constructor only; a later change keeps the frame.
  void setStyle(ActivityIndicatorStyle s) { style_ = s; }
  void startAnimating();
  void stopAnimating();
  bool isAnimating() const { return animating_; }
  bool hidesWhenStopped() const { return hidesWhenStopped_; }
  void setHidesWhenStopped(bool h);
  std::string kind() const override { return "activity"; }
  std::string displayText() const override { return animating_ ? "…" : ""; }

 private:
  ActivityIndicatorStyle style_;
  bool animating_ = false, hidesWhenStopped_ = true;
};

class ProgressView : public View {
 public:
  using View::View;
  double progress() const { return progress_; }
  // Clamped to 0..1, so 1.5 is stored as 1. The animated flag has no effect on the stored value.
  void setProgress(double p, bool animated = false);
  std::optional<Color> progressTintColor() const { return tint_; }
  void setProgressTintColor(std::optional<Color> c) { tint_ = c; }
  std::string kind() const override { return "progress"; }
  std::string displayText() const override;

 private:
  double progress_ = 0;
  std::optional<Color> tint_;
};

}  // namespace lumo::platform
