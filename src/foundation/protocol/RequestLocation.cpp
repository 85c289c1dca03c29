/*
 * Keeps one process-wide, replaceable function that supplies location texts, guarded by a mutex
 * and cleared through the registered singleton reset.
 */
#include "foundation/protocol/RequestLocation.h"

#include <mutex>

#include "platform/core/Singletons.h"

namespace lumo {
namespace {
struct Holder {
  std::mutex mutex;
  RequestLocation::Source source;
};
Holder& holder() {
  static Holder* h = [] {
    auto* p = new Holder;
    platform::Singletons::registerReset("RequestLocation", [] { RequestLocation::setSource(nullptr); });
    return p;
  }();
  return *h;
}
}  // namespace

LocationTexts RequestLocation::current() {
  Source source;
  {
    auto& h = holder();
    std::lock_guard lock(h.mutex);
    // The source is copied under the lock and called after it, since a source calling setSource
    // would otherwise deadlock on this non-recursive mutex.
    source = h.source;
  }
  return source ? source() : LocationTexts{};
}

void RequestLocation::setSource(Source source) {
  auto& h = holder();
  std::lock_guard lock(h.mutex);
  h.source = std::move(source);
}

}  // namespace lumo
