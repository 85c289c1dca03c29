#pragma once
// Stand-in for the system's mail and text-message composers: a screen presented modally that
// shows what the application filled in, and that a person (the terminal's `sms` command, a test)
// finishes by sending, saving, cancelling, or with a failure. Every finished composer is recorded
// with its result; whether the device can send mail or text messages is a device setting (yes
// unless set otherwise, again after the test reset).
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/Value.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"

namespace lumo::platform {

enum class ComposeResult { Cancelled, Saved, Sent, Failed };
const char* toString(ComposeResult result);

struct ComposeAttachment {
  Bytes data;
  std::string mimeType;
  std::string fileName;
};

struct ComposedMessage {
  std::string kind;  // "mail" or "sms"
  std::vector<std::string> recipients;
  std::string subject;
  std::string body;
  bool bodyIsHtml = false;
  std::vector<ComposeAttachment> attachments;
  ComposeResult result = ComposeResult::Cancelled;
};

class ComposeViewController : public ViewController {
 public:
  const ComposedMessage& message() const { return message_; }
  // The person is done with it: recorded, then the delegate is told (it dismisses the composer).
  void finish(ComposeResult result);
  bool isFinished() const { return finished_; }
  std::string displayText() const;

  // Every composer finished since start (or the last reset), oldest first.
  static std::vector<ComposedMessage> finishedMessages();
  // The composer presented on top of the key window's screens, if any.
  static ComposeViewController* shown();

 protected:
  explicit ComposeViewController(std::string kind);
  void loadView() override;
  void viewWillAppear(bool animated) override;
  virtual void tellDelegate(ComposeResult result) = 0;
  ComposedMessage message_;

 private:
  std::shared_ptr<Label> text_;
  bool finished_ = false;
};

// Device settings of both composers.
struct ComposeDevice {
  static bool canSendMail();
  static void setCanSendMail(bool can);
  static bool canSendText();
  static void setCanSendText(bool can);
};

}  // namespace lumo::platform
