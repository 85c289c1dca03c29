#include "payment/ReaderRoadOwner.h"

#include "payment/POSReaderManager.h"
#include "platform/core/Log.h"
#include "platform/core/RunLoop.h"
#include "platform/core/Singletons.h"

namespace lumo {

namespace {
constexpr const char* kLogTag = "ReaderRoadOwner";
}  // namespace

// A test environment reset forgets the road and the manager of the old run.
struct RoadOwnerReset {
  static void reset(ReaderRoadOwner& owner) {
    owner.road_.reset();
    owner.manager_.reset();
  }
};

ReaderRoadOwner& ReaderRoadOwner::shared() {
  static ReaderRoadOwner* owner = [] {
    auto* o = new ReaderRoadOwner;  // never destroyed: managers report to it until exit
    platform::Singletons::registerReset("ReaderRoadOwner", [o] { RoadOwnerReset::reset(*o); });
    return o;
  }();
  return *owner;
}

ReaderRoadOwner::Outcome ReaderRoadOwner::decide(Moment moment, Event event) {
  switch (event) {
    case Event::LinkLost:
    case Event::JackUnplugged:
      switch (moment) {
        case Moment::CardRead:
          // The family's read is running and tells its reader's loss in its own words (the jack's
          // pull has none: the manager stops the read).
          return event == Event::LinkLost ? Outcome::FamilyEndsRead : Outcome::EndRead;
        case Moment::PinOnPhone:
          // The card is handed over and nothing of the family runs: the PIN typed later would pay
          // a chip card whose reader has gone.
          return Outcome::EndRead;
        case Moment::Signing:
          return Outcome::EndRoad;
        default:
          // Idle, or the request gone: the reader is forgotten, the outcome (if any) is the server's.
          return Outcome::Nothing;
      }
    case Event::BluetoothOn:
      // No reader comes back by itself: the next card read brings the chooser.
      return Outcome::Nothing;
    case Event::Cancel:
      if (moment == Moment::CardRead || moment == Moment::PinOnPhone) return Outcome::ReadEnds;
      if (moment == Moment::Signing) return Outcome::RoadEnds;
      return Outcome::Nothing;  // nothing to cancel once the request left
    case Event::Reply:
      return moment == Moment::InFlight ? Outcome::ReplyDecides : Outcome::Nothing;
  }
  return Outcome::Nothing;
}

const char* ReaderRoadOwner::textOf(Event event) {
  return event == Event::JackUnplugged ? kUnpluggedText : kLostText;
}

const char* ReaderRoadOwner::nameOf(Moment moment) {
  switch (moment) {
    case Moment::NoReader:
      return "no reader";
    case Moment::Idle:
      return "idle";
    case Moment::CardRead:
      return "card read";
    case Moment::PinOnPhone:
      return "PIN on the phone";
    case Moment::Signing:
      return "signing";
    case Moment::InFlight:
      return "request in flight";
    case Moment::Completing:
      return "completing";
    case Moment::Slip:
      return "slip";
  }
  return "?";
}

const char* ReaderRoadOwner::nameOf(Event event) {
  switch (event) {
    case Event::LinkLost:
      return "link lost";
    case Event::JackUnplugged:
      return "jack unplugged";
    case Event::BluetoothOn:
      return "Bluetooth on";
    case Event::Cancel:
      return "cancel";
    case Event::Reply:
      return "reply";
  }
  return "?";
}

const char* ReaderRoadOwner::nameOf(Outcome outcome) {
  switch (outcome) {
    case Outcome::Nothing:
      return "nothing";
    case Outcome::FamilyEndsRead:
      return "the family ends the read";
    case Outcome::EndRead:
      return "the read ends";
    case Outcome::EndRoad:
      return "the road ends";
    case Outcome::ReadEnds:
      return "the read's own end";
    case Outcome::RoadEnds:
      return "the road ends quietly";
    case Outcome::ReplyDecides:
      return "the reply decides";
  }
  return "?";
}

ReaderRoadOwner::Moment ReaderRoadOwner::moment() const {
  auto road = road_.lock();
  auto manager = manager_.lock();
  const Moment onRoad = road ? road->roadMoment() : Moment::NoReader;
  if (onRoad != Moment::NoReader && onRoad != Moment::CardRead) return onRoad;
  if (manager && manager->hasPendingCardRead())
    return manager->phonePinShown() ? Moment::PinOnPhone : Moment::CardRead;
  // The read ended, the screen not yet told (its report is on its way): nothing more to end.
  if (onRoad == Moment::CardRead) return Moment::CardRead;
  return manager && manager->detected() ? Moment::Idle : Moment::NoReader;
}

bool ReaderRoadOwner::tellsLoss(int posType) const {
  auto manager = manager_.lock();
  if (!manager || manager->currentPOSType() != posType) return false;
  return manager->detected() || manager->lostDetectedReader();
}

ReaderRoadOwner::Outcome ReaderRoadOwner::readerLost(int posType, Event event) {
  const Moment at = moment();
  const Outcome outcome = decide(at, event);
  LOG_INFO(kLogTag, "reader type {}: {} at {}: {}", posType, nameOf(event), nameOf(at), nameOf(outcome));
  auto manager = manager_.lock();
  switch (outcome) {
    case Outcome::EndRead:
      if (manager) manager->endLostRead(textOf(event));
      break;
    case Outcome::FamilyEndsRead:
      if (manager) {
        // A family whose read hears nothing of the loss (no command of it on the air) would hold
        // its screen until its own time-out: ended here once the grace has passed.
        std::weak_ptr<POSReaderManager> weak = manager;
        const uint64_t read = manager->readNumber();
        platform::RunLoop::main().postDelayed(platform::seconds(kFamilyGraceSeconds), [weak, read, posType] {
          auto m = weak.lock();
          if (!m || m->readNumber() != read || !m->hasPendingCardRead()) return;
          LOG_INFO(kLogTag, "reader type {}: the read its lost reader left waiting ends", posType);
          m->endLostRead(kLostText);
        });
      }
      break;
    case Outcome::EndRoad:
      if (auto road = road_.lock()) road->endBeforeSending(textOf(event));
      break;
    default:
      break;
  }
  return outcome;
}

ReaderRoadOwner::Outcome ReaderRoadOwner::told(Event event) {
  const Moment at = moment();
  const Outcome outcome = decide(at, event);
  LOG_INFO(kLogTag, "{} at {}: {}", nameOf(event), nameOf(at), nameOf(outcome));
  return outcome;
}

}  // namespace lumo
