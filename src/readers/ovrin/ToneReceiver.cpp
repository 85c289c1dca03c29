/*
 * Turns recorded samples into serial bytes and picks one reply frame out of each burst. push()
 * updates both tone correlators, the power and the decision history on each sample, then either
 * lets hunt() look for a start bit or, once lock() has started the bit clock, lets decideBit()
 * read bits until endBurst() goes back to hunting. receiveSample() hands the resulting events to a
 * ReplyCollector, which checks the frame. Both objects carry state from sample to sample, so a
 * pair needs the samples of one stream in order, without gaps.
 */
#include "readers/ovrin/ToneReceiver.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "readers/ovrin/OvrinLink.h"

namespace lumo::ovrin {

namespace {

constexpr double kMinAmplitude = 400;     // quieter tones are not a signal
constexpr float kArmLevel = 0.3f;         // a confident 1
constexpr float kStartLevel = 0.0f;       // a 0 in the middle of the start bit
constexpr double kArmBits = 3;            // ones before a start bit
constexpr int kMaxOnes = 19;              // more ones in a row end the burst
constexpr double kPhaseGain = 0.25;       // share of an edge's timing error taken by the clock
constexpr double kPeriodGain = 0.02;      // and by its period
constexpr double kMaxPeriodError = 0.05;  // the period stays within 5 % of the nominal one
constexpr double kBurstDrop = 1.0 / 8;    // the level falling to this share of the burst's ends it

}  // namespace

// The rates are shares per sample: the DC settles over 10 ms and the tone power over two bits, so
// 1000 bit/s at 8000 Hz gives 1/80 and 1/16. Half the squared amplitude is a sine's power, the
// scale power_ uses, so amplitude 400 becomes 80000.
ToneReceiver::ToneReceiver(const ToneLine& line)
    : line_(line),
      bit_(line.sampleRate / line.bitRate),
      window_(static_cast<size_t>(std::lround(line.sampleRate / line.bitRate))),
      dcRate_(1.0 / (0.01 * line.sampleRate)),
      powerRate_(1.0 / (2 * line.sampleRate / line.bitRate)),
      floor_(kMinAmplitude * kMinAmplitude / 2),
      minPower_(kMinAmplitude * kMinAmplitude / 2) {
  setUpCorrelator(mark_, line.markHz);
  setUpCorrelator(space_, line.spaceHz);
}

void ToneReceiver::setUpCorrelator(Correlator& c, double hz) const {
  // One period of the tone's phasor at the sample rate (whole numbers of hertz).
  const auto rate = static_cast<long long>(std::llround(line_.sampleRate));
  const auto f = static_cast<long long>(std::llround(hz));
  // The table holds whole cycles, so its index can wrap without a phase jump: 1000 Hz at 8000 Hz
  // needs 8 entries, 2000 Hz needs 4.
  const auto period = static_cast<size_t>(rate / std::gcd(rate, f));
  c.cosTable.resize(period);
  c.sinTable.resize(period);
  for (size_t k = 0; k < period; ++k) {
    const double phase =
        2 * M_PI * static_cast<double>(f) * static_cast<double>(k) / static_cast<double>(rate);
    c.cosTable[k] = static_cast<float>(std::cos(phase));
    c.sinTable[k] = static_cast<float>(std::sin(phase));
  }
  c.ringRe.assign(window_, 0);
  c.ringIm.assign(window_, 0);
  c.at = 0;
  c.re = c.im = 0;
}

// The bit clock's own fields are left alone because lock() sets them before they are used. No
// BurstEnd is given, so a collector fed by this receiver keeps what it has gathered.
void ToneReceiver::reset() {
  setUpCorrelator(mark_, line_.markHz);
  setUpCorrelator(space_, line_.spaceHz);
  dc_ = 0;
  power_ = 0;
  floor_ = minPower_;
  std::fill(std::begin(history_), std::end(history_), 0.0f);
  n_ = 0;
  markRun_ = 0;
  armedAt_ = 0;
  armed_ = false;
  previous_ = 0;
  candidate_ = -1;
  locked_ = false;
  uart_ = Uart::Idle;
}

// Interpolates between the samples around t. Sample k + 1 must already be in, and t must lie
// within the last kHistory samples, or the ring holds other values.
double ToneReceiver::decisionAt(double t) const {
  const auto k = static_cast<uint64_t>(t);
  const double f = t - static_cast<double>(k);
  return history_[k % kHistory] * (1 - f) + history_[(k + 1) % kHistory] * f;
}

ToneReceiver::Event ToneReceiver::push(int16_t x) {
  ++n_;
  const double y = x - dc_;
  dc_ += (x - dc_) * dcRate_;
  const size_t slot = n_ % window_;
  auto energy = [&](Correlator& c) {
    const double re = y * c.cosTable[c.at], im = -y * c.sinTable[c.at];
    if (++c.at == c.cosTable.size()) c.at = 0;
    // The newest product enters and the one from a window ago leaves, so each sum covers exactly
    // one bit at a constant cost.
    c.re += re - c.ringRe[slot];
    c.im += im - c.ringIm[slot];
    c.ringRe[slot] = re;
    c.ringIm[slot] = im;
    if (slot == 0 && n_ % 4096 < window_) {  // now and then, the sums afresh (no creeping error)
      c.re = std::accumulate(c.ringRe.begin(), c.ringRe.end(), 0.0);
      c.im = std::accumulate(c.ringIm.begin(), c.ringIm.end(), 0.0);
    }
    return c.re * c.re + c.im * c.im;
  };
  const double em = energy(mark_), es = energy(space_);
  const double sum = em + es;
  const double w = static_cast<double>(window_);
  // A sine of amplitude A at the tone gives a sum near (A * w / 2)^2, which this scaling turns
  // into A^2 / 2, comparable with minPower_.
  power_ += (2 * sum / (w * w) - power_) * powerRate_;
  // Dividing by the sum takes the level out. On a silent line the guard avoids a division by zero
  // and gives 0, which decideBit() reads as a 1.
  const float d = sum > 1.0 ? static_cast<float>((em - es) / sum) : 0.0f;
  history_[n_ % kHistory] = d;

  if (!locked_) {
    hunt(d);
    previous_ = d;
    return Event::None;
  }
  previous_ = d;
  // A centre of 20.5 waits for sample 21, since decisionAt() mixes samples 20 and 21.
  if (static_cast<double>(n_) >= std::floor(centre_) + 1) return decideBit();
  if (power_ < burstPower_ * kBurstDrop) return endBurst();
  // Sixteen times slower than power_, so gradual level changes are followed while a sudden drop
  // still stands out.
  burstPower_ += (power_ - burstPower_) * powerRate_ / 16;
  return Event::None;
}

void ToneReceiver::hunt(float d) {
  // The noise floor follows the level down at once and up slowly, and not while a tone is on.
  const bool strong = power_ >= minPower_ && power_ >= 3 * floor_;
  // floor_ never goes below minPower_, so with the factor of 3 a tone needs a power of at least
  // 240000, a sine of amplitude about 693, to count as strong.
  if (power_ < floor_)
    floor_ = std::max(minPower_, floor_ + (power_ - floor_) * powerRate_);
  else if (!strong)
    floor_ += (power_ - floor_) / line_.sampleRate;

  if (strong && d > kArmLevel) {
    // At 8 samples a bit this takes 24 strong samples in a row; each further one renews armedAt_.
    if (++markRun_ >= static_cast<size_t>(kArmBits * bit_)) {
      armed_ = true;
      armedAt_ = n_;
    }
  } else {
    markRun_ = 0;
  }
  // Arming outlasts the last strong 1 by just over a bit, enough for the edge to cross zero; a
  // pending candidate holds it.
  if (armed_ && n_ - armedAt_ > window_ + 1 && candidate_ < 0) armed_ = false;
  if (candidate_ < 0 && armed_ && previous_ > 0 && d <= 0) {
    // The edge of a start bit: its middle is half a bit on.
    candidate_ = static_cast<double>(n_ - 1) + previous_ / (previous_ - d) + bit_ / 2;
  }
  if (candidate_ >= 0 && static_cast<double>(n_) >= std::floor(candidate_) + 1) {
    if (decisionAt(candidate_) < kStartLevel) lock(candidate_);
    candidate_ = -1;
  }
}

// The start bit is already confirmed, so the clock begins at the first data bit, one period on,
// with 0 as the previous bit.
void ToneReceiver::lock(double startCentre) {
  locked_ = true;
  burstPower_ = power_;
  period_ = bit_;
  previousCentre_ = startCentre;
  previousBit_ = 0;
  centre_ = startCentre + period_;
  uart_ = Uart::Data;
  bits_ = 0;
  value_ = 0;
  ones_ = 0;
  armed_ = false;
  markRun_ = 0;
}

// Decides the bit at centre_, corrects the clock if the bit differs from the last one, then steps
// the serial state.
ToneReceiver::Event ToneReceiver::decideBit() {
  const double c = centre_;
  const int bit = decisionAt(c) >= 0 ? 1 : 0;
  double next = c + period_;
  if (bit != previousBit_) {
    // The zero crossing of this edge nearest where the clock expects it.
    const double expected = (previousCentre_ + c) / 2;
    double best = -1, bestDistance = period_;
    const auto last = static_cast<uint64_t>(c) + 1;
    for (auto k = static_cast<uint64_t>(previousCentre_) + 1; k <= last; ++k) {
      const float a = history_[(k - 1) % kHistory], b = history_[k % kHistory];
      // Only crossings that leave the previous bit's sign count; one in the other direction is
      // noise within the bit.
      if ((a >= 0) == (b >= 0) || (a >= 0) != (previousBit_ == 1)) continue;
      const double t = static_cast<double>(k - 1) + a / (a - b);
      if (std::fabs(t - expected) < bestDistance) {
        best = t;
        bestDistance = std::fabs(t - expected);
      }
    }
    if (best >= 0) {
      const double error = best - expected;
      // With centres at 100 and 108 the edge is expected at 104; found at 105, it moves the next
      // centre from 116 to 116.25 and the period from 8 to 8.02.
      next += kPhaseGain * error;
      period_ = std::clamp(period_ + kPeriodGain * error, bit_ * (1 - kMaxPeriodError),
                           bit_ * (1 + kMaxPeriodError));
    }
  }
  previousBit_ = bit;
  previousCentre_ = c;
  centre_ = next;
  switch (uart_) {
    case Uart::Idle:
      if (bit == 0) {
        uart_ = Uart::Data;
        bits_ = 0;
        value_ = 0;
        ones_ = 0;
      } else if (++ones_ > kMaxOnes) {
        const Event e = endBurst();
        // Set after endBurst(), which clears it; the next strong 1 then arms at once.
        markRun_ = static_cast<size_t>(kArmBits * bit_);  // the ones may be the next preamble
        return e;
      }
      return Event::None;
    case Uart::Data:
      value_ = static_cast<uint8_t>(value_ | bit << bits_);
      if (++bits_ == 8) uart_ = Uart::Stop;
      return Event::None;
    case Uart::Stop:
      byte_ = value_;
      uart_ = Uart::Idle;
      // The ones in a row so far: the byte's own trailing ones (sent last), then its stop bit.
      ones_ = 0;
      if (bit) {
        ones_ = 1;
        for (int b = 7; b >= 0 && (value_ >> b & 1); --b) ++ones_;
      }
      return Event::Byte;
  }
  return Event::None;
}

// The filters, DC, power and noise floor run on, so hunting for the next burst starts with settled
// values.
ToneReceiver::Event ToneReceiver::endBurst() {
  locked_ = false;
  uart_ = Uart::Idle;
  candidate_ = -1;
  armed_ = false;
  markRun_ = 0;
  return Event::BurstEnd;
}

ReplyCollector::Result ReplyCollector::onByte(uint8_t b, std::vector<uint8_t>& frame) {
  // Counted even when the byte is not stored, so that onBurstEnd() can tell an overrun.
  ++count_;
  if (told_ || bytes_.size() >= maxBytes_) return Result::None;
  bytes_.push_back(b);
  if (head_ < 0) {
    if (b == kReplyHead) head_ = static_cast<long>(bytes_.size()) - 1;
    return Result::None;
  }
  const auto head = static_cast<size_t>(head_);
  if (bytes_.size() < head + 3) return Result::None;
  const size_t len = static_cast<size_t>(bytes_[head + 1]) << 8 | bytes_[head + 2];
  // The size grows by one per call, so equality is met once: a LEN of 6 completes at 10 bytes,
  // counting the head, two length bytes and the check byte.
  if (bytes_.size() != head + len + 4) return Result::None;
  told_ = true;
  if (xorOf(&bytes_[head], len + 3) != bytes_[head + len + 3]) return Result::Invalid;
  valid_ = true;
  frame.assign(bytes_.begin() + static_cast<ptrdiff_t>(head), bytes_.end());
  return Result::Valid;
}

// Also clears the collector for the next burst, so it must run at each burst's end.
ReplyCollector::Result ReplyCollector::onBurstEnd() {
  Result r = Result::None;
  if (count_ > maxBytes_ && !valid_)
    r = Result::Overrun;
  else if (!told_)
    r = count_ <= ignoreUpTo_ ? Result::Ignored : Result::Invalid;
  bytes_.clear();
  count_ = 0;
  head_ = -1;
  told_ = valid_ = false;
  return r;
}

// A sample completes at most one event; `frame` is written only when the result is Valid.
ReplyCollector::Result receiveSample(ToneReceiver& receiver, ReplyCollector& collector, int16_t x,
                                     std::vector<uint8_t>& frame) {
  switch (receiver.push(x)) {
    case ToneReceiver::Event::Byte:
      return collector.onByte(receiver.byte(), frame);
    case ToneReceiver::Event::BurstEnd:
      return collector.onBurstEnd();
    case ToneReceiver::Event::None:
      break;
  }
  return ReplyCollector::Result::None;
}

}  // namespace lumo::ovrin
