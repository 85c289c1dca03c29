/*
 * Carries samples between the phone's render cycle and a JackPeer that runs on its own clock.
 * playback() picks one output channel, resamples it to the peer's clock, applies gain, noise and
 * offset, hands the block to the peer and queues the reply in a FIFO; capture() drains that FIFO,
 * resamples back to the phone's clock and applies the other line. Settings reach the render side
 * through atomics, while positions, FIFO and noise generators are used by the render calls alone.
 * Recorded samples pass through one ring per direction, emptied by the reading calls under a
 * mutex.
 */
#include "platform/audio/HeadsetJack.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/audio/AudioSession.h"
#include "platform/audio/SpscQueue.h"

namespace lumo::platform {

// ---------------------------------------------------------------------------------------------
// Noise

uint64_t NoiseSource::next() {
  // xorshift64*
  state_ ^= state_ >> 12;
  state_ ^= state_ << 25;
  state_ ^= state_ >> 27;
  // The product is output only and is not stored back. A zero state would stay zero under shifts
  // and XORs, which is why reseed() turns seed 0 into 1.
  return state_ * 0x2545F4914F6CDD1Dull;
}

std::vector<int16_t> NoiseSource::addedAtSnr(std::vector<int16_t> samples, double snrDb, uint64_t seed) {
  double power = 0;
  size_t loud = 0;
  for (int16_t v : samples)
    if (v != 0) {
      power += static_cast<double>(v) * v;
      ++loud;
    }
  NoiseSource noise(seed);
  // Mean power divided by the power ratio is the noise variance: samples of ±1000 have power
  // 1,000,000, so 20 dB leaves 10,000 and sigma 100. Counting at least 1 avoids 0 / 0 for an empty
  // or all-zero recording, which gets no noise.
  const double sigma =
      std::sqrt(power / static_cast<double>(std::max<size_t>(loud, 1)) / std::pow(10, snrDb / 10));
  for (auto& v : samples)
    v = static_cast<int16_t>(std::clamp(v + sigma * noise.gaussian(), -32768.0, 32767.0));
  return samples;
}

// Box-Muller: two uniform numbers give two independent normal ones; the second is kept and
// returned by the next call without drawing again.
double NoiseSource::gaussian() {
  if (haveSpare_) {
    haveSpare_ = false;
    return spare_;
  }
  double u1;
  do {
    // The top 53 bits fit a double exactly and give a value in [0, 1). Zero is drawn again because
    // its logarithm is minus infinity.
    u1 = static_cast<double>(next() >> 11) * 0x1.0p-53;
  } while (u1 <= 0.0);
  const double u2 = static_cast<double>(next() >> 11) * 0x1.0p-53;
  const double r = std::sqrt(-2.0 * std::log(u1));
  const double a = 2.0 * std::numbers::pi * u2;
  spare_ = r * std::sin(a);
  haveSpare_ = true;
  return r * std::cos(a);
}

// ---------------------------------------------------------------------------------------------
// Jack

namespace {
constexpr size_t kFifo = 1 << 16;
// At the +10 % drift limit a phone frame yields about 1.1 reader samples, so twice the largest
// slice leaves ample room.
constexpr size_t kPeerBlock = RemoteIOUnit::kMaxFramesPerSlice * 2 + 16;

double sigmaFor(const LineConditions& c) {
  if (!std::isfinite(c.snrDb)) return 0.0;
  // Gain 0.5 at 40 dB gives 0.5 * 32767 / 100, about 164.
  return std::abs(c.gain) * 32767.0 / std::pow(10.0, c.snrDb / 20.0);
}
}  // namespace

// One ring per direction: the render cycle pushes, the reading calls drain into the vectors.
struct VirtualHeadsetJack::Recorder {
  struct Line {
    SpscRing<int16_t, kRecordingRing> ring;
    std::atomic<uint64_t> lost{0};
    std::vector<int16_t> kept;  // reading side

    void put(int16_t v) {
      if (!ring.push(v)) lost.fetch_add(1, std::memory_order_relaxed);
    }
    // The ring allows a single consumer, so callers hold recordMutex_.
    void drain() {
      int16_t v;
      while (ring.pop(&v)) kept.push_back(v);
    }
  };
  Line in, out;
};

VirtualHeadsetJack::VirtualHeadsetJack(uint64_t noiseSeed)
    : noiseToReader_(noiseSeed * 2 + 1),
      noiseToPhone_(noiseSeed * 2 + 2),
      readerIn_(kPeerBlock, 0),
      readerOut_(kPeerBlock, 0),
      fifo_(kFifo, 0) {}

VirtualHeadsetJack::~VirtualHeadsetJack() {
  // Another jack may have become the endpoint since, and its registration must stay.
  if (AudioHardware::shared().endpoint() == this) AudioHardware::shared().setEndpoint(nullptr);
}

void VirtualHeadsetJack::connect(JackPeer* peer) {
  peer_.store(peer);
}

void VirtualHeadsetJack::setPlugged(bool plugged, JackAccessory accessory) {
  const bool withMic = plugged && accessory == JackAccessory::HeadsetWithMicrophone;
  plugged_.store(plugged);
  // The endpoint is switched before the route, so it is already in place when the session changes.
  // A headphone without microphone also disconnects this jack.
  auto& hw = AudioHardware::shared();
  if (withMic)
    hw.setEndpoint(this);
  else if (hw.endpoint() == this)
    hw.setEndpoint(nullptr);
  auto& session = AudioSession::shared();
  session.setRoute(!plugged ? kRouteReceiverAndMicrophone : (withMic ? kRouteHeadsetInOut : kRouteHeadphone));
  session.setInputAvailable(true);  // the built-in microphone remains when nothing is plugged
}

void VirtualHeadsetJack::setToReader(const LineConditions& c) {
  toReaderGain_.store(c.gain);
  toReaderSigma_.store(sigmaFor(c));
  toReaderDc_.store(c.dcOffset);
}

void VirtualHeadsetJack::setToPhone(const LineConditions& c) {
  toPhoneGain_.store(c.gain);
  toPhoneSigma_.store(sigmaFor(c));
  toPhoneDc_.store(c.dcOffset);
}

void VirtualHeadsetJack::setDrift(double drift) {
  // The limit keeps 1 + drift between 0.9 and 1.1, which bounds both resampling steps and the
  // block size handed to the peer.
  drift_.store(std::clamp(drift, -0.1, 0.1));
}

void VirtualHeadsetJack::reseedNoise(uint64_t seed) {
  // Zero in reseed_ means that no request is waiting, so seed 0 is passed on as 1. The next
  // playback() applies it, which leaves the generators to the render side.
  reseed_.store(seed ? seed : 1);
}

void VirtualHeadsetJack::setRecording(bool on) {
  std::lock_guard lock(recordMutex_);
  if (on) {
    if (!recorder_) {
      recorder_ = std::make_unique<Recorder>();
    } else {
      for (Recorder::Line* line : {&recorder_->in, &recorder_->out}) {
        // Samples still in the ring belong to the earlier recording, so they are taken out before
        // the vector is cleared.
        line->drain();
        line->kept.clear();
      }
    }
  }
  // Pairs with the acquire loads in playback() and capture(): a render call that sees true also
  // sees the finished recorder. Turning recording off keeps the recorder, so a running cycle's
  // pointer stays valid and the samples can still be read.
  recording_.store(on, std::memory_order_release);
}

std::vector<int16_t> VirtualHeadsetJack::recordedInput() const {
  std::lock_guard lock(recordMutex_);
  if (!recorder_) return {};
  recorder_->in.drain();
  return recorder_->in.kept;
}

std::vector<int16_t> VirtualHeadsetJack::recordedOutput() const {
  std::lock_guard lock(recordMutex_);
  if (!recorder_) return {};
  recorder_->out.drain();
  return recorder_->out.kept;
}

uint64_t VirtualHeadsetJack::recordingOverruns() const {
  std::lock_guard lock(recordMutex_);
  return recorder_ ? recorder_->in.lost.load() + recorder_->out.lost.load() : 0;
}

int16_t VirtualHeadsetJack::clip(double v) {
  // Clamping comes before rounding, so the narrowing cast cannot overflow.
  return static_cast<int16_t>(std::lrint(std::clamp(v, -32768.0, 32767.0)));
}

double VirtualHeadsetJack::applyLine(double v, bool toReader) {
  if (toReader) {
    // Sigma already contains the gain (see sigmaFor), so noise is added after the gain and not
    // scaled again.
    const double sigma = toReaderSigma_.load(std::memory_order_relaxed);
    return v * toReaderGain_.load(std::memory_order_relaxed) +
           (sigma > 0 ? sigma * noiseToReader_.gaussian() : 0.0) +
           toReaderDc_.load(std::memory_order_relaxed);
  }
  const double sigma = toPhoneSigma_.load(std::memory_order_relaxed);
  return v * toPhoneGain_.load(std::memory_order_relaxed) +
         (sigma > 0 ? sigma * noiseToPhone_.gaussian() : 0.0) + toPhoneDc_.load(std::memory_order_relaxed);
}

void VirtualHeadsetJack::playback(const uint8_t* stereo, uint32_t frames) {
  if (const uint64_t seed = reseed_.exchange(0)) {
    noiseToReader_.reseed(seed * 2 + 1);
    noiseToPhone_.reseed(seed * 2 + 2);
  }
  const int channel = listenChannel_.load(std::memory_order_relaxed);
  // The reader samples the phone's signal with its own clock: one reader sample every
  // 1 / (1 + drift) phone samples.
  const double step = 1.0 / (1.0 + drift_.load(std::memory_order_relaxed));
  size_t m = 0;
  Recorder* rec = recording_.load(std::memory_order_acquire) ? recorder_.get() : nullptr;
  for (uint32_t i = 0; i < frames; ++i) {
    // A frame is two big-endian 16-bit samples, 4 bytes in all; channel 1 starts 2 bytes in.
    const uint8_t* p = stereo + 4 * i + 2 * channel;
    const double sample = static_cast<int16_t>(static_cast<uint16_t>(p[0] << 8 | p[1]));
    if (rec) rec->out.put(static_cast<int16_t>(sample));
    // The position runs from 0 at the previous phone sample to 1 at the current one, and its
    // remainder carries over to the next frame and call. Without drift one sample leaves per
    // frame, one frame late; at +0.1 the step is 0.909, so positions 0 and 0.909 both fall in the
    // first frame.
    while (pushPosition_ < 1.0 && m < readerIn_.size()) {
      const double v = pushPrevious_ + pushPosition_ * (sample - pushPrevious_);
      readerIn_[m++] = clip(applyLine(v, true));
      pushPosition_ += step;
    }
    pushPosition_ -= 1.0;
    pushPrevious_ = sample;
  }
  // Without a peer the same number of zeros is queued, so the FIFO keeps its pace.
  JackPeer* peer = peer_.load();
  if (peer != nullptr && m > 0)
    peer->process(readerIn_.data(), readerOut_.data(), m);
  else
    std::fill(readerOut_.begin(), readerOut_.begin() + static_cast<std::ptrdiff_t>(m), int16_t{0});
  for (size_t k = 0; k < m; ++k) {
    if (fifoCount_ == kFifo) {  // overflow: drop the oldest
      fifoHead_ = (fifoHead_ + 1) % kFifo;
      --fifoCount_;
    }
    fifo_[(fifoHead_ + fifoCount_) % kFifo] = readerOut_[k];
    ++fifoCount_;
  }
}

void VirtualHeadsetJack::capture(int16_t* mono, uint32_t frames) {
  // One phone sample every (1 + drift) reader samples.
  const double step = 1.0 + drift_.load(std::memory_order_relaxed);
  Recorder* rec = recording_.load(std::memory_order_acquire) ? recorder_.get() : nullptr;
  for (uint32_t k = 0; k < frames; ++k) {
    // The position starts at 1, so the first call loads a sample before interpolating. An empty
    // FIFO supplies zeros instead of waiting.
    while (pullPosition_ >= 1.0) {
      pullA_ = pullB_;
      if (fifoCount_ > 0) {
        pullB_ = fifo_[fifoHead_];
        fifoHead_ = (fifoHead_ + 1) % kFifo;
        --fifoCount_;
      } else {
        pullB_ = 0;
      }
      pullPosition_ -= 1.0;
    }
    const double v = pullA_ + pullPosition_ * (pullB_ - pullA_);
    pullPosition_ += step;
    mono[k] = clip(applyLine(v, false));
    if (rec) rec->in.put(mono[k]);
  }
}

}  // namespace lumo::platform
