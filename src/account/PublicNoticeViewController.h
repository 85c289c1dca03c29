/*
 * Holds one message record for a screen and exposes its label and text outlets; the record comes
 * in through a setter, while loadView and viewDidLoad override the base screen's own steps.
 */
#pragma once
// One message in full: title, time and text.
#include <memory>
#include <string>

#include "foundation/records/MessageList.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextView.h"
#include "shell/LumoViewController.h"

namespace lumo {

class PublicNoticeViewController : public LumoViewController {
 public:
  explicit PublicNoticeViewController(std::string nibName = "PublicNoticeViewController")
      : LumoViewController(std::move(nibName)) {}
  void setNoticeMessage(MessageListRef message) { noticeMessage_ = std::move(message); }
  const MessageListRef& noticeMessage() const { return noticeMessage_; }
  platform::Label* titleLabel() const { return titleLabel_.get(); }
  platform::TextView* contentTextView() const { return contentTextView_.get(); }
  platform::Label* dateLabel() const { return dateLabel_.get(); }
  void loadView() override;
  void viewDidLoad() override;

 private:
  MessageListRef noticeMessage_;
  // Empty until assigned, so the getters above return null before that.
  std::shared_ptr<platform::Label> titleLabel_, dateLabel_;
  std::shared_ptr<platform::TextView> contentTextView_;
};

}  // namespace lumo
