// The terminal's simulated-reader commands, from the outside: the reader file named by the
// deployment, the reader plugged in at start, help listing the test cards.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "sim/sandbox/cards/NewReaderFile.h"
#include "support/Subprocess.h"
#include "support/SwipeReaderFixture.h"
#include "tests/e2e/terminal/LumoProgramTest.h"

namespace {

namespace fs = std::filesystem;
using lumo::testing::runCommand;
using lumo::testing::shellQuote;

// lumo with a home of its own and a deployment that names the reader file written there.
class ReaderCommandsTest : public lumo::testing::LumoProgramTest {
 protected:
  void SetUp() override {
    LumoProgramTest::SetUp();
    if (IsSkipped()) return;
    std::ofstream(home / "deployment.json")
        << R"({"readerFile": ")" << (home / "readers.json").string() << "\"}";
  }
  // `lines` as a script of lumo on the virtual clock with `arguments` (the screen, a reader).
  lumo::testing::RunResult play(const std::string& lines, const std::string& arguments) {
    return runCommand(env() + shellQuote(bin) + " --virtual-clock " + arguments + " --deployment " +
                      shellQuote((home / "deployment.json").string()) + " --script " +
                      shellQuote(script(lines)));
  }
};

TEST_F(ReaderCommandsTest, ReaderFromTheDeploymentsReaderFile) {
  auto file = nlohmann::json::parse(lumo::testing::swipeReaderFileJson());
  file["readers"].push_back({{"name", "ruiyu"},
                             {"family", "ruiyu"},
                             {"typeCode", 5},
                             {"psam", "0102030405060708"},
                             {"trackKey", "00112233445566778899AABBCCDDEEFF"},
                             {"macKey", "FFEEDDCCBBAA99887766554433221100"}});
  file["cards"].push_back({{"id", "chip"},
                           {"pan", "6222600110023456789"},
                           {"expiry", "3012"},
                           {"name", "WANG/WU"},
                           {"serviceCode", "201"},
                           {"pin", "654321"},
                           {"outcome", "approve"},
                           {"cardKey", "00112233445566778899AABBCCDDEEFF"}});
  std::ofstream(home / "readers.json") << file.dump();
  const auto run = [&](const std::string& lines, const std::string& atStart = "--reader swipe") {
    return play(lines, "--screen DemoFormViewController " + atStart);
  };

  auto r = run("help\nreader silent\nreader silent off\nreader unplug swipe\nreader plug swipe\n");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("good  6222600110012345678  PIN 123456  approve\n"), std::string::npos) << r.output;
  // Each card with its PIN (chip cards marked), each reader with what it takes and where its PIN goes.
  for (const char* line : {"chip  6222600110023456789  PIN 654321  approve  chip\n",
                           "reader plug ic           insert (chip) or swipe, remove; the PIN on the phone",
                           "ble add NAME m360|m361   keypad enter confirms the amount",
                           "ble add NAME m188        insert or swipe, remove; the PIN on the phone",
                           "ble add NAME zf200", "ble add NAME r70", "ble add NAME ovrin ",
                           "reader plug ovrin2|ovrin3  swipe; pin DIGITS|--cancel on the reader"})
    EXPECT_NE(r.output.find(line), std::string::npos) << line << "\n" << r.output;
  EXPECT_NE(r.output.find("reader swipe plugged into the headset jack"), std::string::npos) << r.output;

  // The RuiYu reader takes the jack; a bare "reader plug" gives it back to the swipe reader.
  r = run("reader plug ruiyu\nswipe good\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("reader ruiyu plugged into the headset jack"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("the reader is not waiting for a card"), std::string::npos) << r.output;
  r = run("reader plug ruiyu\nreader plug\nreader unplug swipe\n");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("reader swipe unplugged"), std::string::npos) << r.output;

  r = run("swipe good\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("the reader is not waiting for a card"), std::string::npos) << r.output;

  // With no reader plugged in at start the file is read when first needed: help lists its cards
  // and readers, a reader of it plugs in, and the radio offers its kinds.
  r = run("help\nreader plug ruiyu\nble add m1 m360\n", "");
  EXPECT_EQ(r.status, 0) << r.output;
  for (const char* expected : {"good  6222600110012345678  PIN 123456  approve", "ruiyu (ruiyu)",
                               "m360 (the M360 integrated EMV reader",
                               "reader ruiyu plugged into the headset jack", "m1 (m360) in range"})
    EXPECT_NE(r.output.find(expected), std::string::npos) << expected << "\n" << r.output;

  // A reader file that cannot be read stops nothing at start; plugging a reader of it says why.
  fs::remove(home / "readers.json");
  r = run("show\nreader plug swipe\n", "");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("DemoFormViewController"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("readers.json"), std::string::npos) << r.output;
}

// `reader silent off` says how many of the phone's commands the reader left unanswered: the
// detection the chooser starts for each reader in the jack asks it and gives up; silent again,
// the count starts afresh.
TEST_F(ReaderCommandsTest, ReaderSilentOffTellsHowManyCommandsWentUnanswered) {
  std::ofstream(home / "readers.json") << lumo::sandbox::newReaderFileJson();
  const struct {
    const char* reader;
    const char* row;  // in the chooser
  } cases[] = {{"swipe", "1 0"}, {"ruiyu", "1 1"}, {"ovrin1", "1 2"}, {"ic", "1 4"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reader);
    const auto r = play(std::string("reader plug ") + c.reader + "\nreader silent on\nselect " + c.row +
                            "\nwait 30\nreader silent off\nreader silent on\nreader silent off\n",
                        "--screen SelectPOSViewController");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("设备连接失败"), std::string::npos) << r.output;
    const std::string told = std::string("reader ") + c.reader + " answers again (";
    const size_t first = r.output.find(told);
    ASSERT_NE(first, std::string::npos) << r.output;
    EXPECT_GT(std::atoi(r.output.c_str() + first + told.size()), 0) << r.output;
    EXPECT_NE(r.output.find(told + "0 commands went unanswered)", first + 1), std::string::npos) << r.output;
  }
}

}  // namespace
