/*
 * Checks the response cache for two behaviours: eviction within a byte capacity and emptying on a
 * memory warning. The first test works on its own small cache; the second uses the shared one, so
 * its counts depend on that cache being empty beforehand.
 */
#include <gtest/gtest.h>

#include "platform/core/Application.h"
#include "platform/core/Environment.h"
#include "platform/core/NotificationCenter.h"
#include "platform/net/URLCache.h"
#include "support/LumoTest.h"

namespace lumo::testing {
namespace {

using platform::net::HttpResponse;
using platform::net::URLCache;

HttpResponse reply(size_t bytes) {
  HttpResponse r;
  r.status = 200;
  r.body.assign(bytes, 'x');
  return r;
}

class URLCacheTest : public LumoTest {};

TEST_F(URLCacheTest, KeepsTheMostRecentlyUsedWithinItsCapacity) {
  URLCache cache(1000);
  cache.storeCachedResponse("a", reply(300));
  cache.storeCachedResponse("b", reply(300));
  cache.storeCachedResponse("c", reply(300));
  ASSERT_TRUE(cache.cachedResponse("a"));  // a is now the most recent
  // Three entries cost at least 900 of the 1000 bytes, so a fourth of 300 forces one out. The
  // lookup of a left b as the least recently used.
  cache.storeCachedResponse("d", reply(300));
  EXPECT_FALSE(cache.cachedResponse("b"));
  EXPECT_TRUE(cache.cachedResponse("a"));
  EXPECT_TRUE(cache.cachedResponse("c"));
  EXPECT_TRUE(cache.cachedResponse("d"));
  EXPECT_LE(cache.currentMemoryUsage(), 1000u);

  cache.storeCachedResponse("a", reply(10));  // replacing frees the old cost
  EXPECT_EQ(cache.count(), 3u);
  cache.storeCachedResponse("huge", reply(5000));
  EXPECT_FALSE(cache.cachedResponse("huge"));
  // Some 610 bytes are held by now (a 10, c 300, d 300), so shrinking to 400 must evict; a
  // survives as the latest stored.
  cache.setMemoryCapacity(400);
  EXPECT_LE(cache.currentMemoryUsage(), 400u);
  EXPECT_TRUE(cache.cachedResponse("a"));
  cache.removeCachedResponse("a");
  EXPECT_FALSE(cache.cachedResponse("a"));
}

TEST_F(URLCacheTest, MemoryWarningEmptiesTheSharedCacheAfterEveryReset) {
  for (int round = 0; round < 2; ++round) {
    URLCache::shared().storeCachedResponse("https://example.test/a", reply(10));
    ASSERT_EQ(URLCache::shared().count(), 1u);
    platform::NotificationCenter::defaultCenter().post(platform::kDidReceiveMemoryWarningNotification);
    EXPECT_EQ(URLCache::shared().count(), 0u) << round;
    // Refilled so that the reset has something to clear. The second round then shows that the
    // warning still reaches the shared cache after a reset.
    URLCache::shared().storeCachedResponse("https://example.test/a", reply(10));
    platform::Environment::resetForTest();
    EXPECT_EQ(URLCache::shared().count(), 0u) << round;
  }
}

}  // namespace
}  // namespace lumo::testing
