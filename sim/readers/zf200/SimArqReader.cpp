/*
 * Plays a card reader that answers framed requests over a byte link, with cards, keypad, files,
 * keys and faults a test can control. Bytes enter through handleFrame, which gathers them, cuts
 * out checked frames and asks tryServe for a reply. When tryServe has none yet, the request is
 * kept as pending and tried again on a swipe, a chip insertion or a key press, until a timer
 * answers for it. Replies leave through send, which applies queued faults, cuts the frame into
 * pieces and hands them to the sink; SimArqLink's sink posts them to the main run loop. The state
 * is shared under mutex_, which the private helpers expect to be held already.
 */
#include "sim/readers/zf200/SimArqReader.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/core/RunLoop.h"
#include "platform/core/SecureRandom.h"
#include "platform/crypto/Crypto.h"
#include "sim/readers/SimReaderState.h"
#include "sim/readers/integrated/EmvCardBlock.h"

namespace lumo::sim {

namespace crypto = platform::crypto;
using Bytes = SimArqReader::Bytes;

namespace {

// Size in bytes, so valid offsets are 0 to 2047. Reads and writes that would pass the end are
// refused whole, not shortened.
constexpr size_t kSimNvramSize = 2048;
// Rows are numbered from 0; a row above 7 is drawn on row 7.
constexpr int kSimMaxLines = 8;

// ---- the reader's own field readers (packed BCD, most significant pair first) ----

long simBcd(const Bytes& b, size_t at, size_t n) {
  // Two digits per byte: 12 34 gives 12 * 100 + 34 = 1234. Input that ends early just stops the
  // loop, so a lone 12 read with n = 2 gives 12, not 1200, and callers must check the size where
  // that matters. Nibbles above 9 are not rejected.
  long v = 0;
  for (size_t i = 0; i < n && at + i < b.size(); ++i) v = v * 100 + (b[at + i] >> 4) * 10 + (b[at + i] & 0x0F);
  return v;
}

// Fills the n bytes from the last pair backwards, so short values get leading zeros and digits
// that do not fit are dropped from the front: 1234 in two bytes is 12 34, but 12345 is 23 45.
void putBcd(Bytes& out, long v, size_t n) {
  Bytes tmp(n);
  for (size_t i = n; i-- > 0;) {
    tmp[i] = static_cast<uint8_t>(((v % 100) / 10) << 4 | (v % 10));
    v /= 100;
  }
  out.insert(out.end(), tmp.begin(), tmp.end());
}

void putText(Bytes& out, const std::string& s) {
  out.insert(out.end(), s.begin(), s.end());
}

// Falls back to the raw bytes when the converter cannot be opened or the text does not convert, so
// the display still shows something a test can compare.
std::string gbToUtf8(const Bytes& gb) {
  iconv_t cd = iconv_open("UTF-8", "GB18030");
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(gb.begin(), gb.end());
  std::string in(gb.begin(), gb.end());
  // Twice the input is room enough: ten two-byte characters are 20 bytes in and, at three UTF-8
  // bytes each, 30 out, with 44 reserved.
  std::string out(in.size() * 2 + 4, '\0');
  char* ip = in.data();
  size_t il = in.size();
  char* op = out.data();
  size_t ol = out.size();
  size_t rc = iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  // A character cut in half at the end also counts as a failure, and then the whole text stays
  // unconverted, not just its tail.
  if (rc == static_cast<size_t>(-1)) return std::string(gb.begin(), gb.end());
  // iconv counts ol down as it writes, so what is left of it is the unused tail.
  out.resize(out.size() - ol);
  return out;
}

// Empty input becomes one full block of zeros, 5 bytes become 8, and 8 stay 8. Callers can
// therefore rely on at least one whole block.
Bytes zeroPadded(Bytes data) {
  while (data.empty() || data.size() % 8 != 0) data.push_back(0);
  return data;
}

// ISO 9564 format 0: the PIN field XOR the last 12 PAN digits before the check digit.
Bytes pinBlock(const std::string& pin, const std::string& pan) {
  // The 0xFF fill leaves F in the nibbles after the PIN. PIN 1234 gives 04 12 34 FF FF FF FF FF:
  // format 0 in the high nibble, the length in the low one, then the digits.
  Bytes field(8, 0xFF);
  field[0] = static_cast<uint8_t>(pin.size());
  for (size_t i = 0; i < pin.size() && i < 14; ++i) {
    // The first two nibbles are taken by format and length. An even nibble number is the high half
    // of its byte, an odd one the low half.
    size_t nib = 2 + i;
    uint8_t d = static_cast<uint8_t>(pin[i] - '0');
    field[nib / 2] = nib % 2 ? static_cast<uint8_t>((field[nib / 2] & 0xF0) | d)
                             : static_cast<uint8_t>((field[nib / 2] & 0x0F) | (d << 4));
  }
  Bytes account(8, 0);
  // A PAN of fewer than 13 digits leaves the account part zero, so the PIN field then goes out
  // without being bound to a card.
  if (pan.size() >= 13) {
    // Starting 13 from the end and taking 12 leaves out the check digit. PAN 1234567890123456
    // gives 456789012345, the account field is 00 00 45 67 89 01 23 45, and with PIN 1234 the
    // block is 04 12 71 98 76 FE DC BA.
    std::string digits = pan.substr(pan.size() - 13, 12);
    for (size_t i = 0; i < 12; ++i) {
      size_t nib = 4 + i;
      uint8_t d = static_cast<uint8_t>(digits[i] - '0');
      account[nib / 2] |= nib % 2 ? d : static_cast<uint8_t>(d << 4);
    }
  }
  for (size_t i = 0; i < 8; ++i) field[i] ^= account[i];
  return field;
}

// The indexed request: key index, BCD2 n, input, BCD2 p, parameter.
std::optional<Bytes> indexedInput(const Bytes& d) {
  // The key index in byte 0 is not looked at here; callers encrypt under the current group's key
  // or a factor's session key. The two length bytes of the parameter must be present even when it
  // is empty, so the shortest request accepted has 5 bytes.
  if (d.size() < 3) return std::nullopt;
  size_t n = static_cast<size_t>(simBcd(d, 1, 2));
  if (d.size() < 3 + n + 2) return std::nullopt;
  return Bytes(d.begin() + 3, d.begin() + 3 + static_cast<long>(n));
}

// The encryption factor of an indexed request (an 8-byte parameter), when it carries one.
std::optional<Bytes> indexedFactor(const Bytes& d) {
  if (d.size() < 3) return std::nullopt;
  const size_t n = static_cast<size_t>(simBcd(d, 1, 2));
  // The size is tested before the second length is read, so that length comes from inside the
  // request. With a 16-byte input, the length sits at bytes 19 and 20 and the factor at 21 to 28.
  if (d.size() < 3 + n + 2 || simBcd(d, 3 + n, 2) != 8 || d.size() < 3 + n + 2 + 8) return std::nullopt;
  return Bytes(d.begin() + static_cast<long>(3 + n + 2), d.begin() + static_cast<long>(3 + n + 2 + 8));
}

// The session key of a factor under the reader's main key: factor and its complement, encrypted.
std::optional<Bytes> factorKey(const Bytes& mainKey, const Bytes& factor) {
  // An 8-byte factor makes a 16-byte input, which encrypts to a double-length key. A factor byte
  // 12 has ED as its partner in the second half.
  Bytes d = factor;
  for (uint8_t b : factor) d.push_back(static_cast<uint8_t>(~b));
  return crypto::tdesEcbEncrypt(mainKey, d);
}

// Results under a factor go out as upper-case hexadecimal characters.
Bytes asciiHex(const Bytes& b) {
  // The text is twice as long as the data: a 4-byte MAC goes out as 8 characters.
  const std::string t = crypto::hexEncode(b, true);
  return Bytes(t.begin(), t.end());
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Identity

std::optional<ArqReaderIdentity> ArqReaderIdentity::fromEntry(const ReaderEntry& entry, std::string* error) {
  // The reason is written only when the caller passed a place for it; failure itself shows as
  // nullopt.
  auto fail = [&](const std::string& why) -> std::optional<ArqReaderIdentity> {
    if (error) *error = why;
    return std::nullopt;
  };
  if (entry.family != SimArqReader::kFamily) return fail("reader \"" + entry.name + "\" is not of the zf200 family");
  ArqReaderIdentity id;
  id.name = entry.name;
  id.psam = entry.psam;
  id.terminalId = entry.raw.getString("terminalId");
  auto key = crypto::hexDecode(entry.raw.getString("mainKey"));
  // Only the length is checked, not that the characters are digits. Later code counts on it: the
  // serial number is the last 8 characters, and the KSN is the whole text after FFFF.
  if (id.psam.size() != 16) return fail("reader \"" + entry.name + "\" has no 16-digit \"psam\"");
  if (!key || key->size() != 16) return fail("reader \"" + entry.name + "\" has no 16-byte \"mainKey\"");
  id.mainKey = std::move(*key);
  return id;
}

// ---------------------------------------------------------------------------------------------
// Life cycle

struct SimArqReader::Pending {
  // The sequence number, type and id are echoed in the reply and also tell a timer whether its
  // request is still the one waiting.
  uint8_t seq;
  uint8_t type;
  uint8_t id;
  // Kept whole because tryServe reads the request again from the start on each attempt.
  Bytes data;
};

// Memory that was never written reads back as FF. The alive_ token lets timers find out that the
// reader is gone.
SimArqReader::SimArqReader(ArqReaderIdentity identity, std::vector<TestCard> cards)
    : identity_(std::move(identity)), cards_(std::move(cards)), nvram_(kSimNvramSize, 0xFF),
      alive_(std::make_shared<int>(0)) {
  // The main key is also entered as group 1/1, where the key commands can delete or replace it;
  // identity_ keeps its own copy for factor keys and as a fallback.
  keys_[{1, 1}] = identity_.mainKey;
  // Command 0B 09 can set items 1 to 6, but 0B 08 reads back only 4 and 5 from here; it answers
  // the others with fixed bytes or identity texts.
  systemInfo_ = {{1, 1}, {2, 1}, {3, 1}, {4, 5}, {5, 0}, {6, 0}};
}

SimArqReader::~SimArqReader() {
  std::lock_guard lock(mutex_);
  // Timers already posted hold only a weak pointer to this token. Once it is gone they return
  // before touching the reader.
  alive_.reset();
  crypto::wipe(identity_.mainKey);
  for (auto& [where, key] : keys_) crypto::wipe(key);
}

void SimArqReader::setSink(Sink sink) {
  // Until a sink is set, replies are built and then dropped.
  std::lock_guard lock(mutex_);
  sink_ = std::move(sink);
}

// ---------------------------------------------------------------------------------------------
// Frames

uint16_t SimArqReader::crc(const uint8_t* bytes, size_t n) {
  // CRC-16 with the reflected polynomial A001 and start value 0, lowest bit first. A single byte
  // 01 runs A001, F001, D801, CC01, C601, C301, C181 and ends as C0C1.
  uint16_t c = 0;
  for (size_t i = 0; i < n; ++i) {
    c ^= bytes[i];
    for (int k = 0; k < 8; ++k) c = (c & 1) ? static_cast<uint16_t>((c >> 1) ^ 0xA001) : static_cast<uint16_t>(c >> 1);
  }
  return c;
}

Bytes SimArqReader::frame(uint8_t seq, uint8_t type, uint8_t id, uint16_t code, const Bytes& payload) {
  Bytes f = {0x02, 0x81, 0x01, seq, type, id};
  // The length counts the two code bytes as well as the payload. A reply without payload thus says
  // 00 02 and takes 13 bytes: 8 of header, 2 of code, 2 of CRC and the end byte.
  putBcd(f, static_cast<long>(payload.size() + 2), 2);
  f.push_back(static_cast<uint8_t>(code >> 8));
  f.push_back(static_cast<uint8_t>(code & 0xFF));
  f.insert(f.end(), payload.begin(), payload.end());
  // The CRC leaves out the start byte 02 and covers the rest up to the end of the payload.
  // handleFrame checks requests over the same span.
  uint16_t c = crc(f.data() + 1, f.size() - 1);
  // The CRC goes low byte first, unlike the code above, which goes high byte first.
  f.push_back(static_cast<uint8_t>(c & 0xFF));
  f.push_back(static_cast<uint8_t>(c >> 8));
  f.push_back(0x03);
  return f;
}

void SimArqReader::linkEnded() {
  std::lock_guard lock(mutex_);
  // Half a frame from the old link would otherwise be glued to the first bytes of the next one. A
  // waiting request and typed keys are left as they are.
  gather_.clear();
}

void SimArqReader::handleFrame(const Bytes& bytes) {
  std::lock_guard lock(mutex_);
  gather_.insert(gather_.end(), bytes.begin(), bytes.end());
  // One delivery may hold several frames, or only part of one. The loop serves what is complete
  // and leaves the rest in gather_ for the next call.
  for (;;) {
    auto start = std::find(gather_.begin(), gather_.end(), 0x02);
    // Drops noise ahead of the start byte; when there is none, the whole buffer goes.
    gather_.erase(gather_.begin(), start);
    // Eight bytes reach just past the length field, which must be there before it can be read.
    if (gather_.size() < 8) return;
    size_t len = static_cast<size_t>(simBcd(gather_, 6, 2));
    // Besides the data, a frame has 8 header bytes, 2 of CRC and the end byte, hence len + 11.
    if (gather_.size() < len + 11) return;
    const bool good = gather_[1] == 0x81 && gather_[2] == 0x01 && gather_[len + 10] == 0x03 &&
                      crc(gather_.data() + 1, len + 7) == (gather_[len + 8] | gather_[len + 9] << 8);
    if (!good) {
      // Only the false start byte is dropped, not the whole length it claimed, since a real frame
      // may begin among the bytes after it.
      gather_.erase(gather_.begin());
      continue;
    }
    Bytes frameBytes(gather_.begin(), gather_.begin() + static_cast<long>(len + 11));
    gather_.erase(gather_.begin(), gather_.begin() + static_cast<long>(len + 11));
    const uint8_t seq = frameBytes[3], type = frameBytes[4], id = frameBytes[5];
    // Recorded before faults and refusals are looked at, so tests also see requests that get no
    // answer. An entry holds type, id, the two length bytes and the data, without sequence number
    // or CRC.
    requests_.emplace_back(frameBytes.begin() + 4, frameBytes.begin() + static_cast<long>(8 + len));
    sequences_.push_back(seq);
    Bytes data(frameBytes.begin() + 8, frameBytes.begin() + static_cast<long>(8 + len));
    // Silence is taken here so that the request has no effect on the reader at all. Other faults
    // stay in the queue until a reply is sent.
    if (!faults_.empty() && faults_.front().first == Fault::Silence) {
      faults_.pop_front();
      continue;
    }
    // The order of the tests matters: pass counts down only for requests of the wanted type and
    // id. With pass = 2, two such requests are served and the third is refused.
    if (refusal_ && refusal_->typeId == (type << 8 | id) && refusal_->pass-- == 0) {
      const Reply r{refusal_->code, {}};
      refusal_.reset();
      send(seq, type, id, r);
      continue;
    }
    // The prepared reply goes to whatever request comes next, which is not carried out.
    if (nextReply_) {
      Reply r = std::move(*nextReply_);
      nextReply_.reset();
      send(seq, type, id, r);
      continue;
    }
    if (auto reply = tryServe(type, id, data)) {
      send(seq, type, id, *reply);
      continue;
    }
    // The reader's own wait for the cardholder, as long as the request asks.
    long ms = 5000;
    // The swipe and key-entry requests give their wait as 4 BCD bytes of milliseconds: 00 01 50 00
    // is 15000. A request too short to hold the field reads as 0 and not as the 5000 default, so
    // it times out at once.
    if (type == 0x03) ms = simBcd(data, 11, 4);
    if (type == 0x02) ms = simBcd(data, id == 0x01 ? 0 : (id == 0x02 ? 6 : 2), 4);
    // PIN entry gives its wait as one byte of whole seconds, so 1E means 30000 ms. Type 06 has a
    // key index ahead of the same record, which moves the byte from 3 to 4.
    if (type == 0xE3 && data.size() > 3) ms = data[3] * 1000L;
    if (type == 0x06 && data.size() > 4) ms = data[4] * 1000L;
    if (type == 0xE0) ms = 40000;  // the chip kernel's PIN entry
    // A new wait starts with an empty keypad (a part of an entry typed for an earlier one is gone).
    if (!typeAhead_) keypad_.clear();
    // A new waiting request replaces an older one, which then gets no reply; the older timer no
    // longer finds its request.
    pending_ = std::make_unique<Pending>(Pending{seq, type, id, std::move(data)});
    armPending(seq, type, id, platform::millis(ms));
  }
}

// The timer is never cancelled. It fires in any case and does nothing unless the same sequence
// number, type and id are still waiting.
void SimArqReader::armPending(uint8_t seq, uint8_t type, uint8_t id, platform::Duration timeOut) {
  std::weak_ptr<int> alive = alive_;
  platform::RunLoop::main().postDelayed(timeOut, [this, alive, seq, type, id] {
    // Checked before the lock, because mutex_ itself belongs to the reader that may be gone.
    if (alive.expired()) return;
    std::lock_guard lock(mutex_);
    if (!pending_ || pending_->seq != seq || pending_->type != type || pending_->id != id) return;
    pending_.reset();
    if (!typeAhead_) keypad_.clear();
    send(seq, type, id, timeOutReply(type));
  });
}

// Swipe and key entry have their own time-out codes; the last one serves the other waits, such as
// PIN entry.
SimArqReader::Reply SimArqReader::timeOutReply(uint8_t type) const {
  if (type == 0x03) return {0x0302, {}};
  if (type == 0x02) return {0x0202, {}};
  return {0x8302, {}};
}

std::optional<uint8_t> SimArqReader::waitingType() const {
  std::lock_guard lock(mutex_);
  if (!pending_) return std::nullopt;
  return pending_->type;
}

// Call with mutex_ held after anything a request may be waiting for has changed. If tryServe still
// has no answer, the request and its timer stay as they were.
void SimArqReader::servePending() {
  if (!pending_) return;
  if (auto reply = tryServe(pending_->type, pending_->id, pending_->data)) {
    Pending p = std::move(*pending_);
    // Cleared before sending, so the timer that is still to come finds nothing to answer.
    pending_.reset();
    send(p.seq, p.type, p.id, *reply);
  }
}

void SimArqReader::send(uint8_t seq, uint8_t type, uint8_t id, const Reply& reply) {
  Bytes f = frame(seq, type, id, reply.code, reply.payload);
  platform::Duration delay{};
  if (!faults_.empty()) {
    // One fault is used up per reply, in the order queued, and time-out replies use them up too.
    auto [fault, lateBy] = faults_.front();
    faults_.pop_front();
    switch (fault) {
      case Fault::BadCrc:
        // Third from the end is the low CRC byte. An XOR with a nonzero value is certain to change
        // it.
        f[f.size() - 3] ^= 0x5A;
        break;
      case Fault::NoEnd:
        f.back() = 0x00;
        break;
      case Fault::ForeignId:
        // Built anew rather than patched, so the CRC is right and the id is the only thing that
        // does not match.
        f = frame(seq, type, static_cast<uint8_t>(id + 1), reply.code, reply.payload);
        break;
      case Fault::Late:
        delay = lateBy;
        break;
      case Fault::Silence:
        // Reached when the fault was queued while the request was already waiting; handleFrame
        // catches it for new requests.
        return;
    }
  }
  // The extra frame has the same sequence number, type and id, with code 0 and no payload. It is
  // added after the fault, so it is well formed even behind a spoiled reply.
  if (twoFrames_) {
    Bytes stray = frame(seq, type, id, 0x0000, {});
    f.insert(f.end(), stray.begin(), stray.end());
  }
  std::vector<Bytes> pieces;
  // A piece size of 0 means the reply goes out in one run. With 5, a 13-byte frame is cut into 5,
  // 5 and 3 bytes.
  if (pieceSize_ == 0) {
    pieces.push_back(std::move(f));
  } else {
    for (size_t at = 0; at < f.size(); at += pieceSize_)
      pieces.emplace_back(f.begin() + static_cast<long>(at), f.begin() + static_cast<long>(std::min(f.size(), at + pieceSize_)));
  }
  // The sink runs while mutex_ is held, so it should pass the pieces on rather than call back into
  // the reader.
  if (sink_) sink_(std::move(pieces), delay);
}

// ---------------------------------------------------------------------------------------------
// Faults and the cardholder

void SimArqReader::failNext(Fault fault, platform::Duration lateBy) {
  std::lock_guard lock(mutex_);
  faults_.emplace_back(fault, lateBy);
}

void SimArqReader::answerNextWith(uint16_t code, Bytes payload) {
  std::lock_guard lock(mutex_);
  // Holds a single reply: a second call before the next request replaces the first.
  nextReply_ = Reply{code, std::move(payload)};
}

// pass is the number of matching requests to let through first, so 0 refuses the very next one. A
// new call replaces a refusal not yet used.
void SimArqReader::refuseNext(uint8_t type, uint8_t id, uint16_t code, int pass) {
  std::lock_guard lock(mutex_);
  refusal_ = Refusal{static_cast<uint16_t>(type << 8 | id), code, pass};
}

void SimArqReader::setPieceSize(size_t n) {
  std::lock_guard lock(mutex_);
  pieceSize_ = n;
}

void SimArqReader::setTwoFramesInOnePiece(bool on) {
  std::lock_guard lock(mutex_);
  twoFrames_ = on;
}

bool SimArqReader::swipe(const std::string& cardId) {
  std::lock_guard lock(mutex_);
  auto it = std::find_if(cards_.begin(), cards_.end(), [&](const TestCard& c) { return c.id == cardId; });
  if (it == cards_.end()) return false;
  // With no read waiting, the swipe is kept and answers the next read request. The result
  // therefore tells that the card is known, not that it was read.
  swipeCard_ = cardId;
  servePending();
  return true;
}

bool SimArqReader::insertChip(const std::string& cardId) {
  std::lock_guard lock(mutex_);
  auto it = std::find_if(cards_.begin(), cards_.end(), [&](const TestCard& c) { return c.id == cardId; });
  if (it == cards_.end()) return false;
  // Unlike a swipe, the chip stays until removeChip. Inserting it also ends a waiting swipe read,
  // which answers code 0399.
  chipCard_ = cardId;
  servePending();
  return true;
}

void SimArqReader::removeChip() {
  std::lock_guard lock(mutex_);
  chipCard_.reset();
  // The cryptogram data belongs to the card that was in the slot, so it must not answer tag
  // requests after the card has left.
  chipRead_.reset();
}

void SimArqReader::pressKeys(const std::string& keys) {
  std::lock_guard lock(mutex_);
  // With type-ahead the keys are added in one go and kept: what the waiting request does not use
  // serves later ones.
  if (typeAhead_) {
    keypad_ += keys;
    return servePending();
  }
  // One key at a time, as the cardholder presses them: each goes to the command that asks, or
  // nowhere.
  for (char k : keys) {
    if (!waitsForKeysLocked()) {
      keypad_.clear();
      continue;
    }
    keypad_ += k;
    servePending();
    // Keys after the one that completed the entry go nowhere. In 1234E5 typed for a PIN, the E
    // ends the wait and the 5 is lost.
    if (!pending_) keypad_.clear();
  }
}

bool SimArqReader::waitsForKeys() const {
  std::lock_guard lock(mutex_);
  return waitsForKeysLocked();
}

// For callers that already hold mutex_; waitsForKeys is the same question with the lock taken.
bool SimArqReader::waitsForKeysLocked() const {
  if (!pending_) return false;
  switch (pending_->type) {
    case 0x02:  // a key, a text, an amount
    case 0xE3:  // PIN entry
    case 0xE0:  // the chip kernel's PIN (the kernel waits only for that)
      return true;
    case 0x06:
      return pending_->id == 0x08;  // PIN entry under a factor
    default:
      return false;
  }
}

std::vector<Bytes> SimArqReader::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<uint8_t> SimArqReader::sequences() const {
  std::lock_guard lock(mutex_);
  return sequences_;
}

std::vector<std::string> SimArqReader::display() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

Bytes SimArqReader::nvram(size_t offset, size_t n) const {
  std::lock_guard lock(mutex_);
  // An offset past the end gives an empty result, and a count that runs over the end is cut to
  // what is there.
  if (offset > nvram_.size()) return {};
  n = std::min(n, nvram_.size() - offset);
  return Bytes(nvram_.begin() + static_cast<long>(offset), nvram_.begin() + static_cast<long>(offset + n));
}

std::optional<Bytes> SimArqReader::file(const std::string& name) const {
  std::lock_guard lock(mutex_);
  auto it = files_.find(name);
  if (it == files_.end()) return std::nullopt;
  return it->second;
}

std::optional<Bytes> SimArqReader::key(int fid, int gid) const {
  std::lock_guard lock(mutex_);
  auto it = keys_.find({fid, gid});
  if (it == keys_.end()) return std::nullopt;
  return it->second;
}

int SimArqReader::buzzes() const {
  std::lock_guard lock(mutex_);
  return buzzes_;
}

Bytes SimArqReader::cardKey() const {
  // Falls back to the main key when the chosen group has been deleted, so encryption commands keep
  // working after a key wipe.
  auto it = keys_.find(currentGroup_);
  Bytes k = it != keys_.end() ? it->second : identity_.mainKey;
  if (k.size() == 8) k.insert(k.end(), k.begin(), k.end());
  return k;
}

// ---------------------------------------------------------------------------------------------
// Commands

std::optional<Bytes> SimArqReader::chipTagValue(int tag) const {
  // Before a first-phase transaction there is only a random cryptogram to give; other tags get
  // nullopt, which leaves them to the card values in the caller or out of the answer.
  if (!chipRead_) return tag == 0x9F26 ? std::optional(platform::SecureRandom::bytes(8)) : std::nullopt;
  const ChipRead& r = *chipRead_;
  const auto packed = [](const std::string& digits) { return crypto::hexDecode(digits).value_or(Bytes{}); };
  switch (tag) {
    case 0x9F26:
      return r.arqc;
    case 0x9F27:
      return Bytes{0x80};  // an ARQC: the card asks to go online
    case 0x9F10:
      return packed("07010103A0A000010A010000000000");
    case 0x9F37:
      return r.unpredictable;
    case 0x9F36:
      // Binary, high byte first: counter 300 is 01 2C. Tag 9F41 below gives the same counter in
      // decimal digits, 00 00 03 00.
      return Bytes{static_cast<uint8_t>(r.atc >> 8), static_cast<uint8_t>(r.atc)};
    case 0x95:
      return Bytes(5, 0x00);
    case 0x9A: {
      // Uses the reader's own clock, the wall clock plus the offset set by command 0B 03, in UTC.
      const time_t t = std::chrono::duration_cast<std::chrono::seconds>(
                           (platform::Clock::wallNow() + clockOffset_).time_since_epoch())
                           .count();
      std::tm tm{};
      gmtime_r(&t, &tm);
      char text[8];
      std::strftime(text, sizeof text, "%y%m%d", &tm);
      return packed(text);
    }
    case 0x9C:
      return Bytes{r.type};
    case 0x9F02:
      return r.amount;
    case 0x5F2A:
    case 0x9F1A:
      // Must stay equal to the currency bytes given to emvcard::arqc in command E0 01, since the
      // cryptogram is computed over them.
      return Bytes{0x01, 0x56};
    case 0x82:
      return Bytes{0x7C, 0x00};
    case 0x9F03:
      return Bytes(6, 0x00);
    case 0x9F33:
      return Bytes{0xE0, 0xE1, 0xC8};
    case 0x9F34:
      return Bytes{0x42, 0x03, 0x00};  // online PIN
    case 0x9F35:
      return Bytes{0x22};
    case 0x9F1E: {
      // Needs a PSAM number of at least 8 characters; fromEntry accepts only 16.
      const std::string serial = identity_.psam.substr(identity_.psam.size() - 8);
      return Bytes(serial.begin(), serial.end());
    }
    case 0x84:
      return packed("A000000333010101");
    case 0x9F09:
      return Bytes{0x00, 0x20};
    case 0x9F41: {
      char text[16];
      std::snprintf(text, sizeof text, "%08u", static_cast<unsigned>(r.atc));
      return packed(text);
    }
    default:
      return std::nullopt;
  }
}

// Needs mutex_ held. nullopt means the cardholder has not finished; a refusal is a Reply with a
// nonzero code. Because a waiting request runs through here again from the top, a branch must
// return nullopt before it changes anything that may happen only once, such as the card's counter.
std::optional<SimArqReader::Reply> SimArqReader::tryServe(uint8_t type, uint8_t id, const Bytes& d) {
  auto ok = [](Bytes payload = {}) { return Reply{0, std::move(payload)}; };
  auto code = [](uint16_t c) { return Reply{c, {}}; };
  auto card = [&](const std::optional<std::string>& cardId) -> const TestCard* {
    for (const auto& c : cards_)
      if (cardId && c.id == *cardId) return &c;
    return nullptr;
  };
  // Keys up to and including enter; nullopt while incomplete; "C" for cancel.
  auto takeEntry = [&]() -> std::optional<std::string> {
    // Takes up to the first E (enter) or C (cancel) and leaves the rest: 123E4 gives 123 and keeps
    // 4. A cancel discards the digits typed before it.
    size_t end = keypad_.find_first_of("EC");
    if (end == std::string::npos) return std::nullopt;
    std::string entry = keypad_[end] == 'C' ? "C" : keypad_.substr(0, end);
    keypad_.erase(0, end + 1);
    return entry;
  };
  // A PIN as the reader's PIN pad takes it: an enter after fewer than 4 digits is not taken (the
  // pad keeps asking, the digits kept), as a PIN block holds 4 to 12 digits.
  auto takePin = [&]() -> std::optional<std::string> {
    // For 12E34E the first E stands at position 2 and is removed, leaving 1234E, which takeEntry
    // then returns as 1234. A C ends the loop, so cancelling works with any number of digits.
    for (size_t end;
         (end = keypad_.find_first_of("EC")) != std::string::npos && keypad_[end] == 'E' && end < 4;)
      keypad_.erase(end, 1);
    return takeEntry();
  };
  switch (type) {
    case 0x00:
      return ok();
    case 0x0B:
      switch (id) {
        case 0x01:
          ++buzzes_;
          return ok();
        case 0x02:
        case 0x0A:
          return ok();
        case 0x03: {
          std::string text(d.begin(), d.end());
          std::tm tm{};
          if (text.size() != 14 || !std::all_of(text.begin(), text.end(), ::isdigit) ||
              !strptime(text.c_str(), "%Y%m%d%H%M%S", &tm))
            return code(0x0B01);
          // Read as UTC here and written as UTC by 0B 04, so a time that was set reads back
          // unshifted by the local zone.
          const time_t t = timegm(&tm);
          // Only the difference to the wall clock is stored, so the reader's time keeps running
          // and the host's clock is not touched.
          clockOffset_ = std::chrono::seconds(t) - platform::Clock::wallNow().time_since_epoch();
          return ok();
        }
        case 0x04: {
          const auto now = platform::Clock::wallNow() + clockOffset_;
          const time_t t = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
          std::tm tm{};
          gmtime_r(&t, &tm);
          char text[16];
          std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &tm);
          Bytes p;
          putText(p, text);
          return ok(p);
        }
        case 0x05:
          // The first byte is the number of random bytes wanted, 0 to 255; an empty request gets
          // none.
          return ok(platform::SecureRandom::bytes(d.empty() ? 0 : d[0]));
        case 0x06: {
          const size_t off = static_cast<size_t>(simBcd(d, 0, 4)), n = static_cast<size_t>(simBcd(d, 4, 2));
          // A read is limited to 1000 bytes besides having to lie inside the memory.
          if (off + n > nvram_.size() || n > 1000) return code(0x0B02);
          Bytes p;
          putBcd(p, static_cast<long>(n), 2);
          p.insert(p.end(), nvram_.begin() + static_cast<long>(off), nvram_.begin() + static_cast<long>(off + n));
          return ok(p);
        }
        case 0x07: {
          const size_t off = static_cast<size_t>(simBcd(d, 0, 4)), n = static_cast<size_t>(simBcd(d, 4, 2));
          // Offset and count take 6 bytes and the data must follow in full. Both checks come
          // before the copy, so a refused write changes nothing.
          if (off + n > nvram_.size() || d.size() < 6 + n) return code(0x0B03);
          std::copy(d.begin() + 6, d.begin() + static_cast<long>(6 + n), nvram_.begin() + static_cast<long>(off));
          Bytes p;
          putBcd(p, static_cast<long>(n), 2);
          return ok(p);
        }
        case 0x08: {
          const int index = d.empty() ? 0 : d[0];
          Bytes info;
          switch (index) {
            case 1: info = {0x01, 0x05, 0x0B}; break;
            case 2: putText(info, identity_.terminalId); break;
            case 3: info = {0x02, 0x00}; break;
            case 4: info = {static_cast<uint8_t>(systemInfo_[4])}; break;
            case 5: info = {static_cast<uint8_t>(systemInfo_[5])}; break;
            case 6: putText(info, identity_.psam); break;
            default: return code(0x0B04);
          }
          Bytes p = {static_cast<uint8_t>(info.size())};
          p.insert(p.end(), info.begin(), info.end());
          return ok(p);
        }
        case 0x09:
          // Item numbers start at 1; 0 and anything above 6 are refused.
          if (d.size() < 2 || d[0] < 1 || d[0] > 6) return code(0x0B04);
          systemInfo_[d[0]] = d[1];
          return ok();
        case 0x0B: {
          Bytes p = {0x01};
          putText(p, version_);
          return ok(p);
        }
      }
      break;
    case 0x07:
      return ok(Bytes(8, 0x00));
    case 0x04:
      return ok({static_cast<uint8_t>(chipCard_ ? 1 : 0), 0, 0, 0, 0});
    case 0xE2:
      // A kernel that needs its parameters does not start without them.
      if (needsParameters_ && (!emvConfigSet_ || aids_.empty() || capks_.empty())) return code(0xE201);
      return ok();
    case 0x03: {
      // A swipe already made goes before an inserted chip, because the chip is looked at only when
      // no swiped card is found.
      const TestCard* c = card(swipeCard_);
      // A chip card in the slot ends the wait for a swipe.
      if (!c && chipCard_) return code(0x0399);
      if (!c) return std::nullopt;
      // One swipe serves one read; the next read request waits for a new swipe.
      swipeCard_.reset();
      Bytes p = {0x00};
      // The PAN field is 10 bytes wide. A 16-digit number fills 8 of them with two digits each,
      // and the last two are FF.
      std::string digits = c->pan;
      while (digits.size() < 20) digits.push_back('F');
      for (size_t i = 0; i < 20; i += 2)
        p.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
      putText(p, c->expiry.substr(0, 4));
      putText(p, c->serviceCode.substr(0, 3));
      // With a four-character expiry and a three-character service code, a 19-digit PAN gives 19 +
      // 1 + 4 + 3 + 10 = 37 characters, the most a magnetic track 2 holds between its sentinels.
      const std::string track2 = c->pan + trackSeparator_ + c->expiry + c->serviceCode + "0000000000";
      p.push_back(0);
      p.push_back(static_cast<uint8_t>(track2.size()));
      putText(p, track2);
      p.push_back(static_cast<uint8_t>(track3_.size()));
      putText(p, track3_);
      return ok(p);
    }
    case 0x02: {
      if (id == 0x01) {
        if (keypad_.empty()) return std::nullopt;
        char k = keypad_[0];
        keypad_.erase(0, 1);
        // Enter goes out as 0D and cancel as 1B, so here cancel is a normal answer and not a
        // refusal. Other keys go as their character: 5 is 35.
        return ok({static_cast<uint8_t>(k == 'E' ? 0x0D : k == 'C' ? 0x1B : k)});
      }
      auto entry = takeEntry();
      if (!entry) return std::nullopt;
      if (*entry == "C") return code(0x0203);
      if (id == 0x02) {
        Bytes p = {static_cast<uint8_t>(entry->size())};
        putText(p, *entry);
        return ok(p);
      }
      Bytes p;
      // The leading 0 makes a bare enter count as 0, where std::stol would throw on empty text. An
      // entry of 1250 becomes 00 00 00 00 12 50.
      putBcd(p, std::stol("0" + *entry), 6);
      return ok(p);
    }
    case 0xE3:
    case 0x06:
      if (type == 0xE3 || id == 0x08) {
        // Type 06 has a key index before the record, type E3 does not; the offsets below are
        // relative to the record.
        const size_t at = type == 0xE3 ? 0 : 1;  // the PIN entry record
        if (d.size() < at + 6) return code(0x8301);
        const size_t panLen = d[at + 5];
        const std::string pan(d.begin() + static_cast<long>(at + 6),
                              d.begin() + static_cast<long>(std::min(d.size(), at + 6 + panLen)));
        // The request is checked before the keypad is read, so a malformed one is refused at once
        // instead of waiting for a PIN.
        auto entry = takePin();
        if (!entry) return std::nullopt;
        if (*entry == "C") return code(0x8303);
        // With an 8-byte factor after the record: the PIN under the factor's session key.
        Bytes key = cardKey();
        const size_t factorAt = at + 6 + panLen;
        // The factor needs 10 bytes, two of length and eight of value. For type 06 with a 16-digit
        // PAN it starts at 23, so a request of 33 bytes or more can carry one; without it the card
        // key is used.
        if (type == 0x06 && d.size() >= factorAt + 10 && simBcd(d, factorAt, 2) == 8) {
          auto k = factorKey(identity_.mainKey,
                             Bytes(d.begin() + static_cast<long>(factorAt + 2), d.begin() + static_cast<long>(factorAt + 10)));
          if (!k) return code(0x8301);
          key = *k;
        }
        auto block = crypto::tdesEcbEncrypt(key, pinBlock(*entry, pan));
        return block ? ok(*block) : code(0x8301);
      }
      switch (id) {
        case 0x01:
        case 0x02: {
          if (d.empty()) return code(0x0605);
          // The first byte marks the piece: 0 starts a digest, 2 ends it, other values continue.
          // The buffer is shared by both digest commands and lives across requests.
          if (d[0] == 0) {
            digest_.clear();
            digestPieces_ = 0;
          }
          digest_.insert(digest_.end(), d.begin() + 1, d.end());
          ++digestPieces_;
          Bytes p;
          // The reply carries the running piece number, counted from 1, and on the last piece the
          // digest after it.
          putBcd(p, digestPieces_, 2);
          if (d[0] == 2) {
            Bytes h = id == 0x01 ? crypto::sha1(digest_) : crypto::sha256(digest_);
            p.insert(p.end(), h.begin(), h.end());
            digest_.clear();
            digestPieces_ = 0;
          }
          return ok(p);
        }
        case 0x03: {
          // One mode byte and an 8-byte key come before the data; mode 0 encrypts, any other value
          // decrypts.
          if (d.size() < 9) return code(0x0601);
          Bytes k(d.begin() + 1, d.begin() + 9), data(d.begin() + 9, d.end());
          auto out = d[0] == 0 ? crypto::desEcbEncrypt(k, data) : crypto::desEcbDecrypt(k, data);
          return out ? ok(*out) : code(0x0602);
        }
        case 0x04: {
          // The key length is checked as 16 or 24 before it is used to find where the data begins.
          if (d.size() < 2 || (d[1] != 16 && d[1] != 24) || d.size() < 2u + d[1]) return code(0x0603);
          Bytes k(d.begin() + 2, d.begin() + 2 + d[1]), data(d.begin() + 2 + d[1], d.end());
          auto out = d[0] == 0 ? crypto::tdesEcbEncrypt(k, data) : crypto::tdesEcbDecrypt(k, data);
          return out ? ok(*out) : code(0x0604);
        }
        case 0x05:
        case 0x09: {
          auto input = indexedInput(d);
          if (!input) return code(0x8301);
          // Only id 09 takes the factor path. Id 05, or a request without a factor, falls through
          // to the CBC MAC below.
          if (auto factor = indexedFactor(d); factor && id == 0x09) {
            // Under a factor: the XOR of the zero-filled blocks, encrypted; its first four bytes.
            auto key = factorKey(identity_.mainKey, *factor);
            const Bytes in = zeroPadded(*input);
            Bytes x(8, 0);
            // Folds the blocks into one by position: bytes 0, 8 and 16 all end up in x[0]. Only
            // that one block is then encrypted.
            for (size_t i = 0; i < in.size(); ++i) x[i % 8] ^= in[i];
            auto mac = key ? crypto::tdesEcbEncrypt(*key, x) : std::nullopt;
            if (!mac) return code(0x8301);
            return ok(asciiHex(Bytes(mac->begin(), mac->begin() + 4)));
          }
          // A CBC MAC with a zero start vector: the last cipher block depends on the blocks before
          // it. Padding guarantees one block, so taking the last 8 bytes is valid even for empty
          // input.
          auto cbc = crypto::tdesCbcEncrypt(cardKey(), Bytes(8, 0), zeroPadded(*input));
          if (!cbc) return code(0x8301);
          return ok(Bytes(cbc->end() - 8, cbc->end()));
        }
        case 0x06: {
          // The PIN comes in the request here, not from the keypad. The extra 1 makes sure the
          // PAN's length byte behind the PIN is present.
          if (d.size() < 2 || d.size() < 2u + d[1] + 1) return code(0x8301);
          const std::string pin(d.begin() + 2, d.begin() + 2 + d[1]);
          const size_t panAt = 2u + d[1];
          const std::string pan(d.begin() + static_cast<long>(panAt + 1),
                                d.begin() + static_cast<long>(std::min(d.size(), panAt + 1 + d[panAt])));
          auto block = crypto::tdesEcbEncrypt(cardKey(), pinBlock(pin, pan));
          return block ? ok(*block) : code(0x8301);
        }
        case 0x07:
        case 0x0A:
        case 0x0B: {
          auto input = indexedInput(d);
          if (!input) return code(0x8301);
          // Under a factor the result is hexadecimal text; the path below gives raw bytes, so the
          // reply format depends on the request.
          if (auto factor = indexedFactor(d); factor && id == 0x0A) {
            auto key = factorKey(identity_.mainKey, *factor);
            auto out = key ? crypto::tdesEcbEncrypt(*key, zeroPadded(*input)) : std::nullopt;
            return out ? ok(asciiHex(*out)) : code(0x8301);
          }
          auto out = crypto::tdesEcbEncrypt(cardKey(), zeroPadded(*input));
          return out ? ok(*out) : code(0x8301);
        }
      }
      break;
    case 0x08: {
      // Names are one length byte and the text. A length beyond the request is cut to what is
      // there, and an offset outside it gives an empty name.
      auto name = [&](size_t at) { return at < d.size() ? std::string(d.begin() + static_cast<long>(at + 1), d.begin() + static_cast<long>(std::min(d.size(), at + 1 + d[at]))) : std::string(); };
      const int handle = static_cast<int>(simBcd(d, 0, 4));
      auto open = handles_.find(handle);
      switch (id) {
        case 0x01: {
          const std::string n = name(1);
          if (n.empty()) return code(0x0801);
          // An existing file keeps its content, so opening never truncates; a new name starts
          // empty.
          files_.try_emplace(n);
          // A handle holds the name and a position, not the content, so two handles on one file
          // see each other's writes but move separately.
          handles_[nextHandle_] = {n, 0};
          Bytes p;
          putBcd(p, nextHandle_++, 4);
          return ok(p);
        }
        case 0x02:
          if (open == handles_.end()) return code(0x0802);
          handles_.erase(open);
          return ok();
        case 0x03: {
          if (open == handles_.end()) return code(0x0803);
          Bytes& content = files_[open->second.first];
          size_t& pos = open->second.second;
          const size_t n = std::min<size_t>(static_cast<size_t>(simBcd(d, 4, 2)), content.size() - std::min(pos, content.size()));
          Bytes p;
          // The count tells how many bytes really follow. It is smaller than asked near the end of
          // the file and 0 at the end.
          putBcd(p, static_cast<long>(n), 2);
          p.insert(p.end(), content.begin() + static_cast<long>(pos), content.begin() + static_cast<long>(pos + n));
          pos += n;
          return ok(p);
        }
        case 0x04: {
          if (open == handles_.end()) return code(0x0804);
          const size_t n = static_cast<size_t>(simBcd(d, 4, 2));
          if (d.size() < 6 + n) return code(0x0804);
          Bytes& content = files_[open->second.first];
          size_t& pos = open->second.second;
          // Writes overwrite in place and grow the file only when they pass its end: 4 bytes at
          // position 8 of a 10-byte file make it 12 bytes long.
          if (content.size() < pos + n) content.resize(pos + n);
          std::copy(d.begin() + 6, d.begin() + static_cast<long>(6 + n), content.begin() + static_cast<long>(pos));
          pos += n;
          Bytes p;
          putBcd(p, static_cast<long>(n), 2);
          return ok(p);
        }
        case 0x05: {
          if (open == handles_.end() || d.size() < 9) return code(0x0805);
          const size_t size = files_[open->second.first].size();
          const long offset = simBcd(d, 4, 4);
          const long base = d[8] == 0 ? 0 : d[8] == 1 ? static_cast<long>(open->second.second) : static_cast<long>(size);
          // The BCD offset has no sign, so a seek goes forward from its base, and the clamp stops
          // it at the end: 50 from the start of a 30-byte file gives 30.
          open->second.second = static_cast<size_t>(std::clamp<long>(base + offset, 0, static_cast<long>(size)));
          Bytes p;
          putBcd(p, static_cast<long>(open->second.second), 4);
          return ok(p);
        }
        case 0x06:
          return files_.erase(name(0)) ? ok() : code(0x0806);
        case 0x07: {
          auto it = files_.find(name(0));
          if (it == files_.end()) return code(0x0807);
          Bytes p;
          putBcd(p, static_cast<long>(it->second.size()), 4);
          return ok(p);
        }
      }
      break;
    }
    case 0x01:
      if (id == 0x01) {
        lines_.clear();
      } else if (id == 0x07 && d.size() >= 4) {
        const size_t row = std::min<size_t>(d[1], kSimMaxLines - 1);
        const size_t n = static_cast<size_t>(simBcd(d, 2, 2));
        // Rows skipped on the way to this one come into being as empty lines.
        if (lines_.size() <= row) lines_.resize(row + 1);
        lines_[row] = gbToUtf8(Bytes(d.begin() + 4, d.begin() + static_cast<long>(std::min(d.size(), 4 + n))));
      } else if (id == 0x09) {
        lines_.clear();
        size_t at = 0;
        // Up to four lines, each with two bytes ahead of its text, the second being the length. A
        // text that runs past the request is cut, and at then ends the loop.
        for (int line = 0; line < 4 && at + 2 <= d.size(); ++line) {
          const size_t n = d[at + 1];
          lines_.push_back(gbToUtf8(Bytes(d.begin() + static_cast<long>(at + 2), d.begin() + static_cast<long>(std::min(d.size(), at + 2 + n)))));
          at += 2 + n;
        }
      }
      return ok();
    case 0xE0:
      if (id == 0x01) {
        const TestCard* c = card(chipCard_);
        if (!c) return code(0xE001);
        // An online PIN asked for (algorithm 1 with an 8-byte factor after field 55): the kernel
        // takes it on the keypad and returns it under the factor's session key.
        std::optional<Bytes> pin;
        // Field 55 has its length in bytes 29 and 30, so 31 bytes are needed to read it; what
        // follows is shifted by n55.
        const size_t n55 = d.size() >= 31 ? static_cast<size_t>(simBcd(d, 29, 2)) : 0;
        // Behind field 55 come the algorithm byte at 31, the factor length at 32 and the factor at
        // 34 to 41, which makes 42 bytes the least when field 55 is empty.
        if (chipPin_ && d.size() >= 42 + n55 && d[31 + n55] == 1 && simBcd(d, 32 + n55, 2) == 8) {
          auto entry = takePin();
          // The wait ends here, ahead of the cryptogram, so repeated tries while the PIN is being
          // typed do not use up transaction counters.
          if (!entry) return std::nullopt;
          if (*entry == "C") return code(0xE003);
          auto k = factorKey(identity_.mainKey, Bytes(d.begin() + static_cast<long>(34 + n55),
                                                      d.begin() + static_cast<long>(42 + n55)));
          if (!k) return code(0xE004);
          pin = crypto::tdesEcbEncrypt(*k, pinBlock(*entry, c->pan));
          if (!pin) return code(0xE004);
        }
        // The card's first generate-AC: an ARQC under its own key over the amount the phone gave,
        // the currency, the kernel's unpredictable number and the card's next ATC. The second
        // phase (the host's answer, with field 55 or an online result) starts nothing new.
        const bool secondPhase = d.size() < 31 || d[28] != 0 || n55 > 0;
        if (!secondPhase) {
          ChipRead read;
          read.amount.assign(d.begin() + 7, d.begin() + 13);
          read.type = d[1];
          read.unpredictable = platform::SecureRandom::bytes(4);
          read.atc = SimReaderState::shared().nextAtc(c->pan);
          const auto key = emvcard::anyChipKeyOf(*c);
          const uint8_t atc[] = {static_cast<uint8_t>(read.atc >> 8), static_cast<uint8_t>(read.atc)};
          read.arqc =
              key ? emvcard::arqc(*key, read.amount, {0x01, 0x56}, read.unpredictable, Bytes(atc, atc + 2))
                  : Bytes{};
          // A card without a key of its own answers a cryptogram nobody can verify.
          if (read.arqc.empty()) read.arqc = platform::SecureRandom::bytes(8);
          // Kept for the tag request E0 03, which reads amount, counter and cryptogram from this
          // same transaction.
          chipRead_ = std::move(read);
        }
        Bytes p;
        putBcd(p, 10000, 4);  // transaction return 0
        putBcd(p, 10000, 4);  // result 0
        // The last of the four bytes says whether a PIN block follows.
        p.insert(p.end(), {1, 0, 0, static_cast<uint8_t>(pin ? 1 : 0)});
        if (pin) p.insert(p.end(), pin->begin(), pin->end());
        // Two digits per byte, rounded up: 19 digits take 10 bytes, the last nibble being F.
        Bytes tlv = {0x5A, static_cast<uint8_t>((c->pan.size() + 1) / 2)};
        std::string digits = c->pan + (c->pan.size() % 2 ? "F" : "");
        for (size_t i = 0; i < digits.size(); i += 2)
          tlv.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
        putBcd(p, static_cast<long>(tlv.size()), 2);
        p.insert(p.end(), tlv.begin(), tlv.end());
        return ok(p);
      }
      if (id == 0x03) {
        const TestCard* c = card(chipCard_);
        Bytes tlv;
        const size_t count = d.empty() ? 0 : d[0];
        for (size_t i = 0; i < count && 2 + 2 * i < d.size(); ++i) {
          // Tags are listed as two bytes each after the count, with a zero in front of one-byte
          // tags: 00 95 is tag 95.
          const int tag = d[1 + 2 * i] << 8 | d[2 + 2 * i];
          // Transaction values come first, then card values; a tag that neither provides is left
          // out of the answer without an error.
          if (auto value = chipTagValue(tag)) {
            if (tag > 0xFF) tlv.push_back(static_cast<uint8_t>(tag >> 8));
            tlv.push_back(static_cast<uint8_t>(tag));
            tlv.push_back(static_cast<uint8_t>(value->size()));
            tlv.insert(tlv.end(), value->begin(), value->end());
          } else if (c && (tag == 0x5A || tag == 0x57 || tag == 0x5F24 || tag == 0x5F34)) {
            // Card values as a chip holds them: packed digits, an odd count filled with F.
            std::string digits = tag == 0x5A   ? c->pan
                                 : tag == 0x57 ? c->pan + "D" + c->expiry.substr(0, 4) + c->serviceCode + "00000"
                                 : tag == 0x5F24 ? c->expiry.substr(0, 4) + "31"
                                                 : "01";
            // For a 16-digit PAN, tag 57 has 16 + 1 + 4 + 3 + 5 = 29 digits; the F makes 30, or 15
            // bytes.
            if (digits.size() % 2) digits += "F";
            auto packed = crypto::hexDecode(digits);
            if (tag > 0xFF) tlv.push_back(static_cast<uint8_t>(tag >> 8));
            tlv.push_back(static_cast<uint8_t>(tag));
            tlv.push_back(static_cast<uint8_t>(packed ? packed->size() : 0));
            if (packed) tlv.insert(tlv.end(), packed->begin(), packed->end());
          }
        }
        Bytes p;
        putBcd(p, static_cast<long>(tlv.size()), 2);
        p.insert(p.end(), tlv.begin(), tlv.end());
        return ok(p);
      }
      return ok();
    case 0xE1: {
      if (id == 0x01) emvConfigSet_ = true;
      if (id == 0x03) aids_.push_back(d);
      if (id == 0x06 && needsParameters_) {
        // A kernel that keeps its parameters takes a CA public key only when its check value is
        // the SHA-1 of RID, index, modulus and exponent.
        std::map<int, Bytes> tags;
        for (size_t at = 0; at < d.size();) {
          int tag = d[at++];
          // Five set low bits mean that the tag goes on in a second byte, so 9F 06 is one tag.
          if ((tag & 0x1F) == 0x1F && at < d.size()) tag = tag << 8 | d[at++];
          if (at >= d.size()) return code(0xE106);
          size_t n = d[at++];
          // 81 announces a length in the next byte, needed from 128 up: a 248-byte modulus has
          // length 81 F8.
          if (n == 0x81 && at < d.size()) n = d[at++];
          if (at + n > d.size()) return code(0xE106);
          tags[tag] = Bytes(d.begin() + static_cast<long>(at), d.begin() + static_cast<long>(at + n));
          at += n;
        }
        Bytes keyData;
        // The order of this list is the order of the hash input, so it must not be changed.
        for (int tag : {0x9F06, 0x9F22, 0xDF02, 0xDF04}) {
          if (!tags.count(tag)) return code(0xE106);
          keyData.insert(keyData.end(), tags[tag].begin(), tags[tag].end());
        }
        if (!tags.count(0xDF03) || crypto::sha1(keyData) != tags[0xDF03]) return code(0xE106);
        // RID and index together name a key, so loading the same one again replaces it, while
        // capkUpdates_ still counts the load.
        Bytes id5 = tags[0x9F06];
        id5.insert(id5.end(), tags[0x9F22].begin(), tags[0x9F22].end());
        capks_[id5] = tags[0xDF02];
        ++capkUpdates_;
      }
      return ok();
    }
    case 0x0A: {
      const std::pair<int, int> group{d.size() > 0 ? d[0] : 0, d.size() > 1 ? d[1] : 0};
      switch (id) {
        case 0x01:
          // The main key's entry goes too, yet cardKey then falls back to the copy in identity_.
          keys_.clear();
          return ok();
        case 0x02:
          return keys_.erase(group) ? ok() : code(0x0A02);
        case 0x03:
        case 0x04: {
          const size_t lenAt = id == 0x03 ? 2 : 3;
          if (d.size() <= lenAt || (d[lenAt] != 8 && d[lenAt] != 16) || d.size() < lenAt + 1 + d[lenAt])
            return code(0x0A04);
          Bytes k(d.begin() + static_cast<long>(lenAt + 1), d.begin() + static_cast<long>(lenAt + 1 + d[lenAt]));
          // Only 03 stores the key; 04 makes the same length checks and leaves the keys as they
          // were.
          if (id == 0x03) keys_[group] = k;
          return ok();
        }
        case 0x05:
          // A group must hold a key before it can be chosen. The choice decides what cardKey
          // returns for later encryption, MAC and PIN commands.
          if (!keys_.count(group)) return code(0x0A02);
          currentGroup_ = group;
          return ok();
        case 0x06:
          return ok({static_cast<uint8_t>(currentGroup_.first), static_cast<uint8_t>(currentGroup_.second)});
        case 0x07:
          return ok({static_cast<uint8_t>(keys_.count(group) ? 1 : 0)});
        case 0x08: {
          Bytes p;
          putBcd(p, static_cast<long>(keys_.size()), 4);
          return ok(p);
        }
        case 0x09:
          return ok({0, 0, 0, 0});
        case 0x0A:
          return ok();
        case 0x0B: {
          Bytes p = {0x0A};
          // FFFF and the 16 digits pack into 10 bytes, which is the length 0A sent ahead of them.
          auto ksn = crypto::hexDecode("FFFF" + identity_.psam);
          if (ksn) p.insert(p.end(), ksn->begin(), ksn->end());
          return ok(p);
        }
      }
      break;
    }
  }
  // Unknown types and ids end here with the type in the high byte and FF in the low one: 0B 0C
  // answers 0BFF. They are refused at once and never wait.
  return code(static_cast<uint16_t>(type << 8 | 0xFF));
}

// ---------------------------------------------------------------------------------------------
// Loopback link

SimArqLink::SimArqLink(SimArqReader& reader) : reader_(reader) {
  // The link keeps a reference, so the reader must outlive it. The sink itself captures nothing of
  // the link and delivers to the shared receiver.
  reader_.setSink([](std::vector<Bytes> pieces, platform::Duration delay) {
    for (auto& piece : pieces) {
      // Each piece is posted on its own, so the receiver gets the cuts as separate deliveries.
      // Posting also keeps the receiver from being called from inside the reader, where mutex_ is
      // held.
      auto deliver = [piece = std::move(piece)] { zf200::DataReceiver::sharedInstance()->onArqDataReceived(piece); };
      if (delay > platform::Duration::zero())
        platform::RunLoop::main().postDelayed(delay, std::move(deliver));
      else
        platform::RunLoop::main().post(std::move(deliver));
    }
  });
}

int SimArqLink::_arq_send_frame(const uint8_t* frame, int len) {
  if (!frame || len <= 0) return 0;
  reader_.handleFrame(Bytes(frame, frame + len));
  // Reports the bytes as sent whatever the reader makes of them; a bad frame shows only by the
  // missing reply.
  return len;
}

}  // namespace lumo::sim
