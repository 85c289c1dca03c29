/*
 * Operates the screen as a finger and a keyboard would, and says in words what came of it. A query
 * is matched against outlet names and shown texts in the visible view trees, front to back, and
 * the view found is generally checked for being covered, hidden or disabled before the action is
 * passed to it. Failures come back as a DriverResult with a sentence to read. An action can run
 * handlers that close the very screen it acts on, so several methods hold a strong reference to
 * the view while they work. Alerts, sheets and overlays are asked about through blockedBy(), which
 * most of the actions consult first.
 */
#include "platform/ui/UiDriver.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "platform/ui/Button.h"
#include "platform/ui/Controls.h"
#include "platform/ui/DoubleTapRecognizer.h"
#include "platform/ui/DrawingView.h"
#include "platform/ui/EdgeSwipeBack.h"
#include "platform/ui/EventRecorder.h"
#include "platform/ui/InputPanel.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/KeyboardView.h"
#include "platform/ui/ProgressOverlay.h"
#include "platform/ui/ScreenRenderer.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TextView.h"
#include "platform/ui/UiState.h"

namespace lumo::platform {

namespace {

// Windows front to back: an input panel (where the keyboard comes), the key window, then the
// others from the last shown.
std::vector<Window*> windowsFrontToBack() {
  std::vector<Window*> out;
  if (auto* panel = InputPanel::shown()) out.push_back(panel);
  if (auto* k = Window::keyWindow(); k && !k->isHidden()) out.push_back(k);
  // The key window was added above, so the loop skips it to avoid listing it twice. With the
  // visible windows A, K, B in the list and K the key window, the part after the panel is K, B, A.
  auto all = Window::windows();
  for (auto it = all.rbegin(); it != all.rend(); ++it)
    if (!(*it)->isHidden() && it->get() != Window::keyWindow()) out.push_back(it->get());
  return out;
}

// The action sheet in front of everything (no alert over it), or null.
ActionSheet* frontMostSheet() {
  auto& st = UiState::get();
  if (st.sheets.empty()) return nullptr;
  ActionSheet* sheet = st.sheets.back().get();
  // The higher order is in front: a sheet of order 5 under an alert of order 7 does not count,
  // over an alert of order 3 it does. Comparing the last of each list is enough as long as both
  // lists are kept in order.
  if (!st.alerts.empty() && st.alerts.back()->order() > sheet->order()) return nullptr;
  return sheet;
}

// Where a finger can look for a view, front to back: the views a front sheet holds (a picker on
// a sheet), then the windows.
std::vector<View*> rootsFrontToBack() {
  std::vector<View*> out;
  if (auto* sheet = frontMostSheet()) out.push_back(sheet);
  for (auto* w : windowsFrontToBack()) out.push_back(w);
  return out;
}

// Whether `v` lies on the front sheet, where the sheet does not cover it.
bool onFrontSheet(const View& v) {
  auto* sheet = frontMostSheet();
  // Climbs from the view through its superviews; the sheet itself counts as being on the sheet.
  // With no front sheet the loop does not run and the answer is false.
  for (const View* p = &v; sheet && p; p = p->superview())
    if (p == sheet) return true;
  return false;
}

bool shows(const View& v) {
  return ScreenRenderer::isShown(v);
}

// Visits a view before its children, depth first, and leaves out the whole subtree of a view that
// is not shown. A false from `visit` skips only the children of that view, not its siblings, so a
// caller that wants to stop early must keep a flag of its own. The list of subviews is copied, so
// a change to it during a visit does not upset the loop.
void walk(View& v, const std::function<bool(View&)>& visit) {
  if (!shows(v)) return;
  if (!visit(v)) return;
  auto subs = v.subviews();
  for (auto& s : subs) walk(*s, visit);
}

// Why a field whose input view is a panel of its own (a date picker) takes no typing.
std::string panelOnly(const TextField& field) {
  const bool dates = field.inputView() && field.inputView()->kind() == "datepicker";
  return "\"" + field.outletName() + "\" takes its value from its " + (dates ? "date panel" : "panel") +
         ", not from typed keys: tap it, " +
         (dates ? "turn the panel (date YYYY-MM-DD)" : "choose on the panel") +
         ", then the panel's done button";
}

// The match is exact and case-sensitive, with no trimming and no partial hits. After the displayed
// text come the texts it may hide: the real value of a masked field, or the placeholder of a field
// that is filled.
bool matchesText(View& v, const std::string& q) {
  if (v.displayText() == q) return true;
  if (auto* b = dynamic_cast<Button*>(&v)) return b->currentTitle() == q;
  if (auto* f = dynamic_cast<TextField*>(&v)) return f->placeholder() == q || f->text() == q;
  if (auto* s = dynamic_cast<SearchBar*>(&v)) return s->placeholder() == q || s->text() == q;
  return false;
}

// Whether a tap on `v` reaches something that acts on it.
bool handlesTap(View* v) {
  // The view itself or any ancestor will do, so a label inside something tappable counts as
  // tappable.
  for (; v; v = v->superview())
    if (v->respondsToTap()) return true;
  return false;
}

// Whether a later sibling that is shown covers the whole of `v` (a finger cannot reach it).
void collectBars(View& root, std::vector<BarButtonItemRef>& out) {
  // Items are added in the order the bars are met, left before right, and spacers or null entries
  // are passed on for the caller to skip. A toolbar lying under a sibling gives nothing, as its
  // items could not be touched.
  walk(root, [&](View& v) {
    if (auto* bar = dynamic_cast<NavigationBar*>(&v)) {
      if (auto item = bar->topItem()) {
        for (auto& i : item->leftBarButtonItems()) out.push_back(i);
        for (auto& i : item->rightBarButtonItems()) out.push_back(i);
      }
    } else if (auto* tb = dynamic_cast<Toolbar*>(&v); tb && !ScreenRenderer::coveredBySibling(*tb)) {
      for (auto& i : tb->items()) out.push_back(i);
    }
    return true;
  });
}

// What a scroll view is called in a report: its outlet name, else its kind.
std::string scrollName(const ScrollView& s) {
  return s.outletName().empty() ? s.kind() : s.outletName();
}

// Rounds halves away from zero: 10.5 becomes 11 and -0.5 becomes -1.
int roundedPoints(double v) {
  return static_cast<int>(std::lround(v));
}

// Where a scroll view rests, as a report says it: the page of a paging view, else the points it
// shows of its content.
std::string scrollPlace(const ScrollView& s, bool sideways) {
  // A view 480 points high at offset 100 over 1000 points of content reads "it shows 100 to 580 of
  // 1000 points". The page wording is kept for sideways moves of a paging view with a width above
  // zero.
  const Point o = s.contentOffset();
  const double w = s.frame().width(), h = s.frame().height();
  if (s.isPagingEnabled() && sideways && w > 0) {
    return "page " + ScreenRenderer::pageText(s);
  }
  if (sideways)
    return "it shows " + std::to_string(roundedPoints(o.x)) + " to " +
           std::to_string(roundedPoints(o.x + w)) + " of " +
           std::to_string(roundedPoints(s.contentSize().width)) + " points across";
  return "it shows " + std::to_string(roundedPoints(o.y)) + " to " + std::to_string(roundedPoints(o.y + h)) +
         " of " + std::to_string(roundedPoints(s.contentSize().height)) + " points";
}

// The zoom and offset of every scroll view shown, to tell what a gesture changed.
struct ScrollState {
  // Weak, because the gesture may remove the view before the states are compared.
  std::weak_ptr<View> view;
  double zoom;
  Point offset;
};

std::vector<ScrollState> scrollStates(const std::vector<View*>& roots) {
  std::vector<ScrollState> out;
  for (auto* root : roots)
    walk(*root, [&](View& v) {
      if (auto* s = dynamic_cast<ScrollView*>(&v))
        out.push_back({s->weak_from_this(), s->zoomScale(), s->contentOffset()});
      return true;
    });
  return out;
}

}  // namespace

std::shared_ptr<Window> UiDriver::showRoot(ViewControllerRef root, bool inNavigation) {
  auto window = std::make_shared<Window>();
  // A root that is already a navigation controller is shown as it is, not wrapped in a second one.
  if (inNavigation && !dynamic_cast<NavigationController*>(root.get()))
    root = std::make_shared<NavigationController>(root);
  window->setRootViewController(root);
  window->makeKeyAndVisible();
  return window;
}

ViewController* UiDriver::topScreen() const {
  auto* w = window();
  return w ? w->topViewController() : nullptr;
}

NavigationController* UiDriver::topNavigationController() const {
  auto* top = topScreen();
  if (!top) return nullptr;
  // A top screen inside a navigation controller gives that controller; the cast below covers a top
  // screen that is one itself and has none above it.
  if (auto* nav = top->navigationController()) return nav;
  return dynamic_cast<NavigationController*>(top);
}

std::vector<std::string> UiDriver::navigationStack() const {
  std::vector<std::string> out;
  if (auto* nav = topNavigationController())
    for (auto& vc : nav->viewControllers()) out.push_back(vc->className());
  else if (auto* top = topScreen())
    out.push_back(top->className());
  return out;
}

// Name matches come before all text matches, whichever window they are in, and each group keeps
// the order of the walk. A view that matches in both ways is listed once, as a name match.
std::vector<View*> UiDriver::findAll(const std::string& query) const {
  std::vector<View*> byName, byText;
  for (auto* w : rootsFrontToBack()) {
    walk(*w, [&](View& v) {
      if (!v.outletName().empty() && v.outletName() == query)
        byName.push_back(&v);
      else if (matchesText(v, query))
        byText.push_back(&v);
      return dynamic_cast<SearchBar*>(&v) == nullptr;  // a search bar's field is the bar
    });
  }
  byName.insert(byName.end(), byText.begin(), byText.end());
  return byName;
}

// If a plain label "Save" is met before a button "Save", the button is returned, because the label
// handles no tap. When none of the matches does, the first one is returned, so callers can still
// read it or explain why it cannot be used.
View* UiDriver::find(const std::string& query) const {
  auto all = findAll(query);
  if (all.empty()) return nullptr;
  // Prefer something a finger can use.
  for (auto* v : all)
    if (handlesTap(v)) return v;
  return all.front();
}

View* UiDriver::firstOfKind(const std::string& kind) const {
  View* found = nullptr;
  for (auto* w : rootsFrontToBack()) {
    walk(*w, [&](View& v) {
      // walk() has no way to stop outright, so once a view is found the remaining visits return at
      // once and the first match stays.
      if (found) return false;
      if (v.kind() == kind) {
        found = &v;
        return false;
      }
      return true;
    });
    if (found) break;
  }
  return found;
}

BarButtonItemRef UiDriver::findBarItem(const std::string& query) const {
  std::vector<BarButtonItemRef> items;
  if (auto* top = topScreen()) {
    auto& ni = top->navigationItem();
    // The items of the top screen are listed before those found by walking the windows, so they
    // win when two items share a title. Duplicates between the two sources do no harm, since the
    // first match is returned.
    if (auto* nav = top->navigationController(); nav && !nav->isNavigationBarHidden()) {
      for (auto& i : ni.leftBarButtonItems()) items.push_back(i);
      if (auto back = nav->backButtonItem()) items.push_back(back);
      for (auto& i : ni.rightBarButtonItems()) items.push_back(i);
      if (!nav->isToolbarHidden()) {
        for (auto& i : nav->toolbar().items()) items.push_back(i);
        for (auto& i : top->toolbarItems()) items.push_back(i);
      }
    }
  }
  for (auto* w : windowsFrontToBack()) collectBars(*w, items);
  for (auto& i : items) {
    // The lists can hold null entries and spacers, neither of which can be tapped.
    if (!i || i->isSpace()) continue;
    if (i->displayTitle() == query ||
        (i->systemItem() && BarButtonItem::systemName(*i->systemItem()) == query))
      return i;
  }
  return nullptr;
}

// Gives a description of what takes the touches, or an empty string when nothing does. Between a
// sheet and an alert the one with the higher order is named; overlays are looked at only when
// there is neither. An overlay that lets touches through does not block.
std::string UiDriver::blockedBy() const {
  if (auto* s = frontSheet(); s && (!frontAlert() || s->order() > frontAlert()->order()))
    return "action sheet \"" + s->title() + "\"";
  if (auto* a = frontAlert()) return "alert \"" + a->title() + "\"";
  for (auto* o : ProgressOverlay::shownOverlays())
    if (o->isVisible() && o->isEffectivelyInteractive()) return "overlay \"" + o->displayText() + "\"";
  return {};
}

DriverResult UiDriver::checkTappable(const View& v) const {
  // A sheet blocks the screen behind it but not the views it holds, so a picker on the front sheet
  // stays within reach.
  if (auto b = blockedBy(); !b.empty() && !onFrontSheet(v))
    return DriverResult::fail("the screen is covered by " + b);
  if (!v.isVisible())
    return DriverResult::fail("\"" + v.outletName() + v.displayText() + "\" is not on screen");
  if (!v.isEffectivelyInteractive())
    return DriverResult::fail("\"" + v.outletName() + v.displayText() + "\" takes no touches");
  if (auto* c = dynamic_cast<const Control*>(&v); c && !c->isEnabled())
    return DriverResult::fail("\"" + v.outletName() + v.displayText() + "\" is disabled");
  return DriverResult::done();
}

// Climbs from a view that takes no touches to the nearest ancestor that does, and checks that one.
// A failure from the check therefore names the ancestor, not the view asked for.
DriverResult UiDriver::tap(View& v) {
  // The touch lands on the view, or on the first one beneath that takes touches.
  View* target = &v;
  while (target && !target->isUserInteractionEnabled()) target = target->superview();
  if (!target) return DriverResult::fail("\"" + v.outletName() + v.displayText() + "\" takes no touches");
  if (auto r = checkTappable(*target); !r) return r;
  // The tap may close the screen that owns the target; this keeps the target alive until its tap()
  // has returned.
  auto keep = target->weak_from_this().lock();
  // Recorded before the tap, so that whatever the handlers record comes after it.
  EventRecorder::record("tap", target->outletName().empty() ? target->displayText() : target->outletName());
  target->tap();
  return DriverResult::done();
}

DriverResult UiDriver::doubleTap(const std::string& query) {
  View* v = find(query);
  if (!v) return DriverResult::fail("no \"" + query + "\" on screen");
  if (auto r = checkTappable(*v); !r) return r;
  auto keep = v->weak_from_this().lock();
  EventRecorder::record("double-tap", v->outletName().empty() ? v->displayText() : v->outletName());
  // The finger lands in the view's middle, on the front-most view shown there that takes touches
  // (a picture page inside the pages a person sees), as on the phone.
  View* target = v;
  // In the view's own coordinates: a view of 200 by 100 is touched at 100,50.
  Point at{v->frame().width() / 2, v->frame().height() / 2};
  // Goes one level deeper on each round until no subview lies under the point. Subviews of a
  // scroll view are placed in its content, so its offset is added first: a touch at 160,200 with
  // an offset of 320,0 is 480,200 in the content, and a page whose frame starts at 320,0 receives
  // it as 160,200. Subviews are tried from the last, which lies in front, and the right and bottom
  // edges of a frame are outside it.
  for (bool deeper = true; deeper;) {
    deeper = false;
    Point inContent = at;
    if (auto* s = dynamic_cast<ScrollView*>(target)) {
      inContent.x += s->contentOffset().x;
      inContent.y += s->contentOffset().y;
    }
    const auto& subs = target->subviews();
    for (auto it = subs.rbegin(); it != subs.rend(); ++it) {
      View& sub = **it;
      const Rect f = sub.frame();
      if (!shows(sub) || !sub.isUserInteractionEnabled() || inContent.x < f.x() || inContent.y < f.y() ||
          inContent.x >= f.maxX() || inContent.y >= f.maxY())
        continue;
      target = &sub;
      at = {inContent.x - f.x(), inContent.y - f.y()};
      deeper = true;
      break;
    }
  }
  // With no recogniser there, the view named takes the two taps.
  bool recognised = false;
  // A recogniser on any ancestor of the view hit is enough, not just one on the view itself.
  for (View* p = target; p && !recognised; p = p->superview())
    recognised = DoubleTapRecognizer::isAttached(*p);
  if (!recognised) {
    target = v;
    at = {v->frame().width() / 2, v->frame().height() / 2};
  }
  // Must be taken before the gesture, as it is what the result is compared with.
  const auto before = scrollStates(rootsFrontToBack());
  if (!DoubleTapRecognizer::doubleTap(*target, at))
    return DriverResult::done("nothing there answers a double tap: two taps");
  // What the double tap changed: a zoom, then a move of the content.
  std::string changed;
  for (const auto& b : before) {
    auto view = b.view.lock();
    auto* s = dynamic_cast<ScrollView*>(view.get());
    if (!s) continue;
    std::string what;
    // A zoom can shift the offset as well, so a view that zoomed is reported by its zoom alone and
    // a move is told only when the zoom stayed the same.
    if (s->zoomScale() != b.zoom)
      what = scrollName(*s) + " zoomed " + (s->zoomScale() > b.zoom ? "in" : "out") + " to " +
             ScreenRenderer::zoomText(*s);
    else if (!(s->contentOffset() == b.offset))
      what = scrollName(*s) + " moved to " + std::to_string(roundedPoints(s->contentOffset().x)) + "," +
             std::to_string(roundedPoints(s->contentOffset().y));
    if (!what.empty()) changed += (changed.empty() ? "" : "; ") + what;
  }
  return DriverResult::done(changed.empty() ? "the double tap changed nothing shown" : changed);
}

DriverResult UiDriver::tapBarItem(BarButtonItem& item) {
  if (auto b = blockedBy(); !b.empty()) return DriverResult::fail("the screen is covered by " + b);
  if (!item.isEnabled()) return DriverResult::fail("\"" + item.displayTitle() + "\" is disabled");
  if (!item.tap()) return DriverResult::fail("\"" + item.displayTitle() + "\" does nothing");
  return DriverResult::done();
}

// Tries in turn a view whose tap is handled, a bar item, a view that nothing handles, a segment in
// the windows, and a segment in the title of the navigation bar. The first kind that matches
// decides the result, even if it then fails. A tappable view thus wins over a bar item of the same
// title, and a bar item over a plain label.
DriverResult UiDriver::tap(const std::string& query) {
  View* v = find(query);
  if (v && handlesTap(v)) return tap(*v);
  if (auto item = findBarItem(query)) {
    // An item of the top screen's navigation bar is out of reach under a shade laid over the bar.
    if (auto* top = topScreen()) {
      auto& ni = top->navigationItem();
      auto* nav = top->navigationController();
      // Only items of the top screen's navigation bar, its back button included, are tested for a
      // shade; an item found elsewhere, such as in a toolbar, goes straight to tapBarItem().
      const bool onBar = std::count(ni.leftBarButtonItems().begin(), ni.leftBarButtonItems().end(), item) ||
                         std::count(ni.rightBarButtonItems().begin(), ni.rightBarButtonItems().end(), item) ||
                         (nav && nav->backButtonItem() == item);
      if (auto covered = onBar ? barCoveredBy() : std::string(); !covered.empty())
        return DriverResult::fail(covered);
    }
    return tapBarItem(*item);
  }
  if (v) return tap(*v);
  // A segment of a segmented control, by its title.
  for (auto* w : windowsFrontToBack()) {
    SegmentedControl* control = nullptr;
    int index = -1;
    walk(*w, [&](View& candidate) {
      auto* segments = dynamic_cast<SegmentedControl*>(&candidate);
      // The test of `control` ends the loop at the first segment with the title, so `index` always
      // belongs to the control that was found.
      for (int i = 0; segments && !control && i < segments->numberOfSegments(); ++i)
        if (!segments->isHidden() && segments->titleForSegmentAtIndex(i) == query)
          control = segments, index = i;
      return control == nullptr;
    });
    if (!control) continue;
    if (auto r = checkTappable(*control); !r) return r;
    if (!control->userSelectSegment(index)) return DriverResult::fail("\"" + query + "\" is disabled");
    return DriverResult::done();
  }
  // A segment of the segmented control that stands as the top screen's title in the navigation bar.
  auto* top = topScreen();
  auto* nav = top ? top->navigationController() : nullptr;
  // Stays null without a navigation controller, with a hidden bar or with a title view of another
  // type, and the loop below then does not run.
  auto* title = top && nav && !nav->isNavigationBarHidden()
                    ? dynamic_cast<SegmentedControl*>(top->navigationItem().titleView().get())
                    : nullptr;
  for (int i = 0; title && !title->isHidden() && i < title->numberOfSegments(); ++i) {
    if (title->titleForSegmentAtIndex(i) != query) continue;
    if (auto b = blockedBy(); !b.empty()) return DriverResult::fail("the screen is covered by " + b);
    if (!title->userSelectSegment(i)) return DriverResult::fail("\"" + query + "\" is disabled");
    return DriverResult::done();
  }
  return DriverResult::fail("nothing called \"" + query + "\" on screen");
}

DriverResult UiDriver::type(View& target, const std::string& text) {
  // Allows the single paste for a field that asks for it; typeKeys() passes false and so sends
  // such a field its keys one by one.
  return typeInto(target, text, true);
}

DriverResult UiDriver::typeKeys(const std::string& query, const std::string& text) {
  View* v = find(query);
  if (!v) return DriverResult::fail("no field called \"" + query + "\" on screen");
  return typeInto(*v, text, false);
}

DriverResult UiDriver::typeKeys(View& field, const std::string& text) {
  return typeInto(field, text, false);
}

// Gets the focus, by a tap if the field lacks it, then cuts the text into inputs, sends them in
// order and counts what was taken. Keys that are refused do not make the result a failure: it is
// done, with a count such as "3/5 keys accepted", so a caller that needs all of them must read the
// count.
DriverResult UiDriver::typeInto(View& target, const std::string& text, bool pasteWhereTaken) {
  View* v = &target;
  // The inner field is what takes the focus and the keys, so the checks below are made on it and
  // not on the bar.
  if (auto* sb = dynamic_cast<SearchBar*>(v)) v = &sb->searchField();
  auto* field = dynamic_cast<TextField*>(v);
  auto* tv = dynamic_cast<TextView*>(v);
  if (!field && !tv) return DriverResult::fail("\"" + target.outletName() + "\" is not a text field");
  if (field && !field->takesTypedText()) return DriverResult::fail(panelOnly(*field));
  if (!v->isFirstResponder()) {
    if (auto r = tap(*v); !r) return r;
    if (!v->isFirstResponder())
      return DriverResult::fail("\"" + target.outletName() + "\" did not take the focus");
  }
  auto keep = v->weak_from_this().lock();
  // A field with a keyboard of its own is typed on with that keyboard's keys: a character that no
  // key of it types is refused, as a person could not type it.
  auto* ownKeyboard = field ? dynamic_cast<KeyboardView*>(field->inputView().get()) : nullptr;
  // Held for the whole loop: a key's handler may give the field another input view while the typer
  // of this one is still in use.
  auto keyboardKeep = field ? field->inputView() : nullptr;
  const KeyboardView::KeyTyper typer = ownKeyboard ? ownKeyboard->keyTyper() : nullptr;
  std::string notOnKeyboard;
  // A field that takes typing as one paste (an amount) gets the characters between the return and
  // delete keys as one replacement each; any other field key by key.
  const bool paste = !typer && pasteWhereTaken &&
                     (field ? field->delegate() && field->delegate()->textFieldTakesTypingAsPaste(*field)
                            : tv->delegate() && tv->delegate()->textViewTakesTypingAsPaste(*tv));
  std::vector<std::string> inputs;
  // Works on whole characters, not bytes, so a character of several bytes stays one key. The text
  // "12.50" followed by a return gives two inputs when pasted, the amount and the return, and six
  // when typed key by key.
  for (auto& ch : utf::characters(text)) {
    const bool key = ch == "\n" || ch == "\b";
    if (paste && !key && !inputs.empty() && inputs.back() != "\n" && inputs.back() != "\b")
      inputs.back() += ch;
    else
      inputs.push_back(ch);
  }
  size_t accepted = 0, keys = 0;
  for (auto& in : inputs) {
    // A paste counts by its characters, so a refused "12.50" is reported as 0/5 and not as 0/1.
    const size_t count = utf::characters(in).size();
    keys += count;
    // A field that formats its own text takes the key by changing the text itself and answers no.
    const std::string before = field ? field->text() : tv->text();
    bool ok;
    // Return has a meaning of its own only in a text field; in a text area it falls through to
    // insertText() and is typed as a line break.
    if (in == "\n" && field)
      ok = field->returnKey();
    else if (in == "\b")
      ok = field ? field->deleteBackward() : tv->deleteBackward();
    else if (typer) {
      ok = typer(in);
      if (!ok) notOnKeyboard += (notOnKeyboard.empty() ? "" : " ") + in;
    } else
      ok = field ? field->insertText(in) : tv->insertText(in);
    // A key counts when the call says yes, or when the text changed although it said no. Return is
    // left out of the second test, since its handler may change the text without having allowed
    // the key.
    if (ok || (in != "\n" && (field ? field->text() : tv->text()) != before)) accepted += count;
    // Typing ends when the field loses the focus, and the total then covers only the keys tried so
    // far. After a return the next key is still tried, and the loop ends there if the focus is
    // gone.
    if (!v->isFirstResponder() && in != "\n") break;
  }
  return DriverResult::done(std::to_string(accepted) + "/" + std::to_string(keys) + " keys accepted" +
                            (paste ? " (typed as one paste)" : "") +
                            (notOnKeyboard.empty() ? "" : "; on no key of its keyboard: " + notOnKeyboard));
}

DriverResult UiDriver::type(const std::string& query, const std::string& text) {
  View* v = find(query);
  if (!v) return DriverResult::fail("no field called \"" + query + "\" on screen");
  return type(*v, text);
}

DriverResult UiDriver::clearText(const std::string& query) {
  View* v = find(query);
  if (!v) return DriverResult::fail("no field called \"" + query + "\" on screen");
  View* f = v;
  if (auto* sb = dynamic_cast<SearchBar*>(v)) f = &sb->searchField();
  // Whatever `type` writes to: a text field (or a search bar's) or a text area.
  auto* field = dynamic_cast<TextField*>(f);
  auto* area = dynamic_cast<TextView*>(f);
  if (!field && !area) return DriverResult::fail("\"" + query + "\" is not a text field");
  if (!f->isFirstResponder()) {
    if (auto r = tap(*f); !r) return r;
    if (!f->isFirstResponder()) return DriverResult::fail("\"" + query + "\" did not take the focus");
  }
  auto keep = f->weak_from_this().lock();
  // A field filled from its panel has no delete key: its clear button empties it.
  if (field && !field->takesTypedText()) {
    // Without a clear button there is no way to empty a panel field, so only one that is empty
    // already counts as done.
    if (!field->isClearButtonShown())
      return field->text().empty() ? DriverResult::done() : DriverResult::fail(panelOnly(*field));
    field->clearButtonTapped();
    return DriverResult::done("cleared with the clear button");
  }
  auto text = [&]() -> const std::string& { return field ? field->text() : area->text(); };
  // As a person does: the cursor placed at the end before each delete (a field that places its
  // own cursor may leave it elsewhere), and where a delete changes nothing, all of the text
  // selected and deleted at once.
  auto select = [&](TextRange r) { field ? field->setSelectedRange(r) : area->setSelectedRange(r); };
  auto deleteKey = [&](TextRange selection) {
    // A copy, because text() returns a reference to the live string and comparing that with itself
    // would never show a change.
    const std::string before = text();
    select(selection);
    // A field that formats its own text deletes by setting its text and answers no: what counts
    // is that the text changed.
    const bool deleted = field ? field->deleteBackward() : area->deleteBackward();
    return deleted || text() != before;
  };
  bool selectedAll = false;
  // The length is measured again on each pass, in UTF-16 units, because a field that formats its
  // text may change by more than one character. For a plain "abc" the cursor goes to 3, 2 and 1 in
  // three passes. The guard ends the loop after 10000 passes even if the field keeps putting text
  // back.
  for (size_t guard = 0; !text().empty() && guard < 10000; ++guard) {
    const size_t length = utf::utf16Length(text());
    if (deleteKey({length, 0})) continue;
    if (!deleteKey({0, length})) return DriverResult::fail("the field refused to delete");
    selectedAll = true;
  }
  return DriverResult::done(selectedAll ? "emptied by selecting all and deleting" : "");
}

// Acts on whatever has the focus instead of on a query. Done means that the key was pressed, not
// that the delegate agreed to it.
DriverResult UiDriver::pressReturn() {
  auto fr = Keyboard::firstResponder();
  if (auto* f = dynamic_cast<TextField*>(fr.get())) {
    if (!f->takesTypedText()) return DriverResult::fail(panelOnly(*f));
    f->returnKey();
    return DriverResult::done();
  }
  // In a text area the return key types a line break (which its delegate may take as the end).
  if (auto* tv = dynamic_cast<TextView*>(fr.get())) {
    tv->insertText("\n");
    return DriverResult::done();
  }
  return DriverResult::fail("no text field is being edited");
}

DriverResult UiDriver::endEditing() {
  if (auto* w = window()) w->endEditing(true);
  return DriverResult::done();
}

TableView* UiDriver::tableFor(const std::string& name) const {
  // A given name never falls back to another table; only an empty one takes the first table shown,
  // front to back.
  if (!name.empty()) return findAs<TableView>(name);
  return dynamic_cast<TableView*>(firstOfKind("table"));
}

DriverResult UiDriver::selectRow(int section, int row, const std::string& name) {
  auto* t = tableFor(name);
  if (!t) return DriverResult::fail("no table on screen");
  if (auto b = blockedBy(); !b.empty()) return DriverResult::fail("the screen is covered by " + b);
  if (!t->isVisible()) return DriverResult::fail("the table is not on screen");
  // The section is tested first, so the table is not asked for the rows of a section it does not
  // have. Both indices start at 0: with two sections, section 2 is refused.
  if (section < 0 || section >= t->numberOfSections() || row < 0 || row >= t->numberOfRowsInSection(section))
    return DriverResult::fail("no row " + std::to_string(row) + " in section " + std::to_string(section));
  if (!t->userSelectRow({section, row})) return DriverResult::fail("the row cannot be selected");
  return DriverResult::done();
}

DriverResult UiDriver::selectRowWithText(const std::string& text, const std::string& name) {
  auto* t = tableFor(name);
  if (!t) return DriverResult::fail("no table on screen");
  auto keep = t->weak_from_this().lock();
  // Looks only at the cells visible now, by the exact match of matchesText(), and gives nothing
  // when no cell has the text.
  auto search = [&]() -> std::optional<IndexPath> {
    for (auto* cell : t->visibleCells()) {
      bool hit = false;
      walk(*cell, [&](View& v) {
        if (matchesText(v, text)) hit = true;
        return !hit;
      });
      if (hit) return t->indexPathForCell(cell);
    }
    return std::nullopt;
  };
  auto ip = search();
  double h = t->frame().height();
  // The height is the step of the loop, so a table of height 0 must be kept out or the loop would
  // not advance.
  if (!ip && h > 0) {
    // Scroll through the table as a finger would.
    for (double y = t->minOffset().y; y <= t->maxOffset().y + h && !ip; y += h) {
      // With a height of 400 and offsets from 0 to 1000, y runs through 0, 400, 800 and 1200, and
      // the cap turns the last into 1000. The extra height in the loop's bound is what makes it
      // reach the very end. The table stays scrolled to where the search stopped.
      t->setContentOffset({t->contentOffset().x, std::min(y, t->maxOffset().y)});
      ip = search();
    }
  }
  if (!ip) return DriverResult::fail("no row shows \"" + text + "\"");
  return selectRow(ip->section, ip->row, name.empty() ? t->outletName() : name);
}

DriverResult UiDriver::deleteRow(int section, int row, const std::string& name) {
  auto* t = tableFor(name);
  if (!t) return DriverResult::fail("no table on screen");
  if (auto b = blockedBy(); !b.empty()) return DriverResult::fail("the screen is covered by " + b);
  // Deleting takes two steps, as with a swipe and its confirmation. The first returns a title, or
  // nothing if the row cannot be deleted, and the second is sent only after a title came back.
  auto title = t->userBeginDelete({section, row});
  if (!title) return DriverResult::fail("the row cannot be deleted");
  t->userConfirmDelete({section, row});
  return DriverResult::done(*title);
}

DriverResult UiDriver::pickRow(int component, int row, const std::string& name) {
  auto* p = name.empty() ? dynamic_cast<PickerView*>(firstOfKind("picker")) : findAs<PickerView>(name);
  if (!p) return DriverResult::fail("no picker on screen");
  // A picker can lie on the very sheet that covers the rest, and is then still within reach.
  if (auto b = blockedBy(); !b.empty() && !onFrontSheet(*p))
    return DriverResult::fail("the screen is covered by " + b);
  // The picker takes the row before the component, the reverse of this method's own parameters.
  if (!p->userSelectRow(row, component))
    return DriverResult::fail("no row " + std::to_string(row) + " in wheel " + std::to_string(component));
  return DriverResult::done(p->titleForRow(row, component));
}

DriverResult UiDriver::pickDate(WallTime date, const std::string& name) {
  auto* p = name.empty() ? dynamic_cast<DatePicker*>(firstOfKind("datepicker")) : findAs<DatePicker>(name);
  if (!p) return DriverResult::fail("no date picker on screen");
  if (auto b = blockedBy(); !b.empty()) return DriverResult::fail("the screen is covered by " + b);
  p->userSetDate(date);
  // Answers with what the picker shows afterwards, not with the date that was asked for.
  return DriverResult::done(p->displayText());
}

DriverResult UiDriver::toggle(const std::string& query) {
  // Only a Switch will do; the tap that follows brings the checks for a covered, hidden or
  // disabled view with it.
  auto* s = findAs<Switch>(query);
  if (!s) return DriverResult::fail("no switch called \"" + query + "\"");
  return tap(*s);
}

DriverResult UiDriver::drag(const std::string& query, double dx, double dy, bool decelerate) {
  // A query that matches no scroll view falls back to the first table and then to the first plain
  // scroll view, so a table is preferred even when a scroll view comes earlier in the walk.
  ScrollView* s = query.empty() ? nullptr : findAs<ScrollView>(query);
  if (!s) s = dynamic_cast<ScrollView*>(firstOfKind("table"));
  if (!s) s = dynamic_cast<ScrollView*>(firstOfKind("scroll"));
  if (!s) return DriverResult::fail("nothing to scroll");
  if (auto b = blockedBy(); !b.empty()) return DriverResult::fail("the screen is covered by " + b);
  s->drag(dx, dy, decelerate);
  return DriverResult::done();
}

DriverResult UiDriver::draw(const std::string& query, const std::vector<Point>& points) {
  auto* pad = query.empty() ? nullptr : findAs<DrawingView>(query);
  // Only an empty query falls back to the first pad on screen; a name that matches none is a
  // failure.
  if (!pad) pad = dynamic_cast<DrawingView*>(query.empty() ? firstOfKind("drawing") : nullptr);
  if (!pad)
    return DriverResult::fail(query.empty() ? "no drawing pad on screen"
                                            : "no drawing pad \"" + query + "\"");
  if (auto r = checkTappable(*pad); !r) return r;
  // Without points, a sample stroke made for the size of the pad is drawn.
  pad->drawStroke(points.empty() ? DrawingView::sampleStroke(pad->bounds().size) : points);
  return DriverResult::done();
}

DriverResult UiDriver::press(const std::string& title) {
  auto* a = frontAlert();
  auto* s = frontSheet();
  // Only the one in front is searched for the button, so an alert's button is not found while a
  // sheet of higher order lies over it.
  if (s && (!a || s->order() > a->order())) {
    int i = s->indexOfButton(title);
    if (i < 0) return DriverResult::fail("the action sheet has no button \"" + title + "\"");
    // The click may drop the sheet from the list that holds it; this keeps it alive until the call
    // returns.
    auto keep = s->weak_from_this().lock();
    s->userClickButton(i);
    return DriverResult::done();
  }
  if (!a) return DriverResult::fail("no alert or action sheet is shown");
  int i = a->indexOfButton(title);
  if (i < 0) return DriverResult::fail("the alert \"" + a->title() + "\" has no button \"" + title + "\"");
  auto keep = a->weak_from_this().lock();
  if (!a->userClickButton(i)) return DriverResult::fail("the button \"" + title + "\" is disabled");
  return DriverResult::done();
}

std::string UiDriver::barCoveredBy() const {
  auto* top = topScreen();
  auto* nav = top ? top->navigationController() : nullptr;
  // An empty answer means that no shade is in the way, which includes having no bar that could be
  // covered.
  if (!nav || nav->isNavigationBarHidden()) return {};
  // A picker's shade laid over the whole navigation view covers its bar.
  View* cover = ScreenRenderer::coveringSibling(nav->navigationBar());
  if (!cover) return {};
  // A picker's panel says how it is left: the buttons of its own bar.
  bool picker = false;
  std::vector<std::string> ways;
  walk(*cover, [&](View& v) {
    if (v.kind() == "picker" || v.kind() == "datepicker") picker = true;
    if (auto* bar = dynamic_cast<NavigationBar*>(&v)) {
      if (auto item = bar->topItem()) {
        for (auto& i : item->leftBarButtonItems())
          if (i && !i->isSpace()) ways.push_back(i->displayTitle());
        for (auto& i : item->rightBarButtonItems())
          if (i && !i->isSpace()) ways.push_back(i->displayTitle());
      }
      // The bar's items have been taken already; going on into its subviews could list the same
      // buttons a second time.
      return false;
    }
    if (auto* b = dynamic_cast<Button*>(&v); b && !b->currentTitle().empty())
      ways.push_back(b->currentTitle());
    return true;
  });
  // For a picker panel with Cancel and Done the text is "a picker covers the bar: Cancel or Done
  // first". Without any button found it ends after "bar".
  std::string said = std::string(picker ? "a picker" : "a shade") + " covers the bar";
  for (size_t i = 0; i < ways.size(); ++i) said += (i == 0 ? ": " : " or ") + ways[i];
  return ways.empty() ? said : said + " first";
}

DriverResult UiDriver::scroll(const std::string& how, const std::string& name) {
  const bool sideways = how == "left" || how == "right";
  if (!sideways && how != "up" && how != "down" && how != "top" && how != "bottom")
    return DriverResult::fail("scroll up|down|top|bottom [NAME], or scroll left|right [NAME]");
  ScrollView* s = nullptr;
  if (!name.empty()) {
    s = findAs<ScrollView>(name);
    if (!s) return DriverResult::fail("no scroll view or table called \"" + name + "\" on screen");
  } else {
    // The first table or scroll view that can move that way; else the first one (nothing moves).
    auto canMove = [&](ScrollView& v) {
      // Compares the offset with its limits in the direction asked for: at an offset of 0 with
      // limits 0 and 300 a view can go down but not up. A view whose scrolling is off cannot move
      // at all.
      const Point o = v.contentOffset(), mn = v.minOffset(), mx = v.maxOffset();
      if (!v.isScrollEnabled()) return false;
      if (how == "down" || how == "bottom") return o.y < mx.y;
      if (how == "up" || how == "top") return o.y > mn.y;
      return how == "right" ? o.x < mx.x : o.x > mn.x;
    };
    ScrollView* first = nullptr;
    for (auto* root : rootsFrontToBack()) {
      walk(*root, [&](View& v) {
        if (s) return false;
        auto* candidate = dynamic_cast<ScrollView*>(&v);
        // The kind is tested besides the type, because other views, such as a text area, are
        // scroll views too and are to be passed over when no name is given.
        if (candidate && (v.kind() == "table" || v.kind() == "scroll")) {
          if (!first) first = candidate;
          if (canMove(*candidate)) s = candidate;
        }
        return true;
      });
      if (s) break;
    }
    if (!s) s = first;
    if (!s) return DriverResult::fail("nothing to scroll");
  }
  if (auto b = blockedBy(); !b.empty()) return DriverResult::fail("the screen is covered by " + b);
  auto keep = s->weak_from_this().lock();
  const Point before = s->contentOffset();
  // An up or down step is the height less 44 points, so a strip of the former content stays in
  // view, and never less than 44: a height of 480 gives 436 and one of 60 gives 44. Left and right
  // go by the full width, which is one page of a paging view.
  const double page = std::max(44.0, (sideways ? s->frame().width() : s->frame().height() - 44));
  if (how == "down" || how == "up")
    s->drag(0, how == "down" ? page : -page, true);
  else if (sideways)
    s->drag(how == "right" ? s->frame().width() : -s->frame().width(), 0, true);
  else
    s->setContentOffset({before.x, how == "top" ? s->minOffset().y : s->maxOffset().y}, true);
  const Point after = s->contentOffset();
  const double moved = sideways ? after.x - before.x : after.y - before.y;
  const std::string place = scrollPlace(*s, sideways);
  // Not moving is a result, not a failure, and the reasons are tried in order: scrolling is off,
  // the content fits, or the view is already at that end. The last may be said only after the
  // first two are ruled out.
  if (moved == 0) {
    const std::string named = "nothing moved: " + scrollName(*s);
    if (!s->isScrollEnabled())
      return DriverResult::done(named + " does not scroll (scrolling is off for it)");
    const double content = sideways ? s->contentSize().width : s->contentSize().height;
    const double shown = sideways ? s->frame().width() : s->frame().height();
    if (sideways ? s->maxOffset().x <= s->minOffset().x : s->maxOffset().y <= s->minOffset().y)
      return DriverResult::done(named + " does not scroll (its " + std::to_string(roundedPoints(content)) +
                                " points fit in its " + std::to_string(roundedPoints(shown)) + ")");
    const char* end = how == "down" || how == "bottom" ? "bottom"
                      : how == "up" || how == "top"    ? "top"
                      : how == "right"                 ? "right end"
                                                       : "left end";
    return DriverResult::done(named + " is at its " + end + " (" + place + ")");
  }
  // Read from the change of the offset and not from the request, so the report tells what really
  // happened.
  const char* way = sideways ? (moved > 0 ? "right" : "left") : (moved > 0 ? "down" : "up");
  return DriverResult::done(scrollName(*s) + " moved " + way + " " +
                            std::to_string(roundedPoints(std::abs(moved))) + " points: " + place);
}

DriverResult UiDriver::back() {
  auto* top = topScreen();
  if (!top) return DriverResult::fail("no screen");
  // On the phone a shade laid over the bar takes the touch meant for its back button.
  if (auto covered = barCoveredBy(); !covered.empty()) return DriverResult::fail(covered);
  // An item the screen put on the left comes before the back button, whose place it takes; the
  // swipe is tried only when there is neither.
  if (auto left = top->navigationItem().leftBarButtonItem()) return tapBarItem(*left);
  auto* nav = top->navigationController();
  if (nav && !nav->isNavigationBarHidden())
    if (auto b = nav->backButtonItem()) return tapBarItem(*b);
  // A swipe needs a screen to go back to, so the stack must hold at least two. The block is tested
  // here because this path does not pass through tapBarItem(), which tests it for the two buttons.
  if (nav && EdgeSwipeBack::isEnabled(*nav) && nav->viewControllers().size() > 1) {
    if (auto b = blockedBy(); !b.empty()) return DriverResult::fail("the screen is covered by " + b);
    auto keep = nav->shared_from_this();
    nav->popViewControllerAnimated(true);
    return DriverResult::done("swiped back from the left edge");
  }
  return DriverResult::fail("the screen has no back button");
}

void UiDriver::advance(double s) {
  Clock::advance(seconds(s));
}
void UiDriver::runUntilIdle() {
  Clock::runUntilIdle();
}

std::vector<AlertInfo> UiDriver::alerts() const {
  auto& st = UiState::get();
  std::vector<std::pair<uint64_t, AlertInfo>> all;
  for (auto& a : st.alerts)
    all.push_back({a->order(),
                   {"alert", a->title(), a->message(), a->buttonTitles(), a->cancelButtonIndex(), a->tag()}});
  for (auto& s : st.sheets)
    all.push_back(
        {s->order(), {"sheet", s->title(), {}, s->buttonTitles(), s->cancelButtonIndex(), s->tag()}});
  // Alerts and sheets are kept in separate lists, and their shared order merges them with the
  // front-most last. Alerts of order 1 and 4 with a sheet of order 3 come out as alert, sheet,
  // alert.
  std::sort(all.begin(), all.end(), [](auto& x, auto& y) { return x.first < y.first; });
  std::vector<AlertInfo> out;
  for (auto& [o, i] : all) out.push_back(i);
  return out;
}

AlertView* UiDriver::frontAlert() const {
  auto& a = UiState::get().alerts;
  return a.empty() ? nullptr : a.back().get();
}

ActionSheet* UiDriver::frontSheet() const {
  auto& s = UiState::get().sheets;
  return s.empty() ? nullptr : s.back().get();
}

std::vector<std::string> UiDriver::toasts() const {
  std::vector<std::string> out;
  for (auto* t : Toast::shownToasts()) out.push_back(t->text());
  return out;
}

std::vector<std::string> UiDriver::overlays() const {
  std::vector<std::string> out;
  for (auto* o : ProgressOverlay::shownOverlays()) out.push_back(o->displayText());
  return out;
}

std::string UiDriver::screenText() const {
  return ScreenRenderer::render();
}

bool UiDriver::screenContains(const std::string& text) const {
  // A case-sensitive search in the whole rendered screen: a short text also matches inside a
  // longer word, and an empty one always matches.
  return screenText().find(text) != std::string::npos;
}

}  // namespace lumo::platform
