#pragma once
// An on-screen keyboard of a field's own (the secure password keyboard), installed as the field's
// input view: it shows where the keyboard would while the field is edited (InputPanel), its keys
// are tapped there, and the field still takes typed text. Any other input view (a date picker) is
// a panel from which the field takes its value instead.
#include <functional>
#include <string>

#include "platform/ui/View.h"

namespace lumo::platform {

class KeyboardView : public View {
 public:
  // Types one character with this keyboard's keys, as a person would (switching pad or case
  // first); answers false when no key of the keyboard types it.
  using KeyTyper = std::function<bool(const std::string& character)>;

  using View::View;
  std::string kind() const override { return "keyboard"; }

  // Unset, a typed character reaches the field as from the system keyboard.
  void setKeyTyper(KeyTyper typer) { typer_ = std::move(typer); }
  const KeyTyper& keyTyper() const { return typer_; }

 private:
  KeyTyper typer_;
};

}  // namespace lumo::platform
