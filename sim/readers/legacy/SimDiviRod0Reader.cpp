/*
 * Simulates a keypad card reader that answers command frames over radio or the audio jack and lets
 * a person act at it. Commands enter through onCommand(), which applies a queued fault around
 * answerLocked(); that sets waiting_, the one input the reader expects next. Calls such as
 * insert(), pin() and keypad() consult waiting_, build messages and pass them to emit(). A chip
 * payment runs through card check, amount, start (0x86), PIN, online request and host answer
 * (0x12). mutex_ guards this state: the Locked helpers, printerAnswer() and emvAnswer() run with
 * it held, while emit() takes it itself and is called after its release.
 */
#include "sim/readers/legacy/SimDiviRod0Reader.h"

#include <algorithm>
#include <cstdio>

#include "platform/ble/Radio.h"
#include "platform/core/RunLoop.h"
#include "platform/core/SecureRandom.h"
#include "platform/crypto/Crypto.h"
#include "readers/rivar/link/GA_Checksum.h"
#include "readers/rivar/link/GA_DataUtility.h"
#include "sim/readers/SimRadioKinds.h"
#include "sim/readers/SimReaderState.h"
#include "sim/readers/SimSwipeReader.h"
#include "sim/readers/integrated/EmvCardBlock.h"
#include "sim/readers/ovrin/OvrinCardCrypto.h"

namespace lumo::sim {

using Bytes = SimDiviRod0Reader::Bytes;
using rivar::GA_DataUtility;

namespace {

// Reply identifiers of the reader's vocabulary.
constexpr uint8_t kDiviAskAmount = 0x05;
constexpr uint8_t kDiviDeviceInfo = 0x09;
constexpr uint8_t kDiviOnlineRequest = 0x0F;
constexpr uint8_t kDiviTransactionResult = 0x11;
constexpr uint8_t kDiviAmountConfirmed = 0x30;
constexpr uint8_t kDiviSwipeOrInsert = 0x32;
constexpr uint8_t kDiviPinResult = 0x33;
constexpr uint8_t kDiviInsertCard = 0x35;
constexpr uint8_t kDiviEncrypted = 0x43;
constexpr uint8_t kDiviSettingUpdated = 0x47;
constexpr uint8_t kDiviSettingRead = 0x49;
constexpr uint8_t kDiviKeyedAmount = 0x57;
constexpr uint8_t kDiviReceiptWanted = 0x59;
constexpr uint8_t kDiviPrintingEnded = 0x5B;
constexpr uint8_t kDiviPrinted = 0x5F;
constexpr uint8_t kDiviSwipedPin = 0x71;
constexpr uint8_t kDiviPhoneNumber = 0x73;
constexpr uint8_t kDiviCardChecked = 0x7B;
constexpr uint8_t kDiviKeyAnswer = 0x91;

Bytes diviHexBytes(const std::string& hex) {
  return GA_DataUtility::hexStringToBytes(hex);
}

Bytes diviJoin(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The length is a single byte, which suits the short values used here: 9F02 with a six-byte amount
// gives 9F 02 06 and the amount.
Bytes diviTlv(const std::string& tag, const Bytes& value) {
  return diviJoin(diviJoin(diviHexBytes(tag), Bytes{static_cast<uint8_t>(value.size())}), value);
}

// Twelve digits, two to a byte.
Bytes diviPackedAmount(const std::string& digits) {
  // Short input is padded on the left and long input keeps its last twelve digits: "1250" becomes
  // 00 00 00 00 12 50.
  std::string twelve = digits;
  if (twelve.size() < 12) twelve.insert(0, 12 - twelve.size(), '0');
  return diviHexBytes(twelve.substr(twelve.size() - 12));
}

// Takes the packed digits as a decimal count of minor units, by way of their hex text: 00 00 00 00
// 12 50 reads as 1250 and prints as 12.50.
std::string diviAmountText(const Bytes& packed) {
  const std::string digits = GA_DataUtility::nsDataToHexString(packed);
  const long long minor = std::atoll(digits.c_str());
  char text[32];
  std::snprintf(text, sizeof text, "%lld.%02lld", minor / 100, minor % 100);
  return text;
}

// A message in one piece: count 1, number 1.
Bytes diviOnePiece(const Bytes& payload) {
  return diviJoin(Bytes{0x01, 0x01}, payload);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Life cycle

SimDiviRod0Reader::SimDiviRod0Reader(std::string name, RovAdari0Identity identity, std::vector<TestCard> cards)
    : name_(std::move(name)), identity_(std::move(identity)), cards_(std::move(cards)), ksn_(identity_.initialKsn) {
  // The handler captures this, so the destructor has to clear it before the members go.
  setAnswerHandler([this](uint8_t cmd, const Bytes& data, bool) { return onCommand(cmd, data); });
  // Behind the jack the phone plays 11025 bit/s symbols; the reader answers at 7350 bit/s.
  setJackRates(11025.0, 7350.0);
}

SimDiviRod0Reader::~SimDiviRod0Reader() {
  // A delayed repeat from emit() holds a bare this and is posted with it as owner; cancelling by
  // owner keeps it from running on a destroyed reader.
  platform::RunLoop::main().cancel(this);
  setAnswerHandler(nullptr);
  unplug();
}

// Accepts entries of two families. The parser belongs to the other reader, so a copy of the entry
// is relabelled to that reader's family before it is parsed.
std::optional<RovAdari0Identity> SimDiviRod0Reader::identityFrom(const ReaderEntry& entry) {
  if (entry.family != kFamily && entry.family != SimRovAdari0Reader::kFamily) return std::nullopt;
  ReaderEntry asRov = entry;
  asRov.family = SimRovAdari0Reader::kFamily;
  return RovAdari0Identity::fromEntry(asRov);
}

void SimDiviRod0Reader::registerRadioKind(const ReaderFile& file) {
  // The reader's keys are derived when one is put on the radio, not at start: a derivation is the
  // first triple-DES of the process, and the first screen should not wait for it. It has keys and
  // a KSN of its own: it never borrows the audio-jack reader's.
  const auto entry = std::find_if(file.readers.begin(), file.readers.end(),
                                  [](const ReaderEntry& e) { return e.family == kFamily; });
  if (entry == file.readers.end()) return;
  // The factory keeps its own copies of the entry and the cards, so it does not depend on the
  // reader file living on. It returns null if the entry yields no identity.
  SimRadioKinds::add(kKind, "the old-firmware keypad reader (service FFA0)",
                     [entry = *entry, cards = file.cards]() -> std::shared_ptr<platform::ble::SimPeripheral> {
                       auto identity = identityFrom(entry);
                       if (!identity) return nullptr;
                       return std::make_shared<SimDiviRod0Reader>("DiviRod0", *identity, cards);
                     });
}

// Faults form a queue and are spent from the front, one at a time, by whichever step they apply
// to.
void SimDiviRod0Reader::injectFault(Fault fault) {
  std::lock_guard g(mutex_);
  faults_.push_back(fault);
}

void SimDiviRod0Reader::setPaper(bool paper) {
  std::lock_guard g(mutex_);
  paper_ = paper;
}

bool SimDiviRod0Reader::isWaitingForCard() const {
  std::lock_guard g(mutex_);
  return waiting_ == Waiting::Card;
}

void SimDiviRod0Reader::onNotifyChanged(const platform::ble::UUID& characteristic, bool enabled) {
  {
    // radioOn_ decides in emit() between radio and jack. The lock ends before the base class is
    // called, so that nothing it calls back here meets a held mutex.
    std::lock_guard g(mutex_);
    radioOn_ = enabled;
  }
  SimLinkReader::onNotifyChanged(characteristic, enabled);
}

void SimDiviRod0Reader::onDisconnected() {
  {
    std::lock_guard g(mutex_);
    radioOn_ = false;
    // A lost link also drops whatever the reader was waiting for, so a card or PIN is refused
    // until a new command asks for one.
    waiting_ = Waiting::Nothing;
  }
  SimLinkReader::onDisconnected();
}

// The pointer leads into cards_; swipe() and insert() copy the card, so their state does not
// depend on it.
const TestCard* SimDiviRod0Reader::cardLocked(const std::string& id) const {
  for (const TestCard& c : cards_)
    if (c.id == id) return &c;
  return nullptr;
}

// The step is made by state shared beyond this object, and ksn_ keeps the latest number, which the
// device info reports.
Bytes SimDiviRod0Reader::nextKsnLocked() {
  ksn_ = SimReaderState::shared().nextKsn(ksn_);
  return ksn_;
}

// Messages that answer a command travel inside its Answer; those caused by a person's act go
// through emit() instead.
std::vector<SimLinkReader::Reply> SimDiviRod0Reader::asReplies(std::vector<Message> messages) {
  std::vector<Reply> out;
  for (Message& m : messages) out.push_back({m.cmd, std::move(m.data)});
  return out;
}

void SimDiviRod0Reader::emit(std::vector<Message> messages) {
  bool radio = false;
  bool repeat = false;
  {
    std::lock_guard g(mutex_);
    radio = radioOn_;
    // The fault is spent only when there is a message to repeat; an empty emit() leaves it for the
    // next one.
    if (!faults_.empty() && faults_.front() == Fault::Repeated && !messages.empty()) {
      faults_.pop_front();
      repeat = true;
    }
  }
  for (const Message& m : messages) {
    if (radio)
      sendFrame(frame(m.cmd, m.data));
    else
      audio().sendReply(frame(m.cmd, m.data));
  }
  if (!repeat) return;
  // The last message once more, as a reader that missed the phone's acknowledgement sends it.
  const Message again = messages.back();
  // The repeat uses the transport noted above, even if notifications were switched in the
  // meantime, and differs from the first sending by the frame's last argument.
  platform::RunLoop::main().postDelayed(platform::seconds(0.05), [this, again, radio] {
    if (radio)
      sendFrame(frame(again.cmd, again.data, 0x01));
    else
      audio().sendReply(frame(again.cmd, again.data, 0x01));
  }, this, "repeat");
}

// ---------------------------------------------------------------------------------------------
// Commands

SimLinkReader::Answer SimDiviRod0Reader::onCommand(uint8_t cmd, const Bytes& data) {
  if (silenced()) return Answer{std::nullopt, {}};
  std::lock_guard g(mutex_);
  // Repeated and PinTimeout belong to emit() and pinResultLocked(), so they stay in the queue
  // here. While one of them is in front, the faults behind it wait too.
  const Fault fault = faults_.empty() || faults_.front() == Fault::Repeated || faults_.front() == Fault::PinTimeout
                          ? Fault::None
                          : faults_.front();
  // The fault is spent on this command even if the command has no reply for it to spoil.
  if (fault != Fault::None) faults_.pop_front();
  switch (fault) {
    case Fault::Silence: return Answer{std::nullopt, {}};
    case Fault::Refuse: return Answer{0xF1, {}};
    case Fault::BatteryCritical: return Answer{0xF6, {}};
    default: break;
  }
  // The three fault checks after this call alter a finished answer, so the command has already
  // changed the reader's state. BatteryLow replaces only a success status and leaves a refusal
  // such as 0xF1 alone.
  Answer answer = answerLocked(cmd, data);
  if (fault == Fault::BatteryLow && answer.ackStatus == 0x00) answer.ackStatus = 0xF5;
  // An empty payload grows to one zero byte here, while a longer one is cut to its first byte.
  if (!answer.replies.empty() && fault == Fault::ShortPayload) answer.replies.front().data.resize(1);
  if (!answer.replies.empty() && fault == Fault::UnknownId) answer.replies.front().cmd = 0x01;
  return answer;
}

SimLinkReader::Answer SimDiviRod0Reader::answerLocked(uint8_t cmd, const Bytes& data) {
  // Some payloads start with 0x10: 0x46 drops that byte before it stores the settings, and 0x90
  // looks for it in front of 0xA8.
  const bool lead = !data.empty() && data[0] == 0x10;
  switch (cmd) {
    case 0x50:  // the firmware-format query: old firmware does not know it
      return Answer{0xF1, {}};
    case 0x08:
      return Answer{0x00, {{kDiviDeviceInfo, deviceInfoLocked()}}};
    case 0x7A:
    case 0xFA:
      waiting_ = Waiting::Card;
      // Mode 1 takes the chip only, 2 the stripe only, 0 either. 0xFA means stripe; 0x7A chooses
      // by its second byte, and a missing or different value gives 0.
      cardMode_ = cmd == 0xFA ? 2 : data.size() >= 2 ? (data[1] == 0x02 ? 2 : data[1] == 0x01 ? 1 : 0) : 0;
      // A new check forgets the earlier cards, so neither 0x70 nor 0x86 can go on with an old one.
      inserted_.reset();
      swiped_.reset();
      display_ = cardMode_ == 1 ? "INSERT CARD" : cardMode_ == 2 ? "SWIPE CARD" : "SWIPE OR INSERT CARD";
      return Answer{0x00, {{cardMode_ == 1 ? kDiviInsertCard : kDiviSwipeOrInsert, {}}}};
    case 0x7E:
      waiting_ = Waiting::Nothing;
      display_ = "WELCOME";
      return Answer{};
    case 0x7C:  // an amount offered: the reader asks for it (amount request version 1)
      return Answer{0x00, {{kDiviAskAmount, {0x01}}}};
    case 0x04:
      if (data.size() == 1 && data[0] == 0xF4) {
        // The amount withdrawn: refused unless the reader shows one for confirmation, which it
        // then leaves unconfirmed.
        if (waiting_ != Waiting::AmountConfirm) return Answer{0xF1, {}};
        waiting_ = Waiting::Nothing;
        amountSet_ = false;
        display_ = "WELCOME";
        return Answer{0x00, {{kDiviAmountConfirmed, {0x01}}}};
      }
      // The first six bytes are the packed amount, the next six are passed over, and bytes 12 and
      // 13, if present, are the currency. A payload below twelve bytes is acknowledged without
      // changing anything.
      if (data.size() >= 12) {
        amountText_ = diviAmountText(Bytes(data.begin(), data.begin() + 6));
        amount_.assign(data.begin(), data.begin() + 6);
        if (data.size() >= 14) currency_.assign(data.begin() + 12, data.begin() + 14);
        amountSet_ = true;
        waiting_ = Waiting::AmountConfirm;
        display_ = "AMOUNT " + amountText_ + " OK?";
      }
      return Answer{};
    case 0x5C:
      // A second byte of 0x00 switches amount entry on, anything else off. Switching off ends the
      // wait only if it is the one for a keyed amount, so another entry in progress is not
      // disturbed.
      keypadAmountOn_ = data.size() >= 2 && data[1] == 0x00;
      if (keypadAmountOn_ && data.size() >= 4) keypadCurrency_ = Bytes(data.begin() + 2, data.begin() + 4);
      if (keypadAmountOn_) {
        waiting_ = Waiting::KeyedAmount;
        keyed_.clear();
        display_ = "ENTER AMOUNT";
      } else if (waiting_ == Waiting::KeyedAmount) {
        waiting_ = Waiting::Nothing;
      }
      return Answer{};
    case 0x72:
      waiting_ = Waiting::PhoneNumber;
      keyed_.clear();
      display_ = "ENTER PHONE NUMBER";
      return Answer{};
    case 0x74:
      // Only this command's own wait is ended; a PIN or card wait begun since then stays.
      if (waiting_ == Waiting::PhoneNumber) waiting_ = Waiting::Nothing;
      return Answer{};
    case 0x70:
      // Needs a card swiped since the last card check. swiped_ outlives the stripe's own PIN
      // entry, so this command can follow it.
      if (!swiped_) return Answer{0xF1, {}};
      waiting_ = Waiting::SwipedPin;
      display_ = "ENTER PIN";
      return Answer{};
    case 0x0A:
      if (waiting_ == Waiting::Pin) waiting_ = Waiting::Nothing;
      return Answer{};
    case 0x90: {
      if (data.size() >= 2 && lead && data[1] == 0xA8) return Answer{0x00, {{kDiviKeyAnswer, {0xA8, 0, 0, 0, 0, 0}}}};
      return Answer{0x00, {{kDiviKeyAnswer, {0x00}}}};
    }
    case 0x46:
      // The settings are kept as hex text without the leading byte; 0x48 turns them back into
      // bytes behind a 0x00 status.
      terminalSettings_ = GA_DataUtility::nsDataToHexString(Bytes(data.begin() + (lead ? 1 : 0), data.end()));
      return Answer{0x00, {{kDiviSettingUpdated, {0x00}}}};
    case 0x48:
      return Answer{0x00, {{kDiviSettingRead, diviJoin(Bytes{0x00}, diviHexBytes(terminalSettings_))}}};
    case 0x42: {
      if (data.size() < 3) return Answer{0xF1, {}};
      const Bytes piece(data.begin() + 3, data.end());
      Bytes padded = piece;
      // The cipher works on blocks of eight bytes, so the piece is filled with zeros to the next
      // multiple: 13 bytes become 16, and 16 stay 16.
      padded.resize((padded.size() + 7) / 8 * 8, 0x00);
      // Piece 1 draws a new KSN and the later pieces reuse it, so one key covers the whole
      // message. Only the answer to piece 1 carries the KSN, which is why a message has to begin
      // with that piece.
      if (data[2] == 1) encryptKsn_ = nextKsnLocked();
      const Bytes key = SimSwipeReader::dataKey(identity_.ipek, encryptKsn_);
      Bytes answer{data[1], data[2]};
      if (data[2] == 1) answer = diviJoin(answer, encryptKsn_);
      // If the encryption yields nothing, the answer still goes out with its header and check
      // byte.
      answer = diviJoin(answer, GA_DataUtility::encrypt_CBC(padded, key).value_or(Bytes{}));
      // The link's check byte over the whole answer ends it.
      answer.push_back(rivar::GA_getSpecialCheckByte(answer));
      return Answer{0x00, {{kDiviEncrypted, answer}}};
    }
    case 0x52:
    case 0x5E:
      return Answer{0x00, asReplies(printerAnswer(cmd, data))};
    case 0x86:
    case 0x12:
      return Answer{0x00, asReplies(emvAnswer(cmd, data))};
    default:  // power-off, terminal time, answers to the reader's questions: taken
      return Answer{};
  }
}

Bytes SimDiviRod0Reader::deviceInfoLocked() const {
  // Tracks 1-3, hardware 1.02, boot loader 1.03, firmware 3.34, no USB, not charging, battery
  // 0x4000, product 0012, build 000102, then three KSNs.
  Bytes info{0x00, 0x7B, 1, 2, 1, 3, 3, 34, 0x00, 0x00, 0x40, 0x00, 0x00, 0x12, 0x00, 0x01, 0x02};
  // All three places carry the same current ksn_, each behind its own length byte.
  for (int k = 0; k < 3; ++k) {
    info.push_back(static_cast<uint8_t>(ksn_.size()));
    info = diviJoin(info, ksn_);
  }
  return info;
}

std::vector<SimDiviRod0Reader::Message> SimDiviRod0Reader::printerAnswer(uint8_t cmd, const Bytes& data) {
  if (cmd == 0x52) {
    receiptPieces_.clear();
    return {{kDiviReceiptWanted, {0x01, 0x00}}};
  }
  if (data.size() < 3) return {};
  const uint8_t total = data[1];
  const uint8_t number = data[2];
  // Without paper the piece is answered with status 0x02 and its text is not kept.
  if (!paper_) return {{kDiviPrinted, {total, number, 0x02}}};
  if (number == 1) receiptPieces_.clear();
  // Only the piece that comes next in order is added. If piece 2 of 3 arrives twice, the second
  // copy is acknowledged but its text is not doubled; piece 1 starts the receipt over.
  if (receiptPieces_.size() + 1 == number)
    receiptPieces_.push_back(std::string(data.begin() + 3, data.end()));
  std::vector<Message> out{{kDiviPrinted, {total, number, 0x00}}};
  if (number == total) {
    std::string text;
    for (const std::string& p : receiptPieces_) text += p;
    receipts_.push_back(text);
    out.push_back({kDiviPrintingEnded, {}});
  }
  return out;
}

std::vector<SimDiviRod0Reader::Message> SimDiviRod0Reader::emvAnswer(uint8_t cmd, const Bytes& data) {
  if (cmd == 0x86) {
    // With no chip card in the slot the transaction ends at once with result 0x04, and neither the
    // counter nor the wait changes.
    if (!inserted_) return {{kDiviTransactionResult, {0x04}}};
    ++atc_;
    waiting_ = Waiting::Pin;
    display_ = "ENTER PIN";
    // No message goes out yet: the next one comes from pin() or cancelPin().
    return {};
  }
  // The host's answer (TLV): authorisation response code 8A "00" approves.
  const std::string hex = GA_DataUtility::nsDataToHexString(data);
  // Looks in the hex text for tag 8A with length 2 and compares the two value bytes, which are
  // characters: 8A023030 approves, while another code or no such tag declines.
  const size_t at = hex.find("8A02");
  const bool approved = at != std::string::npos && hex.substr(at + 4, 4) == "3030";
  display_ = approved ? "APPROVED" : "DECLINED";
  return {{kDiviTransactionResult, {static_cast<uint8_t>(approved ? 0x00 : 0x02)}}};
}

// Requires a card in inserted_ and a PIN that has already been checked. The result is a TLV list
// sent as one piece: card number, expiry, amount, then the encrypted card block.
std::vector<SimDiviRod0Reader::Message> SimDiviRod0Reader::onlineRequestLocked(const std::string& pin) {
  const TestCard& card = *inserted_;
  std::string pan = card.pan;
  // Two digits share a byte, so an odd number gets a filler F: 19 digits become 10 bytes.
  if (pan.size() % 2) pan += "F";
  // If no amount has been set, six zero bytes take its place, so tag 9F02 is present either way.
  const Bytes amount = amountSet_ && amount_.size() == 6 ? amount_ : diviPackedAmount("0");
  Bytes tlv = diviTlv("5A", diviHexBytes(pan));
  // Tag 5F24 holds a full date, so day 31 is added to the card's expiry whatever the month.
  tlv = diviJoin(tlv, diviTlv("5F24", diviHexBytes(card.expiry + "31")));
  tlv = diviJoin(tlv, diviTlv("9F02", amount));
  // The card block, made for the reader's own unpredictable number: this firmware is given no order.
  emvcard::ChipInput in;
  in.ksn = nextKsnLocked();
  in.ipek = identity_.ipek;
  in.amount = amount;
  in.currency = currency_;
  in.unpredictable = platform::SecureRandom::bytes(4);
  in.atc = atc_;
  in.pin = pin;
  tlv = diviJoin(tlv, diviHexBytes(emvcard::onlineCardPart(card, in, "DF41", true)));
  // The PIN copy in the input is cleared as soon as the block that needs it has been built.
  platform::crypto::wipe(*in.pin);
  display_ = "PROCESSING";
  return {{kDiviOnlineRequest, diviOnePiece(tlv)}};
}

// Turns one PIN entry into messages for whichever of the three PIN waits is on. StripePin sends
// the card data with the PIN inside, SwipedPin sends an encrypted PIN block, and Pin compares the
// digits with the chip card's PIN and goes on to the online request. Empty digits mean that the
// entry was cancelled.
std::vector<SimDiviRod0Reader::Message> SimDiviRod0Reader::pinResultLocked(const std::string& digits) {
  // A queued timeout wins over the digits, so even a correct PIN is then reported as not entered
  // in time.
  const bool timedOut = !faults_.empty() && faults_.front() == Fault::PinTimeout;
  if (timedOut) faults_.pop_front();
  if (waiting_ == Waiting::StripePin) {
    waiting_ = Waiting::Nothing;
    // Check-card status 0: no card in time; 10: the read cancelled on the keypad.
    if (timedOut || digits.empty()) {
      display_ = "WELCOME";
      return {{kDiviCardChecked, diviOnePiece({static_cast<uint8_t>(timedOut ? 0x00 : 0x0A)})}};
    }
    const TestCard& card = *swiped_;
    // One KSN serves both the stripe block and the packet around it, so both belong to the same
    // key.
    const Bytes ksn = nextKsnLocked();
    const Bytes block = emvcard::stripeBlock(card, ksn, identity_.ipek, {}, digits);
    const Bytes packet =
        SimRovAdari0Reader::swipePacket(card, ksn, SimSwipeReader::dataKey(identity_.ipek, ksn), block);
    display_ = "PROCESSING";
    return {{kDiviCardChecked, diviOnePiece(diviJoin(Bytes{0x04}, packet))}};
  }
  const TestCard& card = waiting_ == Waiting::SwipedPin ? *swiped_ : *inserted_;
  if (waiting_ == Waiting::SwipedPin) {
    waiting_ = Waiting::Nothing;
    if (timedOut) return {{kDiviSwipedPin, {0xE1}}};
    if (digits.empty()) return {{kDiviSwipedPin, {0xE3}}};
    // The KSN is drawn before the block is tried, so a failed block uses one up as well.
    const Bytes ksn = nextKsnLocked();
    const auto block = OvrinCardCrypto::pinBlock(digits, card.pan, SimSwipeReader::dataKey(identity_.ipek, ksn));
    if (!block) return {{kDiviSwipedPin, {0x02}}};
    return {{kDiviSwipedPin, diviJoin(diviJoin(Bytes{0x00}, *block), ksn)}};
  }
  if (timedOut) {
    waiting_ = Waiting::Nothing;
    return {{kDiviPinResult, {0xFD}}};
  }
  if (digits.empty()) {
    waiting_ = Waiting::Nothing;
    return {{kDiviPinResult, {0xFE}}};
  }
  // waiting_ stays at Pin on this path, so another pin() call is accepted without a new command.
  if (digits != card.pin) return {{kDiviPinResult, {0xFC}}};  // wrong: the reader asks again
  waiting_ = Waiting::Nothing;
  // The PIN result comes first and the online request follows in the same emit(), so the phone
  // learns that the PIN was accepted before it gets the card data.
  std::vector<Message> out{{kDiviPinResult, {0xF8}}};
  for (Message& m : onlineRequestLocked(digits)) out.push_back(std::move(m));
  return out;
}

// ---------------------------------------------------------------------------------------------
// A person at the reader

std::string SimDiviRod0Reader::cardReaderName() const {
  // The radio may list this reader under another name than the one it was built with, so it looks
  // for itself by address and falls back to name_.
  auto radio = platform::ble::Radio::shared();
  for (const auto& info : radio->peripherals())
    if (radio->peripheral(info.name).get() == this) return info.name;
  return name_;
}

bool SimDiviRod0Reader::offers(Act) const {
  return true;  // card slot and stripe, keypad, display and printer
}

bool SimDiviRod0Reader::waitsFor(Act act) const {
  std::lock_guard g(mutex_);
  // Swipe and Insert mirror the tests in swipe() and insert(): in mode 0 both are open, in modes 1
  // and 2 only one is.
  switch (act) {
    case Act::Swipe: return waiting_ == Waiting::Card && cardMode_ != 1;
    case Act::Insert: return waiting_ == Waiting::Card && cardMode_ != 2;
    case Act::Pin:
      return waiting_ == Waiting::Pin || waiting_ == Waiting::SwipedPin || waiting_ == Waiting::StripePin;
    case Act::Keypad:
      return waiting_ == Waiting::AmountConfirm || waiting_ == Waiting::KeyedAmount || waiting_ == Waiting::PhoneNumber;
    default: return true;
  }
}

SimCardReader::Result SimDiviRod0Reader::swipe(const std::string& id, const std::vector<std::string>&) {
  std::vector<Message> out;
  {
    std::lock_guard g(mutex_);
    if (waiting_ != Waiting::Card) return {false, "the reader is not waiting for a card"};
    if (cardMode_ == 1) return {false, "the reader asks for the card to be inserted"};
    // An empty id picks the card called "good".
    const TestCard* card = cardLocked(id.empty() ? "good" : id);
    if (!card) return {false, "no card \"" + id + "\" in the reader file"};
    // The card's PIN is typed on the keypad before the card data goes out: it travels inside the
    // stripe block, as the chip block carries the chip card's.
    swiped_ = *card;
    // No message goes out yet; the card check is answered from pinResultLocked() once the PIN is
    // typed or cancelled.
    waiting_ = Waiting::StripePin;
    display_ = "ENTER PIN";
  }
  return {true, "card swiped: the reader asks for its PIN"};
}

SimCardReader::Result SimDiviRod0Reader::insert(const std::string& id, const std::vector<std::string>&) {
  std::vector<Message> out;
  {
    std::lock_guard g(mutex_);
    if (waiting_ != Waiting::Card) return {false, "the reader is not waiting for a card"};
    if (cardMode_ == 2) return {false, "the reader asks for the card to be swiped"};
    const TestCard* card = cardLocked(id.empty() ? "good" : id);
    if (!card) return {false, "no card \"" + id + "\" in the reader file"};
    inserted_ = *card;
    // The chip check is complete with this message; the PIN is asked for later, when 0x86 starts
    // the transaction.
    waiting_ = Waiting::Nothing;
    out.push_back({kDiviCardChecked, diviOnePiece({0x01})});
    display_ = "CARD INSERTED";
  }
  emit(std::move(out));
  return {true, "card inserted"};
}

SimCardReader::Result SimDiviRod0Reader::remove() {
  std::lock_guard g(mutex_);
  if (!inserted_) return {false, "no card inserted"};
  // Until another card is inserted, 0x86 now answers with result 0x04.
  inserted_.reset();
  return {true, "card removed"};
}

// Success here means that the entry was taken, not that the PIN was right: a wrong PIN shows only
// in the message sent to the phone.
SimCardReader::Result SimDiviRod0Reader::pin(const std::string& digits) {
  std::vector<Message> out;
  {
    std::lock_guard g(mutex_);
    if (waiting_ != Waiting::Pin && waiting_ != Waiting::SwipedPin && waiting_ != Waiting::StripePin)
      return {false, "the reader does not ask for a PIN"};
    out = pinResultLocked(digits);
  }
  emit(std::move(out));
  return {true, "PIN entered"};
}

SimCardReader::Result SimDiviRod0Reader::cancelPin() {
  std::vector<Message> out;
  {
    std::lock_guard g(mutex_);
    if (waiting_ != Waiting::Pin && waiting_ != Waiting::SwipedPin && waiting_ != Waiting::StripePin)
      return {false, "the reader does not ask for a PIN"};
    // Empty digits stand for the cancel key, so a queued timeout still takes precedence over the
    // cancellation.
    out = pinResultLocked("");
  }
  emit(std::move(out));
  return {true, "PIN entry cancelled"};
}

// Works through the keys in order and sends the collected messages together once the lock is
// released. Digits gather in keyed_ until a key uses or clears them; a key other than a digit,
// "clear" or "enter" counts as cancel where the current wait has one.
SimCardReader::Result SimDiviRod0Reader::keypad(const std::vector<std::string>& keys) {
  std::vector<Message> out;
  {
    std::lock_guard g(mutex_);
    for (const std::string& key : keys) {
      if (key.size() == 1 && key[0] >= '0' && key[0] <= '9') {
        keyed_ += key;
        continue;
      }
      if (key == "clear") {
        keyed_.clear();
        continue;
      }
      const bool enter = key == "enter";
      if (waiting_ == Waiting::AmountConfirm) {
        out.push_back({kDiviAmountConfirmed, {static_cast<uint8_t>(enter ? 0x00 : 0x01)}});
        waiting_ = Waiting::Nothing;
      } else if (waiting_ == Waiting::KeyedAmount && enter) {
        // The currency given by 0x5C is used if it has two bytes, otherwise the fixed pair. Keys
        // 1, 2, 5, 0 and enter send it followed by 00 00 00 00 12 50.
        Bytes currency = keypadCurrency_.size() == 2 ? keypadCurrency_ : Bytes{0x01, 0x56};
        out.push_back({kDiviKeyedAmount, diviJoin(currency, diviPackedAmount(keyed_))});
        // The wait stays on, so further amounts can be keyed until a command changes it.
        keyed_.clear();
      } else if (waiting_ == Waiting::PhoneNumber) {
        // The number goes out as characters behind a 0x00 status, so "55" gives 00 35 35; a cancel
        // sends E1 alone.
        out.push_back({kDiviPhoneNumber, enter ? diviJoin(Bytes{0x00}, Bytes(keyed_.begin(), keyed_.end()))
                                               : Bytes{0xE1}});
        waiting_ = Waiting::Nothing;
        keyed_.clear();
      }
    }
  }
  emit(std::move(out));
  return {true, "keys pressed"};
}

std::string SimDiviRod0Reader::screen() const {
  std::lock_guard g(mutex_);
  return display_;
}

std::vector<std::string> SimDiviRod0Reader::receipts() const {
  std::lock_guard g(mutex_);
  // The list is copied under the lock, so the caller can read it while printing goes on.
  return receipts_;
}

}  // namespace lumo::sim
