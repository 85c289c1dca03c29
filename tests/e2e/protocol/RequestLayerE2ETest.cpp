// The request layer against a loopback HTTPS server: replies, HTTP errors, unreadable replies,
// the session-expiry login prompt, refused connections, a foreign CA, a redirect, password blocks
// opened by the server, and the order request.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "foundation/protocol/PyConn.h"
#include "foundation/protocol/UiHooks.h"
#include "foundation/records/ModelRQOrder.h"
#include "foundation/records/ModelUserInfo.h"
#include "platform/core/Paths.h"
#include "platform/core/RunLoop.h"
#include "platform/net/HttpClient.h"
#include "sim/testing/TlsTestServer.h"
#include "support/AppTest.h"
#include "support/MainLoopWait.h"

namespace lumo {
namespace {

using platform::Value;
using Events = std::vector<std::string>;

// One log for what the screen hears and what the user sees, in order.
Events& events() {
  // The log outlives a single test, so the fixture clears it in SetUp. It has no lock: entries
  // come from callbacks on the main loop, the same thread that reads them.
  static Events e;
  return e;
}

// Puts the three UI effects into the shared log and then passes each on to UiHooks, because the
// tests also read effects through count() and last(), which rely on the base call.
class LoggingHooks : public UiHooks {
 public:
  void stopHUDmessage() override {
    events().push_back("hud stopped");
    UiHooks::stopHUDmessage();
  }
  void showMessage(const UiTarget* target, const std::string& text, double seconds) override {
    // The target may be null, so it is tested first. Messages for targets other than a screen are
    // left out of the log but still go to the base.
    if (target && target->isScreen()) events().push_back("toast " + text);
    UiHooks::showMessage(target, text, seconds);
  }
  void openLoginViewController() override {
    events().push_back("login screen");
    UiHooks::openLoginViewController();
  }
};

// Stands in for a view controller: it logs its callbacks next to the entries of LoggingHooks, so
// one comparison of events() checks the order across both. Returning true from isScreen() is what
// lets toasts aimed at it into the log.
class Screen : public PyConnDelegate {
 public:
  bool isScreen() const override { return true; }
  std::string uiName() const override { return "screen"; }
  void requestFinished(const PyRequestRef& request) override {
    events().push_back("finished");
    // Parsing gives an empty optional for an HTTP error or an unreadable body, so a finished
    // request does not imply that reply holds a value.
    reply = PyConn::parseRequest(*request);
    done = true;
  }
  void requestFailed(const PyRequestRef& request) override {
    events().push_back("failed");
    failure = request->error();
    done = true;
  }
  void getLoaddingView(const std::string& text) override { events().push_back("overlay " + text); }
  void removeLoadding() override { events().push_back("overlay removed"); }

  // Set by both callbacks, after the result is stored, so a test can wait on it without knowing
  // whether the request will finish or fail.
  bool done = false;
  std::optional<Value> reply;
  std::optional<platform::net::HttpError> failure;
};

// What the server saw, checked on its own threads.
struct ServerLog {
  // Guards posted and badSigns, and also the fixture's reply_, since server threads use all three
  // while the test runs on the main thread.
  std::mutex mutex;
  std::vector<std::string> posted;
  int badSigns = 0;
};

// Builds a reply document, for instance rsp("A", "") gives <Zoral application="A.Rsp"></Zoral>.
// The children go in unescaped, so they must already be well-formed XML. The client reports the
// application without the .Rsp ending.
std::string rsp(const std::string& application, const std::string& children) {
  return "<Zoral application=\"" + application + ".Rsp\">" + children + "</Zoral>";
}

// One CA for the program's servers (key generation is slow); the foreign server makes its own.
const platform::crypto::CertificateAuthority& sharedCa() {
  static const auto ca = *platform::crypto::makeCertificateAuthority("Protocol Test CA");
  return ca;
}

// Runs a TLS server whose single handler, answer(), logs the posted XML, checks its sign and then
// calls the function the test set with replyWith(). A test sets the reply first, starts a request,
// pumps the main loop with waitFor() and then compares the screen, the event log and the posted
// texts.
class RequestLayerE2E : public testing::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    events().clear();
    // The HTTP client is shared by the whole process, so CA files added by an earlier test are
    // dropped before this test's deployment names its own.
    platform::net::HttpClient::shared().clearCaFiles();
    UiHooks::install(std::make_shared<LoggingHooks>());
    // The handler captures the fixture, so the server must be stopped before the fixture's members
    // go away; TearDown does that first.
    server_.handle("/unifiedAction.do", [this](const sim::TestRequest& r) { return answer(r); });
    ASSERT_TRUE(server_.start());
    // The three endpoints are the same URL, so it makes no difference here which one the endpoint
    // index selects.
    auto deployment =
        testing::testDeployment({server_.url("/unifiedAction.do"), server_.url("/unifiedAction.do"),
                                 server_.url("/unifiedAction.do")});
    // Without this file the client would have no reason to accept the test server's certificate,
    // which is signed by a CA made at run time.
    deployment.caFile = server_.writeCaFile(platform::Paths::tmp());
    testing::installProtocolEnvironment(deployment);
  }
  void TearDown() override {
    server_.stop();
    AppTest::TearDown();
  }

  // The reply for the operation, chosen by the test; every request's sign is checked first.
  sim::TestReply answer(const sim::TestRequest& r) {
    // A GET opens a connection ahead of messages (a login's); it carries none.
    if (r.method != "POST") return sim::TestReply::text(405, "");
    std::string xml = r.field("requestXml");
    // The function is copied under the lock and called after its release. A reply function may
    // therefore call posted(), which takes the same non-recursive mutex and would otherwise
    // deadlock, and slow replies do not hold up other server threads.
    std::function<sim::TestReply(const std::string&)> reply;
    {
      std::lock_guard lock(log_.mutex);
      log_.posted.push_back(xml);
      // The request is already in posted at this point, so a badly signed one is counted there
      // too. It gets code 0096 under the operation name X instead of the test's reply, and
      // badSigns lets a test assert that it never happened.
      if (!testing::signIsValid(xml)) {
        ++log_.badSigns;
        return sim::TestReply::xml(rsp("X", "<respCode>0096</respCode><respDesc>签名错误</respDesc>"));
      }
      reply = reply_;
    }
    // An empty function means the test set no reply; the 500 then shows up as a missing dictionary
    // instead of an exception on a server thread.
    return reply ? reply(xml) : sim::TestReply::text(500, "no reply set");
  }

  // May be called between requests while the server is running, hence the lock. The new function
  // applies to requests that answer() handles from then on.
  void replyWith(std::function<sim::TestReply(const std::string&)> reply) {
    std::lock_guard lock(log_.mutex);
    reply_ = std::move(reply);
  }

  // Returns a copy, so the caller can inspect it without the lock while server threads keep
  // appending.
  std::vector<std::string> posted() {
    std::lock_guard lock(log_.mutex);
    return log_.posted;
  }

  // Real network work answers by posting to the main loop: run what is posted, without moving
  // the virtual clock, until `done` holds (bounded in real time).
  static bool waitFor(const std::function<bool()>& done) { return testing::runMainLoopUntil(done); }

  // Members are destroyed in reverse order, so log_ and reply_ go before the server. The explicit
  // stop() in TearDown ends its use of them while they still exist.
  sim::TlsTestServer server_{sharedCa(), sim::TlsTestServer::Options{}};
  ServerLog log_;
  std::function<sim::TestReply(const std::string&)> reply_;
};

// The obj_loading text opens the overlay, and the overlay goes only after the screen has been
// given its reply. The log must hold these three entries and nothing more.
TEST_F(RequestLayerE2E, ReplyReachesTheScreenThenTheOverlayGoes) {
  replyWith([](const std::string&) {
    return sim::TestReply::xml(
        rsp("GetPublicNotice", "<respCode>0000</respCode><respDesc>ok</respDesc><title>通知</title>"));
  });
  auto screen = std::make_shared<Screen>();
  auto request = PyConn::AsyncRequest(
      screen, Deployment::current().endpoints[0],
      Value::dict(
          {{"application", "GetPublicNotice"}, {"mobileNo", "13800138000"}, {"obj_loading", "加载中"}}));
  ASSERT_TRUE(waitFor([&] { return screen->done; }));
  ASSERT_TRUE(screen->reply);
  EXPECT_EQ((*screen->reply)["application"], Value("GetPublicNotice"));
  EXPECT_EQ((*screen->reply)["title"], Value("通知"));
  EXPECT_EQ(events(), (Events{"overlay 加载中", "finished", "overlay removed"}));
  ASSERT_EQ(posted().size(), 1u);
  // postedText() must be exactly what arrived at the server, after form encoding and decoding.
  EXPECT_EQ(posted()[0], request->postedText());
  EXPECT_EQ(log_.badSigns, 0);
}

// Both cases end in requestFinished, not requestFailed: the server did answer, so there is no
// connection toast, only a reply that parses to nothing.
TEST_F(RequestLayerE2E, HttpErrorsAndUnreadableRepliesGiveNoDictionary) {
  // The 404 carries a well-formed success document, so the status alone must rule it out. The
  // other case has status 200 but a body that is not a complete document.
  const std::vector<std::pair<const char*, sim::TestReply>> cases = {
      {"404", sim::TestReply::xml(rsp("A", "<respCode>0000</respCode>"), 404)},
      {"unreadable", sim::TestReply::text(200, "<html><body>proxy error")},
  };
  for (const auto& [name, answer] : cases) {
    SCOPED_TRACE(name);
    events().clear();
    replyWith([answer = answer](const std::string&) { return answer; });
    auto screen = std::make_shared<Screen>();
    PyConn::AsyncRequest(screen, Deployment::current().endpoints[0], Value::dict({{"application", "A"}}));
    ASSERT_TRUE(waitFor([&] { return screen->done; }));
    EXPECT_FALSE(screen->reply);
    EXPECT_EQ(events(), Events{"finished"});  // no overlay was asked for, none removed
    EXPECT_EQ(UiHooks::current().count(UiEffect::Kind::Toast), 0u);
  }
}

// Code 0002 reaches the screen like an ordinary reply, and the login screen follows 0.5 seconds
// later on the virtual clock. waitFor() does not move that clock, so the first event list cannot
// contain the login screen yet.
TEST_F(RequestLayerE2E, SessionExpiryOpensTheLoginScreenHalfASecondLater) {
  // Logs a user in first; otherwise the last check, that nobody is logged in, would hold without
  // the login screen having done anything.
  ModelUserInfo::userDidLogin(Value::dict({{"mobileNo", "13800138000"}, {"token", "T"}}));
  replyWith([](const std::string&) {
    return sim::TestReply::xml(
        rsp("UserInfoQuery", "<respCode>0002</respCode><respDesc>请重新登录</respDesc>"));
  });
  auto screen = std::make_shared<Screen>();
  PyConn::AsyncRequest(screen, Deployment::current().endpoints[0],
                       Value::dict({{"application", "UserInfoQuery"}, {"obj_loading", "查询中"}}));
  ASSERT_TRUE(waitFor([&] { return screen->done; }));
  EXPECT_EQ(events(), (Events{"overlay 查询中", "finished", "overlay removed"}));
  // Probes both sides of the delay: at 0.4 seconds nothing has opened, and 0.1 more makes the full
  // 0.5.
  platform::Clock::advance(platform::seconds(0.4));
  EXPECT_EQ(UiHooks::current().count(UiEffect::Kind::LoginScreen), 0u);
  platform::Clock::advance(platform::seconds(0.1));
  EXPECT_EQ(events().back(), "login screen");
  EXPECT_FALSE(ModelUserInfo::userDidLogin());  // the login screen logs the user out
}

// The code is compared with its spaces, so " 0001 " does not count as the session code 0001. One
// second is well past the half-second delay, so a scheduled login screen would have shown up by
// then.
TEST_F(RequestLayerE2E, SpacedRespCodeDoesNotDemandALogin) {
  replyWith([](const std::string&) { return sim::TestReply::xml(rsp("A", "<respCode> 0001 </respCode>")); });
  auto screen = std::make_shared<Screen>();
  PyConn::AsyncRequest(screen, Deployment::current().endpoints[0], Value::dict({{"application", "A"}}));
  ASSERT_TRUE(waitFor([&] { return screen->done; }));
  platform::Clock::advance(platform::seconds(1));
  EXPECT_EQ(UiHooks::current().count(UiEffect::Kind::LoginScreen), 0u);
}

// A refused connection and a failed certificate check must look the same to the user: the failure
// callback, the HUD stopped, the toast, and last the overlay removed.
TEST_F(RequestLayerE2E, FailedConnectionsRunTheFailurePath) {
  // A server that is not listening any more, and a server whose certificate another CA signed.
  sim::TlsTestServer foreign;
  // This server would answer properly if asked, so the failure can come only from the certificate.
  // The zero request count at the end shows that the client broke off before sending the signed
  // XML.
  foreign.handle("/unifiedAction.do",
                 [](const sim::TestRequest&) { return sim::TestReply::xml(rsp("A", "")); });
  ASSERT_TRUE(foreign.start());
  sim::TlsTestServer gone;
  ASSERT_TRUE(gone.start());
  // The URL is taken while the server is running, so it names a port that really was in use; after
  // stop() nothing is listening there.
  std::string goneUrl = gone.url("/unifiedAction.do");
  gone.stop();

  for (const std::string& url : {goneUrl, foreign.url("/unifiedAction.do")}) {
    SCOPED_TRACE(url);
    events().clear();
    auto screen = std::make_shared<Screen>();
    PyConn::AsyncRequest(screen, url, Value::dict({{"application", "A"}, {"obj_loading", "请稍候"}}));
    ASSERT_TRUE(waitFor([&] { return screen->done; }));
    EXPECT_EQ(events(),
              (Events{"overlay 请稍候", "failed", "hud stopped", "toast 网络连接失败", "overlay removed"}));
    EXPECT_FALSE(screen->reply);
  }
  EXPECT_EQ(foreign.requestCount(), 0u);
}

// The request is started on a short-lived thread that has ended before the wait begins, yet the
// delegate must be called on the main thread, where UI work belongs.
TEST_F(RequestLayerE2E, RequestStartedOffTheMainThreadAnswersOnIt) {
  replyWith([](const std::string&) { return sim::TestReply::xml(rsp("A", "<respCode>0000</respCode>")); });
  std::thread::id answeredOn;
  struct Probe : Screen {
    std::thread::id* where;
    void requestFinished(const PyRequestRef& r) override {
      *where = std::this_thread::get_id();
      Screen::requestFinished(r);
    }
  };
  auto probe = std::make_shared<Probe>();
  probe->where = &answeredOn;
  // Read on the main thread and copied into the lambda, so the worker does not touch the current
  // deployment itself.
  std::string url = Deployment::current().endpoints[0];
  std::thread([probe, url] { PyConn::AsyncRequest(probe, url, Value::dict({{"application", "A"}})); }).join();
  ASSERT_TRUE(waitFor([&] { return probe->done; }));
  EXPECT_EQ(answeredOn, std::this_thread::get_id());
  EXPECT_TRUE(probe->reply);
}

// Neither the returned request nor the screen is kept by the test. The weak pointer shows both
// halves of the rule: the delegate lives while the request is pending and is let go once it has
// been answered.
TEST_F(RequestLayerE2E, CallerMayDropTheRequestAndTheDelegateIsReleasedAfterwards) {
  replyWith([](const std::string&) { return sim::TestReply::xml(rsp("A", "<respCode>0000</respCode>")); });
  auto screen = std::make_shared<Screen>();
  std::weak_ptr<Screen> weak = screen;
  PyConn::AsyncRequest(screen, Deployment::current().endpoints[0], Value::dict({{"application", "A"}}));
  screen.reset();  // the layer keeps the delegate alive until the reply
  ASSERT_FALSE(weak.expired());
  // Waits for the release itself, since done cannot be read once the screen is gone. A reference
  // left behind in the layer would make this time out.
  EXPECT_TRUE(waitFor([&] { return weak.expired(); }));
  EXPECT_EQ(events(), Events{"finished"});
}

// The server decrypts the password block with the user private key and rebuilds the plain text
// from the same request: a fixed prefix, the password, then transDate, transTime and the phone
// attribute. The verdict travels back as the respCode, 0000 for a match and 0008 otherwise. A
// missing field becomes "?", which spoils the match.
TEST_F(RequestLayerE2E, ServerOpensTheLoginPasswordBlock) {
  replyWith([](const std::string& xml) {
    auto block = testing::childText(xml, "password");
    auto plain = block ? testing::openBlock(*block, testing::testKeys().user.privatePem) : std::nullopt;
    std::string expected =
        "00000000"
        "06"
        "abc123" +
        testing::childText(xml, "transDate").value_or("?") +
        testing::childText(xml, "transTime").value_or("?") + testing::attribute(xml, "phone").value_or("?");
    std::string code = plain && *plain == expected ? "0000" : "0008";
    return sim::TestReply::xml(
        rsp("UserLogin", "<respCode>" + code + "</respCode><mobileNo>13800138000</mobileNo>"));
  });
  auto screen = std::make_shared<Screen>();
  PyConn::AsyncRequest(screen, Deployment::current().endpoints[0],
                       Value::dict({{"application", "UserLogin"},
                                    {"mobileNo", "13800138000"},
                                    {"password", "abc123"},
                                    {"encodetype", "userpassword"}}));
  ASSERT_TRUE(waitFor([&] { return screen->done; }));
  ASSERT_TRUE(screen->reply);
  EXPECT_EQ((*screen->reply)["respCode"], Value("0000"));
  EXPECT_EQ(log_.badSigns, 0);
}

// Status 307 tells a client to repeat the same method and body at the new address, so following it
// would post the login again without TLS. The request must fail instead, with one post at the
// first server and none at the target.
TEST_F(RequestLayerE2E, RedirectFailsTheRequestAndNothingReachesWhereItPoints) {
  // A hostile answer sends the signed login, password block included, on to plain HTTP.
  sim::TlsTestServer plain(sim::TlsTestServer::Options{.tls = false});
  ASSERT_TRUE(plain.start());
  const std::string target = plain.url("/unifiedAction.do");
  replyWith([target](const std::string&) {
    sim::TestReply r = sim::TestReply::text(307, "");
    r.headers.emplace_back("Location", target);
    return r;
  });
  auto screen = std::make_shared<Screen>();
  PyConn::AsyncRequest(screen, Deployment::current().endpoints[0],
                       Value::dict({{"application", "UserLogin"},
                                    {"mobileNo", "13800138000"},
                                    {"password", "abc123"},
                                    {"encodetype", "userpassword"},
                                    {"obj_loading", "正在登录..."}}));
  ASSERT_TRUE(waitFor([&] { return screen->done; }));
  EXPECT_FALSE(screen->reply);
  ASSERT_TRUE(screen->failure);
  EXPECT_EQ(screen->failure->kind, platform::net::HttpErrorKind::Other);
  EXPECT_EQ(events(), (Events{"overlay 正在登录...", "failed", "hud stopped", "toast 网络连接失败",
                              "overlay removed"}));
  EXPECT_EQ(posted().size(), 1u);
  EXPECT_EQ(plain.requestCount(), 0u);
}

// This login has a password but neither the mobileNo nor the encodetype that the accepted logins
// carry. The refusal can be read from the returned request at once, and the screen is still called
// back so that it does not wait forever.
TEST_F(RequestLayerE2E, RefusedRequestNeverReachesTheServer) {
  auto screen = std::make_shared<Screen>();
  auto request = PyConn::AsyncRequest(screen, Deployment::current().endpoints[0],
                                      Value::dict({{"application", "UserLogin"}, {"password", "abc123"}}));
  EXPECT_TRUE(request->isRefused());
  ASSERT_TRUE(waitFor([&] { return screen->done; }));
  EXPECT_EQ(server_.requestCount(), 0u);
  EXPECT_EQ(UiHooks::current().count(UiEffect::Kind::HudStop), 1u);
}

// The order request: success, refusal, unreadable reply and the callback's lifetime.
class OrderRequestE2E : public RequestLayerE2E {
 protected:
  // The base goes first because it installs the protocol environment. The order is a shared object
  // that the tests read back after the reply. orderDesc is not filled in here, and the success
  // test expects none in the posted XML.
  void SetUp() override {
    RequestLayerE2E::SetUp();
    ModelUserInfo::userDidLogin(Value::dict({{"mobileNo", "13800138000"}, {"token", "T"}}));
    auto order = ModelRQOrder::shareModelOrder();
    order->merchantId = "0003000001";
    order->productId = "0000000000";
    order->orderAmount = 1500;
    order->orderRemark = "备注";
  }

  // Counts the calls instead of keeping a flag, because the tests tell zero, one and two calls
  // apart.
  struct Outcome {
    int calls = 0;
    bool ok = false;
    std::string message;
  };
  // The callback refers to the Outcome without owning it, so the Outcome must outlive any reply
  // that can still call it. After a success the order keeps the callback, which makes this matter
  // beyond the first call.
  ModelRQOrder::OrderCallback record(Outcome& o) {
    return [&o](bool ok, const std::string& message) {
      ++o.calls;
      o.ok = ok;
      o.message = message;
    };
  }
};

// The reply gives a real amount of 1480 against an order amount of 1500, so mixing up the two
// fields would be noticed. The callback stays pending after success, unlike in the failure cases.
TEST_F(OrderRequestE2E, SuccessStoresTheOrderAndKeepsTheCallback) {
  // Written on a server thread and read only after the callback has run, by which time the handler
  // has long stored it.
  std::string sent;
  replyWith([&](const std::string& xml) {
    sent = xml;
    return sim::TestReply::xml(rsp("RequestOrder",
                                   "<respCode>0000</respCode><orderId>202601150001</orderId>"
                                   "<orderAmt>1500</orderAmt><realAmt>1480</realAmt>"));
  });
  Outcome o;
  ModelRQOrder::requestOrder(record(o));
  // Checked before the loop is pumped: the HUD must appear during requestOrder() itself, not with
  // the reply.
  EXPECT_EQ(UiHooks::current().last(UiEffect::Kind::HudStart)->text, "加载中，请稍后...");
  ASSERT_TRUE(waitFor([&] { return o.calls > 0; }));
  auto order = ModelRQOrder::shareModelOrder();
  EXPECT_TRUE(o.ok);
  EXPECT_EQ(o.message, "订单请求成功！");
  EXPECT_EQ(order->orderId(), "202601150001");
  EXPECT_EQ(order->orderAmount, 1500);
  EXPECT_EQ(order->realAmount, 1480);
  EXPECT_FALSE(order->hasClear());
  EXPECT_TRUE(order->hasPendingCallback());
  EXPECT_EQ(testing::childText(sent, "orderAmt"), "1500");
  EXPECT_EQ(testing::childText(sent, "payTool"), "01");
  EXPECT_EQ(testing::childText(sent, "mobileNo"), "13800138000");
  EXPECT_FALSE(testing::childText(sent, "orderDesc"));
  EXPECT_FALSE(testing::childText(sent, "obj_loading"));
}

// The message depends on how far the exchange got: the server's respDesc for a refusal, a general
// text when an answer had no usable dictionary, and the connection text when no answer came.
TEST_F(OrderRequestE2E, RefusalAndUnreadableReplyCallBackOnceAndDropTheCallback) {
  const std::vector<std::tuple<const char*, sim::TestReply, std::string>> cases = {
      {"refused",
       sim::TestReply::xml(rsp("RequestOrder", "<respCode>0031</respCode><respDesc>商户不存在</respDesc>")),
       "商户不存在"},
      {"unreadable", sim::TestReply::text(200, "garbage"), "请求失败，请重试！"},
      {"http error", sim::TestReply::text(500, "<r/>"), "请求失败，请重试！"},
      {"no reply", sim::TestReply::drop(), "网络连接失败"},
  };
  for (const auto& [name, answer, message] : cases) {
    SCOPED_TRACE(name);
    replyWith([answer = answer](const std::string&) { return answer; });
    Outcome o;
    ModelRQOrder::requestOrder(record(o));
    ASSERT_TRUE(waitFor([&] { return o.calls > 0; }));
    // Runs the remaining posted and timed work, so a late second call would be seen by the count
    // below.
    platform::Clock::runUntilIdle();
    EXPECT_EQ(o.calls, 1);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.message, message);
    EXPECT_FALSE(ModelRQOrder::shareModelOrder()->hasPendingCallback());
  }
}

// Each reply says 0000 but has one field missing or invalid, and must be treated as a failure as a
// whole. For example 2147483648 is one more than a signed 32-bit integer can hold, and a valid
// orderId beside it must not be stored either.
TEST_F(OrderRequestE2E, IncompleteSuccessIsAFailureAndTheOrderKeepsNothingOfIt) {
  const std::string id = "<orderId>202601150002</orderId>";
  const std::string amount = "<orderAmt>1500</orderAmt>";
  const std::string real = "<realAmt>1480</realAmt>";
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"no orderId", amount + real},
      {"blank orderId", "<orderId> </orderId>" + amount + real},
      {"no orderAmt", id + real},
      {"no realAmt", id + amount},
      {"orderAmt not a number", id + "<orderAmt>15x</orderAmt>" + real},
      {"negative realAmt", id + amount + "<realAmt>-1</realAmt>"},
      {"orderAmt beyond 32 bits", id + "<orderAmt>2147483648</orderAmt>" + real},
  };
  auto order = ModelRQOrder::shareModelOrder();
  for (const auto& [name, fields] : cases) {
    SCOPED_TRACE(name);
    // The order object is shared across the cases, so it is cleared and refilled. The amounts 900
    // and 800 differ from the reply's 1500 and 1480, so storing even one valid field of a bad
    // reply would show.
    ModelRQOrder::clearOrder();
    order->merchantId = "0003000001";
    order->orderAmount = 900;
    order->realAmount = 800;
    replyWith([fields = fields](const std::string&) {
      return sim::TestReply::xml(rsp("RequestOrder", "<respCode>0000</respCode>" + fields));
    });
    Outcome o;
    ModelRQOrder::requestOrder(record(o));
    ASSERT_TRUE(waitFor([&] { return o.calls > 0; }));
    EXPECT_EQ(o.calls, 1);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.message, "请求失败，请重试！");
    EXPECT_FALSE(order->hasPendingCallback());
    EXPECT_FALSE(order->orderId());
    EXPECT_TRUE(order->hasClear());
    EXPECT_EQ(order->orderAmount, 900);
    EXPECT_EQ(order->realAmount, 800);
  }
}

// There is one callback slot, and a request overwrites it. Both replies arrive, and because
// success keeps the callback, both call the second one, giving it two calls and the first none.
TEST_F(OrderRequestE2E, SecondRequestReplacesTheCallbackOfTheFirst) {
  replyWith([](const std::string&) {
    return sim::TestReply::xml(rsp("RequestOrder",
                                   "<respCode>0000</respCode><orderId>1</orderId>"
                                   "<orderAmt>1500</orderAmt><realAmt>1500</realAmt>"));
  });
  Outcome first, second;
  ModelRQOrder::requestOrder(record(first));
  ModelRQOrder::requestOrder(record(second));
  ASSERT_TRUE(waitFor([&] { return second.calls == 2; }));
  EXPECT_EQ(first.calls, 0);
}

// The code is 0000 but the operation is not RequestOrder, so the reply is not taken as the order's
// result. The callback never runs here, so the test waits for the HUD to stop instead.
TEST_F(OrderRequestE2E, ReplyNamingAnotherOperationKeepsTheCallbackUncalled) {
  replyWith(
      [](const std::string&) { return sim::TestReply::xml(rsp("Other", "<respCode>0000</respCode>")); });
  Outcome o;
  ModelRQOrder::requestOrder(record(o));
  EXPECT_TRUE(ModelRQOrder::shareModelOrder()->isRequesting());
  ASSERT_TRUE(waitFor([&] { return UiHooks::current().count(UiEffect::Kind::HudStop) > 0; }));
  platform::Clock::runUntilIdle();
  EXPECT_EQ(o.calls, 0);
  EXPECT_TRUE(ModelRQOrder::shareModelOrder()->hasPendingCallback());
  EXPECT_FALSE(ModelRQOrder::shareModelOrder()->isRequesting());  // any reply ends the request
}

}  // namespace
}  // namespace lumo
