#pragma once
// Shared by the benchmarks: the phone's render cycle with the reader's reply on the microphone
// (two demodulators on the recorded block, the modulator filling the output), driven by hand, and
// the thread CPU time of each cycle. Thread CPU time, unlike wall time, does not count the time the
// thread waits for a processor, so its percentiles compare between runs on a busy machine.
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "platform/audio/AudioTypes.h"
#include "platform/audio/AudioUnit.h"
#include "platform/audio/HeadsetJack.h"
#include "readers/rivar/modem/AE1_AudioPlayerAndRecorder.h"
#include "readers/rivar/modem/AE1_CommandGenerator.h"
#include "sim/readers/ReplyLineCode.h"

namespace lumo::bench {

// Ten seconds of microphone signal: replies of 64 random bytes at `rate` separated by silence,
// with noise.
inline std::vector<int16_t> replySignal(double rate, size_t samples = 441000) {
  std::mt19937_64 rng(7);
  std::vector<int16_t> out;
  platform::NoiseSource noise(3);
  while (out.size() < samples) {
    std::vector<uint8_t> bytes(64);
    for (auto& b : bytes) b = static_cast<uint8_t>(rng());
    sim::ReplyLineOptions o;
    o.dataRate = rate;
    o.amplitude = 9000;
    o.trailingSilence = 2000;
    const auto wave = sim::encodeReplyLine(bytes, o);
    out.insert(out.end(), wave.begin(), wave.end());
  }
  for (auto& s : out) s = static_cast<int16_t>(s + 300 * noise.gaussian());
  return out;
}

inline int64_t threadCpuNs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The value below which `share` of the sorted samples lie (nearest rank).
inline double percentile(const std::vector<double>& sorted, double share) {
  if (sorted.empty()) return 0;
  const auto rank = static_cast<size_t>(share * static_cast<double>(sorted.size()));
  return sorted[std::min(rank, sorted.size() - 1)];
}

class RenderBlockFixture {
 public:
  explicit RenderBlockFixture(uint32_t frames) : mic_(replySignal(4000)) {
    platform::AudioHardware::shared().setDrive(platform::AudioHardware::Drive::Manual);
    platform::AudioHardware::shared().setFramesPerBlock(frames);
    platform::AudioHardware::shared().setEndpoint(&endpoint_);
    generator_.setAudioCallbackCode(4);
    generator_.setCmdOutputFrequency(4000);
    std::vector<uint8_t> command(200, 0x5A);
    generator_.GenerateTone_Command_wavLength(command, 2 * static_cast<int>(44100.0 / 4000 * 8 * 200));
    player_.SetCommandGenerator(&generator_);
    player_.SetDataRate_dataRate2(7350, 4000);
    player_.setDecodeMethod_EndDetectBySlience();
    player_.startPlayerAndRecorder();
    endpoint_.signal = &mic_;
  }
  ~RenderBlockFixture() {
    player_.stopPlayerAndRecorderAndReset();
    platform::AudioHardware::shared().setEndpoint(nullptr);
  }
  RenderBlockFixture(const RenderBlockFixture&) = delete;
  RenderBlockFixture& operator=(const RenderBlockFixture&) = delete;

  platform::RemoteIOUnit* unit() { return player_.audioUnit(); }

  // Renders `cycles` blocks; the thread CPU time of each, in microseconds, sorted.
  std::vector<double> cycleCpuMicros(int cycles) {
    std::vector<double> us;
    us.reserve(static_cast<size_t>(cycles));
    for (int i = 0; i < cycles; ++i) {
      const int64_t t0 = threadCpuNs();
      unit()->renderCycle();
      us.push_back(static_cast<double>(threadCpuNs() - t0) / 1000.0);
    }
    std::sort(us.begin(), us.end());
    return us;
  }

 private:
  struct Endpoint : platform::AudioEndpoint {
    const std::vector<int16_t>* signal = nullptr;
    size_t pos = 0;
    void capture(int16_t* mono, uint32_t frames) override {
      for (uint32_t i = 0; i < frames; ++i) {
        mono[i] = (*signal)[pos];
        pos = (pos + 1) % signal->size();
      }
    }
    void playback(const uint8_t*, uint32_t) override {}
  };
  std::vector<int16_t> mic_;
  Endpoint endpoint_;
  rivar::AE1_CommandGenerator generator_;
  rivar::AE1_AudioPlayerAndRecorder player_;
};

}  // namespace lumo::bench
