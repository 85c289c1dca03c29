// The picture loader behind image views: fetched over HTTP, decoded, kept in a bounded memory
// cache and on disk; only http and https addresses.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>

#include "platform/core/Application.h"
#include "platform/core/UserDefaults.h"
#include "platform/media/ImageCodec.h"
#include "platform/net/NetTestSupport.h"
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
  auto third = std::make_shared<ImageView>();
  third->setImageUrl(url);  // from the disk cache, at once
  ASSERT_TRUE(third->image());
  EXPECT_EQ(third->image()->path(), ImageLoader::cachePath(url));
  EXPECT_EQ(server->requestCount(), 1u);
  struct stat st {};
  ASSERT_EQ(stat(ImageLoader::cachePath(url).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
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
  ImageLoader::shared().setMemoryLimit(8 * 8 * 4);  // room for one 8 x 8 picture
  show(server->url("/a.png"));
  EXPECT_EQ(ImageLoader::shared().memoryCount(), 1u);
  show(server->url("/b.png"));
  EXPECT_EQ(ImageLoader::shared().memoryCount(), 1u);  // the older one made room
  EXPECT_LE(ImageLoader::shared().memoryBytes(), 8u * 8 * 4);
  Application::memoryWarning();
  EXPECT_EQ(ImageLoader::shared().memoryCount(), 0u);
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
