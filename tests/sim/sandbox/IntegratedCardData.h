#pragma once
// Card data of the sandbox's own integrated readers (its reader file's "rivar-integrated"
// entries, and the old-firmware ones that carry the same blocks), made with the simulated readers'
// card-block model as the reader makes it.
#include <cstdint>
#include <optional>
#include <string>

#include "readers/rivar/link/GA_DUKPTServer.h"
#include "sim/readers/ReaderFile.h"
#include "sim/readers/integrated/EmvCardBlock.h"

namespace lumo::sandbox::test {

// The order id as the phone hands it to the reader: each character's code minus 18, in decimal.
inline std::vector<uint8_t> readerOrderId(const std::string& orderId) {
  std::string digits;
  for (unsigned char c : orderId) digits += std::to_string(static_cast<int>(c) - 18);
  return *sim::emvcard::bytesOf(digits);
}

struct IntegratedRead {
  std::string reader = "ic";
  std::string card = "chip";
  bool chip = true;
  std::optional<std::string> keypadPin;  // typed on the reader (keypad readers)
  int transaction = 1;                   // the KSN counter
  std::string serial;                    // the unpredictable number; "" = the payment's own
  std::string cardKey;                   // "" = the card's own
  bool noOrder = false;                  // a block made for no order (old radio firmware)
};

// "FC"/"FA" (chip) or "FF"/"FB" (stripe) and the block, for `fen` of order `orderId`, serial `serial`.
inline std::string integratedCardInfo(const sim::ReaderFile& file, const IntegratedRead& read, const std::string& orderId,
                                      const std::string& serial, int64_t fen) {
  namespace emvcard = sim::emvcard;
  const sim::ReaderEntry& entry = *file.reader(read.reader);
  auto ksn = *emvcard::bytesOf(entry.ksn);
  ksn[9] = static_cast<uint8_t>(read.transaction);
  const auto ipek = *rivar::GA_DUKPTServer::GetIPEK(ksn, *emvcard::bytesOf(entry.raw.getString("bdk")));
  sim::TestCard card = *file.card(read.card);
  const bool keypad = read.reader == "m360" || read.reader == "m361" || read.keypadPin;
  if (!read.chip) {
    auto random = read.noOrder ? std::vector<uint8_t>{} : readerOrderId(orderId);
    const auto packed = read.noOrder ? std::vector<uint8_t>{} : *emvcard::bytesOf(serial);
    random.insert(random.end(), packed.begin(), packed.end());
    return (keypad ? "FB" : "FF") + emvcard::hex(emvcard::stripeBlock(card, ksn, ipek, random, read.keypadPin));
  }
  if (!read.cardKey.empty()) card.raw["cardKey"] = read.cardKey;
  emvcard::ChipInput in;
  in.ksn = ksn;
  in.ipek = ipek;
  const std::string amount = std::to_string(fen);
  in.amount = *emvcard::bytesOf(std::string(12 - amount.size(), '0') + amount);
  in.currency = {0x01, 0x56};
  if (!read.noOrder) in.orderId = readerOrderId(orderId);
  in.unpredictable = *emvcard::bytesOf(read.serial.empty() ? serial : read.serial);
  in.pin = read.keypadPin;
  return (keypad ? "FA" : "FC") + emvcard::hex(emvcard::chipBlock(card, in));
}

}  // namespace lumo::sandbox::test
