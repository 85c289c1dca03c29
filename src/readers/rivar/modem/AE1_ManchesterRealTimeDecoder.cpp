#include "readers/rivar/modem/AE1_ManchesterRealTimeDecoder.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace lumo::rivar {

namespace {

// 8th-order Butterworth low-pass filters for 44100 Hz (bilinear transform with pre-warping).
// Numerator b0 * (1, 8, 28, 56, 70, 56, 28, 8, 1); denominator 1, a1 .. a8.
struct LowPass {
  double b[9];
  double a[9];
};

constexpr double kBinomial[9] = {1, 8, 28, 56, 70, 56, 28, 8, 1};

constexpr LowPass makeLowPass(double b0, const double (&a)[8]) {
  LowPass f{};
  for (int k = 0; k < 9; ++k) f.b[k] = b0 * kBinomial[k];
  f.a[0] = 1.0;
  for (int k = 0; k < 8; ++k) f.a[k + 1] = a[k];
  return f;
}

constexpr double kA12k[8] = {0.703089537654633, 1.260523059873258, 0.553059169732008, 0.392799319753115,
                             0.09882634346948,  0.030423827492119, 0.003366207326548, 0.000276155609659};
constexpr double kA8k[8] = {-2.18280371723522, 2.990304913083172, -2.530910169286827, 1.500195796490402,
                            -0.60090342497911, 0.160374894400523, -0.02545031672786,  0.001845385035817};
constexpr LowPass kLowPass12k = makeLowPass(0.015790482894183, kA12k);
constexpr LowPass kLowPass8k = makeLowPass(0.00122130219055, kA8k);

constexpr double kHigh = 32767.0;
// Bit times (in samples) below which a half period lasts at most three samples.
constexpr double kShortHalfPeriodBitTime = 8.0;
constexpr double kLow = -32768.0;

inline bool within(double v, double lo, double hi) {
  return v >= lo && v <= hi;
}
inline int ring64(int i) {
  return i & 63;
}

}  // namespace

AE1_ManchesterRealTimeDecoder::AE1_ManchesterRealTimeDecoder() {
  receiveState.SetEndDetectingMethod(AE1_EndDetectingMethod_Silence);
  receiveState.SetDataRate(4000);
  resetAll();
}

void AE1_ManchesterRealTimeDecoder::resetAll() {
  receiveState.Reset();
  writeIndex = 0;
  edgeIndex = 54;
  previousEdgeIndex = 53;
  std::fill(std::begin(rawRing), std::end(rawRing), 0.0);
  std::fill(std::begin(filteredRing), std::end(filteredRing), 0.0);
  std::fill(std::begin(slicedRing), std::end(slicedRing), 0.0);
  sampleCounter = 0;
  samplesSinceEdge = 0;
  edgeType = EdgeNone;
  lastEdgeType = EdgeNone;
  lastEdgeTime = 0;
  lastInterval = 99999;
  previousInterval = 99999;
  resetLevelTracking();
  filterHoldCountdown = 0;
  std::fill(std::begin(intervalRing), std::end(intervalRing), 0);
  intervalWriteIndex = 0;
  intervalReadIndex = 0;
  currentBit = 2;
  previousBit = 2;
  batchCount = 0;
  batchState = 0;
}

void AE1_ManchesterRealTimeDecoder::SetDataRate(int rate) {
  if (rate <= 0) return;  // 0 or less: no bit time (a division by 0, or a wrapped rate)
  receiveState.SetDataRate(rate);
}

void AE1_ManchesterRealTimeDecoder::SetEndDetectingMethod(int method) {
  if (method == AE1_EndDetectingMethod_Silence || method == AE1_EndDetectingMethod_Length)
    receiveState.SetEndDetectingMethod(method);
}

void AE1_ManchesterRealTimeDecoder::startBatchMode(int n) {
  batchCount = n > 0 ? n : 0;
  batchState = n > 0 ? 1 : 0;
}

int AE1_ManchesterRealTimeDecoder::GetPacket(uint8_t* buffer, int capacity) {
  return receiveState.GetPacket(buffer, capacity);
}

void AE1_ManchesterRealTimeDecoder::abortReset() {
  receiveState.ChangeState(AE1_ManchesterState_Idle);
  thresholdHigh = 300;
  thresholdLow = -300;
  peakMaxIndex = 0;
  peakMinIndex = 0;
}

int AE1_ManchesterRealTimeDecoder::InputSample(int16_t sample) {
  const int n = writeIndex;
  const int e = edgeIndex;
  double* x = rawRing;
  double* y = filteredRing;
  double* z = slicedRing;

  // 1. store
  x[n] = sample;

  // 2. low-pass filter while a reception is under way.
  // Switch-on kept bit-exact: its delay restarts the preamble, so 4000 bit/s needs 54 half periods, not 50.
  if (receiveState.currentState != AE1_ManchesterState_Idle || filterHoldCountdown > 0 || batchState != 0) {
    const LowPass& f = receiveState.dataRate >= 6000 ? kLowPass12k : kLowPass8k;
    double acc = 0;
    for (int k = 0; k <= 8; ++k) acc += f.b[k] * x[ring64(n - k)];
    for (int k = 1; k <= 8; ++k) acc -= f.a[k] * y[ring64(n - k)];
    y[n] = acc;
    if (filterHoldCountdown > 0) --filterHoldCountdown;
  } else {
    y[n] = x[n];
  }

  // 3. slice with hysteresis
  if (y[n] >= thresholdHigh)
    z[n] = kHigh;
  else if (y[n] <= thresholdLow)
    z[n] = kLow;
  else
    z[n] = z[ring64(n - 1)];

  // 3b. short half periods at the high rates. With a half period of three samples, a reader
  // whose clock runs fast sends an occasional half period of two samples; behind the 12 kHz
  // filter and the ringing of the half period before it, such a pulse can turn back before it
  // reaches the opposite threshold, and the slicer would lose its two edges. A turn of the
  // filtered signal that has crossed zero by half the opposite threshold ends the level there.
  // A full-height signal always reaches the threshold first, so this never acts on pulses of
  // the nominal length.
  if (T() < kShortHalfPeriodBitTime && receiveState.currentState == AE1_ManchesterState_Data) {
    double& z1 = z[ring64(n - 1)];
    const double y1 = y[ring64(n - 1)];
    const double y2 = y[ring64(n - 2)];
    const bool fallTurn = z1 == kHigh && y1 <= thresholdLow / 2.0 && y1 < y2 && y1 < y[n];
    const bool riseTurn = z1 == kLow && y1 >= thresholdHigh / 2.0 && y1 > y2 && y1 > y[n];
    // Only while the reader still drives the line (a full-height sample within the last half
    // period): once it falls silent, the filter's ringing after its last level would make an edge
    // it never sent, one bit time after the last one, and decode intervals still waiting. Looked
    // at only when a turn would end a level, not for every sample.
    const auto driven = [&] {
      double peak = 0;
      for (int k = 0; k < std::max(1, static_cast<int>(T() / 2)); ++k)
        peak = std::max(peak, std::fabs(x[ring64(n - k)]));
      return peak >= std::min(thresholdHigh, -thresholdLow);
    };
    if (fallTurn && driven()) {
      z1 = kLow;
      if (y[n] < thresholdHigh) z[n] = kLow;
    } else if (riseTurn && driven()) {
      z1 = kHigh;
      if (y[n] > thresholdLow) z[n] = kHigh;
    }
  }

  // 4. glitch removal
  if (receiveState.dataRate < 6000) {
    double& z1 = z[ring64(n - 1)];
    const double z2 = z[ring64(n - 2)];
    if (z2 == kLow && z[n] == kLow && z1 == kHigh) z1 = kLow;
    if (z2 == kHigh && z[n] == kHigh && z1 == kLow) z1 = kHigh;
    if (receiveState.dataRate < 5000) {
      double& z2r = z[ring64(n - 2)];
      const double z3 = z[ring64(n - 3)];
      if (z3 == kLow && z[n] == kLow && z2r == kHigh && z1 == kHigh) z2r = z1 = kLow;
      if (z3 == kHigh && z[n] == kHigh && z2r == kLow && z1 == kLow) z2r = z1 = kHigh;
    }
  }

  // 5. edge detection ten samples behind
  const double ze = z[e];
  const double zp = z[ring64(e - 1)];
  edgeType = ze > zp ? EdgeRising : (ze < zp ? EdgeFalling : EdgeNone);
  if (edgeType != EdgeNone) {
    if (lastEdgeType == EdgeNone) {
      lastEdgeTime = sampleCounter;
      lastEdgeType = edgeType;
      previousInterval = 99999;
      abortReset();
    } else if (edgeType != lastEdgeType) {
      processEdge(edgeType);
    }
  }

  // 7. silence watchdog and ring advance
  ++samplesSinceEdge;
  if (samplesSinceEdge > receiveState.T600) {
    samplesSinceEdge = 0;
    abortReset();
  }
  writeIndex = ring64(writeIndex + 1);
  edgeIndex = ring64(edgeIndex + 1);
  previousEdgeIndex = ring64(edgeIndex - 1);
  ++sampleCounter;
  return receiveState.isPacketReady ? 1 : 0;
}

void AE1_ManchesterRealTimeDecoder::processEdge(int type) {
  const uint32_t cur = sampleCounter - lastEdgeTime;
  lastInterval = cur;
  samplesSinceEdge = 0;
  const double p = previousInterval;
  const double c = cur;
  const AE1_ManchesterState& s = receiveState;

  switch (s.currentState) {
    case AE1_ManchesterState_Idle:
      if (within(p, s.T025, s.T075) && within(c, s.T025, s.T075) && within(p + c, s.T075, s.T125))
        startPreamble();
      else
        abortReset();
      break;
    case AE1_ManchesterState_Preamble: {
      const bool marker =
          within(p, s.T025, s.T075) && within(c, s.T075, s.T125) && within(p + c, s.T125, s.T175);
      const bool preambleOk = preambleEdgeCount >= 48 && within(preambleAverage, s.T040, s.T060);
      const bool batchOk = batchState == 2 && batchCount >= 1;
      if (marker && (preambleOk || batchOk)) {
        startData();
      } else if (within(p + c, s.T075, s.T125)) {
        ++preambleEdgeCount;
        addFallingOrRaisingBuffer(type);
        if (peakMaxIndex == 21) reCalculateTh();
        addPreamblePeriod(cur);
      } else {
        abortReset();
      }
      break;
    }
    case AE1_ManchesterState_Data: {
      intervalRing[intervalWriteIndex] = static_cast<int>(cur);
      const int m = (intervalWriteIndex - intervalReadIndex + kIntervals) % kIntervals;
      if (m >= 5) symbolDecision();
      intervalWriteIndex = (intervalWriteIndex + 1) % kIntervals;
      addFallingOrRaisingBuffer(type);
      if (peakMaxIndex == 21) reCalculateTh();
      break;
    }
    default:
      break;
  }
  lastEdgeTime = sampleCounter;
  lastEdgeType = type;
  previousInterval = cur;
}

void AE1_ManchesterRealTimeDecoder::startPreamble() {
  receiveState.ChangeState(AE1_ManchesterState_Preamble);
  resetLevelTracking();
  filterHoldCountdown = 150;
}

void AE1_ManchesterRealTimeDecoder::resetLevelTracking() {
  preambleEdgeCount = 0;
  thresholdHigh = 300;
  thresholdLow = -300;
  std::fill(std::begin(peakMaxRing), std::end(peakMaxRing), 0.0);
  std::fill(std::begin(peakMinRing), std::end(peakMinRing), 0.0);
  peakMaxIndex = 0;
  peakMinIndex = 0;
  std::fill(std::begin(preambleRing), std::end(preambleRing), 0);
  preambleIndex = 0;
  preambleSum = 0;
  preambleAverage = 0;
}

void AE1_ManchesterRealTimeDecoder::startData() {
  previousBit = 1;
  receiveState.ChangeState(AE1_ManchesterState_Data);
  reCalculateTh();
  std::fill(std::begin(intervalRing), std::end(intervalRing), 0);
  intervalWriteIndex = 0;
  intervalReadIndex = 0;
  if (batchState == 1) batchState = 2;
  if (batchCount > 0)
    --batchCount;
  else
    batchState = 0;
}

void AE1_ManchesterRealTimeDecoder::keepStep() {
  currentBit = previousBit;
  receiveState.ReceiveBit(static_cast<unsigned char>(currentBit));
  intervalReadIndex = (intervalReadIndex + 2) % kIntervals;
}

void AE1_ManchesterRealTimeDecoder::toggleStep() {
  currentBit = previousBit ? 0 : 1;
  previousBit = currentBit;
  receiveState.ReceiveBit(static_cast<unsigned char>(currentBit));
  intervalReadIndex = (intervalReadIndex + 1) % kIntervals;
}

void AE1_ManchesterRealTimeDecoder::symbolDecision() {
  const double t = T();
  const int r = intervalReadIndex;
  const double i0 = intervalRing[r];
  const double i1 = intervalRing[(r + 1) % kIntervals];
  const double i2 = intervalRing[(r + 2) % kIntervals];
  const double i3 = intervalRing[(r + 3) % kIntervals];
  const auto half = [t](double v) { return within(v, 0.2 * t, 0.8 * t); };
  const auto full = [t](double v) { return within(v, 0.7 * t, 1.3 * t); };
  const auto twoBits = [t](double v) { return within(v, 1.75 * t, 2.25 * t); };
  const auto oneBit = [t](double v) { return within(v, 0.75 * t, 1.25 * t); };

  if (twoBits(i0 + i1 + i2 + i3)) {
    keepStep();
    keepStep();
  } else if (twoBits(i0 + i1 + i2) && half(i0) && half(i1) && full(i2)) {
    keepStep();
    toggleStep();
  } else if (twoBits(i0 + i1 + i2) && full(i0) && half(i1) && half(i2)) {
    toggleStep();
    keepStep();
  } else if (twoBits(i0 + i1) && full(i0) && full(i1)) {
    toggleStep();
    toggleStep();
  } else if (oneBit(i0 + i1)) {
    keepStep();
  } else if (within(i0, 0.75 * t, 2.0 * t)) {
    toggleStep();
  } else if (oneBit(i1 + i2)) {
    toggleStep();
    keepStep();
  } else if (within(i1, 0.75 * t, 2.0 * t)) {
    toggleStep();
    toggleStep();
  } else {
    abortReset();
  }
}

void AE1_ManchesterRealTimeDecoder::addFallingOrRaisingBuffer(int type) {
  if (receiveState.endDetectingMethod == AE1_EndDetectingMethod_Length) return;
  // One sample at least and the ring at most: a bit time under one sample would record the
  // search's start value as a peak, and one over 64 samples would reach samples no longer held.
  const int span = std::clamp(static_cast<int>(T()), 1, kRing);
  if (type == EdgeFalling) {
    double best = -32768.0;
    for (int k = 0; k < span; ++k) best = std::max(best, filteredRing[ring64(edgeIndex - k)]);
    peakMaxRing[peakMaxIndex] = best;
    peakMaxIndex = (peakMaxIndex + 1) % kPeaks;
  } else if (type == EdgeRising) {
    double best = 32767.0;
    for (int k = 0; k < span; ++k) best = std::min(best, filteredRing[ring64(edgeIndex - k)]);
    peakMinRing[peakMinIndex] = best;
    peakMinIndex = (peakMinIndex + 1) % kPeaks;
  }
}

void AE1_ManchesterRealTimeDecoder::reCalculateTh() {
  if (receiveState.endDetectingMethod == AE1_EndDetectingMethod_Length) {
    thresholdHigh = 300;
    thresholdLow = -300;
    return;
  }
  int sumMax = 0;
  int sumMin = 0;
  for (int i = 0; i < kPeaks; ++i) {
    sumMax += static_cast<int>(peakMaxRing[i]);
    sumMin += static_cast<int>(peakMinRing[i]);
  }
  thresholdHigh = sumMax / 48;
  thresholdLow = sumMin / 48;
}

void AE1_ManchesterRealTimeDecoder::addPreamblePeriod(uint32_t interval) {
  const double t = T();
  const int whole = static_cast<int>(t);
  const int hi = std::max(static_cast<int>(0.65 * t), whole + 2);
  const int lo = std::min(static_cast<int>(0.35 * t), whole - 2);
  // Capped before the conversion: an interval beyond the int range would wrap (out of range either way).
  const int a = interval > 99999u ? 99999 : static_cast<int>(interval);
  const int v = (a < lo || a > hi) ? 9999 : a;
  preambleSum += v - preambleRing[preambleIndex];
  preambleRing[preambleIndex] = v;
  preambleAverage = preambleSum / 48.0;
  preambleIndex = (preambleIndex + 1) % kPreamble;
}

}  // namespace lumo::rivar
