/*
 * Keeps the view tree: parents own their subviews through shared pointers, and children hold a
 * plain pointer back. Insertion, removal and reordering edit that list, whose end is the front,
 * and tell a moved subtree when its window changes. Size changes flow down through the
 * autoresizing masks, while lookups, visibility and taps walk the same links up or down. Editing
 * state is not held here but in UiState, which names the one first responder for all views.
 */
#include "platform/ui/View.h"

#include <algorithm>

#include "platform/ui/Control.h"
#include "platform/ui/EventRecorder.h"
#include "platform/ui/UiState.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace lumo::platform {

// A child may outlive its parent when someone else holds it, so its back pointer is cleared here
// before it can dangle.
View::~View() {
  for (auto& v : subviews_) v->superview_ = nullptr;
}

namespace {
// Splits a change of `delta` between the flexible parts of one axis.
void resizeAxis(double delta, bool flexLead, bool flexSize, bool flexTrail, double& pos, double& len) {
  // Only the flexible parts share the change: with delta 30 and a flexible lead and size, pos and
  // len each grow by 15. A flexible trail takes its share by being left over, so nothing is
  // written for it.
  int parts = int(flexLead) + int(flexSize) + int(flexTrail);
  if (parts == 0 || delta == 0) return;
  double share = delta / parts;
  if (flexLead) pos += share;
  if (flexSize) len += share;
}
}  // namespace

void View::setFrame(Rect f) {
  double dw = f.width() - frame_.width();
  double dh = f.height() - frame_.height();
  frame_ = f;
  // A pure move ends here, since subviews are placed relative to this view and need no resizing.
  if (dw == 0 && dh == 0) return;
  for (auto& v : subviews_) {
    unsigned m = v->autoresizing_;
    if (m == 0) continue;
    Rect r = v->frame_;
    double x = r.x(), y = r.y(), w = r.width(), h = r.height();
    resizeAxis(dw, m & FlexibleLeftMargin, m & FlexibleWidth, m & FlexibleRightMargin, x, w);
    resizeAxis(dh, m & FlexibleTopMargin, m & FlexibleHeight, m & FlexibleBottomMargin, y, h);
    // Going through setFrame again carries the change on to the child's own subviews.
    v->setFrame(Rect(x, y, w, h));
  }
  setNeedsLayout();
}

// Only the origin changes: centre (50, 40) with size 20 x 10 gives origin (40, 35). No resizing or
// layout follows.
void View::setCenter(Point c) {
  frame_.origin = {c.x - frame_.width() / 2, c.y - frame_.height() / 2};
}

void View::detachChild(const View* v) {
  auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](auto& p) { return p.get() == v; });
  if (it != subviews_.end()) subviews_.erase(it);
}

void View::insertSubview(std::shared_ptr<View> v, size_t index) {
  // Refuses null, the view itself and any ancestor of this view, which would close the tree into a
  // loop and make the upward walks endless.
  if (!v || v.get() == this || isDescendantOf(v.get())) return;
  Window* oldWindow = v->window();
  if (v->superview_ == this) {
    detachChild(v.get());
  } else if (v->superview_) {
    v->superview_->detachChild(v.get());
  }
  v->superview_ = this;
  // Clamped after the detach, which may have shortened this list: re-adding the first of three
  // children asks for index 3, but only 2 is left as the end.
  index = std::min(index, subviews_.size());
  subviews_.insert(subviews_.begin() + static_cast<long>(index), v);
  v->didMoveToSuperview();
  if (v->window() != oldWindow) v->notifyMovedToWindow();
}

void View::addSubview(std::shared_ptr<View> v) {
  insertSubview(std::move(v), subviews_.size());
}

// When the sibling is not a child of this view, the new view goes to the front.
void View::insertSubviewBelow(std::shared_ptr<View> v, const View* sibling) {
  auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](auto& p) { return p.get() == sibling; });
  insertSubview(std::move(v), it == subviews_.end() ? subviews_.size() : size_t(it - subviews_.begin()));
}

void View::insertSubviewAbove(std::shared_ptr<View> v, const View* sibling) {
  auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](auto& p) { return p.get() == sibling; });
  insertSubview(std::move(v), it == subviews_.end() ? subviews_.size() : size_t(it - subviews_.begin()) + 1);
}

void View::removeFromSuperview() {
  if (!superview_) return;
  // The parent's list may hold the last strong reference, so detaching could otherwise destroy
  // this view in mid-call.
  auto keep = weak_from_this().lock();  // alive until the end of this call
  bool hadWindow = window() != nullptr;
  // Editing ends while the view is still in its window, so the field resigns with its superviews
  // in place.
  endEditing(true);
  superview_->detachChild(this);
  superview_ = nullptr;
  didMoveToSuperview();
  if (hadWindow) notifyMovedToWindow();
}

void View::bringSubviewToFront(const View* v) {
  auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](auto& p) { return p.get() == v; });
  if (it == subviews_.end()) return;
  // The copy keeps the view alive between the erase and the reinsertion.
  auto keep = *it;
  subviews_.erase(it);
  subviews_.push_back(keep);
}

void View::sendSubviewToBack(const View* v) {
  auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](auto& p) { return p.get() == v; });
  if (it == subviews_.end()) return;
  auto keep = *it;
  subviews_.erase(it);
  subviews_.insert(subviews_.begin(), keep);
}

bool View::isDescendantOf(const View* v) const {
  for (const View* p = this; p; p = p->superview_)
    if (p == v) return true;
  return false;
}

// Depth first, this view before its subviews and back to front, so the first match wins when a tag
// is used twice.
View* View::viewWithTag(int t) {
  if (tag_ == t) return this;
  for (auto& v : subviews_)
    if (View* f = v->viewWithTag(t)) return f;
  return nullptr;
}

View* View::findOutlet(const std::string& name) {
  if (name.empty()) return nullptr;
  if (outlet_ == name) return this;
  for (auto& v : subviews_)
    if (View* f = v->findOutlet(name)) return f;
  return nullptr;
}

// Only the topmost ancestor counts; a tree whose root is not a Window yields null.
Window* View::window() const {
  const View* p = this;
  while (p->superview_) p = p->superview_;
  return const_cast<Window*>(dynamic_cast<const Window*>(p));
}

ViewController* View::owningController() const {
  for (const View* p = this; p; p = p->superview_)
    if (p->controller_) return p->controller_;
  return nullptr;
}

// One hidden or nearly transparent ancestor (alpha 0.01 or less) is enough to hide the view, and
// the chain must end in a Window.
bool View::isVisible() const {
  const View* p = this;
  for (; p; p = p->superview_) {
    if (p->hidden_ || p->alpha_ <= 0.01) return false;
    if (!p->superview_) break;
  }
  return dynamic_cast<const Window*>(p) != nullptr;
}

bool View::isEffectivelyInteractive() const {
  for (const View* p = this; p; p = p->superview_)
    if (!p->interaction_ || p->hidden_ || p->alpha_ <= 0.01) return false;
  return true;
}

void View::layoutIfNeeded() {
  if (needsLayout_) {
    // Cleared before the call, so that a layout request made during layoutSubviews survives for a
    // later pass.
    needsLayout_ = false;
    layoutSubviews();
  }
  for (auto& v : subviews_) v->layoutIfNeeded();
}

void View::sizeToFit() {
  Size s = sizeThatFits(frame_.size);
  setFrame(Rect(frame_.origin, s));
}

bool View::isFirstResponder() const {
  auto fr = UiState::get().firstResponder.lock();
  return fr.get() == this;
}

// Returns true when nothing inside this view is being edited. A field may refuse to resign, but
// with force the first responder is cleared anyway and the result is true.
bool View::endEditing(bool force) {
  auto fr = UiState::get().firstResponder.lock();
  if (!fr || !fr->isDescendantOf(this)) return true;
  bool ok = fr->resignResponder(force);
  if (force && UiState::get().firstResponder.lock() == fr) UiState::get().firstResponder.reset();
  return ok || force;
}

void View::tap() {
  auto keep = weak_from_this().lock();
  // For a view that is not a control and does not keep its taps, the nearest view up the chain
  // with tap handlers takes the tap, and no touches are sent. Otherwise the touch pair below runs.
  if (!dynamic_cast<Control*>(this) && !keepsTapFromGestures()) {
    for (View* p = this; p; p = p->superview_) {
      if (p->tapHandlers_.empty()) continue;
      auto holder = p->weak_from_this().lock();
      // Handlers run from a copy, with their view held, because one may change the handler list or
      // remove the view.
      auto handlers = p->tapHandlers_;
      for (auto& h : handlers) h(*p);
      return;
    }
  }
  touchesBegan();
  touchesEnded();
}

void View::animate(double duration, const std::function<void()>& animations,
                   const std::function<void(bool)>& completion, double delay) {
  (void)delay;
  animate(duration, AnimationCurve::EaseInOut, animations, completion);
}

void View::animate(double duration, AnimationCurve curve, const std::function<void()>& animations,
                   const std::function<void(bool)>& completion) {
  static const char* const curves[] = {"ease-in-out", "ease-in", "ease-out", "linear"};
  EventRecorder::record("animation", {}, std::to_string(duration) + " s " + curves[static_cast<int>(curve)],
                        true);
  // The changes and then the completion run before this call returns; duration and curve are only
  // recorded.
  if (animations) animations();
  if (completion) completion(true);
}

void View::addPushTransition(double duration, bool fromLeft, const std::string& key) {
  EventRecorder::record("transition", key,
                        std::string("push from ") + (fromLeft ? "left " : "right ") +
                            std::to_string(duration) + " s default" +
                            (outlet_.empty() ? "" : " on " + outlet_),
                        true);
}

// Draws at once rather than marking the view; outside a window nothing is drawn, and joining one
// draws it then.
void View::setNeedsDisplay() {
  if (window()) drawRect(bounds());
}

void View::notifyMovedToWindow() {
  didMoveToWindow();
  if (window()) drawRect(bounds());
  // Iterates over a copy, since a child's didMoveToWindow may add or remove siblings.
  for (auto& v : std::vector<std::shared_ptr<View>>(subviews_)) v->notifyMovedToWindow();
}

}  // namespace lumo::platform
