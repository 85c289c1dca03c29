// Benchmarks of the audio modem: the real-time demodulator's throughput and real-time factor at
// 44.1 kHz, the worst render block (two demodulators and the modulator), and the robustness table
// (packet error rate against SNR) printed after the benchmarks.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "platform/audio/AudioTypes.h"
#include "platform/audio/HeadsetJack.h"
#include "readers/rivar/modem/AE1_AudioPlayerAndRecorder.h"
#include "readers/rivar/modem/AE1_CommandGenerator.h"
#include "readers/rivar/modem/AE1_ManchesterRealTimeDecoder.h"
#include "sim/readers/ModemLab.h"
#include "sim/readers/ReplyLineCode.h"

namespace {

using namespace lumo;
using namespace lumo::rivar;

// Ten seconds of microphone signal: replies at `rate` separated by silence, with noise.
std::vector<int16_t> replySignal(double rate) {
  std::mt19937_64 rng(7);
  std::vector<int16_t> out;
  platform::NoiseSource noise(3);
  while (out.size() < 441000) {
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

void BM_Demodulator(benchmark::State& state) {
  const double rate = static_cast<double>(state.range(0));
  const auto signal = replySignal(rate);
  AE1_ManchesterRealTimeDecoder decoder;
  decoder.SetDataRate(static_cast<int>(rate));
  decoder.SetEndDetectingMethod(AE1_EndDetectingMethod_Silence);
  uint8_t packet[2048];
  int64_t packets = 0;
  for (auto _ : state) {
    for (int16_t s : signal)
      if (decoder.InputSample(s)) packets += decoder.GetPacket(packet, sizeof(packet)) > 0;
    benchmark::ClobberMemory();
  }
  const double samples = static_cast<double>(signal.size()) * static_cast<double>(state.iterations());
  state.SetItemsProcessed(static_cast<int64_t>(samples));
  // Seconds of audio per second of processing (one decoder, 44.1 kHz).
  state.counters["realtime_factor"] = benchmark::Counter(samples / 44100.0, benchmark::Counter::kIsRate);
  state.counters["packets"] = static_cast<double>(packets);
}
BENCHMARK(BM_Demodulator)->Arg(2000)->Arg(4000)->Arg(7350)->Unit(benchmark::kMillisecond);

// One render cycle of the player: two demodulators on the recorded block and the modulator
// filling the output, with the block driven by hand (no thread, no clock).
class RenderFixture {
 public:
  explicit RenderFixture(uint32_t frames) : frames_(frames), out_(frames * 4), mic_(replySignal(4000)) {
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
  ~RenderFixture() {
    player_.stopPlayerAndRecorderAndReset();
    platform::AudioHardware::shared().setEndpoint(nullptr);
  }
  platform::RemoteIOUnit* unit() { return player_.audioUnit(); }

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
  uint32_t frames_;
  std::vector<uint8_t> out_;
  std::vector<int16_t> mic_;
  Endpoint endpoint_;
  AE1_CommandGenerator generator_;
  AE1_AudioPlayerAndRecorder player_;
};

void BM_RenderBlock(benchmark::State& state) {
  const auto frames = static_cast<uint32_t>(state.range(0));
  RenderFixture fixture(frames);
  platform::RemoteIOUnit* unit = fixture.unit();
  if (unit == nullptr) {
    state.SkipWithError("audio unit did not start");
    return;
  }
  double worst = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    unit->renderCycle();
    const double us =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
    if (us > worst) worst = us;
  }
  const double budgetUs = frames * 1e6 / 44100.0;
  state.counters["worst_us"] = worst;
  state.counters["budget_us"] = budgetUs;
  state.counters["worst_share_of_budget"] = worst / budgetUs;
}
BENCHMARK(BM_RenderBlock)->Arg(256)->Arg(512)->Arg(1024)->Unit(benchmark::kMicrosecond);

void printRobustnessTable(int packets) {
  std::printf(
      "\nPacket error rate through the virtual jack (%d packets of 16 bytes per cell; gain 0.3,\n"
      "DC offset 1500, SNR relative to a full-scale square after the gain)\n",
      packets);
  std::printf("%-8s %-7s %-7s %-7s %-11s %-11s\n", "bit/s", "SNR dB", "drift", "clock", "reply PER",
              "command PER");
  sim::runRobustnessGrid(packets, [](const sim::LinkConditions& c, const sim::LinkResult& reply,
                                     const sim::LinkResult& command) {
    std::printf("%-8.0f %-7.0f %+-7.2f %+-7.2f %-11.3f %-11.3f\n", c.bitRate, c.snrDb, c.drift, c.readerClock,
                reply.packetErrorRate(), command.packetErrorRate());
  });
}

}  // namespace

int main(int argc, char** argv) {
  bool table = true;
  int packets = 40;
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--no_table") == 0)
      table = false;
    else if (std::strncmp(argv[i], "--table_packets=", 16) == 0)
      packets = std::atoi(argv[i] + 16);
    else
      rest.push_back(argv[i]);
  }
  int n = static_cast<int>(rest.size());
  benchmark::Initialize(&n, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (table) printRobustnessTable(packets);
  return 0;
}
