// The picture loader behind image views: fetched over HTTP, decoded, kept in a bounded memory
// cache and on disk; only http and https addresses.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/core/Application.h"
#include "platform/core/BackgroundWork.h"
#include "platform/core/Clock.h"
#include "platform/core/Paths.h"
#include "platform/core/UserDefaults.h"
#include "platform/media/ImageCodec.h"
#include "platform/net/NetTestSupport.h"
#include "platform/ui/ImageDiskCache.h"
#include "platform/ui/ImageLoader.h"
#include "platform/ui/ImageView.h"
#include "sim/testing/TlsTestServer.h"
#include "support/LumoTest.h"

namespace lumo::platform {
namespace {

std::string png(int width, int height) {
  auto bitmap = media::Bitmap::filled(width, height, media::Rgba{10, 20, 30, 255});
  auto bytes = media::encodePng(*bitmap);
  return std::string(bytes->begin(), bytes->end());
}

class ImageLoaderTest : public lumo::testing::LumoTest {
 protected:
  void SetUp() override {
    LumoTest::SetUp();
    server = std::make_unique<sim::TlsTestServer>(sim::TlsTestServer::Options{.tls = false});
    server->handle("/a.png", [](const sim::TestRequest&) {
      sim::TestReply r = sim::TestReply::text(200, png(4, 2));
      r.contentType = "image/png";
      return r;
    });
    server->handle("/b.png", [](const sim::TestRequest&) { return sim::TestReply::text(200, png(8, 8)); });
    server->handle("/big.png", [](const sim::TestRequest&) { return sim::TestReply::text(200, png(9, 9)); });
    server->handle("/c.png", [](const sim::TestRequest&) { return sim::TestReply::text(200, png(3, 3)); });
    server->handle("/text", [](const sim::TestRequest&) { return sim::TestReply::text(200, "not a picture"); });
    ASSERT_TRUE(server->start());
  }
  void TearDown() override {
    server->stop();
    LumoTest::TearDown();
  }
  // Shows `url` in a new view and waits for the loader to be done with it.
  std::shared_ptr<ImageView> show(const std::string& url) {
    auto view = std::make_shared<ImageView>(Rect(0, 0, 10, 10));
    std::atomic<bool> done{false};
    view->setImageUrl(url, Image::named("placeholder.png"));
    ImageLoader::shared().load(url, [&](ImageRef) { done = true; });
    EXPECT_TRUE(lumo::testing::waitFor([&] { return done.load(); })) << url;
    return view;
  }
  std::unique_ptr<sim::TlsTestServer> server;
};

TEST_F(ImageLoaderTest, APictureIsFetchedOnceThenServedFromMemoryAndDisk) {
  const std::string url = server->url("/a.png");
  auto first = show(url);
  ASSERT_TRUE(first->image());
  EXPECT_EQ(first->image()->url(), url);
  EXPECT_EQ(first->image()->size(), (Size{4, 2}));
  EXPECT_EQ(server->requestCount(), 1u);

  auto second = std::make_shared<ImageView>();
  second->setImageUrl(url);  // from memory, at once
  ASSERT_TRUE(second->image());
  EXPECT_EQ(second->image()->size(), (Size{4, 2}));

  ImageLoader::shared().clearMemory();
  auto third = show(url);  // from the disk cache, decoded off the main loop, no request
  ASSERT_TRUE(third->image());
  ASSERT_TRUE(third->image()->data());
  EXPECT_EQ(third->image()->size(), (Size{4, 2}));
  EXPECT_EQ(server->requestCount(), 1u);
  EXPECT_TRUE(ImageLoader::shared().diskCache().contains(url));
  struct stat st {};
  ASSERT_EQ(stat(ImageDiskCache::path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A picture from a server, or from the disk cache that keeps what a server sent, is decoded on a
// worker: a picture slow to decode holds neither the screen nor a command's prompt.
TEST_F(ImageLoaderTest, PicturesAreDecodedOffTheMainLoop) {
  static std::thread::id mainThread;
  static std::atomic<int> decodes{0}, onMain{0};
  mainThread = std::this_thread::get_id();
  decodes = 0;
  onMain = 0;
  // The decoders look at the interrupt check between rows, on the thread that decodes.
  media::setDecodeInterrupt([] {
    ++decodes;
    if (std::this_thread::get_id() == mainThread) ++onMain;
    return false;
  });
  const std::string url = server->url("/b.png");
  auto fetched = show(url);
  ImageLoader::shared().clearMemory();
  auto fromDisk = show(url);
  media::setDecodeInterrupt(nullptr);
  ASSERT_TRUE(fetched->image() && fromDisk->image());
  EXPECT_EQ(fromDisk->image()->size(), (Size{8, 8}));
  EXPECT_EQ(server->requestCount(), 1u);
  EXPECT_GE(decodes.load(), 2);
  EXPECT_EQ(onMain.load(), 0);
}

TEST_F(ImageLoaderTest, TheDiskCacheEvictsThePictureUsedLongestAgo) {
  auto& disk = ImageLoader::shared().diskCache();
  const std::string a = server->url("/a.png"), b = server->url("/b.png"), c = server->url("/c.png");
  show(a);
  Clock::advance(seconds(1));
  show(b);
  const size_t both = disk.totalBytes();
  ASSERT_EQ(disk.count(), 2u);
  // a is used again (from disk), so b is now the oldest.
  ImageLoader::shared().clearMemory();
  Clock::advance(seconds(1));
  auto again = show(a);
  ASSERT_TRUE(again->image());
  // Room for two pictures only: the third pushes out b.
  disk.setLimit(both + 4);
  Clock::advance(seconds(1));
  show(c);
  EXPECT_TRUE(disk.contains(a));
  EXPECT_FALSE(disk.contains(b));
  EXPECT_TRUE(disk.contains(c));
  EXPECT_LE(disk.totalBytes(), both + 4);
  // A picture bigger than the whole bound is shown but not kept.
  disk.setLimit(10);
  EXPECT_EQ(disk.count(), 0u);
  auto big = show(server->url("/big.png"));
  EXPECT_TRUE(big->image() && big->image()->data());
  EXPECT_EQ(disk.count(), 0u);
}

// Every use of a picture writes its time of use; the process never closes the cache, and the next
// start reads the whole write-ahead log back before it shows a picture.
TEST_F(ImageLoaderTest, TheDiskCachesLogStaysShortHoweverOftenPicturesAreUsed) {
  const auto sizeOf = [](const std::string& file) {
    struct stat st {};
    return stat(file.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : 0L;
  };
  const std::string url = server->url("/a.png");
  {
    ImageDiskCache disk;
    ASSERT_TRUE(disk.store(url, ImageDiskCache::Data(200000, 7)));
    for (int i = 0; i < 150; ++i) ASSERT_TRUE(disk.find(url));
    EXPECT_LT(sizeOf(ImageDiskCache::path() + "-wal"), 512 * 1024);
    EXPECT_GT(sizeOf(ImageDiskCache::path()), 200000);  // the picture made it into the database
  }
  ImageDiskCache again;
  const auto kept = again.find(url);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->size(), 200000u);
}

// The start opens the cache beside the main thread; the first use on the main thread takes it over,
// and only for the home it was opened for.
TEST_F(ImageLoaderTest, ADiskCacheOpenedAheadServesOnlyItsOwnHome) {
  const std::string url = server->url("/a.png");
  const std::string home = Paths::homeRoot();
  std::thread([] { ImageDiskCache::prepare(); }).join();
  struct stat st {};
  ASSERT_EQ(stat(ImageDiskCache::path().c_str(), &st), 0);

  const std::string other = Paths::join(Paths::tmp(), "other-home");
  ASSERT_TRUE(Paths::ensureDir(other));
  Paths::setHome(other);
  {
    ImageDiskCache disk;
    ASSERT_TRUE(disk.store(url, ImageDiskCache::Data(100, 1)));
    EXPECT_TRUE(disk.contains(url));
  }
  Paths::setHome(home);
  ImageDiskCache disk;
  EXPECT_FALSE(disk.contains(url));  // the one opened ahead, untouched by the other home's
  ASSERT_TRUE(disk.store(url, ImageDiskCache::Data(50, 2)));
  disk.close();
  const auto kept = disk.find(url);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->size(), 50u);
}

TEST_F(ImageLoaderTest, BytesInTheDiskCacheThatAreNoPictureAreFetchedAgain) {
  const std::string url = server->url("/a.png");
  ASSERT_TRUE(ImageLoader::shared().diskCache().store(url, {'n', 'o', 'p', 'e'}));
  auto view = show(url);
  ASSERT_TRUE(view->image() && view->image()->data());
  EXPECT_EQ(view->image()->size(), (Size{4, 2}));
  EXPECT_EQ(server->requestCount(), 1u);
}

TEST_F(ImageLoaderTest, PicturesBeyondTheCodecsBoundAreRefused) {
  // A PNG header claiming 100000 x 100000 pixels: refused before anything is allocated.
  std::string huge = png(1, 1);
  auto be32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) huge[at + i] = static_cast<char>(v >> (24 - 8 * i));
  };
  be32(16, 100000);
  be32(20, 100000);
  server->handle("/huge.png", [huge](const sim::TestRequest&) { return sim::TestReply::text(200, huge); });
  auto view = show(server->url("/huge.png"));
  EXPECT_EQ(view->image()->name(), "placeholder.png");
  EXPECT_EQ(ImageLoader::shared().diskCache().count(), 0u);
}

TEST_F(ImageLoaderTest, WhatIsNotAPictureLeavesThePlaceholder) {
  for (const std::string& url : {server->url("/text"), server->url("/missing.png"),
                                std::string("http://127.0.0.1:1/refused.png")}) {
    SCOPED_TRACE(url);
    auto view = show(url);
    ASSERT_TRUE(view->image());
    EXPECT_EQ(view->image()->name(), "placeholder.png");
  }
}

TEST_F(ImageLoaderTest, OnlyWebAddressesAreFetched) {
  for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/a.png", "logo.png", "http://", "javascript:x"}) {
    SCOPED_TRACE(url);
    EXPECT_FALSE(ImageLoader::shared().load(url, [](ImageRef) { ADD_FAILURE() << "called"; }));
    auto view = std::make_shared<ImageView>();
    view->setImageUrl(url, Image::named("logo.png"));
    EXPECT_EQ(view->image()->name(), "logo.png");
  }
  EXPECT_TRUE(ImageLoader::isWebAddress("HTTPS://example.invalid/x.png"));
  EXPECT_EQ(server->requestCount(), 0u);
}

TEST_F(ImageLoaderTest, TheMemoryCacheKeepsWithinItsBound) {
  // Room for one 8 x 8 picture (four bytes a pixel plus the bytes it came as), not for two.
  const size_t bound = 8 * 8 * 4 + png(8, 8).size() + 4 * 2 * 4;
  ImageLoader::shared().setMemoryLimit(bound);
  show(server->url("/a.png"));
  EXPECT_EQ(ImageLoader::shared().memoryCount(), 1u);
  show(server->url("/b.png"));
  EXPECT_EQ(ImageLoader::shared().memoryCount(), 1u);  // the older one made room
  EXPECT_LE(ImageLoader::shared().memoryBytes(), bound);
  Application::memoryWarning();
  EXPECT_EQ(ImageLoader::shared().memoryCount(), 0u);
}

// A picture on its way, and being decoded, is background work: nothing a command waits for (the
// screen is printed without it), while a wait on the virtual clock still lets it arrive first.
TEST_F(ImageLoaderTest, APictureOnItsWayIsWorkNoCommandWaitsFor) {
  std::atomic<bool> answer{false};
  server->handle("/slow.png", [&](const sim::TestRequest&) {
    while (!answer) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return sim::TestReply::text(200, png(4, 2));
  });
  const std::string url = server->url("/slow.png");
  auto view = std::make_shared<ImageView>(Rect(0, 0, 10, 10));
  view->setImageUrl(url, Image::named("placeholder.png"));
  EXPECT_GT(Clock::pendingExternalWork(), 0);
  EXPECT_EQ(BackgroundWork::pendingForeground(), 0);
  answer = true;
  std::atomic<bool> done{false};
  ImageLoader::shared().load(url, [&](ImageRef) { done = true; });
  ASSERT_TRUE(lumo::testing::waitFor([&] { return done.load(); }));
  ASSERT_TRUE(view->image());
  EXPECT_EQ(view->image()->url(), url);
  // The decode's worker counts itself out just after it has handed the picture over.
  EXPECT_TRUE(lumo::testing::waitFor([] { return Clock::pendingExternalWork() == 0; }));
}

TEST_F(ImageLoaderTest, AReusedViewShowsOnlyThePictureOfItsLatestAddress) {
  // A table cell reused for another record while the first record's picture is on its way.
  auto cell = std::make_shared<ImageView>();
  cell->setImageUrl(server->url("/b.png"));
  cell->setImageUrl(server->url("/a.png"));
  std::atomic<int> done{0};
  ImageLoader::shared().load(server->url("/b.png"), [&](ImageRef) { ++done; });
  ImageLoader::shared().load(server->url("/a.png"), [&](ImageRef) { ++done; });
  ASSERT_TRUE(lumo::testing::waitFor([&] { return done.load() == 2; }));
  ASSERT_TRUE(cell->image());
  EXPECT_EQ(cell->image()->url(), server->url("/a.png"));
  EXPECT_EQ(cell->image()->size(), (Size{4, 2}));
}

TEST_F(ImageLoaderTest, ALaterAddressWinsOverAnEarlierOneStillOnItsWay) {
  auto view = std::make_shared<ImageView>();
  view->setImageUrl(server->url("/a.png"));
  view->setImageUrl("logo.png", Image::named("logo.png"));
  std::atomic<bool> done{false};
  ImageLoader::shared().load(server->url("/a.png"), [&](ImageRef) { done = true; });
  ASSERT_TRUE(lumo::testing::waitFor([&] { return done.load(); }));
  EXPECT_EQ(view->image()->name(), "logo.png");
}

}  // namespace
}  // namespace lumo::platform
