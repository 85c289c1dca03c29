#pragma once
// The virtual headset jack: connects the phone's audio unit to a simulated reader. The phone's
// output (one channel of it) reaches the reader and the reader's waveform comes back to the
// phone's microphone input, each way through a line with settable gain, noise (SNR), DC offset,
// and the reader's clock drift. Plugging and unplugging move the audio session's route.
//
// Runs on the render thread, with buffers allocated up front; settings may be changed from any
// thread.
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/audio/AudioUnit.h"

namespace lumo::platform {

// The device on the other end of the jack. Runs in its own clock: `n` samples in, `n` out.
class JackPeer {
 public:
  virtual ~JackPeer() = default;
  virtual void process(const int16_t* fromPhone, int16_t* toPhone, size_t n) = 0;
};

// One direction of the line. Noise is white Gaussian with a standard deviation of
// gain x 32767 / 10^(snrDb / 20): the SNR is relative to a full-scale square wave after the gain.
struct LineConditions {
  double gain = 1.0;
  double snrDb = std::numeric_limits<double>::infinity();
  double dcOffset = 0.0;
};

enum class JackAccessory { HeadsetWithMicrophone, HeadphoneOnly };

// Gaussian noise from a small seeded generator (allocation-free, deterministic per seed).
class NoiseSource {
 public:
  explicit NoiseSource(uint64_t seed = 0x9E3779B97F4A7C15ull) { reseed(seed); }
  void reseed(uint64_t seed) {
    state_ = seed ? seed : 1;
    haveSpare_ = false;
  }
  double gaussian();
  // `samples` with white noise `snrDb` below the mean power of their loud (non-zero) samples, over
  // the whole recording (the quiet between replies too): a line to test a decoder on.
  static std::vector<int16_t> addedAtSnr(std::vector<int16_t> samples, double snrDb, uint64_t seed);

 private:
  uint64_t next();
  uint64_t state_ = 1;
  bool haveSpare_ = false;
  double spare_ = 0;
};

class VirtualHeadsetJack : public AudioEndpoint {
 public:
  explicit VirtualHeadsetJack(uint64_t noiseSeed = 1);
  ~VirtualHeadsetJack() override;
  VirtualHeadsetJack(const VirtualHeadsetJack&) = delete;
  VirtualHeadsetJack& operator=(const VirtualHeadsetJack&) = delete;

  // The device at the other end (not owned). Set it before plugging in.
  void connect(JackPeer* peer);
  // Plugging in a headset with microphone makes the route "HeadsetInOut" and connects the jack to
  // the audio unit; a headphone without microphone gives "Headphone"; unplugging gives the
  // built-in "ReceiverAndMicrophone". The session's route-change listeners hear every change.
  void setPlugged(bool plugged, JackAccessory accessory = JackAccessory::HeadsetWithMicrophone);
  bool isPlugged() const { return plugged_.load(); }

  void setToReader(const LineConditions& c);
  void setToPhone(const LineConditions& c);
  // Reader clock relative to the phone's: +0.02 means the reader runs 2 % fast. Limited to ±10 %.
  void setDrift(double drift);
  double drift() const { return drift_.load(); }
  // Which output channel reaches the reader: 0 first (default), 1 second.
  void setListenChannel(int channel) { listenChannel_.store(channel == 1 ? 1 : 0); }
  void reseedNoise(uint64_t seed);

  // Diagnostics: keep what the microphone heard and what the phone played (selected channel, phone
  // clock). Turning recording on (and clearing what was kept) allocates two rings of
  // kRecordingRing samples; the render cycle only puts samples into them, without lock or
  // allocation, and the reading calls take them out. Samples that find a ring full (more than
  // kRecordingRing samples between two reads) are lost and counted.
  static constexpr size_t kRecordingRing = size_t{1} << 21;  // about 47 s
  void setRecording(bool on);
  std::vector<int16_t> recordedInput() const;
  std::vector<int16_t> recordedOutput() const;
  uint64_t recordingOverruns() const;

  // AudioEndpoint
  void capture(int16_t* mono, uint32_t frames) override;
  void playback(const uint8_t* stereoBigEndian, uint32_t frames) override;

 private:
  static int16_t clip(double v);
  double applyLine(double v, bool toReader);

  std::atomic<JackPeer*> peer_{nullptr};
  std::atomic<bool> plugged_{false};
  std::atomic<double> drift_{0.0};
  std::atomic<int> listenChannel_{0};
  std::atomic<double> toReaderGain_{1.0}, toReaderSigma_{0.0}, toReaderDc_{0.0};
  std::atomic<double> toPhoneGain_{1.0}, toPhoneSigma_{0.0}, toPhoneDc_{0.0};
  std::atomic<uint64_t> reseed_{0};
  NoiseSource noiseToReader_;
  NoiseSource noiseToPhone_;

  // Phone -> reader resampling (push), reader -> phone (pull through a FIFO).
  double pushPosition_ = 0;
  double pushPrevious_ = 0;
  double pullPosition_ = 1;
  double pullA_ = 0, pullB_ = 0;
  std::vector<int16_t> readerIn_;
  std::vector<int16_t> readerOut_;
  std::vector<int16_t> fifo_;
  size_t fifoHead_ = 0, fifoCount_ = 0;

  struct Recorder;
  std::atomic<bool> recording_{false};
  mutable std::mutex recordMutex_;  // the reading side only
  std::unique_ptr<Recorder> recorder_;
};

}  // namespace lumo::platform
