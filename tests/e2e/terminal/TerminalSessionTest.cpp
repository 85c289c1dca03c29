// lumo at a terminal as a person uses it, against a sandbox started as a separate program: tmux
// sessions (keys sent, the pane read back) on the real clock. What changes on screen after a
// command has ended is printed without `show`; card commands answer at once when no reader can
// ask; a waiting command can be stopped and lines typed meanwhile run; readers that are not there
// are never offered; help for one command.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sim/sandbox/SandboxProcess.h"
#include "support/DemoScript.h"
#include "support/SandboxDataDir.h"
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
    if (const auto missing = testing::tmuxPlayMissing(lumo_); !missing.empty()) GTEST_SKIP() << missing;
    root_ = fs::temp_directory_path() / ("lumo-session-" + std::to_string(getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(root_ / "home");
    sandbox::SandboxProcessOptions options;
    options.dataDir = (root_ / "sandbox").string();
    testing::copySandboxKeys(options.dataDir);  // not made again by each sandbox
    options.demoPassword = "demo123";
    options.smsCode = "246810";
    options.extraArguments = sandboxArguments();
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
  // Arguments the sandbox starts with besides the test's own.
  virtual std::vector<std::string> sandboxArguments() const { return {}; }
  // Types `line` and waits until it has run and the prompt is back: the seconds that took (real
  // time), or a negative number when the prompt did not come back within 60 s.
  double promptSeconds(const std::string& line) {
    const auto sent = std::chrono::steady_clock::now();
    if (!session_->run(line, 60)) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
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

// The lines that log in and open the reader chooser for a payment of 12.34 yuan to oneself.
std::vector<std::string> toTheChooser() {
  std::vector<std::string> lines{"expect (GuideViewController)"};
  for (auto& l : testing::selfCardPaymentOrderLines()) lines.push_back(std::move(l));
  lines.push_back("tap 下一步");
  lines.push_back("wait-for (SelectPOSViewController)");
  return lines;
}

// A Bluetooth reader picked in the chooser whose connect runs until its own time-out: the R70
// silent (it hears commands and answers none: 15 s), the M360 out of reach (its connect waits
// 120 s for the link). Its scan screen stays up through the connect: `back` brings the chooser.
struct LongConnect {
  const char* label;
  const char* name;
  const char* kind;
  const char* row;       // the chooser's row that opens its scan
  const char* make;      // what makes its connect long, NAME standing for the reader's name
  const char* otherRow;  // another model's row
  bool virtualClock;
};

void PrintTo(const LongConnect& c, std::ostream* os) {
  *os << c.label << (c.virtualClock ? " on the virtual clock" : " on the real clock");
}

class LongConnectAtTheTerminal : public TerminalSession, public ::testing::WithParamInterface<LongConnect> {};

// What a connect ends in: its alert, or the order screen once the reader is detected.
bool connectEnded(const std::string& pane, size_t from) {
  return pane.find("· alert.show", from) != std::string::npos ||
         pane.find("(RequestOrderViewController)", from) != std::string::npos;
}

// A person who stops waiting for a connect (Ctrl-C; on the virtual clock the prompt never waits
// for it) gets the prompt back for every line typed after it while the connect goes on, and
// reaches the chooser's rows: `back`, then another model's row opens that model's scan. The fault
// held each of those prompts until the connect ended (15 s for the silent R70, the 15 s bound for
// the M360 out of reach) and failed the row ("no row shows"): a prompt is taken back well under
// that on a slow, busy machine, and none comes after the connect's end.
TEST_P(LongConnectAtTheTerminal, LinesAfterCtrlCPromptAtOnceAndReachTheChooser) {
  const LongConnect& c = GetParam();
  const std::string name = c.name;
  constexpr double kPromptBound = 8;
  ASSERT_TRUE(start(c.virtualClock ? "--virtual-clock" : "")) << session_->pane();
  std::vector<std::string> lines{"ble add " + name + " " + c.kind};
  for (const auto& line : toTheChooser()) lines.push_back(line);
  std::string make = c.make;
  make.replace(make.find("NAME"), 4, name);
  for (const auto& line : {std::string(c.row), "wait-for " + name, make}) lines.push_back(line);
  play(lines);
  if (c.virtualClock) {
    // The connect is under way, a second into it, once `wait 1` has run.
    play({"tap " + name, "wait 1"});
  } else {
    ASSERT_TRUE(session_->startWaiting("tap " + name, 60)) << session_->pane();
    session_->interrupt();
    ASSERT_TRUE(session_->waitFor("· interrupted", 30)) << session_->pane();
  }
  const size_t from = session_->pane().size();
  for (const std::string& line : std::vector<std::string>{"ble readers", "screens", "back",
                                                          std::string("select ") + c.otherRow, "show"}) {
    const double took = promptSeconds(line);
    ASSERT_GE(took, 0) << line << "\n" << session_->pane();
    EXPECT_LT(took, kPromptBound) << line << "\n" << session_->pane();
    // Until the person leaves the scan screen the connect goes on (leaving it, or picking another
    // model, may end it).
    const std::string pane = session_->pane();
    if (line == "ble readers" || line == "screens") {
      EXPECT_FALSE(connectEnded(pane, from))
          << "the prompt after \"" << line << "\" came after the connect's end\n"
          << pane.substr(from);
    }
  }
  const std::string ran = session_->pane().substr(from);
  EXPECT_EQ(ran.find("✗"), std::string::npos) << ran;
  // The chooser came, and the other model's row opened its scan.
  const size_t chooser = ran.find("(SelectPOSViewController)");
  ASSERT_NE(chooser, std::string::npos) << ran;
  EXPECT_NE(ran.find("(BTScanViewController)", chooser), std::string::npos) << ran;
}

INSTANTIATE_TEST_SUITE_P(
    Readers, LongConnectAtTheTerminal,
    ::testing::Values(
        LongConnect{"R70Silent", "R70-5", "r70", "select 0 0", "ble silent NAME on", "M188蓝牙刷卡器", false},
        LongConnect{"M360OutOfReach", "M360-05", "m360", "select M360/M361蓝牙刷卡器", "ble remove NAME",
                    "R70蓝牙刷卡器", false},
        LongConnect{"R70Silent", "R70-5", "r70", "select 0 0", "ble silent NAME on", "M188蓝牙刷卡器", true},
        LongConnect{"M360OutOfReach", "M360-05", "m360", "select M360/M361蓝牙刷卡器", "ble remove NAME",
                    "R70蓝牙刷卡器", true}),
    [](const auto& info) {
      return std::string(info.param.label) + (info.param.virtualClock ? "VirtualClock" : "RealClock");
    });

// A content server that sends the home pictures one byte a second (with their length, or chunked
// without end): nothing waits for them. Every prompt comes back at once, at the first start and
// at the next (nothing of the stalled pictures was kept), and a termination request ends lumo
// at once while the transfers hang.
struct SlowPictures {
  const char* how;  // --slow-pictures
  bool virtualClock;
};

class SlowHomePictures : public TerminalSession, public ::testing::WithParamInterface<SlowPictures> {
 protected:
  std::vector<std::string> sandboxArguments() const override { return {"--slow-pictures", GetParam().how}; }
};

TEST_P(SlowHomePictures, HoldNoPromptAndNoExit) {
  // The stall held each prompt 15 to 30 s (until the transfer's 60 s time-out, or the terminal's
  // 15 s bound); a prompt is taken back well under that on a slow, busy machine.
  constexpr double kPromptBound = 8;
  for (int startNo = 1; startNo <= 2; ++startNo) {
    SCOPED_TRACE(startNo == 1 ? "first start" : "second start");
    const auto launched = std::chrono::steady_clock::now();
    ASSERT_TRUE(start(GetParam().virtualClock ? "--virtual-clock" : "")) << session_->pane();
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - launched).count(),
              kPromptBound)
        << "the first prompt";
    // The guide of the first start closes to the login screen, which the next start opens on; the
    // home screen behind it fetches the pictures from the start.
    std::vector<std::string> lines;
    if (startNo == 1) lines.push_back("tap guide3");
    // (The next start's login screen holds the account typed at the first.)
    for (const auto& line :
         {"wait-for (LoginViewController)", "clear accountTextField", "type accountTextField 13800138000",
          "type passwordTextField demo123", "tap submitBtn", "wait-for 账户总资产", "tap 火车票"})
      lines.push_back(line);
    for (const auto& line : lines) {
      const double took = promptSeconds(line);
      ASSERT_GE(took, 0) << line << "\n" << session_->pane();
      EXPECT_LT(took, kPromptBound) << line << "\n" << session_->pane();
    }
    // A termination request at the prompt (SIGTERM, then SIGHUP at the next start), the picture
    // transfers hanging: lumo leaves at once, not at their 60 s time-out. lumo itself is done in
    // about 20 ms; the sanitizers' leak check at exit then scans its heap, 1 to 2 s on an idle
    // machine and past 3 s beside a full test run, so the bound is the prompts' own.
    // The pane's shell runs lumo as its child, or becomes lumo.
    const int pane = session_->panePid();
    ASSERT_GT(pane, 0);
    const auto found = testing::runCommand("pgrep -x -P " + std::to_string(pane) + " lumo || cat /proc/" +
                                           std::to_string(pane) + "/comm");
    const int lumo = found.output.rfind("lumo", 0) == 0 ? pane : std::atoi(found.output.c_str());
    ASSERT_GT(lumo, 0) << found.output;
    const auto signalled = std::chrono::steady_clock::now();
    const int signal = startNo == 1 ? SIGTERM : SIGHUP;
    ASSERT_EQ(kill(lumo, signal), 0);
    while (kill(lumo, 0) == 0 && std::chrono::steady_clock::now() - signalled < std::chrono::seconds(30))
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const double left = std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
    std::cout << (signal == SIGTERM ? "SIGTERM" : "SIGHUP") << ": lumo gone in " << left << " s\n";
    EXPECT_LT(left, kPromptBound) << (signal == SIGTERM ? "SIGTERM" : "SIGHUP");
    session_.reset();
  }
}

// On the virtual clock a wait moves time on past pictures on their way (the fault held
// `wait-for` there until the transfer's 60 s time-out).
INSTANTIATE_TEST_SUITE_P(Transfers, SlowHomePictures,
                         ::testing::Values(SlowPictures{"length", false}, SlowPictures{"chunked", false},
                                           SlowPictures{"chunked", true}),
                         [](const auto& info) {
                           return std::string(info.param.how) +
                                  (info.param.virtualClock ? "VirtualClock" : "");
                         });

}  // namespace
}  // namespace lumo
