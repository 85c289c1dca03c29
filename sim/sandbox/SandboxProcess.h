#pragma once
// The lumo-sandbox program as a child process on ephemeral ports, for tests that need to kill it
// or run it apart from the test's own process. start() returns once the child accepts
// connections (it prints its deployment path then); stop() or the destructor ends it.
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace lumo::sandbox {

// Password hashing rounds for a sandbox a test starts, in its process or as this program: few, so
// that a test's logins do not cost it CPU time (the hashing is the same; under the address
// sanitizer each round's allocations cost microseconds). `make run` keeps the program's 100000.
constexpr int kTestPasswordIterations = 10;

struct SandboxProcessOptions {
  std::string program;  // path of lumo-sandbox; empty: $LUMO_BIN_DIR/lumo-sandbox
  std::string dataDir;
  std::string smsCode;
  int passwordIterations = kTestPasswordIterations;
  std::string demoPassword;
  std::vector<std::string> extraArguments;
};

class SandboxProcess {
 public:
  static std::unique_ptr<SandboxProcess> start(const SandboxProcessOptions& options,
                                               std::string* error = nullptr);
  ~SandboxProcess();
  SandboxProcess(const SandboxProcess&) = delete;
  SandboxProcess& operator=(const SandboxProcess&) = delete;

  // Sends the signal (SIGTERM: orderly stop; SIGKILL: killed) and waits for the child.
  void stop(int signal);
  const std::string& deploymentPath() const { return deploymentPath_; }
  pid_t pid() const { return pid_; }
  // $LUMO_BIN_DIR/lumo-sandbox when it exists, else empty.
  static std::string defaultProgram();

 private:
  SandboxProcess() = default;
  pid_t pid_ = -1;
  std::string deploymentPath_;
};

}  // namespace lumo::sandbox
