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
  // An empty run gives no bit even where at least one is due (a run emitted again just after a
  // gap cleared it, a long run left empty at the end): a bit out of no samples would be a wrong one.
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
  phase_ = std::fmod(phase_, kToneTwoPi);  // kept small: a phase growing over a long session loses precision
}

std::vector<int16_t> ToneEncoder::GetPlayData(const uint8_t* bytes, size_t count) {
  const size_t perBit = fourK_ ? 8 : 16;
  std::vector<int16_t> out;
  // The play buffer holds 64000 samples: a longer signal would overrun it, so it is refused.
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
    LUMO_LOG(platform::LogLevel::Info, kToneTag, "sendData：{} bytes, command {:02x}{:02x}", frame->size(),
             frame->size() > 5 ? (*frame)[4] : 0, frame->size() > 5 ? (*frame)[5] : 0);
  }
  return GetPlayData(frame->data(), frame->size());
}

// --- half-waves to bits to bytes ---------------------------------------------------------------

std::vector<uint8_t> decodebyte(const std::vector<uint8_t>& h) {
  std::vector<uint8_t> bits;
  const size_t m = h.size();
  if (m < 3) return bits;  // h[0] and h[1] seed the long sum: a shorter table would be read past its end
  int L = h[0] + h[1];
  int S = 0;
  for (size_t i = 2; i < m; ++i) {
    const int v = h[i];
    const int p = h[i - 1];
    if (v >= 10) {
      if (p < 3)
        emitBits(bits, S, 0, false);
      else
        emitBits(bits, L, 1, false);
      return bits;
    }
    if (i == m - 1) {
      if (p < 3)
        emitBits(bits, S + v, 0, false);
      else
        emitBits(bits, L + v, 1, false);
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

std::vector<uint8_t> ovrin_4k_decodebyte(std::vector<uint8_t> h) {
  std::vector<uint8_t> bits;
  if (h.size() < 2)
    return bits;  // h[0] and h[1] seed the long sum: a shorter table would be read past its end
  if (h.back() <= 50) h.push_back(51);  // the end marker: the last half-wave's successor
  int L = h[0] + h[1];
  int S = 0;
  // A half-wave is decided once its successor is known: the last one (the marker, or the gap that
  // ended the signal) never is.
  for (size_t i = 2; i + 1 < h.size(); ++i) {
    const int v = h[i];
    const int p = h[i - 1];
    const int q = h[i + 1];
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

std::vector<uint8_t> getrecdata(const std::vector<uint8_t>& bits, bool restartAfterOnes, size_t maxBytes) {
  std::vector<uint8_t> bytes;
  size_t k = 0;
  size_t ones = 0;  // the ones in a row before bit k: the last byte's trailing ones, its stop bit, idle ones
  while (true) {
    while (k < bits.size() && bits[k] != 0) {
      ++k;
      ++ones;
    }
    if (k + 8 >= bits.size()) break;
    if (restartAfterOnes && ones > 19) bytes.clear();
    // The byte buffer holds maxBytes: a longer burst must not overrun it.
    if (bytes.size() >= maxBytes) {
      bytes.push_back(0);  // marks the overflow to the caller
      break;
    }
    uint8_t v = 0;
    for (size_t b = 0; b < 8; ++b) v |= static_cast<uint8_t>(bits[k + 1 + b] << b);
    bytes.push_back(v);
    ones = 0;
    if (k + 9 < bits.size() && bits[k + 9] != 0) {
      ones = 1;
      for (size_t b = k + 8; b > k && bits[b] != 0; --b) ++ones;
    }
    k += 10;
  }
  return bytes;
}

// --- receivers ------------------------------------------------------------------------------------

namespace {

// The 1000 bit/s reply is recorded at 8000 Hz, the 4000 bit/s one at 32000 Hz: 8 samples a bit.
constexpr ToneLine kLine1000 = {8000, 1000, 1000, 2000};
constexpr ToneLine kLine4000 = {32000, 4000, 4000, 8000};

}  // namespace

F2fDecoder::F2fDecoder() : receiver_(kLine1000), collector_(kMaxFrame, 3) {}

int F2fDecoder::inputsample(const int16_t* samples, size_t count) {
  if (count > kMaxBlock) return 0;
  block_.assign(samples, samples + count);
  pending_ = true;
  return 1;
}

int F2fDecoder::getsamples() {
  if (pending_) {
    pending_ = false;
    std::vector<uint8_t> frame;
    for (int16_t x : block_) {
      const auto r = receiveSample(receiver_, collector_, x, frame);
      if (r == ReplyCollector::Result::Valid) outcomes_.push_back({kValid, frame});
      if (r == ReplyCollector::Result::Invalid) outcomes_.push_back({kInvalid, {}});
      if (r == ReplyCollector::Result::Overrun) {
        ++overruns_;
        outcomes_.push_back({kInvalid, {}});
      }
    }
  }
  // Outcomes wait in a queue, one handed on per call: a block may end two replies, and a single
  // flag would lose the first (the receiver reads the whole block before anything is handed on).
  if (outcomes_.empty()) return receiver_.inBurst() ? kDecoding : kWait;
  Outcome o = std::move(outcomes_.front());
  outcomes_.pop_front();
  if (o.flag == kValid) frame_ = std::move(o.frame);
  return o.flag;
}

Ovrin4kDecoder::Ovrin4kDecoder() : receiver_(kLine4000), collector_(kMaxFrame, 9) {}

int Ovrin4kDecoder::ovrin_4k_inputsample(const int16_t* samples, size_t count) {
  if (count > kMaxBlock) return 0;
  block_.assign(samples, samples + count);
  pending_ = true;
  return 1;
}

void Ovrin4kDecoder::ovrin_4k_getsamples() {
  if (!pending_) return;  // no new block accepted: running the last one again would queue its frames twice
  pending_ = false;
  std::vector<uint8_t> frame;
  // A valid entry holds the frame alone, and a 0x6D after stray bytes still heads it: the tone
  // receiver (matched filters, an earlier decision for noisy recordings) hands a frame on once its
  // check byte is in. Frames of 9 bytes or fewer need no drop: no reply is shorter than 10 bytes.
  for (int16_t x : block_) {
    const auto r = receiveSample(receiver_, collector_, x, frame);
    if (r == ReplyCollector::Result::Valid) queue({2, frame});
    if (r == ReplyCollector::Result::Invalid) queue({3, {}});
    if (r == ReplyCollector::Result::Overrun) {
      ++overruns_;
      queue({3, {}});
    }
  }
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

int Ovrin4kDecoder::ovrin_4k_GetFskData() {
  // Nothing to set back when the queue is empty: the receiver reads the tones with matched filters
  // and keeps no detection threshold or decode flag (an earlier decision, for noisy recordings).
  if (queue_.empty()) return -1;
  Entry e = std::move(queue_.front());
  queue_.pop_front();
  queuedBytes_ -= 3 + e.data.size();
  frame_ = std::move(e.data);
  if (queue_.empty()) LUMO_LOG(platform::LogLevel::Info, kToneTag, "指针清零");
  return e.status;
}

}  // namespace lumo::ovrin
