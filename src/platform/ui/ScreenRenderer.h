#pragma once
// Renders what the key window shows as text: the top screen's title and bar buttons, labels,
// fields (value or placeholder, secure ones masked), buttons, switches, table rows by section,
// picker values, and the controls such an entry holds (a field's reader button); the panel that
// stands in for the keyboard (InputPanel); then, on top, overlays, toasts, action sheets and
// alerts. What it renders has passed terminalSafe: text from outside never reaches the terminal
// raw, whatever view holds it.
#include <string>

namespace lumo::platform {

class ScrollView;
class View;

class ScreenRenderer {
 public:
  static std::string render();
  // The lines for one view subtree (no bars, no overlays).
  static std::string renderView(View& v);
  // Whether a later sibling that takes touches lies over the whole of `v` (a page covering a
  // toolbar): nothing of `v` can be reached, so it is neither printed nor tapped.
  static bool coveredBySibling(View& v);
  // The first such sibling, or none.
  static View* coveringSibling(View& v);
  // Whether `v` shows at all (not hidden, not transparent; a field's side view as its mode says):
  // what does not show is neither printed nor tapped.
  static bool isShown(const View& v);
  // The page a paging scroll view shows, "2 of 3"; and the zoom of one that zooms, "2.0 (1.0 to
  // 3.0)": as the screen shows them and the driver reports a finger's change of them.
  static std::string pageText(const ScrollView& s);
  static std::string zoomText(const ScrollView& s);
};

}  // namespace lumo::platform
