#pragma once
// The 1200 bit/s FSK modem of the Ovrin audio link: mark (1) 1200 Hz, space (0) 2200 Hz.
//
// `fskencode::Encoder` modulates a command frame (with its MAC) at 16000 Hz, phase-continuous,
// after a preamble of 160 (0, 1) pairs and 80 ones; each byte is a start bit, 8 data bits least
// significant first and a stop bit; three ones close it. Phase and sample carry go on from one
// command to the next.
//
// `fskdecode::Decoder` takes the reply at 8000 Hz through a `ToneReceiver` (matched filters for
// both tones, a bit clock that follows the edges, decisions at the bit centres); the first 0x6D
// of a burst that starts a reply frame with a right check byte is the result, handed over as soon
// as its last byte is in. Each object holds all of its state. This receiver stands in for the
// per-sample delay-product detector with its fixed level threshold by an earlier decision, taken
// for recordings with noise, another level and a drifting clock (MEASUREMENTS.md, the audio
// readers' decoders under noise).
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string_view>
#include <vector>

#include "readers/ovrin/ToneReceiver.h"

namespace lumo::ovrin {

namespace fskencode {

inline constexpr uint32_t kPlayRate = 16000;
inline constexpr size_t kMaxSamples = 64001;

class Encoder {
 public:
  // The modulated command frame for the packet's hexadecimal text, with the link MAC unless
  // `withMac` is false; empty when the packet is refused (not hexadecimal, or a frame that does
  // not fit the frame or sample buffer).
  std::vector<int16_t> GetCmdData(std::string_view packetHex, bool withMac = true);
  // The modulation of `count` frame bytes; empty when it would pass kMaxSamples.
  std::vector<int16_t> GetPlayData(const uint8_t* bytes, size_t count);
  // The samples of a frame of `count` bytes, given the current carry.
  static size_t samplesFor(size_t count);

 private:
  void SetOneBit(int bit, std::vector<int16_t>& out);
  double phase_ = 0;
  double carry_ = 0;
};

}  // namespace fskencode

namespace fskdecode {

inline constexpr uint32_t kRecordRate = 8000;
inline constexpr size_t kMaxBlock = 2048;
inline constexpr size_t kMaxDecisions = 35000;
inline constexpr size_t kMaxBits = 5000;
inline constexpr size_t kMaxBytes = 500;
// Frames decoded and not yet taken: the receive path takes one per block, and a block holds less
// than one burst, so more waiting means nobody takes them; the oldest go.
inline constexpr size_t kMaxReady = 8;

enum DecodeFlag { kTaken = 0, kReceiving = 1, kReady = 2, kInvalid = 3 };

class Decoder {
 public:
  Decoder();

  // 1 accepted, 0 refused (more than kMaxBlock samples; nothing is examined).
  int inputsample(const int16_t* samples, size_t count);
  // Runs the block last accepted; returns the decode flag (kReady: a frame is waiting, kInvalid:
  // a burst ended without a valid frame, kReceiving: inside a burst).
  int getsamples();
  // The oldest waiting frame (first byte 0x6D), else an empty list. At most kMaxReady wait.
  std::vector<uint8_t> GetFskData();
  size_t waitingFrames() const { return ready_.size(); }
  size_t GetFskDataLen() const { return frameLen_; }

  // Bursts dropped for passing the byte capacity, or for holding no frame with a right check byte,
  // and frames dropped for waiting past kMaxReady.
  uint32_t overruns() const { return overruns_; }
  uint32_t invalidFrames() const { return invalid_; }

  // Reading per-sample decisions instead of bit centres: runs of decisions to bits (a run of k
  // gives round(k x 1200 / 8000) bits, a run too short for one is added to the next, the last is
  // left out), and bits to bytes (a 0 starts a byte, 8 bits least significant first, the stop
  // bit skipped). The decoder itself does not use them.
  static std::vector<uint8_t> decodebyte(const std::vector<uint8_t>& decisions);
  static std::vector<uint8_t> getrecdata(const std::vector<uint8_t>& bits);

 private:
  ToneReceiver receiver_;
  ReplyCollector collector_;
  std::vector<int16_t> block_;
  bool pending_ = false;
  std::deque<std::vector<uint8_t>> ready_;
  size_t frameLen_ = 0;
  uint32_t overruns_ = 0;
  uint32_t invalid_ = 0;
};

}  // namespace fskdecode

}  // namespace lumo::ovrin
