#include "support/DemoScript.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>

#include "sim/sandbox/SandboxProcess.h"

namespace lumo::testing {

namespace fs = std::filesystem;

std::optional<RunResult> playDemoScript(const std::string& script, const std::string& environment,
                                        const std::string& lumoArguments, std::string* skip,
                                        const std::vector<std::string>& sandboxArguments,
                                        const std::function<void(const RunResult&, const std::string&)>& inspect) {
  auto skipped = [skip](const char* why) {
    if (skip) *skip = why;
    return std::nullopt;
  };
  const char* dir = std::getenv("LUMO_BIN_DIR");
  if (!dir) return skipped("LUMO_BIN_DIR is not set (run through CTest)");
  const std::string lumo = std::string(dir) + "/lumo";
  if (!fs::exists(lumo) || sandbox::SandboxProcess::defaultProgram().empty())
    return skipped("programs not built");
  static std::atomic<int> runs{0};
  fs::path root =
      fs::temp_directory_path() / ("lumo-demo-" + std::to_string(getpid()) + "-" + std::to_string(++runs));
  fs::create_directories(root / "home");
  sandbox::SandboxProcessOptions options;
  options.dataDir = (root / "sandbox").string();
  options.demoPassword = "demo123";
  options.smsCode = "246810";  // the scripts type it
  options.extraArguments = sandboxArguments;
  std::string error;
  auto sandbox = sandbox::SandboxProcess::start(options, &error);
  if (!sandbox) {
    fs::remove_all(root);
    return RunResult{-1, "the sandbox did not start: " + error};
  }
  RunResult result =
      runCommand("cd " + shellQuote(root.string()) + " && env LUMO_HOME=" + shellQuote((root / "home").string()) + " LC_ALL=C.UTF-8 " + environment +
                 " " + shellQuote(lumo) + " --deployment " + shellQuote(sandbox->deploymentPath()) + " " +
                 lumoArguments + " --script " + shellQuote(std::string(LUMO_SOURCE_DIR) + "/" + script));
  sandbox.reset();
  if (inspect) inspect(result, options.dataDir);
  fs::remove_all(root);
  return result;
}

}  // namespace lumo::testing
