/*
 * Fills the inherited message_ with a text message's body and recipients, and turns the composer's
 * result into a call on a delegate of its own type. The tellDelegate override makes that call,
 * passing this composer along so that one delegate can serve several.
 */
#pragma once
// The text-message composer stand-in (see ComposeViewController.h).
#include <string>
#include <vector>

#include "platform/sys/ComposeViewController.h"
#include "platform/ui/Weak.h"

namespace lumo::platform {

class MessageComposeViewController;

class MessageComposeViewControllerDelegate : public Weakable {
 public:
  // messageComposeViewController:didFinishWithResult:
  virtual void messageComposeViewController(MessageComposeViewController&, ComposeResult) {}
};

class MessageComposeViewController : public ComposeViewController {
 public:
  MessageComposeViewController() : ComposeViewController("sms") {}
  static bool canSendText() { return ComposeDevice::canSendText(); }
  void setMessageComposeDelegate(MessageComposeViewControllerDelegate* d) { delegate_.reset(d); }
  void setBody(std::string body) { message_.body = std::move(body); }
  // Replaces the whole list; recipients from an earlier call are not kept.
  void setRecipients(std::vector<std::string> to) { message_.recipients = std::move(to); }

 protected:
  void tellDelegate(ComposeResult result) override {
    // With no delegate set, the result is dropped.
    if (auto* d = delegate_.get()) d->messageComposeViewController(*this, result);
  }

 private:
  WeakRef<MessageComposeViewControllerDelegate> delegate_;
};

}  // namespace lumo::platform
