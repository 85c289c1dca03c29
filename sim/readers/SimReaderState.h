#pragma once
// What the simulated readers must remember between runs, as a real reader and a real card do:
// each reader's KSN transaction counter (by the device part of its KSN) and each chip card's
// application transaction counter (ATC, by card number). Kept in one small JSON file beside the
// reader file ("<reader file>.state", mode 0600, rewritten atomically at each step): the counters
// belong to the devices the reader file describes, whichever app home or program drives them,
// and a new reader file (new keys) starts from fresh counters. Without a file (unit tests) the
// counters live in memory only.
//
//   SimReaderState::shared().useFile(readerFilePath + ".state");
//   ksn_ = SimReaderState::shared().nextKsn(ksn_);      // never one handed out before
//   uint16_t atc = SimReaderState::shared().nextAtc(card.pan);
//
// Threads: any; the state is guarded.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace lumo::sim {

class SimReaderState {
 public:
  using Bytes = std::vector<uint8_t>;
  static SimReaderState& shared();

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

 private:
  void saveLocked();
  mutable std::mutex mutex_;
  std::string path_;
  std::map<std::string, uint32_t> ksnCounters_;
  std::map<std::string, uint32_t> atcs_;
};

}  // namespace lumo::sim
