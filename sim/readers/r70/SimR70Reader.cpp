/*
 * Simulates a Bluetooth card reader that takes encrypted command frames written to FF02 and
 * answers in notifications on FF01. onWrite opens a frame, answerLocked picks the reply from the
 * command byte, and send frames it, applies an armed fault and cuts it to the MTU. A card or PIN
 * request opens a wait, which swipe, insert, pin or cancelPin later closes with a reply of its
 * own. The chip commands C3, C8 and C5 work only after an insert. Both sides share state under
 * mutex_, which must be released before send, as send locks it again.
 */
#include "sim/readers/r70/SimR70Reader.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "platform/core/Clock.h"
#include "platform/crypto/Crypto.h"
#include "readers/r70/R70Constants.h"
#include "sim/readers/SimRadioKinds.h"
#include "sim/readers/SimReaderState.h"
#include "sim/readers/integrated/EmvCardBlock.h"

namespace lumo::sim {

namespace ble = platform::ble;
namespace crypto = platform::crypto;

namespace {

const ble::UUID& r70Service() {
  static const ble::UUID u = ble::UUID::from16(0xFF00);
  return u;
}
const ble::UUID& r70ReplyChar() {
  static const ble::UUID u = ble::UUID::from16(0xFF01);
  return u;
}
const ble::UUID& r70CommandChar() {
  static const ble::UUID u = ble::UUID::from16(0xFF02);
  return u;
}

// XOR of the first n bytes; n must not exceed b.size(). Run over data that already includes its
// check byte, it gives 0, which unframe relies on.
uint8_t r70Xor(const std::vector<uint8_t>& b, size_t n) {
  uint8_t x = 0;
  for (size_t i = 0; i < n; ++i) x ^= b[i];
  return x;
}

std::vector<uint8_t> r70Text(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// A success body: status 00 00, then the content. Refusals use the same two-byte place, such as 06
// 00.
std::vector<uint8_t> r70Ok(const std::vector<uint8_t>& content = {}) {
  std::vector<uint8_t> body{0x00, 0x00};
  body.insert(body.end(), content.begin(), content.end());
  return body;
}

}  // namespace

// The checks run in order and the first that fails sets the message, so `error` names one problem
// at a time. It is written only on failure and may be null.
std::optional<R70ReaderIdentity> R70ReaderIdentity::fromEntry(const ReaderEntry& entry, std::string* error) {
  auto bad = [&](const std::string& what) -> std::optional<R70ReaderIdentity> {
    if (error) *error = "reader \"" + entry.name + "\": " + what;
    return std::nullopt;
  };
  if (entry.family != SimR70Reader::kFamily) return bad("not an R70 reader");
  std::string terminal = entry.raw.getString("terminalId");
  if (terminal.empty() || terminal.size() > 20) return bad("\"terminalId\" must be 1 to 20 digits");
  if (entry.psam.size() != 16) return bad("\"psam\" must be 16 digits");
  auto tmk = crypto::hexDecode(entry.raw.getString("mainKey"));
  if (!tmk || tmk->size() != 16) return bad("\"mainKey\" must be 32 hex digits");
  return R70ReaderIdentity{entry.name, terminal, entry.psam, *tmk};
}

SimR70Reader::SimR70Reader(R70ReaderIdentity identity, std::vector<TestCard> cards)
    : identity_(std::move(identity)),
      cards_(std::move(cards)),
      linkKey_(r70::kLinkKeyStart, r70::kLinkKeyStart + 8) {}

SimR70Reader::~SimR70Reader() = default;

// Uses the first entry that makes a valid R70 identity and skips the others without a message.
// With no such entry the kind is not registered.
void SimR70Reader::registerRadioKind(const ReaderFile& file) {
  for (const auto& entry : file.readers) {
    auto identity = R70ReaderIdentity::fromEntry(entry);
    if (!identity) continue;
    auto cards = file.cards;
    // The factory holds its own copies of identity and cards, so it does not depend on `file`
    // afterwards, and each reader it makes starts with fresh state.
    SimRadioKinds::add(kKind, "the R70 Bluetooth reader (service FF00)", [identity = *identity, cards] {
      return std::make_shared<SimR70Reader>(identity, cards);
    });
    return;
  }
}

// ---- frames ----

SimR70Reader::Bytes SimR70Reader::frame(const Bytes& body, const Bytes& linkKey, bool badInner, bool badOuter) {
  // The inner length counts the body and its check byte, but neither itself nor the padding. Body
  // 00 00 gives 00 03 00 00 03, padded with zeros to 8 bytes for DES; the whole frame is then 11
  // bytes, starting 00 09.
  Bytes inner{static_cast<uint8_t>((body.size() + 1) >> 8), static_cast<uint8_t>((body.size() + 1) & 0xFF)};
  inner.insert(inner.end(), body.begin(), body.end());
  // The inner check is spoiled before encryption, so with badInner the outer check still holds and
  // the receiver notices only after decrypting.
  inner.push_back(static_cast<uint8_t>(r70Xor(inner, inner.size()) ^ (badInner ? 0x33 : 0)));
  while (inner.size() % 8 != 0) inner.push_back(0);
  Bytes cipher = crypto::desEcbEncrypt(linkKey, inner).value_or(Bytes{});
  // Length, cipher text, check byte: sized once, filled in place.
  Bytes out(cipher.size() + 3);
  out[0] = static_cast<uint8_t>((cipher.size() + 1) >> 8);
  out[1] = static_cast<uint8_t>((cipher.size() + 1) & 0xFF);
  std::copy(cipher.begin(), cipher.end(), out.begin() + 2);
  out.back() = static_cast<uint8_t>(r70Xor(out, out.size() - 1) ^ (badOuter ? 0x01 : 0));
  return out;
}

// Reverses frame and returns the body without length, check byte or padding; nullopt on any
// mismatch. It expects exactly one whole frame, since nothing is gathered across writes.
std::optional<SimR70Reader::Bytes> SimR70Reader::unframe(const Bytes& frame, const Bytes& linkKey) {
  // 11 is the smallest frame: two length bytes, one DES block and the check byte.
  if (frame.size() < 11 || (frame.size() - 3) % 8 != 0) return std::nullopt;
  if (static_cast<size_t>(frame[0]) * 256 + frame[1] != frame.size() - 2) return std::nullopt;
  if (r70Xor(frame, frame.size() - 1) != frame.back()) return std::nullopt;
  auto inner = crypto::desEcbDecrypt(linkKey, Bytes(frame.begin() + 2, frame.end() - 1));
  // The XOR can cover the padding too, because zero bytes leave it unchanged.
  if (!inner || r70Xor(*inner, inner->size()) != 0) return std::nullopt;
  size_t l = static_cast<size_t>((*inner)[0]) * 256 + (*inner)[1];
  // The length comes from decrypted data, so it is bounded before it is used to slice. At least 2
  // means one body byte plus the check, so answerLocked can read c[0].
  if (l < 2 || l + 2 > inner->size()) return std::nullopt;
  return Bytes(inner->begin() + 2, inner->begin() + 2 + static_cast<std::ptrdiff_t>(l - 1));
}

SimR70Reader::Bytes SimR70Reader::fieldFiftyFive(const TestCard& card, int64_t amount,
                                                 const std::string& serial, uint16_t atc,
                                                 const std::string& psam) {
  return emvcard::kernelFieldFiftyFive(card, amount, serial, atc, psam);
}

// ---- the radio ----

std::vector<ble::SimService> SimR70Reader::gattTable() const {
  return {{r70Service(),
           {{r70ReplyChar(), static_cast<uint8_t>(ble::kPropertyRead | ble::kPropertyNotify)},
            {r70CommandChar(), static_cast<uint8_t>(ble::kPropertyWrite)}}}};
}

SimR70Reader::Bytes SimR70Reader::onRead(const ble::UUID&) { return {0x00}; }

// Ends any wait and takes the chip card out, so a new link must ask for a card again. Armed faults
// and the list of received commands outlast the link.
void SimR70Reader::onDisconnected() {
  std::lock_guard lock(mutex_);
  waiting_ = Waiting::None;
  chip_ = nullptr;
}

void SimR70Reader::onWrite(const ble::UUID& characteristic, const Bytes& data, bool) {
  if (characteristic != r70CommandChar() || silenced()) return;
  std::optional<Bytes> reply;
  // Stays 0 when the frame cannot be read, so a fault armed for one particular command does not
  // fire on that 05 00 reply.
  uint8_t command = 0;
  {
    std::lock_guard lock(mutex_);
    auto body = unframe(data, linkKey_);
    if (!body || body->empty()) {
      reply = Bytes{0x05, 0x00};  // a frame it could not read
    } else {
      received_.push_back(*body);
      command = (*body)[0];
      reply = answerLocked(*body);
    }
  }
  if (reply) send(*reply, command);
}

// Needs mutex_ held and a non-empty command. nullopt means that no reply goes out now.
std::optional<SimR70Reader::Bytes> SimR70Reader::answerLocked(const Bytes& c) {
  const uint8_t code = c[0];
  const uint8_t sub = c.size() > 1 ? c[1] : 0;
  switch (code) {
    case 0xA0:
      if (c.size() < 9) return Bytes{0x06, 0x00};
      return r70Ok();
    case 0xA1:
      return r70Ok(r70Text("R70 V1.0"));
    case 0xB5:
      return r70Ok(r70Text("R70" + identity_.psam));
    case 0xD3:
      if (sub == 0x01) return r70Ok(r70Text(masterKeyTextLocked()));
      return r70Ok();
    case 0xA3:
      if (sub == 0x01) {
        // The OK here only acknowledges the request; swipe or insert sends a second A3 reply with
        // the outcome. Clearing chip_ keeps the previous card from answering C3, C8 or C5.
        waiting_ = Waiting::Card;
        chip_ = nullptr;
        return r70Ok();
      }
      // Stops only a card wait: a PIN entry in progress goes on, and an inserted chip stays
      // readable.
      if (waiting_ == Waiting::Card) waiting_ = Waiting::None;
      return r70Ok();
    case 0xB1:
    case 0xAC:
      if ((code == 0xB1 && sub == 0x06) || (code == 0xAC && sub == 0x01)) {
        // Remembers which command opened the entry, so that pin and cancelPin answer under the
        // same code and screen knows whether to show an amount.
        pinWithAmount_ = code == 0xB1;
        shownAmount_ = 0;
        // The amount is decimal text after three leading bytes. Text that is missing or not a
        // number leaves 0.
        if (pinWithAmount_ && c.size() >= 3) {
          std::string text(c.begin() + 3, c.end());
          shownAmount_ = std::atoi(text.c_str());
        }
        waiting_ = Waiting::Pin;
        return std::nullopt;  // answered when the PIN is typed
      }
      if (waiting_ == Waiting::Pin) waiting_ = Waiting::None;
      return r70Ok();
    case 0xD2:
      return r70Ok();
    case 0xD1: {
      std::string text(c.begin() + (c.size() >= 2 ? 2 : 1), c.end());
      // Kept for a later C3, which puts it into the card data; D1 therefore has to come first.
      passedAmount_ = std::atoll(text.c_str());
      return r70Ok();
    }
    case 0xC3: {
      if (!chip_) return Bytes{0x06, 0x00};
      std::string serial(c.begin() + (c.size() >= 2 ? 2 : 1), c.end());
      return r70Ok(fieldFiftyFive(*chip_, passedAmount_, serial, SimReaderState::shared().nextAtc(chip_->pan),
                                  identity_.psam));
    }
    case 0xC8:
      if (!chip_) return Bytes{0x06, 0x00};
      // The chip's track 2 text has a service code starting with 2, whatever the test card says:
      // 101 becomes 201, and an empty one also gives 201.
      return r70Ok(r70Text(";" + chip_->pan + "=" + chip_->expiry +
                           (chip_->serviceCode.empty() ? "201" : "2" + chip_->serviceCode.substr(1)) +
                           "0000000" + (keyFault_ == Fault::ChipTrackWithoutBar ? "" : "|") + "?"));
    case 0xC5:
      if (!chip_) return Bytes{0x06, 0x00};
      return r70Ok({0x01, 0x01});
    case 0xC7:
      return r70Ok();
    default:
      return Bytes{0x06, 0x00};
  }
}

// Joins terminal id, PSAM number, the main key encrypted under the transport key, and a check
// value, with bars between them. The check value encrypts eight zero bytes under the main key, so
// the phone can confirm the key it decrypted.
std::string SimR70Reader::masterKeyTextLocked() const {
  Bytes transportKey = *crypto::hexDecode(r70::kTransmitKeyHex);
  Bytes encrypted = crypto::tdesEcbEncrypt(transportKey, identity_.tmk).value_or(Bytes(16, 0));
  Bytes check = crypto::tdesEcbEncrypt(identity_.tmk, Bytes(8, 0)).value_or(Bytes(8, 0));
  std::string checkHex = crypto::hexEncode(check);
  // Picks a digit sure to differ from the real one: 0 becomes 1, anything else becomes 0.
  if (keyFault_ == Fault::KeyWrongCheck) checkHex[0] = checkHex[0] == '0' ? '1' : '0';
  if (keyFault_ == Fault::KeyWithoutBar) return identity_.terminalId + identity_.psam + crypto::hexEncode(encrypted);
  return identity_.terminalId + "|" + identity_.psam + "|" + crypto::hexEncode(encrypted) + "|" + checkHex;
}

// Must be called without mutex_. `command` is not part of the frame; it only decides whether the
// armed fault applies.
void SimR70Reader::send(const Bytes& body, uint8_t command) {
  Fault fault;
  Bytes key;
  {
    std::lock_guard lock(mutex_);
    fault = Fault::None;
    // A fault is used up by the first reply it matches; faultCommand_ 0 matches every command. It
    // is taken under the lock, and the notifying runs unlocked because onDisconnected also takes
    // mutex_.
    if (fault_ != Fault::None && (faultCommand_ == 0 || faultCommand_ == command)) {
      fault = fault_;
      fault_ = Fault::None;
    }
    key = linkKey_;
  }
  if (fault == Fault::Silent) return;
  Bytes reply = fault == Fault::Status05 ? Bytes{0x05} : body;
  Bytes out = frame(reply, key, fault == Fault::BadInnerCheck, fault == Fault::BadOuterCheck);
  int mtu = this->mtu();
  // A notification carries 3 bytes of ATT header, so MTU 23 leaves 20 bytes: a 27-byte frame goes
  // out as 20 and 7.
  size_t chunk = static_cast<size_t>(mtu > 3 ? mtu - 3 : 20);
  for (size_t at = 0; at < out.size(); at += chunk) {
    notify(r70ReplyChar(), Bytes(out.begin() + static_cast<std::ptrdiff_t>(at),
                            out.begin() + static_cast<std::ptrdiff_t>(std::min(out.size(), at + chunk))));
    // Drops the link after the first piece, even when that piece held the whole reply.
    if (fault == Fault::DropLinkMidReply) {
      ble::Radio::shared()->dropLink(cardReaderName());
      return;
    }
  }
}

void SimR70Reader::setFault(Fault fault, uint8_t command) {
  std::lock_guard lock(mutex_);
  // These faults alter the content of a reply, not its sending. They stay until replaced or
  // cleared with None, ignore `command`, and leave an armed one-shot fault in place.
  if (fault == Fault::KeyWithoutBar || fault == Fault::KeyWrongCheck || fault == Fault::ChipTrackWithoutBar) {
    keyFault_ = fault;
    return;
  }
  if (fault == Fault::None) keyFault_ = Fault::None;
  fault_ = fault;
  faultCommand_ = command;
}

SimR70Reader::Waiting SimR70Reader::waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_;
}

int SimR70Reader::shownAmount() const {
  std::lock_guard lock(mutex_);
  return shownAmount_;
}

std::vector<SimR70Reader::Bytes> SimR70Reader::receivedCommands() const {
  std::lock_guard lock(mutex_);
  return received_;
}

// ---- the person at the reader ----

std::string SimR70Reader::cardReaderName() const {
  // Looks itself up by address, since the radio may list this reader under another name than its
  // identity's; dropLink needs the radio's name. The identity's name serves while it is not
  // listed.
  auto radio = ble::Radio::shared();
  for (const auto& info : radio->peripherals())
    if (radio->peripheral(info.name).get() == this) return info.name;
  return identity_.name;
}

bool SimR70Reader::offers(Act act) const {
  return act == Act::Swipe || act == Act::Insert || act == Act::Pin || act == Act::Screen;
}

bool SimR70Reader::waitsFor(Act act) const {
  std::lock_guard lock(mutex_);
  if (act == Act::Swipe || act == Act::Insert) return waiting_ == Waiting::Card;
  if (act == Act::Pin) return waiting_ == Waiting::Pin;
  return act == Act::Screen;
}

const TestCard* SimR70Reader::cardLocked(const std::string& id) const {
  for (const auto& c : cards_)
    if (c.id == id) return &c;
  return nullptr;
}

SimCardReader::Result SimR70Reader::swipe(const std::string& cardId, const std::vector<std::string>&) {
  Bytes reply;
  {
    std::lock_guard lock(mutex_);
    if (waiting_ != Waiting::Card) return {false, "the reader is not waiting for a card"};
    // An empty id means the card "good". Refusals return before waiting_ changes, so another card
    // can be tried in the same wait.
    const TestCard* card = cardLocked(cardId.empty() ? "good" : cardId);
    if (!card) return {false, "no such test card"};
    std::string service = card->serviceCode.empty() ? "101" : card->serviceCode;
    std::string track2 = card->pan + "=" + card->expiry + service + "0000000";
    // Track 2 holds at most 37 characters between its sentinels.
    if (track2.size() > 37) track2.resize(37);
    std::string track3 = "99" + card->pan + "=156156000000000000000300000011400003" + card->expiry + "=0000000000";
    // Brings track 3 to its full 104 characters, filling with zeros or cutting.
    track3.resize(104, '0');
    reply = r70Ok(r70Text(";" + track2 + "?;" + track3 + "?"));
    waiting_ = Waiting::None;
  }
  send(reply, 0xA3);
  return {true, "card " + (cardId.empty() ? std::string("good") : cardId) + " swiped"};
}

SimCardReader::Result SimR70Reader::insert(const std::string& cardId, const std::vector<std::string>&) {
  {
    std::lock_guard lock(mutex_);
    if (waiting_ != Waiting::Card) return {false, "the reader is not waiting for a card"};
    const TestCard* card = cardLocked(cardId.empty() ? "good" : cardId);
    if (!card) return {false, "no such test card"};
    // Points into cards_, so that list must not change while a card is inserted.
    chip_ = card;
    waiting_ = Waiting::None;
  }
  // An empty success body tells a chip insert from a swipe, whose reply carries the track text.
  send(r70Ok(), 0xA3);
  return {true, "card " + (cardId.empty() ? std::string("good") : cardId) + " inserted"};
}

SimCardReader::Result SimR70Reader::pin(const std::string& digits) {
  uint8_t command;
  {
    std::lock_guard lock(mutex_);
    if (waiting_ != Waiting::Pin) return {false, "the reader is not waiting for a PIN"};
    // A refused PIN leaves the wait open, so the entry can be repeated.
    if (digits.size() != 6 || digits.find_first_not_of("0123456789") != std::string::npos)
      return {false, "the reader takes a PIN of six digits"};
    waiting_ = Waiting::None;
    command = pinWithAmount_ ? 0xB1 : 0xAC;
  }
  send(r70Ok(r70Text(digits)), command);
  return {true, "PIN entered on the reader"};
}

SimCardReader::Result SimR70Reader::cancelPin() {
  uint8_t command;
  {
    std::lock_guard lock(mutex_);
    if (waiting_ != Waiting::Pin) return {false, "the reader is not waiting for a PIN"};
    waiting_ = Waiting::None;
    command = pinWithAmount_ ? 0xB1 : 0xAC;
  }
  // Status FE in place of 00 marks the cancelled entry; it answers the same pending command that
  // pin would have.
  send({0xFE, 0x00}, command);
  return {true, "PIN entry cancelled on the reader"};
}

std::string SimR70Reader::screen() const {
  std::lock_guard lock(mutex_);
  switch (waiting_) {
    case Waiting::Card: return "请刷卡或插卡";
    case Waiting::Pin: {
      if (!pinWithAmount_) return "请输入密码";
      char text[64];
      // The amount counts hundredths: 1234 shows as 12.34 and 5 as 0.05.
      std::snprintf(text, sizeof text, "金额: %d.%02d\n请输入密码", shownAmount_ / 100, shownAmount_ % 100);
      return text;
    }
    default: return "R70";
  }
}

}  // namespace lumo::sim
