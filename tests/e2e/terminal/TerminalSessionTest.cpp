// lumo at a terminal as a person uses it, against a sandbox started as a separate program: tmux
// sessions (keys sent, the pane read back) on the real clock. What changes on screen after a
// command has ended is printed without `show`; card commands answer at once when no reader can
// ask; a waiting command can be stopped and lines typed meanwhile run; readers that are not there
// are never offered; help for one command.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "sim/sandbox/SandboxProcess.h"
#include "support/Subprocess.h"
#include "tests/e2e/terminal/TmuxSession.h"

namespace lumo {
namespace {

namespace fs = std::filesystem;
using testing::shellQuote;
using testing::TmuxSession;

// The command lines of a demo script (comments and blank lines left out), from its first line up
// to the line `stop` (not included).
std::vector<std::string> demoLines(const std::string& script, const std::string& stop) {
  std::ifstream in(std::string(LUMO_SOURCE_DIR) + "/" + script);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (line == stop) break;
    if (!line.empty() && line[0] != '#') lines.push_back(line);
  }
  return lines;
}

// A sandbox (demo password "demo123", SMS code "246810") and lumo against it in a tmux pane.
class TerminalSession : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* dir = std::getenv("LUMO_BIN_DIR");
    if (!dir) GTEST_SKIP() << "LUMO_BIN_DIR is not set (run through CTest)";
    lumo_ = std::string(dir) + "/lumo";
    if (!fs::exists(lumo_) || sandbox::SandboxProcess::defaultProgram().empty()) GTEST_SKIP() << "not built";
    if (testing::runCommand("command -v tmux").status != 0) GTEST_SKIP() << "tmux is not installed";
    root_ = fs::temp_directory_path() / ("lumo-session-" + std::to_string(getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(root_ / "home");
    sandbox::SandboxProcessOptions options;
    options.dataDir = (root_ / "sandbox").string();
    options.demoPassword = "demo123";
    options.smsCode = "246810";
    std::string error;
    sandbox_ = sandbox::SandboxProcess::start(options, &error);
    ASSERT_TRUE(sandbox_) << error;
  }
  void TearDown() override {
    session_.reset();
    sandbox_.reset();
    std::error_code ec;
    if (!root_.empty()) fs::remove_all(root_, ec);
  }
  // Starts lumo in a pane with `arguments` (after the shell command `before`, if any); true once
  // its first prompt shows.
  bool start(const std::string& arguments, const std::string& before = "") {
    const std::string command = "cd " + shellQuote(root_.string()) + " && " + before +
                                "env LUMO_HOME=" + shellQuote((root_ / "home").string()) +
                                " LC_ALL=C.UTF-8 TERM=xterm LUMO_LOCATION=31.230416,121.473701 " +
                                shellQuote(lumo_) + " --deployment " +
                                shellQuote(sandbox_->deploymentPath()) + " " + arguments;
    session_ = std::make_unique<TmuxSession>(command, "LC_ALL=C.UTF-8 ");
    return session_->started() && session_->waitFor("lumo>", 20);
  }
  // Runs the lines one after another, each once the one before has ended.
  void play(const std::vector<std::string>& lines) {
    for (const auto& line : lines) ASSERT_TRUE(session_->run(line)) << line << "\n" << session_->pane();
  }
  // The pane from the last echo of the command `line` on.
  std::string after(const std::string& line) {
    const std::string p = session_->pane();
    const size_t at = p.rfind("lumo> " + line + "\n");
    return at == std::string::npos ? std::string() : p.substr(at);
  }

  std::string lumo_;
  fs::path root_;
  std::unique_ptr<sandbox::SandboxProcess> sandbox_;
  std::unique_ptr<TmuxSession> session_;
};

// The Bluetooth scan fills its list after the command that opened it has ended, and the R70's
// connection takes seconds: the list is printed when it comes, the connection is told as it
// starts, and the order screen is printed once the chooser has closed, all without `show`.
TEST_F(TerminalSession, ScanResultsAndTheReadersConnectionArePrintedAsTheyCome) {
  ASSERT_TRUE(start("")) << session_->pane();
  play(demoLines("tests/e2e/payment/r70-payment-demo.lumo", "select 0 0"));
  ASSERT_TRUE(session_->run("select 0 0")) << session_->pane();
  // Nothing more is typed from here on.
  ASSERT_TRUE(session_->waitUntil(
      [](const std::string& p) {
        const size_t chosen = p.rfind("== 请选择 == (BTScanViewController)");
        return chosen != std::string::npos && p.find("[0] R70-1", chosen) != std::string::npos;
      },
      15))
      << session_->pane();
  ASSERT_TRUE(session_->run("tap R70-1")) << session_->pane();
  ASSERT_TRUE(session_->waitUntil(
      [&](const std::string&) {
        const std::string tail = after("tap R70-1");
        const size_t told = tail.find("· connecting the R70 reader over Bluetooth");
        return told != std::string::npos &&
               tail.find("== 订单 == (RequestOrderViewController)", told) != std::string::npos;
      },
      20))
      << session_->pane();
  EXPECT_EQ(after("tap R70-1").find("lumo> show"), std::string::npos);
}

// A cash-out: two seconds after the server's text the home screen shows the lower balance; it is
// printed at the prompt without `show`.
TEST_F(TerminalSession, TheBalanceThatChangesOnTheHomeScreenIsPrinted) {
  ASSERT_TRUE(start("--reader swipe")) << session_->pane();
  play(demoLines("tests/e2e/withdrawal/withdrawal-demo.lumo", "wait-for 可提现金额：￥4900.00"));
  EXPECT_TRUE(session_->waitFor("可提现金额：￥4900.00", 15)) << session_->pane();
}

// Card commands act or say why not at once; a waiting command stops at Ctrl-C (lumo stays) and a
// line typed while a command waits runs after it; readers pulled out are not offered; help for
// one command, and `?`.
TEST_F(TerminalSession, CommandsAnswerAtOnceOrCanBeStoppedAndTypedLinesRun) {
  ASSERT_TRUE(start("--reader swipe")) << session_->pane();

  // No card read is under way: the reader will not ask, and the swipe says so at once, not after
  // the 15 s it would wait for a reader to ask (the bound, below those 15 s, leaves room for tmux
  // and a slow, busy machine).
  const auto sent = std::chrono::steady_clock::now();
  session_->type("swipe");
  ASSERT_TRUE(session_->waitUntil(
      [](const std::string& p) {
        return p.find("✗ the reader is not waiting for a card") != std::string::npos;
      },
      20, 10))
      << session_->pane();
  EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(10)) << session_->pane();

  // A line typed during a waiting command is not lost: it runs once the wait has ended.
  session_->type("wait 2");
  ASSERT_TRUE(session_->waitFor("lumo> wait 2")) << session_->pane();
  session_->type("help wait-for");
  ASSERT_TRUE(session_->waitUntil(
      [](const std::string& p) {
        const size_t waited = p.find("… waiting 2 of 2 s");
        return waited != std::string::npos &&
               p.find("  wait-for TEXT           let time run until", waited) != std::string::npos;
      },
      10))
      << session_->pane();

  // Ctrl-C stops a waiting command, not lumo.
  ASSERT_TRUE(session_->startWaiting("wait-for 不会出现的字")) << session_->pane();
  session_->interrupt();
  ASSERT_TRUE(session_->waitFor("· interrupted", 5)) << session_->pane();
  EXPECT_NE(session_->pane().find("✗ interrupted before the screen showed"), std::string::npos);
  ASSERT_TRUE(session_->alive());
  ASSERT_TRUE(session_->run("reader")) << session_->pane();
  EXPECT_NE(after("reader").find("reader swipe is plugged into the headset jack"), std::string::npos);

  // A reader pulled out of the jack is offered no more, by name or otherwise.
  play({"reader plug ovrin3", "screen @ovrin3"});
  EXPECT_NE(after("screen @ovrin3").find("ovrin3 shows:"), std::string::npos) << session_->pane();
  play({"reader unplug ovrin3", "screen", "screen @ovrin3"});
  EXPECT_NE(after("screen").find("✗ no simulated reader can screen now"), std::string::npos)
      << session_->pane();
  EXPECT_NE(after("screen @ovrin3").find("✗ reader ovrin3 is not plugged in"), std::string::npos)
      << session_->pane();
  // Nor is one taken off the radio.
  play({"ble add R70-9 r70", "ble remove R70-9", "screen @R70-9"});
  const std::string removed = after("screen @R70-9");
  EXPECT_NE(removed.find("✗ "), std::string::npos) << removed;
  EXPECT_EQ(removed.find("R70-9 shows"), std::string::npos) << removed;

  // help COMMAND prints that command's lines; ? is help.
  ASSERT_TRUE(session_->run("help tap")) << session_->pane();
  const std::string tap = after("help tap");
  EXPECT_NE(tap.find("  tap NAME|TITLE          tap a button"), std::string::npos) << tap;
  EXPECT_EQ(tap.find("  type NAME TEXT"), std::string::npos) << tap;
  ASSERT_TRUE(session_->run("?")) << session_->pane();
  EXPECT_NE(after("?").find("Card readers and test cards:"), std::string::npos) << session_->pane();
  ASSERT_TRUE(session_->run("help ?")) << session_->pane();
  EXPECT_NE(after("help ?").find("  help|? [COMMAND]"), std::string::npos) << session_->pane();
  ASSERT_TRUE(session_->run("help nothing-like-it")) << session_->pane();
  EXPECT_NE(after("help nothing-like-it").find("✗ no command \"nothing-like-it\""), std::string::npos);
}

// A command whose screen settles after it has returned (a reader detection in the jack, the
// chooser closing, the card read the reader answers): what it changed comes first, then the
// prompt. Read from what the terminal was sent: a prompt printed early and rubbed out again is
// there too.
TEST_F(TerminalSession, TheScreenAfterACommandComesBeforeThePrompt) {
  ASSERT_TRUE(start("--reader swipe")) << session_->pane();
  const std::string raw = (root_ / "terminal.raw").string();
  ASSERT_TRUE(session_->record(raw));
  // The part of the terminal's stream from the last echo of `line` on.
  auto sentAfter = [&](const std::string& line) {
    std::ifstream in(raw, std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t at = all.rfind("lumo> " + line + "\r\n");
    return at == std::string::npos ? std::string() : all.substr(at + 6 + line.size());
  };
  // Runs `line` and waits until the screen shows one of `outcomes`; the prompt came once, after it.
  auto check = [&](const std::string& line, const std::vector<std::string>& outcomes) -> std::string {
    session_->type(line);
    std::string seen;
    const bool settled = session_->waitUntil(
        [&](const std::string&) {
          const std::string sent = sentAfter(line);
          for (const auto& outcome : outcomes)
            if (const size_t at = sent.find(outcome);
                at != std::string::npos && sent.find("lumo> ", at) != std::string::npos)
              seen = outcome;
          return !seen.empty();
        },
        30);
    const std::string sent = sentAfter(line);
    EXPECT_TRUE(settled) << line << "\n" << sent;
    EXPECT_LT(sent.find(seen), sent.find("lumo> ")) << line << "\n" << sent;
    EXPECT_EQ(sent.find("lumo> "), sent.rfind("lumo> ")) << line << "\n" << sent;
    return seen;
  };
  play(demoLines("tests/e2e/payment/card-payment-demo.lumo", "tap 下一步"));
  // The chooser opens, and the first start's detection of the IC reader finds none after seconds.
  check("tap 下一步", {"no reader in the headset jack answered as the IC reader"});
  // The swipe reader's detection; on the real clock under load it may miss its answer: again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (check("select 1 0", {"(RequestOrderViewController)", "设备连接失败"}) != "设备连接失败") break;
    ASSERT_TRUE(session_->run("press 确定")) << session_->pane();
  }
  // The reader answers the card read: the swipe screen.
  check("tap 下一步", {"(SwipeViewController)"});
}

// Ctrl-C during a command drops the lines typed while it ran, as a shell does: they do not run
// after it. Also where the terminal itself keeps typed input at an interrupt (stty noflsh).
TEST_F(TerminalSession, CtrlCDropsTheLinesTypedDuringTheCommandItStops) {
  for (const std::string before : {"", "stty noflsh && "}) {
    SCOPED_TRACE(before.empty() ? "the terminal's own settings" : "stty noflsh");
    ASSERT_TRUE(start("--reader swipe", before)) << session_->pane();
    // A wait far longer than the steps before the interrupt take on a slow, busy machine: the
    // interrupt always comes while it runs (at the prompt Ctrl-C would leave lumo).
    ASSERT_TRUE(session_->startWaiting("wait 60")) << session_->pane();
    // Typed ahead once the wait runs (its first progress line), so that the terminal echoes it:
    // until line editing has handed the line on, the terminal does not echo what is typed.
    ASSERT_TRUE(session_->waitFor("waiting 1 of 60 s", 20)) << session_->pane();
    session_->type("help wait-for");
    ASSERT_TRUE(session_->waitUntil(
        [](const std::string& p) {
          const size_t waiting = p.rfind("lumo> wait 60");
          return waiting != std::string::npos && p.find("help wait-for", waiting) != std::string::npos;
        },
        10))
        << session_->pane();
    session_->interrupt();
    ASSERT_TRUE(session_->waitFor("· interrupted", 10)) << session_->pane();
    // A line typed after the interrupt runs.
    ASSERT_TRUE(session_->run("screens")) << session_->pane();
    const std::string since = after("wait 60");
    EXPECT_EQ(since.find("let time run until the screen shows"), std::string::npos) << since;
    EXPECT_NE(since.find("lumo> screens"), std::string::npos) << since;
    session_.reset();
  }
}

}  // namespace
}  // namespace lumo
