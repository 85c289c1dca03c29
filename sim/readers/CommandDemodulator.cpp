/*
 * Turns one captured burst of samples back into the command bytes it carries. The burst is first
 * centred on zero and its level measured; every later threshold is a fraction of that level, so
 * loud and faint recordings decode alike. The line code in the options then picks one of three
 * decoders, which time transitions to recover bits and pack them into bytes. Nothing is kept
 * between calls, and framing or checksums are not examined here, so a caller must judge the bytes
 * itself.
 */
#include "sim/readers/CommandDemodulator.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lumo::sim {

namespace {

constexpr double kRate = 44100.0;

struct Signal {
  std::vector<double> y;  // DC removed
  double amplitude = 0;
};

// Amplitude stays 0 for an empty or perfectly flat burst, and each decoder answers that with no
// bytes.
Signal prepare(std::span<const int16_t> burst) {
  Signal s;
  const auto n = static_cast<ptrdiff_t>(burst.size());
  if (n == 0) return s;
  // Where the signal is: a short envelope above 30 % of its peak (the rest is silence or noise).
  constexpr ptrdiff_t kWindow = 16;
  std::vector<double> envelope(burst.size(), 0.0);
  double raw = 0;
  for (int16_t v : burst) raw += v;
  raw /= static_cast<double>(n);
  // The sum slides over the last 16 samples. Dividing by 16 from the start makes the envelope ramp
  // up over the first samples.
  double sum = 0, peak = 0;
  for (ptrdiff_t i = 0; i < n; ++i) {
    sum += std::abs(burst[i] - raw);
    if (i >= kWindow) sum -= std::abs(burst[i - kWindow] - raw);
    envelope[i] = sum / kWindow;
    peak = std::max(peak, envelope[i]);
  }
  // The plain mean is only good enough to find the signal; the DC level is taken again from the
  // active samples, so silence around them does not pull it.
  double dc = 0;
  ptrdiff_t active = 0;
  for (ptrdiff_t i = 0; i < n; ++i)
    if (envelope[i] > 0.3 * peak) dc += burst[i], ++active;
  dc = active > 0 ? dc / static_cast<double>(active) : raw;
  s.y.reserve(burst.size());
  std::vector<double> mags;
  for (ptrdiff_t i = 0; i < n; ++i) {
    s.y.push_back(burst[i] - dc);
    if (envelope[i] > 0.3 * peak) mags.push_back(std::abs(burst[i] - dc));
  }
  if (mags.empty()) return s;
  // The signal's level: the median magnitude where the signal is.
  auto mid = mags.begin() + static_cast<std::ptrdiff_t>(mags.size() / 2);
  std::nth_element(mags.begin(), mid, mags.end());
  s.amplitude = *mid;
  return s;
}

// Bits to bytes, most significant first; an unfinished byte is dropped.
std::vector<uint8_t> pack(const std::vector<int>& bits) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 8 <= bits.size(); i += 8) {
    uint8_t b = 0;
    for (size_t k = 0; k < 8; ++k) b = static_cast<uint8_t>(b << 1 | (bits[i + k] & 1));
    out.push_back(b);
  }
  return out;
}

// Averages the samples at from <= i < to. Rounding both ends up means adjoining ranges share no
// sample: 2.3 to 5.0 takes samples 3 and 4, and the next range starts at 5. An empty range gives
// 0.
double mean(const std::vector<double>& y, double from, double to) {
  const auto a = static_cast<ptrdiff_t>(std::ceil(from));
  const auto b = static_cast<ptrdiff_t>(std::ceil(to));
  double sum = 0;
  ptrdiff_t n = 0;
  for (ptrdiff_t i = std::max<ptrdiff_t>(a, 0); i < b && i < static_cast<ptrdiff_t>(y.size()); ++i, ++n)
    sum += y[i];
  return n > 0 ? sum / static_cast<double>(n) : 0.0;
}

// Finds the onset, steps over the prefix tone, tries start positions around the expected first
// bit, then reads bits while following their middle transitions.
std::vector<uint8_t> decodeManchester(const Signal& s, const CommandLineOptions& o) {
  const auto& y = s.y;
  const double A = s.amplitude;
  if (A <= 0 || o.bitRate <= 0) return {};
  const auto n = static_cast<ptrdiff_t>(y.size());
  // The first sample at signal level that the next few samples confirm (noise alone rarely
  // keeps the level up).
  const auto confirmed = [&](ptrdiff_t i) {
    // The caller keeps i + 8 below n, so the look-ahead stays inside the burst.
    if (std::abs(y[i]) <= 0.5 * A) return false;
    double sum = 0;
    for (ptrdiff_t k = i; k < i + 8; ++k) sum += std::abs(y[k]);
    return sum / 8 > 0.5 * A;
  };
  ptrdiff_t first = 0;
  while (first + 8 < n && !confirmed(first)) ++first;
  if (first + 8 >= n) return {};
  // The onset may be a single short frame (a tone starts with one frame of its negative half).
  for (int k = 0; k < 3 && first > 0 && std::abs(y[first - 1]) > 0.15 * A; ++k) --first;
  double start = static_cast<double>(first);
  double ratio = 1.0;  // reader samples per phone frame

  if (o.prefixToneHz > 0 && o.prefixToneSeconds > 0) {
    const double toneFrames = std::ceil(o.prefixToneSeconds * kRate - 0.5);
    const double halfPeriod = kRate / (2.0 * o.prefixToneHz);
    // Zero crossings within the tone give the reader's clock relative to the phone's.
    std::vector<double> crossings;
    // Stopping at 97 % of the tone keeps data transitions out of the clock measurement.
    const auto end = std::min<ptrdiff_t>(n - 1, first + static_cast<ptrdiff_t>(toneFrames * 0.97));
    for (ptrdiff_t i = first + 1; i < end; ++i)
      if ((y[i] < 0) != (y[i + 1] < 0) && std::abs(y[i] - y[i + 1]) > A)
        crossings.push_back(static_cast<double>(i) + y[i] / (y[i] - y[i + 1]));
    // Mean spacing of consecutive crossings that look like half periods of the tone.
    double sum = 0;
    int count = 0;
    for (size_t i = 1; i < crossings.size(); ++i) {
      const double d = crossings[i] - crossings[i - 1];
      // A missed crossing doubles the spacing and is left out here. For a 1000 Hz tone the half
      // period is 22.05 samples, so a mean of 22.27 gives a ratio near 1.01. With fewer than four
      // good spacings the ratio stays 1.
      if (d > 0.85 * halfPeriod && d < 1.15 * halfPeriod) sum += d, ++count;
    }
    if (count >= 4) ratio = sum / count / halfPeriod;
    start += (toneFrames + 1.0) * ratio;
  }

  const double Tb = kRate / o.bitRate * ratio;
  // Centred moving average for locating the mid-bit transitions.
  const int w = std::max(1, static_cast<int>(std::lround(Tb / 8)));
  std::vector<double> smooth(y.size(), 0.0);
  for (ptrdiff_t i = 0; i < n; ++i) {
    double sum = 0;
    int cnt = 0;
    for (ptrdiff_t k = i - w / 2; k <= i + w / 2; ++k)
      if (k >= 0 && k < n) sum += y[k], ++cnt;
    smooth[i] = sum / cnt;
  }

  // Bits from a starting instant, tracking the transition in the middle of every bit. The
  // contrast (|second half - first half|) of the first bits scores how well the start fits.
  const auto run = [&](double t, size_t maxBits, double* contrast) {
    std::vector<int> bits;
    *contrast = 0;
    while (t + Tb <= static_cast<double>(n) && bits.size() < maxBits) {
      const double mid = t + Tb / 2;
      const double a = mean(y, t, mid);
      const double b = mean(y, mid, t + Tb);
      // The signal has ended (the first bits may be off while the timing locks on).
      if (bits.size() >= 16 && (std::abs(a) + std::abs(b)) / 2 < 0.35 * A) break;
      if (bits.size() < 24) *contrast += std::abs(b - a);
      // A rise in the middle of the bit is a 1, a fall a 0.
      const int bit = b > a ? 1 : 0;
      bits.push_back(bit);
      double best = -1;
      // Only the middle half of the bit is searched, which keeps transitions at the bit boundaries
      // from being taken for the middle one.
      const auto lo = static_cast<ptrdiff_t>(std::floor(mid - Tb / 4));
      const auto hi = static_cast<ptrdiff_t>(std::ceil(mid + Tb / 4));
      for (ptrdiff_t i = std::max<ptrdiff_t>(lo, 0); i < hi && i + 1 < n; ++i) {
        const bool rising = smooth[i] < 0 && smooth[i + 1] >= 0;
        const bool falling = smooth[i] >= 0 && smooth[i + 1] < 0;
        if ((bit == 1 && rising) || (bit == 0 && falling)) {
          const double c = static_cast<double>(i) + smooth[i] / (smooth[i] - smooth[i + 1]);
          if (best < 0 || std::abs(c - mid) < std::abs(best - mid)) best = c;
        }
      }
      t += Tb;
      // Half the error is corrected: a transition 2 samples late moves the next bit 1 sample
      // later. This follows clock drift while damping noise. Without a transition the timing runs
      // on unchanged.
      if (best >= 0) t += 0.5 * (best - mid);
    }
    return bits;
  };
  double bestStart = start, bestScore = -1, score = 0;
  // The offsets span one whole bit in half-sample steps; on equal scores the earliest start wins.
  for (double offset = -Tb / 2; offset <= Tb / 2; offset += 0.5) {
    run(start + offset, 24, &score);
    if (score > bestScore) bestScore = score, bestStart = start + offset;
  }
  if (o.zerosThenStartByte) {
    // A run of zeros is a plain square wave, which reads as ones with the same contrast when taken
    // half a bit off. The score cannot tell the two apart, so both half-bit shifts are tried as
    // well.
    for (double shift : {0.0, Tb / 2, -Tb / 2}) {
      const std::vector<int> bits = run(bestStart + shift, std::numeric_limits<size_t>::max(), &score);
      size_t zeros = 0;
      while (zeros < bits.size() && bits[zeros] == 0) ++zeros;
      // Seven zeros and the first 1 form the first byte, always 0x01, which sets the byte
      // alignment. With 20 zeros, packing starts at bit 13.
      if (zeros >= 8 && zeros < bits.size()) return pack(std::vector<int>(bits.begin() + (zeros - 7), bits.end()));
    }
    return {};
  }
  const std::vector<int> bits = run(bestStart, std::numeric_limits<size_t>::max(), &score);
  return pack(bits);
}

// Zero crossings with hysteresis (the signal must reach ±threshold on the other side).
struct Crossing {
  double time;
  bool rising;
};

// Reaching the threshold confirms a crossing, but the time reported is that of the last sign
// change before it, interpolated between samples: 100 then -300 crosses a quarter of the way. The
// first side reached only sets the state and yields no crossing.
std::vector<Crossing> crossings(const std::vector<double>& y, double threshold) {
  std::vector<Crossing> out;
  int side = 0;  // -1 low, +1 high
  ptrdiff_t lastZero = 0;
  for (ptrdiff_t i = 0; i < static_cast<ptrdiff_t>(y.size()); ++i) {
    if (i > 0 && (y[i - 1] < 0) != (y[i] < 0)) lastZero = i;
    const int now = y[i] >= threshold ? 1 : (y[i] <= -threshold ? -1 : 0);
    if (now != 0 && now != side) {
      if (side != 0) {
        const ptrdiff_t k = lastZero;
        const double t = (k > 0 && y[k] != y[k - 1])
                             ? static_cast<double>(k - 1) + y[k - 1] / (y[k - 1] - y[k])
                             : static_cast<double>(k);
        out.push_back({t, now > 0});
      }
      side = now;
    }
  }
  return out;
}

// Both ends are -1 when no sample reaches the threshold; callers test the first.
std::pair<double, double> extent(const std::vector<double>& y, double threshold) {
  ptrdiff_t first = -1, last = -1;
  for (ptrdiff_t i = 0; i < static_cast<ptrdiff_t>(y.size()); ++i)
    if (std::abs(y[i]) >= threshold) {
      if (first < 0) first = i;
      last = i;
    }
  return {static_cast<double>(first), static_cast<double>(last)};
}

std::vector<uint8_t> decodeSymbols(const Signal& s) {
  const double thr = 0.3 * s.amplitude;
  if (s.amplitude <= 0) return {};
  auto [first, last] = extent(s.y, thr);
  if (first < 0) return {};
  // Half a sample is added at each end so that the outer runs get their full width: samples 10 to
  // 13 span 9.5 to 13.5, which is 4.
  std::vector<double> edges{first - 0.5};
  for (const auto& c : crossings(s.y, thr)) edges.push_back(c.time);
  edges.push_back(last + 0.5);
  constexpr double Tb = 4.0;
  std::vector<int> bits;
  int previous = 0;
  for (size_t i = 0; i + 1 < edges.size();) {
    const double d = edges[i + 1] - edges[i];
    if (d > 1.5 * Tb) break;
    // An interval of about 4 samples flips the bit value; a short one is taken together with its
    // successor as one bit that repeats it. Starting from 0, intervals 4, 4, 2, 2 give 1, 0, 0.
    // One longer than 6 ends the command.
    if (d < 0.75 * Tb) {
      bits.push_back(previous);
      i += 2;
    } else {
      previous ^= 1;
      bits.push_back(previous);
      i += 1;
    }
  }
  return pack(bits);
}

// Each bit is one full cycle, measured between falling crossings, and its length tells 0 from 1.
std::vector<uint8_t> decodeFsk(const Signal& s, int mode) {
  const double thr = 0.3 * s.amplitude;
  if (s.amplitude <= 0) return {};
  double zero, one;
  if (mode == 2) {
    zero = 8 / 2.0, one = 12 / 2.0;
  } else if (mode == 3) {
    zero = 4, one = 8;
  } else {
    zero = 24, one = 36;
  }
  const double split = (zero + one) / 2;
  auto [first, last] = extent(s.y, thr);
  if (first < 0) return {};
  std::vector<double> bounds{first - 1.0};
  for (const auto& c : crossings(s.y, thr))
    if (!c.rising && c.time > bounds.front() + 1) bounds.push_back(c.time);
  bounds.push_back(last + 1.0);
  std::vector<int> bits;
  for (size_t i = 0; i + 1 < bounds.size(); ++i) {
    const double d = bounds[i + 1] - bounds[i];
    // For lengths 24 and 36 the accepted range is 14.4 to 50.4, and only cycles above 30 read as
    // 1. The first cycle outside the range ends the command.
    if (d < zero * 0.6 || d > one * 1.4) break;
    bits.push_back(d > split ? 1 : 0);
  }
  return pack(bits);
}

}  // namespace

// Only the Manchester decoder uses the bit rate, prefix tone and start byte options; the FSK one
// uses just its mode.
std::vector<uint8_t> decodeCommandBurst(std::span<const int16_t> burst, const CommandLineOptions& options) {
  const Signal s = prepare(burst);
  switch (options.code) {
    case CommandLineCode::Manchester:
      return decodeManchester(s, options);
    case CommandLineCode::Symbol11025:
      return decodeSymbols(s);
    case CommandLineCode::Fsk:
      return decodeFsk(s, options.fskMode);
  }
  return {};
}

}  // namespace lumo::sim
