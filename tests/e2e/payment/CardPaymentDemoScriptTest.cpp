// The terminal card-payment demo: `lumo --deployment FILE --reader swipe --script
// card-payment-demo.lumo` against a sandbox started as a separate program, as the demo runner does.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "sim/sandbox/SandboxProcess.h"
#include "support/Subprocess.h"

namespace lumo {
namespace {

namespace fs = std::filesystem;
using testing::runCommand;
using testing::shellQuote;

TEST(CardPaymentDemoScript, PaysByCardWithTheSimulatedReaderFromTheTerminal) {
  const char* dir = std::getenv("LUMO_BIN_DIR");
  if (!dir) GTEST_SKIP() << "LUMO_BIN_DIR is not set (run through CTest)";
  std::string lumo = std::string(dir) + "/lumo";
  if (!fs::exists(lumo) || sandbox::SandboxProcess::defaultProgram().empty())
    GTEST_SKIP() << "programs not built";
  // The reader talks over the real-time audio link; on a machine starved of CPU (a whole test
  // suite in parallel under sanitizers) its first answer can miss the link's deadline and the
  // chooser says the reader was not found. Then the demo is played once more, from the start.
  testing::RunResult result;
  for (int attempt = 0; attempt < 2; ++attempt) {
    fs::path root = fs::temp_directory_path() /
                    ("lumo-card-demo-" + std::to_string(getpid()) + "-" + std::to_string(attempt));
    fs::create_directories(root / "home");
    sandbox::SandboxProcessOptions options;
    options.dataDir = (root / "sandbox").string();
    options.demoPassword = "demo123";
    std::string error;
    auto sandbox = sandbox::SandboxProcess::start(options, &error);
    ASSERT_TRUE(sandbox) << error;
    std::string script = std::string(LUMO_SOURCE_DIR) + "/tests/e2e/payment/card-payment-demo.lumo";
    result = runCommand("env LUMO_HOME=" + shellQuote((root / "home").string()) +
                        " LUMO_LOCATION=31.230416,121.473701 LC_ALL=C.UTF-8 " + shellQuote(lumo) + " --deployment " +
                        shellQuote(sandbox->deploymentPath()) + " --reader swipe --script " + shellQuote(script));
    sandbox.reset();
    fs::remove_all(root);
    if (result.status == 0 || result.output.find("设备连接失败") == std::string::npos) break;
  }
  EXPECT_EQ(result.status, 0) << result.output;
}

}  // namespace
}  // namespace lumo
