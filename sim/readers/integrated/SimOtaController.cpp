/*
 * Drives one firmware update as a state machine that advances on the reader's answers: start()
 * asks for the version, receiveOTAResponse() takes an answer and picks the next step, and
 * sendStep() wraps that step and posts it to the main loop. The steps are begin (0x01), image
 * pieces (0x02) and end (0x03), after which a second version query decides between Done and
 * Failed. Posted steps check the state again when they run, so a stop withdraws one already
 * queued. The object must be owned by a shared_ptr, because queued steps reach it through
 * weak_from_this().
 */
#include "sim/readers/integrated/SimOtaController.h"

#include <algorithm>

#include "platform/core/RunLoop.h"
#include "readers/rivar/integrated/EmvDeviceKeys.h"
#include "readers/rivar/link/GA_DataUtility.h"

namespace lumo::sim {

namespace {

std::string hex(const std::vector<uint8_t>& bytes) {
  return rivar::GA_DataUtility::nsDataToHexString(bytes);
}

// The update command's data: DF2F with the step (lengths up to 65535 bytes).
std::vector<uint8_t> df2f(const std::vector<uint8_t>& step) {
  std::vector<uint8_t> out{0xDF, 0x2F};
  // The length follows BER: below 0x80 one byte holds it, above that 0x81 or 0x82 tells how many
  // length bytes follow. 200 bytes give 81 C8, 300 bytes give 82 01 2C.
  if (step.size() < 0x80) {
    out.push_back(static_cast<uint8_t>(step.size()));
  } else if (step.size() < 0x100) {
    out.insert(out.end(), {0x81, static_cast<uint8_t>(step.size())});
  } else {
    out.insert(out.end(), {0x82, static_cast<uint8_t>(step.size() >> 8), static_cast<uint8_t>(step.size())});
  }
  out.insert(out.end(), step.begin(), step.end());
  return out;
}

}  // namespace

// A piece size of 0 is raised to 1, since with empty pieces sent_ would never reach the end of the
// image.
SimOtaController::SimOtaController(Send send, std::string version, Bytes image, size_t pieceSize)
    : send_(std::move(send)),
      version_(std::move(version)),
      image_(std::move(image)),
      pieceSize_(std::max<size_t>(pieceSize, 1)) {}

const char* SimOtaController::stateName(State state) {
  switch (state) {
    case State::Idle:
      return "idle";
    case State::ReadingVersion:
      return "reading version";
    case State::Sending:
      return "sending";
    case State::Confirming:
      return "confirming";
    case State::Done:
      return "done";
    case State::Failed:
      return "failed";
    case State::Stopped:
      return "stopped";
  }
  return "?";
}

void SimOtaController::start() {
  // The state is set before the send, so an answer that arrives inside send_ already finds
  // ReadingVersion.
  state_ = State::ReadingVersion;
  sent_ = 0;
  endSent_ = false;
  send_(Value::dict({{"function", "getDeviceInfo"}}));
}

void SimOtaController::sendStep(const Bytes& step) {
  std::weak_ptr<SimOtaController> weak = weak_from_this();
  const Value command = Value::dict({{"otaData_EmvDevice", hex(df2f(step))}});
  platform::RunLoop::main().post([weak, command] {
    if (auto self = weak.lock(); self && self->state_ == State::Sending) self->send_(command);
  });
}

void SimOtaController::fail(const std::string& why) {
  state_ = State::Failed;
  log_.push_back("failed: " + why);
}

void SimOtaController::receiveOTAResponse(const Value& response) {
  if (const Value* info = response.find("deviceInfoDict")) {
    // The device info may be wrapped in one more dictionary or lie there plain; both forms are
    // accepted.
    const Value dict = info->isDict() && info->find(rivar::kKey_Wrapper_DictData)
                           ? (*info)[rivar::kKey_Wrapper_DictData]
                           : *info;
    const std::string version = dict.getString("firmwareVersion");
    if (state_ == State::ReadingVersion) {
      before_ = version;
      log_.push_back("version " + version);
      if (version == version_) {
        after_ = version;
        state_ = State::Done;
        return;
      }
      state_ = State::Sending;
      // The image size goes as four bytes, high byte first, followed by the characters of the
      // target version: 1000 bytes begin with 01 00 00 03 E8.
      Bytes begin{0x01, static_cast<uint8_t>(image_.size() >> 24), static_cast<uint8_t>(image_.size() >> 16),
                  static_cast<uint8_t>(image_.size() >> 8), static_cast<uint8_t>(image_.size())};
      begin.insert(begin.end(), version_.begin(), version_.end());
      log_.push_back("begin");
      sendStep(begin);
    } else if (state_ == State::Confirming) {
      after_ = version;
      log_.push_back("confirmed " + version);
      if (version == version_)
        state_ = State::Done;
      else
        fail("the reader runs " + version);
    }
    return;
  }
  const Value* answer = response.find("otaDict_EmvDevice");
  if (!answer || state_ != State::Sending) return;
  const std::string df30 = answer->getString("DF30");
  // DF30 is hex text and its first byte decides: 00 accepts the step, while anything else, an
  // empty text included, ends the update.
  if (df30.rfind("00", 0) != 0) {
    fail("the reader answered " + df30);
    return;
  }
  // This test comes before the size test: once the end step is out, sent_ already equals the image
  // size, and the code below would send the end again.
  if (endSent_) {
    state_ = State::Confirming;
    std::weak_ptr<SimOtaController> weak = weak_from_this();
    platform::RunLoop::main().post([weak] {
      if (auto self = weak.lock(); self && self->state_ == State::Confirming)
        self->send_(Value::dict({{"function", "getDeviceInfo"}}));
    });
    return;
  }
  // The answer to begin releases the first piece and each accepted piece the next one. An image of
  // 150 bytes in pieces of 64 goes out as 64, 64 and 22.
  if (sent_ < image_.size()) {
    const size_t n = std::min(pieceSize_, image_.size() - sent_);
    Bytes piece{0x02};
    piece.insert(piece.end(), image_.begin() + static_cast<std::ptrdiff_t>(sent_),
                 image_.begin() + static_cast<std::ptrdiff_t>(sent_ + n));
    sent_ += n;
    log_.push_back("piece " + std::to_string(n));
    sendStep(piece);
    return;
  }
  // The end step carries the low 16 bits of the byte sum, high byte first: 300 bytes of 0xFF add
  // up to 0x12AD4 and send 2A D4.
  unsigned sum = 0;
  for (uint8_t b : image_) sum += b;
  endSent_ = true;
  log_.push_back("end");
  sendStep({0x03, static_cast<uint8_t>(sum >> 8), static_cast<uint8_t>(sum)});
}

void SimOtaController::forceStop() {
  // A late stop must not overwrite the result of a finished update.
  if (state_ == State::Done || state_ == State::Failed || state_ == State::Idle) return;
  state_ = State::Stopped;
  log_.push_back("stopped");
}

}  // namespace lumo::sim
