#include "platform/ui/InputPanel.h"

#include <vector>

#include "platform/ui/EventRecorder.h"
#include "platform/ui/TextField.h"
#include "platform/ui/UiState.h"

namespace lumo::platform {

namespace {

// Takes the panel off the screen, its views out of it.
void takeDown() {
  auto& st = UiState::get();
  // Out of the state first: what the views do as they leave sees no panel.
  auto panel = std::move(st.inputPanel);
  st.inputPanel.reset();
  st.inputPanelOwner.reset();
  if (panel)
    for (auto& v : std::vector<std::shared_ptr<View>>(panel->subviews())) v->removeFromSuperview();
}

}  // namespace

Window* InputPanel::shown() {
  auto& st = UiState::get();
  if (st.inputPanel && st.inputPanelOwner.expired()) takeDown();  // its field is gone
  return st.inputPanel.get();
}

TextField* InputPanel::owner() {
  return shown() ? dynamic_cast<TextField*>(UiState::get().inputPanelOwner.lock().get()) : nullptr;
}

void InputPanel::present(TextField& field) {
  auto& st = UiState::get();
  if (!field.inputView()) return;
  takeDown();
  auto input = field.inputView();
  auto accessory = field.inputAccessoryView();
  // Full screen width, each view keeping its own height, the accessory right above the input view.
  const Rect screen = Screen::bounds();
  const double barHeight = accessory ? accessory->frame().height() : 0;
  const double inputHeight = input->frame().height();
  auto panel = std::make_shared<Window>(
      Rect(0, screen.height() - barHeight - inputHeight, screen.width(), barHeight + inputHeight));
  if (accessory) {
    accessory->setFrame(Rect(0, 0, screen.width(), barHeight));
    panel->addSubview(accessory);
  }
  input->setFrame(Rect(0, barHeight, screen.width(), inputHeight));
  panel->addSubview(input);
  st.inputPanel = panel;
  st.inputPanelOwner = field.weak_from_this();
  EventRecorder::record("panel.show", field.outletName(), input->kind());
}

void InputPanel::dismiss(const TextField& field) {
  auto& st = UiState::get();
  if (!st.inputPanel || st.inputPanelOwner.lock().get() != &field) return;
  takeDown();
  EventRecorder::record("panel.hide", field.outletName());
}

}  // namespace lumo::platform
