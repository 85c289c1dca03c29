#pragma once
// A simulated audio-jack card reader at the far end of the virtual headset jack. It listens to the
// phone's output, cuts it into bursts, demodulates each burst in the phone's line code, hands the
// command to its protocol handler and plays the handler's answer back in the reply line code.
// Reader protocols plug in as handlers; the default reader answers nothing.
//
// process() runs in the jack's render cycle. On the real-time render thread it neither locks nor
// allocates: it only cuts bursts into buffers allocated up front and plays waveforms made
// elsewhere; a burst is decoded, handed to the handler and answered on the reader's own worker
// thread. When the render cycle runs anywhere else (virtual clock, manual drive, offline links)
// the burst is decoded at once, inside the cycle, so results stay deterministic. The handler runs
// on the worker thread or inside such a cycle, never on the real-time thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/audio/HeadsetJack.h"
#include "platform/audio/SpscQueue.h"
#include "sim/readers/BurstDetector.h"
#include "sim/readers/CommandDemodulator.h"
#include "sim/readers/ReplyLineCode.h"

namespace lumo::sim {

class SimAudioReader : public platform::JackPeer {
 public:
  using Handler = std::function<std::optional<std::vector<uint8_t>>(const std::vector<uint8_t>& command)>;

  struct Config {
    CommandLineOptions command;  // how the phone talks to the reader
    // Further ways the phone may talk, tried in order when the handler takes a burst decoded
    // the first way for nothing (answers nullopt).
    std::vector<CommandLineOptions> alternateCommands;
    ReplyLineOptions reply;  // how the reader answers
    double replyDelaySeconds = 0.01;
    double quietSeconds = 0.01;  // silence that ends a burst
    size_t minimumBurstBytes = 1;
  };

  SimAudioReader();
  explicit SimAudioReader(const Config& config);
  ~SimAudioReader() override;
  SimAudioReader(const SimAudioReader&) = delete;
  SimAudioReader& operator=(const SimAudioReader&) = delete;

  void setConfig(const Config& config);
  Config config() const;
  void setHandler(Handler handler);
  // Inside the handler: which line code decoded the command (0 `command`, 1 the first alternate).
  int decodingIndex() const { return decodingIndex_.load(); }
  // Plays `bytes` in the reply line code as soon as the current output has finished.
  void sendReply(const std::vector<uint8_t>& bytes);

  // Commands decoded so far, oldest first.
  std::vector<std::vector<uint8_t>> receivedCommands() const;
  size_t receivedCount() const;
  void clearReceived();
  // True while an answer is being played or waits to be played.
  bool isReplying() const;
  // The reader lost its power (pulled out of the jack, or plugged back in): it starts again as a
  // fresh one, with nothing half heard and no answer left to play. A command cut by the unplug
  // would otherwise run on into the first one after the plug, and that one would go unanswered.
  // Any thread; the render cycle takes it before its next sample.
  void powerCycle();
  // Bursts lost because every burst buffer was still waiting to be decoded.
  uint64_t droppedBursts() const { return droppedBursts_.load(); }

  // JackPeer
  void process(const int16_t* fromPhone, int16_t* toPhone, size_t n) override;

 private:
  using Wave = std::vector<int16_t>;
  static constexpr size_t kBurstBuffers = 3;
  struct Burst {
    uint32_t buffer = 0;
    size_t length = 0;
    uint32_t life = 0;  // the power cycle it was heard in
  };

  void onBurst(uint32_t buffer, size_t length);
  void decodeBurst(const int16_t* samples, size_t length);
  void queueReply(const std::vector<uint8_t>& bytes, double delaySeconds);
  void workerLoop();
  void takeFreeBuffer();
  // On the render side: what powerCycle() asked for.
  void restart();

  mutable std::mutex mutex_;
  Config config_;
  Handler handler_;
  std::vector<std::vector<uint8_t>> received_;

  // Burst capture (render side). Buffers travel: free -> detector -> worker -> free.
  BurstDetector detector_;
  std::vector<std::unique_ptr<int16_t[]>> buffers_;
  uint32_t filling_ = 0;
  bool haveBuffer_ = false;
  platform::SpscRing<uint32_t, kBurstBuffers> freeBuffers_;  // worker -> render
  platform::SpscRing<Burst, kBurstBuffers> bursts_;          // render -> worker
  std::atomic<double> quietSeconds_;
  std::atomic<uint64_t> droppedBursts_{0};
  std::atomic<int> decodingIndex_{0};
  std::atomic<uint32_t> life_{0};        // power cycles so far
  std::atomic<bool> restartDue_{false};  // a power cycle the render side has not taken yet

  // Answers: waveforms made off the render thread, played by it, and handed back to be freed.
  std::mutex replyMutex_;  // producers of waveforms (never the real-time thread)
  platform::SpscRing<Wave*, 64> toPlay_;
  platform::SpscRing<Wave*, 128> played_;
  Wave* playing_ = nullptr;
  size_t playPos_ = 0;
  std::atomic<uint64_t> repliesQueued_{0};
  std::atomic<uint64_t> repliesPlayed_{0};

  // Worker thread.
  std::atomic<uint32_t> wake_{0};
  std::atomic<bool> stop_{false};
  std::thread worker_;
};

}  // namespace lumo::sim
