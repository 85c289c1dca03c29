#pragma once
// A test of the lumo program from the outside: the program (from LUMO_BIN_DIR; skipped when it is
// not set or lumo is not built) and a home folder of the test's own, removed afterwards.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/Subprocess.h"

namespace lumo::testing {

class LumoProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* dir = std::getenv("LUMO_BIN_DIR");
    if (!dir) GTEST_SKIP() << "LUMO_BIN_DIR is not set (run through CTest)";
    bin = std::string(dir) + "/lumo";
    if (!std::filesystem::exists(bin)) GTEST_SKIP() << bin << " is not built";
    home = std::filesystem::temp_directory_path() /
           ("lumo-terminal-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(home);
  }
  void TearDown() override {
    std::error_code ec;
    if (!home.empty()) std::filesystem::remove_all(home, ec);
  }
  // The start of a command line that runs a program with this home.
  std::string env() const { return "env LUMO_HOME=" + shellQuote(home.string()) + " LC_ALL=C.UTF-8 "; }
  // Writes `text` as the home's script file; its path.
  std::string script(const std::string& text) {
    auto path = home / "script.txt";
    std::ofstream(path) << text;
    return path.string();
  }
  std::string bin;
  std::filesystem::path home;
};

}  // namespace lumo::testing
