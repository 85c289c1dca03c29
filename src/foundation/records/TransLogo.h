#pragma once
// The transaction serial: a counter kept in the user defaults under "Trans_Logo". Each payment,
// balance enquiry and every server request that brings no serial of its own takes the next one.
// The reader manager's getTransLogo/setTransLogo are these operations.
//
// A serial never repeats, even after a crash, and taking one costs no disk write: serials are
// reserved in blocks of kBlock. "Trans_Logo" holds the end of the reserved blocks; the serials of
// a block are handed out from memory. The next block is reserved when half of the current one is
// used, so its end is usually on disk before its first serial is taken. A serial may leave the
// process (be posted, handed to a reader) only once its block's end is on disk: whenSafe() runs
// work at that point, at once in the usual case, otherwise right after the background write (the
// first serial of a process waits for it). Nobody waits for the disk on the main loop. A process
// that ends skips the unused rest of its block. When "Trans_Logo" changes behind the counter's back
// (restored defaults, a test), counting goes on from the stored value.
#include <cstdint>
#include <functional>
#include <string>

namespace lumo {

inline constexpr const char* kTransLogoKey = "Trans_Logo";

class TransLogo {
 public:
  static constexpr int64_t kBlock = 100;

  // The next serial as "%06d": the stored counter (0 when absent) plus one the first time.
  static std::string getTransLogo();
  // Stores the counter inside the class's region and writes it to disk without delay; the next
  // serial is value + 1.
  static void setTransLogo(int64_t value);
  // Runs `use` once every serial handed out so far is safe to use outside the process: at once
  // when they are (on the calling thread), otherwise on the main loop after the background write.
  // The wait counts as work outside the run loops (Clock::ExternalWork).
  static void whenSafe(std::function<void()> use);
};

}  // namespace lumo
