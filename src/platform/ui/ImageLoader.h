#pragma once
// The picture loader behind ImageView::setImageUrl: pictures at http and https addresses are
// fetched through the HTTP client, decoded by the media codecs and kept in a bounded memory cache
// and in a bounded disk cache (ImageDiskCache: a table in Library/Caches/images.sqlite).
// Callbacks run on the main loop. Addresses of other schemes are never fetched. Pictures are
// decoded on a worker thread, never on the main loop (the codecs bound the work of one picture).
#include <cstddef>
#include <functional>
#include <string>

#include "platform/ui/Image.h"
#include "platform/ui/ImageDiskCache.h"

namespace lumo::platform {

class ImageLoader {
 public:
  // The picture, or null when it could not be had (failed transfer, not a picture).
  using Done = std::function<void(ImageRef)>;

  static ImageLoader& shared();

  static bool isWebAddress(const std::string& url);

  // Starts loading `url`; false (and no callback) for an address that is not http or https.
  // A picture in the memory cache is handed over at once, before this returns.
  bool load(const std::string& url, Done done);

  // Reads `url` afresh, whatever its status, past both caches and keeping nothing in them, and
  // hands the picture (null when the bytes are none) to `done` on the main loop; decoded, and
  // bounded, as load() does. False for an address the loader does not fetch (not http or https).
  bool loadFresh(const std::string& url, Done done);

  // Bounds of the memory cache (decoded bytes, four per pixel); older pictures leave first.
  void setMemoryLimit(size_t bytes);
  size_t memoryBytes() const;
  size_t memoryCount() const;
  void clearMemory();
  // Largest reply accepted as a picture.
  static constexpr size_t kMaxDownloadBytes = 8u << 20;
  static constexpr size_t kDefaultMemoryLimit = 16u << 20;

  // The disk cache (its bound, what it holds).
  ImageDiskCache& diskCache();

  ImageLoader();
  ~ImageLoader();
  ImageLoader(const ImageLoader&) = delete;
  ImageLoader& operator=(const ImageLoader&) = delete;

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace lumo::platform
