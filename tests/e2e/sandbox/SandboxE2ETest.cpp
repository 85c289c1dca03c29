// The application's request layer against the sandbox operator server, started by the test on
// ephemeral ports: login, user query, balance, order and account payment; a wrong sign, a wrong
// password, an expired session, injected faults and the endpoint fail-over after a failed login.
#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/protocol/Deployment.h"
#include "foundation/protocol/PyConn.h"
#include "foundation/protocol/ServerEndpoints.h"
#include "foundation/protocol/UiHooks.h"
#include "foundation/records/ModelRQOrder.h"
#include "foundation/records/ModelUserInfo.h"
#include "platform/core/Clock.h"
#include "platform/core/RunLoop.h"
#include "platform/net/HttpClient.h"
#include "sim/sandbox/Sandbox.h"
#include "sim/sandbox/SandboxProcess.h"
#include "sim/sandbox/SandboxFaults.h"
#include "sim/sandbox/SandboxRequestLog.h"
#include "sim/sandbox/store/SandboxStore.h"
#include "support/AppTest.h"
#include "support/MainLoopWait.h"
#include "support/SandboxDataDir.h"

namespace lumo {
namespace {

namespace fs = std::filesystem;
using platform::Value;
using sandbox::FaultKind;

constexpr const char* kDemo = "13800138000";
constexpr const char* kDemoPassword = "Demo#1234";
// Given to the sandbox as its SMS code in SetUp, so the payment can send the right mobileMac
// without reading a message.
constexpr const char* kSms = "246810";

// A screen that records its reply or failure. With `movesEndpoint` it acts like the login
// screen, whose failed request moves the endpoint index.
class Screen : public PyConnDelegate {
 public:
  bool isScreen() const override { return true; }
  std::string uiName() const override { return "screen"; }
  void requestFinished(const PyRequestRef& request) override {
    reply = PyConn::parseRequest(*request);
    done = true;
  }
  void requestFailed(const PyRequestRef&) override {
    failed = true;
    done = true;
    // Runs only when the connection failed. A refusal from the server arrives through
    // requestFinished and leaves the endpoint index alone.
    if (movesEndpoint) ServerEndpoints::setApiIndexValue();
  }
  bool movesEndpoint = false;
  bool done = false;
  bool failed = false;
  std::optional<Value> reply;
  // Gives an empty string when there is no dictionary, so comparing with "0000" simply fails and
  // callers need not test reply first.
  std::string code() const { return reply ? (*reply)["respCode"].asString() : std::string(); }
};

// Starts a fresh sandbox on its own data directory and configures the client from the deployment
// file the sandbox provides, so URLs, keys and CA agree on both sides. Tests then go through
// send() and login(), which return once the request has ended, and inspect the sandbox's log,
// store and faults directly.
class SandboxE2E : public testing::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    dir_ = testing::makeSandboxDataDir("lumo-sandbox-e2e");
    ASSERT_FALSE(dir_.empty());
    sandbox::SandboxOptions o;
    o.dataDir = dir_;
    o.smsCode = kSms;
    o.passwordIterations = sandbox::kTestPasswordIterations;
    o.demoPassword = kDemoPassword;
    std::string error;
    sandbox_ = sandbox::Sandbox::start(o, &error);
    // The next lines dereference the sandbox and then the settings, so setup stops here with the
    // reported error if either is missing.
    ASSERT_TRUE(sandbox_) << error;
    auto settings = Deployment::loadFile(sandbox_->deploymentPath(), &error);
    ASSERT_TRUE(settings) << error;
    platform::net::HttpClient::shared().clearCaFiles();
    testing::installProtocolEnvironment(*settings);
    // The sign key is set again for each test, because one of them replaces it for a while.
    PyConn::setSignKey(settings->signKey);
  }
  void TearDown() override {
    // The server goes first, so that its data directory is no longer in use when it is deleted.
    sandbox_.reset();
    fs::remove_all(dir_);
    AppTest::TearDown();
  }

  // Replies come from the network thread through the main loop: run what is posted, without
  // moving the virtual clock, until `done` holds (bounded in real time).
  static bool waitFor(const std::function<bool()>& done) { return testing::runMainLoopUntil(done); }

  // Asks for the endpoint at the moment of the call, so a request after a fail-over goes to the
  // new address. A timeout is reported with EXPECT, since ASSERT cannot be used in a function that
  // returns a value; the screen then comes back with done still false.
  std::shared_ptr<Screen> send(Value params, bool movesEndpoint = false) {
    auto screen = std::make_shared<Screen>();
    screen->movesEndpoint = movesEndpoint;
    PyConn::AsyncRequest(screen, ServerEndpoints::apiURLString(), params);
    EXPECT_TRUE(waitFor([&] { return screen->done; }));
    return screen;
  }

  std::shared_ptr<Screen> login(const std::string& mobile, const std::string& password,
                                bool movesEndpoint = true) {
    auto screen = send(Value::dict({{"application", "UserLogin"},
                                    {"mobileNo", mobile},
                                    {"password", password},
                                    {"token", "0000"},
                                    {"phone", mobile},
                                    {"encodetype", "userpassword"}}),
                       movesEndpoint);
    // Only an accepted login is stored as the current user. A code of "0000" implies that a reply
    // exists, so the dereference is valid.
    if (screen->code() == "0000") ModelUserInfo::userDidLogin(*screen->reply);
    return screen;
  }

  // Returns the total and available amounts of the second call, which overwrite the cached ones
  // from the first. The lambda refers to locals, so the function must not return before that
  // second call; -1 cannot be mistaken for a real balance.
  std::pair<int32_t, int32_t> balance() {
    std::pair<int32_t, int32_t> last{-1, -1};
    int calls = 0;
    ModelUserInfo::newAccountMoney([&](int32_t total, int32_t available) {
      last = {total, available};
      ++calls;
    });
    EXPECT_TRUE(waitFor([&] { return calls == 2; }));  // cached amounts at once, then the server's
    return last;
  }

  std::unique_ptr<sandbox::Sandbox> sandbox_;
  std::string dir_;
};

// One complete customer session, where later steps depend on earlier ones: the login gives the
// session, the order gives the orderId, and the code request comes before the payment that quotes
// the code.
TEST_F(SandboxE2E, LogsInQueriesEnquiresOrdersAndPaysFromTheBalance) {
  ASSERT_EQ(login(kDemo, kDemoPassword)->code(), "0000");
  ASSERT_TRUE(ModelUserInfo::userDidLogin());

  int infoCalls = 0;
  Value record;
  ModelUserInfo::newUserInfo([&](const Value& r) {
    record = r;
    ++infoCalls;
  });
  ASSERT_TRUE(waitFor([&] { return infoCalls >= 1; }));
  EXPECT_GT(record["userIdentify"].asString().size(), 8u);

  EXPECT_EQ(balance(), (std::pair<int32_t, int32_t>{1000000, 500000}));

  auto order = ModelRQOrder::shareModelOrder();
  order->merchantId = "0003000001";
  order->productId = "0000000000";
  order->orderAmount = 1500;
  order->orderDesc = "话费充值";
  order->orderRemark = "";
  std::optional<bool> ordered;
  ModelRQOrder::requestOrder([&](bool ok, const std::string&) { ordered = ok; });
  ASSERT_TRUE(waitFor([&] { return ordered.has_value(); }));
  ASSERT_TRUE(*ordered);
  ASSERT_TRUE(order->orderId());
  EXPECT_EQ(order->realAmount, 1500);

  // Requests the SMS code for the operation named in appType, the same one that is sent next with
  // kSms as mobileMac.
  ASSERT_EQ(
      send(Value::dict({{"application", "GetMobileMac"}, {"mobileNo", kDemo}, {"appType", "TorvaAcctPay"}}))
          ->code(),
      "0000");
  auto paid = send(Value::dict({{"application", "TorvaAcctPay"},
                                {"mobileNo", kDemo},
                                {"password", kDemoPassword},
                                {"mobileMac", kSms},
                                {"merchantId", "0003000001"},
                                {"productId", "0000000000"},
                                {"orderAmt", "1500"},
                                {"orderId", *order->orderId()},
                                {"acctType", "00"},
                                {"encodetype", "userpassword"},
                                {"obj_loading", ""}}));
  ASSERT_EQ(paid->code(), "0000") << (*paid->reply)["respDesc"].asString();
  // The total falls by the order amount, 1000000 - 1500 = 998500. The available part, 500000, is
  // still below that total and so stays as it was.
  EXPECT_EQ(balance(), (std::pair<int32_t, int32_t>{998500, 500000}));  // cash part stays within the balance

  // The sandbox checked the sign, the time, the session and the blocks of every request.
  auto entries = sandbox_->requestLog().entries();
  // Login, user query, balance, order, code request, payment and the second balance make seven.
  ASSERT_GE(entries.size(), 7u);
  for (const auto& e : entries) {
    EXPECT_EQ(e.respCode, "0000") << e.operation;
    EXPECT_TRUE(e.signChecked) << e.operation;
    EXPECT_TRUE(e.timeChecked) << e.operation;
    // A login has no session to check yet; the other operations must have had theirs checked. Only
    // the login and the payment carry a password, hence one opened block for them and none
    // elsewhere.
    EXPECT_EQ(e.sessionChecked, e.operation != "UserLogin") << e.operation;
    EXPECT_EQ(e.blocksOpened, (e.operation == "UserLogin" || e.operation == "TorvaAcctPay") ? 1 : 0)
        << e.operation;
  }
}

TEST_F(SandboxE2E, RefusalsReachTheScreenWithTheirText) {
  struct Case {
    const char* name;
    // Held as a function so that the login runs inside the loop, in table order, and not while the
    // table is being built.
    std::function<std::shared_ptr<Screen>()> send;
    const char* code;
  };
  const Case cases[] = {
      {"unknown user", [&] { return login("13900000000", "whatever"); }, "0077"},
      {"wrong password", [&] { return login(kDemo, "Demo#12345"); }, "0031"},
      {"wrong sign",
       [&] {
         // Replaces the key for one login only. login() waits for the reply, so restoring the key
         // afterwards cannot affect the request in flight.
         PyConn::setSignKey(std::string(32, 'f'));
         auto s = login(kDemo, kDemoPassword);
         PyConn::setSignKey(Deployment::current().signKey);
         return s;
       },
       "0098"},
  };
  for (const auto& c : cases) {
    auto screen = c.send();
    ASSERT_TRUE(screen->reply) << c.name;
    EXPECT_EQ(screen->code(), c.code) << c.name;
    EXPECT_FALSE((*screen->reply)["respDesc"].asString().empty()) << c.name;
  }
  // Goes past the half-second delay of the login prompt, to show that these codes do not schedule
  // one.
  platform::Clock::advance(platform::seconds(1));
  EXPECT_EQ(UiHooks::current().count(UiEffect::Kind::LoginScreen), 0u);
  EXPECT_EQ(ServerEndpoints::getApiIndexValue(), 0);  // replies, not failures: the endpoint stays
}

TEST_F(SandboxE2E, ExpiredSessionOpensTheLoginScreenHalfASecondLater) {
  ASSERT_EQ(login(kDemo, kDemoPassword)->code(), "0000");
  // Makes the account's existing session count as expired on the server while the client still
  // believes it is logged in, so the next enquiry is answered with 0002.
  sandbox_->store().accounts().ageSessions(kDemo, 0);
  auto screen =
      send(Value::dict({{"application", "TorvaAcctEnquiry"}, {"mobileNo", kDemo}, {"acctType", "00"}}));
  EXPECT_EQ(screen->code(), "0002");
  platform::Clock::advance(platform::seconds(0.4));
  EXPECT_EQ(UiHooks::current().count(UiEffect::Kind::LoginScreen), 0u);
  platform::Clock::advance(platform::seconds(0.1));
  EXPECT_EQ(UiHooks::current().count(UiEffect::Kind::LoginScreen), 1u);
}

// Each fault hits one enquiry. A dropped reply is the only case that fails with the toast; an
// unreadable body or a 500 finishes without a dictionary, and the session codes deliver one and
// then open the login screen.
TEST_F(SandboxE2E, InjectedFaultsGiveTheClientBehaviour) {
  ASSERT_EQ(login(kDemo, kDemoPassword)->code(), "0000");
  const Value enquiry =
      Value::dict({{"application", "TorvaAcctEnquiry"}, {"mobileNo", kDemo}, {"acctType", "00"}});
  struct Case {
    const char* name;
    sandbox::Fault fault;
    bool failed;      // no reply: the connection-failure toast
    bool dictionary;  // a response dictionary reached the screen
    size_t loginScreens;
  };
  const Case cases[] = {
      {"no reply", {"TorvaAcctEnquiry", FaultKind::NoReply}, true, false, 0},
      {"unreadable reply", {"TorvaAcctEnquiry", FaultKind::Unreadable}, false, false, 0},
      {"HTTP 500", {"TorvaAcctEnquiry", FaultKind::Http500}, false, false, 0},
      {"session 0001", {"TorvaAcctEnquiry", FaultKind::SessionExpired, -1, 0, "0001"}, false, true, 1},
      {"session 0002", {"TorvaAcctEnquiry", FaultKind::SessionExpired, -1, 0, "0002"}, false, true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the effects recorded by the previous case, since the toast and login screen checks
    // below look at totals.
    UiHooks::reset();
    sandbox::Fault f = c.fault;
    // Limits the fault to a single request, so that it is used up by the enquiry and does not
    // reach the next case.
    f.count = 1;
    sandbox_->faults().add(f);
    auto screen = send(enquiry);
    EXPECT_EQ(screen->failed, c.failed);
    EXPECT_EQ(screen->reply.has_value(), c.dictionary);
    const UiEffect* toast = UiHooks::current().last(UiEffect::Kind::Toast);
    EXPECT_EQ(toast != nullptr && toast->text == "网络连接失败", c.failed);
    platform::Clock::advance(platform::seconds(0.5));
    EXPECT_EQ(UiHooks::current().count(UiEffect::Kind::LoginScreen), c.loginScreens);
    if (c.loginScreens) {
      // Opening the login screen logs the user out, so the following case needs a new session to
      // get as far as its own fault.
      ASSERT_EQ(login(kDemo, kDemoPassword)->code(), "0000");  // the session was ended
    }
  }
  EXPECT_EQ(ServerEndpoints::getApiIndexValue(), 0);  // only a failed login moves the endpoint
}

// The first login gets no reply, and the screen, acting as the login screen, moves the index from
// 0 to 1. The second attempt then succeeds at the next URL.
TEST_F(SandboxE2E, FailedLoginMovesToTheNextEndpoint) {
  sandbox_->faults().add({"UserLogin", FaultKind::NoReply, 0});
  ASSERT_EQ(ServerEndpoints::getApiIndexValue(), 0);
  auto first = login(kDemo, kDemoPassword);
  EXPECT_TRUE(first->failed);
  EXPECT_EQ(ServerEndpoints::getApiIndexValue(), 1);
  EXPECT_EQ(ServerEndpoints::apiURLString(), sandbox_->endpointUrls()[1]);
  ASSERT_EQ(login(kDemo, kDemoPassword)->code(), "0000");
  auto entries = sandbox_->requestLog().entries();
  // The unanswered login is logged too: the sandbox received it and withheld the reply, so two
  // entries show which endpoint each attempt used.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].endpoint, 0);
  EXPECT_EQ(entries[1].endpoint, 1);
  // The next request of any screen goes to the new endpoint too.
  send(Value::dict({{"application", "TorvaAcctEnquiry"}, {"mobileNo", kDemo}, {"acctType", "00"}}));
  // The index is shared rather than kept by the login screen, so an enquiry from another screen
  // follows it to endpoint 1.
  EXPECT_EQ(sandbox_->requestLog().entries().back().endpoint, 1);
}

}  // namespace
}  // namespace lumo
