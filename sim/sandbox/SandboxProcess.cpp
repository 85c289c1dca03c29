/*
 * Launches a child program with posix_spawn and learns that it is ready by reading the first line
 * of its standard output through a pipe. That line becomes the deployment path of the returned
 * object, which owns the child's pid. Ending goes through stop(), which signals the child and then
 * reaps it; the destructor takes the same path, also when start() gives up after the spawn.
 */
#include "sim/sandbox/SandboxProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

extern char** environ;

namespace lumo::sandbox {

std::string SandboxProcess::defaultProgram() {
  const char* bin = std::getenv("LUMO_BIN_DIR");
  if (!bin || !*bin) return {};
  std::string path = std::string(bin) + "/lumo-sandbox";
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? path : std::string();
}

std::unique_ptr<SandboxProcess> SandboxProcess::start(const SandboxProcessOptions& options,
                                                      std::string* error) {
  auto fail = [&](const std::string& why) -> std::unique_ptr<SandboxProcess> {
    if (error) *error = why;
    return nullptr;
  };
  std::string program = options.program.empty() ? defaultProgram() : options.program;
  if (program.empty()) return fail("lumo-sandbox not found (LUMO_BIN_DIR)");
  std::vector<std::string> args = {program, "--print-deployment", "--quiet", "--password-iterations",
                                   std::to_string(options.passwordIterations)};
  if (!options.dataDir.empty()) args.insert(args.end(), {"--data-dir", options.dataDir});
  if (!options.smsCode.empty()) args.insert(args.end(), {"--sms-code", options.smsCode});
  if (!options.demoPassword.empty()) args.insert(args.end(), {"--demo-password", options.demoPassword});
  args.insert(args.end(), options.extraArguments.begin(), options.extraArguments.end());

  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  std::vector<char*> argv;
  // These pointers reach into the strings of args, so args must not change between here and the
  // spawn.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::unique_ptr<SandboxProcess> process(new SandboxProcess());
  int rc = posix_spawn(&process->pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    // posix_spawn leaves the pid unspecified on failure; -1 keeps the destructor from signalling
    // it.
    process->pid_ = -1;
    return fail("cannot start " + program);
  }
  // The child prints the deployment path once it accepts connections, or exits on failure.
  std::string line;
  char c;
  // With the parent's write end closed, a child that exits without a newline ends this read with 0
  // instead of blocking it.
  while (true) {
    ssize_t n = ::read(fds[0], &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n != 1 || c == '\n') break;
    line += c;
  }
  ::close(fds[0]);
  if (line.empty()) return fail("lumo-sandbox exited before it was ready");
  process->deploymentPath_ = line;
  return process;
}

SandboxProcess::~SandboxProcess() {
  stop(SIGTERM);
}

void SandboxProcess::stop(int signal) {
  // kill() with 0 or -1 would signal a whole process group or every process it may reach.
  if (pid_ <= 0) return;
  ::kill(pid_, signal);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  // The system may reuse a reaped pid, so it is forgotten and a later stop() does nothing.
  pid_ = -1;
}

}  // namespace lumo::sandbox
