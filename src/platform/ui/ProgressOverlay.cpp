/*
 * Puts progress overlays and toasts on a view, takes them off again at once or by timer, and logs
 * each change with EventRecorder. UiState keeps both lists, but holds overlays weakly and toasts
 * strongly, so an overlay lives only as long as its superview or another owner keeps it. Timers
 * sit on the main run loop, keyed by the object's address plus "hide" or "toast", and that same
 * pair cancels them. Both forms of overlay hide end in finishHide.
 */
#include "platform/ui/ProgressOverlay.h"

#include <algorithm>

#include "platform/core/RunLoop.h"
#include "platform/ui/EventRecorder.h"
#include "platform/ui/UiState.h"
#include "platform/ui/Window.h"

namespace lumo::platform {

ProgressOverlay::ProgressOverlay(View& view) : View(view.bounds()) {}
ProgressOverlay::ProgressOverlay(Rect frame) : View(frame) {}

ProgressOverlay::~ProgressOverlay() {
  if (pendingHide_) RunLoop::main().cancel(this, "hide");
}

std::shared_ptr<ProgressOverlay> ProgressOverlay::showHUDAddedTo(View& view, bool animated) {
  auto hud = std::make_shared<ProgressOverlay>(view);
  hud->setRemoveFromSuperViewOnHide(true);
  view.addSubview(hud);
  hud->show(animated);
  return hud;
}

bool ProgressOverlay::hideHUDForView(View& view, bool animated) {
  auto all = allHUDsForView(view);
  if (all.empty()) return false;
  auto* hud = all.back();
  hud->setRemoveFromSuperViewOnHide(true);
  hud->hide(animated);
  return true;
}

std::vector<ProgressOverlay*> ProgressOverlay::allHUDsForView(View& view) {
  std::vector<ProgressOverlay*> out;
  for (auto& v : view.subviews())
    if (auto* h = dynamic_cast<ProgressOverlay*>(v.get())) out.push_back(h);
  return out;
}

std::vector<ProgressOverlay*> ProgressOverlay::shownOverlays() {
  std::vector<ProgressOverlay*> out;
  auto& list = UiState::get().overlays;
  list.erase(std::remove_if(list.begin(), list.end(), [](auto& w) { return w.expired(); }), list.end());
  for (auto& w : list)
    if (auto p = w.lock(); p && p->isShown()) out.push_back(p.get());
  return out;
}

void ProgressOverlay::setCustomView(std::shared_ptr<View> v) {
  // The old picture leaves the view tree before the new one enters; passing null just clears it.
  if (custom_) custom_->removeFromSuperview();
  custom_ = std::move(v);
  if (custom_) addSubview(custom_);
}

void ProgressOverlay::show(bool animated) {
  // Needs an overlay owned by a shared_ptr; on a stack object shared_from_this throws.
  auto self = std::static_pointer_cast<ProgressOverlay>(shared_from_this());
  cancelDelayedHide();
  setAlpha(1);
  // A repeated show drops any pending hide and is recorded again, but must not list the overlay
  // twice.
  if (!shown_) {
    shown_ = true;
    UiState::get().overlays.push_back(self);
  }
  EventRecorder::record("overlay.show", label_, detail_, animated);
}

void ProgressOverlay::cancelDelayedHide() {
  if (pendingHide_) {
    RunLoop::main().cancel(this, "hide");
    pendingHide_ = false;
  }
}

void ProgressOverlay::hide(bool animated) {
  cancelDelayedHide();
  finishHide(animated);
}

void ProgressOverlay::hide(bool animated, double afterDelay) {
  cancelDelayedHide();
  pendingHide_ = true;
  std::weak_ptr<View> weak = weak_from_this();
  RunLoop::main().postDelayed(
      seconds(afterDelay),
      [weak, animated] {
        if (auto v = weak.lock()) {
          auto* hud = static_cast<ProgressOverlay*>(v.get());
          // Cleared before finishHide, so a delayed hide that the delegate or completion block
          // starts keeps its own flag.
          hud->pendingHide_ = false;
          hud->finishHide(animated);
        }
      },
      this, "hide");
}

void ProgressOverlay::finishHide(bool animated) {
  if (!shown_) return;
  // Keeps the overlay alive to the end of this method, since removeFromSuperview may release its
  // last owner.
  auto self = weak_from_this().lock();
  shown_ = false;
  setAlpha(0);
  auto& list = UiState::get().overlays;
  list.erase(std::remove_if(list.begin(), list.end(),
                            [&](auto& w) { return w.expired() || w.lock().get() == this; }),
             list.end());
  EventRecorder::record("overlay.hide", label_, detail_, animated);
  if (removeOnHide_) removeFromSuperview();
  if (auto* d = delegate_.get()) d->hudWasHidden(*this);
  if (completion_) {
    // Moved out before the call, so the block runs once and may set a new one while it runs.
    auto c = std::move(completion_);
    completion_ = nullptr;
    c();
  }
}

std::string ProgressOverlay::displayText() const {
  if (detail_.empty()) return label_;
  if (label_.empty()) return detail_;
  return label_ + " / " + detail_;
}

Toast::Toast(std::string text, double seconds) : text_(std::move(text)), duration_(seconds) {
  setUserInteractionEnabled(false);
}

Toast::~Toast() {
  if (shown_) RunLoop::main().cancel(this, "toast");
}

std::shared_ptr<Toast> Toast::show(std::string text, double secs, View* view) {
  auto toast = std::make_shared<Toast>(std::move(text), secs);
  View* host = view ? view : Window::keyWindow();
  // Without a host the toast gets no frame or superview, yet is still listed, recorded and timed.
  if (host) {
    Size s = TextMetrics::measure(toast->text_, Font::system(16), {host->frame().width() - 40, 0});
    // Centred, with 10 points of padding at each side: in a 320 by 480 host, text measuring 100 by
    // 20 gives x 100, y 336, width 120, height 36.
    toast->setFrame(Rect((host->frame().width() - s.width - 20) / 2, host->frame().height() * 0.7,
                         s.width + 20, s.height + 16));
    host->addSubview(toast);
  }
  toast->shown_ = true;
  UiState::get().toasts.push_back(toast);
  EventRecorder::record("toast.show", toast->text_, std::to_string(secs) + " s", true);
  std::weak_ptr<View> weak = toast;
  RunLoop::main().postDelayed(
      seconds(secs),
      [weak] {
        if (auto v = weak.lock()) static_cast<Toast*>(v.get())->hide();
      },
      toast.get(), "toast");
  return toast;
}

std::vector<Toast*> Toast::shownToasts() {
  std::vector<Toast*> out;
  for (auto& t : UiState::get().toasts) out.push_back(t.get());
  return out;
}

void Toast::hide() {
  if (!shown_) return;
  // The list and the superview may be the only owners, and both let go below, so this reference
  // keeps text_ and the erase comparison valid.
  auto self = weak_from_this().lock();
  shown_ = false;
  RunLoop::main().cancel(this, "toast");
  EventRecorder::record("toast.hide", text_);
  removeFromSuperview();
  auto& list = UiState::get().toasts;
  list.erase(std::remove_if(list.begin(), list.end(), [&](auto& t) { return t.get() == this; }), list.end());
}

}  // namespace lumo::platform
