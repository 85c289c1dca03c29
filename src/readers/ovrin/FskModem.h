#pragma once
// The 1200 bit/s FSK modem of the Ovrin audio link: mark (1) 1200 Hz, space (0) 2200 Hz.
//
// `fskencode::Encoder` modulates a command frame (with its MAC) at 16000 Hz, phase-continuous,
// after a preamble of 160 (0, 1) pairs and 80 ones; each byte is a start bit, 8 data bits least
// significant first and a stop bit; three ones close it. Phase and sample carry go on from one
// command to the next.
//
// `fskdecode::Decoder` takes the reply at 8000 Hz: a delay-product discriminator (x[i] x x[i-4])
// with a short smoothing filter, a detector that confirms a signal before measuring the decision
// level on the preamble, then one decision per sample until the signal goes quiet; the decisions
// become bits and bytes, and the first 0x6D that starts a valid reply frame is the result.
// Each object holds all of its state.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace lumo::ovrin {

namespace fskencode {

inline constexpr uint32_t kPlayRate = 16000;
inline constexpr size_t kMaxSamples = 64001;

class Encoder {
 public:
  // The modulated command frame for the packet's hexadecimal text; empty when the packet is
  // refused (not hexadecimal, or a frame that does not fit the frame or sample buffer).
  std::vector<int16_t> GetCmdData(std::string_view packetHex);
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
inline constexpr double kThreshold = 200000.0;

enum DecodeFlag { kTaken = 0, kReceiving = 1, kReady = 2, kInvalid = 3 };

class Decoder {
 public:
  // The smoothing filter as the reader firmware's phone side has always run it adds its fifth
  // coefficient as a constant; `withLastTap` weights it with p[i] instead (for comparison).
  explicit Decoder(bool withLastTap = false) : withLastTap_(withLastTap) {}

  // 1 accepted, 0 refused (more than kMaxBlock samples; nothing is examined).
  int inputsample(const int16_t* samples, size_t count);
  // Runs the block last accepted; returns the decode flag (kReady: a frame is waiting).
  int getsamples();
  // The frame (first byte 0x6D) when one is ready, else an empty list; the flag becomes kTaken.
  std::vector<uint8_t> GetFskData();
  size_t GetFskDataLen() const { return frameLen_; }

  // Bursts dropped for passing a capacity (decisions, bits, bytes) or failing the frame check.
  uint32_t overruns() const { return overruns_; }
  uint32_t invalidFrames() const { return invalid_; }

  // Exposed for tests: runs of decisions to bits, and bits to bytes.
  static std::vector<uint8_t> decodebyte(const std::vector<uint8_t>& decisions);
  static std::vector<uint8_t> getrecdata(const std::vector<uint8_t>& bits);

 private:
  void decode(int16_t x);
  double absMean(size_t count) const;
  void endFrame();
  void resetDetector();

  static constexpr size_t kRing = 128;
  bool withLastTap_;
  std::vector<int16_t> block_;
  bool pending_ = false;
  // Histories (ring buffers indexed by the absolute sample number).
  int16_t x_[kRing] = {};
  int64_t p_[kRing] = {};
  int64_t y_[kRing] = {};
  uint64_t n_ = 0;  // samples examined so far
  int status_ = 0;
  uint64_t start_ = 0;
  int64_t average_ = 0;
  std::vector<uint8_t> decisions_;
  bool overrun_ = false;
  int flag_ = kTaken;
  std::vector<uint8_t> frame_;
  size_t frameLen_ = 0;
  uint32_t overruns_ = 0;
  uint32_t invalid_ = 0;
};

}  // namespace fskdecode

}  // namespace lumo::ovrin
