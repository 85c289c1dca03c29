#include "platform/ui/KeyboardAvoidingScrollView.h"

#include <algorithm>

#include "platform/core/NotificationCenter.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"

namespace lumo::platform {

namespace {

// `v`'s frame in the coordinates of its ancestor `top` (the screen's when null): frame origins
// summed up the tree, less the content offset of each scroll view on the way (its subviews'
// frames are in its content's coordinates).
Rect rectIn(const View& v, const View* top) {
  Point o = v.frame().origin;
  for (const View* p = v.superview(); p && p != top; p = p->superview()) {
    if (auto* s = dynamic_cast<const ScrollView*>(p)) {
      o.x -= s->contentOffset().x;
      o.y -= s->contentOffset().y;
    }
    o.x += p->frame().x();
    o.y += p->frame().y();
  }
  return Rect(o, v.frame().size);
}

bool takesText(const View& v) {
  return dynamic_cast<const TextField*>(&v) || dynamic_cast<const TextView*>(&v);
}

}  // namespace

KeyboardAvoidance::KeyboardAvoidance(ScrollView& view) : view_(view) {
  auto& nc = NotificationCenter::defaultCenter();
  auto avoid = [this](const Notification&) { this->avoid(); };
  nc.addObserver(this, kKeyboardWillShowNotification, avoid);
  nc.addObserver(this, kKeyboardDidShowNotification, avoid);
  // Moving between fields keeps the keyboard up: the newly edited field is scrolled to then.
  nc.addObserver(this, kTextFieldTextDidBeginEditingNotification, avoid);
  nc.addObserver(this, kTextViewTextDidBeginEditingNotification, avoid);
  nc.addObserver(this, kKeyboardWillHideNotification, [this](const Notification&) { restore(); });
}

KeyboardAvoidance::~KeyboardAvoidance() {
  NotificationCenter::defaultCenter().removeObserver(this);
}

double KeyboardAvoidance::coveredHeight() const {
  if (!Keyboard::isVisible() || !view_.window()) return 0;
  const Rect mine = rectIn(view_, nullptr);
  const double top = std::max(mine.y(), Keyboard::frame().y());
  return std::clamp(mine.maxY() - top, 0.0, mine.height());
}

void KeyboardAvoidance::avoid() {
  auto responder = Keyboard::firstResponder();
  if (!responder || !takesText(*responder) || !responder->isDescendantOf(&view_)) return;
  const double covered = coveredHeight();
  if (covered <= 0) return;
  if (!savedInsets_) savedInsets_ = Saved{view_.contentInset(), view_.scrollIndicatorInsets()};
  EdgeInsets content = savedInsets_->content, indicators = savedInsets_->indicators;
  content.bottom += covered;
  indicators.bottom += covered;
  view_.setContentInset(content);
  view_.setScrollIndicatorInsets(indicators);
  // The field with the covered height below it: shown whole, the field sits above the keyboard.
  Rect r = rectIn(*responder, &view_);
  r.size.height = std::min(r.height() + covered, view_.frame().height());
  view_.scrollRectToVisible(r, true);
}

void KeyboardAvoidance::restore() {
  if (!savedInsets_) return;
  view_.setContentInset(savedInsets_->content);
  view_.setScrollIndicatorInsets(savedInsets_->indicators);
  savedInsets_.reset();
  // The content comes back within its range once the keyboard's room is gone.
  const Point o = view_.contentOffset(), mn = view_.minOffset(), mx = view_.maxOffset();
  const Point p{std::clamp(o.x, mn.x, mx.x), std::clamp(o.y, mn.y, mx.y)};
  if (!(p == o)) view_.setContentOffset(p, true);
}

}  // namespace lumo::platform
