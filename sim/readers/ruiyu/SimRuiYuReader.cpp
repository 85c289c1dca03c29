/*
 * Plays the RuiYu reader at the far end of a simulated audio jack. process() hands the phone's
 * samples to the listener, acts on the commands heard and fills the phone's input from the queued
 * output. A card read gets no immediate reply: it sets waiting_, the hold tone sounds, and swipe()
 * later builds the answer and queues it. The state is shared under mutex_, and the methods ending
 * in Locked expect the caller to hold it. Faults change replies on their way out or suppress them.
 */
#include "sim/readers/ruiyu/SimRuiYuReader.h"

#include "platform/crypto/Crypto.h"
#include "sim/readers/ruiyu/RuiYuCardCrypto.h"

namespace lumo::sim {

using Bytes = SimRuiYuReader::Bytes;

namespace {

constexpr uint8_t kReplyHead = 0x5B;
constexpr uint8_t kCommandHead = 0x9B;
constexpr int16_t kHoldLevel = 20000;
// Half of the 14-sample low half-wave in RuiYuLineCode.cpp; the two have to change together for
// the hold tone to match the high tone of the replies.
constexpr size_t kHoldHalfWave = 7;  // the high tone at 44100 Hz
constexpr size_t kReplyGap = 600;    // samples of silence before a reply
constexpr uint8_t kBattery = 90;

// Sets the last byte to the XOR of those before it, so a whole frame XORs to zero, the test
// handleCommandLocked() applies to commands. The frame must not be empty.
void fixLrc(Bytes& f) {
  uint8_t x = 0;
  for (size_t i = 0; i + 1 < f.size(); ++i) x ^= f[i];
  f.back() = x;
}

// A 16-digit number keeps six digits and the last four around six stars. Fewer than ten characters
// come back unchanged, since the subtraction below would wrap.
std::string maskedPan(const std::string& pan) {
  if (pan.size() < 10) return pan;
  return pan.substr(0, 6) + std::string(pan.size() - 10, '*') + pan.substr(pan.size() - 4);
}

}  // namespace

// Stops at the first problem, and writes its text only if the caller passed an error string. The
// key lengths are settled here, so the later code does not check them again.
std::optional<RuiYuReaderIdentity> RuiYuReaderIdentity::fromEntry(const ReaderEntry& entry,
                                                                  std::string* error) {
  const auto bad = [error, &entry](const std::string& what) -> std::optional<RuiYuReaderIdentity> {
    if (error) *error = "reader \"" + entry.name + "\": " + what;
    return std::nullopt;
  };
  if (entry.family != SimRuiYuReader::kFamily) return bad("not a RuiYu reader");
  const auto psam = platform::crypto::hexDecode(entry.psam);
  if (!psam || psam->size() != 8) return bad("\"psam\" must be 16 hex digits");
  const auto trackKey = platform::crypto::hexDecode(entry.raw.getString("trackKey"));
  const auto macKey = platform::crypto::hexDecode(entry.raw.getString("macKey"));
  if (!trackKey || trackKey->size() != 16 || !macKey || macKey->size() != 16)
    return bad("\"trackKey\" and \"macKey\" must be 32 hex digits");
  return RuiYuReaderIdentity{entry.name, *psam, *trackKey, *macKey};
}

SimRuiYuReader::SimRuiYuReader(RuiYuReaderIdentity identity, std::vector<TestCard> cards)
    : identity_(std::move(identity)), cards_(std::move(cards)) {
  jack_.connect(this);
}

SimRuiYuReader::~SimRuiYuReader() {
  // The jack is unplugged and then let go of this object, so it holds no pointer to a destroyed
  // reader.
  if (jack_.isPlugged()) jack_.setPlugged(false);
  jack_.connect(nullptr);
}

void SimRuiYuReader::plug() {
  {
    // The old wait and output are cleared before the jack goes live, and the lock is released
    // before setPlugged(). The fault, the received commands and the counters survive a replug.
    std::lock_guard lock(mutex_);
    waiting_ = Waiting::None;
    output_.clear();
    outputPos_ = 0;
  }
  jack_.setPlugged(true);
}

void SimRuiYuReader::unplug() {
  // Here the jack goes first: clearing before it would leave time for process() to queue a new
  // reply.
  jack_.setPlugged(false);
  std::lock_guard lock(mutex_);
  waiting_ = Waiting::None;
  output_.clear();
  outputPos_ = 0;
}

void SimRuiYuReader::setFault(Fault fault) {
  std::lock_guard lock(mutex_);
  // The count restarts on entering silence; setting Silent again keeps it, and it stays readable
  // after the fault is lifted.
  if (fault == Fault::Silent && fault_ != Fault::Silent) unanswered_ = 0;
  fault_ = fault;
}

SimRuiYuReader::Fault SimRuiYuReader::fault() const {
  std::lock_guard lock(mutex_);
  return fault_;
}

int SimRuiYuReader::unansweredWhileSilent() const {
  std::lock_guard lock(mutex_);
  return unanswered_;
}

bool SimRuiYuReader::asksForCard() const {
  std::lock_guard lock(mutex_);
  // The same condition under which process() plays the hold tone: a read is pending and the
  // earlier reply has been played out. isWaitingForCard() looks at the pending read alone.
  return waiting_ != Waiting::None && fault_ != Fault::Silent && outputPos_ >= output_.size();
}

bool SimRuiYuReader::isReplying() const {
  std::lock_guard lock(mutex_);
  return outputPos_ < output_.size();
}

bool SimRuiYuReader::isWaitingForCard() const {
  std::lock_guard lock(mutex_);
  return waiting_ != Waiting::None;
}

std::vector<Bytes> SimRuiYuReader::receivedCommands() const {
  std::lock_guard lock(mutex_);
  return received_;
}

int SimRuiYuReader::calibrationsAnswered() const {
  std::lock_guard lock(mutex_);
  return calibrations_;
}

// The length byte counts code, status and data, so a reply without data has length 2 and six bytes
// in all. The serial goes back one higher, wrapping from FF to 00, and data must stay within 253
// bytes to fit the length byte.
Bytes SimRuiYuReader::frame(uint8_t serial, uint8_t code, uint8_t status, const Bytes& data) {
  Bytes f = {kReplyHead, static_cast<uint8_t>(serial + 1), static_cast<uint8_t>(2 + data.size()), code,
             status};
  f.insert(f.end(), data.begin(), data.end());
  f.push_back(0);
  fixLrc(f);
  return f;
}

Bytes SimRuiYuReader::bootReply(uint8_t serial) const {
  Bytes data = {0x00, 0x00};
  data.insert(data.end(), identity_.psam.begin(), identity_.psam.end());
  data.push_back(kBattery);
  data.insert(data.end(), {0x01, 0x02, 0x02, 0x10});  // hardware 0102, software 0210
  return frame(serial, 0x00, 0x00, data);
}

// Builds the reply to a full read: track 2 is encrypted first because the MAC covers the
// ciphertext. Gives nullopt when the track has a character packTrack() rejects, the expiry is not
// four characters, or the frame would be too long.
std::optional<Bytes> SimRuiYuReader::cardReadReply(uint8_t serial, const TestCard& card, const Bytes& payload,
                                                   const Bytes& trackRandom, const Bytes& macRandom) const {
  const std::string track2 = card.pan + "=" + card.expiry + card.serviceCode + "0000000000";
  auto tracks = RuiYuCardCrypto::encryptTrack(track2, identity_.trackKey, trackRandom);
  if (!tracks || card.expiry.size() != 4) return std::nullopt;
  const Bytes mac = RuiYuCardCrypto::mac(payload, *tracks, trackRandom, identity_.macKey, macRandom);
  const auto expiry = platform::crypto::hexDecode(card.expiry);
  const std::string masked = maskedPan(card.pan);
  // Counts everything after its own byte: track length 1, zero 1, expiry 2, masked number 20, two
  // randoms 8 and MAC 4 make 36. A 24-byte track block gives 60.
  const size_t total = 36 + tracks->size();
  // The frame adds the total byte itself and six bytes of framing, so this limits it to 151 bytes;
  // a total of 60 makes 67.
  if (total + 4 + 3 > 151) return std::nullopt;
  Bytes data = {static_cast<uint8_t>(total), static_cast<uint8_t>(track2.size()), 0x00};
  data.insert(data.end(), expiry->begin(), expiry->end());
  Bytes maskedField(20, 0);
  std::copy(masked.begin(), masked.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(masked.size(), 20)),
            maskedField.begin());
  data.insert(data.end(), maskedField.begin(), maskedField.end());
  data.insert(data.end(), trackRandom.begin(), trackRandom.end());
  data.insert(data.end(), macRandom.begin(), macRandom.end());
  data.insert(data.end(), mac.begin(), mac.end());
  data.insert(data.end(), tracks->begin(), tracks->end());
  return frame(serial, 0x03, 0x00, data);
}

// Answers the pending read with a card. A refused swipe leaves the read pending, so another card
// can be tried; UnknownCard also covers a card whose data cannot be put in a reply. If two cards
// share an id, the later one is used.
SimRuiYuReader::Outcome SimRuiYuReader::swipe(const std::string& cardId) {
  if (!jack_.isPlugged()) return Outcome::Unplugged;
  std::lock_guard lock(mutex_);
  if (fault_ == Fault::Silent) return Outcome::Silent;
  if (waiting_ == Waiting::None) return Outcome::NotWaiting;
  const TestCard* card = nullptr;
  for (const auto& c : cards_)
    if (c.id == cardId) card = &c;
  if (card == nullptr) return Outcome::UnknownCard;
  Bytes reply;
  if (waiting_ == Waiting::CardNumber) {
    Bytes data = {static_cast<uint8_t>(card->pan.size())};
    data.insert(data.end(), card->pan.begin(), card->pan.end());
    reply = frame(waitingSerial_, 0x03, 0x00, data);
  } else if (fault_ == Fault::NoData) {
    reply = frame(waitingSerial_, 0x03, 0x00, {0x00});
  } else {
    Bytes randoms(8);
    for (auto& b : randoms) {
      // A xorshift generator: the randoms repeat from the same starting state, which must not be
      // zero, since zero stays zero.
      randomState_ ^= randomState_ << 13;
      randomState_ ^= randomState_ >> 7;
      randomState_ ^= randomState_ << 17;
      b = static_cast<uint8_t>(randomState_);
    }
    auto r = cardReadReply(waitingSerial_, *card, payload_, Bytes(randoms.begin(), randoms.begin() + 4),
                           Bytes(randoms.begin() + 4, randoms.end()));
    if (!r) return Outcome::UnknownCard;
    reply = *r;
  }
  // Ends the wait before the reply is queued, so a second swipe gets NotWaiting until the phone
  // asks again.
  waiting_ = Waiting::None;
  const bool spoiled = fault_ == Fault::BadLrc || fault_ == Fault::Garbled || fault_ == Fault::WrongSerial;
  // A spoiled reply is sent three times, each copy with the same fault.
  sendLocked(reply, spoiled ? 3 : 1);
  return Outcome::Sent;
}

// Applies the frame and wave faults to a copy of the reply, each copy sent after a gap of silence.
// The calibration reply does not pass through here, so these faults leave it alone.
void SimRuiYuReader::sendLocked(const Bytes& reply, int copies) {
  Bytes f = reply;
  if (fault_ == Fault::WrongSerial) {
    f[1] = static_cast<uint8_t>(f[1] + 2);
    // The check is made right again, so the serial is the one thing wrong with the frame.
    fixLrc(f);
  }
  if (fault_ == Fault::BadLrc) f.back() ^= 0x5A;
  std::vector<int16_t> samples;
  for (int i = 0; i < copies; ++i) {
    samples.insert(samples.end(), kReplyGap, 0);
    auto wave = encodeRuiYuReply(f);
    if (fault_ == Fault::Garbled) {
      // A crackle in the middle of the bytes: one long flat stretch, the bits after it out of step.
      const size_t at = wave.size() / 2;
      for (size_t k = at; k < at + 45 && k < wave.size(); ++k) wave[k] = kHoldLevel;
    }
    samples.insert(samples.end(), wave.begin(), wave.end());
  }
  queueSamplesLocked(samples);
}

void SimRuiYuReader::queueSamplesLocked(const std::vector<int16_t>& samples) {
  // Played samples are dropped once all are out; until then new ones are appended, so replies
  // follow each other without cutting one short.
  if (outputPos_ >= output_.size()) {
    output_.clear();
    outputPos_ = 0;
  }
  output_.insert(output_.end(), samples.begin(), samples.end());
}

void SimRuiYuReader::handleCommandLocked(const Bytes& c) {
  // A frame with a wrong head, length or check is dropped without a reply.
  if (c.size() < 4 || c[0] != kCommandHead || static_cast<size_t>(c[2]) + 4 != c.size()) return;
  uint8_t x = 0;
  for (uint8_t b : c) x ^= b;
  if (x != 0) return;
  const uint8_t serial = c[1];
  const uint8_t code = c[3];
  switch (code) {
    case 0x00:
      sendLocked(bootReply(serial));
      return;
    case 0x03: {
      // Ignoring the repeat keeps the wait and its payload as they are; a valid read with a new
      // serial replaces them.
      if (waiting_ != Waiting::None && waitingSerial_ == serial) return;  // the same read, sent again
      if (c.size() >= 7 && c[4] == 0x00 && c[5] == 0xFF) {
        waiting_ = Waiting::CardNumber;
      } else if (c.size() >= 6 + 19 && c[4] == 0x02 && c[5] == 0xFD) {
        waiting_ = Waiting::CardRead;
        // The 19 bytes are kept until the swipe, where the MAC binds the card data to them.
        payload_.assign(c.begin() + 6, c.begin() + 6 + 19);
      } else {
        // Other parameters are refused with status 01, and a read already pending stays pending.
        sendLocked(frame(serial, code, 0x01, {}));
        return;
      }
      waitingSerial_ = serial;
      return;
    }
    // Ends the wait and drops whatever is still unplayed, even in the middle of a reply; no answer
    // is sent.
    case 0xFE:
      waiting_ = Waiting::None;
      output_.clear();
      outputPos_ = 0;
      return;
    default:
      // Any other code is acknowledged with status 00 and no data.
      sendLocked(frame(serial, code, 0x00, {}));
      return;
  }
}

// Input is handled before output is filled, so a reply to a command ending in this block starts in
// the same block.
void SimRuiYuReader::process(const int16_t* fromPhone, int16_t* toPhone, size_t n) {
  std::lock_guard lock(mutex_);
  for (const auto& heard : listener_.feed(fromPhone, n)) {
    if (fault_ == Fault::Silent) ++unanswered_;
    if (heard.kind == RuiYuCommandListener::Heard::Kind::CalibrationTone) {
      if (fault_ == Fault::Silent || fault_ == Fault::NoCalibrationAnswer) continue;
      ++calibrations_;
      // The last byte is the XOR of the first five, 68, XORed once more with 01, giving 69;
      // fixLrc() would give a different byte.
      const Bytes reply = {0x5B, 0x01, 0x02,
                           0x10, 0x20, static_cast<uint8_t>(0x5B ^ 0x01 ^ 0x02 ^ 0x10 ^ 0x20 ^ 0x01)};
      std::vector<int16_t> samples(kReplyGap, 0);
      const auto wave = encodeRuiYuCalibrationReply(reply);
      samples.insert(samples.end(), wave.begin(), wave.end());
      queueSamplesLocked(samples);
      continue;
    }
    // Recorded before any check, so malformed frames and those heard during silence are listed
    // too.
    received_.push_back(heard.bytes);
    if (fault_ != Fault::Silent) handleCommandLocked(heard.bytes);
  }
  for (size_t i = 0; i < n; ++i) {
    if (outputPos_ < output_.size()) {
      toPhone[i] = output_[outputPos_++];
    } else if (waiting_ != Waiting::None && fault_ != Fault::Silent) {
      // holdPhase_ runs on across calls, so the square wave does not break where one buffer ends
      // and the next begins.
      toPhone[i] = (holdPhase_ / kHoldHalfWave) % 2 == 0 ? kHoldLevel : static_cast<int16_t>(-kHoldLevel);
      ++holdPhase_;
    } else {
      toPhone[i] = 0;
    }
  }
}

}  // namespace lumo::sim
