// "@NAME" from the outside: every reader that `reader`, `ble readers` and `bt2 readers` list is
// found by that name by every command that takes @R, against the sandbox's own reader file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "sim/sandbox/SandboxProcess.h"
#include "support/SandboxDataDir.h"
#include "support/Subprocess.h"

namespace {

namespace fs = std::filesystem;
using lumo::testing::runCommand;
using lumo::testing::shellQuote;

// The answer to each line typed, in order: what lumo printed after that line's prompt.
std::vector<std::string> answers(const std::string& output) {
  static const std::string kPrompt = "lumo> ";
  std::vector<std::string> out;
  size_t at = output.find(kPrompt);
  while (at != std::string::npos) {
    const size_t from = at + kPrompt.size();
    at = output.find(kPrompt, from);
    out.push_back(output.substr(from, at == std::string::npos ? std::string::npos : at - from));
  }
  return out;
}

TEST(ReaderNamesTest, EveryListedReaderIsFoundByItsNameByEveryCommand) {
  const char* dir = std::getenv("LUMO_BIN_DIR");
  if (!dir) GTEST_SKIP() << "LUMO_BIN_DIR is not set (run through CTest)";
  const std::string bin = std::string(dir) + "/lumo";
  if (!fs::exists(bin)) GTEST_SKIP() << bin << " is not built";
  const fs::path root = fs::temp_directory_path() / ("lumo-reader-names-" + std::to_string(getpid()));
  fs::create_directories(root / "home");
  lumo::sandbox::SandboxProcessOptions options;
  options.dataDir = (root / "sandbox").string();
  lumo::testing::copySandboxKeys(options.dataDir);  // not made again by each sandbox
  std::string error;
  auto sandbox = lumo::sandbox::SandboxProcess::start(options, &error);
  ASSERT_TRUE(sandbox) << error;

  // The jack's readers (each plugged once, the IC reader last and still in), the radio's and the
  // classic radio's, by the names they were plugged or added under.
  const std::string setUp =
      "reader plug swipe\nreader plug ruiyu\nreader plug ovrin2\nreader plug rovadari0\nreader plug "
      "divirod0\n"
      "reader plug ic\nble add OV-7 ovrin\nble add M-1 m360\nble add Z-1 zf200\nble add R-1 r70\n"
      "bt2 add C-1 m188\nreader\nble readers\nbt2 readers\n";
  const char* readers[] = {"swipe", "ruiyu", "ovrin2", "rovadari0", "divirod0", "ic",
                           "OV-7",  "M-1",   "Z-1",    "R-1",       "C-1"};
  const char* commands[] = {"swipe @R",    "insert @R", "remove @R",  "keypad @R 1",
                            "pin @R 1234", "screen @R", "receipts @R"};
  std::string lines = setUp;
  std::vector<std::string> asked;
  for (const char* reader : readers)
    for (std::string command : commands) {
      command.replace(command.find("@R") + 1, 1, reader);
      lines += command + "\n";
      asked.push_back(command);
    }
  // A name nobody has.
  lines += "screen @nobody\n";
  std::ofstream(root / "input.txt") << lines;
  const auto r = runCommand("cd " + shellQuote(root.string()) + " && env LUMO_HOME=" +
                            shellQuote((root / "home").string()) + " LC_ALL=C.UTF-8 " + shellQuote(bin) +
                            " --virtual-clock --screen DemoFormViewController --deployment " +
                            shellQuote(sandbox->deploymentPath()) + " < input.txt");
  sandbox.reset();
  EXPECT_EQ(r.status, 0) << r.output;

  const auto said = answers(r.output);
  const size_t setUpLines = static_cast<size_t>(std::count(setUp.begin(), setUp.end(), '\n'));
  ASSERT_GE(said.size(), setUpLines + asked.size() + 1) << r.output;
  // What the listings call them.
  const std::string listed = said[setUpLines - 3] + said[setUpLines - 2] + said[setUpLines - 1];
  for (const char* expected : {"reader ic is plugged into the headset jack", "OV-7 (ovrin)", "M-1 (m360)",
                               "Z-1 (zf200)", "R-1 (r70)", "  C-1"})
    EXPECT_NE(listed.find(expected), std::string::npos) << expected << "\n" << listed;
  for (size_t i = 0; i < asked.size(); ++i) {
    const std::string& answer = said[setUpLines + i];
    EXPECT_EQ(answer.find("no simulated reader is called"), std::string::npos) << asked[i] << ": " << answer;
  }
  // Answers that show the reader was reached under its name.
  const auto answerTo = [&](const std::string& command) {
    const auto at = std::find(asked.begin(), asked.end(), command);
    return at == asked.end() ? std::string() : said[setUpLines + static_cast<size_t>(at - asked.begin())];
  };
  EXPECT_NE(answerTo("screen @OV-7").find("OV-7 shows:"), std::string::npos) << answerTo("screen @OV-7");
  EXPECT_NE(answerTo("receipts @C-1").find("C-1 printed"), std::string::npos) << answerTo("receipts @C-1");
  // The ZF200 under the name it was added as; with no read running it takes no card (the next
  // read would take it for its own).
  EXPECT_NE(answerTo("remove @Z-1").find("card removed from Z-1"), std::string::npos)
      << answerTo("remove @Z-1");
  EXPECT_NE(answerTo("keypad @Z-1 1").find("pressed on Z-1"), std::string::npos) << answerTo("keypad @Z-1 1");
  for (const char* command : {"swipe @Z-1", "insert @Z-1"})
    EXPECT_NE(answerTo(command).find("the reader is not waiting for a card"), std::string::npos)
        << command << ": " << answerTo(command);
  EXPECT_NE(answerTo("remove @ic").find("no card in the slot"), std::string::npos) << answerTo("remove @ic");
  EXPECT_NE(answerTo("screen @ovrin2").find("reader ovrin2 is not plugged in"), std::string::npos)
      << answerTo("screen @ovrin2");
  EXPECT_NE(answerTo("screen @swipe").find("reader swipe is not plugged in"), std::string::npos)
      << answerTo("screen @swipe");
  EXPECT_NE(said[setUpLines + asked.size()].find("no simulated reader is called nobody"), std::string::npos)
      << r.output;

  std::error_code ec;
  fs::remove_all(root, ec);
}

}  // namespace
