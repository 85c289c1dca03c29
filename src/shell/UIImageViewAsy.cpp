#include "shell/UIImageViewAsy.h"

#include "platform/ui/ImageLoader.h"

namespace lumo {

using namespace lumo::platform;

void UIImageViewAsy::getImageData(const std::string& url, std::function<void(ImageRef)> done) {
  // Read afresh at every call (not from the picture loader's caches): the picture is whatever the
  // resource holds now. Addresses the loader does not fetch (not http or https) give no picture.
  if (!ImageLoader::shared().loadFresh(url, done)) done(nullptr);
}

void UIImageViewAsy::setImageWithURLString(const std::shared_ptr<ImageView>& view, const std::string& url) {
  std::weak_ptr<ImageView> weak = view;
  getImageData(url, [weak](ImageRef picture) {
    if (auto v = weak.lock()) v->setImage(std::move(picture));
  });
}

}  // namespace lumo
