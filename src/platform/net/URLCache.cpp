/*
 * Keeps responses in a list ordered by use, with a hash index from URL to list position and a
 * running byte total; one mutex guards them and they change together. A store replaces the URL's
 * old entry, puts the new one in front and trims from the back until the total fits. A lookup
 * moves its entry to the front. The first store also subscribes to memory warnings, which empty
 * the cache.
 */
#include "platform/net/URLCache.h"

#include <atomic>

#include "platform/core/Application.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/Singletons.h"

namespace lumo::platform::net {

namespace {
// Counts only text bytes: a 10-byte URL, a 100-byte body, the same 10-byte effective URL and one
// header "etag: x1" (4 + 2) cost 126. The status and container overhead are left out.
size_t costOf(const std::string& url, const HttpResponse& r) {
  size_t cost = url.size() + r.body.size() + r.url.size();
  for (const auto& [name, value] : r.headers) cost += name.size() + value.size();
  return cost;
}
}  // namespace

struct URLCacheReset {
  static void reset(URLCache& cache) {
    std::lock_guard lock(cache.mutex_);
    cache.entries_.clear();
    cache.index_.clear();
    cache.usage_ = 0;
    cache.capacity_ = URLCache::kDefaultMemoryCapacity;
    // The same reset removes every notification observer; observe again on the next store.
    cache.observing_ = false;
  }
};

URLCache& URLCache::shared() {
  static URLCache& cache = *new URLCache();  // never destroyed: outlives the notification centre
  static std::atomic<bool> registered{false};
  if (!registered.exchange(true)) {
    Singletons::registerReset("net.URLCache", [] {
      // Lets the next shared() call register the reset again.
      registered = false;
      URLCacheReset::reset(cache);
    });
  }
  return cache;
}

URLCache::URLCache(size_t memoryCapacity) : capacity_(memoryCapacity) {}

URLCache::~URLCache() {
  if (observing_) NotificationCenter::defaultCenter().removeObserver(this);
}

void URLCache::observeMemoryWarnings() {
  {
    std::lock_guard lock(mutex_);
    if (observing_) return;
    observing_ = true;
  }
  // Outside the lock: observers are called with the centre's own lock held.
  NotificationCenter::defaultCenter().addObserver(
      this, kDidReceiveMemoryWarningNotification,
      [this](const Notification&) { removeAllCachedResponses(); });
}

void URLCache::storeCachedResponse(const std::string& url, const HttpResponse& response) {
  size_t cost = costOf(url, response);
  // Must come before the lock below: it takes mutex_ itself, and std::mutex is not recursive.
  observeMemoryWarnings();
  std::lock_guard lock(mutex_);
  if (auto it = index_.find(url); it != index_.end()) {
    usage_ -= it->second->cost;
    entries_.erase(it->second);
    index_.erase(it);
  }
  // The old entry is already gone here, so a response too large to keep leaves the URL uncached
  // instead of serving the earlier reply.
  if (cost > capacity_) return;
  entries_.push_front(Entry{url, response, cost});
  index_[url] = entries_.begin();
  usage_ += cost;
  trim();
}

std::optional<HttpResponse> URLCache::cachedResponse(const std::string& url) {
  std::lock_guard lock(mutex_);
  auto it = index_.find(url);
  if (it == index_.end()) return std::nullopt;
  // Splicing relinks the node without copying and keeps its iterator valid, so index_ needs no
  // update.
  entries_.splice(entries_.begin(), entries_, it->second);
  return it->second->response;
}

void URLCache::removeCachedResponse(const std::string& url) {
  std::lock_guard lock(mutex_);
  auto it = index_.find(url);
  if (it == index_.end()) return;
  usage_ -= it->second->cost;
  entries_.erase(it->second);
  index_.erase(it);
}

void URLCache::removeAllCachedResponses() {
  std::lock_guard lock(mutex_);
  entries_.clear();
  index_.clear();
  usage_ = 0;
}

size_t URLCache::memoryCapacity() const {
  std::lock_guard lock(mutex_);
  return capacity_;
}

void URLCache::setMemoryCapacity(size_t bytes) {
  std::lock_guard lock(mutex_);
  capacity_ = bytes;
  trim();
}

size_t URLCache::currentMemoryUsage() const {
  std::lock_guard lock(mutex_);
  return usage_;
}

size_t URLCache::count() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

void URLCache::trim() {
  while (usage_ > capacity_ && !entries_.empty()) {
    usage_ -= entries_.back().cost;
    // The index entry goes first, while the list node still holds the URL.
    index_.erase(entries_.back().url);
    entries_.pop_back();
  }
}

}  // namespace lumo::platform::net
