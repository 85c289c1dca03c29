#include "shell/UIImageViewAsy.h"

#include "platform/core/Dispatch.h"
#include "platform/core/RunLoop.h"
#include "platform/net/HttpClient.h"
#include "platform/ui/ImageLoader.h"

namespace lumo {

using namespace lumo::platform;

void UIImageViewAsy::getImageData(const std::string& url, std::function<void(ImageRef)> done) {
  // The HTTP client reads only http and https addresses: any other gives no picture.
  if (!ImageLoader::isWebAddress(url)) {
    done(nullptr);
    return;
  }
  net::HttpRequest request;
  request.url = url;
  // A reply longer than any picture the loader takes fails instead of filling the memory.
  request.maxBodyBytes = ImageLoader::kMaxDownloadBytes;
  // Read afresh at every call (not from the picture loader's caches), whatever the status: the
  // picture is whatever the resource holds now.
  net::HttpClient::shared().send(
      std::move(request),
      [url, done](const net::HttpResponse& reply) {
        GlobalQueue::asyncCounted(
            [url, done, data = std::vector<uint8_t>(reply.body.begin(), reply.body.end())]() mutable {
              ImageRef picture = ImageLoader::decodePicture(url, std::move(data));
              RunLoop::main().post([done, picture] { done(picture); });
            });
      },
      [done](const net::HttpError&) { done(nullptr); });
}

void UIImageViewAsy::setImageWithURLString(const std::shared_ptr<ImageView>& view, const std::string& url) {
  std::weak_ptr<ImageView> weak = view;
  getImageData(url, [weak](ImageRef picture) {
    if (auto v = weak.lock()) v->setImage(std::move(picture));
  });
}

}  // namespace lumo
