#include "foundation/records/TransLogo.h"

#include <fmt/format.h>

#include <deque>
#include <mutex>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/core/Log.h"
#include "platform/core/RunLoop.h"
#include "platform/core/Singletons.h"
#include "platform/core/UserDefaults.h"

namespace lumo {

namespace {

// Guarded by the class's region.
struct Reservation {
  bool known = false;      // false: read the stored counter first
  int64_t next = 1;        // the next serial to hand out
  int64_t end = 0;         // the end of the reserved blocks, as stored
  int64_t durableEnd = 0;  // the part of it known to be on disk
  struct Block {
    int64_t end;
    uint64_t changes;  // the defaults change that stored it
  };
  std::deque<Block> writing;  // stored ends not yet known to be on disk, oldest first
  struct Waiting {
    uint64_t changes;  // on disk from this change count on, the work's serials are safe
    std::function<void()> use;
  };
  std::vector<Waiting> waiting;
  bool watching = false;  // a whenWritten() is outstanding
  uint64_t generation = 0;
};

std::recursive_mutex& region() {
  return platform::ClassLock::of("RQPOSManager");
}

Reservation& state();

void resetState() {
  std::lock_guard lock(region());
  Reservation& r = state();
  // Work waiting for a write of an earlier test is dropped with it.
  if (r.watching) platform::Clock::endExternalWork();
  r = Reservation{false, 1, 0, 0, {}, {}, false, r.generation + 1};
}

Reservation& state() {
  static Reservation* r = [] {
    platform::Singletons::registerReset("TransLogo", resetState);
    return new Reservation();
  }();
  return *r;
}

// Learns which stored ends have reached the disk.
void refresh(Reservation& r) {
  const uint64_t written = platform::UserDefaults::standard().writtenChanges();
  while (!r.writing.empty() && r.writing.front().changes <= written) {
    r.durableEnd = std::max(r.durableEnd, r.writing.front().end);
    r.writing.pop_front();
  }
}

void storeEnd(Reservation& r, int64_t end, bool urgent) {
  auto& defaults = platform::UserDefaults::standard();
  defaults.set(kTransLogoKey, end);
  r.end = end;
  r.writing.push_back(Reservation::Block{end, defaults.changes()});
  if (urgent) defaults.whenWritten([](bool) {});
}

void watch(Reservation& r);

// Main loop, after a write: the work whose serials are now on disk runs.
void written(uint64_t generation, bool ok) {
  std::vector<std::function<void()>> ready;
  {
    std::lock_guard lock(region());
    Reservation& r = state();
    if (r.generation != generation) return;
    r.watching = false;
    platform::Clock::endExternalWork();
    if (!ok) LOG_WARN("TransLogo", "the serial block could not be written; going on without it");
    const uint64_t written = platform::UserDefaults::standard().writtenChanges();
    std::erase_if(r.waiting, [&](Reservation::Waiting& w) {
      if (ok && w.changes > written) return false;
      ready.push_back(std::move(w.use));
      return true;
    });
    refresh(r);
    if (!r.waiting.empty()) watch(r);
  }
  for (auto& use : ready) use();
}

void watch(Reservation& r) {
  r.watching = true;
  platform::Clock::beginExternalWork();
  const uint64_t generation = r.generation;
  platform::UserDefaults::standard().whenWritten([generation](bool ok) {
    platform::RunLoop::main().post([generation, ok] { written(generation, ok); });
  });
}

}  // namespace

std::string TransLogo::getTransLogo() {
  // The read and the increment inside the region too: two threads taking a serial at once (a
  // request from the container's background thread) would otherwise both get the same one.
  std::lock_guard lock(region());
  Reservation& r = state();
  const int64_t stored = platform::UserDefaults::standard().integer(kTransLogoKey, 0);
  if (!r.known || stored != r.end) {
    const uint64_t generation = r.generation;
    const bool watching = r.watching;
    auto waiting = std::move(r.waiting);
    r = Reservation{true, stored + 1, stored, stored, {}, std::move(waiting), watching, generation};
  }
  refresh(r);
  // "Trans_Logo" holds the end of reserved blocks, not each serial (the speed issue's decision: a
  // forced disk write per serial stalled every request); serials still only grow, with a gap of the
  // unused rest of a block after a restart.
  // A new block when the reserved ones are used up (its end is written at once) and the next one
  // when half of the current block is used (written with the other changes).
  if (r.next > r.end) storeEnd(r, r.next + kBlock - 1, true);
  const int64_t serial = r.next++;
  if (r.end - serial < kBlock / 2) storeEnd(r, r.end + kBlock, false);
  return fmt::format("{:06d}", serial);
}

void TransLogo::setTransLogo(int64_t value) {
  std::lock_guard lock(region());
  auto& defaults = platform::UserDefaults::standard();
  defaults.set(kTransLogoKey, value);
  // A counter set by hand goes to disk at once, on the defaults' writer thread (nobody waits).
  defaults.whenWritten([](bool ok) {
    if (!ok) LOG_WARN("TransLogo", "the serial counter could not be written to disk");
  });
  Reservation& r = state();
  r.known = true;
  r.next = value + 1;
  r.end = value;
  r.durableEnd = value;
  r.writing.clear();
}

void TransLogo::whenSafe(std::function<void()> use) {
  {
    std::lock_guard lock(region());
    Reservation& r = state();
    refresh(r);
    if (r.next - 1 > r.durableEnd) {
      r.waiting.push_back(Reservation::Waiting{platform::UserDefaults::standard().changes(), std::move(use)});
      if (!r.watching) watch(r);
      return;
    }
  }
  use();
}

}  // namespace lumo
