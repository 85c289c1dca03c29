// The card side of the simulated integrated reader: card check, EMV transaction, keypad, APDUs,
// PIN encryption and the CA key table (the protocol is described in SimEmvReader.h).
#include <algorithm>

#include "platform/crypto/Crypto.h"
#include "readers/rivar/link/GA_Checksum.h"
#include "sim/readers/SimReaderState.h"
#include "sim/readers/SimSwipeReader.h"
#include "sim/readers/integrated/EmvCardBlock.h"
#include "sim/readers/integrated/SimEmvReader.h"

namespace lumo::sim {

using Bytes = SimEmvReader::Bytes;
using Tlvs = std::vector<std::pair<std::string, std::string>>;
using emvcard::find;
using emvcard::hex;

namespace {

constexpr const char* kStatusOk = "00";
// These four-way outcomes go out as DF2A in the closing 0226. They share the text "00" and "01"
// with the DE status, but they belong to another field.
constexpr const char* kResultApproved = "00";
constexpr const char* kResultTerminated = "01";
constexpr const char* kResultDeclined = "02";
constexpr const char* kResultTimeOut = "03";
constexpr const char* kResultCardRemoved = "09";
// An act that names no card takes one of these two IDs, by the kind of act. cardLocked falls back
// to the first card when the ID is not there.
constexpr const char* kDefaultChipCard = "chip";
constexpr const char* kDefaultStripeCard = "good";

std::string ascii(const std::string& text) {
  return hex(Bytes(text.begin(), text.end()));
}

// Malformed hex comes back as no bytes, so the callers below handle a broken field like a missing
// one.
Bytes bytesOrEmpty(const std::string& hexText) {
  return emvcard::bytesOf(hexText).value_or(Bytes{});
}

// A time-out field: "%04d" sent as hex, so its hex text reads as the decimal seconds.
int seconds(const std::optional<std::string>& field, int fallback) {
  // More than 9 digits is no int: read whole, the number would throw out of range and end the reader.
  if (!field || field->empty() || field->size() > 9 ||
      !std::all_of(field->begin(), field->end(), [](char c) { return c >= '0' && c <= '9'; }))
    return fallback;
  // "0120" reads as 120. A field with a hex letter in it has already returned the fallback.
  return std::stoi(*field);
}

// A length the phone reads as decimal digits: "%04d" as hex.
std::string decimalField(size_t n) {
  // The modulo keeps at most four digits, so the padding count below cannot go negative. 20
  // becomes "0020".
  std::string digits = std::to_string(n % 10000);
  return std::string(4 - digits.size(), '0') + digits;
}

// The yuan text of a 12-digit amount.
std::string yuan(const std::string& amount12) {
  std::string digits = amount12;
  // Strips leading zeros but leaves at least three digits, so one stands before the point.
  // "000000012345" gives 123.45 and "000000000005" gives 0.05. With all zeros the search returns
  // npos, the minimum takes size - 3 = 9, and the text is 0.00.
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() > 3 ? digits.size() - 3 : 0));
  while (digits.size() < 3) digits.insert(0, "0");
  return digits.substr(0, digits.size() - 2) + "." + digits.substr(digits.size() - 2);
}

// The first byte of a field, or `fallback` when it is absent or empty.
int byteOf(const std::optional<std::string>& field, int fallback) {
  // The field is hex text, so "0A" yields 10. Any bytes after the first are ignored.
  const Bytes b = field ? bytesOrEmpty(*field) : Bytes{};
  return b.empty() ? fallback : b.front();
}

// The hash depends on this order of the fields. They are joined as hex text and turned into bytes
// once, and an absent field adds nothing.
std::string checksumOf(const Tlvs& key) {
  const Bytes data = bytesOrEmpty(find(key, "DF824B").value_or("") + find(key, "9F22").value_or("") +
                                  find(key, "DF824E").value_or("") + find(key, "DF824D").value_or(""));
  return hex(platform::crypto::sha1(data));
}

}  // namespace

std::string SimEmvReader::maskedPan(const std::string& pan) const {
  return emvcard::maskedPan(pan);
}

// `chip` picks the default ID but does not filter, so the card found may be of either kind. A
// named ID that is missing yields null, while an empty one falls back to the first card. The
// pointer leads into identity_.cards, so callers copy the card when they keep it.
const TestCard* SimEmvReader::cardLocked(const std::string& id, bool chip) const {
  const std::string wanted = id.empty() ? (chip ? kDefaultChipCard : kDefaultStripeCard) : id;
  for (const auto& c : identity_.cards)
    if (c.id == wanted) return &c;
  if (id.empty() && !identity_.cards.empty()) return &identity_.cards.front();
  return nullptr;
}

// Spends one KSN and leaves it in ksn_. Call it once per encrypted block and use the returned
// value both for the key and for the reply, or the phone's side would derive a different key.
Bytes SimEmvReader::nextKsnLocked() {
  ksn_ = SimReaderState::shared().nextKsn(ksn_);
  return ksn_;
}

// Keeps at most one live timer per key. Posted tasks are not withdrawn; the epoch tells a stale
// one apart. If "card" is armed as epoch 1 and armed again as epoch 2, the first task finds 2 in
// the map and returns. `fire` runs with the lock held, so it must not take the lock or send, but
// add its frames to the vector it is given.
void SimEmvReader::arm(const std::string& key, int secondsFromNow,
                       std::function<void(std::vector<Bytes>&)> fire) {
  const uint64_t epoch = ++timerEpoch_;
  timers_[key] = epoch;
  timerThread_.loop().postDelayed(platform::seconds(secondsFromNow), [this, key, epoch, fire] {
    std::vector<Bytes> out;
    {
      std::lock_guard g(mutex_);
      auto it = timers_.find(key);
      if (it == timers_.end() || it->second != epoch) return;
      // The entry goes before `fire` runs, because `fire` may disarm the same key, as
      // endTransaction does with "online", and the iterator would then be dead.
      timers_.erase(it);
      fire(out);
    }
    // Sending waits until the lock is released, as in the card acts further down.
    send(out);
  });
}

void SimEmvReader::disarm(const std::string& key) {
  // The posted task still runs at its time, but finds no entry and does nothing.
  timers_.erase(key);
}

bool SimEmvReader::handleCardCommand(const std::string& id, const Bytes& data, std::vector<Bytes>& out) {
  // Data that does not parse counts as having no fields, so the branches below run on their
  // defaults instead of failing.
  const Tlvs tlvs = emvcard::parseTlv(data).value_or(Tlvs{});
  const auto field = [&](const char* tag) { return find(tlvs, tag); };
  if (id == "8100") {  // check card
    // A new check replaces a running one. The path for a card already in the slot arms no timer,
    // so the old one has to be dropped here.
    disarm("card");
    // This clears the transaction's own amount but not presetAmount_, which an 8206 before the
    // check may have set and which 8200 will pick up.
    txn_ = Transaction{};
    txn_.orderId = field("DF21").value_or("");
    txn_.random = field("CA").value_or("");
    // A missing DF02 means that the PIN is required; the exact value "00" turns it off.
    txn_.requirePin = field("DF02").value_or("01") != "00";
    txn_.cardTimeout = seconds(field("DF60"), 120);
    post("0101", emvcard::tlv("DF0E", field("DF0E").value_or("03")), out);
    // With a chip card already in the slot the result follows the acknowledgement at once, and
    // neither a wait nor a timer starts.
    if (inserted_) {
      post("0102", emvcard::tlv("DF50", "01") + emvcard::tlv("C4", ascii(maskedPan(inserted_->pan))), out);
      return true;
    }
    step_ = Step::CardWait;
    display_ = "请刷卡或插卡";
    arm("card", txn_.cardTimeout, [this](std::vector<Bytes>& o) {
      // StripePin is included because swipe leaves this timer running: the DF60 time covers the
      // swipe and the PIN typed after it. In another step the time-out does nothing.
      if (step_ != Step::CardWait && step_ != Step::StripePin) return;
      step_ = Step::Idle;
      swiped_.reset();
      display_ = "超时";
      post("0102", emvcard::tlv("DF50", "00"), o);
    });
    return true;
  }
  if (id == "8010") {  // a cancel: DF59 names what it cancels
    const std::string cancelled = field("DF59").value_or("");
    post("0011", emvcard::tlv("DE", kStatusOk) + emvcard::tlv("DF59", cancelled), out);
    // A preset amount survives the cancel of another command, while the step below is reset
    // whatever DF59 names.
    if (cancelled == "8206") presetAmount_.clear();
    // When nothing is running, the cancel is still acknowledged and the display stays as it was.
    if (step_ != Step::Idle) {
      disarm("card");
      disarm("online");
      step_ = Step::Idle;
      swiped_.reset();
      platform::crypto::wipe(keys_);
      display_ = "已取消";
    }
    return true;
  }
  if (id == "8206") {  // the amount
    const std::string amount = field("9F02").value_or("");
    post("0207", "", out);
    // The amount was asked for with 0240, so it goes straight into the transaction. Missing
    // currency or type keeps the present value. An empty 9F02 leaves the amount empty, and
    // advanceEmv asks again.
    if (step_ == Step::Amount) {
      txn_.amount = amount;
      txn_.currency = field("5F2A").value_or(txn_.currency);
      txn_.type = field("9C").value_or(txn_.type);
      advanceEmv(out);
      return true;
    }
    // Outside the amount step the values are kept for the next 8200. Here missing fields get fixed
    // defaults, so nothing is carried over from an earlier amount.
    presetAmount_ = amount;
    presetCurrency_ = field("5F2A").value_or("0156");
    presetType_ = field("9C").value_or("00");
    // The reader now waits for enter or esc, and keyPressed sends the 0208. The other models keep
    // the amount without asking anybody.
    if (identity_.keypad() && step_ == Step::Idle) {
      step_ = Step::AmountConfirm;
      display_ = "金额: " + yuan(amount) + "\n确认请按确认键";
    }
    return true;
  }
  if (id == "8200") {  // start EMV
    post("0201", emvcard::tlv("DE", kStatusOk), out);
    // DF21 and CA of the card check stay in force unless the start command brings its own.
    if (auto v = field("DF21")) txn_.orderId = *v;
    if (auto v = field("CA")) txn_.random = *v;
    txn_.onlineTimeout = seconds(field("DF67"), txn_.onlineTimeout);
    // These flags decide where advanceEmv stops. One left set from an earlier run would skip its
    // question.
    txn_.pinDone = txn_.confirmed = txn_.applicationChosen = false;
    // The amount in the start command wins over one given before. With neither, it is cleared so
    // that advanceEmv asks for it.
    if (auto amount = field("9F02")) {
      txn_.amount = *amount;
      txn_.currency = field("5F2A").value_or("0156");
      txn_.type = field("9C").value_or("00");
    } else if (!presetAmount_.empty()) {
      txn_.amount = presetAmount_;
      txn_.currency = presetCurrency_;
      txn_.type = presetType_;
    } else {
      txn_.amount.clear();
    }
    // Counts each start, including those that end before the online request. The 16-bit counter
    // wraps from 65535 to 0.
    ++atc_;
    advanceEmv(out);
    return true;
  }
  if (id == "8114") {  // terminal time: the reader's clock is set
    post("0115", "", out);
    return true;
  }
  if (id == "820C") {  // the application chosen
    post("020D", "", out);
    // An answer that comes outside its step is acknowledged but changes nothing. The PIN,
    // confirmation and host answers below follow the same rule.
    if (step_ != Step::App) return true;
    const auto apps = inserted_ ? inserted_->raw["applications"].asArray() : std::vector<platform::Value>{};
    // The index counts from 0. The fallback -1 sends a missing or malformed DF24 down the same
    // path as one out of range: with two applications "0001" picks the second, and "0002" ends the
    // transaction.
    const int index = seconds(field("DF24"), -1);
    if (index < 0 || static_cast<size_t>(index) >= apps.size()) {
      endTransaction(kResultTerminated, out);
      return true;
    }
    txn_.application = static_cast<size_t>(index);
    txn_.applicationChosen = true;
    advanceEmv(out);
    return true;
  }
  if (id == "8214") {  // the PIN typed on the phone (or bypassed); the card takes it online
    post("0215", "", out);
    if (step_ != Step::Pin) return true;
    // The content of the answer is not looked at, so a typed PIN and a bypass both move the
    // transaction on.
    txn_.pinDone = true;
    advanceEmv(out);
    return true;
  }
  if (id == "822A") {  // final confirmation
    post("022B", "", out);
    if (step_ != Step::FinalConfirm) return true;
    // A missing DE counts as a refusal.
    if (field("DE").value_or("01") != kStatusOk) {
      endTransaction(kResultTerminated, out);
      return true;
    }
    txn_.confirmed = true;
    advanceEmv(out);
    return true;
  }
  if (id == "8218") {  // the host's answer to the online request
    // Recorded before the step check, so hostAnswers also lists answers that came too late to
    // count.
    hostAnswers_.push_back(field("DF3B").value_or(""));
    post("0219", "", out);
    if (step_ != Step::Online) return true;
    disarm("online");
    // DF3B holds TLVs of its own: 8A023030 parses to tag 8A with the value 3030, the text "00". An
    // answer that is absent, malformed or different is declined.
    const auto answer = emvcard::parseTlv(bytesOrEmpty(field("DF3B").value_or(""))).value_or(Tlvs{});
    if (find(answer, "8A").value_or("") == "3030") {
      const Bytes atc{static_cast<uint8_t>(atc_ >> 8), static_cast<uint8_t>(atc_)};
      // This must come before endTransaction, which clears the amount used here. The counter goes
      // out high byte first, so 258 is 0102.
      post("0248",
           emvcard::tlv("DF3C", emvcard::tlv("9F27", "40") + emvcard::tlv("9F36", hex(atc)) +
                                    emvcard::tlv("9F02", txn_.amount) + emvcard::tlv("8A", "3030")),
           out);
      endTransaction(kResultApproved, out);
    } else {
      endTransaction(kResultDeclined, out);
    }
    return true;
  }
  if (id == "8236") {  // PIN encryption: PIN digits DF28, PAN characters DF03
    const Bytes digits = bytesOrEmpty(field("DF28").value_or(""));
    std::string pin;
    // Each byte carries one digit as its value: 01 02 03 04 becomes "1234". The modulo keeps
    // larger bytes within the digits.
    for (uint8_t d : digits) pin.push_back(static_cast<char>('0' + d % 10));
    const Bytes panBytes = bytesOrEmpty(field("DF03").value_or(""));
    const std::string pan(panBytes.begin(), panBytes.end());
    // The KSN that selects the PIN key goes back in DF05 next to the encrypted block.
    const Bytes ksn = nextKsnLocked();
    Bytes clear = emvcard::pinBlock(pin, pan);
    const Bytes epb = platform::crypto::tdesEcbEncrypt(emvcard::pinKey(identity_.ipek, ksn), clear).value_or(Bytes{});
    platform::crypto::wipe(clear);
    platform::crypto::wipe(pin);
    post("0237", emvcard::tlv("CE", hex(epb)) + emvcard::tlv("DF05", hex(ksn)), out);
    return true;
  }
  if (id == "8250") {  // chip power on
    const std::string atr = inserted_ ? inserted_->raw.getString("atr") : "";
    // An empty slot and a card without an ATR give the same failure.
    if (atr.empty()) {
      post("0251", emvcard::tlv("DE", "01"), out);
      return true;
    }
    // The ATR is hex text, two characters to a byte, so 40 characters are reported as "0020". DF06
    // shows the current KSN without spending one.
    post("0251", emvcard::tlv("DE", kStatusOk) + emvcard::tlv("DF13", atr) +
                     emvcard::tlv("DF42", decimalField(atr.size() / 2)) +
                     emvcard::tlv("DF06", hex(ksn_)),
         out);
    return true;
  }
  if (id == "8252") {
    post("0253", emvcard::tlv("DE", kStatusOk), out);
    return true;
  }
  if (id == "8254") {  // an APDU to the card: its answer from the reader file ("apdu"), else 6D00
    std::string apdu = field("DF14").value_or("");
    // The match is on the whole APDU as hex text, so an entry in the reader file must equal the
    // command in full.
    std::string response = inserted_ ? inserted_->raw["apdu"].getString(apdu) : "";
    if (!inserted_) {
      post("0255", emvcard::tlv("DE", "01"), out);
      return true;
    }
    // 6D00 is the ISO 7816 status for an instruction that is not supported. It is two bytes long,
    // so DF43 becomes "0002".
    if (response.empty()) response = "6D00";
    const size_t n = response.size() / 2;
    post("0255", emvcard::tlv("DE", kStatusOk) + emvcard::tlv("DF15", response) +
                     emvcard::tlv("DF43", decimalField(n)),
         out);
    return true;
  }
  if (id == "810E") {  // data encryption under the transaction's data key (CBC, DF1D or a zero vector)
    const Bytes raw = bytesOrEmpty(field("DF1E").value_or(""));
    // CBC without padding needs whole 8-byte blocks: 16 bytes pass, 12 are refused. A refusal ends
    // here, with no 0112 and no KSN spent.
    post("010F", emvcard::tlv("DE", raw.empty() || raw.size() % 8 ? "01" : kStatusOk), out);
    if (raw.empty() || raw.size() % 8) return true;
    const Bytes ksn = nextKsnLocked();
    Bytes iv = bytesOrEmpty(field("DF1D").value_or(""));
    if (iv.size() != 8) iv = Bytes(8, 0);
    const Bytes sealed =
        platform::crypto::tdesCbcEncrypt(SimSwipeReader::dataKey(identity_.ipek, ksn), iv, raw).value_or(Bytes{});
    std::string reply = emvcard::tlv("DE", kStatusOk) + emvcard::tlv("DF1F", hex(sealed)) + emvcard::tlv("DF06", hex(ksn));
    if (auto random = field("CA")) reply += emvcard::tlv("CA", *random);
    post("0112", reply, out);
    return true;
  }
  if (identity_.model != "ic" && id == "8108") {  // a print job of DF19 receipts
    post("0109", "", out);
    // A new job replaces an unfinished one together with the pieces already collected.
    print_ = PrintJob{};
    // A missing or zero count becomes one receipt.
    print_->receipts = std::max(1, byteOf(field("DF19"), 1));
    post("010A", emvcard::tlv("DF1B", "00") + emvcard::tlv("DF8222", "00") + emvcard::tlv("DF1A", "00"), out);
    return true;
  }
  if (identity_.model != "ic" && id == "8116") {  // one piece of the receipt being printed
    post("0117", "", out);
    if (!print_) return true;
    const Bytes piece = bytesOrEmpty(field("DF1C").value_or(""));
    print_->data.insert(print_->data.end(), piece.begin(), piece.end());
    // The phone numbers the pieces from 0 and names the last index with each one. Piece 1 with
    // last index 3 makes the reader ask for piece 2; piece 3 completes the receipt. Pieces are
    // joined in the order they arrive.
    const int index = byteOf(field("DF8222"), 0);
    const int last = byteOf(field("DF8223"), 0);
    const auto ask = [&](int receipt, int pieceIndex) {
      post("010A", emvcard::tlv("DF1B", hex({static_cast<uint8_t>(receipt)})) +
                       emvcard::tlv("DF8222", hex({static_cast<uint8_t>(pieceIndex)})) + emvcard::tlv("DF1A", "00"),
           out);
    };
    if (index < last) {
      ask(print_->receipt, index + 1);
      return true;
    }
    std::string text;  // what the paper shows: the printable bytes, commands left out
    // Bytes above 0x7F are kept too, so multi-byte text comes through whole.
    for (uint8_t b : print_->data)
      if (b >= 0x20 || b == '\n') text.push_back(static_cast<char>(b));
    printed_.push_back(text);
    print_->data.clear();
    // The receipt number moves on before the test. In a job of two, finishing receipt 0 asks for
    // receipt 1 from piece 0, and finishing that one ends the job with 010C.
    if (++print_->receipt < print_->receipts) {
      ask(print_->receipt, 0);
      return true;
    }
    print_.reset();
    post("010C", emvcard::tlv("DF52", "00"), out);
    return true;
  }
  if (id == "8270") {  // read terminal settings: the tags of DF0A that it holds
    const Bytes dol = bytesOrEmpty(field("DF0A").value_or(""));
    std::string found;
    size_t at = 0;
    while (at < dol.size()) {
      const size_t from = at;
      // DF0A is a bare list of tags without lengths. When the low five bits of the first byte are
      // all set, the tag goes on, and each further byte with its top bit set announces another.
      // 9F1A5F2A therefore splits into 9F1A and 5F2A. The bound checks stop a tag cut short at the
      // end of the data.
      if ((dol[at++] & 0x1F) == 0x1F)
        while (at < dol.size() && (dol[at++] & 0x80)) {
        }
      const std::string tag = hex(Bytes(dol.begin() + static_cast<std::ptrdiff_t>(from), dol.begin() + static_cast<std::ptrdiff_t>(at)));
      // A tag the reader does not hold is skipped. The status is 01 when none of them was found.
      if (auto it = settings_.find(tag); it != settings_.end()) found += emvcard::tlv(tag, it->second);
    }
    post("0271", emvcard::tlv("DF54", found.empty() ? "01" : kStatusOk) + emvcard::tlv("E0", found), out);
    return true;
  }
  if (id == "8272") {  // update terminal settings: the TLVs inside E0
    const auto updates = emvcard::parseTlv(bytesOrEmpty(field("E0").value_or("")));
    // The whole of E0 is parsed before anything is stored, so a malformed update changes no
    // setting. An empty one is refused as well.
    const bool sound = field("E0") && updates && !updates->empty();
    if (sound)
      for (const auto& [tag, value] : *updates) settings_[tag] = value;
    post("0273", emvcard::tlv("DF55", sound ? kStatusOk : "01"), out);
    return true;
  }
  if (id == "8280") {  // CA key list
    // The list carries location, RID and index without the key itself; 8282 fetches the rest. An
    // empty table gives an empty FF8241.
    std::string list;
    for (const auto& key : capks_)
      list += emvcard::tlv("FF8242", emvcard::tlv("DF824A", find(key, "DF824A").value_or("")) +
                                         emvcard::tlv("DF824B", find(key, "DF824B").value_or("")) +
                                         emvcard::tlv("9F22", find(key, "9F22").value_or("")));
    post("0281", emvcard::tlv("FF8241", list), out);
    return true;
  }
  if (id == "8282" || id == "8284") {  // one key by location, or the location of (RID, index)
    for (const auto& key : capks_) {
      // A field missing from the command cannot match, because an absent value differs from an
      // empty one and stored keys hold all their tags. If several keys fit, the first in the table
      // answers.
      const bool match = id == "8282" ? find(key, "DF824A") == field("DF824A")
                                      : find(key, "DF824B") == field("DF824B") && find(key, "9F22") == field("9F22");
      if (!match) continue;
      std::string all;
      for (const auto& [tag, value] : key) all += emvcard::tlv(tag, value);
      post(id == "8282" ? "0283" : "0285",
           id == "8282" ? emvcard::tlv("FF8242", all) : emvcard::tlv("DF824A", find(key, "DF824A").value_or("")), out);
      return true;
    }
    // No match is reported by the same reply ID with no data.
    post(id == "8282" ? "0283" : "0285", "", out);
    return true;
  }
  if (id == "8286") {  // a key to keep: only when its checksum is the SHA-1 of RID, index, modulus, exponent
    Tlvs key;
    // Each tag gets an entry, empty when it was absent. The test below dereferences find() and
    // relies on that.
    for (const char* tag : {"DF824A", "DF824B", "9F22", "DF824D", "DF8250", "DF824E", "DF824F"})
      key.emplace_back(tag, field(tag).value_or(""));
    const bool sound = !find(key, "DF824B")->empty() && !find(key, "DF824E")->empty() &&
                       find(key, "DF824F").value_or("") == checksumOf(key);
    if (sound) {
      // The location identifies a slot: a key sent to a used location replaces the one there, and
      // otherwise the table grows.
      auto same = std::find_if(capks_.begin(), capks_.end(), [&](const Tlvs& k) {
        return find(k, "DF824A") == find(key, "DF824A");
      });
      if (same != capks_.end())
        *same = key;
      else
        capks_.push_back(key);
    }
    post("0287", emvcard::tlv("DE", sound ? kStatusOk : "01"), out);
    return true;
  }
  return false;
}

// Moves the transaction as far as it can go. It tests in order card, amount, application, PIN and
// confirmation, stops at the first one missing, sets the step and posts the question. The handler
// of the answer records it and calls again. With a one-application card in the slot and a known
// amount, a reader without a keypad posts 0212, then 0228 after 8214, then 0248 after 822A.
void SimEmvReader::advanceEmv(std::vector<Bytes>& out) {
  // This test has to come first, since the code below dereferences inserted_.
  if (!inserted_) {
    step_ = Step::EmvCardWait;
    display_ = "请插卡";
    post("023E", emvcard::tlv("DF0E", "03"), out);
    return;
  }
  if (txn_.amount.empty()) {
    step_ = Step::Amount;
    post("0240", "", out);
    return;
  }
  const auto apps = inserted_->raw["applications"].asArray();
  // With one application or none there is nothing to choose, and the index stays 0.
  if (apps.size() > 1 && !txn_.applicationChosen) {
    std::string names;
    // A zero byte ends each label, so "A" and "B" give 41004200.
    for (const auto& app : apps) names += ascii(app.getString("label")) + "00";
    step_ = Step::App;
    post("020A", emvcard::tlv("DF27", names), out);
    return;
  }
  if (!txn_.pinDone) {
    // On the keypad models 0212 merely tells the phone that the PIN is being typed at the reader.
    // The keys move things on, and an 8214 in this step is ignored.
    if (identity_.keypad()) {
      step_ = Step::KeypadPin;
      display_ = "金额: " + yuan(txn_.amount) + "\n请输入密码";
      post("0212", emvcard::tlv("DF8205", "01"), out);
    } else {
      step_ = Step::Pin;
      post("0212", emvcard::tlv("DF8205", "00"), out);
    }
    return;
  }
  if (!txn_.confirmed) {
    step_ = Step::FinalConfirm;
    post("0228", "", out);
    return;
  }
  // The online request with the chip block.
  emvcard::ChipInput in;
  // From here on a KSN is spent, even if no request can be built from the card.
  in.ksn = nextKsnLocked();
  in.ipek = identity_.ipek;
  in.amount = bytesOrEmpty(txn_.amount);
  in.currency = bytesOrEmpty(txn_.currency);
  in.type = bytesOrEmpty(txn_.type).empty() ? 0 : bytesOrEmpty(txn_.type)[0];
  in.orderId = bytesOrEmpty(txn_.orderId);
  in.unpredictable = bytesOrEmpty(txn_.random);
  in.atc = atc_;
  // The other models leave the PIN unset, which differs from the empty text a keypad reader passes
  // when none was typed.
  if (identity_.keypad()) in.pin = txn_.pin.value_or("");
  const std::string online =
      emvcard::onlineCardPart(*inserted_, in, identity_.keypad() ? "DF41" : "CB", identity_.model != "m188");
  // Both copies of the PIN are wiped before the early return below, so a failed request does not
  // leave them behind.
  if (in.pin) platform::crypto::wipe(*in.pin);
  if (txn_.pin) platform::crypto::wipe(*txn_.pin);
  txn_.pin.reset();
  if (online.empty()) {  // a card without a key cannot make its cryptogram
    endTransaction(kResultTerminated, out);
    return;
  }
  step_ = Step::Online;
  display_ = "处理中";
  post("0248", emvcard::tlv("DF3B", online), out);
  // Here the transaction ends by itself if the host stays silent. An 8218 after that is
  // acknowledged and recorded, but finds the step Idle.
  arm("online", txn_.onlineTimeout, [this](std::vector<Bytes>& o) {
    if (step_ == Step::Online) endTransaction(kResultTimeOut, o);
  });
}

// Clears the transaction's amount and the preset one, so neither is used again by a later start.
// The card stays in inserted_, and the next card check finds it there.
void SimEmvReader::endTransaction(const std::string& result, std::vector<Bytes>& out) {
  disarm("online");
  step_ = Step::Idle;
  presetAmount_.clear();
  txn_.amount.clear();
  display_ = result == kResultApproved ? "交易成功" : "交易结束";
  post("0226", emvcard::tlv("DF2A", result) + emvcard::tlv("DF8221", "01"), out);
}

// Finishes a card check by stripe, either straight from swipe or from keyPressed once the PIN is
// in. Stopping the timer first keeps the time-out from adding a second 0102.
void SimEmvReader::checkCardResultForStripe(const TestCard& card, std::vector<Bytes>& out) {
  disarm("card");
  step_ = Step::Idle;
  std::optional<std::string> pin;
  // No digits means no PIN at all, which stripeBlock receives as an unset value.
  if (!keys_.empty()) pin = keys_;
  platform::crypto::wipe(keys_);
  // The bytes of DF21 come first and those of CA after them, whatever the local names suggest.
  const Bytes random = [&] {
    Bytes r = bytesOrEmpty(txn_.orderId);
    const Bytes serial = bytesOrEmpty(txn_.random);
    r.insert(r.end(), serial.begin(), serial.end());
    return r;
  }();
  const Bytes ksn = nextKsnLocked();
  const Bytes message = emvcard::stripeBlock(card, ksn, identity_.ipek, random, pin);
  if (pin) platform::crypto::wipe(*pin);
  // The packet gives the length in one byte, so 255 bytes is the most it can hold. An empty block
  // means that none could be built from the card.
  if (message.empty() || message.size() > 0xFF) {
    post("0102", emvcard::tlv("DF50", "FE"), out);  // a swipe it could not use
    return;
  }
  Bytes packet{0x61, static_cast<uint8_t>(message.size())};
  packet.insert(packet.end(), message.begin(), message.end());
  // The check covers the 0x61 and the length as well as the block. A block of 80 bytes makes a
  // packet of 83: 61 50, the block, then the check byte.
  packet.push_back(rivar::GA_getCRC8_CCITT(packet));
  // DF51 00 reports a PIN typed at the reader, so the condition is the same one that makes swipe
  // ask for it.
  std::string data = identity_.keypad() && txn_.requirePin ? emvcard::tlv("DF51", "00") : "";
  data += emvcard::tlv("DF50", "02") + emvcard::tlv("DF41", hex(packet)) +
          emvcard::tlv("C4", ascii(maskedPan(card.pan))) + emvcard::tlv("DF07", hex(ksn));
  display_ = "处理中";
  post("0102", data, out);
}

void SimEmvReader::keyPressed(const std::string& key, std::vector<Bytes>& out) {
  const bool pinStep = step_ == Step::StripePin || step_ == Step::KeypadPin;
  // Digits count during PIN entry and are dropped otherwise, as is a thirteenth digit.
  if (key.size() == 1 && key[0] >= '0' && key[0] <= '9') {
    if (pinStep && keys_.size() < 12) keys_ += key;
    return;
  }
  if (key == "clear") {
    platform::crypto::wipe(keys_);
    keys_.clear();
    return;
  }
  const bool enter = key == "enter";
  if (!enter && key != "esc") return;
  // Enter keeps the preset amount for the next 8200; esc discards it.
  if (step_ == Step::AmountConfirm) {
    step_ = Step::Idle;
    if (!enter) presetAmount_.clear();
    display_ = enter ? "请刷卡或插卡" : "已取消";
    post("0208", emvcard::tlv("DE", enter ? kStatusOk : "01"), out);
  } else if (step_ == Step::StripePin) {
    // Enter with fewer than four digits does nothing. The digits stay, and the person can type on.
    if (enter && keys_.size() < 4) return;
    // A copy, because swiped_ is emptied before the card is used below.
    const std::optional<TestCard> card = swiped_;
    swiped_.reset();
    if (!enter || !card) {
      platform::crypto::wipe(keys_);
      keys_.clear();
      step_ = Step::Idle;
      display_ = "已取消";
      disarm("card");
      post("0102", emvcard::tlv("DF51", "01"), out);
      return;
    }
    checkCardResultForStripe(*card, out);
  } else if (step_ == Step::KeypadPin) {
    if (enter && keys_.size() < 4) return;
    if (!enter) {
      platform::crypto::wipe(keys_);
      keys_.clear();
      step_ = Step::Idle;
      display_ = "已取消";
      // Esc ends the entry with 0210 alone: no 0226 follows, and the step is already Idle.
      post("0210", emvcard::tlv("DF51", "01"), out);
      return;
    }
    // The PIN has to be copied before the typed digits are wiped.
    txn_.pin = keys_;
    platform::crypto::wipe(keys_);
    keys_.clear();
    txn_.pinDone = true;
    // Posted before advanceEmv, so the phone hears that the PIN is done ahead of the next
    // question.
    post("0210", emvcard::tlv("DF51", "00"), out);
    advanceEmv(out);
  }
}

// ---- a person at the reader ----

bool SimEmvReader::offers(Act act) const {
  // Depends on the model alone, which is why it needs no lock, unlike waitsFor.
  if (act == Act::Insert || act == Act::Swipe || act == Act::Remove) return true;
  if (act == Act::Receipts) return identity_.model != "ic";
  return identity_.keypad() && (act == Act::Keypad || act == Act::Pin || act == Act::Screen);
}

std::vector<std::string> SimEmvReader::receipts() const {
  std::lock_guard g(mutex_);
  return printed_;
}

bool SimEmvReader::waitsFor(Act act) const {
  std::lock_guard g(mutex_);
  switch (act) {
    case Act::Insert:
      return step_ == Step::CardWait || step_ == Step::EmvCardWait;
    case Act::Swipe:
      return step_ == Step::CardWait;
    case Act::Remove:
      return inserted_.has_value();
    case Act::Keypad:
    case Act::Pin:
      return identity_.keypad() &&
             (step_ == Step::AmountConfirm || step_ == Step::StripePin || step_ == Step::KeypadPin);
    case Act::Screen:
      return identity_.keypad();
    case Act::Receipts:
      return identity_.model != "ic";
    default:
      return false;
  }
}

SimCardReader::Result SimEmvReader::insert(const std::string& cardId, const std::vector<std::string>&) {
  std::vector<Bytes> out;
  Result result;
  {
    std::lock_guard g(mutex_);
    const TestCard* card = cardLocked(cardId, true);
    if (!card) return {false, "no card \"" + cardId + "\" in the reader file"};
    if (inserted_) return {false, "a card is already inserted"};
    // Either an ATR or a card key makes it a chip card.
    const bool chip = card->raw.contains("atr") || card->raw.contains("cardKey");
    // A card without a chip does not stay in the slot, so a later insert is not refused because of
    // it.
    if (chip) inserted_ = *card;
    result = {true, "card " + card->id + " inserted"};
    // Both kinds end the card check, with DF50 01 or FF. While a started transaction waits for its
    // card, a card without a chip is ignored and the wait goes on.
    if (step_ == Step::CardWait) {
      disarm("card");
      step_ = Step::Idle;
      display_ = chip ? "处理中" : "请刷卡";
      post("0102", emvcard::tlv("DF50", chip ? "01" : "FF") + emvcard::tlv("C4", ascii(maskedPan(card->pan))), out);
    } else if (step_ == Step::EmvCardWait && chip) {
      advanceEmv(out);
    }
    if (!chip) result.message = "card " + card->id + " has no chip";
  }
  send(out);
  return result;
}

SimCardReader::Result SimEmvReader::swipe(const std::string& cardId, const std::vector<std::string>&) {
  std::vector<Bytes> out;
  std::string id;
  {
    std::lock_guard g(mutex_);
    // Unlike insert, which is taken at other times too, a swipe counts during a card check and is
    // otherwise refused.
    if (step_ != Step::CardWait) return {false, identity_.name + " is not waiting for a card"};
    const TestCard* card = cardLocked(cardId, false);
    if (!card) return {false, "no card \"" + cardId + "\" in the reader file"};
    id = card->id;
    // The card is held until the PIN is typed, and nothing is sent yet. Old digits are cleared so
    // that they cannot become part of this PIN.
    if (identity_.keypad() && txn_.requirePin) {
      swiped_ = *card;
      step_ = Step::StripePin;
      keys_.clear();
      display_ = "请输入密码";
    } else {
      checkCardResultForStripe(*card, out);
    }
  }
  send(out);
  return {true, "card " + id + " swiped"};
}

SimCardReader::Result SimEmvReader::remove() {
  std::vector<Bytes> out;
  {
    std::lock_guard g(mutex_);
    if (!inserted_) return {false, "no card in the slot"};
    inserted_.reset();
    // The steps listed do not depend on a card in the slot. In the others a transaction is under
    // way, and it ends with result 09.
    if (step_ != Step::Idle && step_ != Step::CardWait && step_ != Step::StripePin && step_ != Step::AmountConfirm)
      endTransaction(kResultCardRemoved, out);
    // Set after endTransaction, which writes a display text of its own.
    display_ = "请取走卡片";
  }
  send(out);
  return {true, "card removed"};
}

SimCardReader::Result SimEmvReader::keypad(const std::vector<std::string>& keys) {
  if (!identity_.keypad()) return notOffered(Act::Keypad);
  std::vector<Bytes> out;
  {
    std::lock_guard g(mutex_);
    if (step_ != Step::AmountConfirm && step_ != Step::StripePin && step_ != Step::KeypadPin)
      return {false, identity_.name + " is not waiting for keys"};
    // All the keys go in under one lock, so a time-out cannot fall between them. Keys left over
    // once the step has ended have no effect.
    for (const auto& k : keys) keyPressed(k, out);
  }
  send(out);
  return {true, "keys pressed"};
}

// "1234" becomes five keys, the last being enter. With fewer than four digits the entry therefore
// stays open, although the keys are reported as pressed.
SimCardReader::Result SimEmvReader::pin(const std::string& digits) {
  std::vector<std::string> keys;
  for (char c : digits) keys.emplace_back(1, c);
  keys.emplace_back("enter");
  return keypad(keys);
}

SimCardReader::Result SimEmvReader::cancelPin() {
  return keypad({"esc"});
}

std::string SimEmvReader::screen() const {
  std::lock_guard g(mutex_);
  std::string text = display_;
  // Typed digits appear as one star each, so the PIN itself does not show.
  if (step_ == Step::StripePin || step_ == Step::KeypadPin) text += "\n" + std::string(keys_.size(), '*');
  return text;
}

}  // namespace lumo::sim
