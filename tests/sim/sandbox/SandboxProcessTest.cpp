// The lumo-sandbox program: started as a child process, killed hard and started again, it keeps
// users, balances and orders.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "sim/sandbox/SandboxClient.h"
#include "support/LumoTest.h"

extern char** environ;

namespace lumo::sandbox::test {
namespace {

namespace fs = std::filesystem;

class SandboxProcessTest : public lumo::testing::LumoTest {
 protected:
  void SetUp() override {
    LumoTest::SetUp();
    const char* bin = std::getenv("LUMO_BIN_DIR");
    program_ = std::string(bin ? bin : "") + "/lumo-sandbox";
    if (!bin || !fs::exists(program_)) GTEST_SKIP() << "lumo-sandbox is not built";
    char tmpl[] = "/tmp/lumo-sandbox-proc-XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override {
    stopChild(SIGTERM);
    if (!dir_.empty()) fs::remove_all(dir_);
    LumoTest::TearDown();
  }

  // Starts the program and reads the deployment path it prints once it accepts connections.
  std::string startChild() {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<std::string> args = {
        program_, "--data-dir",      dir_,        "--sms-code",         "135790", "--password-iterations",
        "1000",   "--demo-password", "Demo#1234", "--print-deployment", "--quiet"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid_, program_.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string line;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') line += c;  // blocks until the child is ready or gone
    close(fds[0]);
    return line;
  }

  void stopChild(int sig) {
    if (pid_ <= 0) return;
    kill(pid_, sig);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  std::string program_;
  std::string dir_;
  pid_t pid_ = -1;
};

TEST_F(SandboxProcessTest, KilledAndStartedAgainKeepsUsersBalancesAndOrders) {
  std::string path = startChild();
  ASSERT_FALSE(path.empty());
  auto deployment = Deployment::read(path);
  ASSERT_TRUE(deployment);
  SandboxClient client(*deployment);
  client.now = [] { return platform::WallTime(std::chrono::system_clock::now().time_since_epoch()); };

  const std::string mobile = "13712345678";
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

  stopChild(SIGKILL);
  path = startChild();
  ASSERT_FALSE(path.empty());
  SandboxClient again(*Deployment::read(path));
  again.now = client.now;
  EXPECT_EQ(again.login(mobile, "proc1234").code(), "0000");
  ASSERT_EQ(again.login("13800138000", "Demo#1234").code(), "0000");
  Reply balance = again.call("TorvaAcctEnquiry", {{"mobileNo", "13800138000"}, {"acctType", "00"}});
  EXPECT_EQ(balance["availableAmt"], "998500");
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

}  // namespace
}  // namespace lumo::sandbox::test
