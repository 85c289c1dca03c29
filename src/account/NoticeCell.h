#pragma once
// A row of the message centre: time, title, text and the read icon.
#include <memory>
#include <string>

#include "foundation/records/MessageList.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"

namespace lumo {

class NoticeCell : public platform::TableViewCell {
 public:
  static constexpr const char* kIdentifier = "NoticeCell_Id";
  NoticeCell();
  void setElements(const MessageList& message);
  platform::Label& dateLabel() { return *dateLabel_; }
  platform::Label& titleLabel() { return *titleLabel_; }
  platform::Label& subTitleLabel() { return *subTitleLabel_; }
  platform::ImageView& iconImageView() { return *iconImageView_; }
  // "msgRead.png" or "msgToRead.png", as last set.
  const std::string& iconName() const { return iconName_; }

 private:
  std::shared_ptr<platform::Label> dateLabel_, titleLabel_, subTitleLabel_;
  std::shared_ptr<platform::ImageView> iconImageView_;
  std::string iconName_;
};

}  // namespace lumo
