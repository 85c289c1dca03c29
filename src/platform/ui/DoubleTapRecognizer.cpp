/*
 * Keeps one process-wide list that pairs views with double-tap actions, and delivers a double tap
 * by walking from the tapped view up through its superviews. The first view with an entry gets the
 * tap, with the point converted at each step up. The list holds views weakly, so attaching does
 * not keep a view alive.
 */
#include "platform/ui/DoubleTapRecognizer.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "platform/ui/ScrollView.h"
#include "platform/ui/View.h"

namespace lumo::platform {

namespace {

struct Attached {
  std::weak_ptr<View> view;
  DoubleTapRecognizer::Action action;
};

std::vector<Attached>& recognizers() {
  static std::vector<Attached> all;
  return all;
}

const DoubleTapRecognizer::Action* actionOf(const View& v) {
  // An expired entry locks to null and cannot match a view. With two entries for one view, the
  // earlier one wins.
  for (const auto& a : recognizers())
    if (a.view.lock().get() == &v) return &a.action;
  return nullptr;
}

}  // namespace

void DoubleTapRecognizer::attach(View& view, Action action) {
  auto& all = recognizers();
  // Dead entries are dropped here only, on the next attach.
  std::erase_if(all, [](const Attached& a) { return a.view.expired(); });
  all.push_back({view.weak_from_this(), std::move(action)});
}

bool DoubleTapRecognizer::isAttached(const View& view) {
  return actionOf(view) != nullptr;
}

bool DoubleTapRecognizer::doubleTap(View& view, Point at) {
  auto keep = view.weak_from_this().lock();
  for (View* v = &view; v; v = v->superview()) {
    if (const Action* found = actionOf(*v)) {
      auto holder = v->weak_from_this().lock();
      // Copied because the action may attach another recogniser, which can move the list's storage
      // and leave found dangling. holder likewise keeps the view alive during the call.
      const Action action = *found;
      action(*v, at);
      return true;
    }
    // The point in the parent's coordinates: the frame's origin, less the parent's scrolling.
    at.x += v->frame().x();
    at.y += v->frame().y();
    // A point (5, 5) in a child at (10, 100), inside a scroll view scrolled down by 80, becomes
    // (15, 25).
    if (auto* s = dynamic_cast<const ScrollView*>(v->superview())) {
      at.x -= s->contentOffset().x;
      at.y -= s->contentOffset().y;
    }
  }
  view.tap();
  view.tap();
  return false;
}

}  // namespace lumo::platform
