#pragma once
// Drives the UI as a user does, for tests and the terminal: finds views by outlet name, title or
// text; taps; types key by key through a field's delegate; picks table and picker rows; presses
// alert and action-sheet buttons; moves the platform clock; and reads what is on screen (the top
// screen, the navigation stack, alerts, toasts and overlays).
//
// Touches on the screen are refused while an alert, an action sheet or a busy overlay (one that
// takes touches) is in front, as on the device.
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Bars.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PickerView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"

namespace lumo::platform {

struct DriverResult {
  bool ok = true;
  std::string error;   // why it failed
  std::string detail;  // what happened (accepted keys, delete title ...)
  explicit operator bool() const { return ok; }
  static DriverResult fail(std::string why) { return {false, std::move(why), {}}; }
  static DriverResult done(std::string detail = {}) { return {true, {}, std::move(detail)}; }
};

struct AlertInfo {
  std::string kind;  // "alert" or "sheet"
  std::string title, message;
  std::vector<std::string> buttons;
  int cancelIndex = -1;
  int tag = 0;
};

class UiDriver {
 public:
  // Puts `root` (inside a navigation controller when `inNavigation`) in a new key window.
  static std::shared_ptr<Window> showRoot(ViewControllerRef root, bool inNavigation = true);

  Window* window() const { return Window::keyWindow(); }
  ViewController* topScreen() const;
  NavigationController* topNavigationController() const;
  // Class names of the stack that holds the top screen, root first.
  std::vector<std::string> navigationStack() const;

  // The first visible view, front to back, whose outlet name is `query`, else whose text or
  // title is `query` (alert views are not searched: see press()).
  View* find(const std::string& query) const;
  template <class T>
  T* findAs(const std::string& query) const {
    return dynamic_cast<T*>(find(query));
  }
  std::vector<View*> findAll(const std::string& query) const;
  // The first visible view of a kind ("table", "picker" ...).
  View* firstOfKind(const std::string& kind) const;
  // A bar item of the top screen (left, back, right, toolbar) by title or system name.
  BarButtonItemRef findBarItem(const std::string& query) const;

  // Taps a view (or a bar item, or a segment of a segmented control by its title, also one
  // standing as the top screen's title) by query.
  DriverResult tap(const std::string& query);
  DriverResult tap(View& v);
  DriverResult tapBarItem(BarButtonItem& item);
  // Taps a view twice in its middle: the finger lands on the front-most view shown there (a page
  // inside the named pages), whose nearest two-tap recogniser takes it, or two taps where there is
  // none. The detail tells what changed (a zoom, a move of the content).
  DriverResult doubleTap(const std::string& query);
  // Focuses the field (a tap) and types `text` key by key through its delegate ("\n" presses
  // return, "\b" deletes), or, where the delegate takes typing as one paste (an amount), the
  // characters between such keys as one replacement each. The result's detail tells how many
  // keys the field took. A field that takes its value from a panel of its own (a date picker as its
  // input view) takes no typing: refused, saying where its value comes from. A field with a
  // keyboard of its own is typed on with that keyboard's keys; the characters none of them types
  // are refused and named in the detail.
  DriverResult type(const std::string& query, const std::string& text);
  DriverResult type(View& field, const std::string& text);
  // As type, but key by key whatever the field (a person at the keyboard of the phone).
  DriverResult typeKeys(const std::string& query, const std::string& text);
  DriverResult typeKeys(View& field, const std::string& text);
  // Backspace, the cursor placed at the end, until the text field or text area is empty (each key
  // through the delegate); where a backspace changes nothing, the whole text is selected and
  // deleted at once. A field filled from its panel has no keys: its clear button empties it.
  DriverResult clearText(const std::string& query);
  DriverResult pressReturn();
  // Ends editing on the top screen (the keyboard goes away).
  DriverResult endEditing();

  // Table rows of the named table (or the first visible one).
  DriverResult selectRow(int section, int row, const std::string& table = {});
  DriverResult selectRowWithText(const std::string& text, const std::string& table = {});
  DriverResult deleteRow(int section, int row, const std::string& table = {});
  // Picker wheels of the named picker (or the first visible one).
  DriverResult pickRow(int component, int row, const std::string& picker = {});
  DriverResult pickDate(WallTime date, const std::string& picker = {});
  DriverResult toggle(const std::string& query);
  DriverResult drag(const std::string& query, double dx, double dy, bool decelerate = false);
  // A finger scrolls the named table or scroll view (none named: the first shown that can move
  // that way) by a page: "up", "down", "left", "right"; or to "top" or "bottom". The detail tells
  // what moved and where it rests, or why nothing moved.
  DriverResult scroll(const std::string& how, const std::string& name = {});
  // A finger stroke on a drawing view (by name, or the first one shown); no points: a stroke
  // across the pad.
  DriverResult draw(const std::string& query, const std::vector<Point>& points = {});

  // Presses a button of the alert or action sheet in front, by title.
  DriverResult press(const std::string& buttonTitle);
  // The back button of the top screen: its left item when it has one, else the stack's back.
  DriverResult back();

  // Platform time.
  void advance(double secondsToAdvance);
  void runUntilIdle();

  // What is on screen.
  std::vector<AlertInfo> alerts() const;  // alerts and sheets, back to front
  AlertView* frontAlert() const;
  ActionSheet* frontSheet() const;
  std::vector<std::string> toasts() const;
  std::vector<std::string> overlays() const;
  // Why the screen takes no touches now (empty when it does).
  std::string blockedBy() const;
  // Why the top screen's navigation bar takes no touches now: a view laid over it (a picker's
  // shade: "a picker covers the bar: 取消 or 完成 first"); empty when nothing covers it.
  std::string barCoveredBy() const;
  std::string screenText() const;
  bool screenContains(const std::string& text) const;

 private:
  DriverResult checkTappable(const View& v) const;
  DriverResult typeInto(View& target, const std::string& text, bool pasteWhereTaken);
  TableView* tableFor(const std::string& name) const;
};

}  // namespace lumo::platform
