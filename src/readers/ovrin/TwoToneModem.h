#pragma once
// The two two-tone modems of the Ovrin audio link, 1000 bit/s and 4000 bit/s. A 1 is one cycle of
// the lower tone, a 0 two cycles of the double tone, as a square wave; bytes are framed with a
// start bit 0, 8 data bits least significant first and a stop bit 1.
//
// `ToneEncoder` modulates a command frame (1000 bit/s at 16000 Hz, 4000 bit/s at 32000 Hz): 64
// samples of silence, 100 ones, the frame, three ones. The receivers run a `ToneReceiver` (matched
// filters for both tones, a bit clock that follows the edges, decisions at the bit centres), so
// square and sine-shaped tones alike are read. They stand in for the zero-crossing detectors
// (`decode`, `ovrin_4k_decode`, with their thresholds and half-wave tables): matched-filter tone
// receivers are an earlier decision, for noisy recordings. `F2fDecoder` takes the 1000 bit/s
// reply at 8000 Hz; `Ovrin4kDecoder` the 4000 bit/s one at 32000 Hz and queues what it decodes.
// Each object holds all of its state in place of process-wide state; the 4000 bit/s receiver's
// operations keep their ovrin_4k_ names as methods of its object.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string_view>
#include <vector>

#include "readers/ovrin/ToneReceiver.h"

namespace lumo::ovrin {

class ToneEncoder {
 public:
  static constexpr size_t kMaxSamples = 64000;
  explicit ToneEncoder(bool fourK) : fourK_(fourK) {}

  uint32_t playRate() const { return fourK_ ? 32000 : 16000; }
  // The modulated command frame for the packet's hexadecimal text; empty when refused. The 4000
  // bit/s encoder's GetCmdData is ovrin_4k_GetCmdData (and GetPlayData, SetOneBit its
  // ovrin_4k_GetPlayData, ovrin_4k_SetOneBit): one class for both rates, as each encoder object
  // keeps its own phase and carry (an earlier decision). The sample count, playbuffer_pos or
  // ovrin_4k_playbuffer_pos, is the returned buffer's size.
  std::vector<int16_t> GetCmdData(std::string_view packetHex);
  // 64 + (sample rate / bit rate) x (103 + 10 n) samples; empty when over kMaxSamples.
  std::vector<int16_t> GetPlayData(const uint8_t* bytes, size_t count);

 private:
  void SetOneBit(int bit, std::vector<int16_t>& out);
  bool fourK_;
  double phase_ = 0;
  double carry_ = 0.01;
};

// Reading a recording by its zero crossings instead: half-wave lengths to bits by run rules
// (long half-waves a 1, short a 0, 3 samples ambiguous). The receivers read tones, not these:
// matched-filter tone receivers are an earlier decision, for noisy recordings.
std::vector<uint8_t> decodebyte(const std::vector<uint8_t>& halfWaves);
std::vector<uint8_t> ovrin_4k_decodebyte(std::vector<uint8_t> halfWaves);
// Bits to bytes; `restartAfterOnes` starts the byte buffer over when more than 19 ones in a row
// (the last byte's trailing ones and its stop bit count) precede a start bit (the 4000 bit/s
// receiver's ovrin_4k_getrecdata, which differs in that rule alone).
std::vector<uint8_t> getrecdata(const std::vector<uint8_t>& bits, bool restartAfterOnes, size_t maxBytes);

class F2fDecoder {
 public:
  static constexpr size_t kMaxBlock = 2048;
  static constexpr size_t kMaxFrame = 500;
  enum Flag { kWait = 0, kDecoding = 1, kValid = 2, kInvalid = 3 };

  F2fDecoder();
  int inputsample(const int16_t* samples, size_t count);
  // Runs the block last accepted; kValid when a frame is in `f2f_res()` (one per call: a second
  // frame of the same block comes with the next call), kInvalid when a burst held no valid frame.
  int getsamples();
  const std::vector<uint8_t>& f2f_res() const { return frame_; }
  size_t f2f_res_len() const { return frame_.size(); }
  uint32_t overruns() const { return overruns_; }

 private:
  struct Outcome {
    int flag;
    std::vector<uint8_t> frame;
  };
  ToneReceiver receiver_;
  ReplyCollector collector_;
  std::vector<int16_t> block_;
  bool pending_ = false;
  std::deque<Outcome> outcomes_;
  std::vector<uint8_t> frame_;
  uint32_t overruns_ = 0;
};

class Ovrin4kDecoder {
 public:
  static constexpr size_t kMaxBlock = 8192;
  static constexpr size_t kMaxFrame = 500;
  static constexpr size_t kQueueBytes = 1024;

  Ovrin4kDecoder();
  int ovrin_4k_inputsample(const int16_t* samples, size_t count);
  void ovrin_4k_getsamples();
  // The oldest queued entry: 2 valid (its bytes in `ovrin_4k_f2f_res()`), 3 invalid, -1 none queued.
  int ovrin_4k_GetFskData();
  const std::vector<uint8_t>& ovrin_4k_f2f_res() const { return frame_; }
  size_t ovrin_4k_f2f_res_len() const { return frame_.size(); }
  uint32_t overruns() const { return overruns_; }

 private:
  struct Entry {
    int status;
    std::vector<uint8_t> data;
  };
  void queue(Entry e);
  ToneReceiver receiver_;
  ReplyCollector collector_;
  std::vector<int16_t> block_;
  bool pending_ = false;
  std::deque<Entry> queue_;
  size_t queuedBytes_ = 0;
  std::vector<uint8_t> frame_;
  uint32_t overruns_ = 0;
};

}  // namespace lumo::ovrin
