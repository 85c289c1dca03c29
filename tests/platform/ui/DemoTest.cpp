// The demonstration screen driven as a user would: the form, the table and the detail screen.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/BackgroundWork.h"
#include "platform/core/Clock.h"
#include "platform/core/RunLoop.h"
#include "platform/ui/CommandInterpreter.h"
#include "platform/ui/TerminalCommands.h"
#include "platform/ui/UiTestSupport.h"
#include "platform/ui/demo/DemoScreens.h"

namespace lumo::platform {
namespace {

using demo::DemoDetailViewController;
using demo::DemoFormViewController;
using testsupport::UiTest;

class DemoTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    form = std::make_shared<DemoFormViewController>();
    window = UiDriver::showRoot(form);
  }
  std::shared_ptr<DemoFormViewController> form;
  std::shared_ptr<Window> window;
};

TEST_F(DemoTest, ThePhoneFieldsDelegateRefusesLettersAndATwelfthDigit) {
  auto r = driver.type("phone", "138a0013800099");
  ASSERT_TRUE(r) << r.error;
  EXPECT_EQ(form->phoneField->text(), "13800138000");
  EXPECT_EQ(r.detail, "11/14 keys accepted");
  EXPECT_TRUE(Keyboard::isVisible());
}

TEST_F(DemoTest, SubmittingAsksForConfirmationThenShowsAToastForTwoSeconds) {
  ASSERT_TRUE(driver.tap("submit"));
  ASSERT_EQ(driver.alerts().size(), 1u);
  EXPECT_EQ(driver.alerts()[0].message, "请输入正确的手机号码");
  ASSERT_TRUE(driver.press("确定"));

  ASSERT_TRUE(driver.type("phone", "13800138000"));
  ASSERT_TRUE(driver.type("请输入密码", "secret"));
  ASSERT_TRUE(driver.tap("提交"));
  EXPECT_FALSE(Keyboard::isVisible());
  ASSERT_EQ(driver.alerts().size(), 1u);
  EXPECT_EQ(driver.alerts()[0].title, "确认");
  EXPECT_FALSE(driver.tap("提交"));  // the alert is in front
  ASSERT_TRUE(driver.press("确定"));
  EXPECT_EQ(form->submissions, 1);
  EXPECT_EQ(driver.toasts(), std::vector<std::string>{"提交成功"});
  driver.advance(1.9);
  EXPECT_TRUE(driver.screenContains("提交成功"));
  driver.advance(0.1);
  EXPECT_FALSE(driver.screenContains("提交成功"));
}

TEST_F(DemoTest, CancellingTheConfirmationSubmitsNothing) {
  ASSERT_TRUE(driver.type("phone", "13800138000"));
  ASSERT_TRUE(driver.type("password", "x"));
  ASSERT_TRUE(driver.tap("submit"));
  ASSERT_TRUE(driver.press("取消"));
  EXPECT_EQ(form->submissions, 0);
  EXPECT_TRUE(driver.toasts().empty());
}

TEST_F(DemoTest, ARowPushesTheDetailAndBackPopsItInLifeCycleOrder) {
  ASSERT_TRUE(driver.type("phone", "139"));
  auto mark = EventRecorder::mark();
  ASSERT_TRUE(driver.selectRow(0, 1));
  EXPECT_EQ(driver.navigationStack(),
            (std::vector<std::string>{"DemoFormViewController", "DemoDetailViewController"}));
  EXPECT_FALSE(Keyboard::isVisible());  // the form ended editing as it left
  std::vector<std::string> pushOrder = {
      "DemoDetailViewController.viewDidLoad", "DemoFormViewController.viewWillDisappear",
      "DemoDetailViewController.viewWillAppear", "DemoFormViewController.viewDidDisappear",
      "DemoDetailViewController.viewDidAppear"};
  EXPECT_EQ(lifecycleSince(mark), pushOrder);
  EXPECT_TRUE(driver.screenContains("这里是上海"));
  EXPECT_TRUE(driver.screenContains("[< 演示]"));

  ASSERT_TRUE(driver.tap("收藏"));
  EXPECT_EQ(driver.toasts(), std::vector<std::string>{"已收藏上海"});

  mark = EventRecorder::mark();
  ASSERT_TRUE(driver.back());
  std::vector<std::string> popOrder = {
      "DemoDetailViewController.viewWillDisappear", "DemoFormViewController.viewWillAppear",
      "DemoDetailViewController.viewDidDisappear", "DemoFormViewController.viewDidAppear"};
  EXPECT_EQ(lifecycleSince(mark), popOrder);
  EXPECT_EQ(form->phoneField->text(), "139");
  auto pops = EventRecorder::ofKind("pop");
  ASSERT_EQ(pops.size(), 1u);
  EXPECT_TRUE(pops[0].animated);
}

TEST_F(DemoTest, TheScreenRendersAsText) {
  ASSERT_TRUE(driver.type("password", "abc"));
  std::string expected =
      "== 演示 == (DemoFormViewController)\n"
      "  bar: | [清空]\n"
      "  label welcomeLabel: 欢迎使用演示表单\n"
      "  field phone: (请输入手机号码)\n"
      "  field password: ●●●  ▏editing\n"
      "  switch remember: off\n"
      "  button submit: [提交]\n"
      "  table cities\n"
      "    § 0 城市\n"
      "      [0] 北京 >\n"
      "      [1] 上海 >\n"
      "      [2] 广州 >\n"
      "      [3] 深圳 >\n";
  EXPECT_EQ(driver.screenText(), expected);
}

TEST_F(DemoTest, TheScreenIsPrintedAgainOnlyWhenACommandChangedItAndEventsAreTold) {
  std::ostringstream out;
  CommandInterpreter ci(out, {false, true, true});
  ci.execute("type phone 138");
  EXPECT_NE(out.str().find("field phone: 138"), std::string::npos) << out.str();
  out.str("");
  ci.execute("wait 0");
  EXPECT_EQ(out.str(), "");
  ci.execute("tap 提交");
  EXPECT_NE(out.str().find("· alert.show"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("-- alert: "), std::string::npos) << out.str();
  ci.execute("press 取消");

  // A screen that comes to the front between commands (after a delay) is printed once.
  out.str("");
  EXPECT_FALSE(ci.showIfChanged());
  form->presentViewController(std::make_shared<DemoDetailViewController>(), false);
  EXPECT_TRUE(ci.showIfChanged());
  EXPECT_NE(out.str().find("(DemoDetailViewController)"), std::string::npos) << out.str();
  out.str("");
  EXPECT_FALSE(ci.showIfChanged());
  EXPECT_EQ(out.str(), "");
}

// The terminal starts its background library loading once the first command's output is out.
TEST_F(DemoTest, EachCommandIsToldDoneAfterItsOutputWasHandedOver) {
  std::ostringstream out;
  CommandInterpreter ci(out, {true, false});
  std::vector<std::string> seenAtDone;
  ci.setCommandDone([&] { seenAtDone.push_back(out.str()); });
  std::istringstream in("show\n# a comment\ntype phone 138\n");
  ASSERT_EQ(ci.runScript(in), 0) << out.str();
  ASSERT_EQ(seenAtDone.size(), 2u);
  EXPECT_NE(seenAtDone[0].find("> show"), std::string::npos);
  EXPECT_NE(seenAtDone[0].find("field phone"), std::string::npos) << "the screen was printed before";
  EXPECT_EQ(seenAtDone[1], out.str());
  // A command that leaves starts nothing after it (the background loading would hold the exit).
  EXPECT_TRUE(ci.execute("quit").quit);
  EXPECT_EQ(seenAtDone.size(), 2u);
}

// On the real clock a command's work is let finish before the next command (a step delayed a
// little, a reply another thread posts, a device mid-exchange), but a screen with nothing to do
// is not waited on: a script of idle commands runs at once, a step due later than soon is left to
// `wait`, and a device that stays busy holds a command no longer than a quiet main loop did.
TEST_F(DemoTest, OnTheRealClockCommandsWaitForTheirWorkAndNoLonger) {
  Clock::useReal();
  std::atomic<bool> deviceBusy{false};
  TerminalCommands::addBusyCheck("settle-test", [&] { return deviceBusy.load(); });
  std::ostringstream out;
  CommandInterpreter ci(out, {false, true, true});
  const auto elapsed = [](auto since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
  };
  const auto showDetail = [&] {
    form->presentViewController(std::make_shared<DemoDetailViewController>(), false);
  };

  // The bounds are those of the faults they guard (a fixed pause after every command, a step due
  // later waited for, a busy device waited on to its limit), well above what a slow, busy machine
  // takes for the commands themselves.
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 20; ++i) ci.execute("wait 0");
  EXPECT_LT(elapsed(start), 5.0) << "twenty idle commands (a fixed pause took at least 6 s)";

  // A poll that runs all along (a step posting itself again every 50 ms under its name) is not a
  // command's work, whether it was running before the command or the command started it.
  int polled = 0;
  std::function<void()> poll = [&] {
    ++polled;
    RunLoop::main().postDelayed(millis(50), poll, &polled, "poll");
  };
  RunLoop::main().postDelayed(millis(50), poll, &polled, "poll");
  start = std::chrono::steady_clock::now();
  for (int i = 0; i < 20; ++i) ci.execute("wait 0");
  EXPECT_LT(elapsed(start), 5.0) << "twenty idle commands beside a poll";
  RunLoop::main().cancel(&polled);
  const auto startPoll = [&] {
    RunLoop::main().postDelayed(millis(50), poll, &polled, "poll");
    return TerminalCommands::Result{};
  };
  TerminalCommands::add("start-poll", "", [&](const auto&, auto&) { return startPoll(); });
  start = std::chrono::steady_clock::now();
  ci.execute("start-poll");
  for (int i = 0; i < 19; ++i) ci.execute("wait 0");
  EXPECT_LT(elapsed(start), 5.0) << "a command that starts a poll, and nineteen idle ones";
  EXPECT_GT(polled, 0);
  RunLoop::main().cancel(&polled);

  struct Case {
    const char* what;
    std::function<void()> schedule;
  };
  RunLoopThread worker("settle-test");
  const std::vector<Case> cases = {
      {"a step delayed by 150 ms", [&] { RunLoop::main().postDelayed(millis(150), showDetail); }},
      {"a reply another thread posts after 60 ms of outside work",
       [&] {
         Clock::beginExternalWork();
         worker.loop().post([&] {
           std::this_thread::sleep_for(std::chrono::milliseconds(60));
           postToMain(showDetail);
           Clock::endExternalWork();
         });
       }},
      {"a device busy for 120 ms that then answers",
       [&] {
         deviceBusy = true;
         worker.loop().post([&] {
           std::this_thread::sleep_for(std::chrono::milliseconds(120));
           postToMain(showDetail);
           deviceBusy = false;
         });
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.schedule();
    out.str("");
    ci.execute("wait 0");
    EXPECT_NE(out.str().find("(DemoDetailViewController)"), std::string::npos) << out.str();
    form->dismissViewControllerAnimated(false);
    ci.execute("wait 0");
  }

  // A step due in 6 s is not waited for.
  bool fired = false;
  RunLoop::main().postDelayed(
      seconds(6), [&] { fired = true; }, &fired);
  start = std::chrono::steady_clock::now();
  ci.execute("wait 0");
  EXPECT_FALSE(fired);
  EXPECT_LT(elapsed(start), 5.0);
  RunLoop::main().cancel(&fired);

  // A device that never stops: the command ends once the main loop has been quiet for the bound.
  deviceBusy = true;
  start = std::chrono::steady_clock::now();
  ci.execute("wait 0");
  EXPECT_LT(elapsed(start), 10.0) << "a busy device held the command up to the 15 s limit";
  deviceBusy = false;

  TerminalCommands::reset();
  Clock::useVirtual(Clock::wallNow());
}

// After Ctrl-C the terminal no longer waits for the work a device was busy with (a reader
// connecting goes on): neither a command's settle nor the prompt waits for it, while work the
// device takes up afterwards (another reader connecting) is waited for again. Nor is a picture on
// its way (background work) waited for, while a reply is.
TEST_F(DemoTest, OnTheRealClockWorkLetGoOrInTheBackgroundHoldsNoCommand) {
  Clock::useReal();
  std::mutex mutex;
  std::string connecting;  // what the device is busy with; empty: idle
  const auto busyWith = [&](std::string work) {
    std::lock_guard lock(mutex);
    connecting = std::move(work);
  };
  TerminalCommands::addBusyWork(
      "release-test",
      [&] {
        std::lock_guard lock(mutex);
        return connecting;
      },
      true);
  std::ostringstream out;
  CommandInterpreter ci(out, {false, true, true});
  const auto commandSeconds = [&] {
    const auto start = std::chrono::steady_clock::now();
    ci.execute("wait 0");
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  // A command held by its work waits up to the 15 s settle bound; one that is not, well under a
  // second even on a slow, busy machine: 5 s tells them apart.
  constexpr double kHeld = 5.0;

  busyWith("connecting R70");
  EXPECT_TRUE(ci.workUnderway());
  EXPECT_TRUE(TerminalCommands::deviceHolding());
  TerminalCommands::releaseBusy();  // Ctrl-C
  EXPECT_FALSE(ci.workUnderway()) << "the prompt waits for the connect let go";
  EXPECT_LT(commandSeconds(), kHeld) << "the next line waits for the connect let go";

  struct Case {
    const char* what;
    std::function<void()> then;
    bool held;
  };
  const std::vector<Case> cases = {
      {"the same connect goes on", [] {}, false},
      {"another model connects instead", [&] { busyWith("connecting M188"); }, true},
      {"the connect ended, then the same model connects again",
       [&] {
         busyWith("");
         EXPECT_FALSE(ci.workUnderway());
         busyWith("connecting R70");
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    busyWith("connecting R70");
    TerminalCommands::releaseBusy();
    c.then();
    EXPECT_EQ(ci.workUnderway(), c.held);
    EXPECT_EQ(TerminalCommands::deviceHolding(), c.held);
  }
  busyWith("");

  // A picture on its way holds nothing; a reply does.
  BackgroundWork::begin();
  EXPECT_FALSE(ci.workUnderway());
  EXPECT_LT(commandSeconds(), kHeld) << "a command waited for a picture";
  Clock::beginExternalWork();
  EXPECT_TRUE(ci.workUnderway());
  Clock::endExternalWork();
  BackgroundWork::end();
  EXPECT_EQ(Clock::pendingExternalWork(), 0);
  EXPECT_EQ(BackgroundWork::pendingForeground(), 0);

  TerminalCommands::reset();
  Clock::useVirtual(Clock::wallNow());
}

struct ScriptCase {
  const char* name;
  const char* script;
  int status;
  const char* outputHas;
};

class DemoScriptTest : public DemoTest, public ::testing::WithParamInterface<ScriptCase> {};

TEST_P(DemoScriptTest, ScriptsRunUntilTheFirstFailure) {
  auto& c = GetParam();
  std::ostringstream out;
  CommandInterpreter ci(out, {true, false});
  std::istringstream in(c.script);
  EXPECT_EQ(ci.runScript(in), c.status) << out.str();
  EXPECT_NE(out.str().find(c.outputHas), std::string::npos) << out.str();
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, DemoScriptTest,
    ::testing::Values(ScriptCase{"Submit",
                                 "# a full submission\n"
                                 "type phone 13800138000\n"
                                 "type password \"p w\"\n"
                                 "tap 提交\n"
                                 "expect -- alert: 确认\n"
                                 "press 确定\n"
                                 "expect 提交成功\n"
                                 "wait 2\n"
                                 "expect-not 提交成功\n",
                                 0, "> wait 2"},
                      ScriptCase{"DetailAndBack",
                                 "select 0 2\nexpect 这里是广州\nscreens\nback\nexpect 欢迎使用\n", 0,
                                 "DemoDetailViewController"},
                      ScriptCase{"SelectByText", "select 深圳\nexpect 这里是深圳\n", 0, "> select 深圳"},
                      ScriptCase{"FailingExpectStops", "expect 不存在\ntap 提交\n", 1,
                                 "the screen does not show \"不存在\""},
                      ScriptCase{"UnknownCommand", "fly away\n", 1, "unknown command \"fly\""},
                      ScriptCase{"BadWait", "wait forever\n", 1, "wait SECONDS"},
                      ScriptCase{"PickWithoutARow", "pick\n", 1, "pick needs row numbers: pick [WHEEL] ROW"},
                      ScriptCase{"WaitForWhatShows",
                                 "type phone 13800138000\ntype password secret\ntap 提交\npress 确定\n"
                                 "wait-for 提交成功\nwait 2\nexpect-not 提交成功\n",
                                 0, "> wait-for 提交成功"},
                      ScriptCase{"WaitForWhatNeverShows", "wait-for 不存在\ntap 提交\n", 1,
                                 "the screen did not show \"不存在\" within 15 s"},
                      ScriptCase{"TapBehindAlert", "tap 提交\ntap 提交\n", 1, "covered by alert \"提示\""},
                      ScriptCase{"QuitEndsEarly", "quit\nexpect 不存在\n", 0, "> quit"},
                      ScriptCase{"PhotoWithoutPicker", "photo /tmp/x.png\n", 1, "no picture picker is open"},
                      ScriptCase{"CameraNeedsOnOrOff", "camera sideways\n", 1, "camera on|off"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lumo::platform
