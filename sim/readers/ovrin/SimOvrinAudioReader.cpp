/*
 * Plays the reader's end of the audio jack: process feeds the phone's samples to a listener, acts
 * on the commands it hears and fills the same number of samples with queued replies. A command
 * that needs a card just opens a wait and answers 0x80; the closing reply comes later from swipe,
 * pin or cancelPin, or from process when the wait runs out. These paths share the wait, the fault
 * and the output queue under one mutex, and the methods ending in Locked expect their caller to
 * hold it. Replies are encoded when they are made and leave at the pace at which process is
 * called.
 */
#include "sim/readers/ovrin/SimOvrinAudioReader.h"

#include <iconv.h>

#include <algorithm>
#include <cstdio>

#include "platform/crypto/Crypto.h"
#include "readers/ovrin/OvrinConstants.h"
#include "sim/readers/ovrin/OvrinCardCrypto.h"

namespace lumo::sim {

using Bytes = SimOvrinAudioReader::Bytes;

namespace {

// Turns a timeout in seconds into a count of samples: 30 s is 1323000.
constexpr double kOvrinLineRate = 44100.0;
// The reply to 02 00 copies exactly seven characters of this text, so a version of another length
// needs that copy changed too.
constexpr const char* kVersion = "V1.0.05";

// Without a converter the bytes pass through unchanged. Otherwise the buffer starts at four output
// bytes for one input byte, plus four, and is cut to what iconv wrote; at an invalid sequence
// iconv stops, so the text before it is kept.
std::string fromGb18030(const Bytes& b) {
  iconv_t cd = iconv_open("UTF-8", "GB18030");
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(b.begin(), b.end());
  std::string in(b.begin(), b.end());
  std::string out(in.size() * 4 + 4, '\0');
  char* inPtr = in.data();
  size_t inLeft = in.size();
  char* outPtr = out.data();
  size_t outLeft = out.size();
  iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
  iconv_close(cd);
  out.resize(out.size() - outLeft);
  return out;
}

void append(Bytes& out, const Bytes& more) {
  out.insert(out.end(), more.begin(), more.end());
}

// The length goes out as one byte, so a field must stay below 256 bytes or the receiver loses its
// place.
void appendLv(Bytes& out, const Bytes& field) {
  out.push_back(static_cast<uint8_t>(field.size()));
  append(out, field);
}

}  // namespace

// Checks the entry from the top and stops at the first fault, which is described in error if the
// caller passed one. The type decides which fields are required: type 1 needs serial and ksn,
// types 2 and 3 need psam, hardwareSerial and pinKey, and the fields of the other kind stay empty.
std::optional<OvrinReaderIdentity> OvrinReaderIdentity::fromEntry(const ReaderEntry& entry, std::string* error) {
  const auto bad = [&](const std::string& what) -> std::optional<OvrinReaderIdentity> {
    if (error) *error = "reader \"" + entry.name + "\": " + what;
    return std::nullopt;
  };
  if (entry.family != SimOvrinAudioReader::kFamily) return bad("not an Ovrin reader");
  if (entry.typeCode < 1 || entry.typeCode > 3) return bad("\"typeCode\" must be 1, 2 or 3");
  // The size is in bytes, so 16 asks for 32 hex digits; a value of the wrong length is refused
  // just like one that is not hex.
  auto hex = [&](const std::string& text, size_t n) -> std::optional<Bytes> {
    auto b = platform::crypto::hexDecode(text);
    if (!b || b->size() != n) return std::nullopt;
    return b;
  };
  OvrinReaderIdentity id;
  id.name = entry.name;
  id.type = entry.typeCode;
  const auto trackKey = hex(entry.raw.getString("trackKey"), 16);
  const auto macKey = hex(entry.raw.getString("macKey"), 16);
  if (!trackKey || !macKey) return bad("\"trackKey\" and \"macKey\" must be 32 hex digits");
  id.trackKey = *trackKey;
  id.macKey = *macKey;
  // The link MAC key is the firmware's; an entry may name another (a reader that would refuse the
  // phone's commands).
  id.linkMacKey.assign(ovrin::kAudioCommandMacKey.begin(), ovrin::kAudioCommandMacKey.end());
  // An entry that names its own link key must name a proper one; a malformed key is an error and
  // does not fall back to the default.
  if (entry.raw.contains("linkMacKey")) {
    const auto linkKey = hex(entry.raw.getString("linkMacKey"), 8);
    if (!linkKey) return bad("\"linkMacKey\" must be 16 hex digits");
    id.linkMacKey = *linkKey;
  }
  if (id.type == 1) {
    const auto serial = hex(entry.serial, 8);
    const auto ksn = hex(entry.ksn, 10);
    if (!serial || !ksn) return bad("\"serial\" must be 16 hex digits and \"ksn\" 20");
    id.serial = *serial;
    id.ksn = *ksn;
  } else {
    const auto psam = hex(entry.psam, 8);
    const auto hw = hex(entry.raw.getString("hardwareSerial"), 10);
    const auto pinKey = hex(entry.raw.getString("pinKey"), 16);
    if (!psam || !hw || !pinKey) return bad("\"psam\" (16 hex digits), \"hardwareSerial\" (20) and \"pinKey\" (32)");
    id.psam = *psam;
    id.hardwareSerial = *hw;
    id.pinKey = *pinKey;
  }
  return id;
}

// The listener takes its key from identity_, since the parameter has been moved from by then. This
// relies on identity_ being declared before listener_, because members are initialised in the
// order of their declaration.
SimOvrinAudioReader::SimOvrinAudioReader(OvrinReaderIdentity identity, std::vector<TestCard> cards)
    : identity_(std::move(identity)), cards_(std::move(cards)), listener_(identity_.linkMacKey) {
  jack_.connect(this);
}

// Detaches from the jack in the destructor body, while the mutex, the listener and the queue that
// process uses still exist.
SimOvrinAudioReader::~SimOvrinAudioReader() {
  if (jack_.isPlugged()) jack_.setPlugged(false);
  jack_.connect(nullptr);
}

// Drops an old wait and unplayed reply samples before the jack goes live, so a new session does
// not begin with the tail of the last one. The mutex is released before the jack is touched.
void SimOvrinAudioReader::plug() {
  {
    std::lock_guard lock(mutex_);
    waiting_ = Waiting::None;
    output_.clear();
    outputPos_ = 0;
  }
  jack_.setPlugged(true);
}

// Works in the opposite order to plug: the jack goes off first, then the state is cleared. The
// fault, the receipts and the list of received commands are kept.
void SimOvrinAudioReader::unplug() {
  jack_.setPlugged(false);
  std::lock_guard lock(mutex_);
  waiting_ = Waiting::None;
  screen_.clear();
  output_.clear();
  outputPos_ = 0;
}

void SimOvrinAudioReader::setFault(Fault fault) {
  std::lock_guard lock(mutex_);
  fault_ = fault;
}

void SimOvrinAudioReader::setPaper(bool loaded) {
  std::lock_guard lock(mutex_);
  paper_ = loaded;
}

// Takes effect with the next reply; samples already queued keep the line code they were encoded
// in.
void SimOvrinAudioReader::setReplyLine(OvrinLine line) {
  std::lock_guard lock(mutex_);
  replyLine_ = line;
}

// AmountRead counts as waiting for a card because its PIN step starts after the swipe, when the
// state becomes Pin.
bool SimOvrinAudioReader::isWaitingForCard() const {
  std::lock_guard lock(mutex_);
  return waiting_ == Waiting::CardNumber || waiting_ == Waiting::TrackBlock || waiting_ == Waiting::AmountRead;
}

bool SimOvrinAudioReader::isWaitingForPin() const {
  std::lock_guard lock(mutex_);
  return waiting_ == Waiting::Pin;
}

std::vector<Bytes> SimOvrinAudioReader::receivedCommands() const {
  std::lock_guard lock(mutex_);
  return received_;
}

int SimOvrinAudioReader::rejectedBursts() const {
  std::lock_guard lock(mutex_);
  return listener_.rejected();
}

bool SimOvrinAudioReader::offers(Act act) const {
  switch (act) {
    case Act::Swipe:
      return true;
    case Act::Pin:
    case Act::Screen:
      return identity_.type != 1;
    case Act::Receipts:
      return identity_.type == 3;
    default:
      return false;
  }
}

// Must not hold the mutex here, since the two isWaiting methods take it themselves. The screen and
// the receipts have nothing to wait for, so they can be used whenever the type offers them.
bool SimOvrinAudioReader::waitsFor(Act act) const {
  if (act == Act::Swipe) return isWaitingForCard();
  if (act == Act::Pin) return isWaitingForPin();
  return offers(act);
}

// Completes the wait that a command opened. For a card number or a track block the data goes out
// at once; for an amount read the swipe moves the state on to Pin, and the reply is left to pin,
// cancelPin or the timeout.
SimCardReader::Result SimOvrinAudioReader::swipe(const std::string& cardId, const std::vector<std::string>& options) {
  if (!jack_.isPlugged()) return {false, identity_.name + " is not plugged in"};
  std::lock_guard lock(mutex_);
  // A fault for this swipe alone: --fail (0x81), --quit (0x0A), --timeout (0x01), --unknown
  // (0xF2), --crc (a bad check byte).
  const Fault kept = fault_;
  // Puts the lasting fault back on every way out, the early error returns included. It is declared
  // after the lock and so runs while the mutex is still held. spoilNext_ is outside its care:
  // replyLocked clears that flag when it builds a reply.
  struct Restore {
    Fault& f;
    Fault v;
    ~Restore() { f = v; }
  } restore{fault_, kept};
  for (const auto& o : options) {
    if (o == "--fail") fault_ = Fault::CardUnreadable;
    else if (o == "--quit") fault_ = Fault::UserQuit;
    else if (o == "--timeout") fault_ = Fault::ReaderTimeout;
    else if (o == "--crc") spoilNext_ = true;
    else if (o == "--unknown") {
      // Answers on the spot, before a card is looked up, so options after this one are not read.
      if (waiting_ == Waiting::None || waiting_ == Waiting::Pin) return {false, identity_.name + " is not waiting for a card"};
      waiting_ = Waiting::None;
      replyLocked(waitingCls_, waitingSub_, 0xF2);
      return {true, "swiped: the reader answered that it does not know the command"};
    } else if (!o.empty() && o[0] == '-') {
      return {false, "swipe [CARD] [@R] [--fail|--quit|--timeout|--unknown|--crc]"};
    }
  }
  if (waiting_ == Waiting::None || waiting_ == Waiting::Pin) return {false, identity_.name + " is not waiting for a card"};
  const std::string id = cardId.empty() ? "good" : cardId;
  const TestCard* card = nullptr;
  // If two test cards share an id, the later one is taken.
  for (const auto& c : cards_)
    if (c.id == id) card = &c;
  if (card == nullptr) return {false, "no test card \"" + id + "\""};
  // The wait stays open, so the swipe can be repeated once the silence ends, as long as the
  // timeout has not passed.
  if (silentLocked()) return {true, "swiped (the reader stays silent)"};
  if (fault_ == Fault::CardUnreadable) {
    waiting_ = Waiting::None;
    replyLocked(waitingCls_, waitingSub_, 0x81);
    return {true, "swiped: the reader could not read the card"};
  }
  // Points into cards_, which must therefore not change while a read is in progress.
  card_ = card;
  switch (waiting_) {
    case Waiting::CardNumber:
      finishReadLocked(Bytes(card->pan.begin(), card->pan.end()));
      break;
    case Waiting::TrackBlock:
      finishReadLocked(trackBlockReplyLocked(*card));
      break;
    case Waiting::AmountRead:
      // These two faults end the read at the swipe, with no PIN asked for. finishReadLocked
      // replaces the data with the fault's status, so an empty block will do.
      if (fault_ == Fault::UserQuit || fault_ == Fault::ReaderTimeout) {
        finishReadLocked({});
        return {true, "swiped: the reader gave up"};
      }
      waiting_ = Waiting::Pin;
      // The PIN gets the command's full timeout again; the time spent waiting for the card is not
      // taken off.
      samplesLeft_ = static_cast<int64_t>(timeoutSeconds_ * kOvrinLineRate);
      screen_ += "\n请输入密码";
      return {true, "swiped: enter the PIN on the reader (pin DIGITS)"};
    default:
      break;
  }
  return {true, "swiped"};
}

// A PIN that cannot be put into a PIN block leaves the wait open, so another can be typed until
// the time runs out.
SimCardReader::Result SimOvrinAudioReader::pin(const std::string& digits) {
  std::lock_guard lock(mutex_);
  if (waiting_ != Waiting::Pin || card_ == nullptr) return {false, identity_.name + " is not waiting for a PIN"};
  auto data = amountReplyLocked(digits);
  if (!data) return {false, "a PIN is 4 to 12 digits"};
  finishReadLocked(*data);
  return {true, "PIN entered"};
}

// Also works before the swipe, while an amount read is still waiting for its card.
SimCardReader::Result SimOvrinAudioReader::cancelPin() {
  std::lock_guard lock(mutex_);
  if (waiting_ != Waiting::Pin && waiting_ != Waiting::AmountRead)
    return {false, identity_.name + " is not waiting for a PIN"};
  waiting_ = Waiting::None;
  screen_.clear();
  replyLocked(waitingCls_, waitingSub_, 0x0A);
  return {true, "cancelled on the reader"};
}

std::string SimOvrinAudioReader::screen() const {
  std::lock_guard lock(mutex_);
  return screen_;
}

std::vector<std::string> SimOvrinAudioReader::receipts() const {
  std::lock_guard lock(mutex_);
  return receipts_;
}

// Builds a zero byte, class, sub, status, a two-byte length with the high byte first, and the
// data: 300 data bytes give the length 01 2C. When silent the reply is dropped, not put off, and a
// pending spoilNext_ stays set.
void SimOvrinAudioReader::replyLocked(uint8_t cls, uint8_t sub, uint8_t status, const Bytes& data) {
  if (silentLocked()) return;
  Bytes packet = {0x00, cls, sub, status, static_cast<uint8_t>(data.size() >> 8), static_cast<uint8_t>(data.size())};
  append(packet, data);
  Bytes frame = ovrinReplyFrame(packet);
  // Changes the check byte alone, so the phone receives a complete frame that fails its check.
  if (fault_ == Fault::BadCheckByte || spoilNext_) frame.back() ^= 0x5A;
  spoilNext_ = false;
  const auto samples = encodeOvrinReply(frame, replyLine_);
  // Empties the buffer once it has been played to the end, so it does not grow with every reply. A
  // reply made while an earlier one is still playing is queued behind it.
  if (outputPos_ >= output_.size()) {
    output_.clear();
    outputPos_ = 0;
  }
  output_.insert(output_.end(), samples.begin(), samples.end());
}

// Opens a wait and tells the phone so with 0x80. A wait already open is replaced without a reply
// of its own, and forgetting the old card keeps pin from using it. The class and sub are stored
// because the closing reply must repeat them.
void SimOvrinAudioReader::waitLocked(Waiting what, uint8_t cls, uint8_t sub, int timeoutSeconds) {
  if (fault_ == Fault::UnknownCommand) {
    replyLocked(cls, sub, 0xF2);
    return;
  }
  waiting_ = what;
  waitingCls_ = cls;
  waitingSub_ = sub;
  timeoutSeconds_ = timeoutSeconds;
  samplesLeft_ = static_cast<int64_t>(timeoutSeconds * kOvrinLineRate);
  card_ = nullptr;
  replyLocked(cls, sub, 0x80);
}

// Closes the wait first and replies after; waitingCls_ and waitingSub_ keep their values, so the
// reply still names the right command. A quit or timeout fault sends its status without the data.
void SimOvrinAudioReader::finishReadLocked(const Bytes& data) {
  waiting_ = Waiting::None;
  screen_.clear();
  if (fault_ == Fault::UserQuit) return replyLocked(waitingCls_, waitingSub_, 0x0A);
  if (fault_ == Fault::ReaderTimeout) return replyLocked(waitingCls_, waitingSub_, 0x01);
  replyLocked(waitingCls_, waitingSub_, 0x00, data);
}

// Puts the lengths in front and the fields behind them in a fixed order. With an 8-byte random, a
// 10-byte ksn and a 16-digit card number the last three length bytes are 08 0A 10. The expiry has
// no length byte, so the receiver must know its size.
Bytes SimOvrinAudioReader::trackBlockReplyLocked(const TestCard& card) const {
  const std::string track = OvrinCardCrypto::track2(card.pan, card.expiry, card.serviceCode);
  const Bytes enc = OvrinCardCrypto::encryptTrack(track, identity_.trackKey).value_or(Bytes{});
  // The MAC ties the card data to this command: append data first, then the random. The other
  // order would give a different MAC.
  Bytes binding = appendData_;
  append(binding, random_);
  const Bytes mac = OvrinCardCrypto::mac(binding, enc, {}, identity_.macKey);
  // Control mode bits change the layout: 0x08 adds three bytes with the plain track's length in
  // the middle, 0x02 adds the MAC at the end. A mode of 0x0A asks for both.
  const bool late = (controlMode_ & 0x08) != 0;
  const auto t2 = static_cast<uint8_t>(track.size());
  Bytes d = {0x00, static_cast<uint8_t>(enc.size()), 0x00, static_cast<uint8_t>(random_.size()),
             static_cast<uint8_t>(identity_.ksn.size()), static_cast<uint8_t>(card.pan.size())};
  if (late) append(d, {0x00, t2, 0x00});
  append(d, enc);
  append(d, random_);
  append(d, identity_.ksn);
  append(d, Bytes(card.pan.begin(), card.pan.end()));
  append(d, Bytes(card.expiry.begin(), card.expiry.end()));
  if (controlMode_ & 0x02) append(d, mac);
  return d;
}

// Gives nothing without a card or when the PIN is refused. Unlike the track block, every field
// after the leading zero carries its own length byte, as in 08 before the 8-byte psam, and the MAC
// covers the PIN block too.
std::optional<Bytes> SimOvrinAudioReader::amountReplyLocked(const std::string& pin) const {
  if (card_ == nullptr) return std::nullopt;
  const auto pinBlock = OvrinCardCrypto::pinBlock(pin, card_->pan, identity_.pinKey);
  if (!pinBlock) return std::nullopt;
  const Bytes enc = OvrinCardCrypto::encryptTrack(OvrinCardCrypto::track2(card_->pan, card_->expiry,
                                                                          card_->serviceCode),
                                                  identity_.trackKey)
                        .value_or(Bytes{});
  Bytes binding = appendData_;
  append(binding, random_);
  Bytes d = {0x00};
  appendLv(d, enc);
  appendLv(d, *pinBlock);
  appendLv(d, identity_.psam);
  appendLv(d, identity_.hardwareSerial);
  appendLv(d, OvrinCardCrypto::mac(binding, enc, *pinBlock, identity_.macKey));
  return d;
}

// The first data byte holds the package number and the total, the second the copies, and the block
// follows. For 0x12, package 1 of 2, the reply carries 0x22 to ask for package 2 of 2; the last
// package prints the job.
void SimOvrinAudioReader::printLocked(const Bytes& data) {
  if (identity_.type != 3) return replyLocked(0x0B, 0x01, 0x42);
  if (data.size() < 2) return replyLocked(0x0B, 0x01, 0xF7);
  if (!paper_) {
    printBlocks_.clear();
    return replyLocked(0x0B, 0x01, 0x40);
  }
  const int package = data[0] >> 4, total = data[0] & 0x0F;
  // A first package starts the job afresh, so blocks left from an abandoned job do not end up on
  // this receipt.
  if (package == 1) printBlocks_.clear();
  printBlocks_.emplace_back(data.begin() + 2, data.end());
  if (package < total) return replyLocked(0x0B, 0x01, 0x00, {static_cast<uint8_t>((package + 1) << 4 | total)});
  std::string receipt;
  for (const auto& block : printBlocks_) {
    // Byte 0 of a block is its count of lines; a line is an attribute, a length and the text. A
    // line that would run past the block ends that block, and the blocks after it are still
    // printed.
    size_t p = 1;
    for (int line = 0; !block.empty() && line < block[0] && p + 2 <= block.size(); ++line) {
      const uint8_t attr = block[p];
      const size_t len = block[p + 1];
      if (p + 2 + len > block.size()) break;
      // The attribute (font and alignment) shows only when it is not the plain one.
      const std::string head =
          attr == 0 ? std::string() : std::string{'[', static_cast<char>('0' + (attr >> 4)), static_cast<char>('0' + (attr & 0x0F)), ']'};
      if (!receipt.empty()) receipt += "\n";
      receipt += head + fromGb18030(Bytes(block.begin() + static_cast<long>(p + 2),
                                          block.begin() + static_cast<long>(p + 2 + len)));
      p += 2 + len;
    }
  }
  printBlocks_.clear();
  // The job's copies, as its last package asks (a count of 0 still prints the job once).
  const int copies = std::max<int>(1, data[1]);
  for (int i = 0; i < copies; ++i) receipts_.push_back(receipt);
  replyLocked(0x0B, 0x01, 0x00, {0x00});
}

// A packet shorter than its six header bytes gets no reply. Class and sub are joined into one
// number for the switch, so 02 93 is matched as 0x0293.
void SimOvrinAudioReader::handleLocked(const OvrinHeardCommand& command) {
  const Bytes& c = command.packet;
  if (c.size() < 6) return;
  const uint8_t cls = c[1], sub = c[2];
  const int timeout = c[3];
  const Bytes data(c.begin() + 6, c.end());
  // Reads a field with a length byte at p and moves p behind it: in 00 02 AA BB with p at 1 it
  // returns AA BB and leaves p at 4. If the length runs past the data the field is empty, and p
  // lands beyond the end, so the fields after it are empty too.
  auto lv = [&](size_t& p) {
    Bytes out;
    if (p < data.size()) {
      const size_t n = data[p];
      if (p + 1 + n <= data.size()) out.assign(data.begin() + static_cast<long>(p + 1), data.begin() + static_cast<long>(p + 1 + n));
      p += 1 + n;
    }
    return out;
  };
  switch (cls << 8 | sub) {
    case 0x0200: {
      if (identity_.type != 1) return replyLocked(cls, sub, 0xF2);
      Bytes d = {0x00, 0x01};
      append(d, identity_.serial);
      // Eight zero bytes stand between the serial and the version, which makes 2 + 8 + 8 + 7 = 25
      // data bytes.
      append(d, Bytes(8, 0x00));
      append(d, Bytes(kVersion, kVersion + 7));
      return replyLocked(cls, sub, 0x00, d);
    }
    case 0x0280: {
      if (identity_.type == 1) return replyLocked(cls, sub, 0xF2);
      Bytes d = identity_.psam;
      append(d, identity_.hardwareSerial);
      return replyLocked(cls, sub, 0x00, d);
    }
    case 0x0300:
      return waitLocked(Waiting::CardNumber, cls, sub, timeout);
    case 0x0203: {
      if (identity_.type != 1 || data.empty()) return replyLocked(cls, sub, 0xF2);
      size_t p = 1;
      controlMode_ = data[0];
      random_ = lv(p);
      appendData_ = lv(p);
      return waitLocked(Waiting::TrackBlock, cls, sub, timeout);
    }
    case 0x0293: {
      if (identity_.type == 1 || data.size() < 5) return replyLocked(cls, sub, 0xF2);
      size_t p = 5;
      random_ = lv(p);
      const Bytes cash = lv(p);
      appendData_ = lv(p);
      cash_.assign(cash.begin(), cash.end());
      waitLocked(Waiting::AmountRead, cls, sub, timeout);
      // The amount is a whole number of fen, so 1234 is shown as 12.34; text that is not a number
      // shows as 0.00.
      const long fen = std::strtol(cash_.c_str(), nullptr, 10);
      char text[64];
      std::snprintf(text, sizeof text, "金额：%ld.%02ld元\n请刷卡", fen / 100, fen % 100);
      screen_ = text;
      return;
    }
    // Succeeds even if nothing was waiting. The read it stops gets no closing reply of its own.
    case 0x0907:
      waiting_ = Waiting::None;
      screen_.clear();
      return replyLocked(cls, sub, 0x00);
    case 0x0B01:
      return printLocked(data);
    default:
      return replyLocked(cls, sub, 0xF2);
  }
}

// Commands are handled before the output is copied, so a reply can begin in the very block that
// completed the command, unless older samples are still queued.
void SimOvrinAudioReader::process(const int16_t* fromPhone, int16_t* toPhone, size_t n) {
  std::lock_guard lock(mutex_);
  for (const auto& heard : listener_.feed(fromPhone, n)) {
    received_.push_back(heard.packet);
    silenced();  // counted when silent
    // Runs even when the reader is silent: waits and settings change as usual and just the sound
    // is held back in replyLocked.
    handleLocked(heard);
  }
  if (waiting_ != Waiting::None) {
    // Time is counted in samples and not by a clock, and the block that opened the wait already
    // counts. With blocks of 512 samples a timeout of 1 s ends in the 87th.
    samplesLeft_ -= static_cast<int64_t>(n);
    if (samplesLeft_ <= 0) {
      // Nothing came in the command's time: the reader gives up.
      waiting_ = Waiting::None;
      screen_.clear();
      replyLocked(waitingCls_, waitingSub_, 0x01);
    }
  }
  // outputPos_ carries a long reply over many calls; behind the last queued sample the line is
  // filled with zeros.
  for (size_t i = 0; i < n; ++i) toPhone[i] = outputPos_ < output_.size() ? output_[outputPos_++] : 0;
}

}  // namespace lumo::sim
