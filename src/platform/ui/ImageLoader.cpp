#include "platform/ui/ImageLoader.h"

#include <list>
#include <map>
#include <mutex>
#include <vector>

#include "platform/core/Application.h"
#include "platform/core/BackgroundWork.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Log.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/RunLoop.h"
#include "platform/core/Singletons.h"
#include "platform/core/UserDefaults.h"
#include "platform/media/ImageCodec.h"
#include "platform/net/HttpClient.h"

namespace lumo::platform {

namespace {

constexpr const char* kTag = "ImageLoader";

std::string lowerPrefix(const std::string& s, size_t n) {
  std::string out = s.substr(0, n);
  for (auto& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return out;
}

// The picture of fetched bytes; null when they are not a picture (the codecs refuse sizes beyond
// their bound before they allocate anything). Only its size and that it decodes are kept (a view
// draws it from the bytes at its own size), so it is decoded at the smallest scale the format
// allows: a JPEG of 40 megapixels as one of 0.6.
ImageRef decode(const std::string& url, Bytes data) {
  media::PictureSize full;
  auto bitmap = media::decodeImage(data, 1.0, media::Fit{1, 1}, &full);
  if (!bitmap) return nullptr;
  const double scale = bitmap->scale > 0 ? bitmap->scale : 1.0;
  return std::make_shared<Image>(url, std::make_shared<const Bytes>(std::move(data)),
                                 Size{full.width / scale, full.height / scale}, scale);
}

// What a picture costs in memory once shown: four bytes a pixel, plus the bytes it came as.
size_t bytesOf(const ImageRef& image) {
  return static_cast<size_t>(image->size().width * image->scale()) *
             static_cast<size_t>(image->size().height * image->scale()) * 4 +
         (image->data() ? image->data()->size() : 0);
}

}  // namespace

struct ImageLoader::Impl {
  struct Entry {
    ImageRef image;
    size_t bytes = 0;
  };
  std::list<std::string> order;  // most recently used first
  std::map<std::string, std::pair<Entry, std::list<std::string>::iterator>> memory;
  std::map<std::string, std::vector<Done>> waiting;
  size_t limit = kDefaultMemoryLimit;
  size_t bytes = 0;
  ImageDiskCache disk;
  // Counts resets: a decode that a reset overtook hands its picture to nobody.
  uint64_t generation = 0;

  bool observing = false;

  // Pictures that came from a server (or from the disk cache, which keeps what a server sent) are
  // decoded on a worker, never on the main loop: a picture that takes long to decode holds
  // neither the screen nor a command's prompt. The screen takes it when it is ready. Counted as
  // background work: a command's settle does not wait for it (the screen is printed without the
  // picture and again once it has come), and a wait on the virtual clock does not run ahead of it.
  void decodeThen(const std::string& url, Bytes data, std::function<void(ImageRef)> then) {
    BackgroundWork::begin();
    GlobalQueue::async([this, url, data = std::move(data), then = std::move(then), gen = generation]() mutable {
      ImageRef image = decode(url, std::move(data));
      RunLoop::main().post([this, image, then = std::move(then), gen] {
        if (gen == generation) then(image);
      });
      BackgroundWork::end();
    });
  }

  void remember(const std::string& url, const ImageRef& image) {
    if (!observing) {
      // A memory warning empties the memory cache (the disk cache stays).
      observing = true;
      NotificationCenter::defaultCenter().addObserver(this, kDidReceiveMemoryWarningNotification,
                                                      [this](const Notification&) { clearMemory(); });
    }
    forget(url);
    const size_t size = bytesOf(image);
    if (size > limit) return;
    order.push_front(url);
    memory[url] = {Entry{image, size}, order.begin()};
    bytes += size;
    trim();
  }
  void forget(const std::string& url) {
    auto it = memory.find(url);
    if (it == memory.end()) return;
    bytes -= it->second.first.bytes;
    order.erase(it->second.second);
    memory.erase(it);
  }
  void trim() {
    while (bytes > limit && !order.empty()) forget(order.back());
  }
  ImageRef cached(const std::string& url) {
    auto it = memory.find(url);
    if (it == memory.end()) return nullptr;
    order.splice(order.begin(), order, it->second.second);
    return it->second.first.image;
  }
  void finish(const std::string& url, const ImageRef& image) {
    if (image) remember(url, image);
    auto it = waiting.find(url);
    if (it == waiting.end()) return;
    auto callbacks = std::move(it->second);
    waiting.erase(it);
    for (auto& done : callbacks) done(image);
  }
  void clearMemory() {
    order.clear();
    memory.clear();
    bytes = 0;
  }
  void reset() {
    if (observing) NotificationCenter::defaultCenter().removeObserver(this);
    observing = false;
    clearMemory();
    waiting.clear();
    ++generation;
    limit = kDefaultMemoryLimit;
    disk.close();
    disk.setLimit(ImageDiskCache::kDefaultLimit);
  }
};

ImageLoader::ImageLoader() : impl_(new Impl) {}
ImageLoader::~ImageLoader() {
  delete impl_;
}

ImageLoader& ImageLoader::shared() {
  // Never destroyed: callbacks of transfers still in flight at exit may reach it.
  static ImageLoader* loader = [] {
    auto* l = new ImageLoader;
    Singletons::registerReset("ImageLoader", [l] { l->impl_->reset(); });
    return l;
  }();
  return *loader;
}

bool ImageLoader::isWebAddress(const std::string& url) {
  const std::string head = lowerPrefix(url, 8);
  return (head.rfind("http://", 0) == 0 && url.size() > 7) || (head == "https://" && url.size() > 8);
}

bool ImageLoader::loadFresh(const std::string& url, Done done) {
  if (!isWebAddress(url)) return false;
  Impl* impl = impl_;
  net::HttpRequest request;
  request.url = url;
  request.maxBodyBytes = kMaxDownloadBytes;  // a longer reply fails, not read on
  request.background = true;                 // nobody waits for a picture: see decodeThen
  net::HttpClient::shared().send(
      std::move(request),
      [impl, url, done](const net::HttpResponse& reply) {
        impl->decodeThen(url, Bytes(reply.body.begin(), reply.body.end()), done);
      },
      [done](const net::HttpError&) { done(nullptr); });
  return true;
}

ImageDiskCache& ImageLoader::diskCache() {
  return impl_->disk;
}

bool ImageLoader::load(const std::string& url, Done done) {
  if (!isWebAddress(url)) return false;
  if (auto image = impl_->cached(url)) {
    if (done) done(image);
    return true;
  }
  auto& waiting = impl_->waiting[url];
  waiting.push_back(std::move(done));
  if (waiting.size() > 1) return true;  // already on its way
  Impl* impl = impl_;
  const auto fetch = [impl, url] {
    net::HttpRequest request;
    request.url = url;
    request.maxBodyBytes = kMaxDownloadBytes;  // a longer reply fails, not read on
    // A picture comes in the background (see decodeThen); one that stalls ends by the request's
    // time-out, holding nothing meanwhile.
    request.background = true;
    net::HttpClient::shared().send(
        std::move(request),
        [impl, url](const net::HttpResponse& reply) {
          if (reply.status != 200) return impl->finish(url, nullptr);
          impl->decodeThen(url, Bytes(reply.body.begin(), reply.body.end()), [impl, url](ImageRef image) {
            if (image && !impl->disk.store(url, *image->data()))
              LOG_WARN(kTag, "cannot keep a picture in the disk cache");
            impl->finish(url, image);
          });
        },
        [impl, url](const net::HttpError&) { impl->finish(url, nullptr); });
  };
  if (auto stored = impl_->disk.find(url)) {
    impl_->decodeThen(url, std::move(*stored), [impl, url, fetch](ImageRef image) {
      if (image) return impl->finish(url, image);
      impl->disk.remove(url);  // no longer a picture: fetch it again
      fetch();
    });
    return true;
  }
  fetch();
  return true;
}

void ImageLoader::setMemoryLimit(size_t bytes) {
  impl_->limit = bytes;
  impl_->trim();
}

size_t ImageLoader::memoryBytes() const {
  return impl_->bytes;
}

size_t ImageLoader::memoryCount() const {
  return impl_->memory.size();
}

void ImageLoader::clearMemory() {
  impl_->clearMemory();
}

}  // namespace lumo::platform
