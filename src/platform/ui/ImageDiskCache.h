#pragma once
// The picture loader's disk cache: one SQLite table in Library/Caches/images.sqlite holding, per
// picture address, the digest of the address, the picture's bytes as fetched and the time of its
// last use. The table is kept within a byte bound; the pictures used longest ago leave first.
// Main thread only, but for prepare().
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumo::platform {

class ImageDiskCache {
 public:
  using Data = std::vector<uint8_t>;
  static constexpr size_t kDefaultLimit = 32u << 20;

  ImageDiskCache();
  ~ImageDiskCache();
  ImageDiskCache(const ImageDiskCache&) = delete;
  ImageDiskCache& operator=(const ImageDiskCache&) = delete;

  // The bytes kept for `url` (their last use becomes now); nullopt when none are kept.
  std::optional<Data> find(const std::string& url);
  // Keeps `data` for `url` (replacing what was kept) and evicts the oldest pictures beyond the
  // bound. False when the store cannot be written or the picture alone exceeds the bound.
  bool store(const std::string& url, const Data& data);
  void remove(const std::string& url);

  void setLimit(size_t bytes);
  size_t limit() const { return limit_; }
  size_t totalBytes();
  size_t count();
  // Whether a picture of `url` is kept (its last use unchanged).
  bool contains(const std::string& url);

  // The database file (under the current home's Library/Caches).
  static std::string path();
  // The key of an address in the table: lower-case hexadecimal SHA-256 of the address.
  static std::string digest(const std::string& url);

  // Opens the database of the current home on the calling thread ahead of its first use (the
  // start opens it beside the main thread); the first instance to open that file takes it over,
  // waiting for a preparation under way. Does nothing once that file was prepared or opened.
  static void prepare();

  // Closes the database (it opens again on the next use, under the home then current).
  void close();

 private:
  bool open();
  void evict();

  struct Db;
  Db* db_ = nullptr;
  std::string openPath_;
  size_t limit_ = kDefaultLimit;
};

}  // namespace lumo::platform
