/*
 * Turns command packets into audio samples and recorded samples back into reply frames. On the way
 * out GetCmdData frames the packet, GetPlayData lays out its bits and SetOneBit draws each one,
 * carrying phase and sample fraction over to the next. On the way in inputsample stores a block,
 * getsamples runs it through the receiver and collector into a queue, and GetFskData takes the
 * oldest frame from that queue.
 */
#include "readers/ovrin/FskModem.h"

#include <cmath>
#include <cstdlib>

#include "platform/core/Log.h"
#include "readers/ovrin/OvrinLink.h"

namespace lumo::ovrin {

namespace {

constexpr const char* kFskTag = "ovrin.fsk";
// Both tones are in radians per second, 2 pi times the frequency.
constexpr double kFskMarkOmega = 7539.816;    // 1200 Hz
constexpr double kFskSpaceOmega = 13822.996;  // 2200 Hz
// Just under the int16_t limit of 32767, so the cast of a full-scale sample cannot overflow.
constexpr double kFskAmplitude = 32760;
constexpr double kFskBitRate = 1200;
constexpr int kFskPreamblePairs = 160;
constexpr int kFskPreambleOnes = 80;
constexpr int kFskTailOnes = 3;

}  // namespace

namespace fskencode {

size_t Encoder::samplesFor(size_t count) {
  // Ten bits per byte count the start and stop bits. For 10 bytes that is 503 bits, or 6707
  // samples.
  const size_t bits = 2 * kFskPreamblePairs + kFskPreambleOnes + 10 * count + kFskTailOnes;
  return static_cast<size_t>(std::ceil(static_cast<double>(bits) * kPlayRate / kFskBitRate));
}

void Encoder::SetOneBit(int bit, std::vector<int16_t>& out) {
  // A bit lasts 13.33 samples: from a zero carry 13 are written and 0.33 is carried, so rounding
  // does not add up over a frame.
  const double d = carry_ + kPlayRate / kFskBitRate;
  const auto n = static_cast<int>(d);
  const double oldCarry = carry_;
  carry_ = d - n;
  const double omega = bit ? kFskMarkOmega : kFskSpaceOmega;
  for (int k = 0; k < n; ++k) {
    // The bit before already advanced the phase by oldCarry of a sample at its own tone, so the
    // first step here covers only the rest.
    phase_ += k == 0 ? omega * (1 - oldCarry) / kPlayRate : omega / kPlayRate;
    out.push_back(static_cast<int16_t>(std::sin(phase_) * kFskAmplitude));
  }
  phase_ += omega * carry_ / kPlayRate;
  // Keeps the phase small, and so precise, over many commands; the sine is unchanged.
  phase_ = std::fmod(phase_, 2 * M_PI);
}

std::vector<int16_t> Encoder::GetPlayData(const uint8_t* bytes, size_t count) {
  std::vector<int16_t> out;
  // The longest frame that fits is 439 bytes (63907 samples); 440 would need 64040.
  if (samplesFor(count) > kMaxSamples) return out;
  out.reserve(samplesFor(count));
  for (int i = 0; i < kFskPreamblePairs; ++i) {
    SetOneBit(0, out);
    SetOneBit(1, out);
  }
  for (int i = 0; i < kFskPreambleOnes; ++i) SetOneBit(1, out);
  for (size_t i = 0; i < count; ++i) {
    SetOneBit(0, out);
    // Least significant bit first: 0x4D goes out as start 0, then 1 0 1 1 0 0 1 0, then stop 1.
    for (int b = 0; b < 8; ++b) SetOneBit(bytes[i] >> b & 1, out);
    SetOneBit(1, out);
  }
  for (int i = 0; i < kFskTailOnes; ++i) SetOneBit(1, out);
  return out;
}

std::vector<int16_t> Encoder::GetCmdData(std::string_view packetHex, bool withMac) {
  const auto frame = MakeCmd(packetHex, LinkModem::Fsk1200, withMac);
  if (!frame) return {};
  // The frame carries card data and keys: only its length and command code are logged.
  LUMO_LOG(platform::LogLevel::Debug, kFskTag, "Fskencode Get Cmd Data: {} bytes, command {:02x}{:02x}",
           frame->size(), frame->size() > 5 ? (*frame)[4] : 0, frame->size() > 5 ? (*frame)[5] : 0);
  return GetPlayData(frame->data(), frame->size());
}

}  // namespace fskencode

namespace fskdecode {

Decoder::Decoder() : receiver_({kRecordRate, 1200, 1200, 2200}), collector_(kMaxBytes, 10) {}

int Decoder::inputsample(const int16_t* samples, size_t count) {
  if (count > kMaxBlock) return 0;
  // Replaces a block that has not been run yet, so call getsamples after each accepted block.
  block_.assign(samples, samples + count);
  pending_ = true;
  return 1;
}

int Decoder::getsamples() {
  // Without a new block this only reports the standing state; no samples are fed twice.
  if (!pending_) return ready_.empty() ? (receiver_.inBurst() ? kReceiving : kTaken) : kReady;
  pending_ = false;
  bool invalid = false;
  std::vector<uint8_t> frame;
  for (int16_t x : block_) {
    const auto r = receiveSample(receiver_, collector_, x, frame);
    if (r == ReplyCollector::Result::Valid) {
      // Bounded: frames nobody takes would otherwise be kept for as long as the line sends them.
      if (ready_.size() >= kMaxReady) {
        ready_.pop_front();
        ++overruns_;
      }
      ready_.push_back(frame);
    }
    if (r == ReplyCollector::Result::Invalid) ++invalid_;
    if (r == ReplyCollector::Result::Overrun) ++overruns_;
    invalid = invalid || r == ReplyCollector::Result::Invalid || r == ReplyCollector::Result::Overrun;
  }
  // A waiting frame outranks a bad burst in the same block; that burst then shows only in the
  // counters.
  if (!ready_.empty()) return kReady;
  if (invalid) return kInvalid;
  return receiver_.inBurst() ? kReceiving : kTaken;
}

std::vector<uint8_t> Decoder::GetFskData() {
  if (ready_.empty()) return {};
  std::vector<uint8_t> out = std::move(ready_.front());
  ready_.pop_front();
  // Keeps the length of the last frame taken; a call that finds no frame leaves it alone.
  frameLen_ = out.size();
  return out;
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
    // Rounds to the nearest bit in integers: a total of 3 gives 0 bits, 4 to 9 give 1, and 10
    // gives 2.
    const size_t nbits = (total * 1200 + 4000) / 8000;
    if (nbits == 0) {
      // A run of 2 followed by one of 5 counts as 7, giving one bit with the later run's value.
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
    // The start bit and all 8 data bits must be present; a missing stop bit is accepted.
    if (k + 8 >= bits.size()) break;
    uint8_t v = 0;
    for (int b = 0; b < 8; ++b) v |= static_cast<uint8_t>(bits[k + 1 + static_cast<size_t>(b)] << b);
    bytes.push_back(v);
    k += 10;
  }
  return bytes;
}

}  // namespace fskdecode

}  // namespace lumo::ovrin
