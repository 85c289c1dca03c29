/*
 * Answers the phone's command bursts and sends card packets over a virtual headset jack. Bursts
 * reach handleCommand, whose result, if any, is played back as the reply. An accepted swipe start
 * opens a timed wait and stores the phone's random number; swipe or sendErrorCode then uses up
 * that wait with one reply. A swipe first moves the KSN on, then derives that KSN's data key from
 * the initial key, builds the message and wraps it in a packet. The render thread and the callers
 * share the wait, KSN, random number and silence state under mutex_. The static functions at the
 * end touch none of it.
 */
#include "sim/readers/SimSwipeReader.h"

#include <bit>

#include "platform/crypto/Crypto.h"
#include "readers/rivar/link/GA_Checksum.h"
#include "readers/rivar/link/GA_Ciphers.h"
#include "readers/rivar/link/GA_DUKPTServer.h"
#include "sim/readers/SimReaderState.h"

namespace lumo::sim {

using Bytes = SimSwipeReader::Bytes;
using rivar::GA_DUKPTServer;
using rivar::GA_getCRC8_CCITT;
using rivar::GA_TripleDES_SC;

namespace {

// The packet has a fixed size whatever the message length: 2 header bytes + 143 + 1 CRC = 146
// bytes.
constexpr size_t kMessageArea = 143;
// Ten KSN bytes, then eight 0xFF as filler.
constexpr size_t kKsnFieldLength = 18;

// The reader's answers.
constexpr uint8_t kCmdFirmware = 0x00;
constexpr uint8_t kCmdKsn = 0x02;
constexpr uint8_t kCmdBattery = 0x09;
constexpr uint8_t kCmdSwipeWithRandomNumber = 0x1C;
constexpr uint8_t kAck = 0xF1;
constexpr uint8_t kCommError = 0xFD;
constexpr uint8_t kCrcError = 0xFE;

void append(Bytes& out, const Bytes& more) {
  out.insert(out.end(), more.begin(), more.end());
}

Bytes ascii(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

// Rounds up to whole 8-byte cipher blocks: 29 bytes become 32, 32 stay 32, none stay none. The
// padding does not tell its own length, so a receiver needs the real length or a way to recognise
// the end.
Bytes zeroPadded(Bytes data) {
  data.resize((data.size() + 7) / 8 * 8, 0x00);
  return data;
}

// Reads 21 bits from the last three bytes, so the KSN must already be known to have 10 bytes. An
// ending of E1 02 03 gives 0x010203; the upper three bits of byte 7 belong to the device.
uint32_t counterOf(const Bytes& ksn) {
  return (static_cast<uint32_t>(ksn[7] & 0x1F) << 16) | (static_cast<uint32_t>(ksn[8]) << 8) | ksn[9];
}

}  // namespace

// Stops at the first field that fails and names it in `error`, which may be null and is left
// untouched on success.
std::optional<SwipeReaderIdentity> SwipeReaderIdentity::fromEntry(const ReaderEntry& entry,
                                                                  std::string* error) {
  const auto bad = [error, &entry](const std::string& what) -> std::optional<SwipeReaderIdentity> {
    if (error) *error = "reader \"" + entry.name + "\": " + what;
    return std::nullopt;
  };
  if (entry.family != SimSwipeReader::kFamily) return bad("not a swipe reader");
  const auto ksn = platform::crypto::hexDecode(entry.ksn);
  if (!ksn || ksn->size() != 10) return bad("\"ksn\" must be 20 hex digits");
  const auto bdk = platform::crypto::hexDecode(entry.raw.getString("bdk"));
  if (!bdk || bdk->size() != 16) return bad("\"bdk\" must be 32 hex digits");
  const auto ipek = GA_DUKPTServer::GetIPEK(*ksn, *bdk);
  if (!ipek) return bad("no initial key");
  return SwipeReaderIdentity{entry.name, entry.serial, *ksn, *ipek};
}

SimSwipeReader::SimSwipeReader(SwipeReaderIdentity identity, std::vector<TestCard> cards)
    : identity_(std::move(identity)), cards_(std::move(cards)), ksn_(identity_.initialKsn) {
  SimAudioReader::Config config;
  config.command.code = CommandLineCode::Manchester;
  config.command.bitRate = 4000.0;
  config.command.prefixToneHz = 1000.0;
  config.command.prefixToneSeconds = 0.2;
  config.reply.dataRate = 2000.0;
  audio_.setConfig(config);
  // The handler captures this and the jack gets the address of audio_, so the reader has to stay
  // where it was built.
  audio_.setHandler([this](const Bytes& burst) { return handleCommand(burst); });
  jack_.connect(&audio_);
}

// Unplugs before detaching, so the jack lets go of audio_ while that member still exists.
SimSwipeReader::~SimSwipeReader() {
  jack_.setPlugged(false);
  jack_.connect(nullptr);
}

// Old silence and an old wait are cleared before the jack counts as plugged, so the first command
// meets a fresh reader. The KSN is kept, since it must not go back.
void SimSwipeReader::plug() {
  {
    std::lock_guard lock(mutex_);
    silent_ = false;
    waiting_ = false;
  }
  audio_.powerCycle();
  jack_.setPlugged(true);
}

void SimSwipeReader::unplug() {
  jack_.setPlugged(false);
  audio_.powerCycle();
  std::lock_guard lock(mutex_);
  waiting_ = false;
}

void SimSwipeReader::setSilent(bool silent) {
  std::lock_guard lock(mutex_);
  // The count restarts only on the change from answering to silent; a second setSilent(true) keeps
  // it.
  if (silent && !silent_) unanswered_ = 0;
  silent_ = silent;
}

bool SimSwipeReader::isSilent() const {
  std::lock_guard lock(mutex_);
  return silent_;
}

int SimSwipeReader::unansweredWhileSilent() const {
  std::lock_guard lock(mutex_);
  return unanswered_;
}

bool SimSwipeReader::isWaitingForCard() const {
  std::lock_guard lock(mutex_);
  return waiting_ && !waitOverLocked();
}

// The caller holds mutex_. The end instant itself already counts as over.
bool SimSwipeReader::waitOverLocked() const {
  return platform::Clock::now() >= waitEnds_;
}

bool SimSwipeReader::waitingLocked() {
  if (waiting_ && waitOverLocked()) waiting_ = false;
  return waiting_;
}

// handleCommand starts the wait when it returns the acknowledgement, before that has been played;
// the isReplying test leaves this time out.
bool SimSwipeReader::asksForCard() const {
  return isWaitingForCard() && !audio_.isReplying();
}

Bytes SimSwipeReader::ksn() const {
  std::lock_guard lock(mutex_);
  return ksn_;
}

// The length is a single byte, so a payload may have 255 bytes at most. The battery answer, for
// example, is 09 02 0F A0 and the CRC of those four bytes.
Bytes SimSwipeReader::frame(uint8_t cmd, const Bytes& payload) {
  Bytes out{cmd, static_cast<uint8_t>(payload.size())};
  append(out, payload);
  out.push_back(GA_getCRC8_CCITT(out));
  return out;
}

std::optional<Bytes> SimSwipeReader::handleCommand(const Bytes& burst) {
  // 00 … 00, 01, command, length, payload, CRC-8 of command, length and payload, 00.
  size_t i = 0;
  while (i < burst.size() && burst[i] == 0x00) ++i;
  // Without the 01 start byte, or with too few bytes for command, length and CRC, the burst is
  // taken as noise: no reply, and no count as unanswered.
  if (i + 3 >= burst.size() || burst[i] != 0x01) return std::nullopt;
  const uint8_t cmd = burst[i + 1];
  const size_t length = burst[i + 2];
  const size_t end = i + 3 + length;  // position of the CRC
  std::lock_guard lock(mutex_);
  // Tested before the CRC, so a damaged frame heard in silence counts as unanswered too.
  if (silent_) {
    ++unanswered_;
    return std::nullopt;
  }
  // The length byte comes from the line and may point past the burst, so the bounds test has to
  // precede the read of burst[end].
  if (end >= burst.size() ||
      GA_getCRC8_CCITT(burst.data() + i + 1, static_cast<int>(length + 2)) != burst[end])
    return frame(kCrcError, {});
  const Bytes payload(burst.begin() + static_cast<std::ptrdiff_t>(i + 3),
                      burst.begin() + static_cast<std::ptrdiff_t>(end));
  switch (cmd) {
    case kCmdKsn:
      return frame(kCmdKsn, ksn_);
    case kCmdFirmware:
      return frame(kCmdFirmware, {0x02, 0x14, 0x01, 0x00});
    case kCmdBattery:
      return frame(kCmdBattery, {0x0F, 0xA0});
    case kCmdSwipeWithRandomNumber:
      if (payload.size() < 3) return frame(kAck, {0x00, 0x00});
      // Everything after the two leading zero bytes comes back with the card.
      randomNumber_.assign(payload.begin() + 2, payload.end());
      // A repeated swipe start replaces the random number and begins the full 17500 ms again.
      waiting_ = true;
      waitEnds_ = platform::Clock::now() + platform::millis(static_cast<int64_t>(kWaitSeconds * 1000));
      return frame(kAck, {0x01, 0x00});
    default:
      return frame(kAck, {0x00, 0x00});  // not offered by this reader
  }
}

// Refusals leave the wait and the KSN as they were, except that a wait found to be over is
// cleared.
SimSwipeReader::Outcome SimSwipeReader::swipe(const std::string& cardId, Fault fault) {
  const TestCard* card = nullptr;
  // The loop runs on after a match, so among cards with the same id the last one is used.
  for (const auto& c : cards_)
    if (c.id == cardId) card = &c;
  if (card == nullptr) return Outcome::UnknownCard;
  Bytes packet;
  {
    std::lock_guard lock(mutex_);
    if (!jack_.isPlugged()) return Outcome::Unplugged;
    if (silent_) return Outcome::Silent;
    if (!waitingLocked()) return Outcome::NotWaiting;
    // From here the wait and one KSN are spent, even if the message turns out too long and the
    // phone gets a communication error instead.
    waiting_ = false;
    // The KSN must move before the key is derived: the message carries this same KSN, and the
    // receiver derives its key from it.
    ksn_ = SimReaderState::shared().nextKsn(ksn_);
    const auto message = cardMessage(*card, ksn_, dataKey(identity_.ipek, ksn_), randomNumber_);
    packet = message ? cardPacket(*message, fault) : frame(kCommError, {});
    if (!message) {
      audio_.sendReply(packet);
      return Outcome::TooLong;
    }
  }
  audio_.sendReply(packet);
  return Outcome::Sent;
}

SimSwipeReader::Outcome SimSwipeReader::sendErrorCode(uint8_t code) {
  {
    std::lock_guard lock(mutex_);
    if (!jack_.isPlugged()) return Outcome::Unplugged;
    if (silent_) return Outcome::Silent;
    if (!waitingLocked()) return Outcome::NotWaiting;
    // An error answer ends the wait but uses no KSN.
    waiting_ = false;
  }
  audio_.sendReply(frame(code, {}));
  return Outcome::Sent;
}

// ---------------------------------------------------------------------------------------------
// Card data

Bytes SimSwipeReader::nextKsn(const Bytes& ksn) {
  Bytes out = ksn;
  if (out.size() != 10) return out;
  uint32_t counter = counterOf(out);
  // From 0x7FE (ten 1 bits) the next value is 0x800, as 0x7FF has eleven. From 0x1FF800 it wraps
  // to 0, since all values above have more than ten. The limit also keeps transactionKey to ten
  // steps.
  do {
    counter = (counter + 1) & 0x1FFFFF;
  } while (std::popcount(counter) > 10);
  out[7] = static_cast<uint8_t>((out[7] & 0xE0) | ((counter >> 16) & 0x1F));
  out[8] = static_cast<uint8_t>((counter >> 8) & 0xFF);
  out[9] = static_cast<uint8_t>(counter & 0xFF);
  return out;
}

Bytes SimSwipeReader::transactionKey(const Bytes& ipek, const Bytes& ksn) {
  // The transaction key: from the initial key, one key generation step per 1 bit of the counter,
  // highest first (what the reader's future-key registers hold for this counter).
  Bytes key = ipek;
  // Dropping the first two KSN bytes makes reg[5] the old ksn[7], so the mask clears just the
  // counter bits. The KSN must have 10 bytes.
  Bytes reg(ksn.begin() + 2, ksn.end());
  reg[5] &= 0xE0;
  reg[6] = 0;
  reg[7] = 0;
  Bytes counter{static_cast<uint8_t>(ksn[7] & 0x1F), ksn[8], ksn[9]};
  // Each round has to take one bit out of the counter for the loop to end. Counter 5 (binary 101)
  // takes two rounds; counter 0 returns the initial key itself.
  while (counter[0] || counter[1] || counter[2]) {
    GA_DUKPTServer::procCounter(GA_DUKPTServer::SearchOne(counter), reg, counter);
    key = GA_DUKPTServer::NonRevKeyGen(reg, key).value_or(Bytes(16, 0));
  }
  return key;
}

Bytes SimSwipeReader::dataKey(const Bytes& ipek, const Bytes& ksn) {
  Bytes key = transactionKey(ipek, ksn);
  // Data-encryption variant, then encrypted under itself.
  key[5] ^= 0xFF;
  // The same change goes into both 8-byte halves, at index 5 of each; the PIN key changes index 7
  // instead.
  key[13] ^= 0xFF;
  return GA_TripleDES_SC::encrypt(key, key).value_or(Bytes(16, 0));
}

std::optional<Bytes> SimSwipeReader::cardMessage(const TestCard& card, const Bytes& ksn, const Bytes& key,
                                                 const Bytes& randomNumber) {
  const std::string track2 = card.pan + "=" + card.expiry + card.serviceCode + "00000";
  const auto encrypted = GA_TripleDES_SC::encrypt_CBC_key(zeroPadded(ascii(track2)), key);
  // These sizes go into one-byte header fields, where a larger value would be cut off.
  if (!encrypted || ksn.size() != 10 || encrypted->size() > 0xFF || randomNumber.size() > 0xFF)
    return std::nullopt;
  // Bytes 3 to 5 hold the encrypted lengths of tracks 1 to 3, and only track 2 is sent. A 16-digit
  // PAN with a 4-digit expiry and 3-digit service code gives 29 characters in byte 1 and 32
  // encrypted bytes in byte 4.
  Bytes message{0x01,
                static_cast<uint8_t>(track2.size()),
                0x00,
                0x00,
                static_cast<uint8_t>(encrypted->size()),
                0x00,
                static_cast<uint8_t>(randomNumber.size()),
                static_cast<uint8_t>(kKsnFieldLength),
                static_cast<uint8_t>(card.pan.size())};
  append(message, *encrypted);
  append(message, randomNumber);
  append(message, ksn);
  message.insert(message.end(), kKsnFieldLength - ksn.size(), 0xFF);
  append(message, ascii(card.pan));
  append(message, ascii(card.expiry));
  // The MAC is the last cipher block over header and fields so far. Only a copy is padded; the
  // message itself goes out unpadded.
  const auto chain = GA_TripleDES_SC::encrypt_CBC_key(zeroPadded(message), key);
  if (!chain) return std::nullopt;
  append(message, Bytes(chain->end() - 8, chain->end()));
  // With a 16-digit PAN the parts are 9 + 32 + 18 + 16 + 4 + 8 = 87 bytes, which leaves room for a
  // random number of up to 56.
  if (message.size() > kMessageArea) return std::nullopt;
  return message;
}

Bytes SimSwipeReader::cardPacket(const Bytes& message, Fault fault) {
  Bytes packet{0x61, static_cast<uint8_t>(message.size())};
  append(packet, message);
  packet.resize(2 + kMessageArea, 0x00);
  // The CRC covers the zero filler as well as the header and message.
  uint8_t crc = GA_getCRC8_CCITT(packet);
  // An XOR with a nonzero value changes the CRC in every case, so the fault cannot vanish by
  // chance.
  if (fault == Fault::BadChecksum) crc ^= 0x5A;
  packet.push_back(crc);
  return packet;
}

}  // namespace lumo::sim
