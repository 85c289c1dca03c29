/*
 * Sends requests through the shared HttpClient to servers inside the test process and checks what
 * comes back: one reply or one failure, on the right loop, with the right kind. Sockets work in
 * real time, while time-outs and idle limits count on the platform clock, so cases wait with
 * waitFor until the network has done its part and then advance the clock by hand. The fixture
 * starts a TLS server and trusts its CA for each test; a derived fixture adds a server that keeps
 * connections open, and a last group replaces the network with a function.
 */
#include <gtest/gtest.h>
#include <openssl/conf.h>
#include <openssl/ssl.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/core/Environment.h"
#include "platform/core/Paths.h"
#include "platform/core/RunLoop.h"
#include "platform/net/HttpClient.h"
#include "platform/net/NetTestSupport.h"
#include "sim/testing/TlsTestServer.h"

namespace lumo::testing {
namespace {

using platform::Clock;
using platform::RunLoop;
using platform::seconds;
using platform::toSeconds;
using platform::net::HttpClient;
using platform::net::HttpErrorKind;
using platform::net::HttpRequest;
using sim::TestReply;
using sim::TestRequest;
using sim::TlsTestServer;

class HttpClientTest : public LumoTest {
 protected:
  void SetUp() override {
    LumoTest::SetUp();
    server = std::make_unique<TlsTestServer>(sharedTestCa(), TlsTestServer::Options{});
    server->handle("/echo", [](const TestRequest& r) {
      TestReply reply = TestReply::text(200, r.method + " " + r.field("a") + "|" + r.field("b"));
      reply.headers.emplace_back("X-Echo", "yes");
      return reply;
    });
    server->handle("/query", [](const TestRequest& r) {
      return TestReply::json("{\"q\":\"" + r.query.at("q") + "\"}");
    });
    server->handle("/hang", [](const TestRequest&) { return TestReply::hang(); });
    server->handle("/drop", [](const TestRequest&) { return TestReply::drop(); });
    ASSERT_TRUE(server->start());
    // Without this trust the requests to the server would end as TlsFailed, as the UntrustedCa
    // case below shows.
    ASSERT_TRUE(client().addCaPem(sharedTestCa().certPem));
  }
  void TearDown() override {
    extra.reset();
    server.reset();
    LumoTest::TearDown();
  }
  static HttpClient& client() { return HttpClient::shared(); }

 public:
  // Public because the url functions of FailureCase are not members and still have to reach and
  // replace the servers.
  std::unique_ptr<TlsTestServer> server;
  std::unique_ptr<TlsTestServer> extra;  // a second server some cases need
};

TEST_F(HttpClientTest, FormPostArrivesOnTheMainLoopWithStatusHeadersAndBody) {
  Outcome out;
  client().postForm(server->url("/echo"), {{"a", "1 2&3=4"}, {"b", "中文+~"}}, out.onReply(),
                    out.onFailure());
  EXPECT_FALSE(out.done()) << "never called from inside the request";
  ASSERT_TRUE(waitFor([&] { return out.done(); }));
  // The text after << is evaluated only when the assertion fails. As done() was waited for, a
  // missing reply then means that there is an error to read.
  ASSERT_TRUE(out.reply) << out.error->message;
  EXPECT_EQ(out.thread, std::this_thread::get_id());
  EXPECT_EQ(out.reply->status, 200);
  EXPECT_EQ(out.reply->body, "POST 1 2&3=4|中文+~");
  // The server sent the name as X-Echo; the reply is asked for it in lower case.
  EXPECT_EQ(out.reply->headers.at("x-echo"), "yes");
  EXPECT_EQ(out.reply->url, server->url("/echo"));

  auto seen = server->requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].header("Content-Type"), "application/x-www-form-urlencoded; charset=utf-8");
  // The raw body shows the encoding that the echoed fields hide: a space becomes %20 and not +, a
  // plus sign %2B, the tilde %7E, and 中 its three UTF-8 bytes %E4%B8%AD.
  EXPECT_EQ(seen[0].body, "a=1%202%263%3D4&b=%E4%B8%AD%E6%96%87%2B%7E");
  EXPECT_FALSE(seen[0].header("User-Agent").empty());
  EXPECT_EQ(client().inFlight(), 0u);
}

TEST_F(HttpClientTest, GetCarriesTheQueryOverHttpsAndPlainHttp) {
  TlsTestServer plain(TlsTestServer::Options{.tls = false});
  plain.handle("/query",
               [](const TestRequest& r) { return TestReply::json("{\"q\":\"" + r.query.at("q") + "\"}"); });
  ASSERT_TRUE(plain.start());
  client().setUserAgent("LumoTest/9 (test)");
  for (TlsTestServer* s : {server.get(), &plain}) {
    Outcome out;
    // Only the value is escaped, then appended to a URL that is already complete. The server must
    // see the space and the two characters again, over TLS and over plain HTTP alike.
    client().get(s->url("/query?q=") + HttpClient::escapeUrl("中 文"), out.onReply(), out.onFailure());
    ASSERT_TRUE(waitFor([&] { return out.done(); }));
    ASSERT_TRUE(out.reply) << s->baseUrl() << ": " << out.error->message;
    EXPECT_EQ(out.reply->body, "{\"q\":\"中 文\"}");
    EXPECT_EQ(out.reply->headers.at("content-type"), "application/json; charset=utf-8");
    ASSERT_EQ(s->requests().size(), 1u);
    EXPECT_EQ(s->requests()[0].header("user-agent"), "LumoTest/9 (test)");
  }
}

TEST_F(HttpClientTest, EveryHttpStatusIsAReply) {
  for (int status : {201, 302, 404, 500, 503}) {
    // Each round replaces the handler of the one before. The status is captured by value because
    // the handler runs later, when the server gets the request.
    server->handle("/status", [status](const TestRequest&) {
      TestReply r = TestReply::text(status, "s" + std::to_string(status));
      if (status == 302) r.headers.emplace_back("Location", "/nowhere");
      return r;
    });
    Outcome out;
    client().get(server->url("/status"), out.onReply(), out.onFailure());
    ASSERT_TRUE(waitFor([&] { return out.done(); }));
    ASSERT_TRUE(out.reply) << status;
    // A redirect is followed: /nowhere has no handler and answers 404.
    EXPECT_EQ(out.reply->status, status == 302 ? 404 : status);
    EXPECT_EQ(out.calls, 1);
  }
}

TEST_F(HttpClientTest, PostNeverFollowsARedirectAndTheRedirectFailsIt) {
  // The HTTPS server points elsewhere: to plain HTTP, which records whatever reaches it.
  extra = std::make_unique<TlsTestServer>(TlsTestServer::Options{.tls = false});
  // Any POST that followed the redirect would be recorded here, with its form fields readable on
  // plain HTTP.
  extra->handle("/sink", [](const TestRequest&) { return TestReply::text(200, "taken"); });
  ASSERT_TRUE(extra->start());
  for (int status : {301, 302, 303, 307, 308}) {
    SCOPED_TRACE(status);
    server->handle("/moved", [status, to = extra->url("/sink")](const TestRequest&) {
      TestReply r = TestReply::text(status, "moved");
      r.headers.emplace_back("Location", to);
      return r;
    });
    Outcome out;
    client().postForm(server->url("/moved"), {{"password", "block"}}, out.onReply(), out.onFailure());
    ASSERT_TRUE(waitFor([&] { return out.done(); }));
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->kind, HttpErrorKind::Other);
    EXPECT_EQ(out.calls, 1);
  }
  // Checked once after all five rounds: not one of the redirect codes carried the POST on, not
  // even 307 and 308, which ask for the method and body to be kept.
  EXPECT_EQ(extra->requestCount(), 0u);

  // A GET still follows.
  Outcome get;
  // The handler of the last round is still in place, so this GET is answered with 308 and goes on
  // from the HTTPS server to the plain one.
  client().get(server->url("/moved"), get.onReply(), get.onFailure());
  ASSERT_TRUE(waitFor([&] { return get.done(); }));
  ASSERT_TRUE(get.reply);
  EXPECT_EQ(get.reply->body, "taken");
  EXPECT_EQ(extra->requestCount(), 1u);
}

TEST_F(HttpClientTest, WaitingForASlowReplyDoesNotRunIntoTheVirtualTimeOut) {
  server->handle("/slow", [](const TestRequest&) {
    TestReply r = TestReply::text(200, "late");
    // These 300 ms pass in real time, while the 5 s time-out of the request counts on the platform
    // clock. Were that clock to run ahead while the test waits, the request would time out before
    // its reply came.
    r.delay = std::chrono::milliseconds(300);
    return r;
  });
  auto before = Clock::now();
  Outcome out;
  client().get(server->url("/slow"), out.onReply(), out.onFailure(), seconds(5));
  ASSERT_TRUE(waitFor([&] { return out.done(); }));
  ASSERT_TRUE(out.reply) << out.error->message;
  EXPECT_EQ(out.reply->body, "late");
  EXPECT_LT(Clock::now() - before, seconds(5));
}

// One way for a request to fail. The url function runs at the start of the test body, when the
// fixture is set up, so it can change the client's trust or start another server before it returns
// the address to ask for.
struct FailureCase {
  const char* name;
  std::function<std::string(HttpClientTest&)> url;  // may set things up
  HttpErrorKind kind;
};

// HttpClientTest is a plain fixture, so the parameter comes in through a second base class.
class HttpFailureTest : public HttpClientTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(HttpFailureTest, IsReportedOnceAsItsKind) {
  std::string url = GetParam().url(*this);
  Outcome out;
  client().get(url, out.onReply(), out.onFailure(), seconds(30));
  // This holds for a malformed URL too: even a failure known at once is reported later and not
  // from inside get(), so a caller can finish its own set-up first.
  EXPECT_FALSE(out.done());
  ASSERT_TRUE(waitFor([&] { return out.done(); }));
  ASSERT_TRUE(out.error) << "status " << out.reply->status;
  EXPECT_EQ(out.error->kind, GetParam().kind) << out.error->message;
  Clock::advance(seconds(60));  // nothing else arrives, the time-out included
  // The request had 30 s and the clock has moved 60 s, so a timer left armed would have fired by
  // now and made this 2.
  EXPECT_EQ(out.calls, 1);
  EXPECT_EQ(client().inFlight(), 0u);
}

// Starting a server and stopping it again gives the address of a port where nothing listens any
// more, so the connection is refused at once and not left hanging. The parameter is unused; it
// makes the function fit FailureCase::url.
std::string refusedUrl(HttpClientTest&) {
  TlsTestServer gone(TlsTestServer::Options{.tls = false});
  EXPECT_TRUE(gone.start());
  std::string url = gone.url("/x");
  gone.stop();
  return url;
}

// The last argument turns the name of each case into the end of its test name, so names have to be
// unique and made of letters, digits and underscores. The kinds separate three groups: no
// connection or a dropped one, a URL that cannot be sent, and a failed TLS check.
INSTANTIATE_TEST_SUITE_P(
    Failures, HttpFailureTest,
    ::testing::Values(FailureCase{"Refused", refusedUrl, HttpErrorKind::ConnectionFailed},
                      FailureCase{"Dropped", [](HttpClientTest& t) { return t.server->url("/drop"); },
                                  HttpErrorKind::ConnectionFailed},
                      FailureCase{"UnsupportedScheme",
                                  [](HttpClientTest&) { return std::string("ftp://127.0.0.1/x"); },
                                  HttpErrorKind::Other},
                      FailureCase{"NotAUrl", [](HttpClientTest&) { return std::string("not a url"); },
                                  HttpErrorKind::Other},
                      FailureCase{"UntrustedCa",
                                  [](HttpClientTest& t) {
                                    // This also drops the CA that SetUp added as text, so the very
                                    // server the other tests reach is now refused.
                                    HttpClient::shared().clearCaFiles();
                                    return t.server->url("/echo");
                                  },
                                  HttpErrorKind::TlsFailed},
                      FailureCase{"HostNameMismatch",
                                  [](HttpClientTest& t) {
                                    // The certificate names localhost and 127.0.0.1 only.
                                    t.extra = std::make_unique<TlsTestServer>(
                                        sharedTestCa(),
                                        TlsTestServer::Options{.dnsNames = {"lumo.test"}, .ipAddresses = {}});
                                    // The client trusts the CA that signed this certificate, which
                                    // leaves the names as the only ground for refusing it.
                                    EXPECT_TRUE(t.extra->start());
                                    return t.extra->url("/echo");
                                  },
                                  HttpErrorKind::TlsFailed}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HttpClientTest, OtherCaIsRefusedAndItsOwnCaFileAccepted) {
  TlsTestServer foreign;  // its own CA, not trusted yet
  foreign.handle("/echo", [](const TestRequest&) { return TestReply::text(200, "ok"); });
  ASSERT_TRUE(foreign.start());
  Outcome refused;
  client().get(foreign.url("/echo"), refused.onReply(), refused.onFailure());
  ASSERT_TRUE(waitFor([&] { return refused.done(); }));
  ASSERT_TRUE(refused.error);
  EXPECT_EQ(refused.error->kind, HttpErrorKind::TlsFailed);

  std::string path = foreign.writeCaFile(platform::Paths::tmp());
  ASSERT_FALSE(path.empty());
  // The file is added to a client that has already refused this server. The new trust has to count
  // for the next request, with no reset in between.
  ASSERT_TRUE(client().addCaFile(path));
  Outcome accepted;
  client().get(foreign.url("/echo", "localhost"), accepted.onReply(), accepted.onFailure());
  ASSERT_TRUE(waitFor([&] { return accepted.done(); }));
  ASSERT_TRUE(accepted.reply) << accepted.error->message;
  EXPECT_EQ(accepted.reply->body, "ok");
}

// Connections to a server resume its TLS session, but a session made under a trust that has since
// been taken back is never resumed: the same server is refused at once.
TEST_F(HttpClientTest, TakingTrustBackAlsoEndsTheServersSessions) {
  // The first POST leaves a TLS session with the client, and the second gives it the chance to
  // resume that session.
  for (int i = 0; i < 2; ++i) {
    Outcome ok;
    client().postForm(server->url("/echo"), {{"a", "1"}}, ok.onReply(), ok.onFailure());
    ASSERT_TRUE(waitFor([&] { return ok.done(); }));
    ASSERT_TRUE(ok.reply) << ok.error->message;
  }
  client().clearCaFiles();
  Outcome refused;
  client().postForm(server->url("/echo"), {{"a", "1"}}, refused.onReply(), refused.onFailure());
  ASSERT_TRUE(waitFor([&] { return refused.done(); }));
  ASSERT_TRUE(refused.error);
  EXPECT_EQ(refused.error->kind, HttpErrorKind::TlsFailed);
  // A resumed session skips the check of the certificate, so the third POST could have been
  // answered in spite of the lost trust. The count of 2 shows that it never reached the server.
  EXPECT_EQ(server->requests().size(), 2u);
}

// A server that offers TLS 1.1 at most is refused, even where the system's TLS configuration
// allows old versions and weak ciphers.
TEST_F(HttpClientTest, AServerOfferingOnlyTls11IsRefusedUnderAPermissiveSystemConfiguration) {
  // The process id keeps test programs that run side by side from sharing the file.
  const std::string conf =
      (std::filesystem::temp_directory_path() / ("lumo-permissive-" + std::to_string(::getpid()) + ".cnf"))
          .string();
  {
    // The inner block closes the stream, so the whole file is on disk before OpenSSL loads it.
    std::ofstream out(conf);
    // Each line names the next section: lumo_conf leads to lumo_init, that to lumo_ssl, and its
    // system_default to lumo_sys. OpenSSL applies the settings there to the TLS contexts made
    // afterwards, so the client can refuse TLS 1.1 only by a limit of its own.
    out << "lumo_conf = lumo_init\n[lumo_init]\nssl_conf = lumo_ssl\n[lumo_ssl]\nsystem_default = lumo_sys\n"
           "[lumo_sys]\nMinProtocol = TLSv1\nCipherString = DEFAULT@SECLEVEL=0\n";
  }
  ASSERT_EQ(CONF_modules_load_file(conf.c_str(), "lumo_conf", 0), 1);
  // The configuration holds for the whole process and would reach later tests. A destructor takes
  // it back even when a failing ASSERT below leaves the test early.
  struct Restore {
    std::string file;
    ~Restore() {
      CONF_modules_unload(1);
      std::filesystem::remove(file);
    }
  } restore{conf};

  TlsTestServer::Options options;
  // The certificate comes from the trusted CA, so the protocol version is all that is left to
  // refuse.
  options.maxTlsVersion = TLS1_1_VERSION;
  TlsTestServer old(sharedTestCa(), options);
  old.handle("/old", [](const TestRequest&) { return TestReply::text(200, "old"); });
  ASSERT_TRUE(old.start());
  Outcome out;
  client().get(old.url("/old"), out.onReply(), out.onFailure());
  ASSERT_TRUE(waitFor([&] { return out.done(); }));
  EXPECT_FALSE(out.reply) << "answered over TLS 1.1";
  // No request got through, so the refusal came during the handshake and not after something had
  // been sent.
  EXPECT_EQ(old.requestCount(), 0u);
}

TEST_F(HttpClientTest, CaFileWithoutCertificatesIsRejected) {
  std::string path = platform::Paths::join(platform::Paths::tmp(), "junk.pem");
  // The stream is a temporary that closes at the end of this statement, so the file is complete
  // when it is read. It has the frame of a certificate but no base64 inside, and finding the frame
  // must not be enough.
  std::ofstream(path) << "-----BEGIN CERTIFICATE-----\nnot base64\n-----END CERTIFICATE-----\n";
  EXPECT_FALSE(client().addCaFile(path));
  EXPECT_FALSE(client().addCaFile(path + ".missing"));
  EXPECT_FALSE(client().addCaPem(""));
}

TEST_F(HttpClientTest, SilentServerTimesOutOnThePlatformClock) {
  struct Case {
    platform::Duration perRequest;  // 0: the default
    platform::Duration defaultTimeout;
    platform::Duration expected;
  };
  // A request's own time-out wins over the default, and zero means to use the default. So the rows
  // expect 15 s where 15 and 60 are given, then 60 s and 5 s from the default alone.
  for (const Case& c : {Case{seconds(15), seconds(60), seconds(15)}, Case{{}, seconds(60), seconds(60)},
                        Case{{}, seconds(5), seconds(5)}}) {
    client().setDefaultTimeout(c.defaultTimeout);
    Outcome out;
    client().get(server->url("/hang"), out.onReply(), out.onFailure(), c.perRequest);
    // The request has to be at the server before the clock moves, so that what runs out is the
    // wait for a reply.
    ASSERT_TRUE(waitFor([&] { return server->requestCount() > 0; }));
    // Stops one second short: for the first row nothing may happen at 14 s, and the failure must
    // come at 15 s.
    Clock::advance(c.expected - seconds(1));
    EXPECT_FALSE(out.done()) << toSeconds(c.expected);
    Clock::advance(seconds(1));
    // There is no waitFor here, since the time-out has to be reported from within the advance
    // itself.
    ASSERT_TRUE(out.error) << toSeconds(c.expected);
    EXPECT_EQ(out.error->kind, HttpErrorKind::TimedOut);
    EXPECT_EQ(out.calls, 1);
    EXPECT_EQ(client().inFlight(), 0u);
    // A count left over from this round would let the next round's wait end before its request has
    // arrived.
    server->clearRequests();
  }
}

TEST_F(HttpClientTest, CancelledRequestNeverCallsBack) {
  Outcome cancelledEarly, cancelledWaiting, other;
  auto early = client().get(server->url("/echo"), cancelledEarly.onReply(), cancelledEarly.onFailure());
  client().cancel(early);
  auto waiting = client().get(server->url("/hang"), cancelledWaiting.onReply(), cancelledWaiting.onFailure());
  ASSERT_TRUE(waitFor([&] { return server->requestCount() >= 1; }));
  client().cancel(waiting);
  client().cancel(waiting);  // twice is harmless
  // Cancelling counts at once, without a turn of the loop.
  EXPECT_EQ(client().inFlight(), 0u);

  // A whole request made after the cancels gives anything still under way from them the time to
  // come in on the loop.
  client().get(server->url("/echo"), other.onReply(), other.onFailure());
  ASSERT_TRUE(waitFor([&] { return other.done(); }));
  // Twice the default time-out of 60 s, so a timer that outlived its request would show as a call.
  Clock::advance(seconds(120));
  EXPECT_EQ(cancelledEarly.calls, 0);
  EXPECT_EQ(cancelledWaiting.calls, 0);
}

TEST_F(HttpClientTest, CallbacksAreReleasedWhenTheRequestEnds) {
  auto held = std::make_shared<int>(0);
  std::weak_ptr<int> watch = held;
  Outcome out;
  // The reply callback holds a copy of the pointer. Once the test drops its own, the callback is
  // the last owner, and the weak pointer tells when the client lets go of it.
  auto id = client().get(
      server->url("/hang"), [held](const platform::net::HttpResponse&) {}, out.onFailure());
  held.reset();
  EXPECT_FALSE(watch.expired());
  client().cancel(id);
  // The release must come with the cancel itself. Callbacks kept longer would keep alive whatever
  // they captured, such as a screen already closed.
  EXPECT_TRUE(watch.expired());
}

TEST_F(HttpClientTest, ResetBetweenTestsDropsEveryRequest) {
  Outcome out;
  client().get(server->url("/hang"), out.onReply(), out.onFailure(), seconds(10));
  client().get(server->url("/echo"), out.onReply(), out.onFailure());
  // Drops one request that would hang until its 10 s are over and one whose reply may be on its
  // way already.
  platform::Environment::resetForTest();
  EXPECT_EQ(client().inFlight(), 0u);
  EXPECT_EQ(client().defaultTimeout(), seconds(60));
  // Let any late completion reach the main loop; none may call back.
  Outcome probe;
  // The probe goes to the TLS server, so the CA has to be trusted again after the reset.
  ASSERT_TRUE(client().addCaPem(sharedTestCa().certPem));
  client().get(server->url("/echo"), probe.onReply(), probe.onFailure());
  ASSERT_TRUE(waitFor([&] { return probe.done(); }));
  // Goes well past the 10 s of the dropped /hang request, whose timer must be gone as well.
  Clock::advance(seconds(30));
  EXPECT_EQ(out.calls, 0);
}

TEST_F(HttpClientTest, CallbackRunsOnTheLoopThatSentTheRequest) {
  platform::RunLoopThread worker("net-test-worker");
  // Written on the worker and read by the test's own thread while it waits, hence atomic.
  std::atomic<int> calls{0};
  std::atomic<bool> onWorker{false};
  worker.loop().perform(
      [&] {
        client().get(
            server->url("/echo"),
            [&](const platform::net::HttpResponse&) {
              onWorker = worker.isCurrent();
              ++calls;
            },
            [&](const platform::net::HttpError&) { ++calls; });
      },
      true);
  ASSERT_TRUE(waitFor([&] { return calls.load() > 0; }));
  EXPECT_TRUE(onWorker.load());
  // Both callbacks count but only the reply sets onWorker, so the two checks together mean one
  // reply and no failure.
  EXPECT_EQ(calls.load(), 1);
}

TEST_F(HttpClientTest, RequestNamingTheMainLoopFromAnotherThreadIsDeliveredThere) {
  Outcome out;
  std::thread sender([&] {
    HttpRequest request;
    request.url = server->url("/echo");
    // By default the callbacks go to the loop of the sending thread, as the test above shows. This
    // thread ends right after sending, so the request names a loop that is still there when the
    // reply comes.
    request.callbackLoop = &RunLoop::main();
    client().send(request, out.onReply(), out.onFailure());
  });
  sender.join();
  ASSERT_TRUE(waitFor([&] { return out.done(); }));
  EXPECT_EQ(out.thread, std::this_thread::get_id());
  ASSERT_TRUE(out.reply);
  // No method was set and GET went out. The bar stands between two form fields that are both empty
  // here.
  EXPECT_EQ(out.reply->body, "GET |");
}

// Kept connections, against a server that keeps them open.
class KeptConnectionTest : public HttpClientTest {
 protected:
  void SetUp() override {
    HttpClientTest::SetUp();
    // Closes a connection idle for 5 s, as the operator's servers do.
    kept = std::make_unique<TlsTestServer>(sharedTestCa(),
                                           TlsTestServer::Options{.keepAlive = true, .keepAliveSeconds = 5});
    kept->handle("/echo", [](const TestRequest& r) { return TestReply::text(200, r.field("a")); });
    // Answers once the test lets it (a peer that stalls on one request).
    kept->handle("/stall", [this](const TestRequest&) {
      // Waiting releases the mutex, so other handlers can go on while this request is held. Once
      // stallOver is set, later requests here are answered without a wait.
      std::unique_lock lock(stallMutex);
      stallEnded.wait(lock, [this] { return stallOver; });
      return TestReply::text(200, "late");
    });
    // Answers once `together` requests are in (so each is on a connection of its own).
    kept->handle("/together", [this](const TestRequest&) {
      std::unique_lock lock(stallMutex);
      // Each waiter remembers the round it came in. It cannot go by the arrived count, which is
      // back at 0 when it wakes. With together at 3, two requests wait, and the third resets the
      // count, raises rounds and wakes them.
      const int round = rounds;
      if (++arrived >= together) {
        arrived = 0;
        ++rounds;
        stallEnded.notify_all();
      } else {
        // The 20 s are real time. If a request never comes, the others are answered anyway and the
        // test can end with a failure and not hang.
        stallEnded.wait_for(lock, std::chrono::seconds(20), [&] { return rounds != round || leaving; });
      }
      return TestReply::text(200, "1");
    });
    // Closes the connection without a byte of reply the first time, answers afterwards: a server
    // closing a kept connection just as a request arrives on it.
    kept->handle("/closes-once", [this](const TestRequest&) {
      // exchange() returns the old value and sets the flag in one step: the first request finds
      // false and is dropped, those after it find true and are answered. Putting the flag back to
      // false arms the drop again.
      return closed.exchange(true) ? TestReply::text(200, "answered") : TestReply::drop();
    });
    ASSERT_TRUE(kept->start());
  }
  void TearDown() override {
    {
      // Changed under the mutex, because a handler that has just found the flag false and is about
      // to sleep would otherwise miss the wake-up that follows.
      std::lock_guard lock(stallMutex);
      leaving = true;
    }
    // Wakes the handlers held in /stall and in /together, as both wait on the same condition. It
    // has to come before the server goes, since they use members of this fixture.
    endStall();
    kept.reset();
    HttpClientTest::TearDown();
  }
  void endStall() {
    {
      std::lock_guard lock(stallMutex);
      stallOver = true;
    }
    stallEnded.notify_all();
  }
  // The connections (the client's ports) the requests from the `from`th on came on.
  std::set<int> portsOf(size_t from = 0) const {
    // Connections open at the same time have different client ports, so the port serves as the
    // name of a connection. A set of one means that the requests shared it; a start beyond the
    // last request gives an empty set.
    std::set<int> ports;
    const auto seen = kept->requests();
    for (size_t i = from; i < seen.size(); ++i) ports.insert(seen[i].peerPort);
    return ports;
  }
  // Sends `count` POSTs at once, which the server holds until all are in, and waits for them; true
  // when every one was answered.
  bool postTogether(int count) {
    {
      // Set before the first request goes out, as the handler compares its count with this number.
      std::lock_guard lock(stallMutex);
      together = count;
    }
    // Sized once and never grown: the callbacks write into these elements later, so they must not
    // move.
    std::vector<Outcome> outs(static_cast<size_t>(count));
    for (auto& out : outs)
      client().postForm(kept->url("/together"), {{"a", "1"}}, out.onReply(), out.onFailure());
    if (!waitFor(
            [&] { return std::all_of(outs.begin(), outs.end(), [](const Outcome& o) { return o.done(); }); }))
      return false;
    // Done may also mean failed, so the replies are looked at separately.
    return std::all_of(outs.begin(), outs.end(), [](const Outcome& o) { return o.reply.has_value(); });
  }
  Outcome post(const std::string& path) {
    Outcome out;
    client().postForm(kept->url(path), {{"a", "1"}}, out.onReply(), out.onFailure());
    // The request is over when this returns, so a second post() finds the connection of the first
    // one idle and can ride it.
    EXPECT_TRUE(waitFor([&] { return out.done(); }));
    return out;
  }
  std::unique_ptr<TlsTestServer> kept;
  std::atomic<bool> closed{false};
  std::mutex stallMutex;
  std::condition_variable stallEnded;
  bool stallOver = false;
  bool leaving = false;
  int together = 1, arrived = 0, rounds = 0;
};

TEST_F(KeptConnectionTest, PostsRideOneConnectionUnlessItWasIdleTooLongOrReuseIsOff) {
  struct Case {
    const char* what;
    bool keep;
    double idleSeconds;  // on the platform clock, between the two POSTs
    uint64_t connections;
  };
  // The client leaves a connection after 4 s idle, one second before the server closes it at 5 s.
  // So a pause of 3.9 s still gives one connection for both POSTs, and one of 4 s gives two. With
  // reuse off there are two even without a pause.
  for (const Case& c : {Case{"kept", true, 0, 1}, Case{"idle under the limit", true, 3.9, 1},
                        Case{"idle for the limit", true, 4, 2}, Case{"reuse off", false, 0, 2}}) {
    SCOPED_TRACE(c.what);
    client().cancelAll();
    HttpClient::shared().setKeepConnections(c.keep);
    // The counter goes on through all the rounds, so each one looks at the difference.
    const uint64_t before = client().connectionsOpened();
    const auto ageBefore = client().connectionIdleLimit();
    EXPECT_EQ(ageBefore, seconds(4));
    ASSERT_TRUE(post("/echo").reply);
    Clock::advance(seconds(c.idleSeconds));
    const auto second = post("/echo");
    ASSERT_TRUE(second.reply);
    EXPECT_EQ(second.reply->body, "1");
    EXPECT_EQ(client().connectionsOpened() - before, c.connections);
    Clock::advance(seconds(5));  // the next case starts with no connection kept
  }
}

// A POST on a kept connection that the server closes as it arrives is sent once more, the same
// bytes, on a new connection (the server's duplicate check meets that copy); the same failure on a
// connection of its own is not repeated and is reported as a reply lost, its outcome unknown.
TEST_F(KeptConnectionTest, ServerClosingAsThePostArrivesGetsTheSameBytesOnceMoreOrALostReply) {
  // Leaves a connection open for the next POST to ride. Only a request on such a connection is
  // sent again, so the rest of the test depends on this step.
  ASSERT_TRUE(post("/echo").reply);
  const auto resent = post("/closes-once");
  ASSERT_TRUE(resent.reply) << resent.error->message;
  EXPECT_EQ(resent.reply->body, "answered");
  auto seen = kept->requests();
  // The three are this /echo, the POST that was dropped and its second sending.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1].body, seen[2].body);

  closed = false;
  Clock::advance(seconds(5));  // the kept connection is too old: a new one
  const auto lost = post("/closes-once");
  ASSERT_TRUE(lost.error);
  EXPECT_EQ(lost.error->kind, HttpErrorKind::ReplyLost) << lost.error->message;
  // Three from before and one more: the POST on the fresh connection was not repeated, since the
  // server may already have acted on it.
  EXPECT_EQ(kept->requests().size(), 4u);
}

TEST_F(HttpClientTest, APostRefusedBeforeSendingIsAConnectionFailureNotALostReply) {
  Outcome out;
  // Nothing listens at this address, so not a byte of the request was sent. ReplyLost is kept for
  // requests that the server may have received, and a caller can tell the two apart.
  client().postForm(refusedUrl(*this), {{"a", "1"}}, out.onReply(), out.onFailure());
  ASSERT_TRUE(waitFor([&] { return out.done(); }));
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.error->kind, HttpErrorKind::ConnectionFailed);
}

// Opened ahead: the requests that follow find the connections ready.
TEST_F(KeptConnectionTest, ConnectionsOpenedAheadCarryTheRequestsThatFollow) {
  client().preconnect(kept->url("/echo"), 3);
  // Opening ahead counts as requests in flight, so an empty count means that the connections are
  // ready.
  ASSERT_TRUE(waitFor([&] { return client().inFlight() == 0; }));
  EXPECT_EQ(client().connectionsOpened(), 3u);
  std::vector<Outcome> outs(3);
  for (auto& out : outs) client().postForm(kept->url("/echo"), {{"a", "1"}}, out.onReply(), out.onFailure());
  ASSERT_TRUE(waitFor([&] { return outs[0].done() && outs[1].done() && outs[2].done(); }));
  for (const auto& out : outs) EXPECT_TRUE(out.reply);
  // Still the three from before: the POSTs were sent at once and none had to open a connection of
  // its own.
  EXPECT_EQ(client().connectionsOpened(), 3u);
}

// A peer stalls 3 s (on the platform clock) on one request while the other connections to it are
// kept. Those stay in use: a request meanwhile and the requests after the stall ride them, none is
// opened while one is idle. Only a connection idle for the limit is left, and only that one, even
// while others to the same peer were used since.
TEST_F(KeptConnectionTest, AStallOnOneRequestClosesNoneOfTheOtherKeptConnections) {
  client().preconnect(kept->url("/echo"), 3);
  ASSERT_TRUE(waitFor([&] { return client().inFlight() == 0; }));
  ASSERT_EQ(client().connectionsOpened(), 3u);
  // The ports are taken from recorded requests, so opening ahead has sent one on each connection.
  // That makes the stalled POST the fourth.
  const std::set<int> opened = portsOf();
  ASSERT_EQ(opened.size(), 3u);

  Outcome stalled;
  client().postForm(kept->url("/stall"), {{"a", "s"}}, stalled.onReply(), stalled.onFailure());
  ASSERT_TRUE(waitFor([&] { return kept->requestCount() == 4; }));
  const int stalledOn = kept->requests().back().peerPort;
  EXPECT_TRUE(opened.count(stalledOn));
  // Three seconds stay under the idle limit of 4 s, so the two idle connections may still be used.
  Clock::advance(seconds(3));
  // Meanwhile: one of the two idle connections, not a new one.
  size_t from = kept->requestCount();
  ASSERT_TRUE(post("/echo").reply);
  const std::set<int> meanwhile = portsOf(from);
  ASSERT_EQ(meanwhile.size(), 1u);
  EXPECT_TRUE(opened.count(*meanwhile.begin()));
  EXPECT_NE(*meanwhile.begin(), stalledOn);
  endStall();
  ASSERT_TRUE(waitFor([&] { return stalled.done(); }));
  ASSERT_TRUE(stalled.reply) << stalled.error->message;
  EXPECT_EQ(stalled.reply->body, "late");
  // After it: three requests at once ride the three kept connections.
  from = kept->requestCount();
  // The server answers none of the three before all are in. Without that, one quick connection
  // could carry them one after another and the other two would go unchecked.
  ASSERT_TRUE(postTogether(3));
  EXPECT_EQ(client().connectionsOpened(), 3u);
  EXPECT_EQ(portsOf(from), opened);

  // One request a second later rides one of them; 3.5 s after that the other two have been idle
  // for 4.5 s: of two requests at once one rides the connection used since, the other opens one.
  Clock::advance(seconds(1));
  // Marks where the next requests begin, so that portsOf() gives only the connection this one POST
  // rides. That port is the one that has to turn up again below.
  from = kept->requestCount();
  ASSERT_TRUE(post("/echo").reply);
  const std::set<int> used = portsOf(from);
  ASSERT_EQ(used.size(), 1u);
  Clock::advance(seconds(3.5));
  from = kept->requestCount();
  ASSERT_TRUE(postTogether(2));
  // Three from the start and one new. A limit counted for the whole peer would have left this at
  // 3, or raised it to 5 had it closed all the connections together.
  EXPECT_EQ(client().connectionsOpened(), 4u);
  const std::set<int> last = portsOf(from);
  ASSERT_EQ(last.size(), 2u);
  EXPECT_TRUE(last.count(*used.begin()));
  for (int port : last) {
    if (port != *used.begin()) {
      EXPECT_FALSE(opened.count(port)) << "a connection idle for 4.5 s was used";
    }
  }
}

// Connections made under a trust that was taken back are not used again.
TEST_F(KeptConnectionTest, TakingTrustBackEndsTheKeptConnections) {
  ASSERT_TRUE(post("/echo").reply);
  client().clearCaFiles();
  const auto refused = post("/echo");
  // The kept connection had passed its TLS check while the CA was trusted and could have gone on
  // answering. The failure shows that a new handshake was made under the present trust.
  ASSERT_TRUE(refused.error);
  EXPECT_EQ(refused.error->kind, HttpErrorKind::TlsFailed);
}

class InProcessServerTest : public LumoTest {};

TEST_F(InProcessServerTest, AnswersArriveLaterOnTheLoopOnceAndSilenceTimesOut) {
  std::vector<std::string> seen;
  std::vector<HttpClient::Answer> held;
  // From here on the client hands its requests to this function and opens no socket. The function
  // may answer at once, as for /ok and /fail, or keep the answer and call it later.
  HttpClient::shared().useInProcessServer([&](const HttpRequest& r, HttpClient::Answer answer) {
    seen.push_back(r.method + " " + r.url + " " + r.body);
    if (r.url.ends_with("/ok")) {
      platform::net::HttpResponse response;
      response.status = 201;
      response.body = "done";
      answer(response);
      // Only the first answer to a request counts. If this one got through, ok would have two
      // calls.
      answer(platform::net::HttpError{HttpErrorKind::Other, "a second answer"});
    } else if (r.url.ends_with("/fail")) {
      answer(platform::net::HttpError{HttpErrorKind::ConnectionFailed, "closed"});
    } else {
      // Moved out so that it outlives the function. The request stays open until its time-out, and
      // the answer is then tried too late.
      held.push_back(std::move(answer));
    }
  });
  Outcome ok, fail, silent;
  HttpClient::shared().postForm("https://in.process/ok", {{"a", "1 2"}}, ok.onReply(), ok.onFailure());
  HttpClient::shared().get("https://in.process/fail", fail.onReply(), fail.onFailure());
  HttpClient::shared().get("https://in.process/silent", silent.onReply(), silent.onFailure(), seconds(5));
  EXPECT_FALSE(ok.done());  // never from inside send()
  // Delivers the answers that are waiting on the loop without moving the clock, so the silent
  // request stays open.
  RunLoop::main().runReady();
  ASSERT_TRUE(ok.reply);
  EXPECT_EQ(ok.calls, 1);
  EXPECT_EQ(ok.reply->status, 201);
  EXPECT_EQ(ok.reply->body, "done");
  // The function left the URL unset; the client fills in the one that was asked for.
  EXPECT_EQ(ok.reply->url, "https://in.process/ok");
  ASSERT_TRUE(fail.error);
  EXPECT_EQ(fail.error->kind, HttpErrorKind::ConnectionFailed);
  EXPECT_FALSE(silent.done());
  // Requests are seen in the order they were sent, and the form arrives already encoded. The two
  // GETs end in a space because their body is empty.
  EXPECT_EQ(seen,
            (std::vector<std::string>{"POST https://in.process/ok a=1%202", "GET https://in.process/fail ",
                                      "GET https://in.process/silent "}));
  Clock::advance(seconds(5));
  ASSERT_TRUE(silent.error);
  EXPECT_EQ(silent.error->kind, HttpErrorKind::TimedOut);
  // The answer kept for /silent, called after its time-out was reported. It must be ignored and
  // not raise the count of calls.
  held.front()(platform::net::HttpResponse{});  // too late: nothing more is called
  RunLoop::main().runReady();
  EXPECT_EQ(silent.calls, 1);
  EXPECT_EQ(HttpClient::shared().inFlight(), 0u);
}

TEST(HttpClientCodingTest, FormEncodingAndUrlEscaping) {
  struct Case {
    std::string text, encoded, escaped;
  };
  // The columns are the text, its form as a value and its form as part of a whole URL. urlEncode
  // leaves letters, digits and the marks - . _ alone. escapeUrl also keeps what gives a URL its
  // structure, such as ?&=/ and an existing %, and escapes just what may not stand in one.
  for (const Case& c : std::vector<Case>{
           {"abcXYZ019-._", "abcXYZ019-._", "abcXYZ019-._"},
           {"a b", "a%20b", "a%20b"},
           {"~*'()!", "%7E%2A%27%28%29%21", "~*'()!"},
           {"?&=/:#%+", "%3F%26%3D%2F%3A%23%25%2B", "?&=/:#%+"},
           {"中", "%E4%B8%AD", "%E4%B8%AD"},
           {"<\"{|}\\^`>", "%3C%22%7B%7C%7D%5C%5E%60%3E", "%3C%22%7B%7C%7D%5C%5E%60%3E"},
           {std::string("\n\t\x7f", 3), "%0A%09%7F", "%0A%09%7F"},
       }) {
    EXPECT_EQ(HttpClient::urlEncode(c.text), c.encoded) << c.text;
    // Decoding has to give back each text unchanged, control characters and UTF-8 bytes included.
    EXPECT_EQ(HttpClient::urlDecode(c.encoded), c.text) << c.encoded;
    EXPECT_EQ(HttpClient::escapeUrl(c.text), c.escaped) << c.text;
  }
  struct Decode {
    std::string in, out;
  };
  // A plus sign decodes to a space although the encoder writes %20. A % without two hex digits
  // after it stays as it is: %4 is too short and %zz1 is not hex. Hex letters count in either
  // case, so %4a and %4A both give J.
  for (const Decode& d : std::vector<Decode>{{"a+b", "a b"},
                                             {"%", "%"},
                                             {"%4", "%4"},
                                             {"%zz1", "%zz1"},
                                             {"100%", "100%"},
                                             {"%41%4a%4A", "AJJ"}}) {
    EXPECT_EQ(HttpClient::urlDecode(d.in), d.out) << d.in;
  }
}

}  // namespace
}  // namespace lumo::testing
