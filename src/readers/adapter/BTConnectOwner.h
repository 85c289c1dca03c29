#pragma once
// The one owner of a Bluetooth reader's road before it is detected, above the families' adapters:
// the scan screen (open, searching, closed) and the connect, from the pick on that screen to the
// reader's serial (or the connect's one failure). There is at most one connect under way on the
// phone; the owner knows it (reader type, reader, phase) and is reached by every event that may
// end it, whatever family the reader is:
// - a pick on the scan screen names a reader: the reader whose connect runs joins it; another
//   reader is a new connect (the one under way withdrawn quietly first); a reader the adapter
//   cannot speak to is refused at once, and the connect under way is left alone;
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
// The scan screen's moments, whatever the family:
// - Bluetooth back on while a scan screen is open, empty, with no connect under way: its adapter
//   scans again (a scan the radio going off stopped before it found anything left it empty);
// - the scan screen closed with no connect of its adapter under way (back, the adapter's scan
//   time-out, Bluetooth off): nothing drives the detection that opened it any more, and the
//   reader manager is told so (`scanClosed`, which the payment layer hears).
// The families keep their own protocol steps and time-outs; this decides what falls between them.
//
// Main thread only (the adapters move their reports there first); the queries may be asked from
// any thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace lumo {

class BTBaseManager;
class AudioBaseManager;
class BTFoundDevice;
using BTFoundDeviceRef = std::shared_ptr<BTFoundDevice>;

class BTConnectOwner {
 public:
  enum class Phase {
    Linking,      // picked, the link not up yet
    Identifying,  // the link up, the reader's serial not given yet
  };
  struct Connect {
    int posType = 0;
    std::string reader;      // the name picked on the scan screen
    std::string identifier;  // the peripheral's identifier, when the scan gave one
    Phase phase = Phase::Linking;
  };
  // What a pick on a scan screen does.
  enum class Pick {
    Joins,    // the reader whose connect runs: the pick joins it
    Starts,   // a new connect (a connect under way, of this adapter or another, withdrawn first)
    Refused,  // a reader the adapter cannot speak to: nothing starts, nothing is withdrawn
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

  // A pick of `device` on `adapter`'s scan screen: joins the connect of that reader under way, or
  // starts a new one (any connect under way withdrawn first, quietly), or is refused (`why` says
  // why) when the adapter cannot speak to the device.
  Pick pick(BTBaseManager& adapter, const BTFoundDeviceRef& device, std::string* why = nullptr);
  // A pick on `adapter`'s scan screen starts its connect to `reader`. A connect of another
  // adapter still under way is withdrawn first.
  void begin(BTBaseManager& adapter, const std::string& reader, const std::string& identifier = {});
  // The connect's link came up: the reader is identified next.
  void linked(const BTBaseManager& adapter);
  // The connect ended (the serial given or failed, or the link lost): forgotten.
  void ended(const BTBaseManager& adapter);
  // The reader manager leaves reader type `posType` (another type detected or scanned for): its
  // connect under way is withdrawn, quietly (nobody waits for it any more).
  void leave(int posType);
  // Bluetooth went off, or came on (the owner's own radio watch reports them; tests may call them).
  void bluetoothOff();
  void bluetoothOn();

  // `adapter`'s scan screen opened; it closed. Closed with no connect of that adapter under way,
  // the reader manager's hook `onScanClosedIdle` hears the reader type (main thread).
  void scanOpened(BTBaseManager& adapter);
  void scanClosed(BTBaseManager& adapter);
  // The reader type of the open scan screen, 0 when none is open.
  int scanOpen() const;
  // Set by the payment layer: a scan screen closed with nothing connecting for its reader type.
  void setScanClosedIdleHook(std::function<void(int posType)> hook);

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
  std::weak_ptr<AudioBaseManager> scan_;  // the adapter whose scan screen is open
  std::function<void(int)> scanClosedIdle_;
};

}  // namespace lumo
