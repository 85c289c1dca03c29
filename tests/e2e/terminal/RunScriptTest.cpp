// `make run` at a terminal: scripts/run.sh under tmux on the real clock, with its sandbox and
// lumo. The sandbox is lumo's for as long as lumo runs: Ctrl-C during a waiting command stops
// that command, not the sandbox. However the run ends (quit, the terminal closing, a termination
// request to the script) nothing of it is left and the sandbox has stopped in order ("已停止",
// the last line of its console log).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/Subprocess.h"
#include "tests/e2e/terminal/TmuxSession.h"

namespace lumo {
namespace {

namespace fs = std::filesystem;
using testing::shellQuote;
using testing::TmuxSession;

// The file's text; empty when it cannot be read. A process's files under /proc fail to read
// (ESRCH, which the stream library throws) once it has ended between the directory scan and the
// read: it is then none of the running ones.
std::string readFile(const fs::path& path) {
  try {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::exception&) {
    return {};
  }
}

class RunScript : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* dir = std::getenv("LUMO_BIN_DIR");
    if (!dir) GTEST_SKIP() << "LUMO_BIN_DIR is not set (run through CTest)";
    bin_ = dir;
    if (!fs::exists(bin_ + "/lumo") || !fs::exists(bin_ + "/lumo-sandbox")) GTEST_SKIP() << "not built";
    if (testing::runCommand("command -v tmux && command -v setsid").status != 0)
      GTEST_SKIP() << "tmux or setsid is not installed";
    root_ = fs::temp_directory_path() / ("lumo-run-" + std::to_string(getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "home");
  }
  void TearDown() override {
    if (session_) session_->close();
    // Whatever is left of the run after a failure is not left running.
    bool gone = waitUntilGone(20);
    for (int pid : runProcesses()) kill(pid, SIGKILL);
    EXPECT_TRUE(gone || root_.empty()) << "left running after the terminal closed";
    session_.reset();
    std::error_code ec;
    if (!root_.empty()) fs::remove_all(root_, ec);
  }

  fs::path dataDir() const { return root_ / "sandbox"; }
  std::string consoleLog() const { return readFile(dataDir() / "console.log"); }
  static std::string lastLine(const std::string& text) {
    std::istringstream in(text);
    std::string last;
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) last = line;
    return last;
  }

  // `make run` in a terminal of its own: the script is the terminal's first program (it is the one
  // the terminal's hang-up reaches), its sandbox data and lumo's home in this test's folder.
  bool start() {
    const std::string command =
        "cd " + shellQuote(root_.string()) + " && exec env LUMO_BIN_DIR=" + shellQuote(bin_) +
        " LUMO_SANDBOX_DIR=" + shellQuote(dataDir().string()) +
        " LUMO_HOME=" + shellQuote((root_ / "home").string()) + " LC_ALL=C.UTF-8 TERM=xterm bash " +
        shellQuote(std::string(LUMO_SOURCE_DIR) + "/scripts/run.sh");
    session_ = std::make_unique<TmuxSession>(command, "LC_ALL=C.UTF-8 ");
    return session_->started() && session_->waitFor("lumo>", 60);
  }

  // The processes of this run (the script, lumo, the sandbox): those with this test's sandbox
  // folder in their environment.
  std::vector<int> runProcesses() const {
    std::vector<int> pids;
    if (root_.empty()) return pids;
    const std::string mark = "LUMO_SANDBOX_DIR=" + dataDir().string() + std::string(1, '\0');
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      const int pid = std::atoi(name.c_str());
      if (pid == getpid()) continue;
      const std::string environment = readFile(entry.path() / "environ");
      if (environment.find(mark) == std::string::npos) continue;
      // A zombie has gone in all but name.
      const std::string stat = readFile(entry.path() / "stat");
      const size_t close = stat.rfind(") ");
      if (close != std::string::npos && stat.compare(close + 2, 1, "Z") == 0) continue;
      pids.push_back(pid);
    }
    return pids;
  }
  std::vector<int> processesRunning(const std::string& program) const {
    std::vector<int> found;
    for (int pid : runProcesses()) {
      std::string cmdline = readFile("/proc/" + std::to_string(pid) + "/cmdline");
      if (cmdline.find(program) != std::string::npos) found.push_back(pid);
    }
    return found;
  }
  bool waitUntilGone(double seconds) {
    const auto end =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    while (!runProcesses().empty()) {
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
  }

  std::string bin_;
  fs::path root_;
  std::unique_ptr<TmuxSession> session_;
};

// Ctrl-C during `wait` stops the wait; the sandbox goes on answering (a login succeeds) and has
// not stopped. `quit` then ends the run, and the sandbox stops in order.
TEST_F(RunScript, CtrlCDuringAWaitLeavesTheSandboxAnsweringAndQuitStopsIt) {
  ASSERT_TRUE(start()) << session_->pane();
  const auto demo = nlohmann::json::parse(readFile(dataDir() / "demo-user.json"), nullptr, false);
  ASSERT_TRUE(demo.is_object() && demo.contains("password")) << readFile(dataDir() / "demo-user.json");
  ASSERT_EQ(processesRunning("lumo-sandbox").size(), 1u);

  ASSERT_TRUE(session_->startWaiting("wait 5")) << session_->pane();
  session_->interrupt();
  ASSERT_TRUE(session_->waitFor("· interrupted", 10)) << session_->pane();
  ASSERT_TRUE(session_->waitUntil([](const std::string& p) { return TmuxSession::promptIdle(p); }, 10));
  EXPECT_EQ(consoleLog().find("已停止"), std::string::npos) << consoleLog();
  EXPECT_EQ(processesRunning("lumo-sandbox").size(), 1u);

  for (const std::string& line :
       {std::string("tap guide3"), std::string("wait-for (LoginViewController)"),
        std::string("clear accountTextField"), "type accountTextField " + demo.value("mobileNo", ""),
        "type passwordTextField " + demo.value("password", ""), std::string("tap submitBtn"),
        std::string("wait-for 账户总资产")})
    ASSERT_TRUE(session_->run(line, 40)) << line << "\n" << session_->pane();
  const std::string pane = session_->pane();
  EXPECT_NE(pane.find("账户总资产：￥"), std::string::npos) << pane;
  EXPECT_EQ(pane.find("网络连接失败"), std::string::npos) << pane;
  EXPECT_EQ(consoleLog().find("已停止"), std::string::npos) << consoleLog();

  session_->type("quit");
  EXPECT_TRUE(waitUntilGone(20));
  EXPECT_NE(lastLine(consoleLog()).find("已停止"), std::string::npos) << consoleLog();
}

// The quick start's login pasted as one block, the password on a line of its own (after a `wait
// 1` as well): the hidden read takes the pasted password, nothing of the block is lost or shown,
// the lines after it run in order and reach the home screen, and a line typed later is a command.
TEST_F(RunScript, ALoginPastedAsOneBlockWithThePasswordOnItsOwnLineReachesTheHomeScreen) {
  for (const std::string before : {"", "wait 1\n"}) {
    SCOPED_TRACE(before.empty() ? "the login alone" : "after wait 1");
    fs::remove_all(dataDir());
    fs::remove_all(root_ / "home");  // a first start: the guide, then the login screen
    fs::create_directories(root_ / "home");
    ASSERT_TRUE(start()) << session_->pane();
    const auto demo = nlohmann::json::parse(readFile(dataDir() / "demo-user.json"), nullptr, false);
    ASSERT_TRUE(demo.is_object() && demo.contains("password")) << readFile(dataDir() / "demo-user.json");
    const std::string password = demo.value("password", "");
    ASSERT_TRUE(session_->run("tap guide3")) << session_->pane();
    ASSERT_TRUE(session_->waitFor("(LoginViewController)")) << session_->pane();
    const size_t shown = TmuxSession::count(session_->pane(), password);  // run.sh prints it at start
    session_->type(before + "clear accountTextField\ntype accountTextField " + demo.value("mobileNo", "") +
                   "\ntype passwordTextField\n" + password + "\ntap submitBtn");
    ASSERT_TRUE(session_->waitFor("账户总资产：￥10000.00", 60)) << session_->pane();
    ASSERT_TRUE(session_->run("screens")) << session_->pane();
    const std::string pane = session_->pane();
    EXPECT_NE(pane.substr(pane.rfind("lumo> screens")).find("Model6ViewController"), std::string::npos)
        << pane;
    EXPECT_NE(pane.find("\npasswordTextField:"), std::string::npos) << pane;
    EXPECT_EQ(TmuxSession::count(pane, password), shown) << pane;
    EXPECT_EQ(pane.find("✗"), std::string::npos) << pane;
    session_->close();
    session_.reset();
    EXPECT_TRUE(waitUntilGone(30));
  }
}

// The terminal closing, or a termination request to the script, during a command that waits:
// lumo leaves, the script ends and the sandbox stops in order, within seconds.
TEST_F(RunScript, AHangUpOrATerminationRequestStopsTheSandboxInOrder) {
  struct Case {
    const char* what;
    int signal;  // to the script; 0: the terminal closes
  };
  for (const Case& c : {Case{"the terminal closes", 0}, Case{"SIGHUP to run.sh", SIGHUP},
                        Case{"SIGTERM to run.sh", SIGTERM}}) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dataDir());
    ASSERT_TRUE(start()) << session_->pane();
    ASSERT_EQ(processesRunning("lumo-sandbox").size(), 1u);
    ASSERT_TRUE(session_->startWaiting("wait 60")) << session_->pane();
    if (c.signal == 0) {
      session_->close();
    } else {
      const int script = session_->panePid();
      ASSERT_GT(script, 0);
      ASSERT_NE(readFile("/proc/" + std::to_string(script) + "/cmdline").find("run.sh"), std::string::npos);
      ASSERT_EQ(kill(script, c.signal), 0);
    }
    EXPECT_TRUE(waitUntilGone(30)) << runProcesses().size() << " left";
    EXPECT_NE(lastLine(consoleLog()).find("已停止"), std::string::npos) << consoleLog();
    session_->close();
    session_.reset();
  }
}

}  // namespace
}  // namespace lumo
