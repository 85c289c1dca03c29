#pragma once
// The reader manager of the headset-jack readers (reader type codes up to 20): the link check is
// a device in the jack, and the adapter table maps 1 to 3 to the Ovrin adapter, 4 to the swipe
// reader, 5 to RuiYu and every other code to the IC-card reader's adapter (code 6).
//
// It is also the one owner of a detection of the reader in the jack, whoever started it (a row
// picked in the chooser, or the jack itself when a reader is plugged in): the families keep their
// own protocol steps and time-outs, and the owner decides what falls between them. A detection
// ends once, detected or failed (its callback gets 0):
//  - the reader pulled out of the jack ends it at once as a failure, never as detected;
//  - a detection still under way at its bound (`detectionBoundSeconds`, from its start) ends as a
//    failure (a family that dropped the serial request, or a reader that stopped answering);
//  - a new detection of another reader type (another row picked, a reader plugged in) withdraws
//    the one under way quietly (its callback is dropped) before the next serial request goes out;
//    one of the same type joins it (its callback takes the one under way's outcome).
// Ending it detaches the family's adapter, which hands the line over quiet (its request ends, its
// audio stops): nothing it still reports reaches a later detection.
#include <memory>
#include <optional>

#include "payment/POSReaderManager.h"

namespace lumo {

class POSAudioManager : public POSReaderManager {
 public:
  // How a detection of the reader in the jack ended.
  enum class DetectionEnd { Detected, NoAnswer, Unplugged, OutOfTime, Withdrawn };

  static std::shared_ptr<POSAudioManager> sharedPOSAudioManager();

  // A detection of a reader type ends by this long after its start, whatever its family does.
  static double detectionBoundSeconds(int posType);

  void startDetect(int posType, DetectCallback complete) override;
  // The reader left the jack: a detection under way ends as a failure at once. True when one did.
  bool jackUnplugged();
  // How the last detection ended (none before the first ended).
  std::optional<DetectionEnd> lastDetectionEnd() const { return lastEnd_; }

  // Code 3 only: the text split at "," printed as lines, count 2.
  void posPrint(const std::string& text) override;

 protected:
  std::shared_ptr<AudioBaseManager> adapterFor(AdapterOp op, int posType) const override;
  bool linkIsUp() const override;
  const char* linkDownText() const override;
  void requestSerial(AudioBaseManager& adapter, int posType) override;

 private:
  // Ends the detection under way (if it is still `id`) as a failure of `how`: its adapter hands
  // the line over, its callback gets 0 (or, withdrawn, is dropped).
  void endDetection(uint64_t id, DetectionEnd how);
  // `complete` as the callback of detection `id`: its end is recorded before the call.
  DetectCallback owned(uint64_t id, DetectCallback complete);

  uint64_t detectionId_ = 0;  // the detection under way (its bound and its end name it)
  std::optional<DetectionEnd> lastEnd_;
};

}  // namespace lumo
