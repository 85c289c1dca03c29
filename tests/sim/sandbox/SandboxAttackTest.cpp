// The sandbox under attack: oversized and chunked bodies, slow senders, large form bodies,
// replayed and repeated requests, one SMS code spent by concurrent payments, password guessing
// and SMS code floods. Connection deadlines are real time (the sandbox guards a network), so
// the slow-sender case waits about three seconds of real time; everything else runs on the clock.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <thread>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/crypto/Crypto.h"
#include "sim/sandbox/RawConnection.h"
#include "sim/sandbox/SandboxCrypto.h"
#include "sim/sandbox/SandboxFixture.h"
#include "sim/sandbox/SandboxRequestLog.h"
#include "sim/sandbox/store/SandboxStore.h"

namespace lumo::sandbox::test {
namespace {

namespace pc = lumo::platform::crypto;
using platform::Clock;
using SteadyClock = std::chrono::steady_clock;

constexpr const char* kDemo = "13800138000";

// Resident memory of this process in MiB (the sandbox runs inside it).
long residentMiB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6)) / 1024;
  return 0;
}

class SandboxAttackTest : public SandboxFixture {
 protected:
  SandboxOptions sandboxOptions() const override {
    SandboxOptions o = SandboxFixture::sandboxOptions();
    o.headDeadlineMs = 1000;
    o.bodyDeadlineMs = 2000;
    o.smsIntervalSeconds = 60;
    o.smsPerHour = 5;
    return o;  // five wrong passwords lock for 15 minutes (the default)
  }

  void loginDemo() { ASSERT_EQ(client_->login(kDemo, kDemoPassword).code(), "0000"); }

  std::string order(int64_t fen) {
    Reply r = client_->call("RequestOrder", {{"merchantId", "0003000001"},
                                             {"mobileNo", kDemo},
                                             {"productId", "0000000000"},
                                             {"orderAmt", std::to_string(fen)}});
    EXPECT_EQ(r.code(), "0000");
    return r["orderId"];
  }

  Fields acctPayFields(const std::string& orderId, int64_t fen) {
    return {{"mobileNo", kDemo},          {"password", kDemoPassword},       {"mobileMac", kSmsCode},
            {"merchantId", "0003000001"}, {"orderAmt", std::to_string(fen)}, {"orderId", orderId}};
  }

  int64_t available() {
    return std::stoll(client_->call("TorvaAcctEnquiry", {{"mobileNo", kDemo}})["availableAmt"]);
  }

  int endpointPort(int i) const { return sandbox_->endpointPorts()[static_cast<size_t>(i)]; }
  std::string caFile() const { return client_->deployment().caFile; }
};

TEST_F(SandboxAttackTest, BodiesOverTheCapAreRefusedBeforeTheyAreReadWhateverTheirFraming) {
  const size_t before = sandbox_->requestLog().entries().size();
  // An announced length over the cap: refused before a byte of the body is sent.
  auto announced = RawConnection::open(endpointPort(0), caFile());
  ASSERT_TRUE(announced);
  ASSERT_TRUE(announced->send(postHead("Content-Length: 400000000\r\n")));
  EXPECT_EQ(announced->readAll(2000).rfind("HTTP/1.1 413", 0), 0u);

  // A chunk that announces more than the cap: refused before its data is read.
  auto bigChunk = RawConnection::open(endpointPort(1), caFile());
  ASSERT_TRUE(bigChunk);
  ASSERT_TRUE(bigChunk->send(postHead("Transfer-Encoding: chunked\r\n") + "500000\r\n"));
  EXPECT_EQ(bigChunk->readAll(2000).rfind("HTTP/1.1 413", 0), 0u);

  // A chunked upload of 400 MB in small chunks: cut off once it passes 4 MiB (the peer sees the
  // refusal, or a reset when it is still sending), with the memory flat.
  const long residentBefore = residentMiB();
  auto chunked = RawConnection::open(endpointPort(2), caFile());
  ASSERT_TRUE(chunked);
  ASSERT_TRUE(chunked->send(postHead("Transfer-Encoding: chunked\r\n")));
  const std::string chunk = "10000\r\n" + std::string(0x10000, 'a') + "\r\n";
  size_t sent = 0;
  while (sent < 400u * 1000 * 1000 && !chunked->readable(0) && chunked->send(chunk)) sent += 0x10000;
  const std::string answer = chunked->readAll(2000);
  EXPECT_TRUE(answer.empty() || answer.rfind("HTTP/1.1 413", 0) == 0) << answer << " sent " << sent;
  EXPECT_LT(sent, 32u << 20) << "the server kept reading";
  EXPECT_LT(residentMiB() - residentBefore, 64);

  // Neither reached an operation; the endpoints still answer.
  EXPECT_EQ(sandbox_->requestLog().entries().size(), before);
  EXPECT_EQ(client_->callAs("ClientUpdate2", {}, "0000", "0000").code(), "0000");
}

TEST_F(SandboxAttackTest, FormBodiesUpToTheCapAreAccepted) {
  loginDemo();
  std::string orderId = order(100);
  // A 10 KB signature picture travels as 20 KB of hexadecimal text.
  std::string png = tinyPng() + std::string(10000, '\x7f');
  Reply r = client_->call("UserSignatureUpload", {{"mobileNo", kDemo},
                                                  {"orderId", orderId},
                                                  {"signPicAscii", pc::hexEncode(pc::toBytes(png), true)},
                                                  {"picSign", pc::hexEncode(pc::md5(png), true)}});
  EXPECT_EQ(r.code(), "0000") << r.status << " " << r["respDesc"];
}

// Slow senders with a head deadline of 3 s: a request that had to wait for a slow sender to be cut
// off before it was served took that long, while a served one takes a small part of it even on a
// slow, busy machine. The bounds are the deadline, not the speed of the machine.
class SandboxSlowSenderTest : public SandboxAttackTest {
 protected:
  static constexpr int kHeadDeadlineMs = 3000;
  SandboxOptions sandboxOptions() const override {
    SandboxOptions o = SandboxAttackTest::sandboxOptions();
    o.headDeadlineMs = kHeadDeadlineMs;
    o.bodyDeadlineMs = kHeadDeadlineMs + 1000;
    return o;
  }
};

TEST_F(SandboxSlowSenderTest, SlowSendersAreCutOffAtTheirDeadlineAndStarveNothing) {
  // A dozen connections trickle one header line every 300 ms over the three endpoints (30 lines
  // would take 9 s: the deadline cuts them off first).
  struct Trickle {
    std::string answer;
    SteadyClock::duration lived{};
  };
  std::vector<std::future<Trickle>> trickles;
  for (int i = 0; i < 12; ++i) {
    trickles.push_back(std::async(std::launch::async, [this, i] {
      Trickle t;
      const auto start = SteadyClock::now();
      auto c = RawConnection::open(endpointPort(i % 3), caFile());
      if (!c) return t;
      c->send("POST /unifiedAction.do HTTP/1.1\r\n");
      for (int line = 0; line < 30 && !c->readable(300); ++line)
        c->send("X-Slow-" + std::to_string(line) + ": 1\r\n");
      t.answer = c->readAll(1000);
      t.lived = SteadyClock::now() - start;
      return t;
    }));
  }
  // Meanwhile every endpoint answers without waiting for a slow sender's deadline.
  const auto deadline = std::chrono::milliseconds(kHeadDeadlineMs);
  for (int round = 0; round < 2; ++round) {
    for (int e = 0; e < 3; ++e) {
      client_->endpoint = e;
      const auto start = SteadyClock::now();
      EXPECT_EQ(client_->callAs("ClientUpdate2", {}, "0000", "0000").code(), "0000");
      EXPECT_LT(SteadyClock::now() - start, deadline) << "endpoint " << e << " waited for a slow sender";
    }
  }
  for (auto& f : trickles) {
    Trickle t = f.get();
    EXPECT_EQ(t.answer.rfind("HTTP/1.1 408", 0), 0u) << t.answer;
    EXPECT_GE(t.lived, deadline - std::chrono::milliseconds(300));
    EXPECT_LT(t.lived, deadline + std::chrono::milliseconds(3000)) << "a slow sender outlived its deadline";
  }
}

// A plain TCP connection from `source` (a loopback address) that sends nothing; -1 on failure.
int idleConnection(int port, const char* source) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in from{};
  from.sin_family = AF_INET;
  ::inet_pton(AF_INET, source, &from.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

TEST_F(SandboxAttackTest, OneClientHoldingIdleConnectionsShutsOutNoOne) {
  // 1,650 idle connections (over the 512 a server holds), from the client's own address and from
  // another, held open while real logins come.
  std::vector<int> held;
  for (int i = 0; i < 1650; ++i) {
    const int fd = idleConnection(endpointPort(0), i % 2 ? "127.0.0.1" : "127.0.0.2");
    if (fd >= 0) held.push_back(fd);
  }
  EXPECT_GT(held.size(), 1000u);
  // The logins come once the server has taken the flood in (on a busy machine that takes seconds:
  // a connection that overflows the accept queue meanwhile is the system's business, its
  // handshake retried with growing pauses).
  const auto flood = SteadyClock::now();
  while (sandbox_->endpointQueuedConnections(0) > 0 && SteadyClock::now() - flood < std::chrono::seconds(60))
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(sandbox_->endpointQueuedConnections(0), 0u);
  client_->endpoint = 0;
  int answered = 0;
  std::string refused;
  for (int i = 0; i < 7; ++i) {
    const auto start = SteadyClock::now();
    const Reply reply = client_->login(kDemo, kDemoPassword);
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start).count();
    if (reply.code() == "0000")
      ++answered;
    else
      refused +=
          "login " + std::to_string(i) + ": " +
          (reply.transportOk ? "HTTP " + std::to_string(reply.status) + " " + reply.code() : "no reply") +
          " after " + std::to_string(took) + " ms, " + std::to_string(sandbox_->endpointConnections(0)) +
          " connections\n";
  }
  EXPECT_EQ(answered, 7) << refused;
  // Each address holds at most its share.
  EXPECT_LE(sandbox_->endpointConnections(0), 2 * 64 + 2);
  for (int fd : held) ::close(fd);
}

TEST_F(SandboxAttackTest, AReplayedLoginIsRefusedAndTheVictimKeepsItsSession) {
  SandboxClient victim = *client_;
  victim.phone = kDemo;
  const std::string body =
      victim.requestBody("UserLogin", {{"mobileNo", kDemo}, {"password", kDemoPassword}});
  Reply first = victim.postBody(body, 0);
  ASSERT_EQ(first.code(), "0000");
  victim.token = first["token"];

  // The same bytes again, on another endpoint, a minute later.
  Clock::advance(platform::seconds(60));
  Reply replay = client_->postBody(body, 1);
  EXPECT_EQ(replay.code(), "0025");
  EXPECT_FALSE(replay["respDesc"].empty());
  EXPECT_TRUE(replay["token"].empty());
  // Re-signed with a serial of its own: the password block inside is still the captured one.
  std::string xml = *formDecode(body.substr(std::string("requestXml=").size()));
  const size_t serialAt = xml.find("<transLogNo>") + std::string("<transLogNo>").size();
  xml.replace(serialAt, 6, "777777");
  const std::string key = client_->deployment().signKey;
  size_t at = xml.find("<sign>") + 6;
  xml.replace(at, 32, key);
  EXPECT_EQ(client_->postBody("requestXml=" + formEncode(SandboxClient::sign(xml, key)), 2).code(), "0025");

  // The victim's session lives on.
  EXPECT_EQ(victim.call("TorvaAcctEnquiry", {{"mobileNo", kDemo}}).code(), "0000");
  int repeated = 0;
  for (const auto& e : sandbox_->requestLog().entries()) repeated += e.repeated;
  EXPECT_EQ(repeated, 2);
}

TEST_F(SandboxAttackTest, RepeatedMoneyOperationsApplyOnceAndAnswerTheFirstReply) {
  loginDemo();
  const std::string orderBody = client_->requestBody(
      "RequestOrder", {{"merchantId", "0003000001"}, {"mobileNo", kDemo}, {"orderAmt", "1500"}});
  Reply ordered = client_->postBody(orderBody, 0);
  ASSERT_EQ(ordered.code(), "0000");
  EXPECT_EQ(client_->postBody(orderBody, 1).body, ordered.body);  // the same order, not a second one

  ASSERT_EQ(client_->call("GetMobileMac", {{"mobileNo", kDemo}, {"appType", "TorvaAcctPay"}}).code(), "0000");
  const std::string payBody = client_->requestBody("TorvaAcctPay", acctPayFields(ordered["orderId"], 1500));
  // Posted four times at once and once more later: one debit, one reply.
  std::vector<std::future<Reply>> posts;
  for (int i = 0; i < 4; ++i)
    posts.push_back(std::async(std::launch::async, [&, i] { return client_->postBody(payBody, i % 3); }));
  std::vector<Reply> replies;
  for (auto& p : posts) replies.push_back(p.get());
  replies.push_back(client_->postBody(payBody, 0));
  for (const auto& r : replies) {
    EXPECT_EQ(r.code(), "0000") << r["respDesc"];
    EXPECT_EQ(r.body, replies.front().body);
  }
  EXPECT_EQ(sandbox_->store().payments().paymentCount(ordered["orderId"]), 1u);
  EXPECT_EQ(available(), 1000000 - 1500);

  // A repeated SMS-code request is refused with its own code.
  Clock::advance(platform::seconds(60));
  const std::string smsBody =
      client_->requestBody("GetMobileMac", {{"mobileNo", kDemo}, {"appType", "RetrievePassword"}});
  EXPECT_EQ(client_->postBody(smsBody, 0).code(), "0000");
  Reply again = client_->postBody(smsBody, 0);
  EXPECT_EQ(again.code(), "0025");
  EXPECT_EQ(again["respDesc"], "重复的请求，请勿重复提交");
}

// The duplicate table keeps a request's keys while its date and time would still be accepted
// (the skew, 600 s here), then prunes them: a long run keeps only the last window's keys.
TEST_F(SandboxAttackTest, RepeatKeysLastWhileTheRequestTimeIsAcceptedAndArePrunedAfter) {
  loginDemo();
  RequestStore& keys = sandbox_->store().requests();
  const std::string smsBody =
      client_->requestBody("GetMobileMac", {{"mobileNo", kDemo}, {"appType", "RetrievePassword"}});
  ASSERT_EQ(client_->postBody(smsBody, 0).code(), "0000");
  const int64_t afterFirst = keys.count();
  ASSERT_GT(afterFirst, 0);

  // Late in its window (the table pruned meanwhile), the repeat is still refused as a repeat.
  Clock::advance(platform::seconds(590));
  EXPECT_EQ(client_->call("TorvaAcctEnquiry", {{"mobileNo", kDemo}}).code(), "0000");
  EXPECT_EQ(client_->postBody(smsBody, 1).code(), "0025");

  // Past it, its time is refused; the keys of that window are gone at the next prune.
  Clock::advance(platform::seconds(30));
  EXPECT_EQ(client_->postBody(smsBody, 0).code(), "0097");
  EXPECT_EQ(client_->call("TorvaAcctEnquiry", {{"mobileNo", kDemo}}).code(), "0000");
  EXPECT_LE(keys.count(), 2);  // the enquiry at 590 s and the one now
}

// A request that reuses another's date, time and serial with other content is no repeat: it is
// refused with a code of its own and never gets the first one's reply.
TEST_F(SandboxAttackTest, AKeyReusedWithAnotherContentIsRefusedNotAnswered) {
  loginDemo();
  const std::string first = client_->call(
      "RequestOrder", {{"merchantId", "0003000001"}, {"mobileNo", kDemo}, {"orderAmt", "1500"}})["orderId"];
  const std::string second = client_->call(
      "RequestOrder", {{"merchantId", "0003000001"}, {"mobileNo", kDemo}, {"orderAmt", "1500"}})["orderId"];
  ASSERT_EQ(client_->call("GetMobileMac", {{"mobileNo", kDemo}, {"appType", "TorvaAcctPay"}}).code(), "0000");
  const SandboxClient::Stamp stamp = client_->stamp();
  const Fields key = {
      {"transDate", stamp.date}, {"transTime", stamp.time}, {"transLogNo", client_->nextSerial()}};
  auto withKey = [&](Fields fields) {
    fields.insert(fields.end(), key.begin(), key.end());
    return fields;
  };
  ASSERT_EQ(client_->call("TorvaAcctPay", withKey(acctPayFields(first, 1500))).code(), "0000");
  Reply other = client_->call("TorvaAcctPay", withKey(acctPayFields(second, 1500)));
  EXPECT_EQ(other.code(), "0028");
  EXPECT_EQ(other["respDesc"], "请求流水号重复，请重新提交");
  EXPECT_TRUE(other["orderId"].empty());
  EXPECT_EQ(sandbox_->store().payments().paymentCount(second), 0u);
  EXPECT_EQ(available(), 1000000 - 1500);

  // A card list asked twice is answered twice, its reply (account numbers) kept nowhere.
  const std::string listBody = client_->requestBody(
      "GetBankCardList2", {{"mobileNo", kDemo}, {"bindType", "01"}, {"cardIdx", "0"}, {"cardNum", "10"}});
  EXPECT_EQ(client_->postBody(listBody, 0).code(), "0000");
  EXPECT_EQ(client_->postBody(listBody, 1).code(), "0000");
  const int64_t kept = sandbox_->store().db().locked([](Conn c) {
    Stmt s(c, "SELECT COUNT(*) FROM request_keys WHERE reply LIKE '%GetBankCardList2%'");
    return s.row() ? s.integer(0) : -1;
  });
  EXPECT_EQ(kept, 0);
}

TEST_F(SandboxAttackTest, EightConcurrentPaymentsWithOneSmsCodePayOnce) {
  loginDemo();
  std::vector<std::string> orders;
  for (int i = 0; i < 8; ++i) orders.push_back(order(100 + i));
  ASSERT_EQ(client_->call("GetMobileMac", {{"mobileNo", kDemo}, {"appType", "TorvaAcctPay"}}).code(), "0000");
  std::atomic<int> ready{0};
  std::vector<std::future<Reply>> pays;
  for (int i = 0; i < 8; ++i) {
    pays.push_back(std::async(std::launch::async, [&, i] {
      const std::string body = client_->requestBody("TorvaAcctPay", acctPayFields(orders[i], 100 + i));
      ++ready;
      while (ready < 8) std::this_thread::yield();
      return client_->postBody(body, i % 3);
    }));
  }
  int paid = 0;
  int64_t paidFen = 0;
  for (int i = 0; i < 8; ++i) {
    Reply r = pays[i].get();
    if (r.code() == "0000") {
      ++paid;
      paidFen = 100 + i;
    } else {
      EXPECT_EQ(r.code(), "0011") << r["respDesc"];
    }
  }
  EXPECT_EQ(paid, 1);
  EXPECT_EQ(available(), 1000000 - paidFen);
}

TEST_F(SandboxAttackTest, FiveWrongPasswordsLockTheAccountForFifteenMinutes) {
  SandboxClient guesser = *client_;
  for (int left = 4; left >= 1; --left) {
    Reply r = guesser.login(kDemo, "guess" + std::to_string(left) + "x");
    EXPECT_EQ(r.code(), "0031");
    EXPECT_EQ(r["respDesc"], "密码错误，还可尝试" + std::to_string(left) + "次");
  }
  Reply fifth = guesser.login(kDemo, "guess0x");
  EXPECT_EQ(fifth.code(), "0032");
  EXPECT_EQ(fifth["respDesc"], "密码错误次数过多，账户已锁定15分钟，请稍后再试");
  // The sixth try is refused even with the right password, and says how long.
  Reply sixth = guesser.login(kDemo, kDemoPassword);
  EXPECT_EQ(sixth.code(), "0032");
  EXPECT_EQ(sixth["respDesc"], "密码错误次数过多，账户已锁定，请15分钟后再试");
  Clock::advance(platform::seconds(10 * 60));
  EXPECT_NE(guesser.login(kDemo, kDemoPassword)["respDesc"].find("请5分钟后再试"), std::string::npos);
  Clock::advance(platform::seconds(5 * 60));
  EXPECT_EQ(guesser.login(kDemo, kDemoPassword).code(), "0000");
  // Counting starts again.
  EXPECT_EQ(guesser.login(kDemo, "wrong123")["respDesc"], "密码错误，还可尝试4次");
}

// Concurrent guessing: 40 logins at once, the right password among them (index 30). The slow
// hash of real deployments is what the guesses race against, so this fixture hashes harder.
class SandboxGuessingTest : public SandboxAttackTest {
 protected:
  SandboxOptions sandboxOptions() const override {
    SandboxOptions o = SandboxAttackTest::sandboxOptions();
    o.passwordIterations = 20000;
    // Forty handshakes at once on a busy machine: the default deadlines, not the short ones.
    o.headDeadlineMs = 10000;
    o.bodyDeadlineMs = 30000;
    return o;
  }
};

TEST_F(SandboxGuessingTest, ConcurrentGuessesCountAndTheRightOneCannotLogInPastTheLimit) {
  constexpr int kGuesses = 40;
  constexpr int kRight = 30;
  const std::string lockSet = "密码错误次数过多，账户已锁定15分钟，请稍后再试";
  for (int trial = 0; trial < 3; ++trial) {
    std::atomic<int> ready{0};
    std::vector<std::future<Reply>> guesses;
    for (int i = 0; i < kGuesses; ++i) {
      guesses.push_back(std::async(std::launch::async, [&, i] {
        SandboxClient guesser = *client_;
        guesser.endpoint = i % 3;
        ++ready;
        while (ready < kGuesses) std::this_thread::yield();
        return guesser.login(kDemo,
                             i == kRight ? std::string(kDemoPassword) : "guess" + std::to_string(i) + "x");
      }));
    }
    int checkedWrong = 0, refusedLocked = 0;
    bool loggedIn = false;
    for (int i = 0; i < kGuesses; ++i) {
      Reply r = guesses[i].get();
      if (r.code() == "0000") {
        EXPECT_EQ(i, kRight);
        loggedIn = true;
      } else if (r.code() == "0031" || r["respDesc"] == lockSet) {
        ++checkedWrong;  // a wrong password that was really checked
      } else {
        EXPECT_EQ(r.code(), "0032") << r["respDesc"] << " status " << r.status;
        ++refusedLocked;
      }
    }
    // At most five passwords are checked before the lock; the right one logs in only among them,
    // and since a login starts the count again, at most five more wrong ones follow it.
    const int checked = checkedWrong + (loggedIn ? 1 : 0);
    EXPECT_LE(checked, loggedIn ? 10 : 5) << "trial " << trial;
    EXPECT_GE(refusedLocked, kGuesses - (loggedIn ? 10 : 5)) << "trial " << trial;
    // Either way the burst ends locked: the right password is refused until the lock ends.
    EXPECT_EQ(client_->login(kDemo, kDemoPassword).code(), "0032") << "trial " << trial;
    Clock::advance(platform::seconds(15 * 60));
    ASSERT_EQ(client_->login(kDemo, kDemoPassword).code(), "0000") << "trial " << trial;
  }
}

// Right passwords checked at once are never taken for guesses: more concurrent tries than the
// lock-out allows all succeed, and a wrong one among them leaves the count at one.
TEST_F(SandboxAttackTest, ConcurrentRightPasswordsAreNeverRefusedAsALockOut) {
  AccountStore& accounts = sandbox_->store().accounts();
  const LockOut rule;
  std::atomic<int> ready{0};
  std::vector<std::future<PasswordTry>> tries;
  for (int i = 0; i < 12; ++i) {
    tries.push_back(std::async(std::launch::async, [&, i] {
      ++ready;
      while (ready < 12) std::this_thread::yield();
      return accounts.tryPassword(kDemo, i == 7 ? "wrong123" : kDemoPassword,
                                  static_cast<int64_t>(Clock::unixSeconds()), rule);
    }));
  }
  for (int i = 0; i < 12; ++i) {
    const PasswordTry t = tries[i].get();
    EXPECT_EQ(t.outcome, i == 7 ? PasswordTry::Outcome::Wrong : PasswordTry::Outcome::Right) << "try " << i;
  }
}

TEST_F(SandboxAttackTest, SmsCodeRequestsAreThrottledPerNumber) {
  auto ask = [&] {
    return client_->call("GetMobileMac", {{"mobileNo", kDemo}, {"appType", "RetrievePassword"}});
  };
  ASSERT_EQ(ask().code(), "0000");
  Clock::advance(platform::seconds(20));
  Reply tooSoon = ask();
  EXPECT_EQ(tooSoon.code(), "0026");
  EXPECT_EQ(tooSoon["respDesc"], "短信验证码发送过于频繁，请40秒后再试");
  Clock::advance(platform::seconds(40));
  EXPECT_EQ(ask().code(), "0000");
}

}  // namespace
}  // namespace lumo::sandbox::test
