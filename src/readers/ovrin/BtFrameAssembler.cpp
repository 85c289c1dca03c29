#include "readers/ovrin/BtFrameAssembler.h"

#include "readers/ovrin/OvrinLink.h"

namespace lumo::ovrin {

std::optional<Bytes> makeBtFrame(const Bytes& payload) {
  // Frames are at most 2048 bytes, the sending buffer's size: a longer payload is not sent.
  if (payload.size() > kMaxBtCommandPayload) return std::nullopt;
  Bytes frame{kCommandHead, static_cast<uint8_t>(payload.size() >> 8),
              static_cast<uint8_t>(payload.size() & 0xFF)};
  frame.insert(frame.end(), payload.begin(), payload.end());
  frame.push_back(xorOf(frame.data(), frame.size()));
  return frame;
}

BtFrameAssembler::Result BtFrameAssembler::accept(const Bytes& value) {
  std::lock_guard lock(mutex_);
  if (value.empty()) return {accepting_ ? Outcome::Waiting : Outcome::Dropped, {}};
  if (!accepting_) {
    if (value[0] != kReplyHead) return {Outcome::Dropped, {}};
    if (value.size() < 3) {
      // The length is not known yet (reading it now would run past the value): keep the head and
      // wait for the rest.
      accepting_ = true;
      acceptData_ = value;
      acceptDataSumLen_ = 0;
      return {Outcome::Waiting, {}};
    }
    accepting_ = true;
    acceptData_ = value;
    acceptDataSumLen_ = (static_cast<size_t>(value[1]) << 8 | value[2]) + 4;
  } else {
    // A value running past the frame's end is refused before it is copied: however long it is, it
    // never grows the buffer beyond the frame.
    if (acceptDataSumLen_ != 0 && acceptData_.size() + value.size() > acceptDataSumLen_) {
      clearLocked();
      return {Outcome::LengthError, {}};
    }
    acceptData_.insert(acceptData_.end(), value.begin(), value.end());
    if (acceptDataSumLen_ == 0 && acceptData_.size() >= 3)
      acceptDataSumLen_ = (static_cast<size_t>(acceptData_[1]) << 8 | acceptData_[2]) + 4;
  }
  if (acceptDataSumLen_ == 0) return {Outcome::Waiting, {}};
  if (acceptData_.size() > acceptDataSumLen_) {
    clearLocked();
    return {Outcome::LengthError, {}};
  }
  if (acceptData_.size() < acceptDataSumLen_) return {Outcome::Waiting, {}};
  return finishLocked();
}

BtFrameAssembler::Result BtFrameAssembler::finishLocked() {
  Result r;
  size_t n = acceptData_.size();
  if (xorOf(acceptData_.data(), n - 1) == acceptData_[n - 1]) {
    r.outcome = Outcome::Frame;
    r.frame = std::move(acceptData_);
  } else {
    r.outcome = Outcome::CheckError;
  }
  clearLocked();
  return r;
}

void BtFrameAssembler::reset() {
  std::lock_guard lock(mutex_);
  clearLocked();
}

void BtFrameAssembler::clearLocked() {
  accepting_ = false;
  acceptData_.clear();
  acceptDataSumLen_ = 0;
}

size_t BtFrameAssembler::buffered() const {
  std::lock_guard lock(mutex_);
  return acceptData_.size();
}

bool BtFrameAssembler::inside() const {
  std::lock_guard lock(mutex_);
  return accepting_;
}

}  // namespace lumo::ovrin
