// The terminal's Bluetooth radio from the outside: on and empty at start, the `ble` commands and
// their mistakes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/Subprocess.h"

namespace {

namespace fs = std::filesystem;
using lumo::testing::runCommand;
using lumo::testing::shellQuote;

TEST(BleCommandsTest, RadioCommands) {
  const char* dir = std::getenv("LUMO_BIN_DIR");
  if (!dir) GTEST_SKIP() << "LUMO_BIN_DIR is not set (run through CTest)";
  const std::string bin = std::string(dir) + "/lumo";
  if (!fs::exists(bin)) GTEST_SKIP() << bin << " is not built";
  // The process id keeps test runs that overlap from sharing a home.
  const fs::path home = fs::temp_directory_path() / ("lumo-ble-" + std::to_string(getpid()));
  fs::create_directories(home);
  // Each call overwrites the one script file and starts a new lumo. The temporary stream closes at
  // the end of its statement, so the text is on disk before the program opens it.
  const auto run = [&](const std::string& lines) {
    std::ofstream(home / "script.txt") << lines;
    return runCommand("env LUMO_HOME=" + shellQuote(home.string()) + " LC_ALL=C.UTF-8 " + shellQuote(bin) +
                      " --virtual-clock --screen DemoFormViewController --script " +
                      shellQuote((home / "script.txt").string()));
  };

  // r1 is added without kind or RSSI, so the listing must show the default kind rivar and the -70
  // set afterwards. Dropping r2 ends its link but keeps the device: two are still counted with the
  // radio off, and one once r1 is removed.
  auto r = run(
      "help\nble readers\nble add r1\nble add r2 rivar -80\nble rssi r1 -70\nble drop r2\nble readers\n"
      "ble off\nble readers\nble on\nble remove r1\nble readers\n");
  EXPECT_EQ(r.status, 0) << r.output;
  // Each text is searched for in the whole output, so their order is not checked.
  for (const char* expected :
       {"ble add NAME [KIND] [RSSI]", "Bluetooth on, 0 device(s)", "r1 (rivar) RSSI -70", "r2 (rivar) RSSI -80",
        "r2 dropped its link", "Bluetooth off, 2 device(s)", "r1 taken away", "Bluetooth on, 1 device(s)"})
    EXPECT_NE(r.output.find(expected), std::string::npos) << expected << "\n" << r.output;

  const struct {
    const char* line;
    const char* error;
  } mistakes[] = {
      {"ble add r3 zebra\n", "no device kind \"zebra\""},
      {"ble drop nobody\n", "no Bluetooth device nobody"},
      {"ble rssi r1 loud\n", "ble rssi NAME N"},
      {"ble\n", "ble on|off|reset"},
  };
  // One run per mistake, as a refused line ends its script with status 1.
  for (const auto& m : mistakes) {
    r = run(m.line);
    EXPECT_EQ(r.status, 1) << m.line;
    EXPECT_NE(r.output.find(m.error), std::string::npos) << m.line << r.output;
  }
  std::error_code ec;
  // With the error code, a failed removal does not throw.
  fs::remove_all(home, ec);
}

}  // namespace
