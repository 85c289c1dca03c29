// What the terminal prints again between commands: a change of the screen once it has held, a
// change of figures alone (a countdown ticking every second) only once it has stopped changing,
// and nothing for toasts, which are told as events.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

#include "platform/ui/CommandInterpreter.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressOverlay.h"
#include "platform/ui/demo/DemoScreens.h"
#include "tests/platform/ui/UiTestSupport.h"

namespace lumo::platform {
namespace {

using Time = std::chrono::steady_clock::time_point;
using std::chrono::milliseconds;

class BetweenCommandsTest : public testsupport::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    form = std::make_shared<demo::DemoFormViewController>();
    window = UiDriver::showRoot(form);
    interpreter.execute("show");  // what was printed last
  }
  // Whether the change shows as settled at each of these moments after it was first seen.
  std::vector<bool> settledAt(std::initializer_list<int> afterMillis) {
    const Time seen = std::chrono::steady_clock::now();
    std::vector<bool> settled{interpreter.changeSettled(true, seen)};
    for (int ms : afterMillis) settled.push_back(interpreter.changeSettled(false, seen + milliseconds(ms)));
    return settled;
  }
  std::shared_ptr<demo::DemoFormViewController> form;
  std::shared_ptr<Window> window;
  std::ostringstream out;
  CommandInterpreter interpreter{out, {false, true, true}};
};

TEST_F(BetweenCommandsTest, AChangeIsPrintedOnceItHasHeldAndFiguresAloneOnceTheyStop) {
  const struct {
    const char* label;
    std::vector<bool> settled;  // at 0, 100, 200, 1000 and 1600 ms
  } cases[] = {
      {"剩余 60 秒", {false, false, true, true, true}},     // text of its own: 150 ms
      {"剩余 59 秒", {false, false, false, false, true}},   // figures alone: 1.5 s
      {"剩余 59 秒", {false, false, false, false, false}},  // nothing new
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    form->welcomeLabel->setText(c.label);
    EXPECT_EQ(settledAt({100, 200, 1000, 1600}), c.settled);
    if (interpreter.changeSettled(false, std::chrono::steady_clock::now() + milliseconds(2000)))
      interpreter.showIfChanged();
  }
  EXPECT_NE(out.str().find("label welcomeLabel: 剩余 59 秒"), std::string::npos) << out.str();
}

TEST_F(BetweenCommandsTest, AToastAloneIsNotAChangeOfTheScreen) {
  Toast::show("提交成功", 2.0, &form->view());
  EXPECT_EQ(settledAt({200, 2000}), (std::vector<bool>{false, false, false}));
}

}  // namespace
}  // namespace lumo::platform
