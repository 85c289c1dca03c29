#include "readers/ovrin/FskModem.h"

#include <cmath>
#include <cstdlib>

#include "platform/core/Log.h"
#include "readers/ovrin/OvrinLink.h"

namespace lumo::ovrin {

namespace {

constexpr const char* kFskTag = "ovrin.fsk";
constexpr double kFskMarkOmega = 7539.816;    // 1200 Hz
constexpr double kFskSpaceOmega = 13822.996;  // 2200 Hz
constexpr double kFskAmplitude = 32760;
constexpr double kFskBitRate = 1200;
constexpr int kFskPreamblePairs = 160;
constexpr int kFskPreambleOnes = 80;
constexpr int kFskTailOnes = 3;
constexpr size_t kFskDelay = 4;

}  // namespace

namespace fskencode {

size_t Encoder::samplesFor(size_t count) {
  const size_t bits = 2 * kFskPreamblePairs + kFskPreambleOnes + 10 * count + kFskTailOnes;
  return static_cast<size_t>(std::ceil(static_cast<double>(bits) * kPlayRate / kFskBitRate));
}

void Encoder::SetOneBit(int bit, std::vector<int16_t>& out) {
  const double d = carry_ + kPlayRate / kFskBitRate;
  const auto n = static_cast<int>(d);
  const double oldCarry = carry_;
  carry_ = d - n;
  const double omega = bit ? kFskMarkOmega : kFskSpaceOmega;
  for (int k = 0; k < n; ++k) {
    phase_ += k == 0 ? omega * (1 - oldCarry) / kPlayRate : omega / kPlayRate;
    out.push_back(static_cast<int16_t>(std::sin(phase_) * kFskAmplitude));
  }
  phase_ += omega * carry_ / kPlayRate;
  phase_ = std::fmod(phase_, 2 * M_PI);
}

std::vector<int16_t> Encoder::GetPlayData(const uint8_t* bytes, size_t count) {
  std::vector<int16_t> out;
  if (samplesFor(count) > kMaxSamples) return out;
  out.reserve(samplesFor(count));
  for (int i = 0; i < kFskPreamblePairs; ++i) {
    SetOneBit(0, out);
    SetOneBit(1, out);
  }
  for (int i = 0; i < kFskPreambleOnes; ++i) SetOneBit(1, out);
  for (size_t i = 0; i < count; ++i) {
    SetOneBit(0, out);
    for (int b = 0; b < 8; ++b) SetOneBit(bytes[i] >> b & 1, out);
    SetOneBit(1, out);
  }
  for (int i = 0; i < kFskTailOnes; ++i) SetOneBit(1, out);
  return out;
}

std::vector<int16_t> Encoder::GetCmdData(std::string_view packetHex) {
  const auto frame = MakeCmd(packetHex, LinkModem::Fsk1200);
  if (!frame) return {};
  // The frame carries card data and keys: only its length and command code are logged.
  LUMO_LOG(platform::LogLevel::Debug, kFskTag, "Fskencode Get Cmd Data: {} bytes, command {:02x}{:02x}",
           frame->size(), frame->size() > 5 ? (*frame)[4] : 0, frame->size() > 5 ? (*frame)[5] : 0);
  return GetPlayData(frame->data(), frame->size());
}

}  // namespace fskencode

namespace fskdecode {

int Decoder::inputsample(const int16_t* samples, size_t count) {
  if (count > kMaxBlock) return 0;
  block_.assign(samples, samples + count);
  pending_ = true;
  return 1;
}

int Decoder::getsamples() {
  if (!pending_) return flag_;
  pending_ = false;
  for (int16_t x : block_) {
    if (flag_ == kReady) break;  // a frame waits to be taken
    decode(x);
  }
  return flag_;
}

std::vector<uint8_t> Decoder::GetFskData() {
  std::vector<uint8_t> out;
  if (flag_ == kReady) out = frame_;
  flag_ = kTaken;
  return out;
}

double Decoder::absMean(size_t count) const {
  double sum = 0;
  for (size_t k = 0; k < count; ++k) sum += std::fabs(static_cast<double>(y_[(n_ - k) % kRing]));
  return sum / static_cast<double>(count);
}

void Decoder::resetDetector() {
  status_ = 0;
  start_ = 0;
  average_ = 0;
  decisions_.clear();
  overrun_ = false;
}

void Decoder::decode(int16_t x) {
  ++n_;
  const uint64_t i = n_;
  x_[i % kRing] = x;
  const int64_t p = static_cast<int64_t>(x) * x_[(i - kFskDelay) % kRing];
  p_[i % kRing] = p;
  auto P = [&](uint64_t back) { return static_cast<double>(p_[(i - back) % kRing]); };
  const double last = withLastTap_ ? 0.0255299889121979 * P(0) : 0.0255299889121979;
  const auto y = static_cast<int64_t>(0.0255299887121979 * P(4) + 0.172189820939763 * P(3) +
                                      0.2999999999 * P(2) + 0.172189820939763 * P(1) + last);
  y_[i % kRing] = y;
  const bool loud = std::fabs(static_cast<double>(y)) >= kThreshold;

  if (status_ == 0) {
    if (!loud || i < 21 || absMean(21) < kThreshold) return;
    status_ = 1;
    start_ = i;
  }
  if (status_ == 1 || status_ == 3) {
    if (i - start_ < 70) return;
    if (absMean(71) < kThreshold) {
      resetDetector();
      return;
    }
    status_ = status_ == 1 ? 3 : 4;
    start_ = i;
    return;
  }
  if (status_ == 4) {
    if (i - start_ < 53) return;
    int above = 0, below = 0;
    int64_t sum = 0;
    for (uint64_t k = i - 53; k <= i; ++k) {
      const int64_t v = y_[k % kRing];
      (v > average_ ? above : below)++;
      sum += v;
    }
    if (above > 4 && below > 4) {
      average_ = sum / 53;
      status_ = 2;
      flag_ = kReceiving;
    }
    return;
  }
  // Receiving.
  if (!loud && absMean(21) < kThreshold) {
    endFrame();
    return;
  }
  if (decisions_.size() >= kMaxDecisions) {
    overrun_ = true;
    return;
  }
  decisions_.push_back(y <= average_ ? 1 : 0);
}

std::vector<uint8_t> Decoder::decodebyte(const std::vector<uint8_t>& decisions) {
  std::vector<uint8_t> bits;
  const size_t maxBits = std::min(kMaxBits, decisions.size() / 6);
  size_t carried = 0;
  size_t k = 0;
  while (k < decisions.size()) {
    size_t run = 1;
    while (k + run < decisions.size() && decisions[k + run] == decisions[k]) ++run;
    if (k + run >= decisions.size()) break;  // the last run is not emitted
    const size_t total = run + carried;
    const size_t nbits = (total * 1200 + 4000) / 8000;
    if (nbits == 0) {
      carried = total;
    } else {
      carried = 0;
      for (size_t b = 0; b < nbits && bits.size() < maxBits; ++b) bits.push_back(decisions[k]);
    }
    k += run;
  }
  return bits;
}

std::vector<uint8_t> Decoder::getrecdata(const std::vector<uint8_t>& bits) {
  std::vector<uint8_t> bytes;
  size_t k = 0;
  while (bytes.size() < kMaxBytes) {
    while (k < bits.size() && bits[k] != 0) ++k;
    if (k + 8 >= bits.size()) break;
    uint8_t v = 0;
    for (int b = 0; b < 8; ++b) v |= static_cast<uint8_t>(bits[k + 1 + static_cast<size_t>(b)] << b);
    bytes.push_back(v);
    k += 10;
  }
  return bytes;
}

void Decoder::endFrame() {
  decisions_.push_back(0);
  const bool overrun = overrun_;
  const auto bits = decodebyte(decisions_);
  const auto bytes = getrecdata(bits);
  resetDetector();
  if (overrun || bits.size() >= kMaxBits || bytes.size() >= kMaxBytes) {
    ++overruns_;
    flag_ = kInvalid;
    return;
  }
  if (bytes.size() <= 10) {
    flag_ = kTaken;
    return;
  }
  if (const auto span = CheckDocode(bytes.data(), bytes.size())) {
    frame_.assign(bytes.begin() + static_cast<ptrdiff_t>(span->offset),
                  bytes.begin() + static_cast<ptrdiff_t>(span->offset + span->length));
    frameLen_ = span->length;
    flag_ = kReady;
  } else {
    ++invalid_;
    flag_ = kInvalid;
  }
}

}  // namespace fskdecode

}  // namespace lumo::ovrin
