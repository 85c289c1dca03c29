/*
 * Simulates a card reader behind a Bluetooth LE serial module: written bytes are gathered into
 * checked frames, and replies go back as notifications. A read command opens a transaction that
 * waits for a card and, in most cases, a PIN; it ends with a final reply, a timeout, a cancel or a
 * lost link. The transaction, the waiting state and a generation count are guarded by one mutex,
 * and the count lets a timer from an earlier wait see that it is out of date. Replies are built
 * with the mutex held and sent after it is released, because send takes it again.
 */
#include "sim/readers/ovrin/SimOvrinBtReader.h"

#include <algorithm>
#include <cstdio>

#include "platform/core/RunLoop.h"
#include "platform/crypto/Crypto.h"
#include "sim/readers/SimRadioKinds.h"
#include "sim/readers/SimReaderState.h"
#include "sim/readers/integrated/EmvCardBlock.h"
#include "sim/readers/ovrin/OvrinCardCrypto.h"

namespace lumo::sim {

namespace ble = platform::ble;
namespace crypto = platform::crypto;

namespace {

using Bytes = std::vector<uint8_t>;

const char* const kWaitKey = "ovrin-bt-wait";

// Commands come in on write and replies go out on notify; airPatch is a separate channel for the
// module's own settings. The parsed values are used without a check, so the texts must stay valid
// UUIDs.
struct OvBtGatt {
  ble::UUID deviceInfo = ble::UUID::from16(0x180A);
  ble::UUID service = *ble::UUID::fromString("49535343-FE7D-4AE5-8FA9-9FAFD205E455");
  ble::UUID write = *ble::UUID::fromString("49535343-8841-43F4-A8D4-ECBE34729BB3");
  ble::UUID notify = *ble::UUID::fromString("49535343-1E4D-4BD9-BA61-23C647249616");
  ble::UUID parameters = *ble::UUID::fromString("49535343-6DAA-4D02-ABF6-19569ACA69FE");
  ble::UUID airPatch = *ble::UUID::fromString("49535343-ACA3-481C-91EC-D85E28A60318");
};
// Built at the first call and shared from then on; C++ makes that first construction safe between
// threads.
const OvBtGatt& gatt() {
  static const OvBtGatt g;
  return g;
}

uint8_t ovBtXor(const Bytes& b) {
  uint8_t x = 0;
  for (uint8_t v : b) x ^= v;
  return x;
}

void put(Bytes& out, const Bytes& part) {
  out.insert(out.end(), part.begin(), part.end());
}
// The length is a single byte, so the part must stay below 256 bytes.
void putLv(Bytes& out, const Bytes& part) {
  out.push_back(static_cast<uint8_t>(part.size()));
  put(out, part);
}
Bytes ovBtText(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

// Digits packed two to a byte, an odd count filled with F.
Bytes packedDigits(std::string digits) {
  if (digits.size() % 2) digits.push_back('F');
  return crypto::hexDecode(digits).value_or(Bytes{});
}

// Rounds up to whole 8-byte cipher blocks: 13 bytes become 16, while 16 bytes and an empty input
// stay as they are.
Bytes zeroFilled(Bytes b) {
  b.resize((b.size() + 7) / 8 * 8, 0x00);
  return b;
}

// Track 2 as the card carries it: PAN D YYMM service code, filled with F to 24 bytes.
Bytes trackTwo(const TestCard& card) {
  // D is itself a hex digit, so the separator packs like the others. A 16-digit number gives 16 +
  // 1 + 4 + 3 + 5 = 29 characters, and 19 F's bring it to 48, which is 24 bytes.
  std::string t =
      card.pan + "D" + card.expiry + (card.serviceCode.empty() ? "201" : card.serviceCode) + "00000";
  t.resize(48, 'F');
  return crypto::hexDecode(t).value_or(Bytes(24, 0xFF));
}

}  // namespace

// Decodes the three values first and then checks them one by one, so the message names the first
// bad one. The error pointer may be null.
std::optional<OvrinBtReaderIdentity> OvrinBtReaderIdentity::fromEntry(const ReaderEntry& entry,
                                                                      std::string* error) {
  auto bad = [&](const std::string& what) -> std::optional<OvrinBtReaderIdentity> {
    if (error) *error = "reader \"" + entry.name + "\": " + what;
    return std::nullopt;
  };
  if (entry.family != SimOvrinBtReader::kFamily) return bad("not an Ovrin Bluetooth reader");
  auto psam = crypto::hexDecode(entry.psam);
  auto serial = crypto::hexDecode(entry.raw.getString("hardwareSerial"));
  auto key = crypto::hexDecode(entry.raw.getString("mainKey"));
  if (!psam || psam->size() != 8) return bad("\"psam\" must be 16 hex digits");
  if (!serial || serial->size() != 10) return bad("\"hardwareSerial\" must be 20 hex digits");
  if (!key || key->size() != 16) return bad("\"mainKey\" must be 32 hex digits");
  return OvrinBtReaderIdentity{entry.name, *psam, *serial, *key};
}

SimOvrinBtReader::SimOvrinBtReader(OvrinBtReaderIdentity identity, std::vector<TestCard> cards)
    : identity_(std::move(identity)), cards_(std::move(cards)) {
  // settingWord reads this pair high byte first, as 0x0010, until the phone stores another value
  // with module command 0x09. The entry has to exist from the start because settingWord looks it
  // up with at, which throws for a missing key.
  memory_[0xD97E] = {0x00, 0x10};  // the module leaves the factory with the wrong setting
}

// A wait timer holds a bare pointer to this reader, so it must be cancelled before the reader is
// gone.
SimOvrinBtReader::~SimOvrinBtReader() {
  platform::RunLoop::main().cancel(this);
}

// Registers the first valid entry and passes over invalid ones before it. The factory keeps its
// own copies of the identity and the cards, so it does not depend on the file, and the readers it
// makes share no state through them.
void SimOvrinBtReader::registerRadioKind(const ReaderFile& file) {
  for (const auto& entry : file.readers) {
    auto identity = OvrinBtReaderIdentity::fromEntry(entry);
    if (!identity) continue;
    auto cards = file.cards;
    SimRadioKinds::add(
        kKind, "the Ovrin Bluetooth reader (transparent UART module)",
        [identity = *identity, cards] { return std::make_shared<SimOvrinBtReader>(identity, cards); });
    return;
  }
}

void SimOvrinBtReader::setFault(Fault fault) {
  std::lock_guard lock(mutex_);
  fault_ = fault;
}

// Kind 5 makes a swipe for 02 A0 answer at once with an encrypted block and no PIN step; the kind
// is also reported in the reply to 09 1B.
void SimOvrinBtReader::setDeviceKind(int kind) {
  std::lock_guard lock(mutex_);
  deviceKind_ = kind;
}

int SimOvrinBtReader::deviceKind() const {
  std::lock_guard lock(mutex_);
  return deviceKind_;
}

SimOvrinBtReader::Waiting SimOvrinBtReader::waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_;
}

std::vector<SimOvrinBtReader::Bytes> SimOvrinBtReader::receivedCommands() const {
  std::lock_guard lock(mutex_);
  return received_;
}

uint16_t SimOvrinBtReader::settingWord() const {
  std::lock_guard lock(mutex_);
  const auto& w = memory_.at(0xD97E);
  return static_cast<uint16_t>(w[0] << 8 | w[1]);
}

// The check byte is the XOR of everything before it, head and length included. A 6-byte payload
// makes a frame of 3 + 6 + 1 = 10 bytes.
SimOvrinBtReader::Bytes SimOvrinBtReader::frame(const Bytes& payload) {
  Bytes out{0x6D, static_cast<uint8_t>(payload.size() >> 8), static_cast<uint8_t>(payload.size() & 0xFF)};
  put(out, payload);
  out.push_back(ovBtXor(out));
  return out;
}

// Derives a key from the main key, a 4-byte random and the first six hex digits of the serial.
// Random 01 02 03 04 and serial 112233 give 01 02 03 04 FF 11 22 33, followed by the complement FE
// FD FC FB 00 EE DD CC; these 16 bytes encrypted under the main key are the session key. Inputs of
// the wrong size give nothing.
std::optional<SimOvrinBtReader::Bytes> SimOvrinBtReader::sessionKey(const Bytes& mainKey, const Bytes& random,
                                                                    const std::string& serial) {
  if (mainKey.size() != 16 || random.size() != 4 || serial.size() < 6) return std::nullopt;
  auto s = crypto::hexDecode(serial.substr(0, 6));
  if (!s) return std::nullopt;
  Bytes d = random;
  d.push_back(0xFF);
  put(d, *s);
  for (size_t i = 0; i < 8; ++i) d.push_back(static_cast<uint8_t>(~d[i]));
  return crypto::tdesEcbEncrypt(mainKey, d);
}

// ---- GATT ----

std::vector<ble::SimService> SimOvrinBtReader::gattTable() const {
  const auto& g = gatt();
  std::vector<ble::SimCharacteristic> info;
  // All eight are offered as readable; onRead has a text for the first six, and the last two read
  // as empty.
  for (uint16_t c : {0x2A29, 0x2A24, 0x2A25, 0x2A27, 0x2A26, 0x2A28, 0x2A23, 0x2A2A})
    info.push_back({ble::UUID::from16(c), ble::kPropertyRead});
  return {{g.deviceInfo, info},
          {g.service,
           {{g.write, static_cast<uint8_t>(ble::kPropertyWrite | ble::kPropertyWriteWithoutResponse)},
            {g.notify, ble::kPropertyNotify},
            {g.parameters, static_cast<uint8_t>(ble::kPropertyRead | ble::kPropertyWrite)},
            {g.airPatch, static_cast<uint8_t>(ble::kPropertyWrite | ble::kPropertyNotify)}}}};
}

SimOvrinBtReader::Bytes SimOvrinBtReader::onRead(const ble::UUID& c) {
  if (c == gatt().parameters) return {0x00, 0x18, 0x00, 0x28, 0x00, 0x00, 0x00, 0x90, 0x01};
  // Keeps the two index reads below within a 16-bit UUID; any longer one that is not the
  // parameters characteristic reads as empty.
  if (c.data().size() != 2) return {};
  switch (c.data()[0] << 8 | c.data()[1]) {
    case 0x2A29:
      return ovBtText("Ovrin");
    case 0x2A24:
      return ovBtText("OV-BT");
    case 0x2A25:
      return ovBtText(crypto::hexEncode(identity_.hardwareSerial));
    case 0x2A27:
      return ovBtText(kHardwareRevision);
    case 0x2A26:
      return ovBtText(kFirmwareRevision);
    case 0x2A28:
      return ovBtText("1.0");
    default:
      return {};
  }
}

void SimOvrinBtReader::notifyAir(const Bytes& event) {
  notify(gatt().airPatch, event);
}

// Serves two channels. On airPatch the first byte is a module command, and the event sent back
// starts with 00 for done or 01 for refused, followed by that command. On write the bytes are a
// stream of card commands. Writes to other characteristics are ignored.
void SimOvrinBtReader::onWrite(const ble::UUID& c, const Bytes& data, bool) {
  if (silenced()) return;
  if (c == gatt().airPatch) {
    if (data.empty()) return;
    switch (data[0]) {
      case 0x03:
        notifyAir({0x00, 0x03});
        break;
      case 0x24: {
        // 23 is the smallest MTU that Bluetooth LE allows. The value goes out high byte first, so
        // 185 is sent as 00 B9.
        const int m = std::max(mtu(), 23);
        notifyAir({0x00, 0x24, static_cast<uint8_t>(m >> 8), static_cast<uint8_t>(m & 0xFF), 0x05});
        break;
      }
      case 0x08: {
        if (data.size() < 4) return;
        const uint16_t at = static_cast<uint16_t>(data[1] << 8 | data[2]);
        Bytes value;
        {
          std::lock_guard lock(mutex_);
          value = memory_.count(at) ? memory_[at] : Bytes{};
        }
        // Gives the length asked for, up to 16 bytes. Whatever is not stored reads as zeros, so an
        // address never written looks like a run of zeros.
        value.resize(std::min<size_t>(data[3], 16), 0x00);
        Bytes event{0x00, 0x08, data[1], data[2], static_cast<uint8_t>(value.size())};
        put(event, value);
        notifyAir(event);
        break;
      }
      case 0x09:
      case 0x0B: {
        // The fourth byte announces how many value bytes follow; a write with fewer is refused and
        // changes nothing.
        if (data.size() < 4 || data.size() < 4u + data[3]) {
          notifyAir({0x01, data[0]});
          return;
        }
        // 0x0B passes the same length check and gets the same kind of acknowledgement, but stores
        // nothing.
        if (data[0] == 0x09) {
          std::lock_guard lock(mutex_);
          memory_[static_cast<uint16_t>(data[1] << 8 | data[2])] =
              Bytes(data.begin() + 4, data.begin() + 4 + data[3]);
        }
        notifyAir({0x00, data[0]});
        break;
      }
      default:
        break;
    }
    return;
  }
  if (c != gatt().write) return;
  std::vector<Bytes> commands;
  {
    std::lock_guard lock(mutex_);
    // One frame may be spread over several writes and one write may hold several frames, so bytes
    // collect here until a frame is complete. An incomplete frame stays for the next write.
    put(inbox_, data);
    while (!inbox_.empty()) {
      // Without the head byte in front the frame boundaries are lost. The whole buffer is dropped;
      // no later head is searched for, so a good frame behind stray bytes is lost too.
      if (inbox_[0] != 0x4D) {
        inbox_.clear();
        break;
      }
      if (inbox_.size() < 3) break;
      const size_t n = static_cast<size_t>(inbox_[1]) << 8 | inbox_[2];
      // The 4 extra bytes are the head, the two length bytes and the check byte: a payload of 6
      // needs 10 bytes.
      if (inbox_.size() < n + 4) break;
      Bytes whole(inbox_.begin(), inbox_.begin() + static_cast<std::ptrdiff_t>(n + 4));
      inbox_.erase(inbox_.begin(), inbox_.begin() + static_cast<std::ptrdiff_t>(n + 4));
      // The frame has already left the inbox, so skipping it lets the loop go on with the one
      // behind it.
      if (ovBtXor(Bytes(whole.begin(), whole.end() - 1)) != whole.back())
        continue;  // a spoilt frame is ignored
      commands.emplace_back(whole.begin() + 3, whole.end() - 1);
    }
  }
  for (const auto& payload : commands) {
    std::optional<Bytes> answer;
    bool final = true;
    {
      std::lock_guard lock(mutex_);
      received_.push_back(payload);
      answer = answerLocked(payload);
      // Index 3 is the status. 0x80 just says that the reader is waiting, so it does not count as
      // final and an armed fault is saved for the reply that ends the read.
      final = answer && answer->size() > 3 && (*answer)[3] != 0x80;
    }
    if (answer) send(*answer, final);
  }
}

// Ends the read without a reply, and raising the generation makes its timer do nothing. The fault,
// the device kind and the module's memory outlast the link.
void SimOvrinBtReader::onDisconnected() {
  std::lock_guard lock(mutex_);
  inbox_.clear();
  waiting_ = Waiting::None;
  txn_.reset();
  ++waitGeneration_;
}

// Puts the status at index 3, where onWrite and present look to tell interim replies from final
// ones. The length is high byte first: 258 data bytes give 01 02.
SimOvrinBtReader::Bytes SimOvrinBtReader::reply(uint8_t cls, uint8_t sub, uint8_t status,
                                                const Bytes& data) const {
  Bytes p{0x00,
          cls,
          sub,
          status,
          static_cast<uint8_t>(data.size() >> 8),
          static_cast<uint8_t>(data.size() & 0xFF)};
  put(p, data);
  return p;
}

// Returns nothing, and so sends nothing, if the header is short, does not start with zero or
// announces more data than came. Bytes beyond the announced length are ignored. A command it does
// not know is answered with 0xF2.
std::optional<SimOvrinBtReader::Bytes> SimOvrinBtReader::answerLocked(const Bytes& payload) {
  if (payload.size() < 6 || payload[0] != 0x00) return std::nullopt;
  const uint8_t cls = payload[1], sub = payload[2], timeout = payload[3];
  const size_t len = static_cast<size_t>(payload[4]) << 8 | payload[5];
  if (payload.size() < 6 + len) return std::nullopt;
  const Bytes data(payload.begin() + 6, payload.begin() + 6 + static_cast<std::ptrdiff_t>(len));
  switch (cls << 8 | sub) {
    case 0x0200:
    case 0x0280: {
      Bytes d = identity_.psam;
      put(d, identity_.hardwareSerial);
      return reply(cls, sub, 0x00, d);
    }
    case 0x0300:
    case 0x02A0: {
      // The sub code is kept as the transaction's command: 0x00 for a plain card number, 0xA0 for
      // a payment read. Later steps choose the form of the reply by it.
      Transaction t;
      t.cls = cls;
      t.command = sub;
      t.timeoutSeconds = timeout;
      if (sub == 0xA0) {
        // mode, control mode (4), date and time (7), three key indexes, random, cash, TLV, append.
        size_t p = 15;
        // The fixed fields before this point take 1 + 4 + 7 + 3 = 15 bytes. A field whose length
        // runs past the data makes the read fail and leaves p where it was.
        auto lv = [&](Bytes& out) {
          if (p >= data.size() || p + 1 + data[p] > data.size()) return false;
          out.assign(data.begin() + static_cast<std::ptrdiff_t>(p + 1),
                     data.begin() + static_cast<std::ptrdiff_t>(p + 1 + data[p]));
          p += 1 + data[p];
          return true;
        };
        Bytes cash, tlv, append;
        // The fields have no tags, so they must be read in this order; the TLV field is read just
        // to get past it. The first one is stored as the serial from which the session keys are
        // derived. On failure a read already open is left as it was.
        if (!lv(t.serial) || !lv(cash) || !lv(tlv) || !lv(append)) return reply(cls, sub, 0x02);
        t.amount.assign(cash.begin(), cash.end());
        t.orderId.assign(append.begin(), append.end());
      }
      // Replaces a read that is still open; the old one gets no closing reply, and armWait puts
      // its timer out of date.
      txn_ = t;
      waiting_ = Waiting::Card;
      armWait(timeout);
      return reply(cls, sub, 0x80);
    }
    case 0x0907:
      txn_.reset();
      waiting_ = Waiting::None;
      // The timer of the stopped wait may still fire; the new count makes it return without
      // sending anything.
      ++waitGeneration_;
      return reply(cls, sub, 0x00);
    case 0x091B: {
      // Kind, flags (hardware serial, PSAM number), the serial, the PSAM with 90 00, key states.
      Bytes d{static_cast<uint8_t>(deviceKind_), 0x00, 0x41, 0x00};
      putLv(d, identity_.hardwareSerial);
      // This length covers the two bytes 90 00 as well as the number: 2 + 8 = 10 for an 8-byte
      // PSAM number.
      d.push_back(static_cast<uint8_t>(identity_.psam.size() + 2));
      d.push_back(0x90);
      d.push_back(0x00);
      put(d, identity_.psam);
      d.push_back(0x0F);
      return reply(cls, sub, 0x00, d);
    }
    // Acknowledged, with no effect on the reader's state.
    case 0x0926:
    case 0x0210:
      return reply(cls, sub, 0x00);
    default:
      return reply(cls, sub, 0xF2);
  }
}

// Starts the timeout of a wait; the caller holds the mutex, while the timer's own code runs later
// on the main loop and takes it there. A timeout of 0 is raised to one second.
void SimOvrinBtReader::armWait(int seconds) {
  const uint64_t generation = ++waitGeneration_;
  platform::RunLoop::main().postDelayed(
      platform::seconds(std::max(seconds, 1)),
      [this, generation] {
        Bytes answer;
        {
          std::lock_guard lock(mutex_);
          // If a card wait has generation 1 and the swipe starts a PIN wait with generation 2, the
          // first timer finds 2 here and stops. Without this test it would cut the PIN entry
          // short.
          if (generation != waitGeneration_ || !txn_) return;
          answer = reply(txn_->cls, txn_->command, 0x01);
          txn_.reset();
          waiting_ = Waiting::None;
        }
        send(answer, true);
      },
      this, kWaitKey);
}

// A xorshift generator: the same starting state gives the same bytes, which makes runs repeatable.
// The state must not be zero, because it would stay zero for good.
SimOvrinBtReader::Bytes SimOvrinBtReader::randomBytes(size_t n) {
  Bytes out;
  for (size_t i = 0; i < n; ++i) {
    randomState_ ^= randomState_ << 13;
    randomState_ ^= randomState_ >> 17;
    randomState_ ^= randomState_ << 5;
    out.push_back(static_cast<uint8_t>(randomState_ >> 8));
  }
  return out;
}

// Needs an open transaction with its card set. A plain card read returns the number alone. For a
// payment read it encrypts the card data and the PIN block, computes a MAC over them and lays
// everything out in the long form, which differs between chip and swipe.
SimOvrinBtReader::Bytes SimOvrinBtReader::finalReplyLocked(const std::string& pinDigits) {
  const Transaction& t = *txn_;
  const TestCard& card = *t.card;
  if (t.command == 0x00) return reply(t.cls, t.command, 0x00, ovBtText(card.pan));

  const std::string serial = crypto::hexEncode(t.serial);
  const Bytes& key = identity_.mainKey;
  // Every part is encrypted under a key of its own, made from a fresh random. That random is sent
  // right behind the part, since the receiver needs it to derive the same key.
  auto part = [&](Bytes& random) {
    random = randomBytes(4);
    return sessionKey(key, random, serial).value_or(Bytes(16, 0));
  };
  Bytes dataRandom, pinRandom, macRandom, panRandom;
  const Bytes dataKey = part(dataRandom), pinKey = part(pinRandom), macKey = part(macRandom);

  // PIN: ISO 9564 format 0 with the card number.
  std::string pinText =
      "0" + std::string(1, "0123456789ABC"[std::min<size_t>(pinDigits.size(), 12)]) + pinDigits;
  // The second character is the PIN's length as a hex digit: 1234 becomes 041234 followed by ten
  // F's, which is 8 bytes.
  pinText.resize(16, 'F');
  Bytes pinBlock = crypto::hexDecode(pinText).value_or(Bytes(8, 0));
  // Takes the twelve digits before the last one, as the format leaves out the check digit: digits
  // 4 to 15 of a 16-digit number.
  const std::string panDigits =
      card.pan.size() >= 13 ? card.pan.substr(card.pan.size() - 13, 12) : "000000000000";
  const Bytes panField = *crypto::hexDecode("0000" + panDigits);
  for (size_t i = 0; i < 8; ++i) pinBlock[i] ^= panField[i];
  pinBlock = crypto::tdesEcbEncrypt(pinKey, pinBlock).value_or(Bytes(8, 0));

  Bytes encData;
  Bytes encPan;
  if (t.chip) {
    Bytes plain;
    const std::string t2 = crypto::hexEncode(trackTwo(card));
    // The length counts hex digits and not bytes, so the 24 bytes of track 2 are announced as 48,
    // or 0x30.
    plain.push_back(static_cast<uint8_t>(t2.size()));
    put(plain, *crypto::hexDecode(t2));
    // The card's kernel data: its cryptogram over the amount, the serial and its ATC.
    long long fen = 0;
    // Takes just the digits, so 12.34 reads as 1234, and stops at twelve nines, the most that a
    // 12-digit EMV amount can hold. The cap also keeps the multiplication from overflowing.
    for (char c : t.amount)
      if (c >= '0' && c <= '9') fen = std::min(fen * 10 + (c - '0'), 999999999999LL);
    const Bytes f55 = emvcard::kernelFieldFiftyFive(
        card, fen, serial, SimReaderState::shared().nextAtc(card.pan), crypto::hexEncode(identity_.psam));
    // Again a count of hex digits, here in two bytes: a field of 130 bytes is announced as 260, or
    // 01 04.
    const size_t hexDigits = f55.size() * 2;
    plain.push_back(static_cast<uint8_t>(hexDigits >> 8));
    plain.push_back(static_cast<uint8_t>(hexDigits & 0xFF));
    put(plain, f55);
    encData = crypto::tdesEcbEncrypt(dataKey, zeroFilled(plain)).value_or(Bytes{});
    // The length is in digits, so the padding can be told from the number: 19 digits make 0x13 and
    // 10 packed bytes, filled with zeros to 16.
    Bytes panPlain{static_cast<uint8_t>(card.pan.size())};
    put(panPlain, packedDigits(card.pan));
    const Bytes panKey = part(panRandom);
    encPan = crypto::tdesEcbEncrypt(panKey, zeroFilled(panPlain)).value_or(Bytes{});
  } else {
    // trackTwo already returns 24 bytes, three whole cipher blocks, so no filling is needed.
    encData = crypto::tdesEcbEncrypt(dataKey, trackTwo(card)).value_or(Bytes{});
  }
  // The expiry goes out without a length, so it must be exactly four characters or the fields
  // behind it would shift.
  const std::string expiry = card.expiry.size() == 4 ? card.expiry : "0000";

  // MAC: over the data, its random, the PIN block, its random, the identity and the order id.
  Bytes identity = identity_.hardwareSerial;
  put(identity, identity_.psam);
  Bytes macInput = encData;
  // The order of the parts is fixed, because the receiver has to rebuild the same input to check
  // the MAC.
  for (const Bytes* b : {&dataRandom, &pinBlock, &pinRandom, &identity}) put(macInput, *b);
  put(macInput, ovBtText(t.orderId));
  // XORs the input, filled to whole blocks, into a single 8-byte block, which is then encrypted
  // once under the MAC key.
  Bytes fold(8, 0);
  macInput = zeroFilled(macInput);
  for (size_t i = 0; i < macInput.size(); ++i) fold[i % 8] ^= macInput[i];
  Bytes mac = crypto::tdesEcbEncrypt(macKey, fold).value_or(Bytes(8, 0));
  // Four bytes of the result are kept and the 4-byte random is added, which makes the 8 that the
  // length byte before the MAC announces.
  mac.resize(4);
  put(mac, macRandom);

  // The long form: flags A (no PAN block, MAC), B (card number, PSAM, hardware serial), C (expiry,
  // track length as it is, and for chip cards the encrypted card number); card type.
  Bytes d{0x22, 0x38, static_cast<uint8_t>(t.chip ? 0x54 : 0x14), 0x00,
          static_cast<uint8_t>(t.chip ? 0x01 : 0x00)};
  if (t.chip) {
    d.push_back(0x00);
    // The random is counted in the length: 16 encrypted bytes and 4 of random are announced as 20,
    // or 0x14.
    Bytes withRandom = encPan;
    put(withRandom, panRandom);
    putLv(d, withRandom);
  }
  putLv(d, ovBtText(card.pan));
  if (t.chip) {
    d.push_back(0x00);  // no track block
  } else {
    Bytes track = encData;
    put(track, dataRandom);
    putLv(d, track);
  }
  put(d, ovBtText(expiry));
  Bytes pinPart = pinBlock;
  put(pinPart, pinRandom);
  putLv(d, pinPart);
  if (t.chip) {
    put(d, {0x00, 0x00});
    putLv(d, {0x01});
    put(d, {0x1E, 0x03, 0x00});  // CVM: PIN checked online
    // Card data with field 55 can pass 255 bytes, so this part has a two-byte length, again with
    // the random counted in.
    Bytes chipData = encData;
    put(chipData, dataRandom);
    d.push_back(static_cast<uint8_t>(chipData.size() >> 8));
    d.push_back(static_cast<uint8_t>(chipData.size() & 0xFF));
    put(d, chipData);
  }
  putLv(d, identity_.psam);
  putLv(d, identity_.hardwareSerial);
  d.push_back(0x08);
  put(d, mac);
  return reply(t.cls, t.command, 0x00, d);
}

// The reply of device kind 5 to a swipe, with no PIN and no long form. One random serves for two
// keys: the track key is derived from it and the MAC key from its complement, so 4 random bytes
// are enough for both.
SimOvrinBtReader::Bytes SimOvrinBtReader::blockReplyLocked() {
  const Transaction& t = *txn_;
  const TestCard& card = *t.card;
  // The random's length is 7 less the serial's: a 3-byte serial gives the 4 bytes the keys take.
  if (t.serial.size() != 3) return reply(t.cls, t.command, 0xFC);
  const std::string serial = crypto::hexEncode(t.serial);
  const Bytes random = randomBytes(4);
  Bytes complement = random;
  for (auto& b : complement) b = static_cast<uint8_t>(~b);
  const Bytes trackKey = sessionKey(identity_.mainKey, random, serial).value_or(Bytes(16, 0));
  const Bytes macKey = sessionKey(identity_.mainKey, complement, serial).value_or(Bytes(16, 0));
  const std::string track =
      OvrinCardCrypto::track2(card.pan, card.expiry, card.serviceCode.empty() ? "201" : card.serviceCode);
  const Bytes block = OvrinCardCrypto::encryptTrack(track, trackKey).value_or(Bytes{});
  // Ties the encrypted track to this payment: the order id, then the serial that came with the
  // command.
  Bytes binding = ovBtText(t.orderId);
  put(binding, t.serial);
  const Bytes mac = OvrinCardCrypto::mac(binding, block, {}, macKey);

  // Flags A: random after the block (7 - random length), MAC, track lengths, no PAN block.
  Bytes d{0x2B, 0x00, 0x00, 0x00, 0x00};
  // Block and random share one length byte, so the receiver splits off the last four bytes by the
  // rule given above.
  Bytes withRandom = block;
  put(withRandom, random);
  putLv(d, withRandom);
  // The middle byte is the length of the track before encryption.
  put(d, {0x00, static_cast<uint8_t>(track.size()), 0x00});
  put(d, ovBtText(card.expiry.size() == 4 ? card.expiry : "0000"));
  putLv(d, ovBtText(card.pan));
  putLv(d, identity_.hardwareSerial);
  // The MAC comes last and has no length byte of its own.
  put(d, mac);
  return reply(t.cls, t.command, 0x00, d);
}

// Frames a reply, applies a fault and sends it in pieces. Call it without the mutex, which it
// takes for a final reply.
void SimOvrinBtReader::send(const Bytes& payload, bool final) {
  Fault fault = Fault::None;
  if (final) {
    std::lock_guard lock(mutex_);
    // Takes the fault and leaves None behind, so it spoils one final reply. Interim replies do not
    // reach this and leave it armed.
    std::swap(fault, fault_);
  }
  Bytes body = payload;
  if ((fault == Fault::Status0E || fault == Fault::Status81) && body.size() >= 6) {
    // Keeps the command's class and sub but drops the data, so the phone sees a proper refusal of
    // its own command.
    body = reply(payload[1], payload[2], fault == Fault::Status0E ? 0x0E : 0x81);
  }
  if (fault == Fault::Silent) return;
  Bytes out = frame(body);
  if (fault == Fault::BadCheck) out.back() ^= 0x5A;
  if (fault == Fault::Overlong) out.push_back(0x00);
  // A notification carries the MTU less 3 bytes of ATT header, and at least 20. With an MTU of 185
  // a 400-byte frame goes out as 182, 182 and 36 bytes.
  const size_t chunk = static_cast<size_t>(std::max(mtu() - 3, 20));
  for (size_t at = 0; at < out.size(); at += chunk) {
    notify(gatt().notify, Bytes(out.begin() + static_cast<std::ptrdiff_t>(at),
                                out.begin() + static_cast<std::ptrdiff_t>(std::min(out.size(), at + chunk))));
    if (fault == Fault::DropLinkMidReply) {
      // Links are dropped by name, so the reader first finds its own entry by comparing pointers.
      // This comes after the first piece, so a longer reply is left incomplete.
      for (const auto& info : ble::Radio::shared()->peripherals())
        if (ble::Radio::shared()->peripheral(info.name).get() == this)
          ble::Radio::shared()->dropLink(info.name);
      return;
    }
  }
}

// ---- the person at the reader ----

bool SimOvrinBtReader::offers(Act act) const {
  return act == Act::Swipe || act == Act::Insert || act == Act::Pin || act == Act::Screen;
}

bool SimOvrinBtReader::waitsFor(Act act) const {
  std::lock_guard lock(mutex_);
  if (act == Act::Swipe || act == Act::Insert) return waiting_ == Waiting::Card;
  if (act == Act::Pin) return waiting_ == Waiting::Pin;
  return act == Act::Screen;
}

// Shared by swipe and insert. With the mutex held it picks the card, builds the reply and moves
// the state on; the sending comes after. The read either ends here, for device kind 5 or a plain
// card number, or goes on to the PIN with 0x84.
SimCardReader::Result SimOvrinBtReader::present(const std::string& cardId, bool chip) {
  Bytes answer;
  std::optional<Bytes> working;  // sent before the answer
  {
    std::lock_guard lock(mutex_);
    if (waiting_ != Waiting::Card || !txn_) return {false, "the reader is not waiting for a card"};
    const TestCard* card = nullptr;
    // An empty id takes the first card. With no cards at all the loop body does not run, so front
    // is not called on an empty list.
    for (const auto& c : cards_)
      if (cardId.empty() ? &c == &cards_.front() : c.id == cardId) card = &c;
    if (!card) return {false, "no test card \"" + cardId + "\""};
    txn_->card = card;
    txn_->chip = chip;
    if (deviceKind_ == 5 && txn_->command == 0xA0) {
      // The encrypted block holds no PIN and no chip data: a swipe is answered at once, a chip
      // is worked on and fails.
      if (chip) {
        working = reply(txn_->cls, txn_->command, 0x84);
        answer = reply(txn_->cls, txn_->command, 0x86);
      } else {
        answer = blockReplyLocked();
      }
      txn_.reset();
      waiting_ = Waiting::None;
      ++waitGeneration_;
    } else if (txn_->command == 0x00) {
      answer = finalReplyLocked("");
      txn_.reset();
      waiting_ = Waiting::None;
      ++waitGeneration_;
    } else {
      waiting_ = Waiting::Pin;
      // The PIN gets the command's full timeout, and the new generation puts the card wait's timer
      // out of date.
      armWait(txn_->timeoutSeconds);
      answer = reply(txn_->cls, txn_->command, 0x84);
    }
  }
  if (working) send(*working, false);
  // 0x84 means that the read goes on, so an armed fault is kept for the reply after the PIN.
  const bool final = answer.size() > 3 && answer[3] != 0x84;
  send(answer, final);
  return {true,
          std::string(chip ? "inserted " : "swiped ") + (cardId.empty() ? "the first test card" : cardId)};
}

SimCardReader::Result SimOvrinBtReader::swipe(const std::string& card, const std::vector<std::string>&) {
  return present(card, false);
}

SimCardReader::Result SimOvrinBtReader::insert(const std::string& card, const std::vector<std::string>&) {
  return present(card, true);
}

// Wrong digits leave the wait and its timer as they are, so the PIN can be typed again. The answer
// is built before the transaction is cleared, because it is made from it.
SimCardReader::Result SimOvrinBtReader::pin(const std::string& digits) {
  Bytes answer;
  {
    std::lock_guard lock(mutex_);
    if (waiting_ != Waiting::Pin || !txn_) return {false, "the reader is not waiting for a PIN"};
    if (digits.size() < 4 || digits.size() > 12 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
      return {false, "a PIN is 4 to 12 digits"};
    answer = finalReplyLocked(digits);
    txn_.reset();
    waiting_ = Waiting::None;
    ++waitGeneration_;
  }
  send(answer, true);
  return {true, "PIN entered"};
}

// Works just while a PIN is awaited; a reader still waiting for its card refuses. The phone is
// told with status 0x0E.
SimCardReader::Result SimOvrinBtReader::cancelPin() {
  Bytes answer;
  {
    std::lock_guard lock(mutex_);
    if (waiting_ != Waiting::Pin || !txn_) return {false, "the reader is not waiting for a PIN"};
    answer = reply(txn_->cls, txn_->command, 0x0E);
    txn_.reset();
    waiting_ = Waiting::None;
    ++waitGeneration_;
  }
  send(answer, true);
  return {true, "PIN entry cancelled"};
}

// The text is worked out from the waiting state at each call, so there is no stored screen to keep
// in step. The amount appears as the phone sent it: 1234 stays 1234.
std::string SimOvrinBtReader::screen() const {
  std::lock_guard lock(mutex_);
  switch (waiting_) {
    case Waiting::Card:
      return "请刷卡或插卡";
    case Waiting::Pin:
      return txn_ && !txn_->amount.empty() ? "金额(分): " + txn_->amount + "\n请输入密码" : "请输入密码";
    default:
      return "欢迎使用";
  }
}

}  // namespace lumo::sim
