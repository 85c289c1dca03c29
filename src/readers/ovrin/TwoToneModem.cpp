#include "readers/ovrin/TwoToneModem.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/core/Log.h"
#include "readers/ovrin/OvrinLink.h"

namespace lumo::ovrin {

namespace {

constexpr const char* kToneTag = "ovrin.tone";
constexpr double kToneTwoPi = 6.2831853;
constexpr int kTonePreambleOnes = 100;
constexpr int kToneTailOnes = 3;
constexpr size_t kToneSilence = 64;

void emitBits(std::vector<uint8_t>& bits, int sum, uint8_t value, bool atLeastOne) {
  if (sum <= 0) return;
  int n = static_cast<int>(sum * 0.125 + 0.5);
  if (atLeastOne) n = std::max(n, 1);
  for (int k = 0; k < n; ++k) bits.push_back(value);
}

}  // namespace

// --- modulator ---------------------------------------------------------------------------------

void ToneEncoder::SetOneBit(int bit, std::vector<int16_t>& out) {
  const double rate = playRate();
  const double d = carry_ + rate / (fourK_ ? 4000.0 : 1000.0);
  const auto n = static_cast<int>(d);
  const double oldCarry = carry_;
  carry_ = d - n;
  const double f = (fourK_ ? 4000.0 : 1000.0) * (bit ? 1 : 2);
  for (int k = 0; k < n; ++k) {
    phase_ += k == 0 ? f * kToneTwoPi * (1 - oldCarry) / rate : f * kToneTwoPi / rate;
    out.push_back(static_cast<int>(std::sin(phase_) * 32760) > 0 ? 32767 : -32767);
  }
  phase_ += f * kToneTwoPi * carry_ / rate;
  phase_ = std::fmod(phase_, kToneTwoPi);
}

std::vector<int16_t> ToneEncoder::GetPlayData(const uint8_t* bytes, size_t count) {
  const size_t perBit = fourK_ ? 8 : 16;
  std::vector<int16_t> out;
  if (kToneSilence + perBit * (kTonePreambleOnes + kToneTailOnes + 10 * count) > kMaxSamples) return out;
  out.assign(kToneSilence, 0);
  for (int i = 0; i < kTonePreambleOnes; ++i) SetOneBit(1, out);
  for (size_t i = 0; i < count; ++i) {
    SetOneBit(0, out);
    for (int b = 0; b < 8; ++b) SetOneBit(bytes[i] >> b & 1, out);
    SetOneBit(1, out);
  }
  for (int i = 0; i < kToneTailOnes; ++i) SetOneBit(1, out);
  return out;
}

std::vector<int16_t> ToneEncoder::GetCmdData(std::string_view packetHex) {
  const auto frame = MakeCmd(packetHex, fourK_ ? LinkModem::Tone4000 : LinkModem::Tone1000);
  if (!frame) return {};
  if (fourK_) {
    // Frames carry card data and keys: length and command code only.
    LUMO_LOG(platform::LogLevel::Debug, kToneTag, "sendData: {} bytes, command {:02x}{:02x}", frame->size(),
             frame->size() > 5 ? (*frame)[4] : 0, frame->size() > 5 ? (*frame)[5] : 0);
  }
  return GetPlayData(frame->data(), frame->size());
}

// --- half-waves to bits to bytes ---------------------------------------------------------------

std::vector<uint8_t> f2fDecodeByte(const std::vector<uint8_t>& h) {
  std::vector<uint8_t> bits;
  const size_t m = h.size();
  if (m < 3) return bits;
  int L = h[0] + h[1];
  int S = 0;
  for (size_t i = 2; i < m; ++i) {
    const int v = h[i];
    const int p = h[i - 1];
    if (v >= 10) {
      if (p < 3) emitBits(bits, S, 0, false);
      else emitBits(bits, L, 1, false);
      return bits;
    }
    if (i == m - 1) {
      if (p < 3) emitBits(bits, S + v, 0, false);
      else emitBits(bits, L + v, 1, false);
      return bits;
    }
    const int q = h[i + 1];
    if (v == 3) {
      if (p < 3 && q < 3) {
        S += 3;
      } else if (p < 3) {
        emitBits(bits, S + 1, 0, false);
        S = 0;
        L = 2;
      } else if (q < 3) {
        emitBits(bits, L + 2, 1, false);
        L = 0;
        S = 1;
      } else {
        L += 3;
      }
    } else if (v < 3) {
      S += v;
      if (p > 3) {
        emitBits(bits, L, 1, false);
        L = 0;
      }
    } else {
      L += v;
      if (p <= 2) {
        emitBits(bits, S, 0, false);
        S = 0;
      }
    }
  }
  return bits;
}

std::vector<uint8_t> ovrin4kDecodeByte(std::vector<uint8_t> h) {
  std::vector<uint8_t> bits;
  if (h.size() < 2) return bits;
  if (h.back() <= 50) h.push_back(51);
  int L = h[0] + h[1];
  int S = 0;
  for (size_t i = 2; i < h.size(); ++i) {
    const int v = h[i];
    const int p = h[i - 1];
    const int q = i + 1 < h.size() ? h[i + 1] : 51;
    if (v >= 50) {
      if (p < 3) {
        emitBits(bits, S, 0, true);
        S = 0;
      } else {
        emitBits(bits, L, 1, true);
        L = 0;
      }
    }
    if (v > 3) {
      if (p < 3) {
        emitBits(bits, S, 0, true);
        S = 0;
      }
      L += v;
    } else if (v < 3) {
      if (p > 3) {
        emitBits(bits, L, 1, true);
        L = 0;
      }
      S += v;
    } else if (p < 3 && q < 3) {
      S += 3;
    } else if (p >= 3 && q >= 3) {
      L += 3;
    } else if (p >= 3) {
      emitBits(bits, L + 2, 1, true);
      L = 0;
      S = 1;
    } else {
      emitBits(bits, S + 1, 0, true);
      S = 0;
      L = 2;
    }
  }
  emitBits(bits, L, 1, true);
  return bits;
}

std::vector<uint8_t> toneRecData(const std::vector<uint8_t>& bits, bool restartAfterOnes, size_t maxBytes) {
  std::vector<uint8_t> bytes;
  size_t k = 0;
  while (true) {
    size_t ones = 0;
    while (k < bits.size() && bits[k] != 0) {
      ++k;
      ++ones;
    }
    if (k + 8 >= bits.size()) break;
    if (restartAfterOnes && ones > 19) bytes.clear();
    if (bytes.size() >= maxBytes) {
      bytes.push_back(0);  // marks the overflow to the caller
      break;
    }
    uint8_t v = 0;
    for (size_t b = 0; b < 8; ++b) v |= static_cast<uint8_t>(bits[k + 1 + b] << b);
    bytes.push_back(v);
    k += 10;
  }
  return bytes;
}

// --- detection -------------------------------------------------------------------------------------

ToneDetector::ToneDetector(bool fourK)
    : fourK_(fourK), floor_(fourK ? 500.0 : 1000.0), threshold_(fourK ? 500.0 : 1000.0) {}

void ToneDetector::reset() {
  state_ = State::Idle;
  threshold_ = floor_;
  signal_ = Flag::None;
  loud_ = 0;
}

double ToneDetector::absMean(uint64_t from, uint64_t to) const {
  int64_t sum = 0;
  for (uint64_t k = from; k <= to; ++k) sum += std::abs(static_cast<int>(at(k)));
  return static_cast<double>(sum / static_cast<int64_t>(to - from + 1));
}

int ToneDetector::decode(int16_t x) {
  ++n_;
  const uint64_t n = n_;
  ring_[n % kRing] = x;
  const int x0 = x, x1 = at(n - 1), x2 = at(n - 2);
  const double level = (std::abs(x0) + std::abs(x1) + std::abs(x2)) / 3.0;
  const bool signChange = std::abs(x1 + x0) <= std::abs(x0 - x1);
  if (signal_ == Flag::Ended) signal_ = Flag::None;
  if (fourK_ && state_ == State::Idle && signChange) lastSignChange_ = n;

  switch (state_) {
    case State::Idle: {
      if (level < threshold_ || n < 21 || absMean(n - 20, n) < threshold_) {
        if (fourK_) loud_ = 0;
        return 0;
      }
      if (fourK_) {
        if (n - lastSignChange_ > 29) loud_ = 0;
        if (++loud_ < 100) return 0;
        loud_ = 0;
      }
      state_ = State::Start;
      start_ = n;
      return 0;
    }
    case State::Start:
      if (n < start_ + 10) return 0;
      if (absMean(n - 9, n) >= threshold_) {
        state_ = State::HeadDelay;
        start_ = n;
      } else {
        reset();
      }
      return 0;
    case State::HeadDelay: {
      if (!fourK_ && n == start_ + 9) {
        int step = 0;
        for (uint64_t k = start_; k < start_ + 9; ++k) step = std::max(step, std::abs(at(k + 1) - at(k)));
        threshold_ = std::max(floor_, 0.05 * step);
      }
      if (fourK_ && n == start_ + 10) {
        int hi = 0, lo = 0;
        for (uint64_t k = start_ + 2; k <= start_ + 8; ++k) {
          hi = std::max<int>(hi, at(k));
          lo = std::min<int>(lo, at(k));
        }
        threshold_ = std::max(floor_, 0.02 * (hi - lo));
        return 0;
      }
      if (n < start_ + 10) return 0;
      if (absMean(n - 9, n) >= threshold_) {
        state_ = State::Signal;
        signal_ = Flag::Started;
        lastCrossing_ = n;
        start_ = n;
      } else {
        reset();
      }
      return 0;
    }
    case State::Signal:
      break;
  }
  if (fourK_ && n - lastCrossing_ > 60) {
    const int gap = static_cast<int>(n - lastCrossing_);
    reset();
    signal_ = Flag::Ended;
    return gap;
  }
  if (level >= threshold_) {
    if (!signChange) return 0;
    const uint64_t crossing = (x0 == 0 && x1 != 0) ? n + 1 : n;
    const int length = static_cast<int>(crossing - lastCrossing_);
    lastCrossing_ = crossing;
    return length;
  }
  if (absMean(n - 20, n) < threshold_) {
    reset();
    signal_ = Flag::Ended;
  }
  return 0;
}

// --- 1000 bit/s receiver ---------------------------------------------------------------------------

int F2fDecoder::inputsample(const int16_t* samples, size_t count) {
  if (count > kMaxBlock) return 0;
  block_.assign(samples, samples + count);
  pending_ = true;
  return 1;
}

int F2fDecoder::getsamples() {
  if (!pending_) return flag_;
  pending_ = false;
  for (int16_t x : block_) {
    if (flag_ == kValid || flag_ == kInvalid) {
      flag_ = kWait;
      continue;
    }
    const int r = detector_.decode(x);
    if (detector_.signal() == ToneDetector::Flag::Started) {
      flag_ = kDecoding;
      if (r > 0) {
        if (halfWaves_.size() < kMaxHalfWaves) halfWaves_.push_back(static_cast<uint8_t>(std::min(r, 255)));
        else overrun_ = true;
      }
    } else if (detector_.signal() == ToneDetector::Flag::Ended) {
      finish();
      if (flag_ == kValid || flag_ == kInvalid) return flag_;
    }
  }
  return flag_;
}

void F2fDecoder::finish() {
  const bool overrun = overrun_;
  overrun_ = false;
  auto halfWaves = std::move(halfWaves_);
  halfWaves_.clear();
  detector_.reset();
  if (halfWaves.size() < 4) {
    flag_ = kWait;
    return;
  }
  const auto bits = f2fDecodeByte(halfWaves);
  const auto bytes = toneRecData(bits, false, kMaxFrame);
  if (overrun || bits.size() > kMaxBits || bytes.size() > kMaxFrame) {
    ++overruns_;
    flag_ = kInvalid;
    return;
  }
  if (bytes.size() <= 3) {
    flag_ = kWait;
    return;
  }
  if (const auto span = CheckDocode(bytes.data(), bytes.size())) {
    frame_.assign(bytes.begin() + static_cast<ptrdiff_t>(span->offset),
                  bytes.begin() + static_cast<ptrdiff_t>(span->offset + span->length));
    flag_ = kValid;
  } else {
    flag_ = kInvalid;
  }
}

// --- 4000 bit/s receiver ---------------------------------------------------------------------------

int Ovrin4kDecoder::inputsample(const int16_t* samples, size_t count) {
  if (count > kMaxBlock) return 0;
  block_.assign(samples, samples + count);
  pending_ = true;
  return 1;
}

void Ovrin4kDecoder::getsamples() {
  if (!pending_) return;
  pending_ = false;
  for (int16_t x : block_) {
    const int r = detector_.decode(x);
    if (r > 0 && detector_.signal() != ToneDetector::Flag::None) {
      if (halfWaves_.size() < kMaxHalfWaves) halfWaves_.push_back(static_cast<uint8_t>(std::min(r, 255)));
      else overrun_ = true;
    }
    if (detector_.signal() == ToneDetector::Flag::Ended) finish();
  }
}

void Ovrin4kDecoder::finish() {
  const bool overrun = overrun_;
  overrun_ = false;
  auto halfWaves = std::move(halfWaves_);
  halfWaves_.clear();
  if (halfWaves.size() < 4) return;
  const auto bits = ovrin4kDecodeByte(std::move(halfWaves));
  const auto bytes = toneRecData(bits, true, kMaxFrame);
  if (overrun || bits.size() > kMaxBits || bytes.size() > kMaxFrame) {
    ++overruns_;
    queue({3, {}});
    return;
  }
  if (bytes.size() <= 9 || bytes[0] != kReplyHead) return;
  const size_t len = static_cast<size_t>(bytes[1]) << 8 | bytes[2];
  if (len + 4 <= bytes.size() && xorOf(bytes.data(), len + 3) == bytes[len + 3]) queue({2, bytes});
  else queue({3, {}});
}

void Ovrin4kDecoder::queue(Entry e) {
  const size_t size = 3 + e.data.size();
  while (!queue_.empty() && queuedBytes_ + size > kQueueBytes) {
    queuedBytes_ -= 3 + queue_.front().data.size();
    queue_.pop_front();
  }
  queuedBytes_ += size;
  queue_.push_back(std::move(e));
}

int Ovrin4kDecoder::GetFskData() {
  if (queue_.empty()) return -1;
  Entry e = std::move(queue_.front());
  queue_.pop_front();
  queuedBytes_ -= 3 + e.data.size();
  frame_ = std::move(e.data);
  return e.status;
}

}  // namespace lumo::ovrin
