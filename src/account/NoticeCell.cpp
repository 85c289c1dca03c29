/*
 * Builds a message row once with fixed frames and refills it through setElements. The constructor
 * hands the four subviews to the content view; setElements then overwrites each text and the icon,
 * so a cell used again for another message keeps nothing of the earlier one.
 */
#include "account/NoticeCell.h"

#include "foundation/services/DateText.h"
#include "platform/ui/Image.h"

namespace lumo {

using platform::Rect;

NoticeCell::NoticeCell() : platform::TableViewCell(platform::TableViewCellStyle::Default, kIdentifier) {
  iconImageView_ = std::make_shared<platform::ImageView>(Rect(10, 15, 25, 25));
  iconImageView_->setOutletName("iconImageView");
  titleLabel_ = std::make_shared<platform::Label>(Rect(45, 5, 150, 22));
  titleLabel_->setOutletName("titleLabel");
  dateLabel_ = std::make_shared<platform::Label>(Rect(195, 5, 120, 22));
  dateLabel_->setOutletName("dateLabel");
  subTitleLabel_ = std::make_shared<platform::Label>(Rect(45, 28, 270, 22));
  subTitleLabel_->setOutletName("subTitleLabel");
  for (const auto& v : std::initializer_list<std::shared_ptr<platform::View>>{iconImageView_, titleLabel_,
                                                                               dateLabel_, subTitleLabel_})
    contentView().addSubview(v);
}

void NoticeCell::setElements(const MessageList& message) {
  // A message without an effectTime gets an empty date, which also wipes a time left by an earlier
  // message.
  dateLabel_->setText(message.effectTime ? DateText::format(*message.effectTime, "yyyy-MM-dd HH:mm:ss") : "");
  titleLabel_->setText(message.noticeTitle);
  subTitleLabel_->setText(message.noticeContent);
  iconName_ = message.read ? "msgRead.png" : "msgToRead.png";
  iconImageView_->setImage(platform::Image::namedIfPresent(iconName_));
}

}  // namespace lumo
