#include "shell/UIImageViewAsy.h"

#include "platform/ui/ImageLoader.h"

namespace lumo {

void UIImageViewAsy::getImageData(const std::string& url, std::function<void(platform::ImageRef)> done) {
  // Addresses the loader does not fetch (not http or https) give no picture.
  if (!platform::ImageLoader::shared().load(url, done)) done(nullptr);
}

void UIImageViewAsy::setImageWithURLString(const std::shared_ptr<platform::ImageView>& view, const std::string& url) {
  std::weak_ptr<platform::ImageView> weak = view;
  getImageData(url, [weak](platform::ImageRef picture) {
    if (auto v = weak.lock()) v->setImage(std::move(picture));
  });
}

}  // namespace lumo
