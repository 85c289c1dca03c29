#include "shell/ShellUiHooks.h"

#include "platform/ui/AlertView.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "shell/LumoAppDelegate.h"
#include "shell/MsgHelp.h"

namespace lumo {

using namespace lumo::platform;

View* ShellUiHooks::viewOf(const UiTarget* target) {
  if (!target) return nullptr;
  if (target->isScreen()) {
    // A screen whose view was never loaded is not on screen: nothing to show the message on.
    auto* screen = dynamic_cast<const ViewController*>(target);
    if (screen && screen->isViewLoaded()) return &const_cast<ViewController*>(screen)->view();
    return nullptr;
  }
  if (target->isView()) {
    if (auto* view = dynamic_cast<const View*>(target)) return const_cast<View*>(view);
  }
  return nullptr;
}

// The stand-in keyboard has no window of its own: with the keyboard up the toast stays on the
// first window (a second window, when one is shown, still takes it).
View* ShellUiHooks::messageWindow() {
  auto windows = Window::windows();
  if (windows.size() > 1) return windows[1].get();
  if (!windows.empty()) return windows.front().get();
  return Window::keyWindow();
}

void ShellUiHooks::startHUDmessage(const std::string& text) {
  UiHooks::startHUDmessage(text);
  MsgHelp::defaultMsgHelp()->startHUDmessage(text);
}

void ShellUiHooks::stopHUDmessage() {
  UiHooks::stopHUDmessage();
  MsgHelp::defaultMsgHelp()->stopHUDmessage();
}

void ShellUiHooks::showHUDmessage(const std::string& text) {
  UiHooks::showHUDmessage(text);
  MsgHelp::defaultMsgHelp()->showHUDmessage(text);
}

void ShellUiHooks::connectdFail(const UiTarget* target) {
  if (auto app = LumoAppDelegate::defaultDelegate()) {
    app->connectdFail(target);
    return;
  }
  UiHooks::connectdFail(target);
}

void ShellUiHooks::showMessage(const UiTarget* target, const std::string& text, double seconds) {
  UiHooks::showMessage(target, text, seconds);
  // The notice lets touches through: after a failed request ("网络连接失败") a person corrects the
  // form at once, and a notice that held the screen for 2 s would swallow those taps.
  if (auto* view = viewOf(target)) showTextOverlay(*view, std::string(), text, seconds)->setCornerRadius(5);
}

void ShellUiHooks::showErrorMsg(const std::string& text, double seconds) {
  UiHooks::showErrorMsg(text, seconds);
  if (auto* window = messageWindow()) showTextOverlay(*window, text, std::string(), seconds);
}

void ShellUiHooks::showAlert(const std::string& title, const std::string& message,
                             const std::string& button) {
  UiHooks::showAlert(title, message, button);
  AlertView::make(title, message, nullptr, button)->show();
}

void ShellUiHooks::openLoginViewController() {
  record(UiEffect{UiEffect::Kind::LoginScreen, {}, {}, {}, {}, 0});
  if (auto app = LumoAppDelegate::defaultDelegate()) app->openLoginViewController();
}

void ShellUiHooks::showLoginPanel() {
  openLoginViewController();
}

}  // namespace lumo
