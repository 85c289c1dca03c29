#pragma once
// A firmware-update object for the integrated reader controller (the outside component its
// firmware-update hook serves): it reads the reader's firmware version, sends an image in pieces
// with the update command (the steps SimEmvReader.h describes), and reads the version again to
// confirm it. Each next step goes out one main-loop turn after the answer to the one before.
//
// Threads: the main loop.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Value.h"
#include "readers/rivar/integrated/EmvDeviceOTAController.h"

namespace lumo::sim {

class SimOtaController : public rivar::EmvDeviceOTAController,
                         public std::enable_shared_from_this<SimOtaController> {
 public:
  using Bytes = std::vector<uint8_t>;
  using Value = platform::Value;
  // How a command reaches the reader: the controller's (or a facade's) sendOTACommand.
  using Send = std::function<void(const Value& command)>;
  enum class State { Idle, ReadingVersion, Sending, Confirming, Done, Failed, Stopped };

  SimOtaController(Send send, std::string version, Bytes image, size_t pieceSize = 64);
  // Starts the update by reading the reader's version (an update to the version it runs ends at
  // once, Done).
  void start();
  State state() const { return state_; }
  static const char* stateName(State state);
  // The version the reader ran before, and what it reports at the end.
  const std::string& versionBefore() const { return before_; }
  const std::string& versionAfter() const { return after_; }
  // One line per step ("version 2.1.0", "begin", "piece 64", "end", "confirmed 2.2.0", ...).
  const std::vector<std::string>& log() const { return log_; }

  // EmvDeviceOTAController
  void receiveOTAResponse(const Value& response) override;
  void forceStop() override;

 private:
  void sendStep(const Bytes& step);
  void fail(const std::string& why);

  Send send_;
  std::string version_;
  Bytes image_;
  size_t pieceSize_;
  size_t sent_ = 0;
  bool endSent_ = false;
  State state_ = State::Idle;
  std::string before_;
  std::string after_;
  std::vector<std::string> log_;
};

}  // namespace lumo::sim
