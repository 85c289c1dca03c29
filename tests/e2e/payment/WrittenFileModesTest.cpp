// Every file the application and the sandbox write is their user's alone (0600), and so is every
// folder they make (0700): the order pictures of `order new`, the pay-code pictures of
// `wallet code` and all the rest of a session's files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/DemoScript.h"

namespace lumo {
namespace {

namespace fs = std::filesystem;

unsigned modeOf(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 07777;
}

TEST(WrittenFileModes, EveryFileAndFolderOfASessionIsItsUsersAlone) {
  // Writers whose files must be there (a missing one would leave the walk below with less to see).
  struct Writer {
    const char* what;
    const char* folder;  // below the demo's folder: lumo's home or the sandbox's data
    const char* ending;  // of a file name in it
  };
  const std::vector<Writer> writers = {
      {"order new: the order's pay-code picture", "home/Orders", "-code.png"},
      {"order new: the order's link picture", "home/Orders", "-url.png"},
      {"wallet code: the bar code", "sandbox/wallet", "-bar.png"},
      {"wallet code: the QR code", "sandbox/wallet", "-qr.png"},
      {"the log", "home/Library/Logs", "lumo.log"},
      {"the sandbox's request log", "sandbox", "requests.log"},
      {"the sandbox's database", "sandbox", "sandbox.db"},
  };
  std::string skip;
  std::vector<std::string> wrong, missing;
  size_t files = 0;
  auto result =
      testing::playDemoScript("tests/e2e/payment/written-files.lumo", "", "--virtual-clock", &skip, {},
                              [&](const testing::RunResult&, const std::string& dataDir) {
                                const fs::path root = fs::path(dataDir).parent_path();
                                for (const auto& w : writers) {
                                  bool found = false;
                                  std::error_code ec;
                                  for (const auto& e : fs::directory_iterator(root / w.folder, ec))
                                    found = found || e.path().filename().string().ends_with(w.ending);
                                  if (!found) missing.push_back(w.what);
                                }
                                // The two top folders are the test's own; everything below them is the
                                // programs'.
                                for (const char* top : {"home", "sandbox"}) {
                                  for (const auto& e : fs::recursive_directory_iterator(root / top)) {
                                    const unsigned want = e.is_directory() ? 0700 : 0600;
                                    files += e.is_regular_file();
                                    if (modeOf(e.path()) != want)
                                      wrong.push_back(e.path().lexically_relative(root).string());
                                  }
                                }
                              });
  if (!result) GTEST_SKIP() << skip;
  ASSERT_EQ(result->status, 0) << result->output;
  EXPECT_TRUE(missing.empty()) << ::testing::PrintToString(missing) << "\n" << result->output;
  EXPECT_TRUE(wrong.empty()) << "not the user's alone: " << ::testing::PrintToString(wrong);
  EXPECT_GT(files, writers.size());
}

}  // namespace
}  // namespace lumo
