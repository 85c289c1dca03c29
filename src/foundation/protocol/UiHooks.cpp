/*
 * Holds the process-wide hooks object and implements the recording default. Callers reach the
 * object through current(), and each default effect is turned into a UiEffect and appended to that
 * object's list, which count and last then read. The login-screen effect is stored beside the
 * hooks rather than in them, so replacing the hooks leaves it in place.
 */
#include "foundation/protocol/UiHooks.h"

#include <mutex>

#include "platform/core/Singletons.h"

namespace lumo {
namespace {

struct HooksHolder {
  std::mutex mutex;
  std::shared_ptr<UiHooks> hooks = std::make_shared<UiHooks>();
  std::function<void()> loginScreenEffect;
};

HooksHolder& holder() {
  static HooksHolder* h = [] {
    auto* p = new HooksHolder;
    platform::Singletons::registerReset("UiHooks", [] {
      UiHooks::reset();
      UiHooks::setLoginScreenEffect(nullptr);
    });
    return p;
  }();
  return *h;
}

UiEffect effect(UiEffect::Kind kind, std::string text = {}) {
  UiEffect e;
  e.kind = kind;
  e.text = std::move(text);
  return e;
}

}  // namespace

UiHooks& UiHooks::current() {
  auto& h = holder();
  std::lock_guard lock(h.mutex);
  return *h.hooks;
}

void UiHooks::install(std::shared_ptr<UiHooks> hooks) {
  auto& h = holder();
  std::lock_guard lock(h.mutex);
  // Null becomes a fresh default with an empty record, so current() always has an object to
  // dereference.
  h.hooks = hooks ? std::move(hooks) : std::make_shared<UiHooks>();
}

void UiHooks::reset() {
  install(nullptr);
}

void UiHooks::setLoginScreenEffect(std::function<void()> effect) {
  auto& h = holder();
  std::lock_guard lock(h.mutex);
  h.loginScreenEffect = std::move(effect);
}

void UiHooks::startHUDmessage(const std::string& text) {
  record(effect(UiEffect::Kind::HudStart, text));
}
void UiHooks::stopHUDmessage() {
  record(effect(UiEffect::Kind::HudStop));
}
void UiHooks::showHUDmessage(const std::string& text) {
  record(effect(UiEffect::Kind::HudMessage, text));
}

void UiHooks::connectdFail(const UiTarget* target) {
  showMessage(target, "网络连接失败", 2.0);
}

void UiHooks::showMessage(const UiTarget* target, const std::string& text, double seconds) {
  // A null target or one that is neither screen nor view leaves no record, so connectdFail, which
  // passes through here, is silent for it too.
  if (!target || !(target->isScreen() || target->isView())) return;
  UiEffect e = effect(UiEffect::Kind::Toast, text);
  e.target = target->uiName();
  e.seconds = seconds;
  record(std::move(e));
}

void UiHooks::showErrorMsg(const std::string& text, double seconds) {
  UiEffect e = effect(UiEffect::Kind::ErrorToast, text);
  e.seconds = seconds;
  record(std::move(e));
}

void UiHooks::showAlert(const std::string& title, const std::string& message, const std::string& button) {
  UiEffect e = effect(UiEffect::Kind::Alert, message);
  e.title = title;
  e.button = button;
  record(std::move(e));
}

void UiHooks::openLoginViewController() {
  record(effect(UiEffect::Kind::LoginScreen));
  std::function<void()> loggedOut;
  {
    auto& h = holder();
    std::lock_guard lock(h.mutex);
    // Copied under the lock and run after release: an effect that calls current() or
    // setLoginScreenEffect would otherwise deadlock on the same mutex.
    loggedOut = h.loginScreenEffect;
  }
  if (loggedOut) loggedOut();
}

size_t UiHooks::count(UiEffect::Kind kind) const {
  size_t n = 0;
  for (const auto& e : effects_) n += e.kind == kind;
  return n;
}

// Searches from the newest effect back. The pointer refers into the record itself, so recording
// another effect or clearing the list can invalidate it.
const UiEffect* UiHooks::last(UiEffect::Kind kind) const {
  for (auto it = effects_.rbegin(); it != effects_.rend(); ++it)
    if (it->kind == kind) return &*it;
  return nullptr;
}

}  // namespace lumo
