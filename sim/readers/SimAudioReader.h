#pragma once
// A simulated audio-jack card reader at the far end of the virtual headset jack. It listens to the
// phone's output, cuts it into bursts, demodulates each burst in the phone's line code, hands the
// command to its protocol handler and plays the handler's answer back in the reply line code.
// Reader protocols plug in as handlers; the default reader answers nothing.
//
// process() runs on the audio render thread of the jack; the handler runs there too and should
// be quick.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/audio/HeadsetJack.h"
#include "sim/readers/CommandDemodulator.h"
#include "sim/readers/ReplyLineCode.h"

namespace lumo::sim {

class SimAudioReader : public platform::JackPeer {
 public:
  using Handler = std::function<std::optional<std::vector<uint8_t>>(const std::vector<uint8_t>& command)>;

  struct Config {
    CommandLineOptions command;  // how the phone talks to the reader
    ReplyLineOptions reply;      // how the reader answers
    double replyDelaySeconds = 0.01;
    double quietSeconds = 0.01;  // silence that ends a burst
    size_t minimumBurstBytes = 1;
  };

  SimAudioReader();
  explicit SimAudioReader(const Config& config);

  void setConfig(const Config& config);
  Config config() const;
  void setHandler(Handler handler);
  // Plays `bytes` in the reply line code as soon as the current output has finished.
  void sendReply(const std::vector<uint8_t>& bytes);

  // Commands decoded so far, oldest first.
  std::vector<std::vector<uint8_t>> receivedCommands() const;
  size_t receivedCount() const;
  void clearReceived();
  bool isReplying() const;

  // JackPeer
  void process(const int16_t* fromPhone, int16_t* toPhone, size_t n) override;

 private:
  void finishBurst();
  void startBurst(int16_t first);
  void queueReplyLocked(const std::vector<uint8_t>& bytes, double delaySeconds);

  mutable std::mutex mutex_;
  Config config_;
  Handler handler_;
  std::vector<std::vector<uint8_t>> received_;

  // Burst detection (render thread only).
  static constexpr size_t kPreroll = 64;
  int16_t preroll_[kPreroll] = {};
  size_t prerollPos_ = 0;
  double dc_ = 0, envelope_ = 0, floor_ = 0;
  size_t warmup_ = 0;
  bool capturing_ = false;
  double peak_ = 0;
  size_t quiet_ = 0;
  std::vector<int16_t> burst_;

  // Output.
  std::vector<int16_t> output_;
  size_t outputPos_ = 0;
};

}  // namespace lumo::sim
