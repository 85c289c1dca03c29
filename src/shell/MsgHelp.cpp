#include "shell/MsgHelp.h"

#include <mutex>

#include "platform/core/RunLoop.h"
#include "platform/core/Singletons.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Window.h"

namespace lumo {

using namespace lumo::platform;

namespace {

constexpr const char* kStopKey = "stopHUDmessage";

struct Holder {
  std::mutex mutex;
  std::shared_ptr<MsgHelp> instance;
};

Holder& holder() {
  static Holder* h = [] {
    auto* p = new Holder;
    Singletons::registerReset("MsgHelp", [p] {
      std::shared_ptr<MsgHelp> old;
      {
        std::lock_guard lock(p->mutex);
        old = std::move(p->instance);
      }
    });
    return p;
  }();
  return *h;
}

View* viewOrKeyWindow(View* view) {
  return view ? view : Window::keyWindow();
}

}  // namespace

std::shared_ptr<MsgHelp> MsgHelp::defaultMsgHelp() {
  auto& h = holder();
  std::lock_guard lock(h.mutex);
  if (!h.instance) h.instance = std::make_shared<MsgHelp>();
  return h.instance;
}

MsgHelp::~MsgHelp() {
  RunLoop::main().cancel(this, kStopKey);
  if (hud_) {
    hud_->setDelegate(nullptr);
    hud_->removeFromSuperview();
  }
}

std::shared_ptr<ProgressOverlay> MsgHelp::makeOverlay(View& view, const std::string& label) {
  auto hud = std::make_shared<ProgressOverlay>(view);
  view.addSubview(hud);
  hud->setAnimationType(ProgressOverlayAnimation::Zoom);
  hud->setDelegate(this);
  hud->setLabelText(label);
  return hud;
}

void MsgHelp::startHUDmessage(const std::string& text, View* view) {
  View* host = viewOrKeyWindow(view);
  if (hud_) stopHUDmessage();
  // No window yet: an overlay needs a view to cover, so the indicator is dropped instead of crashing.
  if (!host) return;
  auto hud = makeOverlay(*host, text.empty() ? kBusyText : text);
  hud->setMode(ProgressOverlayMode::Indeterminate);
  hud_ = hud;
  hud->show(true);
}

void MsgHelp::showHUDmessage(const std::string& text, View* view) {
  View* host = viewOrKeyWindow(view);
  if (hud_) stopHUDmessage();
  // No window yet: an overlay needs a view to cover, so the message is dropped instead of crashing.
  if (!host) return;
  auto hud = makeOverlay(*host, text);
  hud->setCustomView(std::make_shared<ImageView>(Image::empty()));
  hud->setMode(ProgressOverlayMode::CustomView);
  hud_ = hud;
  hud->show(true);
  // Cancelled by stopHUDmessage and by the destructor, so `this` is alive when it runs.
  RunLoop::main().postDelayed(
      seconds(kMessageSeconds), [this] { stopHUDmessage(); }, this, kStopKey);
}

void MsgHelp::showHUDmessage_withImage(const std::string& text, const std::optional<std::string>& image,
                                       View* view, double secs) {
  View* host = viewOrKeyWindow(view);
  if (hud_) stopHUDmessage();
  // No window yet: an overlay needs a view to cover, so the message is dropped instead of crashing.
  if (!host) return;
  auto hud = makeOverlay(*host, text);
  ImageRef picture = image ? Image::namedIfPresent(*image) : nullptr;
  hud->setCustomView(std::make_shared<ImageView>(picture ? picture : Image::empty()));
  hud->setMode(ProgressOverlayMode::CustomView);
  hud_ = hud;
  hud->show(true);
  hud->hide(true, secs != 0 ? secs : kMessageSeconds);
}

void MsgHelp::stopHUDmessage() {
  RunLoop::main().cancel(this, kStopKey);
  if (!hud_) return;
  auto hud = hud_;
  hud->hide(false);
  // An overlay that was already hidden reports nothing more: let go of it here.
  if (hud_ == hud && !hud->isShown()) {
    hud->removeFromSuperview();
    hud_.reset();
  }
}

void MsgHelp::stopHUDmessageByAfterDelay(double secs) {
  if (hud_) hud_->hide(true, secs);
}

void MsgHelp::hudWasHidden(ProgressOverlay& hud) {
  // Only the held overlay's report ends what is held: a replaced overlay reporting late would
  // otherwise take away the indicator or message shown now.
  if (hud_.get() != &hud) return;
  // The scheduled stop belongs to the message that just went: left pending, it would end a later
  // busy indicator, which has no time limit.
  RunLoop::main().cancel(this, kStopKey);
  auto keep = std::move(hud_);
  keep->removeFromSuperview();
}

std::shared_ptr<AlertView> MsgHelp::alertTitle(const std::string& title, const std::string& message,
                                               AlertViewDelegate* delegate) {
  auto alert = AlertView::make(title, message, delegate, std::string(kAlertButton));
  alert->show();
  return alert;
}

std::shared_ptr<ProgressOverlay> showTextOverlay(View& host, const std::string& label,
                                                 const std::string& detail, double secs) {
  auto hud = std::make_shared<ProgressOverlay>(host);
  hud->setMode(ProgressOverlayMode::Text);
  hud->setLabelText(label);
  hud->setDetailsLabelText(detail);
  hud->setUserInteractionEnabled(false);
  hud->setRemoveFromSuperViewOnHide(true);
  host.addSubview(hud);
  hud->show(true);
  hud->hide(true, secs);
  return hud;
}

}  // namespace lumo
