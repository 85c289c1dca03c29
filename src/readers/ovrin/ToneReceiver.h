#pragma once
// The receiving half of the Ovrin audio link's line codes (1200 bit/s FSK, two-tone 1000 and 4000
// bit/s): each is an asynchronous serial line (start bit 0, 8 data bits least significant first,
// stop bit 1) whose 1 is one tone and whose 0 another, behind a preamble of ones.
//
// `ToneReceiver` recovers the bytes the way a software modem does:
//  - the DC is followed and taken off;
//  - two matched filters, one bit long, correlate the line with each tone (sliding complex sums);
//    their energies give a decision value in [-1, 1] per sample (+1: the 1 tone);
//  - a burst starts with a run of ones at a level well above the learnt noise floor, and the
//    first edge from a 1 to a 0 confirmed by a 0 at the middle of that bit (the start bit);
//  - a bit clock then runs through the burst: each bit is decided at its centre, and each edge
//    between two different bits (its zero crossing, interpolated) pulls the clock's phase and
//    period towards the sender's;
//  - the bits are read as bytes; more than 19 ones in a row (a new preamble, or the line left
//    idle) or the level falling far below the burst's end the burst.
// The decision never depends on the absolute level, so gain, square or sine-shaped tones and a
// clock off by a few per cent do not matter.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumo::ovrin {

struct ToneLine {
  double sampleRate;
  double bitRate;
  double markHz;   // the tone of a 1
  double spaceHz;  // the tone of a 0
};

class ToneReceiver {
 public:
  enum class Event { None, Byte, BurstEnd };

  explicit ToneReceiver(const ToneLine& line);
  // One recorded sample; what it completed (the byte is in `byte()`).
  Event push(int16_t x);
  uint8_t byte() const { return byte_; }
  bool inBurst() const { return locked_; }
  void reset();

 private:
  struct Correlator {
    std::vector<float> cosTable, sinTable;
    size_t at = 0;
    double re = 0, im = 0;
    std::vector<double> ringRe, ringIm;
  };
  void setUpCorrelator(Correlator& c, double hz) const;
  double decisionAt(double t) const;
  void hunt(float d);
  void lock(double startCentre);
  Event decideBit();
  Event endBurst();

  static constexpr size_t kHistory = 256;
  ToneLine line_;
  double bit_;  // nominal samples per bit
  size_t window_;
  Correlator mark_, space_;
  double dc_ = 0;
  double dcRate_;
  double power_ = 0;  // smoothed tone power
  double powerRate_;
  double floor_;  // learnt noise floor of the tone power
  double minPower_;
  float history_[kHistory] = {};
  uint64_t n_ = 0;
  // Hunting for a start bit.
  size_t markRun_ = 0;
  uint64_t armedAt_ = 0;
  bool armed_ = false;
  float previous_ = 0;
  double candidate_ = -1;
  // The bit clock of a burst.
  bool locked_ = false;
  double burstPower_ = 0;
  double centre_ = 0, period_ = 0;
  double previousCentre_ = 0;
  int previousBit_ = 1;
  enum class Uart { Idle, Data, Stop } uart_ = Uart::Idle;
  int bits_ = 0;
  uint8_t value_ = 0;
  int ones_ = 0;
  uint8_t byte_ = 0;
};

// The bytes of one burst and the reply frame in them: the first 0x6D, its LEN, and the check byte
// once LEN + 4 bytes are in (a second frame in the same burst is not looked for). What a burst
// without a frame was is said when it ends.
class ReplyCollector {
 public:
  enum class Result { None, Valid, Invalid, Overrun, Ignored };
  // `ignoreUpTo`: a burst of that many bytes or fewer without a frame is no error.
  ReplyCollector(size_t maxBytes, size_t ignoreUpTo) : maxBytes_(maxBytes), ignoreUpTo_(ignoreUpTo) {}
  // Valid: the frame is in `frame`; Invalid: its check byte is wrong.
  Result onByte(uint8_t b, std::vector<uint8_t>& frame);
  // Overrun (more than maxBytes, and no valid frame), Invalid (more than ignoreUpTo bytes and no
  // frame), Ignored, or None (the burst's frame was already told).
  Result onBurstEnd();

 private:
  size_t maxBytes_, ignoreUpTo_;
  std::vector<uint8_t> bytes_;
  size_t count_ = 0;
  long head_ = -1;
  bool told_ = false, valid_ = false;
};

// One recorded sample through a receiver and its collector: what became of the burst's frame.
ReplyCollector::Result receiveSample(ToneReceiver& receiver, ReplyCollector& collector, int16_t x,
                                     std::vector<uint8_t>& frame);

}  // namespace lumo::ovrin
