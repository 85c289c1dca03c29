// Commands added to the terminal: their help lines, made when help is asked for.
#include <gtest/gtest.h>

#include <sstream>

#include "platform/ui/TerminalCommands.h"
#include "support/LumoTest.h"

namespace lumo::platform {
namespace {

class TerminalCommandsTest : public lumo::testing::LumoTest {
 protected:
  void SetUp() override {
    LumoTest::SetUp();
    TerminalCommands::reset();
  }
  void TearDown() override {
    TerminalCommands::reset();
    LumoTest::TearDown();
  }
  static TerminalCommands::Result ok(const std::vector<std::string>&, std::ostream&) { return {}; }
};

TEST_F(TerminalCommandsTest, HelpLinesAreMadeEachTimeHelpIsAskedForInTheOrderAdded) {
  int made = 0;
  std::string bills = "  bill A\n";
  TerminalCommands::add("fixed", "fixed line\n", ok);
  TerminalCommands::add("bills", TerminalCommands::HelpLines([&] {
                          ++made;
                          return "bills:\n" + bills;
                        }),
                        ok);
  TerminalCommands::add("quiet", TerminalCommands::HelpLines(), ok);
  EXPECT_EQ(made, 0);  // nothing is read at start
  EXPECT_EQ(TerminalCommands::helpText(), "fixed line\nbills:\n  bill A\n");
  bills = "  bill A paid\n";
  EXPECT_EQ(TerminalCommands::helpText(), "fixed line\nbills:\n  bill A paid\n");
  EXPECT_EQ(made, 2);

  // Adding a command again replaces its lines in place.
  TerminalCommands::add("fixed", "replaced\n", ok);
  EXPECT_EQ(TerminalCommands::helpText(), "replaced\nbills:\n  bill A paid\n");
}

TEST_F(TerminalCommandsTest, HelpLinesMayLookAtTheOtherCommands) {
  TerminalCommands::add("ble", "ble\n", ok);
  TerminalCommands::add("kinds", TerminalCommands::HelpLines([] {
                          return std::string(TerminalCommands::find("ble") ? "ble is there\n" : "no ble\n");
                        }),
                        ok);
  EXPECT_EQ(TerminalCommands::helpText(), "ble\nble is there\n");
  std::ostringstream out;
  EXPECT_TRUE(TerminalCommands::find("kinds")({"kinds"}, out).ok);
}

}  // namespace
}  // namespace lumo::platform
