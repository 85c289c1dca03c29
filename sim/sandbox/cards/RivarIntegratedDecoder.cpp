// The integrated RIVAR readers' card data ("rivar-integrated": the audio IC reader, the M360,
// M361 and M188): the format characters and the reader's card block (sim/readers/integrated/
// EmvCardBlock.h), found by the KSN inside it:
//   "FF", "FB"  a stripe block ("FB": the keypad readers', with the PIN typed there);
//   "FC", "FA"  a chip block ("FA": the keypad readers', with the PIN typed there).
// A chip block is this order's only when its order id is the order's (as the phone hands it to
// the reader: each character's code minus 18 in decimal) and its unpredictable number the order's
// transaction serial, and only when its ARQC verifies under the card's key.
//
// The old-firmware readers ("rivar-rovadari0", "rivar-divirod0") carry the same blocks. The radio
// one is told neither the order id nor the serial: its chip block names no order and is made for
// its own unpredictable number, its stripe block carries no random number. Such a block is the
// order's that first presents it, and no other order's: its cryptogram (or the stripe block's own
// KSN) pays once (the sandbox's store keeps which order used it).
//
// Every block names its KSN, which the reader never hands out twice: a KSN seen with one order is
// refused with any other.
#include <algorithm>

#include "sim/readers/integrated/EmvCardBlock.h"
#include "sim/sandbox/SandboxCrypto.h"
#include "sim/sandbox/cards/CardDecoders.h"

namespace lumo::sandbox {

namespace {

constexpr const char* kIntegratedFamily = "rivar-integrated";
constexpr const char* kOldAudioFamily = "rivar-rovadari0";
constexpr const char* kOldRadioFamily = "rivar-divirod0";
constexpr size_t kIntegratedKsnBytes = 10;

// The device part of a KSN: everything but the 21-bit transaction counter.
bool sameReader(const Bytes& a, const Bytes& b) {
  return a.size() == kIntegratedKsnBytes && b.size() == kIntegratedKsnBytes &&
         std::equal(a.begin(), a.begin() + 7, b.begin()) && (a[7] & 0xE0) == (b[7] & 0xE0);
}

CardDecode refused(std::string why) {
  CardDecode r;
  r.result = CardDecode::Result::Unreadable;
  r.reason = std::move(why);
  return r;
}

bool oldFirmware(const std::string& family) {
  return family == kOldAudioFamily || family == kOldRadioFamily;
}

// The order id as the phone hands it to the reader.
Bytes readerOrderId(const std::string& orderId) {
  std::string digits;
  for (unsigned char c : orderId) digits += std::to_string(static_cast<int>(c) - 18);
  return sim::emvcard::bytesOf(digits).value_or(Bytes{});
}

Bytes packedDigits(const std::string& digits) {
  return fromHex(digits.size() % 2 ? "0" + digits : digits).value_or(Bytes{});
}

CardDecode decodeIntegrated(std::string_view cardInfo, const sim::ReaderFile& readers) {
  const std::string format(cardInfo.substr(0, 2));
  const auto block = sim::emvcard::bytesOf(std::string(cardInfo.substr(2)));
  if (!block || cardInfo.size() % 2) return {};
  const auto ksn = sim::emvcard::ksnOf(*block);
  if (!ksn) return {};
  const sim::ReaderEntry* reader = nullptr;
  for (const auto& e : readers.readers) {
    auto initial = fromHex(e.ksn);
    if ((e.family == kIntegratedFamily || oldFirmware(e.family)) && initial && sameReader(*initial, *ksn))
      reader = &e;
  }
  if (!reader) return {};
  const auto bdk = fromHex(reader->raw.getString("bdk"));
  if (!bdk || bdk->size() != 16) return refused("the reader has no base derivation key");
  std::string why;
  const auto opened = sim::emvcard::open(*block, *bdk, &why);
  if (!opened) return refused(why);
  const bool chipFormat = format == "FC" || format == "FA";
  const bool keypadFormat = format == "FA" || format == "FB";
  if (opened->chip != chipFormat) return refused("the block is not of its format");

  CardDecode r;
  r.result = CardDecode::Result::Decoded;
  r.card.reader = reader->name;
  r.card.pan = opened->pan;
  r.card.expiry = opened->expiry;
  r.card.serviceCode = opened->serviceCode;
  r.card.randomNumber = opened->randomNumber;
  r.card.onceKey = "ksn|" + toHex(*ksn);
  // The keypad readers carry the PIN typed there (none read is a PIN that matches nothing).
  if (keypadFormat) r.card.pin = sim::emvcard::pinOf(*opened, *bdk).value_or("");
  if (!opened->chip) {
    if (opened->randomNumber.empty() && oldFirmware(reader->family)) {
      // Swiped on the radio reader, which is told no order: any order may be the first, and the
      // once key (its KSN) keeps the block to that one.
      r.card.boundTo = [](const std::string&, const std::string&) { return true; };
      return r;
    }
    // The reader was given the order id and the transaction serial, in that order.
    r.card.boundTo = [random = opened->randomNumber](const std::string& order, const std::string& transLogNo) {
      Bytes expected = readerOrderId(order);
      const Bytes serial = packedDigits(transLogNo);
      expected.insert(expected.end(), serial.begin(), serial.end());
      return !serial.empty() && random == expected;
    };
    return r;
  }

  const sim::TestCard* card = nullptr;
  for (const auto& c : readers.cards)
    if (c.pan == opened->pan) card = &c;
  const auto key = card ? sim::emvcard::cardKeyOf(*card) : std::nullopt;
  if (!key) return refused("no key for the chip card");
  const Bytes expected = sim::emvcard::arqc(*key, opened->amount, *fromHex(opened->currency), opened->unpredictable,
                                            opened->atc);
  if (expected.empty() || !constantTimeEquals(toHex(expected), toHex(opened->arqc))) {
    CardDecode bad = refused("the cryptogram does not verify");
    bad.badCryptogram = true;
    return bad;
  }
  if (opened->currency != "0156" || !opened->amountMinor) return refused("not an amount in yuan");
  r.card.chipAmountFen = *opened->amountMinor;
  if (opened->orderId.empty() && oldFirmware(reader->family)) {
    // Any order may be the first; the once key keeps it to that one.
    r.card.boundTo = [](const std::string&, const std::string&) { return true; };
    return r;
  }
  r.card.boundTo = [orderId = opened->orderId, serial = opened->unpredictable](const std::string& order,
                                                                              const std::string& transLogNo) {
    return !serial.empty() && orderId == readerOrderId(order) && serial == packedDigits(transLogNo);
  };
  return r;
}

}  // namespace

void registerRivarIntegratedDecoder(CardDecoderRegistry& registry) {
  registry.add(kIntegratedFamily, {"FF", "FB", "FC", "FA"}, &decodeIntegrated);
}

}  // namespace lumo::sandbox
