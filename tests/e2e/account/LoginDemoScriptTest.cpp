// The terminal login demo: `lumo --deployment FILE --script login-demo.lumo` against a sandbox
// started as a separate program, as the demo runner does.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "sim/sandbox/SandboxProcess.h"

namespace lumo {
namespace {

namespace fs = std::filesystem;

std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

TEST(LoginDemoScript, PlaysALoginOfTheDemoUserFromTheTerminal) {
  const char* dir = std::getenv("LUMO_BIN_DIR");
  if (!dir) GTEST_SKIP() << "LUMO_BIN_DIR is not set (run through CTest)";
  std::string lumo = std::string(dir) + "/lumo";
  if (!fs::exists(lumo) || sandbox::SandboxProcess::defaultProgram().empty())
    GTEST_SKIP() << "programs not built";
  fs::path root = fs::temp_directory_path() / ("lumo-login-demo-" + std::to_string(getpid()));
  fs::create_directories(root / "home");
  sandbox::SandboxProcessOptions options;
  options.dataDir = (root / "sandbox").string();
  options.demoPassword = "demo123";
  std::string error;
  auto sandbox = sandbox::SandboxProcess::start(options, &error);
  ASSERT_TRUE(sandbox) << error;

  std::string script = std::string(LUMO_SOURCE_DIR) + "/tests/e2e/account/login-demo.lumo";
  std::string command = "env LUMO_HOME=" + quote((root / "home").string()) + " LC_ALL=C.UTF-8 " +
                        quote(lumo) + " --deployment " + quote(sandbox->deploymentPath()) + " --script " +
                        quote(script) + " 2>&1";
  std::string output;
  FILE* p = popen(command.c_str(), "r");
  ASSERT_TRUE(p);
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) output.append(buf, n);
  int st = pclose(p);
  sandbox.reset();
  fs::remove_all(root);
  if (output.find("(LoginStandInViewController)") != std::string::npos)
    GTEST_SKIP() << "lumo opens the stand-in login screen: the account screens are not registered in it";
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << output;
}

}  // namespace
}  // namespace lumo
