/*
 * Fetches agent information and banner pictures from a local server and checks what ends up in the
 * cache. A test sets the body the server will answer with, starts a fetch, and calls
 * waitForRequests to let the reply and its callbacks run on the main loop. It then looks at the
 * query the server received, at the values stored in the user defaults and at the calls made. The
 * server is shared by all fetches of a test, so request counts add up over its rounds.
 */
#include <atomic>

#include "foundation/protocol/Deployment.h"
#include "foundation/services/BaseRequest.h"
#include "foundation/services/ModelAD.h"
#include "foundation/services/ModelAgent.h"
#include "platform/core/Bundle.h"
#include "platform/core/Paths.h"
#include "platform/core/RunLoop.h"
#include "platform/core/UserDefaults.h"
#include "platform/media/ImageCodec.h"
#include "sim/testing/TlsTestServer.h"
#include "support/LumoTest.h"

using lumo::BaseRequest;
using lumo::ModelAD;
using lumo::ModelAgent;
using lumo::sim::TestReply;
using lumo::sim::TestRequest;
using lumo::sim::TlsTestServer;
using namespace lumo::platform;

namespace {

// Holds the server and the bodies it answers with. Both bodies start empty, which makes the server
// drop the connection, so a test that sets neither sees failed transfers.
class ContentServerTest : public lumo::testing::LumoTest {
 protected:
  void SetUp() override {
    LumoTest::SetUp();
    const std::string dir = Paths::join(Paths::home(), "package");
    Paths::ensureDir(dir);
    // The englishName written here is what the requests send as appuser.
    writeFileAtomically(Paths::join(dir, "OEM.plist"),
                        Value::dict({{"englishName", "lumo pay"}}).toXmlPlist());
    Bundle::setResourcesDir(dir);
    server = std::make_unique<TlsTestServer>(TlsTestServer::Options{.tls = false});
    server->handle(ModelAgent::kAgentPath, [this](const TestRequest&) { return agentReply(); });
    server->handle(ModelAD::kPictureListPath, [this](const TestRequest&) { return pictureReply(); });
    ASSERT_TRUE(server->start());
    lumo::DeploymentSettings s;
    s.endpoints = {"https://127.0.0.1:1/a", "https://127.0.0.1:2/a", "https://127.0.0.1:3/a"};
    // The address ends in a slash, and the picture addresses expected in the banner test join the
    // path to it without a second one.
    s.contentServer = server->baseUrl() + "/";
    lumo::Deployment::install(s);
  }
  void TearDown() override {
    // The handlers capture this fixture, so the server goes first, before the base class takes
    // down the environment.
    server.reset();
    LumoTest::TearDown();
  }
  TestReply agentReply() {
    std::lock_guard g(mutex);
    return agentBody.empty() ? TestReply::drop() : TestReply::json(agentBody);
  }
  TestReply pictureReply() {
    std::lock_guard g(mutex);
    return pictureBody.empty() ? TestReply::drop() : TestReply::json(pictureBody);
  }
  void setAgent(std::string body) {
    std::lock_guard g(mutex);
    agentBody = std::move(body);
  }
  void setPictures(std::string body) {
    std::lock_guard g(mutex);
    pictureBody = std::move(body);
  }
  // n counts all requests since the server started, so a test with several rounds passes 1, 2, 3
  // and so on. Arrival at the server is not enough: the reply must also come back and its
  // callbacks run before the cache can be checked. The result tells only whether the n requests
  // arrived in time.
  bool waitForRequests(size_t n) {
    const bool ok = RunLoop::main().runUntil([&] { return server->requestCount() >= n; }, seconds(20));
    // Let the answer travel back and its callbacks run.
    RunLoop::main().runUntil([] { return net::HttpClient::shared().inFlight() == 0; }, seconds(20));
    Clock::runUntilIdle();
    return ok;
  }

  // Guards the two bodies, which the test replaces while the server's handlers may read them.
  std::mutex mutex;
  std::string agentBody, pictureBody;
  std::unique_ptr<TlsTestServer> server;
};

}  // namespace

TEST_F(ContentServerTest, UrlComposition) {
  const Value args = Value::dict({{"verState", "1.0 beta"}, {"appuser", "乐付"}});
  // The arguments come out in key order, not in the order given, and unescaped. Escaping is a
  // separate step that keeps the separators ?, = and & but turns a space into %20, a percent sign
  // into %25 and 乐 into its three UTF-8 bytes. Without arguments the question mark stays.
  EXPECT_EQ(BaseRequest::composeUrl("http://h/p", args), "http://h/p?appuser=乐付&verState=1.0 beta");
  EXPECT_EQ(BaseRequest::composeUrl("http://h/p", Value::dict()), "http://h/p?");
  EXPECT_EQ(BaseRequest::escapeForUrl("http://h/p?a=1 2&b=乐%\""), "http://h/p?a=1%202&b=%E4%B9%90%25%22");
  for (const char* refused : {"file:///etc/passwd", "javascript:alert(1)", "ftp://h/x", ""})
    EXPECT_FALSE(BaseRequest::isWebUrl(refused)) << refused;
  // The scheme is compared without regard to case, and only http and https pass.
  EXPECT_TRUE(BaseRequest::isWebUrl("HTTPS://h/x"));
}

TEST_F(ContentServerTest, RefusedAddressFailsOnceWithoutATransfer) {
  int failed = 0, completed = 0;
  // The return value 0 stands for no transfer. The failure is still reported through the callback,
  // exactly once, after the queued work has run.
  EXPECT_EQ(BaseRequest::requestUrl(
                "file:///etc/passwd", Value::dict(), nullptr, [&](const auto&) { ++failed; },
                [&](const auto&) { ++completed; }),
            0u);
  Clock::runUntilIdle();
  EXPECT_EQ(failed, 1);
  EXPECT_EQ(completed, 0);
}

TEST_F(ContentServerTest, FirstLaunchWithoutServer) {
  EXPECT_EQ(ModelAgent::getAgentInfo(), Value::dict());
  EXPECT_EQ(ModelAgent::getAgentInfoVersion(), "0.0.0");
  int calls = 0;
  // Nothing is cached, so there is no immediate call, and the dropped connection brings none
  // later. The version stays at its default 0.0.0.
  ModelAD::newAdsArray([&](const Value&) { ++calls; });
  ModelAgent::newAgentInfo();
  ASSERT_TRUE(waitForRequests(2));  // both dropped by the server
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(ModelAgent::getAgentInfoVersion(), "0.0.0");
}

TEST_F(ContentServerTest, AgentInformationIsCachedAndItsVersionSentBack) {
  setAgent(
      R"({"message":{"resultCode":"0000"},"newsAgentInfo":{"verState":"1.2","fullName":"乐付科技","hotLine":"400-000-0000","fax":null}})");
  ModelAgent::newAgentInfo();
  ASSERT_TRUE(waitForRequests(1));
  EXPECT_EQ(server->requests()[0].query.at("appuser"), "lumo pay");
  EXPECT_EQ(server->requests()[0].query.at("verState"), "0.0.0");
  EXPECT_EQ(ModelAgent::getAgentInfo()["fullName"].asString(), "乐付科技");
  // A null member of the reply is left out of the cached information instead of being stored.
  EXPECT_FALSE(ModelAgent::getAgentInfo().contains("fax"));
  EXPECT_EQ(ModelAgent::getAgentInfoVersion(), "1.2");
  // On disk at once: a process killed right after still has the cache.
  auto& defaults = lumo::platform::UserDefaults::standard();
  EXPECT_EQ(defaults.writtenChanges(), defaults.changes());

  // The order matters: the first four replies must leave version 1.2 in place, and the last one, a
  // success without information, empties the cache. A case after it would no longer start from
  // 1.2.
  struct Case {
    const char* name;
    const char* body;
    bool cacheKept;
  } cases[] = {
      {"null message", R"({"message":null,"newsAgentInfo":{"verState":"9"}})", true},
      {"no message", R"({"newsAgentInfo":{"verState":"9"}})", true},
      {"other code", R"({"message":{"resultCode":"0001"},"newsAgentInfo":{"verState":"9"}})", true},
      {"not json", "<html>", true},
      {"success without information", R"({"message":{"resultCode":"0000"}})", false},
  };
  // One request was already made above, so the first round waits for the second.
  size_t sent = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    setAgent(c.body);
    ModelAgent::newAgentInfo();
    ASSERT_TRUE(waitForRequests(++sent));
    // The version sent is the one cached before the reply, so it is 1.2 even in the case that
    // clears the cache.
    EXPECT_EQ(server->requests().back().query.at("verState"), "1.2");
    EXPECT_EQ(ModelAgent::getAgentInfoVersion(), c.cacheKept ? "1.2" : "0.0.0");
    if (!c.cacheKept) {
      EXPECT_EQ(ModelAgent::getAgentInfo(), Value::dict());
    }
  }
}

TEST_F(ContentServerTest, BannerListCallsBackWithCacheThenFreshList) {
  ModelAD::setADList(Value::array({Value::dict({{"title", "a"}}), Value::dict({{"title", "b"}})}));
  setPictures(R"({"message":{"resultCode":"0000"},"newsPictures":[
      {"id":7,"linkPic":"https://example.test/p","versionstatus":"1","appUser":"lumo","title":"t"},
      {"id":"8&x=1","title":"u"},{"id":9}]})");
  std::vector<size_t> sizes;
  ModelAD::newAdsArray([&](const Value& list) { sizes.push_back(list.size()); });
  // The cached list of 2 is delivered before newAdsArray returns; the fresh list of 3 follows with
  // the reply.
  EXPECT_EQ(sizes, std::vector<size_t>{2});
  ASSERT_TRUE(waitForRequests(1));
  EXPECT_EQ(sizes, (std::vector<size_t>{2, 3}));
  EXPECT_EQ(server->requests()[0].query.at("appuser"), "lumo pay");
  const Value list = ModelAD::getADList();
  auto& defaults = lumo::platform::UserDefaults::standard();
  EXPECT_EQ(defaults.writtenChanges(), defaults.changes());  // on disk at once
  // Only linkPic and title are kept from the entry. The id is not stored itself but goes into the
  // picture address.
  const Value expected =
      Value::dict({{"linkPic", "https://example.test/p"},
                   {"title", "t"},
                   {"IMAGE_URL", server->baseUrl() + "/newsManagePlatform/showHomePic?id=7"}});
  EXPECT_EQ(list[0], expected);
  // An id may hold characters with a meaning in a query. Escaped, "8&x=1" stays one value and
  // cannot add a parameter x.
  EXPECT_EQ(list[1]["IMAGE_URL"].asString(),
            server->baseUrl() + "/newsManagePlatform/showHomePic?id=8%26x%3D1");
}

TEST_F(ContentServerTest, BannerFailuresAndEmptyLists) {
  ModelAD::setADList(Value::array({Value::dict({{"title", "a"}})}));
  struct Case {
    const char* name;
    const char* body;
    size_t cachedAfter;
    // The sizes passed to the callback in this round. The cache carries over between cases: the
    // first keeps its 1 banner, the second hands out that banner and then empties the cache
    // without a second call, and the third starts empty and so makes no call.
    std::vector<size_t> calls;
  } cases[] = {
      {"null message", R"({"message":null,"newsPictures":[{"id":1},{"id":2}]})", 1, {1}},
      {"empty list", R"({"message":{"resultCode":"0000"},"newsPictures":[]})", 0, {1}},
      {"missing list", R"({"message":{"resultCode":"0000"}})", 0, {}},
  };
  size_t sent = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    setPictures(c.body);
    std::vector<size_t> sizes;
    ModelAD::newAdsArray([&](const Value& list) { sizes.push_back(list.size()); });
    ASSERT_TRUE(waitForRequests(++sent));
    EXPECT_EQ(sizes, c.calls);
    EXPECT_EQ(ModelAD::getADList().size(), c.cachedAfter);
  }
}

TEST_F(ContentServerTest, PictureDownloadChecksNameAddressAndData) {
  // A real encoded picture is needed, since the download checks the data and refuses the HTML
  // served at /notpic with the same status 200.
  const auto png = *media::encodePng(*media::Bitmap::filled(4, 4, {1, 2, 3, 255}));
  server->handle("/pic", [png](const TestRequest&) {
    TestReply r = TestReply::text(200, std::string(png.begin(), png.end()));
    r.contentType = "image/png";
    return r;
  });
  server->handle("/notpic", [](const TestRequest&) { return TestReply::text(200, "<html>"); });
  struct Case {
    const char* name;
    std::string file;
    std::string url;
    bool stored;
  } cases[] = {
      {"good", "7", server->url("/pic"), true},
      {"path in the name", "../../evil", server->url("/pic"), false},
      {"separator", "a/b", server->url("/pic"), false},
      {"not a picture", "8", server->url("/notpic"), false},
      {"other scheme", "9", "file:///etc/passwd", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The outer optional tells whether the callback has run, the inner one whether a file was
    // stored. Refused names and addresses must call back too, or the wait below would time out.
    std::optional<std::optional<std::string>> result;
    ModelAD::fetchPicture(c.file, c.url, [&](const std::optional<std::string>& path) { result = path; });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return result.has_value(); }, seconds(20)));
    EXPECT_EQ(result->has_value(), c.stored);
    if (*result) {
      // The given name is used as the file name in the picture folder, which is why names with a
      // separator are refused.
      EXPECT_EQ(**result, Paths::join(Paths::join(Paths::caches(), "ADPictures"), c.file));
    }
  }
}
