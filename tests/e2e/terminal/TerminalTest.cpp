// The lumo program from the outside: scripts with passing and failing expectations, and an
// interactive session under tmux (keys sent, the pane read back).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/media/ImageCodec.h"
#include "platform/media/QrCode.h"
#include "support/Subprocess.h"
#include "tests/e2e/terminal/LumoProgramTest.h"
#include "tests/e2e/terminal/TmuxSession.h"

namespace {

namespace fs = std::filesystem;
using lumo::testing::runCommand;
using lumo::testing::shellQuote;
using lumo::testing::TmuxSession;

// The demonstration form, a screen that needs no server.
const std::string kDemo = " --screen DemoFormViewController";

class TerminalTest : public lumo::testing::LumoProgramTest {};

TEST_F(TerminalTest, ScriptWithHoldingExpectationsExitsZero) {
  auto path = script(
      "type phone 13800138000\n"
      "type password secret\n"
      "tap 提交\n"
      "expect -- alert: 确认\n"
      "press 确定\n"
      "expect -- toast: 提交成功\n"
      "wait 2\n"
      "expect-not 提交成功\n"
      "select 0 1\n"
      "expect 这里是上海\n"
      "back\n"
      "expect 欢迎使用演示表单\n");
  auto r = runCommand(env() + shellQuote(bin) + kDemo + " --virtual-clock --script " + shellQuote(path));
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("> expect 这里是上海"), std::string::npos) << r.output;
  // Toasts, alerts and screen changes are told as in the interactive mode.
  EXPECT_NE(r.output.find("· toast.show 提交成功"), std::string::npos) << r.output;
}

// A field that groups its own digits (the card number) takes every key, is cleared key by key and
// takes a number again; a picker lists every row of its wheel.
TEST_F(TerminalTest, FormattingFieldsAndPickersFromTheTerminal) {
  auto path = script(
      "type cardNumber 6225880012345675\n"
      "expect 6225 8800 1234 5675\n"
      "clear cardNumber\n"
      "expect 请输入信用卡卡号\n"
      "type cardNumber 6225880012345675\n"
      "expect 6225 8800 1234 5675\n"
      "expect-not 6225 8800 1234 5675 6\n"
      "tap button\n"
      "expect 0* 1 | 1 2 | 2 3\n"
      "expect 27 28\n"
      "pick 27\n"
      "expect 0 1 | 1 2\n"
      "expect 27* 28\n");
  auto r = runCommand(env() + shellQuote(bin) +
                      " --screen CreditCardAddViewController --virtual-clock --script " + shellQuote(path));
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("16/16 keys accepted"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("0/16 keys accepted"), std::string::npos) << r.output;
}

// With no camera preview open, `scan FILE` tells the code a picture holds once it is read: the
// command returns at once (the picture is decoded on a worker) and the code is told with the events
// of the command (or of the one that follows, here a wait); a file of no picture format is refused
// at once.
TEST_F(TerminalTest, ScanWithoutAPreviewTellsThePicturesCode) {
  using namespace lumo::platform::media;
  auto write = [&](const std::string& name, const Bytes& bytes) {
    std::ofstream(home / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return (home / name).string();  // script words are not quoted
  };
  const std::string code = write("code.png", *encodePng(*QrCode::encode("lumo 扫码", 300)));
  const std::string blank =
      write("blank.png", *encodePng(*Bitmap::filled(100, 100, Rgba{255, 255, 255, 255})));
  Bytes damaged = *encodePng(*Bitmap::filled(100, 100, Rgba{255, 255, 255, 255}));
  damaged.resize(60);
  const std::string cut = write("cut.png", damaged);
  const struct {
    std::string lines;
    int status;
    std::string output;
  } cases[] = {
      {"scan " + code + "\nwait 1", 0, "· scan code: lumo 扫码"},
      {"scan " + code, 0, "  the scanner reads " + code},
      {"scan " + blank + "\nwait 1", 0, "· scan no code in the picture"},
      {"scan " + cut + "\nwait 1", 0, "· scan not a picture: " + cut},
      {"scan " + (home / "none.png").string(), 1, "not a picture"},
      {"scan", 1, "scan FILE"},
  };
  for (auto& c : cases) {
    auto r = runCommand(env() + shellQuote(bin) + kDemo + " --virtual-clock --script " +
                        shellQuote(script(c.lines + "\n")));
    EXPECT_EQ(r.status, c.status) << c.lines << "\n" << r.output;
    EXPECT_NE(r.output.find(c.output), std::string::npos) << c.lines << "\n" << r.output;
  }
}

TEST_F(TerminalTest, WithoutADeploymentItSaysHowToStartAndUnknownOptionsAreNamed) {
  auto none = runCommand("env -u LUMO_DEPLOYMENT " + env() + shellQuote(bin) + " </dev/null");
  EXPECT_EQ(none.status, 2) << none.output;
  EXPECT_NE(none.output.find("make run"), std::string::npos) << none.output;
  EXPECT_NE(none.output.find("--deployment"), std::string::npos) << none.output;
  auto unknown = runCommand(env() + shellQuote(bin) + " --colour");
  EXPECT_EQ(unknown.status, 2) << unknown.output;
  EXPECT_NE(unknown.output.find("unknown option --colour"), std::string::npos) << unknown.output;
}

TEST_F(TerminalTest, LogLinesGoToTheLogFileNamedAtStart) {
  auto path = script("expect 欢迎使用\n");
  auto r =
      runCommand("env LUMO_LOG=debug " + env() + shellQuote(bin) + kDemo + " --script " + shellQuote(path));
  EXPECT_EQ(r.status, 0) << r.output;
  const auto log = home / "Library" / "Logs" / "lumo.log";
  EXPECT_NE(r.output.find("lumo log: " + log.string()), std::string::npos) << r.output;
  EXPECT_TRUE(fs::exists(log));
}

TEST_F(TerminalTest, ScriptWithAFailingExpectationExitsOneAndShowsTheScreen) {
  auto path = script("expect 欢迎使用\nexpect 没有这段文字\nexpect 欢迎使用\n");
  auto r = runCommand(env() + shellQuote(bin) + kDemo + " --virtual-clock --script " + shellQuote(path));
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("✗ the screen does not show \"没有这段文字\""), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("line 2 failed"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("== 演示 =="), std::string::npos) << r.output;
}

TEST_F(TerminalTest, ScriptWaitsInRealTime) {
  auto path = script("tap 提交\npress 确定\nwait 0.3\nexpect 欢迎使用\n");
  auto start = std::chrono::steady_clock::now();
  auto r = runCommand(env() + shellQuote(bin) + kDemo + " --script " + shellQuote(path));
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
}

TEST_F(TerminalTest, MissingScriptOrScreenIsAUsageError) {
  EXPECT_EQ(
      runCommand(env() + shellQuote(bin) + kDemo + " --script " + shellQuote((home / "none.txt").string()))
          .status,
      2);
  EXPECT_EQ(runCommand(env() + shellQuote(bin) + " --screen NoSuchScreen --script /dev/null").status, 2);
}

// help lists the commands by what a person does, every command in a group of its own kind (the
// readers' commands before the tables of test cards and readers, the phone's position among the
// phone's services), and each of them, `?` and `exit` included, has lines of its own.
TEST_F(TerminalTest, HelpGroupsTheCommandsByWhatTheyDoAndHasLinesForEach) {
  auto r = runCommand(env() + shellQuote(bin) + kDemo + " --virtual-clock --script " +
                      shellQuote(script("help\n")));
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string& help = r.output;
  size_t at = 0;
  for (const char* title :
       {"Looking at the screen and moving between screens:", "Tapping and typing:", "Web pages:",
        "Card readers and test cards:", "Bluetooth radio:", "The phone's own devices and services:",
        "People and machines around the phone, played by the sandbox:", "Waiting, checking and leaving:"}) {
    const size_t found = help.find(std::string("\n") + title + "\n", at);
    ASSERT_NE(found, std::string::npos) << title << "\n" << help;
    at = found + 1;
  }
  EXPECT_EQ(help.find("Other commands:"), std::string::npos) << help;
  auto within = [&](const std::string& entry, const std::string& title, const std::string& next) {
    const size_t e = help.find("\n  " + entry), t = help.find("\n" + title + ":\n"),
                 n = help.find("\n" + next + ":\n");
    return e != std::string::npos && t < e && e < n;
  };
  for (const char* entry : {"reader plug|unplug", "swipe [CARD]", "insert [CARD]", "remove [@R]",
                            "keypad [@R]", "pin [@R]", "screen [@R]", "receipts [@R]"})
    EXPECT_TRUE(within(entry, "Card readers and test cards", "Bluetooth radio")) << entry << "\n" << help;
  EXPECT_LT(help.find("\n  pin [@R]"), help.find("What each simulated reader takes")) << help;
  EXPECT_TRUE(within("location", "The phone's own devices and services",
                     "People and machines around the phone, played by the sandbox"))
      << help;
  EXPECT_TRUE(within("bt2 add", "Bluetooth radio", "The phone's own devices and services")) << help;

  std::string lines;
  for (const char* command :
       {"tap",      "tap2",     "type",       "clear",    "return", "select", "delete", "pick",    "toggle",
        "date",     "draw",     "press",      "back",     "scroll", "pull",   "show",   "screens", "wait",
        "wait-for", "expect",   "expect-not", "help",     "?",      "quit",   "exit",   "photo",   "camera",
        "scan",     "location", "carrier",    "contacts", "sms",    "mail",   "sheet",  "open",    "shares",
        "web",      "reader",   "swipe",      "insert",   "remove", "keypad", "pin",    "screen",  "receipts",
        "ble",      "bt2",      "wallet",     "order",    "review", "bills"})
    lines += std::string("help ") + command + "\n";
  r = runCommand(env() + shellQuote(bin) + kDemo + " --virtual-clock --script " + shellQuote(script(lines)));
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("> help ?\n  help|? [COMMAND]"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("> help exit\n  quit|exit"), std::string::npos) << r.output;
}

TEST_F(TerminalTest, InteractiveSessionUnderTmux) {
  if (runCommand("command -v tmux").status != 0) GTEST_SKIP() << "tmux is not installed";
  TmuxSession s(env() + "TERM=xterm " + shellQuote(bin) + kDemo, "LC_ALL=C.UTF-8 ");
  ASSERT_TRUE(s.started());
  ASSERT_TRUE(s.waitFor("lumo>")) << s.pane();
  EXPECT_NE(s.pane().find("field phone: (请输入手机号码)"), std::string::npos) << s.pane();

  s.type("type phone 13800138000");
  ASSERT_TRUE(s.waitFor("field phone: 13800138000")) << s.pane();
  // A password field typed into without text asks for it, and nothing shows what is typed.
  s.type("type password");
  ASSERT_TRUE(s.waitFor("password: ")) << s.pane();
  s.type("abc");
  ASSERT_TRUE(s.waitFor("field password: ●●●")) << s.pane();
  EXPECT_EQ(s.pane().find("abc"), std::string::npos) << s.pane();
  s.type("tap 提交");
  ASSERT_TRUE(s.waitFor("-- alert: 确认")) << s.pane();
  s.type("press 确定");
  ASSERT_TRUE(s.waitFor("-- toast: 提交成功")) << s.pane();
  // Idle at the prompt, the main loop keeps running: the toast goes after 2 s and is told.
  ASSERT_TRUE(s.waitFor("· toast.hide 提交成功", 6)) << s.pane();

  s.type("wait 1");
  ASSERT_TRUE(s.waitFor("… waiting 1 of 1 s")) << s.pane();
  s.type("select 3");
  ASSERT_TRUE(s.waitFor("这里是深圳")) << s.pane();
  s.type("expect 没有的文字");
  // Back at the prompt: a Ctrl-C that came while the command was still ending would stop it only.
  ASSERT_TRUE(s.waitUntil(
      [](const std::string& p) {
        return p.find("✗ the screen does not show") != std::string::npos && TmuxSession::promptIdle(p);
      },
      10))
      << s.pane();
  s.interrupt();  // Ctrl-C leaves as quit does
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (s.alive() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(s.alive());
}

// From a pipe the main loop runs between lines as at the terminal: the toast goes while the next
// line is awaited, and that is told then, not when (or if) the next line comes. The last line is
// held back until the toast's going is told (at most 20 s), however long lumo takes to start.
TEST_F(TerminalTest, FromAPipeDelayedStepsRunWhileTheNextLineIsAwaited) {
  const std::string out = shellQuote((home / "out.txt").string());
  const std::string feed =
      "{ printf 'type phone 13800138000\\ntype password secret\\ntap 提交\\npress 确定\\n'; i=0; "
      "while [ $i -lt 200 ] && ! grep -q toast.hide " +
      out + "; do sleep 0.1; i=$((i+1)); done; echo quit; }";
  auto r = runCommand("sh -c " + shellQuote(feed + " | " + env() + shellQuote(bin) + kDemo + " >" + out +
                                            " 2>&1; s=$?; cat " + out + "; exit $s"));
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("· toast.show 提交成功"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("· toast.hide 提交成功"), std::string::npos) << r.output;
}

// Ctrl-C stops a waiting command and lumo reads on; a termination request stops the command and
// lumo with it: the lines after it are not run.
TEST_F(TerminalTest, ATerminationRequestDuringACommandLeaves) {
  const std::string in = shellQuote(script("wait 20\nhelp tap\n"));
  const std::string out = shellQuote((home / "out.txt").string());
  const std::string run = env() + shellQuote(bin) + kDemo + " <" + in + " >" + out + " 2>&1 & p=$!; i=0; " +
                          "while [ $i -lt 200 ] && ! grep -q 'waiting 1 of 20' " + out +
                          "; do sleep 0.1; i=$((i+1)); done; kill -TERM $p; wait $p; cat " + out;
  auto r = runCommand("sh -c " + shellQuote(run));
  ASSERT_NE(r.output.find("waiting 1 of 20"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("tap NAME|TITLE"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("· interrupted"), std::string::npos) << r.output;
}

// A script stopped by a signal before its end has not passed: lumo says where it stopped, runs
// no line after it and exits as a shell reports a program that signal ended (128 + N).
TEST_F(TerminalTest, AScriptStoppedByASignalSaysSoAndExitsWithTheSignalsStatus) {
  const std::string path = shellQuote(script("show\nwait 30\nhelp tap\n"));
  const struct {
    const char* name;
    int signal;
  } cases[] = {{"TERM", SIGTERM}, {"HUP", SIGHUP}, {"INT", SIGINT}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A file of each case's own: the last case's screen must not be taken for this one's (the
    // signal would come before lumo has its handlers, while a background job ignores SIGINT).
    const std::string out = shellQuote((home / (std::string("out-") + c.name + ".txt")).string());
    // Sent once the screen of the first line is out (the wait has begun), at most 20 s later.
    const std::string run = env() + shellQuote(bin) + kDemo + " --script " + path + " >" + out +
                            " 2>&1 & p=$!; i=0; while [ $i -lt 200 ] && ! grep -q 'field phone' " + out +
                            "; do sleep 0.1; i=$((i+1)); done; sleep 0.2; kill -" + c.name +
                            " $p; wait $p; s=$?; cat " + out + "; exit $s";
    const auto start = std::chrono::steady_clock::now();
    auto r = runCommand("sh -c " + shellQuote(run));
    EXPECT_EQ(r.status, 128 + c.signal) << r.output;
    EXPECT_NE(r.output.find("✗ the script was stopped at line 2, before its end"), std::string::npos)
        << r.output;
    EXPECT_EQ(r.output.find("tap NAME|TITLE"), std::string::npos) << r.output;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(25)) << r.output;
  }
}

// `quit` leaves without a last prompt: nothing follows the command but what the shell prints.
TEST_F(TerminalTest, QuitLeavesWithoutAStrayPrompt) {
  if (runCommand("command -v tmux").status != 0) GTEST_SKIP() << "tmux is not installed";
  const std::string command =
      env() + "TERM=xterm " + shellQuote(bin) + kDemo + "; echo LUMO-LEFT-$?; sleep 30";
  TmuxSession s("sh -c " + shellQuote(command), "LC_ALL=C.UTF-8 ");
  ASSERT_TRUE(s.started());
  ASSERT_TRUE(s.waitFor("lumo>")) << s.pane();
  s.type("quit");
  ASSERT_TRUE(s.waitFor("LUMO-LEFT-0")) << s.pane();
  const std::string pane = s.pane();
  const size_t quit = pane.rfind("lumo> quit");
  ASSERT_NE(quit, std::string::npos) << pane;
  const std::string after = pane.substr(quit + 10, pane.find("LUMO-LEFT") - quit - 10);
  EXPECT_EQ(after.find("lumo>"), std::string::npos) << pane;
}

}  // namespace
