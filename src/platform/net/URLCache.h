#pragma once
// The shared in-memory cache of HTTP responses, keyed by URL, least recently used first out when
// it is over its byte capacity. Whoever loads content (web views, pictures) may store and look up
// responses; the HTTP client itself neither fills nor reads it. A memory warning empties it, and
// screens may empty it themselves (removeAllCachedResponses). Thread-safe.
#include <cstddef>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/net/HttpClient.h"

namespace lumo::platform::net {

class URLCache {
 public:
  static URLCache& shared();

  explicit URLCache(size_t memoryCapacity = kDefaultMemoryCapacity);
  ~URLCache();
  URLCache(const URLCache&) = delete;
  URLCache& operator=(const URLCache&) = delete;

  // Stores (or replaces) the response of `url`. A response larger than the whole capacity is not
  // kept.
  void storeCachedResponse(const std::string& url, const HttpResponse& response);
  std::optional<HttpResponse> cachedResponse(const std::string& url);
  void removeCachedResponse(const std::string& url);
  void removeAllCachedResponses();

  size_t memoryCapacity() const;
  // Shrinking drops the least recently used responses at once.
  void setMemoryCapacity(size_t bytes);
  size_t currentMemoryUsage() const;
  size_t count() const;

  static constexpr size_t kDefaultMemoryCapacity = 4u << 20;

 private:
  struct Entry {
    std::string url;
    HttpResponse response;
    size_t cost = 0;
  };
  void observeMemoryWarnings();
  void trim();  // mutex held

  mutable std::mutex mutex_;
  std::list<Entry> entries_;  // most recently used first
  std::unordered_map<std::string, std::list<Entry>::iterator> index_;
  size_t capacity_;
  size_t usage_ = 0;
  bool observing_ = false;
  friend struct URLCacheReset;
};

}  // namespace lumo::platform::net
