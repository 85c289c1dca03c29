/*
 * Puts the simulated arq reader behind a Bluetooth LE peripheral and a set of cardholder actions.
 * Bytes written to the write characteristic go to the arq reader, which gathers them into frames;
 * its replies come back through the sink set in the constructor and leave as notifications from
 * the main loop. Swipes, chip and key presses go straight to the same arq reader, where they can
 * complete a command it holds. A shared token keeps replies still queued at destruction from
 * touching the dead object.
 */
#include "sim/readers/zf200/SimZf200Reader.h"

#include "platform/core/RunLoop.h"
#include "sim/readers/SimRadioKinds.h"

namespace lumo::sim {

namespace {

using platform::ble::UUID;

const UUID& zfService() {
  static const UUID u = UUID::from16(0xFFFF);
  return u;
}
const UUID& zfWrite() {
  static const UUID u = UUID::from16(0xFF02);
  return u;
}
const UUID& zfNotify() {
  static const UUID u = UUID::from16(0xFF01);
  return u;
}

}  // namespace

SimZf200Reader::SimZf200Reader(std::string name, ArqReaderIdentity identity, std::vector<TestCard> cards)
    : name_(std::move(name)), arq_(std::make_unique<SimArqReader>(std::move(identity), std::move(cards))) {
  arq_->setVersion(kVersion);
  arq_->setTrackSeparator('D');
  arq_->setNeedsParameters(true);
  // The key group the driver selects holds the reader's main key.
  arq_->setKey(0, 0, arq_->identity().mainKey);
  // The task may run after this object is gone, so it holds only a weak reference to the token and
  // checks that before using `this`.
  arq_->setSink([this, alive = std::weak_ptr<int>(alive_)](std::vector<SimArqReader::Bytes> pieces, platform::Duration delay) {
    auto deliver = [this, alive, pieces = std::move(pieces)] {
      if (alive.expired()) return;
      // Each piece in notifications the link carries.
      const size_t most = mtu() > 3 ? static_cast<size_t>(mtu() - 3) : 20;
      // The second half of the loop condition lets an empty piece through once, as one empty
      // notification.
      for (const auto& piece : pieces)
        for (size_t at = 0; at < piece.size() || (at == 0 && piece.empty()); at += most) {
          const size_t n = std::min(most, piece.size() - at);
          notify(zfNotify(), SimArqReader::Bytes(piece.begin() + static_cast<std::ptrdiff_t>(at),
                                   piece.begin() + static_cast<std::ptrdiff_t>(at + n)));
          if (piece.empty()) break;
        }
    };
    // Even a reply without delay is posted, so notifications go out from the main loop whichever
    // thread handed in the frame.
    if (delay > platform::Duration::zero())
      platform::RunLoop::main().postDelayed(delay, std::move(deliver));
    else
      platform::RunLoop::main().post(std::move(deliver));
  });
}

SimZf200Reader::~SimZf200Reader() {
  // Expires the token first, which turns deliveries still queued on the main loop into no-ops.
  alive_.reset();
  arq_->setSink(nullptr);
}

std::vector<platform::ble::SimService> SimZf200Reader::gattTable() const {
  using namespace platform::ble;
  return {{zfService(),
           {{zfWrite(), kPropertyWriteWithoutResponse | kPropertyWrite},
            {zfNotify(), kPropertyNotify}}}};
}

void SimZf200Reader::onWrite(const UUID& characteristic, const platform::Bytes& data, bool) {
  // A write need not hold a whole frame, since the arq reader gathers bytes. Writes to another
  // characteristic, or while silenced, are dropped.
  if (characteristic == zfWrite() && !silenced()) arq_->handleFrame(data);
}

void SimZf200Reader::onDisconnected() {
  arq_->linkEnded();
}

void SimZf200Reader::registerRadioKind(const ReaderFile& file) {
  for (const auto& entry : file.readers) {
    auto identity = ArqReaderIdentity::fromEntry(entry);
    // A malformed entry or one of another family is passed over; the first usable one is
    // registered and ends the search.
    if (!identity) continue;
    auto cards = file.cards;
    // Identity and cards are captured by value, so the factory does not depend on `file` outliving
    // this call.
    SimRadioKinds::add(kKind, "the ZF200 Bluetooth reader (service FFFF)", [identity = *identity, cards] {
      return std::make_shared<SimZf200Reader>("ZF200M", identity, cards);
    });
    return;
  }
}

std::string SimZf200Reader::cardReaderName() const {
  auto radio = platform::ble::Radio::shared();
  // The radio may know this object by another name than `name_`, so it is found by comparing
  // pointers.
  for (const auto& info : radio->peripherals())
    if (radio->peripheral(info.name).get() == this) return info.name;
  return name_;
}

bool SimZf200Reader::waitsFor(Act act) const {
  // Empty when no command is held; it then equals none of the types below, so card and key actions
  // report false.
  const auto type = arq_->waitingType();
  switch (act) {
    case Act::Swipe:
    case Act::Insert:
      return type == 0x03;  // the magnetic read, which a chip card in the slot also ends
    case Act::Keypad:
      return type == 0x02 || type == 0x06 || type == 0xE3 || type == 0xE0;  // E0: the chip kernel's PIN
    default:
      // Remove and Screen need no waiting command, so they count as awaited at any time.
      return offers(act);
  }
}

bool SimZf200Reader::offers(Act act) const {
  return act == Act::Swipe || act == Act::Insert || act == Act::Remove || act == Act::Keypad || act == Act::Screen;
}

SimCardReader::Result SimZf200Reader::swipe(const std::string& card, const std::vector<std::string>&) {
  const std::string id = card.empty() ? "good" : card;
  if (!arq_->swipe(id)) return {false, "no card \"" + id + "\" in the reader file"};
  return {true, "swiped " + id + " on " + cardReaderName()};
}

SimCardReader::Result SimZf200Reader::insert(const std::string& card, const std::vector<std::string>&) {
  const std::string id = card.empty() ? "good" : card;
  if (!arq_->insertChip(id)) return {false, "no card \"" + id + "\" in the reader file"};
  return {true, "inserted " + id + " in " + cardReaderName()};
}

SimCardReader::Result SimZf200Reader::remove() {
  arq_->removeChip();
  return {true, "card removed from " + cardReaderName()};
}

SimCardReader::Result SimZf200Reader::keypad(const std::vector<std::string>& keys) {
  // Keys are gathered first and sent together, so one unknown key rejects the whole call with
  // nothing pressed. For example, "1", "2", "enter" becomes "12E".
  std::string pressed;
  for (const auto& k : keys) {
    if (k == "enter") {
      pressed += 'E';
    } else if (k == "esc") {
      pressed += 'C';
    } else if (k.size() == 1 && k[0] >= '0' && k[0] <= '9') {
      pressed += k;
    } else {
      return {false, "the reader has no key \"" + k + "\" (digits, enter, esc)"};
    }
  }
  arq_->pressKeys(pressed);
  return {true, std::to_string(keys.size()) + " key(s) pressed on " + cardReaderName()};
}

std::string SimZf200Reader::screen() const {
  std::string out;
  for (const auto& line : arq_->display()) out += line + "\n";
  return out;
}

}  // namespace lumo::sim
