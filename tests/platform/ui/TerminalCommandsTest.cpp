// Commands added to the terminal: their help lines, made when help is asked for, and the help
// text in groups.
#include <gtest/gtest.h>

#include <sstream>

#include "platform/ui/CommandInterpreter.h"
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

// Grouped, every entry goes to the group of its command (whichever command's lines hold it); a
// table below a heading of its own stays at the end of the group of the command it came with; rows
// without a heading stay with their entry; the heading of a command's lines gives way to the
// group's title; commands of no group are listed last.
TEST_F(TerminalCommandsTest, GroupedHelpPutsEachEntryUnderItsCommandsGroup) {
  TerminalCommands::add("swipe",
                        "Readers:\n"
                        "  reader plug NAME        plug a reader in\n"
                        "  swipe [CARD]            swipe a card\n"
                        "                          (default good)\n"
                        "Test cards:\n"
                        "  good  6222  PIN 123456\n"
                        "  reader plug ic          takes chip cards\n",
                        ok);
  TerminalCommands::add("reader", "", ok);
  TerminalCommands::add("insert", "  insert [CARD]           insert a card\n", ok);
  TerminalCommands::add("web",
                        "Web pages:\n"
                        "  web [show]              the page\n"
                        "  open URL                another application opens an address\n",
                        ok);
  TerminalCommands::add("open", "", ok);
  TerminalCommands::add("bills",
                        "Bills:\n  bills                   the bills\n  /data/bill-1.png\n    电力\n", ok);
  TerminalCommands::add("odd", "  odd                     of no group\n", ok);
  TerminalCommands::setHelpGroups({{"Readers and cards", {"reader", "swipe", "insert"}},
                                   {"The phone", {"open", "bills"}},
                                   {"Web pages", {"web"}},
                                   {"Leaving", {"help", "quit"}}});
  const std::string help = CommandInterpreter::helpText();
  const size_t readers = help.find("Readers and cards:\n");
  ASSERT_NE(readers, std::string::npos) << help;
  EXPECT_EQ(help.substr(readers, help.find("The phone:\n") - readers),
            "Readers and cards:\n"
            "  reader plug NAME        plug a reader in\n"
            "  swipe [CARD]            swipe a card\n"
            "                          (default good)\n"
            "  insert [CARD]           insert a card\n"
            "Test cards:\n"
            "  good  6222  PIN 123456\n"
            "  reader plug ic          takes chip cards\n")
      << help;
  EXPECT_NE(help.find("The phone:\n"
                      "  open URL                another application opens an address\n"
                      "  bills                   the bills\n"
                      "  /data/bill-1.png\n"
                      "    电力\n"
                      "Web pages:\n"
                      "  web [show]              the page\n"
                      "Leaving:\n"
                      "  help|? [COMMAND]"),
            std::string::npos)
      << help;
  EXPECT_NE(help.find("\nOther commands:\n"), std::string::npos) << help;
  EXPECT_NE(help.find("  odd                     of no group\n"), std::string::npos) << help;
  EXPECT_NE(help.find("  tap NAME|TITLE"), std::string::npos)
      << help;  // the interpreter's own, of no group here
  EXPECT_EQ(help.find("Readers:\n"), std::string::npos) << help;
  EXPECT_EQ(help.find("Web pages:\n  web [show]              the page\n  open"), std::string::npos) << help;

  // help COMMAND: its entries wherever they stand, by any of its names.
  EXPECT_EQ(CommandInterpreter::helpFor("open"),
            "  open URL                another application opens an address\n");
  EXPECT_EQ(CommandInterpreter::helpFor("?"), CommandInterpreter::helpFor("help"));
  EXPECT_NE(CommandInterpreter::helpFor("exit").find("  quit|exit"), std::string::npos);
}

}  // namespace
}  // namespace lumo::platform
