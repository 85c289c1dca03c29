#pragma once
// What the simulated readers must remember between runs, as a real reader and a real card do:
// each reader's KSN transaction counter (by the device part of its KSN) and each chip card's
// application transaction counter (ATC, by card number). Kept in one small JSON file beside the
// reader file ("<reader file>.state", mode 0600, rewritten atomically at each step): the counters
// belong to the devices the reader file describes, whichever app home or program drives them,
// and a new reader file (new keys) starts from fresh counters. Without a file (unit tests) the
// counters live in memory only. The file is written by a thread of its own, the newest counters
// only, so the thread driving a reader (the terminal's main thread) never waits for the disk; what
// is still to be written is written before the state goes away (at the end of the process).
//
//   SimReaderState::shared().useFile(readerFilePath + ".state");
//   ksn_ = SimReaderState::shared().nextKsn(ksn_);      // never one handed out before
//   uint16_t atc = SimReaderState::shared().nextAtc(card.pan);
//
// Threads: any; the state is guarded.
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace lumo::sim {

class SimReaderState {
 public:
  using Bytes = std::vector<uint8_t>;
  static SimReaderState& shared();

  SimReaderState() = default;
  // Writes what is still to be written.
  ~SimReaderState();
  SimReaderState(const SimReaderState&) = delete;
  SimReaderState& operator=(const SimReaderState&) = delete;

  // Reads the counters kept in `path` (none when it does not exist yet) and keeps them there from
  // now on; an empty path keeps them in memory. Counters already in memory are kept when higher.
  void useFile(const std::string& path);
  const std::string& file() const { return path_; }

  // The KSN after `ksn` and, with a file, after every KSN of the same device handed out before
  // (a 10-byte KSN, its low 21 bits the counter); `ksn` unchanged when it is not 10 bytes.
  Bytes nextKsn(const Bytes& ksn);
  // The card's next ATC (1 for a card never used), counting up from the last one handed out.
  uint16_t nextAtc(const std::string& pan);
  // Forgets every counter (tests); the file is left as it is.
  void clearForTests();
  // Returns once every change made so far is in the file.
  void flush();

 private:
  struct Write {
    std::string path;
    std::string contents;
  };
  void saveLocked();
  void writerLoop();
  mutable std::mutex mutex_;
  std::string path_;
  std::map<std::string, uint32_t> ksnCounters_;
  std::map<std::string, uint32_t> atcs_;

  // The writer: the newest contents waiting to be written, and whether a write is under way.
  std::mutex writeMutex_;
  std::condition_variable writeChanged_;
  std::optional<Write> pending_;
  bool writing_ = false;
  bool stopping_ = false;
  std::thread writer_;
};

}  // namespace lumo::sim
