/*
 * Renders a composed message as plain text and, once a result is given, records a copy of the
 * message in a process-wide list before handing control to tellDelegate, which subclasses
 * implement. That list and the two device settings share one mutex and are restored by one
 * registered reset. shown() finds the composer still awaiting a result by walking the presentation
 * chain from the key window's root.
 */
#include "platform/sys/ComposeViewController.h"

#include "platform/core/Singletons.h"
#include "platform/ui/EventRecorder.h"
#include "platform/ui/Window.h"

namespace lumo::platform {

namespace {

struct ComposeState {
  std::mutex mutex;
  bool canSendMail = true;
  bool canSendText = true;
  std::vector<ComposedMessage> finished;
};

ComposeState& composeState() {
  static ComposeState* s = [] {
    auto* state = new ComposeState;
    Singletons::registerReset("ComposeViewController", [state] {
      std::lock_guard lock(state->mutex);
      state->canSendMail = true;
      state->canSendText = true;
      state->finished.clear();
    });
    return state;
  }();
  return *s;
}

}  // namespace

const char* toString(ComposeResult result) {
  switch (result) {
    case ComposeResult::Cancelled: return "cancelled";
    case ComposeResult::Saved: return "saved";
    case ComposeResult::Sent: return "sent";
    case ComposeResult::Failed: return "failed";
  }
  // Reached only for a value outside the enumerators.
  return "cancelled";
}

bool ComposeDevice::canSendMail() {
  auto& s = composeState();
  std::lock_guard lock(s.mutex);
  return s.canSendMail;
}

void ComposeDevice::setCanSendMail(bool can) {
  auto& s = composeState();
  std::lock_guard lock(s.mutex);
  s.canSendMail = can;
}

bool ComposeDevice::canSendText() {
  auto& s = composeState();
  std::lock_guard lock(s.mutex);
  return s.canSendText;
}

void ComposeDevice::setCanSendText(bool can) {
  auto& s = composeState();
  std::lock_guard lock(s.mutex);
  s.canSendText = can;
}

ComposeViewController::ComposeViewController(std::string kind) { message_.kind = std::move(kind); }

void ComposeViewController::loadView() {
  auto root = std::make_shared<View>(Rect(0, 0, 320, 568));
  text_ = std::make_shared<Label>(Rect(10, 10, 300, 540));
  text_->setOutletName("composer");
  text_->setNumberOfLines(0);
  root->addSubview(text_);
  setView(root);
}

void ComposeViewController::viewWillAppear(bool animated) {
  ViewController::viewWillAppear(animated);
  // The text is built on appearance, not in loadView, so fields filled in after the view was
  // loaded still show.
  if (text_) text_->setText(displayText());
}

std::string ComposeViewController::displayText() const {
  // Any kind other than "mail" gets the text-message heading and no subject line.
  std::string out = message_.kind == "mail" ? "新邮件" : "新信息";
  std::string to;
  // The separator goes in only once `to` has content: "a" and "b" give "a, b".
  for (const auto& r : message_.recipients) to += (to.empty() ? "" : ", ") + r;
  out += "\n收件人: " + to;
  if (message_.kind == "mail") out += "\n主题: " + message_.subject;
  out += "\n" + message_.body;
  for (const auto& a : message_.attachments)
    out += "\n附件: " + a.fileName + " (" + a.mimeType + ", " + std::to_string(a.data.size()) + " bytes)";
  return out;
}

void ComposeViewController::finish(ComposeResult result) {
  if (finished_) return;
  finished_ = true;
  // Set before the copy below, so that the recorded message carries its result.
  message_.result = result;
  {
    auto& s = composeState();
    std::lock_guard lock(s.mutex);
    s.finished.push_back(message_);
  }
  EventRecorder::record("compose", message_.kind, toString(result));
  // Keeps this object alive through tellDelegate, even if the delegate releases the last other
  // reference.
  auto keep = shared_from_this();
  tellDelegate(result);
}

std::vector<ComposedMessage> ComposeViewController::finishedMessages() {
  auto& s = composeState();
  std::lock_guard lock(s.mutex);
  return s.finished;
}

ComposeViewController* ComposeViewController::shown() {
  auto* window = Window::keyWindow();
  if (!window || !window->rootViewController()) return nullptr;
  ViewController* vc = window->rootViewController().get();
  ComposeViewController* found = nullptr;
  while (vc) {
    // The walk goes on after a match, so the deepest unfinished composer wins: with the root
    // presenting composer A and A presenting composer B, B is returned, or A once B is finished.
    if (auto* c = dynamic_cast<ComposeViewController*>(vc); c && !c->isFinished()) found = c;
    vc = vc->presentedViewController();
  }
  return found;
}

}  // namespace lumo::platform
