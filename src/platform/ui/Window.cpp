/*
 * Tracks which windows are showing and which one is key, and tells root controllers when they
 * appear or disappear. The window list, key window, orientation and status bar values live in the
 * shared UiState. A window joins the list when first shown and leaves it in close; both steps, and
 * a root change while showing, run paired begin and end appearance calls. Rotation asks the key
 * window's front controller first.
 */
#include "platform/ui/Window.h"

#include <algorithm>

#include "platform/core/Device.h"
#include "platform/ui/EventRecorder.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ViewController.h"

namespace lumo::platform {

Window::Window(Rect frame) : View(frame) {}
Window::Window() : View(Screen::bounds()) {}

Window::~Window() {
  // The root controller is shared and may outlive the window, so its view is detached here unless
  // it was never loaded or now has another parent.
  if (root_ && root_->isViewLoaded() && root_->view().superview() == this)
    root_->view().removeFromSuperview();
}

void Window::setRootViewController(std::shared_ptr<ViewController> vc) {
  if (vc == root_) return;
  // Appearance callbacks can drop the last outside reference to this window, so one is held until
  // return. Locking gives null rather than throwing when no shared_ptr owns the window yet.
  auto keepSelf = weak_from_this().lock();
  auto old = root_;
  // A window not yet listed gets no appearance calls here; registerShown makes them when it is
  // first shown.
  bool shown = !isHidden() && std::any_of(UiState::get().windows.begin(), UiState::get().windows.end(),
                                          [&](auto& w) { return w.get() == this; });
  if (old) {
    if (shown) old->beginAppearanceTransition(false, false);
    if (old->isViewLoaded() && old->view().superview() == this) old->view().removeFromSuperview();
    if (shown) old->endAppearanceTransition();
  }
  // Replaced only after the old root has finished disappearing, so its callbacks still find it as
  // root.
  root_ = std::move(vc);
  if (!root_) return;
  EventRecorder::record("root", root_->className());
  auto v = root_->viewRef();
  v->setFrame(bounds());
  if (shown) root_->beginAppearanceTransition(true, false);
  insertSubview(v, 0);
  if (shown) root_->endAppearanceTransition();
}

// Acts only when the window is not listed yet, so showing it again neither duplicates the entry
// nor repeats the root's appearance. Without an owning shared_ptr, shared_from_this throws.
void Window::registerShown() {
  auto& st = UiState::get();
  auto self = std::static_pointer_cast<Window>(shared_from_this());
  if (std::find(st.windows.begin(), st.windows.end(), self) == st.windows.end()) {
    st.windows.push_back(self);
    if (root_) {
      root_->beginAppearanceTransition(true, false);
      root_->endAppearanceTransition();
    }
  }
}

void Window::makeKeyAndVisible() {
  View::setHidden(false);
  registerShown();
  UiState::get().keyWindow = std::static_pointer_cast<Window>(shared_from_this());
}

void Window::makeKeyWindow() {
  UiState::get().keyWindow = std::static_pointer_cast<Window>(shared_from_this());
}

bool Window::isKeyWindow() const {
  return UiState::get().keyWindow.lock().get() == this;
}

void Window::setHidden(bool h) {
  View::setHidden(h);
  // The ownership check avoids that throw. Hiding keeps the list entry; close removes it.
  if (!h && weak_from_this().lock()) registerShown();
}

void Window::close() {
  auto& st = UiState::get();
  // The list may hold the last reference; without this one the erase below could destroy the
  // window while its members are still in use.
  auto self = weak_from_this().lock();
  View::setHidden(true);
  if (root_ && root_->isVisible()) {
    root_->beginAppearanceTransition(false, false);
    root_->endAppearanceTransition();
  }
  st.windows.erase(
      std::remove_if(st.windows.begin(), st.windows.end(), [&](auto& w) { return w.get() == this; }),
      st.windows.end());
  if (st.keyWindow.lock().get() == this) {
    st.keyWindow.reset();
    if (!st.windows.empty()) st.keyWindow = st.windows.front();
  }
}

ViewController* Window::topViewController() const {
  ViewController* v = root_.get();
  // A presented controller wins over a navigation stack: for a root stack whose top B presents C,
  // the walk goes to B, then C. The limit of 64 steps ends it if controllers refer to each other
  // in a circle.
  for (int guard = 0; v && guard < 64; ++guard) {
    if (v->presentedViewController()) {
      v = v->presentedViewController();
    } else if (auto* nav = dynamic_cast<NavigationController*>(v); nav && nav->topViewController()) {
      v = nav->topViewController();
    } else {
      break;
    }
  }
  return v;
}

Window* Window::keyWindow() {
  return UiState::get().keyWindow.lock().get();
}
std::shared_ptr<Window> Window::keyWindowRef() {
  return UiState::get().keyWindow.lock();
}
std::vector<std::shared_ptr<Window>> Window::windows() {
  return UiState::get().windows;
}

Rect Screen::bounds() {
  auto& d = Device::values();
  bool landscape = UiState::get().orientation == InterfaceOrientation::LandscapeLeft ||
                   UiState::get().orientation == InterfaceOrientation::LandscapeRight;
  // Device sizes are taken as portrait, so 320 x 568 becomes 568 x 320 in landscape.
  return landscape ? Rect(0, 0, d.screenHeight, d.screenWidth) : Rect(0, 0, d.screenWidth, d.screenHeight);
}

double Screen::scale() {
  return Device::values().screenScale;
}

Size Screen::currentModeSize() {
  const Rect b = bounds();
  return {b.width() * scale(), b.height() * scale()};
}

Rect Screen::applicationFrame() {
  Rect b = bounds();
  if (UiState::get().statusBarHidden) return b;
  return Rect(0, 20, b.width(), b.height() - 20);
}

InterfaceOrientation Screen::orientation() {
  return UiState::get().orientation;
}

bool Screen::rotate(InterfaceOrientation o) {
  auto* w = Window::keyWindow();
  ViewController* top = w ? w->topViewController() : nullptr;
  // Asked before anything is stored, so a refusal leaves the orientation as it was. With no front
  // controller the turn goes ahead.
  if (top && !top->shouldAutorotateToInterfaceOrientation(o)) return false;
  UiState::get().orientation = o;
  if (top) top->setInterfaceOrientation(o);
  EventRecorder::record("rotate", top ? top->className() : "", std::to_string(static_cast<int>(o)));
  return true;
}

StatusBarStyle StatusBar::style() {
  return static_cast<StatusBarStyle>(UiState::get().statusBarStyle);
}
void StatusBar::setStyle(StatusBarStyle s, bool) {
  UiState::get().statusBarStyle = static_cast<int>(s);
}
bool StatusBar::isHidden() {
  return UiState::get().statusBarHidden;
}
void StatusBar::setHidden(bool h, bool) {
  UiState::get().statusBarHidden = h;
}
bool StatusBar::isNetworkActivityIndicatorVisible() {
  return UiState::get().networkActivityIndicatorVisible;
}
void StatusBar::setNetworkActivityIndicatorVisible(bool visible) {
  UiState::get().networkActivityIndicatorVisible = visible;
}

}  // namespace lumo::platform
