/*
 * Shows one message in full: title, time and a scrolling text. loadView builds the widgets and
 * viewDidLoad copies the record into them, so noticeMessage_ has to be set before the view loads
 * for its contents to appear.
 */
#include "account/PublicNoticeViewController.h"

#include "foundation/services/DateText.h"

namespace lumo {

using platform::Rect;

void PublicNoticeViewController::loadView() {
  auto root = std::make_shared<platform::View>(Rect(0, 0, 320, 568));
  titleLabel_ = std::make_shared<platform::Label>(Rect(15, 10, 290, 24));
  titleLabel_->setOutletName("titleLabel");
  dateLabel_ = std::make_shared<platform::Label>(Rect(15, 36, 290, 20));
  dateLabel_->setOutletName("dateLabel");
  contentTextView_ = std::make_shared<platform::TextView>(Rect(10, 60, 300, 480));
  contentTextView_->setOutletName("contentTextView");
  // The text view is for reading only; left editable, a tap would bring up the keyboard.
  contentTextView_->setEditable(false);
  root->addSubview(titleLabel_);
  root->addSubview(dateLabel_);
  root->addSubview(contentTextView_);
  setView(root);
}

void PublicNoticeViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  // Title and back button are set ahead of the record test, so the screen can be left even when it
  // is empty.
  setTitle("消息详细");
  initBackTitle(std::string("back"));
  // Opened with no record given, the labels stay empty rather than reading a record that is not there.
  if (!noticeMessage_) return;
  titleLabel_->setText(noticeMessage_->noticeTitle);
  contentTextView_->setText(noticeMessage_->noticeContent);
  dateLabel_->setText(
      noticeMessage_->effectTime ? DateText::format(*noticeMessage_->effectTime, "yyyy-MM-dd HH:mm:ss") : "");
}

}  // namespace lumo
