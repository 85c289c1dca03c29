#include "platform/ui/ImageView.h"

#include "platform/ui/ImageLoader.h"

namespace lumo::platform {

void ImageView::setImageUrl(std::string url, ImageRef placeholder) {
  url_ = std::move(url);
  image_ = std::move(placeholder);
  if (!ImageLoader::isWebAddress(url_)) return;
  std::weak_ptr<View> weak = weak_from_this();
  ImageLoader::shared().load(url_, [weak, url = url_](ImageRef image) {
    auto self = std::static_pointer_cast<ImageView>(weak.lock());
    // A later address replaced this one meanwhile, or nothing came: the view keeps what it shows.
    if (self && image && self->url_ == url) self->image_ = std::move(image);
  });
}

std::string ImageView::displayText() const {
  if (!accessibilityLabel().empty()) return accessibilityLabel();
  if (image_ && !image_->describe().empty()) return image_->describe();
  return url_;
}

}  // namespace lumo::platform
