#pragma once
// The one owner of a card reader's road once the reader is detected, above the families (every
// Bluetooth reader and every reader in the headset jack): detected and idle, the card read (waiting
// for the card, reading it, the PIN on the reader), the PIN on the phone, the signature (and its
// upload), the pay request in flight (and the enquiry after it), completing with the card (the
// result alert, the server's answer going to the chip), the slip. The families keep their protocol
// steps; what a lost reader means at each moment is decided here, once, whatever the family:
//
// - before the pay request leaves the phone, a payment goes only while the reader that read its
//   card is there (a chip card hears the server's answer through it): a lost reader ends the road
//   with one alert and nothing is charged. During the card read the family's read tells it in its
//   own words; a read still waiting `kFamilyGraceSeconds` later is ended here. Past the read (the PIN
//   on the phone, the signature) the family has nothing running, and the road is ended here at once;
// - once the request has left, the server's reply is the one outcome (told once, truly): a lost
//   reader is told nothing more, and no family alert stands over the result;
// - idle, or after the outcome, a lost reader is forgotten quietly: the next card read brings the
//   reader chooser.
//
// Events reach it from the reader managers (the detected reader's link lost, whatever the cause:
// `ble drop`, out of reach, Bluetooth off or reset; the jack pulled out), from the order screen (the
// road's phases, the server's reply, a cancel) and from the families (`tellsLoss`: whether a family's
// own lost-link alert would be a second word on the road). Main thread only.
#include <cstdint>
#include <memory>
#include <string>

namespace lumo {

class POSReaderManager;

class ReaderRoadOwner {
 public:
  enum class Moment {
    NoReader,    // no reader detected
    Idle,        // detected, nothing running
    CardRead,    // the family's read: waiting for the card, reading it, the PIN on the reader
    PinOnPhone,  // the card handed over, the PIN typed on the phone's PIN screen
    Signing,     // the signature asked or uploading: the pay request has not left
    InFlight,    // the pay request sent, or the server asked what became of it
    Completing,  // the outcome told (its alert up), the answer passed on to the card
    Slip,        // the sales slip
  };
  enum class Event {
    LinkLost,       // the reader's link dropped (out of reach, Bluetooth off or reset, `ble drop`)
    JackUnplugged,  // the reader pulled out of the headset jack
    BluetoothOn,    // Bluetooth switched on again
    Cancel,         // the person cancels (the waiting screen, the PIN screen, the reader's keypad)
    Reply,          // the server's answer to the pay request (or the enquiry's)
  };
  enum class Outcome {
    Nothing,         // nothing told here; a lost reader is forgotten (the next read brings the chooser)
    FamilyEndsRead,  // the family's read tells it in its own words; ended here after the grace if not
    EndRead,         // the read ends here at once: one alert, the PIN screen closed
    EndRoad,         // the road ends before its pay request leaves: one alert, card data wiped
    ReadEnds,        // the read's own end (the cancel's "已取消", the family's words)
    RoadEnds,        // the road ends quietly (a signature not given)
    ReplyDecides,    // the server's reply is the payment's one outcome
  };

  // The holder of a road past the card read (the order screen).
  class Road {
   public:
    virtual ~Road() = default;
    // Where the road is: NoReader when it holds nothing (no road, or only the card read).
    virtual Moment roadMoment() const = 0;
    // Ends the road before its pay request leaves, with one alert of `text`.
    virtual void endBeforeSending(const std::string& text) = 0;
  };

  // How long a family has to end its own read once its reader is lost.
  static constexpr double kFamilyGraceSeconds = 1.0;
  static constexpr const char* kLostText = "设备已断开";
  static constexpr const char* kUnpluggedText = "已取消";

  // The one decision: what `event` at `moment` does.
  static Outcome decide(Moment moment, Event event);
  // The words of a lost reader's alert.
  static const char* textOf(Event event);
  static const char* nameOf(Moment moment);
  static const char* nameOf(Event event);
  static const char* nameOf(Outcome outcome);

  static ReaderRoadOwner& shared();

  // Where the detected reader's road is now.
  Moment moment() const;

  // The order screen's road (a card payment's), from its card read on; null forgets it.
  void setRoad(std::weak_ptr<Road> road) { road_ = std::move(road); }
  // The reader manager that holds the reader (and its card read).
  void setManager(std::weak_ptr<POSReaderManager> manager) { manager_ = std::move(manager); }

  // The detected reader was lost (`event`: LinkLost or JackUnplugged), told by its manager before
  // it forgets the reader. Returns what was decided.
  Outcome readerLost(int posType, Event event);
  // Other events reach the owner for the record (the log tells the moment and the decision).
  Outcome told(Event event);
  // Whether the road tells a lost link of reader type `posType` now (its reader is detected): a
  // family's own alert for it would be a second word (over the result, or over nothing).
  bool tellsLoss(int posType) const;

 private:
  ReaderRoadOwner() = default;
  friend struct RoadOwnerReset;
  std::weak_ptr<Road> road_;
  std::weak_ptr<POSReaderManager> manager_;
};

}  // namespace lumo
