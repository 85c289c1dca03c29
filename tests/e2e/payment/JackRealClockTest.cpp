// Two roads of the headset jack at the terminal on the real clock, as a person meets them:
//  - the Ovrin type 1 reader pulled out while its row in the chooser detects it (Ctrl-C releases the
//    prompt the detection holds, the unplug is typed then): the detection fails with the chooser's
//    one alert and the chooser stays; nothing is detected;
//  - the old-firmware keypad reader behind the jack pulled out while it waits for the card (one
//    "已取消"), then plugged back: its detection ends (the reader is detected) and no prompt waits
//    past the terminal's 15 s.
// The in-process table (tests/payment/JackDetectionTableTest.cpp) plays every reader, event and
// moment on the virtual clock.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "sim/sandbox/SandboxProcess.h"
#include "support/DemoScript.h"
#include "support/SandboxDataDir.h"
#include "tests/e2e/terminal/TmuxSession.h"

namespace lumo {
namespace {

namespace fs = std::filesystem;

constexpr const char* kDetectFailed = "设备连接失败，请选择您所使用的设备类型后重试";

class JackRealClock : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const auto missing = testing::tmuxPlayMissing(lumo_); !missing.empty()) GTEST_SKIP() << missing;
    scratch_ = std::make_unique<testing::ScratchRoot>("lumo-jack");
    sandbox::SandboxProcessOptions options;
    options.dataDir = (scratch_->path / "sandbox").string();
    testing::copySandboxKeys(options.dataDir);  // not made again by each sandbox
    options.demoPassword = "demo123";
    options.smsCode = "246810";
    std::string error;
    sandbox_ = sandbox::SandboxProcess::start(options, &error);
    ASSERT_TRUE(sandbox_) << error;
    session_ = std::make_unique<testing::TmuxSession>(
        "cd " + testing::shellQuote(scratch_->path.string()) +
            " && env LUMO_HOME=" + testing::shellQuote((scratch_->path / "home").string()) +
            " LC_ALL=C.UTF-8 TERM=xterm LUMO_LOCATION=31.230416,121.473701 " + testing::shellQuote(lumo_) +
            " --deployment " + testing::shellQuote(sandbox_->deploymentPath()),
        "LC_ALL=C.UTF-8 ");
    ASSERT_TRUE(session_->started() && session_->waitFor("lumo>", 60)) << session_->pane();
  }
  void TearDown() override {
    session_.reset();
    sandbox_.reset();
    scratch_.reset();
  }
  // Runs a line and says how long its prompt took (seconds); negative when it never came.
  double timed(const std::string& line) {
    const auto start = std::chrono::steady_clock::now();
    if (!session_->run(line, 60)) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  void toTheOrder(const std::string& reader) {
    std::vector<std::string> lines{"reader plug " + reader};
    for (auto& l : testing::selfCardPaymentOrderLines()) lines.push_back(l);
    for (const auto& line : lines) ASSERT_TRUE(session_->run(line, 60)) << line << "\n" << session_->pane();
  }

  std::string lumo_;
  std::unique_ptr<testing::ScratchRoot> scratch_;
  std::unique_ptr<sandbox::SandboxProcess> sandbox_;
  std::unique_ptr<testing::TmuxSession> session_;
};

TEST_F(JackRealClock, AReaderPulledOutWhileItsRowDetectsItFailsWithTheChoosersOneAlert) {
  ASSERT_NO_FATAL_FAILURE(toTheOrder("ovrin1"));
  // On a first start the jack asks for the IC reader, which the Ovrin reader does not answer.
  ASSERT_TRUE(session_->run("tap 下一步", 60));
  ASSERT_TRUE(session_->waitFor("no reader in the headset jack answered", 30)) << session_->pane();
  ASSERT_TRUE(session_->run("wait-for (SelectPOSViewController)", 30));
  ASSERT_TRUE(session_->startWaiting("select 1 2", 30)) << session_->pane();
  session_->interrupt();
  if (!session_->waitFor("· interrupted", 30)) {
    // On a busy machine the reader can answer between the look at the pick and Ctrl-C, which
    // then meets the prompt and leaves lumo: the moment was missed, not the outcome.
    const std::string pane = session_->pane();
    const size_t picked = pane.rfind("lumo> select 1 2");
    if (picked != std::string::npos && pane.find("(RequestOrderViewController)", picked) != std::string::npos)
      GTEST_SKIP() << "missed: the reader was detected before Ctrl-C reached its pick (a busy machine)";
    FAIL() << pane;
  }
  // The reader stops answering first, so that the detection is still under way when it is pulled
  // out: on a busy machine it could otherwise answer while the unplug is being typed, and the
  // chooser then closes for a reader detected (rightly) in the unplug's own output.
  ASSERT_TRUE(session_->run("reader silent on", 30)) << session_->pane();
  ASSERT_TRUE(session_->run("reader unplug ovrin1", 30)) << session_->pane();
  std::string pane = session_->pane();
  const size_t stopped = pane.rfind("· interrupted");
  // The chooser closed before the unplug was typed (its dismissal told above the line, the order
  // screen printed with the unplug's output): the reader's answer was already on its way when it
  // went silent.
  const size_t unplugged = pane.find("lumo> reader unplug ovrin1", stopped);
  if (pane.find("(RequestOrderViewController)", stopped) < unplugged ||
      pane.find("· dismiss VKNavigationController", stopped) < unplugged)
    GTEST_SKIP() << "missed: the reader was detected before it was pulled out (a busy machine)";
  ASSERT_TRUE(session_->run("wait 2", 30));
  ASSERT_TRUE(session_->run("reader", 30));
  pane = session_->pane();
  const std::string after = pane.substr(pane.find("lumo> reader unplug ovrin1", stopped));
  EXPECT_EQ(testing::TmuxSession::count(after, "· alert.show"), 1u) << after;
  EXPECT_NE(after.find(std::string("· alert.show ") + kDetectFailed), std::string::npos) << after;
  // The chooser stays (it never closed as for a detected reader) and nothing is detected.
  EXPECT_EQ(after.find("(RequestOrderViewController)"), std::string::npos) << after;
  EXPECT_NE(after.find("no reader is detected"), std::string::npos) << after;
}

TEST_F(JackRealClock, TheKeypadReaderPulledOutWhileItReadsAndPluggedBackIsDetectedWithoutHoldingPrompts) {
  ASSERT_NO_FATAL_FAILURE(toTheOrder("divirod0"));
  // Detected as the IC reader by the jack's own detection (or its row): the order screen again.
  ASSERT_TRUE(session_->run("tap 下一步", 60));
  ASSERT_TRUE(session_->run("wait 3", 30));
  if (session_->pane().rfind("(SelectPOSViewController)") >
      session_->pane().rfind("(RequestOrderViewController)")) {
    ASSERT_TRUE(session_->run("select IC卡音频刷卡器", 30));
    ASSERT_TRUE(session_->run("wait-for (RequestOrderViewController)", 30)) << session_->pane();
  }
  ASSERT_TRUE(session_->run("tap 下一步", 60));
  ASSERT_TRUE(session_->run("wait-for 请刷卡", 30)) << session_->pane();
  ASSERT_TRUE(session_->run("wait 1", 30));
  ASSERT_TRUE(session_->run("reader unplug divirod0", 30));
  ASSERT_TRUE(session_->run("wait-for 已取消", 30)) << session_->pane();
  ASSERT_TRUE(session_->run("press 知道了", 30));
  // Plugged back: the jack's detection ends, and no prompt after it waits for it.
  const double plug = timed("reader plug divirod0");
  EXPECT_GE(plug, 0);
  EXPECT_LT(plug, 15 + 5) << session_->pane();
  for (const char* line : {"show", "reader", "show"}) {
    const double took = timed(line);
    EXPECT_GE(took, 0) << line;
    EXPECT_LT(took, 5) << line << "\n" << session_->pane();
  }
  ASSERT_TRUE(session_->waitFor("payments use the IC reader (type 6)", 20)) << session_->pane();
}

}  // namespace
}  // namespace lumo
