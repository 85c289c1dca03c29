#pragma once
// The card-data decoders of the reader families. A card-data string starts with its reader
// format's prefix ("FF", "FC", "FB", "FA", "FF00", "FE00", "FD00", "FB00", "FA00"), but prefixes
// collide between families, so each family registers (family, prefixes, decode function) and a
// decoder says whether the data is its own by the reader identity it carries (a KSN, a PSAM
// number) matched against the reader file:
//
//   CardDecoderRegistry decoders;
//   registerRivarSwipeDecoder(decoders);
//   auto result = decoders.decode(cardInfo, readerFile);   // Decoded, Unreadable or NotMine
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/readers/ReaderFile.h"

namespace lumo::sandbox {

struct DecodedCard {
  std::string family;
  std::string reader;  // the reader entry's name
  std::string pan;
  std::string expiry;  // YYMM
  std::string serviceCode;
  std::vector<uint8_t> randomNumber;  // what the reader was given with the swipe start
  // Set by families whose card data carries a MAC over the order: true when the data was made for
  // this order id and transaction serial (checked instead of the random number).
  std::function<bool(const std::string& orderId, const std::string& transLogNo)> boundTo;
  // Set by families whose reader takes the PIN on its own keypad and carries it in the card data:
  // the PIN checked instead of the one of "cardPassword" ("" when the reader took none).
  std::optional<std::string> pin;
  // Set by families whose chip data carries the amount the card authorised (tag 9F02, in fen):
  // a payment of another amount is refused.
  std::optional<int64_t> chipAmountFen;
  // What makes this card data unique (a chip's card number, ATC and cryptogram; a reader's KSN;
  // a session-key block's randoms): data the sandbox has seen pay one order pays no other.
  std::string onceKey;
};

struct CardDecode {
  enum class Result { Decoded, NotMine, Unreadable };
  Result result = Result::NotMine;
  DecodedCard card;
  std::string reason;  // Unreadable: why, without any card data
  // Unreadable because a chip's cryptogram is missing or does not verify under the card's key.
  bool badCryptogram = false;
};

using CardDecodeFunction = CardDecode (*)(std::string_view cardInfo, const sim::ReaderFile& readers);
// For card data whose keys depend on the transaction serial ("transLogNo" of the payment).
using SerialCardDecodeFunction = CardDecode (*)(std::string_view cardInfo, const sim::ReaderFile& readers,
                                                std::string_view transLogNo);

class CardDecoderRegistry {
 public:
  void add(std::string family, std::vector<std::string> prefixes, CardDecodeFunction decode);
  void add(std::string family, std::vector<std::string> prefixes, SerialCardDecodeFunction decode);
  // Offers the data to every family one of whose prefixes it starts with: the first decoder that
  // decodes it wins; else one that knew the reader but could not read the data explains why; else
  // NotMine (no registered reader made it).
  CardDecode decode(std::string_view cardInfo, const sim::ReaderFile& readers,
                    std::string_view transLogNo = {}) const;
  // True when a registered family uses this prefix: data of that format must then decode.
  bool claims(std::string_view prefix) const;

 private:
  struct Family {
    std::string name;
    std::vector<std::string> prefixes;
    CardDecodeFunction decode = nullptr;
    SerialCardDecodeFunction decodeWithSerial = nullptr;
  };
  std::vector<Family> families_;
};

// The audio-jack swipe reader ("rivar-swipe", prefix "FF"): the message of its 0x61 card packet,
// its tracks DUKPT-encrypted.
void registerRivarSwipeDecoder(CardDecoderRegistry& registry);
// The RuiYu audio-jack reader ("ruiyu", prefix "FF"): its encrypted track record, found by the KSN
// (PSAM number) inside it; tracks under its track key, a MAC over the order id and serial.
void registerRuiYuDecoder(CardDecoderRegistry& registry);
// The Ovrin audio readers ("ovrin", prefixes "FF00", "FE00", "FD00"): found by the KSN (type 1) or
// the PSAM number (types 2, 3) inside the data; tracks, PIN and MAC under the reader's keys.
void registerOvrinDecoder(CardDecoderRegistry& registry);
// The ZF200 Bluetooth reader ("zf200", prefixes "FA00", "FB00"): its session-key blocks
// (SessionKeyBlocks.h), found by terminal number and PSAM number.
void registerZf200Decoder(CardDecoderRegistry& registry);
// The R70 Bluetooth reader ("r70", prefixes "FA00", "FB00"): its session-key blocks, found by
// terminal number and PSAM number; its MAC covers them as 20- and 16-character fields.
void registerR70Decoder(CardDecoderRegistry& registry);
// The Ovrin Bluetooth reader (type 24): "FA00"/"FB00" blocks told from the R70's by its identity,
// and, from a reader of device kind 5, its encrypted block as an "FF00" type 1 string.
void registerOvrinBtDecoder(CardDecoderRegistry& registry);
CardDecode decodeOvrinBtBlock(std::string_view cardInfo, const sim::ReaderFile& readers,
                              std::string_view transLogNo);
// The integrated RIVAR readers ("rivar-integrated", prefixes "FF", "FB", "FC", "FA"): their card
// blocks (sim/readers/integrated/EmvCardBlock.h), found by the KSN inside; a chip block's ARQC is
// verified under the card's key and binds the amount, order id and serial.
void registerRivarIntegratedDecoder(CardDecoderRegistry& registry);
// The registry with every family built so far.
CardDecoderRegistry standardCardDecoders();

}  // namespace lumo::sandbox
