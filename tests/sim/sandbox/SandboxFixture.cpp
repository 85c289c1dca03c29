/*
 * Runs a sandbox and a client for it around each test. SetUp() makes the data folder and starts
 * both; startSandbox() can be called again to restart on the same folder, and the new client then
 * takes over the old one's serial counter. The other helpers send requests through the client or
 * read files from the folder.
 */
#include "sim/sandbox/SandboxFixture.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "sim/sandbox/SandboxProcess.h"
#include "support/SandboxDataDir.h"

namespace lumo::sandbox::test {

namespace fs = std::filesystem;

void SandboxFixture::SetUp() {
  LumoTest::SetUp();
  dir_ = testing::makeSandboxDataDir("lumo-sandbox-test");
  ASSERT_FALSE(dir_.empty());
  startSandbox();
}

void SandboxFixture::TearDown() {
  client_.reset();
  // The sandbox has to be gone before its data folder is removed.
  sandbox_.reset();
  fs::remove_all(dir_);
  LumoTest::TearDown();
}

SandboxOptions SandboxFixture::sandboxOptions() const {
  SandboxOptions o;
  o.dataDir = dir_;
  o.smsCode = kSmsCode;
  o.passwordIterations = kTestPasswordIterations;
  o.demoPassword = kDemoPassword;
  return o;
}

void SandboxFixture::startSandbox() {
  std::unique_ptr<SandboxClient> previous = std::move(client_);
  // The old sandbox ends before the next one opens the same folder. The new client starts with
  // phone and token "0000", so a test must log in again after a restart.
  sandbox_.reset();
  std::string error;
  sandbox_ = Sandbox::start(sandboxOptions(), &error);
  ASSERT_TRUE(sandbox_) << error;
  auto deployment = Deployment::read(sandbox_->deploymentPath());
  ASSERT_TRUE(deployment);
  client_ = std::make_unique<SandboxClient>(*deployment);
  if (previous) client_->continueSerialOf(*previous);
}

std::string SandboxFixture::shopOrder(int64_t fen) {
  Reply r = client_->call("RequestOrder", {{"merchantId", "0003000001"},
                                           {"productId", "0000000000"},
                                           {"orderAmt", std::to_string(fen)},
                                           {"orderDesc", "话费充值"}});
  EXPECT_EQ(r.code(), "0000") << r["respDesc"];
  return r["orderId"];
}

std::unique_ptr<SandboxClient> SandboxFixture::otherUser(const std::string& mobile, const std::string& password) {
  auto other = std::make_unique<SandboxClient>(client_->deployment());
  other->now = client_->now;  // the same clock as the test's client (a sandbox on a set clock)
  // Both clients now count on one shared counter, so neither repeats a serial of the other.
  other->continueSerialOf(*client_);
  EXPECT_EQ(other->call("GetMobileMac", {{"mobileNo", mobile}, {"appType", "UserRegister"}}).code(), "0000");
  EXPECT_EQ(other
                ->callAs("UserRegister",
                         {{"userName", "x"}, {"mobileNo", mobile}, {"password", password}, {"certType", "01"},
                          {"mobileMac", kSmsCode}},
                         mobile, "0001")
                .code(),
            "0000");
  EXPECT_EQ(other->login(mobile, password).code(), "0000");
  return other;
}

// A file that can't be opened reads as an empty string.
std::string SandboxFixture::readFile(const std::string& name) const {
  std::ifstream in(fs::path(dir_) / name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace lumo::sandbox::test
