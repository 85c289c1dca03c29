#pragma once
// The line code an audio-jack reader answers in: a square wave whose level changes twice per bit
// for a bit equal to the previous one and once for a different bit; a preamble of half-length
// intervals, a start marker (half then full interval), the data bits most significant first, then
// a few trailing bits so the receiver's look-ahead can finish the last data bits.
#include <cstdint>
#include <span>
#include <vector>

namespace lumo::sim {

struct ReplyLineOptions {
  double dataRate = 4000.0;      // bit/s
  double sampleRate = 44100.0;   // samples/s
  int16_t amplitude = 32767;     // level of the square wave
  int preambleHalfPeriods = 80;  // the receiver needs at least 50 at 2000 bit/s, 54 at 4000, 56 at 7350
  int trailingBits = 4;
  int leadingSilence = 0;   // samples of silence before the preamble
  int trailingSilence = 0;  // samples of silence after the last bit
};

// Mono 16-bit samples of `data` in the reply line code.
std::vector<int16_t> encodeReplyLine(std::span<const uint8_t> data, const ReplyLineOptions& options = {});

}  // namespace lumo::sim
