// The lumo-sandbox program: started as a child process, killed hard and started again, it keeps
// users, balances and orders.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>

#include "sim/sandbox/SandboxClient.h"
#include "sim/sandbox/SandboxProcess.h"
#include "support/LumoTest.h"

namespace lumo::sandbox::test {
namespace {

namespace fs = std::filesystem;

class SandboxProcessTest : public lumo::testing::LumoTest {
 protected:
  void SetUp() override {
    LumoTest::SetUp();
    if (SandboxProcess::defaultProgram().empty()) GTEST_SKIP() << "lumo-sandbox is not built";
    char tmpl[] = "/tmp/lumo-sandbox-proc-XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override {
    child_.reset();
    if (!dir_.empty()) fs::remove_all(dir_);
    LumoTest::TearDown();
  }

  std::string startChild() {
    SandboxProcessOptions o;
    o.dataDir = dir_;
    o.smsCode = "135790";
    o.demoPassword = "Demo#1234";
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

  child_->stop(SIGKILL);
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
