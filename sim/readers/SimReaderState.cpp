#include "sim/readers/SimReaderState.h"

#include <algorithm>
#include <cstdlib>

#include "platform/core/UserDefaults.h"
#include "platform/core/Value.h"
#include "platform/crypto/Crypto.h"
#include "sim/readers/SimSwipeReader.h"

namespace lumo::sim {

using platform::Value;

namespace {

constexpr size_t kKsnBytes = 10;

uint32_t counterOf(const SimReaderState::Bytes& ksn) {
  return static_cast<uint32_t>(ksn[7] & 0x1F) << 16 | static_cast<uint32_t>(ksn[8]) << 8 | ksn[9];
}

// The device part of a KSN as text: everything but the 21-bit counter.
std::string deviceOf(const SimReaderState::Bytes& ksn) {
  SimReaderState::Bytes device(ksn.begin(), ksn.begin() + 8);
  device[7] &= 0xE0;
  return platform::crypto::hexEncode(device, true);
}

SimReaderState::Bytes withCounter(SimReaderState::Bytes ksn, uint32_t counter) {
  ksn[7] = static_cast<uint8_t>((ksn[7] & 0xE0) | ((counter >> 16) & 0x1F));
  ksn[8] = static_cast<uint8_t>((counter >> 8) & 0xFF);
  ksn[9] = static_cast<uint8_t>(counter & 0xFF);
  return ksn;
}

void readCounters(const Value& dict, std::map<std::string, uint32_t>& into) {
  if (!dict.isDict()) return;
  for (const auto& [key, value] : dict.asDict()) {
    const int64_t n = value.asInt();
    if (n > 0 && n <= 0xFFFFFFFF) into[key] = std::max(into[key], static_cast<uint32_t>(n));
  }
}

}  // namespace

SimReaderState& SimReaderState::shared() {
  // Never destroyed: a reader's thread may still count while the process ends, and must find
  // neither a destroyed state nor start a writer then. What is still to be written is written at
  // exit.
  static SimReaderState* state = [] {
    auto* made = new SimReaderState;
    std::atexit([] { shared().flush(); });
    return made;
  }();
  return *state;
}

void SimReaderState::useFile(const std::string& path) {
  std::lock_guard lock(mutex_);
  path_ = path;
  if (path_.empty()) return;
  const auto text = platform::readFile(path_);
  if (!text) return;
  const auto root = Value::parseJson(*text);
  if (!root || !root->isDict()) return;
  readCounters((*root)["ksn"], ksnCounters_);
  readCounters((*root)["atc"], atcs_);
}

SimReaderState::Bytes SimReaderState::nextKsn(const Bytes& ksn) {
  if (ksn.size() != kKsnBytes) return ksn;
  std::lock_guard lock(mutex_);
  // Without a file each reader counts on its own, from where it stands.
  if (path_.empty()) return SimSwipeReader::nextKsn(ksn);
  uint32_t& last = ksnCounters_[deviceOf(ksn)];
  const Bytes from = withCounter(ksn, std::max(last, counterOf(ksn)));
  const Bytes next = SimSwipeReader::nextKsn(from);
  last = counterOf(next);
  saveLocked();
  return next;
}

uint16_t SimReaderState::nextAtc(const std::string& pan) {
  std::lock_guard lock(mutex_);
  uint32_t& atc = atcs_[pan];
  atc = atc >= 0xFFFF ? 0xFFFF : atc + 1;
  saveLocked();
  return static_cast<uint16_t>(atc);
}

void SimReaderState::clearForTests() {
  std::lock_guard lock(mutex_);
  ksnCounters_.clear();
  atcs_.clear();
}

SimReaderState::~SimReaderState() {
  {
    std::lock_guard lock(writeMutex_);
    stopping_ = true;
  }
  writeChanged_.notify_all();
  if (writer_.joinable()) writer_.join();
}

void SimReaderState::flush() {
  std::unique_lock lock(writeMutex_);
  writeChanged_.wait(lock, [this] { return !pending_ && !writing_; });
}

void SimReaderState::saveLocked() {
  if (path_.empty()) return;
  Value root;
  root["version"] = 1;
  for (const auto& [device, counter] : ksnCounters_) root["ksn"][device] = static_cast<int64_t>(counter);
  for (const auto& [pan, n] : atcs_) root["atc"][pan] = static_cast<int64_t>(n);
  {
    // A write not started yet is replaced: the newest counters contain every older one.
    std::unique_lock lock(writeMutex_);
    if (stopping_) {
      // Going away: written here, no writer is started any more.
      lock.unlock();
      platform::writeFileAtomically(path_, root.toJsonString(true));
      return;
    }
    pending_ = Write{path_, root.toJsonString(true)};
    if (!writer_.joinable()) writer_ = std::thread([this] { writerLoop(); });
  }
  writeChanged_.notify_all();
}

void SimReaderState::writerLoop() {
  std::unique_lock lock(writeMutex_);
  for (;;) {
    writeChanged_.wait(lock, [this] { return pending_ || stopping_; });
    if (!pending_) return;  // stopping, nothing left to write
    Write write = std::move(*pending_);
    pending_.reset();
    writing_ = true;
    lock.unlock();
    platform::writeFileAtomically(write.path, write.contents);
    lock.lock();
    writing_ = false;
    writeChanged_.notify_all();
  }
}

}  // namespace lumo::sim
