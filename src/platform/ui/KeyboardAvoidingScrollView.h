#pragma once
// Scroll views that keep the field being edited above the keyboard: while a text field or text
// view inside one is being edited and the keyboard shows, the view insets its bottom by the part
// of the keyboard that covers it and scrolls the edited field into view above the keyboard;
// when the keyboard hides, the inset it added goes back.
#include <optional>

#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"

namespace lumo::platform {

// The keyboard-watching part both views share. It observes the keyboard and begin-editing
// notifications for as long as it lives.
class KeyboardAvoidance {
 public:
  explicit KeyboardAvoidance(ScrollView& view);
  ~KeyboardAvoidance();
  KeyboardAvoidance(const KeyboardAvoidance&) = delete;
  KeyboardAvoidance& operator=(const KeyboardAvoidance&) = delete;

  // Points of the view's height the keyboard covers now (0 when hidden or not over the view).
  double coveredHeight() const;
  // Whether the bottom inset is the one added for the keyboard.
  bool isAvoiding() const { return savedInsets_.has_value(); }
  // Insets for the keyboard and scrolls the first responder into view, when the keyboard shows
  // and the first responder is inside the view.
  void avoid();
  // Puts back the insets the view had before the keyboard showed.
  void restore();

 private:
  struct Saved {
    EdgeInsets content, indicators;
  };
  ScrollView& view_;
  std::optional<Saved> savedInsets_;
};

class KeyboardAvoidingScrollView : public ScrollView {
 public:
  explicit KeyboardAvoidingScrollView(Rect frame = {}) : ScrollView(frame), avoidance_(*this) {}
  const KeyboardAvoidance& keyboardAvoidance() const { return avoidance_; }

 private:
  KeyboardAvoidance avoidance_;
};

class KeyboardAvoidingTableView : public TableView {
 public:
  explicit KeyboardAvoidingTableView(Rect frame = {}, TableViewStyle style = TableViewStyle::Plain)
      : TableView(frame, style), avoidance_(*this) {}
  const KeyboardAvoidance& keyboardAvoidance() const { return avoidance_; }

 private:
  KeyboardAvoidance avoidance_;
};

}  // namespace lumo::platform
