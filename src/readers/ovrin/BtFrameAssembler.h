#pragma once
// The Ovrin link frame on Bluetooth (bytes, both directions): head (0x4D phone to reader, 0x6D
// reader to phone), N (2 bytes, big-endian), N payload bytes, and the exclusive-or of the N+3
// bytes before. A command frame carries at most 2045 payload bytes; a reply frame whatever its
// two length bytes announce (at most 65535 + 4 bytes).
//
// BtFrameAssembler gathers reply frames from notification values as they arrive. A value that
// does not start a frame outside one is dropped; a value running past the frame's end and a
// wrong check byte are reported and the state starts again.
// Whoever owns the link resets it on a disconnect and on a new open, so that a frame broken by
// the link never swallows the next reply.
//
// Threads: any; the state is locked.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace lumo::ovrin {

using Bytes = std::vector<uint8_t>;

// The command frame buffer: its payload is at most kMaxBtFrame - 3 bytes.
inline constexpr size_t kMaxBtFrame = 2048;
inline constexpr size_t kMaxBtCommandPayload = kMaxBtFrame - 3;

// The command frame for `payload`; nullopt for a payload over kMaxBtCommandPayload bytes.
std::optional<Bytes> makeBtFrame(const Bytes& payload);

class BtFrameAssembler {
 public:
  enum class Outcome {
    Waiting,      // more values are needed
    Dropped,      // a value outside a frame that does not start one
    Frame,        // `frame` holds a whole frame, head and check byte included
    LengthError,  // a value ran past the frame's end
    CheckError,   // the check byte is wrong
  };
  struct Result {
    Outcome outcome = Outcome::Waiting;
    Bytes frame;
  };

  Result accept(const Bytes& value);
  void reset();
  bool inside() const;
  // The bytes of the frame being gathered: never more than its announced length allows
  // (65535 + 4), so a frame that does not end holds at most that much.
  size_t buffered() const;

 private:
  Result finishLocked();
  void clearLocked();

  mutable std::mutex mutex_;
  bool accepting_ = false;
  Bytes acceptData_;
  size_t acceptDataSumLen_ = 0;  // N + 4
};

}  // namespace lumo::ovrin
