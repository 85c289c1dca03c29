// The lumo program against the sandbox, as `make run` starts it: the guide at the first start,
// the root screen in the terminal, a login of the demo user, and a second start straight to the
// root screen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "sim/sandbox/SandboxProcess.h"
#include "support/SandboxDataDir.h"
#include "support/Subprocess.h"

namespace lumo {
namespace {

namespace fs = std::filesystem;
using testing::runCommand;
using testing::RunResult;
using testing::shellQuote;

class RunAgainstSandbox : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* dir = std::getenv("LUMO_BIN_DIR");
    if (!dir) GTEST_SKIP() << "LUMO_BIN_DIR is not set (run through CTest)";
    bin_ = std::string(dir) + "/lumo";
    if (!fs::exists(bin_) || sandbox::SandboxProcess::defaultProgram().empty())
      GTEST_SKIP() << "programs not built";
    root_ = fs::temp_directory_path() / ("lumo-run-" + std::to_string(getpid()));
    fs::create_directories(root_ / "home");
    sandbox::SandboxProcessOptions options;
    options.dataDir = (root_ / "sandbox").string();
    testing::copySandboxKeys(options.dataDir);  // not made again by each sandbox
    options.demoPassword = "demo123";
    std::string error;
    sandbox_ = sandbox::SandboxProcess::start(options, &error);
    ASSERT_TRUE(sandbox_) << error;
  }
  void TearDown() override {
    sandbox_.reset();
    std::error_code ec;
    if (!root_.empty()) fs::remove_all(root_, ec);
  }
  RunResult lumo(const std::string& commands) {
    auto path = root_ / "script.txt";
    std::ofstream(path) << commands;
    return runCommand("env LUMO_HOME=" + shellQuote((root_ / "home").string()) + " LC_ALL=C.UTF-8 " +
                      shellQuote(bin_) + " --deployment " + shellQuote(sandbox_->deploymentPath()) +
                      " --script " + shellQuote(path.string()));
  }

  std::string bin_;
  fs::path root_;
  std::unique_ptr<sandbox::SandboxProcess> sandbox_;
};

TEST_F(RunAgainstSandbox, FirstStartShowsTheGuideThenTheHomeScreenAndTheDemoUserLogsIn) {
  auto first = lumo(
      "expect (GuideViewController)\n"
      "tap guide3\n"
      "wait-for (LoginViewController)\n"
      "clear accountTextField\n"
      "type accountTextField 13800138000\n"
      "type passwordTextField demo123\n"
      "tap submitBtn\n"
      "wait-for (Model6ViewController)\n"
      "wait-for 13800138000\n"
      "wait-for 账户总资产：￥10000.00\n");
  EXPECT_EQ(first.status, 0) << first.output;

  // Every start begins logged out (the home screen asks for a login); the guide is not shown
  // again for this version.
  auto second = lumo("expect-not (GuideViewController)\nwait-for (LoginViewController)\n");
  EXPECT_EQ(second.status, 0) << second.output;
}

}  // namespace
}  // namespace lumo
