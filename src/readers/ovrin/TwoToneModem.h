#pragma once
// The two two-tone modems of the Ovrin audio link, 1000 bit/s and 4000 bit/s. A 1 is one cycle of
// the lower tone, a 0 two cycles of the double tone, as a square wave; bytes are framed with a
// start bit 0, 8 data bits least significant first and a stop bit 1.
//
// `ToneEncoder` modulates a command frame (1000 bit/s at 16000 Hz, 4000 bit/s at 32000 Hz): 64
// samples of silence, 100 ones, the frame, three ones. The receivers work on zero crossings: the
// lengths of the half-waves (long: a 1, short: a 0, 3 samples ambiguous) become bits and bytes.
// `F2fDecoder` takes the 1000 bit/s reply at 8000 Hz; `Ovrin4kDecoder` the 4000 bit/s one at
// 32000 Hz and queues what it decodes. Each object holds all of its state.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string_view>
#include <vector>

namespace lumo::ovrin {

class ToneEncoder {
 public:
  static constexpr size_t kMaxSamples = 64000;
  explicit ToneEncoder(bool fourK) : fourK_(fourK) {}

  uint32_t playRate() const { return fourK_ ? 32000 : 16000; }
  // The modulated command frame for the packet's hexadecimal text; empty when refused.
  std::vector<int16_t> GetCmdData(std::string_view packetHex);
  // 64 + (sample rate / bit rate) x (103 + 10 n) samples; empty when over kMaxSamples.
  std::vector<int16_t> GetPlayData(const uint8_t* bytes, size_t count);

 private:
  void SetOneBit(int bit, std::vector<int16_t>& out);
  bool fourK_;
  double phase_ = 0;
  double carry_ = 0.01;
};

// Half-wave lengths to bits, shared by both receivers' rules. Exposed for tests.
std::vector<uint8_t> f2fDecodeByte(const std::vector<uint8_t>& halfWaves);
std::vector<uint8_t> ovrin4kDecodeByte(std::vector<uint8_t> halfWaves);
// Bits to bytes; `restartAfterOnes` starts the byte buffer over when more than 19 ones precede a
// start bit (the 4000 bit/s receiver).
std::vector<uint8_t> toneRecData(const std::vector<uint8_t>& bits, bool restartAfterOnes, size_t maxBytes);

// What both receivers share: the block window, detection and half-wave measurement.
class ToneDetector {
 public:
  enum class Flag { None, Started, Ended };
  ToneDetector(bool fourK);
  // The half-wave ended by this sample (0: none).
  int decode(int16_t x);
  Flag signal() const { return signal_; }
  void reset();

 private:
  enum class State { Idle, Start, HeadDelay, Signal };
  int16_t at(uint64_t k) const { return ring_[k % kRing]; }
  double absMean(uint64_t from, uint64_t to) const;
  static constexpr uint64_t kRing = 64;
  bool fourK_;
  double floor_;
  double threshold_;
  int16_t ring_[kRing] = {};
  uint64_t n_ = 0;
  State state_ = State::Idle;
  uint64_t start_ = 0;
  uint64_t lastCrossing_ = 0;
  Flag signal_ = Flag::None;
  int loud_ = 0;
  uint64_t lastSignChange_ = 0;
};

class F2fDecoder {
 public:
  static constexpr size_t kMaxBlock = 2048;
  static constexpr size_t kMaxHalfWaves = 16000;
  static constexpr size_t kMaxBits = 5000;
  static constexpr size_t kMaxFrame = 500;
  enum Flag { kWait = 0, kDecoding = 1, kValid = 2, kInvalid = 3 };

  F2fDecoder() : detector_(false) {}
  int inputsample(const int16_t* samples, size_t count);
  // Runs the block last accepted; kValid when a frame is in `f2f_res()`.
  int getsamples();
  const std::vector<uint8_t>& f2f_res() const { return frame_; }
  uint32_t overruns() const { return overruns_; }

 private:
  void finish();
  ToneDetector detector_;
  std::vector<int16_t> block_;
  bool pending_ = false;
  std::vector<uint8_t> halfWaves_;
  bool overrun_ = false;
  int flag_ = kWait;
  std::vector<uint8_t> frame_;
  uint32_t overruns_ = 0;
};

class Ovrin4kDecoder {
 public:
  static constexpr size_t kMaxBlock = 8192;
  static constexpr size_t kMaxHalfWaves = 16000;
  static constexpr size_t kMaxBits = 16000;
  static constexpr size_t kMaxFrame = 500;
  static constexpr size_t kQueueBytes = 1024;

  Ovrin4kDecoder() : detector_(true) {}
  int inputsample(const int16_t* samples, size_t count);
  void getsamples();
  // The oldest queued entry: 2 valid (its bytes in `f2f_res()`), 3 invalid, -1 none queued.
  int GetFskData();
  const std::vector<uint8_t>& f2f_res() const { return frame_; }
  uint32_t overruns() const { return overruns_; }

 private:
  struct Entry {
    int status;
    std::vector<uint8_t> data;
  };
  void finish();
  void queue(Entry e);
  ToneDetector detector_;
  std::vector<int16_t> block_;
  bool pending_ = false;
  std::vector<uint8_t> halfWaves_;
  bool overrun_ = false;
  std::deque<Entry> queue_;
  size_t queuedBytes_ = 0;
  std::vector<uint8_t> frame_;
  uint32_t overruns_ = 0;
};

}  // namespace lumo::ovrin
