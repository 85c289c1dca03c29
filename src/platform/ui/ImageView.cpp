#include "platform/ui/ImageView.h"

namespace lumo::platform {

void ImageView::setImageUrl(std::string url, ImageRef placeholder) {
  url_ = std::move(url);
  image_ = placeholder;
}

std::string ImageView::displayText() const {
  if (image_ && !image_->describe().empty()) return image_->describe();
  return url_;
}

}  // namespace lumo::platform
