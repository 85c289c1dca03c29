// Transaction serials: reserved in blocks with one write each, off the main loop; a serial leaves
// the process only once its block is on disk; a killed process never makes a serial repeat.
#include "foundation/records/TransLogo.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/core/Paths.h"
#include "platform/core/RunLoop.h"
#include "platform/core/UserDefaults.h"
#include "support/LumoTest.h"

namespace lumo {
namespace {

using platform::UserDefaults;

class TransLogoTest : public testing::LumoTest {
 protected:
  // "Trans_Logo" as the defaults file on disk holds it.
  static int64_t storedOnDisk() {
    auto text = platform::readFile(UserDefaults::standard().path());
    if (!text) return 0;
    auto v = platform::Value::parsePlist(std::string_view(*text));
    return v ? (*v)[kTransLogoKey].asInt(0) : 0;
  }
};

TEST_F(TransLogoTest, BlocksCostOneWriteEachAndNoneOnTheMainLoop) {
  const auto before = platform::fileSyncCount();
  for (int i = 1; i <= 250; ++i) ASSERT_EQ(TransLogo::getTransLogo(), fmt::format("{:06d}", i));
  ASSERT_TRUE(UserDefaults::standard().synchronize());
  const auto after = platform::fileSyncCount();
  EXPECT_EQ(after.onMainThread, before.onMainThread);
  EXPECT_LE(after.total - before.total, 3u);
  EXPECT_GE(storedOnDisk(), 250);
}

// The work given to whenSafe() runs once the serials handed out are covered on disk: right after
// the write for a process's first serial, at once afterwards.
TEST_F(TransLogoTest, SerialsLeaveOnlyOnceTheirBlockIsOnDisk) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const int64_t serial = std::stoll(TransLogo::getTransLogo());
    int64_t onDisk = -1;
    TransLogo::whenSafe([&] { onDisk = storedOnDisk(); });
    if (round == 1) {
      EXPECT_GE(onDisk, serial);  // the block was written for the first one
    }
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return onDisk >= 0; }, platform::seconds(10)));
    EXPECT_GE(onDisk, serial);
  }
}

// The process the crash test kills: takes serials in the home it is given and prints each one
// once it may leave the process, as a request posting it would.
TEST(TransLogoCrashChild, DISABLED_TakeSerials) {
  const char* home = std::getenv("LUMO_SERIAL_HOME");
  if (home == nullptr) GTEST_SKIP() << "run by AKilledProcessNeverReusesASerial";
  platform::Paths::setHome(home);
  UserDefaults::standard().reload();
  const int count = std::atoi(std::getenv("LUMO_SERIAL_COUNT"));
  for (int i = 0; i < count; ++i) {
    const std::string serial = TransLogo::getTransLogo();
    bool sent = false;
    TransLogo::whenSafe([&] {
      std::printf("serial %s\n", serial.c_str());
      std::fflush(stdout);
      sent = true;
    });
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return sent; }, platform::seconds(30)));
  }
}

// Runs the child above until it has sent `killAfter` serials (or all of `count`), kills it with
// SIGKILL unless it ended, and returns the serials it sent.
std::vector<int64_t> runChild(const std::string& home, int count, int killAfter) {
  // Everything the child needs is made before fork(): after it only exec.
  std::vector<std::string> env = {"LUMO_SERIAL_HOME=" + home, "LUMO_SERIAL_COUNT=" + std::to_string(count),
                                  "TMPDIR=" + home};  // a killed child's own temporary home goes with ours
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("TMPDIR=", 0) != 0) env.emplace_back(*e);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  char arg0[] = "test", arg1[] = "--gtest_also_run_disabled_tests",
       arg2[] = "--gtest_filter=TransLogoCrashChild.DISABLED_TakeSerials";
  char* argv[] = {arg0, arg1, arg2, nullptr};
  int out[2];
  if (pipe(out) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    execve("/proc/self/exe", argv, envp.data());
    _exit(127);
  }
  close(out[1]);
  FILE* in = fdopen(out[0], "r");
  std::vector<int64_t> sent;
  char line[256];
  while (static_cast<int>(sent.size()) < killAfter && std::fgets(line, sizeof line, in))
    if (std::string(line).rfind("serial ", 0) == 0) sent.push_back(std::atoll(line + 7));
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  std::fclose(in);
  return sent;
}

TEST_F(TransLogoTest, AKilledProcessNeverReusesASerial) {
  const std::string home = platform::Paths::join(platform::Paths::tmp(), "serial-home");
  ASSERT_TRUE(platform::Paths::ensureDir(home));
  int64_t highest = 0;
  // Killed at the first serial, inside the block after the first one; then one more start (each
  // start of the test program costs about a second under the sanitizers).
  for (int killAfter : {1, 160, 1}) {
    SCOPED_TRACE(killAfter);
    const auto sent = runChild(home, 100000, killAfter);
    ASSERT_EQ(static_cast<int>(sent.size()), killAfter);
    for (int64_t s : sent) {
      EXPECT_GT(s, highest);
      highest = s;
    }
  }
}

}  // namespace
}  // namespace lumo
