// The lumo-sandbox program: started as a child process, killed hard and started again, it keeps
// users, balances and orders; killed under load, its database stays whole and consistent; held
// at a file-size limit, it refuses writes as a storage failure, serves reads and loses nothing.
// Its --help describes the admin interface's fault switch, every kind of fault included.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <sqlite3.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <string>

#include "sim/sandbox/SandboxClient.h"
#include "sim/sandbox/SandboxFaults.h"
#include "sim/sandbox/SandboxProcess.h"
#include "support/LumoTest.h"

namespace lumo::sandbox::test {
namespace {

namespace fs = std::filesystem;

// Runs the real program as a child process and judges it from outside, through client requests and
// by opening its database file afterwards. Tests start the child on a temporary directory, read
// the deployment file it writes to learn how to reach it, and then kill, restart or restrict it. A
// second start uses the same directory, so it meets whatever the first left behind. The tests are
// skipped when the program has not been built.
class SandboxProcessTest : public lumo::testing::LumoTest {
 protected:
  void SetUp() override {
    LumoTest::SetUp();
    // Skipping returns from SetUp at once, so dir_ stays empty. TearDown still runs, which is why
    // it checks for that.
    if (SandboxProcess::defaultProgram().empty()) GTEST_SKIP() << "lumo-sandbox is not built";
    char tmpl[] = "/tmp/lumo-sandbox-proc-XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override {
    // The child is let go before its directory is deleted, so that it does not go on writing
    // there.
    child_.reset();
    if (!dir_.empty()) fs::remove_all(dir_);
    LumoTest::TearDown();
  }

  // Starts the program on dir_ and returns the path of its deployment file, or an empty string
  // when the start fails. A failure here does not stop the test, so callers must check the path.
  // The fixed code and password are the ones the tests send. Calling it again replaces the
  // previous child but keeps the data.
  std::string startChild(std::vector<std::string> extra = {}) {
    SandboxProcessOptions o;
    o.dataDir = dir_;
    o.smsCode = "135790";
    o.demoPassword = "Demo#1234";
    o.extraArguments = std::move(extra);
    std::string error;
    child_ = SandboxProcess::start(o, &error);
    EXPECT_TRUE(child_) << error;
    return child_ ? child_->deploymentPath() : std::string();
  }

  std::string dir_;
  std::unique_ptr<SandboxProcess> child_;
};

TEST_F(SandboxProcessTest, KilledAndStartedAgainKeepsUsersBalancesAndOrders) {
  std::string path = startChild();
  ASSERT_FALSE(path.empty());
  auto deployment = Deployment::read(path);
  ASSERT_TRUE(deployment);
  SandboxClient client(*deployment);
  // Requests are stamped with the real time, because the server is a separate process and cannot
  // share a clock set inside the test.
  client.now = [] { return platform::WallTime(std::chrono::system_clock::now().time_since_epoch()); };

  const std::string mobile = "13712345678";
  // Registration needs a code issued for that purpose. The program was started with a fixed code,
  // so the test knows it without reading a message.
  ASSERT_EQ(client.call("GetMobileMac", {{"mobileNo", mobile}, {"appType", "UserRegister"}}).code(), "0000");
  ASSERT_EQ(client
                .callAs("UserRegister",
                        {{"userName", mobile},
                         {"mobileNo", mobile},
                         {"password", "proc1234"},
                         {"certType", "01"},
                         {"mobileMac", "135790"}},
                        mobile, "0001")
                .code(),
            "0000");
  ASSERT_EQ(client.login("13800138000", "Demo#1234").code(), "0000");
  Reply order = client.call("RequestOrder", {{"merchantId", "0003000001"},
                                             {"mobileNo", "13800138000"},
                                             {"productId", "0000000000"},
                                             {"orderAmt", "1500"}});
  ASSERT_EQ(order.code(), "0000");
  ASSERT_EQ(client.call("GetMobileMac", {{"mobileNo", "13800138000"}, {"appType", "TorvaAcctPay"}}).code(),
            "0000");
  ASSERT_EQ(client
                .call("TorvaAcctPay", {{"mobileNo", "13800138000"},
                                       {"password", "Demo#1234"},
                                       {"mobileMac", "135790"},
                                       {"merchantId", "0003000001"},
                                       {"orderAmt", "1500"},
                                       {"orderId", order["orderId"]}})
                .code(),
            "0000");

  // SIGKILL cannot be caught, so the program gets no chance to close or save anything. What the
  // next start finds had already been written when the requests were answered.
  child_->stop(SIGKILL);
  path = startChild();
  ASSERT_FALSE(path.empty());
  // The deployment file is read again, because the new process may not be reachable the way the
  // old one was.
  SandboxClient again(*Deployment::read(path));
  again.now = client.now;
  // A phone goes on counting its serials; a restart within the same second must not look like a
  // repeated request.
  again.continueSerialOf(client);
  // The user registered before the kill can log in, so both the account and its password were
  // kept.
  EXPECT_EQ(again.login(mobile, "proc1234").code(), "0000");
  ASSERT_EQ(again.login("13800138000", "Demo#1234").code(), "0000");
  Reply balance = again.call("TorvaAcctEnquiry", {{"mobileNo", "13800138000"}, {"acctType", "00"}});
  // The opening 1000000 fen less the one payment of 1500.
  EXPECT_EQ(balance["availableAmt"], "998500");
  // The same order is offered for payment once more. The answer 0015 in place of 0000 shows that
  // its paid state outlived the kill.
  EXPECT_EQ(again
                .call("TorvaAcctPay", {{"mobileNo", "13800138000"},
                                       {"password", "Demo#1234"},
                                       {"mobileMac", "135790"},
                                       {"merchantId", "0003000001"},
                                       {"orderAmt", "1500"},
                                       {"orderId", order["orderId"]}})
                .code(),
            "0015");
}

// One text or number out of the sandbox's database file.
std::string queryText(sqlite3* db, const char* sql) {
  sqlite3_stmt* s = nullptr;
  std::string out;
  // A statement that does not compile, a query without rows and a NULL value all give an empty
  // string, so a comparison with a real value fails in each case.
  if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW) {
    const unsigned char* t = sqlite3_column_text(s, 0);
    // The text belongs to the statement, so it is copied before the statement is finalized.
    out = t ? reinterpret_cast<const char*>(t) : "";
  }
  sqlite3_finalize(s);
  return out;
}

TEST_F(SandboxProcessTest, KilledUnderLoadKeepsTheDatabaseWholeAndEveryPaymentAccounted) {
  // Turns off the limits on codes, since the first worker asks for a new one before every payment.
  std::string path = startChild({"--sms-throttle", "0,0"});
  ASSERT_FALSE(path.empty());
  SandboxClient client(*Deployment::read(path));
  client.now = [] { return platform::WallTime(std::chrono::system_clock::now().time_since_epoch()); };
  ASSERT_EQ(client.login("13800138000", "Demo#1234").code(), "0000");

  // One worker pays from the balance with a code each time; the others pay by card, some into
  // the demo account itself (a collection credits the number in the order description).
  std::atomic<bool> stop{false};
  std::atomic<int> answered{0};
  // Returns the new order's number, or an empty string once the server is gone. The description
  // holds the demo number because a collection credits the account named there.
  auto order = [&](const SandboxClient& c, const std::string& merchant, int fen) {
    return c.call("RequestOrder", {{"merchantId", merchant},
                                   {"mobileNo", "13800138000"},
                                   {"orderAmt", std::to_string(fen)},
                                   {"orderDesc", "13800138000"}})["orderId"];
  };
  std::vector<std::thread> workers;
  workers.emplace_back([&] {
    // Each worker calls through its own copy of the logged-in client, so the threads do not share
    // one client object.
    SandboxClient c = client;
    // The amount grows by one fen each round, which makes the expected total depend on exactly
    // which payments got through.
    for (int fen = 101; !stop; ++fen) {
      std::string id = order(c, "0003000001", fen);
      c.call("GetMobileMac", {{"mobileNo", "13800138000"}, {"appType", "TorvaAcctPay"}});
      Reply r = c.call("TorvaAcctPay", {{"mobileNo", "13800138000"},
                                        {"password", "Demo#1234"},
                                        {"mobileMac", "135790"},
                                        {"orderAmt", std::to_string(fen)},
                                        {"orderId", id}});
      // Counts every answer that arrived, refusals included. It only measures that the server is
      // busy; whether payments succeeded is judged from the database.
      if (r.transportOk) ++answered;
    }
  });
  for (int w = 0; w < 5; ++w) {
    workers.emplace_back([&, w] {
      SandboxClient c = client;
      for (int fen = 1; !stop; ++fen) {
        // Workers 1 and 3 use one merchant and workers 0, 2 and 4 the other, so different kinds of
        // card payment run at the same time.
        const std::string merchant = w % 2 ? "0002000002" : "0003000001";
        std::string id = order(c, merchant, fen);
        Reply r = c.call("TorvaCardPay", {{"mobileNo", "13800138000"},
                                          {"cardInfo", "FC" + std::string(64, '7')},
                                          {"cardPassword", "123456"},
                                          {"merchantId", merchant},
                                          {"orderAmt", std::to_string(fen)},
                                          {"orderId", id}});
        if (r.transportOk) ++answered;
      }
    });
  }
  while (answered < 40) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The kill comes before the workers are told to stop, so it lands while requests are still in
  // progress. In the opposite order the server might already be idle.
  child_->stop(SIGKILL);
  stop = true;
  // The threads use local variables of this test by reference, so they must end before it goes on
  // to return.
  for (auto& t : workers) t.join();

  sqlite3* db = nullptr;
  // The file is opened directly, without starting the program again. SQLite itself recovers from
  // an interrupted write at this point.
  ASSERT_EQ(sqlite3_open((dir_ + "/sandbox.db").c_str(), &db), SQLITE_OK);
  EXPECT_EQ(queryText(db, "PRAGMA integrity_check"), "ok");
  // The balance moved by exactly the payments made from it and the collections made into it.
  const std::string debits = queryText(
      db, "SELECT COALESCE(SUM(amount), 0) FROM payments WHERE mobile = '13800138000' AND pay_type = '0000001'");
  // Movements without an order number are left out, so the sum holds just the collections paid
  // into the account.
  const std::string credits = queryText(
      db, "SELECT COALESCE(SUM(amount), 0) FROM trades WHERE mobile = '13800138000' AND pay_tag = 0 AND order_id <> ''");
  const std::string balance = queryText(db, "SELECT available FROM accounts WHERE mobile = '13800138000'");
  // The demo account opens with 1000000 fen. With payments of 101 and 102 and no collections it
  // would have to hold 999797. A payment recorded without its debit, or a debit without its
  // payment, breaks the equation.
  EXPECT_EQ(std::stoll(balance), 1000000 - std::stoll(debits) + std::stoll(credits));
  // Without at least one payment from the balance, the equation above would prove little.
  EXPECT_GT(std::stoll(debits), 0);
  // Every paid order has one payment, and every payment a paid order.
  EXPECT_EQ(queryText(db, "SELECT COUNT(*) FROM orders WHERE status = 'paid'"),
            queryText(db, "SELECT COUNT(*) FROM payments"));
  // The join drops a payment whose order is absent or unpaid, so equal counts mean that there is
  // no such payment.
  EXPECT_EQ(queryText(db, "SELECT COUNT(*) FROM payments p JOIN orders o ON o.order_id = p.order_id "
                          "WHERE o.status = 'paid'"),
            queryText(db, "SELECT COUNT(*) FROM payments"));
  sqlite3_close(db);
}

TEST_F(SandboxProcessTest, HelpDescribesTheFaultSwitchAndEveryKindOfFault) {
  // Error output is merged into the pipe, so the help text is found on whichever stream the
  // program prints it.
  FILE* pipe = ::popen((SandboxProcess::defaultProgram() + " --help 2>&1").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string text;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) text.append(buf, n);
  const int status = ::pclose(pipe);
  // The exit status has a meaning only if the program ended by itself and not by a signal.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << text;
  for (const char* needle : {"/admin/faults", "X-Admin-Key", "admin.key", "\"count\"", "\"endpoint\""})
    EXPECT_NE(text.find(needle), std::string::npos) << needle;
  // Every kind the table takes, each with a line of its own saying what it does.
  int kinds = 0;
  // Walks the kinds from 0 until the name comes back as "unknown", so a newly added kind is
  // checked without a change here. This relies on the values following each other without a gap.
  for (int k = 0; std::string(faultKindName(static_cast<FaultKind>(k))) != "unknown"; ++k, ++kinds)
    EXPECT_NE(text.find(std::string(" ") + faultKindName(static_cast<FaultKind>(k)) + ": "), std::string::npos)
        << faultKindName(static_cast<FaultKind>(k));
  // Guards the loop above: if it stopped at the first value, it would have checked nothing and
  // still passed.
  EXPECT_GE(kinds, 6);
}

TEST_F(SandboxProcessTest, AtAFileSizeLimitRefusesWritesAsAStorageFailureServesReadsAndKeepsTheStore) {
  std::string path = startChild();
  ASSERT_FALSE(path.empty());
  SandboxClient client(*Deployment::read(path));
  client.now = [] { return platform::WallTime(std::chrono::system_clock::now().time_since_epoch()); };
  const std::string demo = "13800138000";
  ASSERT_EQ(client.login(demo, "Demo#1234").code(), "0000");
  auto newOrder = [&] {
    return client.call("RequestOrder", {{"merchantId", "0003000001"},
                                        {"mobileNo", demo},
                                        {"productId", "0000000000"},
                                        {"orderAmt", "1500"}});
  };
  // The order and its code are made while writing still works, so the later payment can be refused
  // for no other reason than the limit.
  Reply order = newOrder();
  ASSERT_EQ(order.code(), "0000");
  ASSERT_EQ(client.call("GetMobileMac", {{"mobileNo", demo}, {"appType", "TorvaAcctPay"}}).code(), "0000");
  // Uses the same order and code each time, so a later call is a true repeat of the refused one.
  auto pay = [&] {
    return client.call("TorvaAcctPay", {{"mobileNo", demo},
                                        {"password", "Demo#1234"},
                                        {"mobileMac", "135790"},
                                        {"merchantId", "0003000001"},
                                        {"orderAmt", "1500"},
                                        {"orderId", order["orderId"]}});
  };
  auto balance = [&] { return client.call("TorvaAcctEnquiry", {{"mobileNo", demo}, {"acctType", "00"}}); };

  // `ulimit -f 0` on the running server: no file of it may be written any more.
  struct rlimit limit {};
  limit.rlim_cur = 0;
  // Only the soft limit drops to zero. The hard limit stays open, so the soft one can be raised
  // again further down.
  limit.rlim_max = RLIM_INFINITY;
  // The limit is set on the running child by its process id and does not touch the test process. A
  // write beyond it raises SIGXFSZ, which ends a process by default, so the server has to
  // withstand that signal.
  ASSERT_EQ(::prlimit(child_->pid(), RLIMIT_FSIZE, &limit, nullptr), 0);
  // The list is evaluated from left to right, so the payment is tried first and the new order
  // second.
  for (const Reply& refused : {pay(), newOrder()}) {
    ASSERT_TRUE(refused.transportOk) << "the server is gone";
    EXPECT_EQ(refused.code(), "0095");
    EXPECT_EQ(refused["respDesc"], "服务器存储空间不足或不可用，请稍后重试");
  }
  Reply read = balance();
  EXPECT_EQ(read.code(), "0000");
  // Reads still work, and the refused payment has not moved the balance.
  EXPECT_EQ(read["availableAmt"], "1000000");

  // With room again, the payment refused above goes through, once.
  limit.rlim_cur = RLIM_INFINITY;
  ASSERT_EQ(::prlimit(child_->pid(), RLIMIT_FSIZE, &limit, nullptr), 0);
  // The earlier order and code are still accepted, so the refused attempt used up neither of them.
  EXPECT_EQ(pay().code(), "0000");
  EXPECT_EQ(balance()["availableAmt"], "998500");
  // SIGTERM lets the program shut down by itself, unlike the hard kill in the other tests.
  child_->stop(SIGTERM);

  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir_ + "/sandbox.db").c_str(), &db), SQLITE_OK);
  EXPECT_EQ(queryText(db, "PRAGMA integrity_check"), "ok");
  // The order refused at the limit was never made; the one made before it was paid once.
  EXPECT_EQ(queryText(db, "SELECT COUNT(*) FROM orders WHERE mobile = '13800138000' AND order_amount = 1500"), "1");
  // The joined text is a temporary that lives until the end of the whole expression, so its
  // c_str() stays valid during the call.
  EXPECT_EQ(queryText(db, ("SELECT COUNT(*) FROM payments WHERE order_id = '" + order["orderId"] + "'").c_str()),
            "1");
  // The stored balance agrees with the one the server reported: 1000000 less a single 1500.
  EXPECT_EQ(queryText(db, "SELECT available FROM accounts WHERE mobile = '13800138000'"), "998500");
  sqlite3_close(db);
}

}  // namespace
}  // namespace lumo::sandbox::test
