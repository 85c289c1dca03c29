/*
 * Plays the reader's end of an audio link: a burst is parsed, acknowledged and turned into answer
 * messages, which leave one at a time from a queue. Each queued message waits for the phone's
 * acknowledgement or is repeated, apart from the few identifiers the phone does not acknowledge. A
 * person's acts (insert, swipe) and the card-wait time-out feed the same queue. One mutex guards
 * the state, and the functions that build answers expect it to be held already. Delayed tasks
 * cannot be withdrawn, so each remembers an epoch counter and does nothing once that counter has
 * moved on.
 */
#include "sim/readers/legacy/SimRovAdari0Reader.h"

#include <algorithm>

#include "readers/rivar/link/GA_Checksum.h"
#include "readers/rivar/link/GA_DataUtility.h"
#include "sim/readers/SimReaderState.h"
#include "sim/readers/SimSwipeReader.h"
#include "sim/readers/integrated/EmvCardBlock.h"

namespace lumo::sim {

using rivar::GA_DataUtility;
using Bytes = SimRovAdari0Reader::Bytes;

namespace {

// Used in both directions. The data is the acknowledged command, then a status byte.
constexpr uint8_t kRovAck = 0xF1;
constexpr double kGapSeconds = 0.08;     // between an acknowledgement and the next message
constexpr double kRepeatSeconds = 0.8;   // an unacknowledged message goes out again
// A message therefore goes out at most four times, and the queue is dropped about 3.2 seconds
// after the first sending.
constexpr int kMaxRepeats = 3;
constexpr size_t kPieceBytes = 16;

Bytes hexBytes(const std::string& hex) {
  return GA_DataUtility::hexStringToBytes(hex);
}

std::string hexText(const Bytes& b) {
  return GA_DataUtility::nsDataToHexString(b);
}

Bytes join(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The length takes one byte, preceded by 81 above 127, so a value must not exceed 255 bytes. 64
// bytes give length 40; 200 bytes give 81 C8.
Bytes tlvOf(const std::string& tag, const Bytes& value) {
  Bytes out = hexBytes(tag);
  if (value.size() > 127) out.push_back(0x81);
  out.push_back(static_cast<uint8_t>(value.size()));
  return join(out, value);
}

Bytes withCheckByte(const Bytes& b) {
  Bytes out = b;
  out.push_back(rivar::GA_getSpecialCheckByte(b));
  return out;
}

// FF 61 L L value CRC-8: the reader's card-data wrapping of batch data and online requests.
Bytes fid61(const Bytes& value) {
  Bytes r{0x61, static_cast<uint8_t>(value.size() >> 8), static_cast<uint8_t>(value.size())};
  r = join(r, value);
  r.push_back(rivar::GA_getCRC8_CCITT(r));
  // FF is put in front after the CRC is computed, so the CRC covers 61, the length and the value
  // but not FF.
  return join(Bytes{0xFF}, r);
}

// A field of `data` led by its length byte at `at` (moved past it); empty when it does not fit.
Bytes lengthLed(const Bytes& data, size_t& at) {
  // From 02 AA BB 01 CC at 0 this yields AA BB and leaves `at` on 3. A field that overruns the
  // data moves `at` to the end, so the fields read after it come out empty too.
  if (at >= data.size() || at + 1 + data[at] > data.size()) {
    at = data.size();
    return {};
  }
  const size_t n = data[at];
  Bytes field(data.begin() + static_cast<std::ptrdiff_t>(at + 1), data.begin() + static_cast<std::ptrdiff_t>(at + 1 + n));
  at += 1 + n;
  return field;
}

}  // namespace

// The family is checked first; `error` may be null, and the reason is then not reported.
std::optional<RovAdari0Identity> RovAdari0Identity::fromEntry(const ReaderEntry& entry, std::string* error) {
  if (entry.family != SimRovAdari0Reader::kFamily) {
    if (error) *error = "reader \"" + entry.name + "\": not an old-firmware EMV reader";
    return std::nullopt;
  }
  // The same identity fields and key derivation as the swipe reader's.
  ReaderEntry asSwipe = entry;
  asSwipe.family = SimSwipeReader::kFamily;
  const auto swipe = SwipeReaderIdentity::fromEntry(asSwipe, error);
  if (!swipe) return std::nullopt;
  return RovAdari0Identity{swipe->name, swipe->serial, swipe->initialKsn, swipe->ipek};
}

// ksn_ is initialised from the member identity_, not from the moved-from parameter, so identity_
// has to be declared before ksn_.
SimRovAdari0Reader::SimRovAdari0Reader(RovAdari0Identity identity, std::vector<TestCard> cards)
    : identity_(std::move(identity)), cards_(std::move(cards)), ksn_(identity_.initialKsn) {
  setReplyRate(4000.0);
  link_.audio().setHandler([this](const Bytes& burst) { return onBurst(burst); });
}

SimRovAdari0Reader::~SimRovAdari0Reader() {
  // The handler and the delayed tasks hold a bare `this`, so both are ended here, before the
  // members are destroyed.
  link_.unplug();
  link_.audio().setHandler(nullptr);
  thread_.stop();
}

// Replaces the whole link configuration; the argument changes only the reply direction. The
// Manchester code must stay the main one and the 11025 code the alternate, because onBurst takes
// decoding index 0 to mean 3000 bits per second.
void SimRovAdari0Reader::setReplyRate(double bitRate) {
  SimAudioReader::Config config;
  config.command.code = CommandLineCode::Manchester;
  config.command.bitRate = 3000.0;
  config.command.zerosThenStartByte = true;
  CommandLineOptions fast;
  fast.code = CommandLineCode::Symbol11025;
  config.alternateCommands.push_back(fast);
  config.reply.dataRate = bitRate;
  config.replyDelaySeconds = 0.02;
  link_.audio().setConfig(config);
}

// Faults wait in order and only the front one is looked at, each kind at its own stage: on a
// command, while queueing, while sending, or on the host's answer. A front fault whose stage has
// not come holds back those behind it.
void SimRovAdari0Reader::injectFault(Fault fault) {
  std::lock_guard g(mutex_);
  faults_.push_back(fault);
}

double SimRovAdari0Reader::lastCommandRate() const {
  std::lock_guard g(mutex_);
  return lastCommandRate_;
}

// Holds acknowledgements, resends and commands dropped by a fault as well, since onBurst records a
// frame before it decides anything about it.
std::vector<SimLinkReader::Reply> SimRovAdari0Reader::receivedCommands() const {
  std::lock_guard g(mutex_);
  return received_;
}

bool SimRovAdari0Reader::isWaitingForCard() const {
  std::lock_guard g(mutex_);
  return waitingForCard_;
}

// ---------------------------------------------------------------------------------------------
// What a person does

bool SimRovAdari0Reader::offers(Act act) const {
  return act == Act::Swipe || act == Act::Insert || act == Act::Remove;
}

bool SimRovAdari0Reader::waitsFor(Act act) const {
  std::lock_guard g(mutex_);
  if (act == Act::Remove) return inserted_.has_value();
  return waitingForCard_;
}

// The pointer leads into cards_, so callers copy the card if they keep it. Null when the id is
// unknown.
const TestCard* SimRovAdari0Reader::cardLocked(const std::string& id) const {
  for (const auto& c : cards_)
    if (c.id == id) return &c;
  return nullptr;
}

// An empty id means "chip". The card stays in until remove(). If the phone is already waiting, 7B
// 01 goes out now; otherwise a later 7A finds the card and gets 7B 01 at once.
SimCardReader::Result SimRovAdari0Reader::insert(const std::string& cardId, const std::vector<std::string>&) {
  std::lock_guard g(mutex_);
  const TestCard* card = cardLocked(cardId.empty() ? "chip" : cardId);
  if (!card || !card->raw.contains("atr")) return {false, "no chip card \"" + cardId + "\" in the reader file"};
  if (inserted_) return {false, "a card is already inserted"};
  inserted_ = *card;
  if (waitingForCard_) {
    waitingForCard_ = false;
    // Voids the pending time-out, which would otherwise report 7B 00 for a later wait.
    ++cardWaitEpoch_;
    queueLocked({{0x7B, {0x01}}});
  }
  return {true, "card " + card->id + " inserted"};
}

SimCardReader::Result SimRovAdari0Reader::swipe(const std::string& cardId, const std::vector<std::string>&) {
  std::lock_guard g(mutex_);
  const TestCard* card = cardLocked(cardId.empty() ? "good" : cardId);
  if (!card) return {false, "no card \"" + cardId + "\" in the reader file"};
  if (!waitingForCard_) return {false, "the reader is not waiting for a card"};
  waitingForCard_ = false;
  ++cardWaitEpoch_;
  // One fresh KSN serves both the stripe block and the track 2 key, so the number sent under C7
  // fits both.
  const Bytes ksn = nextKsnLocked();
  const Bytes block = emvcard::stripeBlock(*card, ksn, identity_.ipek, join(orderId_, serial_), std::nullopt);
  queueLocked({{0x7B, join(Bytes{0x04}, swipePacket(*card, ksn, SimSwipeReader::dataKey(identity_.ipek, ksn), block))}});
  return {true, "card " + card->id + " swiped"};
}

SimCardReader::Result SimRovAdari0Reader::remove() {
  std::lock_guard g(mutex_);
  if (!inserted_) return {false, "no card inserted"};
  inserted_.reset();
  return {true, "card removed"};
}

// The packet has a single length byte, so the joined fields must stay within 255 bytes. The CRC at
// the end covers 61, the length and the fields.
Bytes SimRovAdari0Reader::swipePacket(const TestCard& card, const Bytes& ksn, const Bytes& key, const Bytes& block) {
  Bytes message = tlvOf("C4", hexBytes(GA_DataUtility::asciiStringToHexString(emvcard::maskedPan(card.pan))));
  // The service code as digits, two to a byte (a trailing 0 fills the last).
  message = join(message, tlvOf("CC", hexBytes(card.serviceCode + (card.serviceCode.size() % 2 ? "0" : ""))));
  // Track 2 equivalent data, encrypted under the transaction's data key, and that KSN.
  std::string track2 = card.pan + "D" + card.expiry + card.serviceCode;
  // F fills an odd digit count, then FF bytes fill the last 8-byte block. A 16-digit PAN, D, a
  // 4-digit expiry and a 3-digit service code make 24 digits, 12 bytes, filled up to 16.
  if (track2.size() % 2) track2 += "F";
  Bytes plain = hexBytes(track2);
  plain.resize((plain.size() + 7) / 8 * 8, 0xFF);
  message = join(message, tlvOf("C7", ksn));
  message = join(message, tlvOf("C8", GA_DataUtility::encrypt_CBC(plain, key).value_or(Bytes{})));
  std::fill(plain.begin(), plain.end(), uint8_t{0});
  if (!block.empty()) message = join(message, tlvOf("CB", block));
  Bytes packet{0x61, static_cast<uint8_t>(message.size())};
  packet = join(packet, message);
  packet.push_back(rivar::GA_getCRC8_CCITT(packet));
  return packet;
}

// Each piece starts with the count and its own number, from 1. 40 bytes in sixteens give three
// pieces of 16, 16 and 8; empty data still gives one piece, 01 01. Both numbers are one byte, so
// at most 255 pieces fit, and `size` must not be 0.
std::vector<Bytes> SimRovAdari0Reader::pieces(const Bytes& data, size_t size) {
  std::vector<Bytes> out;
  const size_t count = std::max<size_t>(1, (data.size() + size - 1) / size);
  for (size_t i = 0; i < count; ++i) {
    const size_t from = i * size;
    const size_t to = std::min(data.size(), from + size);
    Bytes piece{static_cast<uint8_t>(count), static_cast<uint8_t>(i + 1)};
    if (from < to) piece.insert(piece.end(), data.begin() + static_cast<std::ptrdiff_t>(from),
                                data.begin() + static_cast<std::ptrdiff_t>(to));
    out.push_back(std::move(piece));
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// The link

std::optional<Bytes> SimRovAdari0Reader::onBurst(const Bytes& burst) {
  // An empty optional means the burst was no frame in this line code; empty bytes mean it was
  // heard but gets no reply; anything else is the acknowledgement to send. Leading zeros are
  // skipped and the first other byte must be 01.
  size_t at = 0;
  while (at < burst.size() && burst[at] == 0x00) ++at;
  if (at >= burst.size() || burst[at] != 0x01) return std::nullopt;
  Bytes body(burst.begin() + static_cast<std::ptrdiff_t>(at + 1), burst.end());
  bool resend = false;
  const auto command = SimLinkReader::parse(body, &resend);
  if (!command) return std::nullopt;  // not a frame this way: the other line code may read it
  const double rate = link_.audio().decodingIndex() == 0 ? 3000.0 : 11025.0;
  {
    // The lock is held only for this block, because onPhoneAck below takes the same mutex itself.
    std::lock_guard g(mutex_);
    received_.push_back(*command);
  }
  if (command->cmd == kRovAck) {
    if (command->data.size() == 2) onPhoneAck(command->data[0]);
    return Bytes{};
  }
  std::lock_guard g(mutex_);
  lastCommandRate_ = rate;
  if (silenced()) return Bytes{};
  // After a Silence fault, resends stay unheard too; the first command without the resend flag
  // ends it.
  if (silentUntilNew_ && resend) return Bytes{};
  silentUntilNew_ = false;
  Fault fault = Fault::None;
  // Only faults that concern an incoming command are taken here. Another kind at the front stays
  // for queueLocked, sendHeadLocked or the host's answer.
  if (!faults_.empty() && (faults_.front() == Fault::Silence || faults_.front() == Fault::LostCommand ||
                           faults_.front() == Fault::NoAck || faults_.front() == Fault::Refuse ||
                           faults_.front() == Fault::BatteryLow || faults_.front() == Fault::BatteryCritical)) {
    fault = faults_.front();
    faults_.pop_front();
  }
  if (fault == Fault::Silence) silentUntilNew_ = true;
  if (fault == Fault::Silence || fault == Fault::LostCommand) {
    // Forgetting the last command lets the resend of a lost one be carried out. Otherwise, if the
    // lost command equalled the one before it, its resend would pass for a repeat and only be
    // acknowledged.
    lastCarriedOut_.clear();
    return Bytes{};
  }
  if (fault == Fault::Refuse) return SimLinkReader::frame(kRovAck, {command->cmd, 0xF1});
  if (fault == Fault::BatteryCritical) return SimLinkReader::frame(kRovAck, {command->cmd, 0xF6});
  // A repeat of a command already carried out is acknowledged again, not carried out twice.
  const Bytes whole = [&] {
    Bytes b{command->cmd};
    b.insert(b.end(), command->data.begin(), command->data.end());
    return b;
  }();
  // Both conditions count: the same bytes without the resend flag are a new command, for instance
  // a second request for a card.
  if (!resend || whole != lastCarriedOut_) {
    lastCarriedOut_ = whole;
    queueLocked(answer(command->cmd, command->data));
  }
  // The command was carried out and its answer queued; only the acknowledgement is missing. The
  // phone's resend then gets one without running the command again.
  if (fault == Fault::NoAck) return Bytes{};
  return SimLinkReader::frame(kRovAck, {command->cmd, static_cast<uint8_t>(fault == Fault::BatteryLow ? 0xF5 : 0x00)});
}

// Only an acknowledgement for the head message, once sent, counts; late or doubled ones are
// ignored. Moving sendEpoch_ on cancels the pending repeat.
void SimRovAdari0Reader::onPhoneAck(uint8_t cmd) {
  std::lock_guard g(mutex_);
  if (outgoing_.empty() || !headSent_ || outgoing_.front().cmd != cmd) return;
  outgoing_.pop_front();
  headSent_ = false;
  headRepeats_ = 0;
  ++sendEpoch_;
  if (!outgoing_.empty()) scheduleSend(kGapSeconds);
}

void SimRovAdari0Reader::queueLocked(std::vector<Message> messages) {
  if (messages.empty()) return;
  // A message to damage: the first queued from now on.
  if (!faults_.empty()) {
    // Damages the message list itself, so repeats of a damaged message are damaged too. A fault
    // that does not fit this list stays at the front for a later one.
    const Fault f = faults_.front();
    Message& first = messages.front();
    if (f == Fault::ShortPayload) {
      if (first.data.size() > 1) first.data.resize(1);
      faults_.pop_front();
    } else if (f == Fault::UnknownId) {
      first.cmd = 0x01;
      faults_.pop_front();
    } else if (f == Fault::Repeated) {
      messages.insert(messages.begin() + 1, first);
      faults_.pop_front();
    } else if ((f == Fault::PieceOutOfOrder || f == Fault::PieceLost) && messages.size() >= 3 &&
               messages[0].cmd == messages[1].cmd) {
      // Needs three messages or more, the first two under one command. From 1 2 3, PieceLost
      // leaves 1 3 and PieceOutOfOrder makes 1 3 2 3.
      if (f == Fault::PieceLost) {
        messages.erase(messages.begin() + 1);
      } else {
        Message last = messages.back();
        messages.insert(messages.begin() + 1, last);
      }
      faults_.pop_front();
    }
  }
  // Read before the messages are added: only an empty queue needs a sending started. Otherwise the
  // acknowledgement or repeat of the current head leads on to the new ones.
  const bool idle = outgoing_.empty();
  for (auto& m : messages) outgoing_.push_back(std::move(m));
  if (idle) scheduleSend(kGapSeconds);
}

// Takes the current epoch without moving it, so any sending or acknowledgement in the meantime
// voids this task.
void SimRovAdari0Reader::scheduleSend(double secs) {
  const uint64_t epoch = sendEpoch_;
  thread_.loop().postDelayed(platform::seconds(secs), [this, epoch] {
    std::lock_guard g(mutex_);
    if (epoch != sendEpoch_ || outgoing_.empty()) return;
    sendHeadLocked(headSent_);
  });
}

// Expects a non-empty queue. When the repeats are used up, every queued message is dropped, not
// just the head, so the next one queued starts afresh.
void SimRovAdari0Reader::sendHeadLocked(bool repeat) {
  if (repeat && ++headRepeats_ > kMaxRepeats) {
    // Given up: the phone is not listening.
    outgoing_.clear();
    headSent_ = false;
    headRepeats_ = 0;
    return;
  }
  const Message& m = outgoing_.front();
  Bytes frame = SimLinkReader::frame(m.cmd, m.data, repeat ? 0x01 : 0x00);
  if (!faults_.empty() && faults_.front() == Fault::BadCrc) {
    faults_.pop_front();
    // Only the built frame is altered, not the queued message, so the repeat goes out intact.
    frame.back() ^= 0x5A;
  }
  headSent_ = true;
  link_.audio().sendReply(frame);
  // The phone acknowledges neither a fast contactless answer nor an identifier it does not know.
  if (m.cmd == 0x3B || m.cmd == 0x01) {
    // No acknowledgement will come, so the message leaves the queue at once instead of being
    // repeated. `m` refers into the queue and must not be read after this.
    outgoing_.pop_front();
    headSent_ = false;
    headRepeats_ = 0;
    ++sendEpoch_;
    if (!outgoing_.empty()) scheduleSend(kGapSeconds);
    return;
  }
  // The new epoch voids older tasks; an acknowledgement moves it again and so stops this repeat.
  const uint64_t epoch = ++sendEpoch_;
  thread_.loop().postDelayed(platform::seconds(kRepeatSeconds), [this, epoch] {
    std::lock_guard g(mutex_);
    if (epoch != sendEpoch_ || outgoing_.empty()) return;
    sendHeadLocked(true);
  });
}

// ---------------------------------------------------------------------------------------------
// The reader's answers

Bytes SimRovAdari0Reader::nextKsnLocked() {
  // Swipes, online requests and PIN blocks each advance the number once. Data encryption (42) and
  // the status answers use it as it stands.
  ksn_ = SimReaderState::shared().nextKsn(ksn_);
  return ksn_;
}

// `apduHex` must be in upper case, as only the card's own entries are converted. With no card or
// no matching entry the answer is 6A82, the ISO 7816 status for "file not found".
std::string SimRovAdari0Reader::chipResponse(const std::string& apduHex) const {
  if (!inserted_) return "6A82";
  const platform::Value* apdus = inserted_->raw.find("apdu");
  if (apdus) {
    for (const auto& [command, response] : apdus->asDict()) {
      std::string upper = command;
      std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
      if (upper == apduHex) return response.asString();
    }
  }
  return "6A82";
}

std::vector<SimRovAdari0Reader::Message> SimRovAdari0Reader::inPieces(uint8_t cmd, const Bytes& data, size_t size) {
  std::vector<Message> out;
  for (Bytes& p : pieces(data, size)) out.push_back({cmd, std::move(p)});
  return out;
}

// Names the step just finished and returns the message for the next one. After the amount comes
// 81, whose reply 80 leads to 0D, whose reply 0C leads to the application list or 0B. When the
// start command brought the other data, 81 and 0D are skipped.
std::vector<SimRovAdari0Reader::Message> SimRovAdari0Reader::emvNext(const char* after) {
  const std::string step = after;
  if (step == "amount" && !askTimeAndConnectivity_) return emvNext("connectivity");
  if (step == "amount") return {{0x81, {}}};
  if (step == "time") return {{0x0D, {}}};
  if (step == "connectivity") {
    const platform::Value* apps = inserted_ ? inserted_->raw.find("applications") : nullptr;
    if (apps && apps->isArray() && apps->size() > 1) {
      // Entry 1 carries an empty name and the applications are numbered from 2. Two applications
      // give three messages, starting 03 01, 03 02 and 03 03, each name ended by 00.
      std::vector<Message> list{{0x07, {static_cast<uint8_t>(apps->size() + 1), 0x01, 0x00}}};
      uint8_t number = 2;
      for (const platform::Value& app : apps->asArray()) {
        Bytes name = hexBytes(GA_DataUtility::asciiStringToHexString(app.getString("label")));
        name.push_back(0x00);
        list.push_back({0x07, join(Bytes{static_cast<uint8_t>(apps->size() + 1), number++}, name)});
      }
      return list;
    }
    return {{0x0B, {}}};
  }
  return {};
}

std::vector<SimRovAdari0Reader::Message> SimRovAdari0Reader::onlineRequest() {
  // A transaction started without a usable amount falls back to the packed digits 000000001250.
  const Bytes amount = amount_.size() == 6 ? amount_ : Bytes{0x00, 0x00, 0x00, 0x00, 0x12, 0x50};
  const Bytes ksn = nextKsnLocked();
  Bytes tlv = tlvOf("5A", hexBytes(inserted_ ? inserted_->pan + (inserted_->pan.size() % 2 ? "F" : "") : ""));
  tlv = join(tlv, tlvOf("9F02", amount));
  tlv = join(tlv, tlvOf("C1", ksn));
  if (inserted_) {
    emvcard::ChipInput in;
    in.ksn = ksn;
    in.ipek = identity_.ipek;
    in.amount = amount;
    in.currency = currency_;
    in.orderId = orderId_;
    // The unpredictable number is the serial the phone sent, not a random value.
    in.unpredictable = serial_;
    in.atc = atc_;
    tlv = join(tlv, hexBytes(emvcard::onlineCardPart(*inserted_, in, "CB", true)));
  }
  return inPieces(0x0F, fid61(tlv), kPieceBytes);
}

// Runs with the mutex held. An empty list means the command is acknowledged and nothing more is
// sent, as for unknown commands.
std::vector<SimRovAdari0Reader::Message> SimRovAdari0Reader::answer(uint8_t cmd, const Bytes& data) {
  switch (cmd) {
    case 0x08: {  // device information: track support, versions, battery, key serial numbers, serial
      Bytes info{0x00, 0x7B, 1, 0, 1, 5, 8, 4, 0, 0, 0x45, 0x00, 'A', 0x10};
      info = join(info, ksn_);
      info = join(info, ksn_);
      info = join(info, ksn_);
      info = join(info, Bytes(12, 0x00));
      info = join(info, Bytes(8, 0x00));
      info = join(info, hexBytes("0102030405060708090A"));
      info.push_back(0x00);
      info.push_back(0x01);
      return {{0x09, info}};
    }
    case 0x2A: {
      Bytes ksns = join(join(join(ksn_, ksn_), ksn_), Bytes(12, 0x00));
      return {{0x2B, join(ksns, hexBytes("0102030405060708090A"))}};
    }
    case 0x7A: {
      // The time-out is in seconds, high byte first: 00 3C is 60. Shorter data means 120.
      const int timeout = data.size() >= 3 ? (data[1] << 8 | data[2]) : 120;
      size_t at = 3;
      orderId_ = lengthLed(data, at);
      serial_ = lengthLed(data, at);
      if (inserted_) return {{0x7B, {0x01}}};
      waitingForCard_ = true;
      // A new epoch per wait keeps the timer of an earlier 7A from ending this one.
      const uint64_t epoch = ++cardWaitEpoch_;
      thread_.loop().postDelayed(platform::seconds(timeout), [this, epoch] {
        std::lock_guard g(mutex_);
        if (epoch != cardWaitEpoch_ || !waitingForCard_) return;
        waitingForCard_ = false;
        queueLocked({{0x7B, {0x00}}});
      });
      return {};
    }
    case 0x7E:
      waitingForCard_ = false;
      ++cardWaitEpoch_;
      return {};
    case 0x86:
    case 0x87: {
      if (!inserted_) return {{0x11, {0x01}}};
      onlineAskedAgain_ = false;
      ++atc_;
      const bool preset = cmd == 0x87 && data.size() > 8 && data[8] == 0x01;
      // 10, option, time (6), amount flag, [amount block (15)], then with the other data: 01,
      // five time-outs, the order id and the serial, each led by its length.
      askTimeAndConnectivity_ = true;
      // Cleared so that a start without an amount does not inherit the previous transaction's.
      amount_.clear();
      currency_ = {0x01, 0x56};
      if (preset && data.size() >= 9 + 15) {
        // The block is laid out as in command 04: amount at 9, currency 12 bytes further on, at
        // 21.
        amount_.assign(data.begin() + 9, data.begin() + 15);
        currency_.assign(data.begin() + 21, data.begin() + 23);
      }
      // The other data starts at 24 after an amount block, else at 9. Skipping 01 and ten time-out
      // bytes puts the order id at 35 or 20. Without these fields, the values from an earlier 7A
      // or start remain.
      if (size_t at = 9 + (preset ? 15 : 0); cmd == 0x87 && at < data.size() && data[at] == 0x01) {
        askTimeAndConnectivity_ = false;
        at += 1 + 10;
        if (at < data.size()) {
          orderId_ = lengthLed(data, at);
          serial_ = lengthLed(data, at);
        }
      }
      if (!preset) return {{0x05, {}}};
      return emvNext("amount");
    }
    case 0x04:
      if (!data.empty() && data[0] == 0xF4) return {{0x11, {0x01}}};
      if (data.size() >= 15) {  // amount (6), cashback (6), currency (2), type
        amount_.assign(data.begin(), data.begin() + 6);
        currency_.assign(data.begin() + 12, data.begin() + 14);
      }
      return emvNext("amount");
    case 0x80:
      return emvNext("time");
    case 0x0C:
      return emvNext("connectivity");
    case 0x06:
      if (data.empty() || data[0] == 0x00) return {{0x11, {0x01}}};
      return {{0x0B, {}}};
    case 0x0A: {
      if (data.empty() || data[0] == 0xFE) return {{0x11, {0x01}}};
      // FF goes online without a PIN check. Otherwise each byte is a digit's value, not its
      // character: 01 02 03 04 is compared as "1234".
      if (data[0] == 0xFF) return onlineRequest();
      std::string digits;
      for (uint8_t d : data) digits.push_back(static_cast<char>('0' + d));
      const bool right = inserted_ && digits == inserted_->pin;
      std::fill(digits.begin(), digits.end(), '0');
      if (!right) return {{0x11, {0x02}}};
      return onlineRequest();
    }
    case 0x12: {
      const platform::Value answer = GA_DataUtility::convertTlvDataToDict(data);
      const bool approved = answer.getString("8A") == "3030";
      // Asks for the online step once more, at most once per transaction, and before looking at
      // approval; the host's next answer then decides.
      bool again = false;
      if (!faults_.empty() && faults_.front() == Fault::OnlineRequestAgain && !onlineAskedAgain_) {
        faults_.pop_front();
        onlineAskedAgain_ = true;
        again = true;
      }
      if (again) return onlineRequest();
      if (!approved) return {{0x11, {0x02}}};
      // The two fields take 15 bytes, 20 once wrapped, so they go out as pieces of 16 and 4,
      // followed by the result 11 00.
      Bytes batch = join(tlvOf("9F26", hexBytes("1122334455667788")), tlvOf("8A", {0x30, 0x30}));
      std::vector<Message> out = inPieces(0x15, fid61(batch), kPieceBytes);
      out.push_back({0x11, {0x00}});
      return out;
    }
    case 0x24:
    case 0x1C:
    case 0x44:
      return {};
    case 0x26: {
      if (!inserted_) return {{0x27, {}}};
      const Bytes atr = hexBytes(inserted_->raw.getString("atr"));
      Bytes answerData = join(ksn_, Bytes{static_cast<uint8_t>(atr.size() >> 8), static_cast<uint8_t>(atr.size())});
      return {{0x27, withCheckByte(join(answerData, atr))}};
    }
    case 0x28:
      return {{0x29, {0x00}}};
    case 0x78: {
      if (data.size() < 2) return {{0x79, {}}};
      const bool pkcs7 = data[0] == 0 && data[1] == 0;
      const std::string apdu = hexText(Bytes(data.begin() + 2, data.end()));
      const Bytes response = hexBytes(chipResponse(apdu));
      // The length's top bit is set when the command began with 00 00: a 2-byte response is then
      // led by 80 02, else by 00 02.
      const int v = static_cast<int>(response.size()) | (pkcs7 ? 0x8000 : 0);
      const Bytes text = withCheckByte(join(Bytes{static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}, response));
      return inPieces(0x79, text, kPieceBytes);
    }
    case 0x76: {
      if (data.size() < 7) return {};
      const uint8_t marker = data[1];
      const Bytes body(data.begin() + 7, data.end());
      // A batch entry carries two parts before its APDU: its last L - 8 bytes are the APDU.
      const size_t L = static_cast<size_t>(data[5] << 8 | data[6]);
      // With L = 13 the last 5 bytes are the APDU. If L does not fit the body, the whole body is
      // taken.
      const Bytes apdu = marker == 0x21 && L >= 8 && body.size() >= L - 8 ? Bytes(body.end() - static_cast<std::ptrdiff_t>(L - 8), body.end()) : body;
      Bytes out = join(Bytes{marker, 0x00}, hexBytes(chipResponse(hexText(apdu))));
      if (marker == 0x21) out.push_back(0x00);
      return {{0x77, withCheckByte(out)}};
    }
    case 0x36:
      return {{0x37, {}}};
    case 0x38:
      return {{0x39, {0x00}}};
    case 0x3E:
      return {{0x3B, {0x00}}};
    case 0x40: {
      // Up to 20 PAN digits are packed from byte 2, and 4 to 12 PIN digits from byte 13. Anything
      // outside these ranges gets no answer and uses up no KSN.
      if (data.size() < 19 || data[1] > 20 || data[12] < 4 || data[12] > 12) return {};
      const Bytes ksn = nextKsnLocked();
      const Bytes key = SimSwipeReader::dataKey(identity_.ipek, ksn);
      // ISO format 0: the PIN field XOR the PAN field, under the transaction key.
      std::string pin = hexText(Bytes(data.begin() + 13, data.begin() + 19)).substr(0, data[12]);
      Bytes field = hexBytes(std::string("0") + "0123456789ABCDEF"[pin.size()] + pin + std::string(14 - pin.size(), 'F'));
      std::fill(pin.begin(), pin.end(), '0');
      const std::string pan = hexText(Bytes(data.begin() + 2, data.begin() + 12)).substr(0, data[1]);
      // Takes the 12 digits before the check digit. PIN 1234 with PAN 1234567890123456 gives
      // 041234FFFFFFFFFF XOR 0000456789012345, which is 0412719876FEDCBA. A PAN under 13 digits
      // counts as zeros.
      const std::string panDigits = pan.size() >= 13 ? pan.substr(pan.size() - 13, 12) : std::string(12, '0');
      const Bytes panField = hexBytes("0000" + panDigits);
      for (size_t i = 0; i < 8; ++i) field[i] ^= panField[i];
      const Bytes block = GA_DataUtility::encrypt_CBC(field, key).value_or(Bytes(8, 0));
      std::fill(field.begin(), field.end(), uint8_t{0});
      return {{0x41, join(ksn, block)}};
    }
    case 0x42: {
      if (data.size() < 3) return {};
      const uint8_t count = data[1];
      const uint8_t number = data[2];
      Bytes plain(data.begin() + 3, data.end());
      plain.resize((plain.size() + 7) / 8 * 8, 0x00);
      // The KSN is not advanced, so pieces sent one after another share a key, and only piece 1
      // carries the number. Each piece is filled with 00 to whole 8-byte blocks: 13 bytes become
      // 16.
      const Bytes key = SimSwipeReader::dataKey(identity_.ipek, ksn_);
      const Bytes cipher = plain.empty() ? Bytes{} : GA_DataUtility::encrypt_CBC(plain, key).value_or(Bytes{});
      Bytes out{count, number};
      if (number == 1) out = join(out, ksn_);
      return {{0x43, withCheckByte(join(out, cipher))}};
    }
    case 0x48:
      return {{0x49, join(Bytes{0x00}, hexBytes("9F1A020156"))}};
    case 0x46:
      return {{0x47, {0x00}}};
    case 0x60: {
      Bytes list;
      for (int slot = 1; slot <= 3; ++slot)
        list = join(list, tlvOf("FF8242", join(join(tlvOf("DF824A", {static_cast<uint8_t>(slot)}),
                                                    tlvOf("DF824B", hexBytes("A000000333"))),
                                               tlvOf("9F22", {static_cast<uint8_t>(0x01 + slot)}))));
      // Each of the three entries takes 22 bytes; with the outer tag and length that makes 70,
      // sent as pieces of 40 and 30.
      return inPieces(0x61, tlvOf("FF8241", list), 40);
    }
    case 0x64: {
      Bytes detail = join(tlvOf("DF824A", {data.size() > 1 ? data[1] : uint8_t{1}}), tlvOf("DF824B", hexBytes("A000000333")));
      detail = join(detail, join(tlvOf("9F22", {0x02}), tlvOf("DF824D", {0x03})));
      detail = join(detail, tlvOf("DF824E", Bytes(64, 0xA5)));
      return inPieces(0x65, tlvOf("FF8242", detail), 40);
    }
    case 0x66:
      return {{0x67, tlvOf("DF824A", {0x02})}};
    case 0x68:
      // The result follows only when bytes 1 and 2 are equal; until then the command is just
      // acknowledged.
      if (data.size() >= 3 && data[1] == data[2]) return {{0x69, {0x00}}};
      return {};
    case 0x6A: {
      const Bytes report = tlvOf("FF8240", join(tlvOf("DF24", {0x01}), tlvOf("9F06", hexBytes("A000000333010101"))));
      return inPieces(0x6B, report, 40);
    }
    case 0x6C:
      return inPieces(0x6D, hexBytes("9F2701809F360200019F2608A1B2C3D4E5F60718"), 16);
    default:
      return {};
  }
}

}  // namespace lumo::sim
