/*
 * Fills the inherited message_ with a mail's recipients, subject, body and attachments, and passes
 * the composer's result to a mail-specific delegate. The setters belong before the composer is
 * used; the tellDelegate override is where a result leaves this class.
 */
#pragma once
// The mail composer stand-in (see ComposeViewController.h).
#include <string>
#include <vector>

#include "platform/sys/ComposeViewController.h"
#include "platform/ui/Weak.h"

namespace lumo::platform {

class MailComposeViewController;

class MailComposeViewControllerDelegate : public Weakable {
 public:
  // mailComposeController:didFinishWithResult:error:
  virtual void mailComposeController_didFinishWithResult(MailComposeViewController&, ComposeResult) {}
};

class MailComposeViewController : public ComposeViewController {
 public:
  MailComposeViewController() : ComposeViewController("mail") {}
  static bool canSendMail() { return ComposeDevice::canSendMail(); }
  void setMailComposeDelegate(MailComposeViewControllerDelegate* d) { delegate_.reset(d); }
  void setToRecipients(std::vector<std::string> to) { message_.recipients = std::move(to); }
  void setSubject(std::string subject) { message_.subject = std::move(subject); }
  // Text and HTML flag are set together, so the flag matches the latest body.
  void setMessageBody(std::string body, bool isHtml) {
    message_.body = std::move(body);
    message_.bodyIsHtml = isHtml;
  }
  // Appends, so repeated calls keep each attachment in call order, whereas setToRecipients
  // replaces the whole list.
  void addAttachmentData(Bytes data, std::string mimeType, std::string fileName) {
    message_.attachments.push_back({std::move(data), std::move(mimeType), std::move(fileName)});
  }

 protected:
  void tellDelegate(ComposeResult result) override {
    // With no delegate, the result is dropped.
    if (auto* d = delegate_.get()) d->mailComposeController_didFinishWithResult(*this, result);
  }

 private:
  WeakRef<MailComposeViewControllerDelegate> delegate_;
};

}  // namespace lumo::platform
