#pragma once
// The reader's side of the RuiYu audio link, coded apart from the phone's library:
//  - the phone's commands: square-wave symbols (A: one 1000 Hz cycle = bit 1, B: two 2000 Hz
//    cycles = bit 0), a preamble ending in B A B A B A B A and eight A, the frame least
//    significant bit first; heard here at the jack's rate and read from sign-run lengths;
//  - the phone's calibration tone (500 Hz);
//  - the reader's replies: a head tone of long half-waves, one cycle per bit (low tone for 0,
//    high tone for 1), 9-bit bytes with even parity, then a closing high tone;
//  - the reader's calibration reply: two-frequency bits (0: one half-wave of N, 1: two of N/2).
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace lumo::sim {

struct RuiYuReplyOptions {
  double sampleRate = 44100.0;
  int16_t amplitude = 20000;
  int headHalfWaves = 200;     // the phone needs 9 blocks of 128 samples of head
  int closingHalfWaves = 120;  // the phone needs more than 30 short ones
  bool sineShaped = false;     // each half-wave a half sine (a band-limited line), not a square
};

// A reply frame in the reply line code: head, bytes, closing high tone.
std::vector<int16_t> encodeRuiYuReply(std::span<const uint8_t> bytes, const RuiYuReplyOptions& options = {});
// The closing high tone alone (what the reader holds while it waits for a swipe).
std::vector<int16_t> ruiYuHighTone(size_t samples, const RuiYuReplyOptions& options = {});
// A calibration reply: a head of long half-waves, the bytes two-frequency coded, a tail, at least
// 4400 samples in all at 44100 Hz.
std::vector<int16_t> encodeRuiYuCalibrationReply(std::span<const uint8_t> bytes,
                                                 const RuiYuReplyOptions& options = {});

// Listens to the phone's output as the reader hears it, one sample at a time.
class RuiYuCommandListener {
 public:
  explicit RuiYuCommandListener(double sampleRate = 44100.0);
  struct Heard {
    enum class Kind { Command, CalibrationTone } kind;
    std::vector<uint8_t> bytes;  // Command: the frame
  };
  // Feeds samples; returns what ended with them (a command burst, or a calibration tone that has
  // lasted long enough to answer).
  std::vector<Heard> feed(const int16_t* samples, size_t n);
  // Decodes the half-wave lengths of one burst; nullopt when no whole frame is in it.
  static std::optional<std::vector<uint8_t>> decodeBurst(const std::vector<float>& halfWaves,
                                                         double sampleRate);

 private:
  void endRun();
  double rate_;
  int sign_ = 0;
  float run_ = 0;
  size_t quiet_ = 0;
  double envelope_ = 0;
  std::vector<float> halfWaves_;
  size_t toneRun_ = 0;
  bool toneReported_ = false;
  std::vector<Heard> out_;
};

}  // namespace lumo::sim
