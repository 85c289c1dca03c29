#pragma once
// The platform's two-tap gesture recogniser: attached to a view, a double tap on the view or on a
// view inside it runs the recogniser's action with the tapped point in the view's coordinates.
#include <functional>

#include "platform/ui/Geometry.h"

namespace lumo::platform {

class View;

class DoubleTapRecognizer {
 public:
  using Action = std::function<void(View& view, Point at)>;
  // Attaches a recogniser to `view`; it lives as long as the view.
  static void attach(View& view, Action action);
  static bool isAttached(const View& view);
  // A finger taps twice at `at` (in `view`'s own coordinates: its visible area, scrolling
  // counted). The nearest view up the tree with a recogniser gets the point in its coordinates;
  // with none, the double tap is two single taps. False when no recogniser took it.
  static bool doubleTap(View& view, Point at);
};

}  // namespace lumo::platform
