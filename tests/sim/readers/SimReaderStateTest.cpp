// The simulated readers' counters kept beside their reader file: a KSN or a card's ATC handed out
// once is never handed out again, by this run or the next one reading the same file; without a
// file each reader counts on its own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/core/RunLoop.h"
#include "platform/core/UserDefaults.h"
#include "sim/readers/SimReaderState.h"
#include "sim/readers/SimSwipeReader.h"

namespace lumo::sim {
namespace {

namespace fs = std::filesystem;
using Bytes = SimReaderState::Bytes;

const Bytes kInitialKsn = {0xFF, 0xFF, 0x98, 0x76, 0x54, 0x32, 0x10, 0xE0, 0x00, 0x00};

uint32_t counterOf(const Bytes& ksn) {
  return static_cast<uint32_t>(ksn[7] & 0x1F) << 16 | ksn[8] << 8 | ksn[9];
}

TEST(SimReaderState, CountersGoOnFromTheLastRunThroughTheirFile) {
  const fs::path dir = fs::temp_directory_path() / ("reader-state-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string file = (dir / "readers.json.state").string();
  Bytes last;
  {
    SimReaderState run;
    run.useFile(file);
    Bytes ksn = kInitialKsn;
    for (int i = 0; i < 3; ++i) ksn = run.nextKsn(ksn);
    last = ksn;
    EXPECT_EQ(run.nextAtc("6222600110023456789"), 1);
    EXPECT_EQ(run.nextAtc("6222600110023456789"), 2);
  }
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  // The next run's reader starts again from its initial KSN: it goes on after the last one.
  SimReaderState next;
  next.useFile(file);
  const Bytes after = next.nextKsn(kInitialKsn);
  EXPECT_EQ(std::vector<uint8_t>(after.begin(), after.begin() + 7),
            std::vector<uint8_t>(last.begin(), last.begin() + 7));
  EXPECT_GT(counterOf(after), counterOf(last));
  EXPECT_EQ(next.nextAtc("6222600110023456789"), 3);
  EXPECT_EQ(next.nextAtc("6222600110034567890"), 1);
  // Another device's KSN counts on its own.
  Bytes otherDevice = kInitialKsn;
  otherDevice[6] = 0x11;
  EXPECT_EQ(counterOf(next.nextKsn(otherDevice)), 1u);
  next.flush();
  fs::remove_all(dir);
}

// A swipe on the terminal runs on its main thread: the counters reach their file from the state's
// own writer thread, and flush() returns once they are there.
TEST(SimReaderState, TheFileIsWrittenOffTheThreadThatCounts) {
  platform::RunLoop::setMainThread();  // this thread drives the reader, as the terminal's does
  const fs::path dir = fs::temp_directory_path() / ("reader-state-sync-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string file = (dir / "readers.json.state").string();
  const auto before = platform::fileSyncCount();
  SimReaderState state;
  state.useFile(file);
  Bytes ksn = kInitialKsn;
  for (int i = 0; i < 5; ++i) ksn = state.nextKsn(ksn);
  state.nextAtc("6222600110023456789");
  state.flush();
  const auto after = platform::fileSyncCount();
  EXPECT_EQ(after.onMainThread, before.onMainThread);
  EXPECT_GE(after.total, before.total + 1);
  // What flush() waited for is the newest state.
  SimReaderState reread;
  reread.useFile(file);
  EXPECT_EQ(counterOf(reread.nextKsn(kInitialKsn)), counterOf(ksn) + 1);
  EXPECT_EQ(reread.nextAtc("6222600110023456789"), 2);
  reread.flush();
  fs::remove_all(dir);
}

TEST(SimReaderState, WithoutAFileEachReaderCountsFromWhereItStands) {
  SimReaderState memory;
  EXPECT_EQ(memory.nextKsn(kInitialKsn), SimSwipeReader::nextKsn(kInitialKsn));
  EXPECT_EQ(memory.nextKsn(kInitialKsn), SimSwipeReader::nextKsn(kInitialKsn));
}

}  // namespace
}  // namespace lumo::sim
