/*
 * Implements how the small controls change state. The setters clamp or check their input against
 * the current range and send no action. The user* methods refuse with false when the control is
 * disabled; otherwise they store the new state before sendActions(ValueChanged), so a handler that
 * reads the control sees the new value. The displayText() methods turn the same state into text.
 */
#include "platform/ui/Controls.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/EventRecorder.h"

namespace lumo::platform {

SegmentedControl::SegmentedControl(std::vector<std::string> titles) {
  for (auto& t : titles) segments_.push_back({t, nullptr, true});
  // Sixty points per title, with room for at least one: three titles give a width of 180, an empty
  // list 60.
  setFrame(Rect(0, 0, 60.0 * std::max<size_t>(titles.size(), 1), 29));
}

void SegmentedControl::insertSegmentWithTitle(const std::string& title, int index, bool) {
  // An index past the end appends and a negative one inserts at the front.
  index = std::clamp(index, 0, numberOfSegments());
  segments_.insert(segments_.begin() + index, Segment{title, nullptr, true});
  // Keeps the same segment selected: with segment 1 selected, inserting at 0 moves the selection
  // to 2. kNoSegment is below the clamped index, so it stays as it is.
  if (selected_ >= index) ++selected_;
}

void SegmentedControl::removeSegmentAtIndex(int index, bool) {
  if (index < 0 || index >= numberOfSegments()) return;
  segments_.erase(segments_.begin() + index);
  // Removing the selected segment clears the selection; removing an earlier one shifts it, so
  // selection 2 becomes 1 when segment 0 goes.
  if (selected_ == index)
    selected_ = kNoSegment;
  else if (selected_ > index)
    --selected_;
}

void SegmentedControl::removeAllSegments() {
  segments_.clear();
  selected_ = kNoSegment;
}

std::string SegmentedControl::titleForSegmentAtIndex(int i) const {
  return i >= 0 && i < numberOfSegments() ? segments_[static_cast<size_t>(i)].title : std::string{};
}

void SegmentedControl::setTitle(const std::string& title, int i) {
  if (i >= 0 && i < numberOfSegments()) segments_[static_cast<size_t>(i)].title = title;
}

void SegmentedControl::setImage(ImageRef img, int i) {
  if (i >= 0 && i < numberOfSegments()) segments_[static_cast<size_t>(i)].image = std::move(img);
}

void SegmentedControl::setEnabledForSegmentAtIndex(bool e, int i) {
  if (i >= 0 && i < numberOfSegments()) segments_[static_cast<size_t>(i)].enabled = e;
}

bool SegmentedControl::isEnabledForSegmentAtIndex(int i) const {
  return i >= 0 && i < numberOfSegments() && segments_[static_cast<size_t>(i)].enabled;
}

void SegmentedControl::setSelectedSegmentIndex(int i) {
  // An index out of range clears the selection instead of being ignored.
  selected_ = (i >= 0 && i < numberOfSegments()) ? i : kNoSegment;
}

bool SegmentedControl::userSelectSegment(int i) {
  if (!isEnabled() || !isEnabledForSegmentAtIndex(i)) return false;
  // A handler may drop the last owner of this control, and momentary_ is still read after the
  // actions. lock() gives null instead of throwing when no shared_ptr owns the control.
  auto keep = weak_from_this().lock();
  bool changed = selected_ != i;
  selected_ = i;
  EventRecorder::record("segment.select", outletName(), titleForSegmentAtIndex(i));
  // Choosing the selected segment again is recorded but sends no action, unless the control is
  // momentary.
  if (changed || momentary_) sendActions(ValueChanged);
  // Reset only after the actions, so that handlers can still read which segment was hit.
  if (momentary_) selected_ = kNoSegment;
  return true;
}

std::string SegmentedControl::displayText() const {
  std::string out;
  for (int i = 0; i < numberOfSegments(); ++i) {
    if (i) out += " ";
    auto& s = segments_[static_cast<size_t>(i)];
    // The picture's description stands in only when the title is empty. With the second of three
    // selected the result reads "A (B) C".
    std::string t = s.title.empty() && s.image ? s.image->describe() : s.title;
    out += i == selected_ ? "(" + t + ")" : t;
  }
  return out;
}

void Stepper::setValue(double v) {
  // std::clamp needs ordered bounds. While min_ is above max_ the upper bound becomes min_, so the
  // value settles on min_.
  value_ = std::clamp(v, min_, std::max(min_, max_));
}

bool Stepper::userIncrement() {
  if (!isEnabled()) return false;
  double next = value_ + step_;
  // The small tolerance absorbs rounding: three steps of 0.1 give slightly more than 0.3 and must
  // still reach a maximum of 0.3. A real overshoot is not shortened: 95 plus 10 with maximum 100
  // is refused, or wraps to min_.
  if (next > max_ + 1e-9) {
    if (!wraps_) return false;
    next = min_;
  }
  value_ = next;
  sendActions(ValueChanged);
  return true;
}

bool Stepper::userDecrement() {
  if (!isEnabled()) return false;
  double next = value_ - step_;
  if (next < min_ - 1e-9) {
    if (!wraps_) return false;
    next = max_;
  }
  value_ = next;
  sendActions(ValueChanged);
  return true;
}

std::string Stepper::displayText() const {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", value_);
  return std::string("- ") + buf + " +";
}

void Switch::touchesEnded() {
  Control::touchesEnded();
  if (isEnabled()) {
    on_ = !on_;
    sendActions(ValueChanged);
  }
}

bool Switch::userToggle() {
  if (!isEnabled()) return false;
  // on_ is not touched here; the flip is left to touchesEnded(), so that a tap and this call share
  // one path.
  tap();
  return true;
}

void PageControl::setNumberOfPages(int n) {
  pages_ = std::max(0, n);
  // Pulls the current page back when pages vanish: page 4 becomes 2 when three remain. The inner
  // max keeps the upper bound at 0 when there are no pages.
  current_ = std::clamp(current_, 0, std::max(0, pages_ - 1));
}

void PageControl::setCurrentPage(int p) {
  current_ = std::clamp(p, 0, std::max(0, pages_ - 1));
}

bool PageControl::userSelectPage(int p) {
  // Unlike setCurrentPage(), an index out of range is refused, not clamped. Selecting the current
  // page again still sends the action.
  if (!isEnabled() || p < 0 || p >= pages_) return false;
  current_ = p;
  sendActions(ValueChanged);
  return true;
}

std::string PageControl::displayText() const {
  if (pages_ == 0 || (hidesSingle_ && pages_ == 1)) return {};
  std::string out;
  for (int i = 0; i < pages_; ++i) out += i == current_ ? "●" : "○";
  return out;
}

ActivityIndicatorView::ActivityIndicatorView(ActivityIndicatorStyle style)
    : View(Rect(0, 0, style == ActivityIndicatorStyle::WhiteLarge ? 37 : 20,
                style == ActivityIndicatorStyle::WhiteLarge ? 37 : 20)),
      style_(style) {
  // A new indicator is not animating and hides when stopped by default, so it must start hidden.
  setHidden(true);
}

void ActivityIndicatorView::startAnimating() {
  animating_ = true;
  setHidden(false);
}

void ActivityIndicatorView::stopAnimating() {
  animating_ = false;
  if (hidesWhenStopped_) setHidden(true);
}

void ActivityIndicatorView::setHidesWhenStopped(bool h) {
  hidesWhenStopped_ = h;
  // A running indicator stays visible; the new setting takes effect at the next stopAnimating().
  if (!animating_) setHidden(h);
}

void ProgressView::setProgress(double p, bool) {
  progress_ = std::clamp(p, 0.0, 1.0);
}

std::string ProgressView::displayText() const {
  // Rounding matters because 0.29 * 100 is slightly below 29 in floating point, and a plain cast
  // would show 28%.
  return std::to_string(static_cast<int>(std::lround(progress_ * 100))) + "%";
}

}  // namespace lumo::platform
