#pragma once
// The one owner of a Bluetooth reader's connect, above the families' adapters: from the pick on a
// scan screen to the reader's serial (or the connect's one failure). There is at most one connect
// under way on the phone; the owner knows it (reader type, reader, phase) and is reached by every
// event that may end it, whatever family the reader is:
// - the adapter's own steps: the link up (`linked`), the serial given or failed (`ended`, through
//   BTBaseManager), the link lost (the adapter reports its one failure);
// - a pick of a reader of another adapter (another model's row): the connect under way is
//   withdrawn (its connect cancelled or its link closed, nothing reported) before the new one starts;
// - the reader manager leaving the reader type (another model's row picked in the chooser,
//   `leave`): the same;
// - Bluetooth switched off: the connect ends at once with the adapter's one failure (families whose
//   reader library tells it end it themselves; the others hear nothing while no link is up, and
//   would wait for their connect time-out, 120 s on the integrated readers);
// - a connect still under way at its model's bound (`BTBaseManager::connectBoundSeconds`, from the
//   pick, and again from the link): ended with one failure, its link withdrawn.
// The families keep their own protocol steps and time-outs; this decides what falls between them.
//
// Main thread only (the adapters move their reports there first); the queries may be asked from
// any thread.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace lumo {

class BTBaseManager;
class AudioBaseManager;

class BTConnectOwner {
 public:
  enum class Phase {
    Linking,      // picked, the link not up yet
    Identifying,  // the link up, the reader's serial not given yet
  };
  struct Connect {
    int posType = 0;
    std::string reader;  // the name picked on the scan screen
    Phase phase = Phase::Linking;
  };
  // How long after Bluetooth went off the owner leaves a connect to its family (whose library may
  // tell it, with the family's own words) before it ends it itself.
  static constexpr double kOffGraceSeconds = 0.3;
  // What the failure says when the owner ends a connect (the reader manager shows the chooser's
  // alert for any failure).
  static constexpr const char* kBluetoothOffText = "请开启蓝牙开关";
  static constexpr const char* kTimedOutText = "连接超时";

  static BTConnectOwner& shared();

  // The connect under way, if any.
  std::optional<Connect> underway() const;

  // A pick on `adapter`'s scan screen starts its connect to `reader`. A connect of another
  // adapter still under way is withdrawn first.
  void begin(BTBaseManager& adapter, const std::string& reader);
  // The connect's link came up: the reader is identified next.
  void linked(const BTBaseManager& adapter);
  // The connect ended (the serial given or failed, or the link lost): forgotten.
  void ended(const BTBaseManager& adapter);
  // The reader manager leaves reader type `posType` (another type detected or scanned for): its
  // connect under way is withdrawn, quietly (nobody waits for it any more).
  void leave(int posType);
  // Bluetooth went off (the owner's own radio watch reports it; tests may call it).
  void bluetoothOff();

 private:
  BTConnectOwner() = default;
  struct Watch;
  // Takes the connect out of the record (if it is `number`'s); the adapter, if still alive.
  std::shared_ptr<BTBaseManager> takeNumber(uint64_t number);
  std::shared_ptr<BTBaseManager> takeType(int posType);
  void armBound(uint64_t number, double seconds);
  void ensureWatch();
  friend struct OwnerReset;

  mutable std::mutex mutex_;
  std::optional<Connect> connect_;
  std::weak_ptr<AudioBaseManager> adapter_;
  uint64_t number_ = 0;  // counts connects: a late step of an ended one finds another number
  std::shared_ptr<Watch> watch_;
};

}  // namespace lumo
