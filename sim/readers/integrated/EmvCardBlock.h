#pragma once
// The card block of the integrated RIVAR readers: what the simulated readers put in their card
// data (tag CB, or DF41 on the keypad readers) and what the sandbox reads back from it. Nothing
// in the phone's code looks inside it: the phone passes it on as it came.
//
// Stripe block: the message of the 0x61 track packet (SimSwipeReader::cardMessage: tracks under
// the DUKPT data key, the random number, the KSN field, PAN, expiry, MAC); a keypad reader that
// took the PIN appends the PIN section 99 08 <ISO 9564 format 0 PIN block, 3DES-ECB under the
// DUKPT PIN key of the message's KSN>.
//
// Chip block: 02 | KSN (10 bytes) | record length (2 bytes) | record, 3DES-CBC with a zero vector
// under the DUKPT data key of that KSN. The record (zero-padded) is TLV:
//   5A PAN (packed, F-padded); 57 track 2 equivalent (PAN D YYMM service code, F-padded);
//   DF21 the order id as the reader was given it; 55 field 55: 9F02 amount (6 packed bytes),
//   5F2A currency, 9C type, 9F37 unpredictable number (the order's random number), 9F36 ATC,
//   9F27 80, 9F26 ARQC; on keypad readers 99 the encrypted PIN block (as in the stripe block).
// The ARQC is a 3DES CBC-MAC (zero vector, zero-padded, last 8 bytes) under the card's own key
// ("cardKey" of its reader-file entry) over amount, currency, unpredictable number and ATC.
//
// Also the little hex and TLV helpers of the simulated integrated readers.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/readers/ReaderFile.h"

namespace lumo::sim::emvcard {

using Bytes = std::vector<uint8_t>;

// ---- hex and TLV (the readers' own, apart from the phone's) ----
std::string hex(const Bytes& bytes);
// Hex digits to bytes (an odd count gets a leading 0); nullopt on a non-hex character.
std::optional<Bytes> bytesOf(const std::string& hexText);
// One TLV as hex: tag (hex), length (1, 81 n or 82 n n), value (hex).
std::string tlv(const std::string& tag, const std::string& valueHex);
// Top-level TLVs of `data` in order (tag and value in upper-case hex); nullopt when malformed.
std::optional<std::vector<std::pair<std::string, std::string>>> parseTlv(const Bytes& data);
// The value of `tag` among top-level TLVs, or nullopt.
std::optional<std::string> find(const std::vector<std::pair<std::string, std::string>>& tlvs, const std::string& tag);

// ---- keys and cryptograms ----
// The DUKPT PIN key of transaction `ksn` from the reader's initial key.
Bytes pinKey(const Bytes& ipek, const Bytes& ksn);
// ISO 9564 format 0 PIN block (clear), and the PIN it holds for `pan` ("" when malformed).
Bytes pinBlock(const std::string& pin, const std::string& pan);
std::string pinOf(const Bytes& clearBlock, const std::string& pan);
// The ARQC: 3DES CBC-MAC under the card key over amount (6 bytes), currency (2), unpredictable
// number and ATC (2). Empty when the key is not a 16-byte key.
Bytes arqc(const Bytes& cardKey, const Bytes& amount, const Bytes& currency, const Bytes& unpredictable,
           const Bytes& atc);
// The card key of a test card ("cardKey", 32 hex digits), or nullopt.
std::optional<Bytes> cardKeyOf(const TestCard& card);
// The key a card's chip makes its cryptograms under in the readers that read any card's chip
// (ZF200, R70): its "cardKey", else the "emvKey" of a stripe card; nullopt without either.
std::optional<Bytes> anyChipKeyOf(const TestCard& card);
// Field 55 as the Bluetooth readers' chip kernels answer it (R70, Ovrin Bluetooth): the tags the
// phone's kernel asks for, 9F02 the amount (fen), 9F37 the serial's first eight digits (0-filled),
// 9F36 the ATC, 9F26 the card's ARQC under anyChipKeyOf (random bytes nobody can verify for a card
// without a key), 9F1E the last eight characters of the PSAM number, and 5F34.
Bytes kernelFieldFiftyFive(const TestCard& card, int64_t amount, const std::string& serial, uint16_t atc,
                           const std::string& psam);

// ---- the reader's side ----
struct ChipInput {
  Bytes ksn;              // this transaction's KSN
  Bytes ipek;             // the reader's initial key
  Bytes amount;           // 9F02, 6 packed bytes
  Bytes currency;         // 5F2A, 2 bytes
  uint8_t type = 0x00;    // 9C
  Bytes orderId;          // DF21 as given
  Bytes unpredictable;    // the order's random number (CA as given)
  uint16_t atc = 1;
  std::optional<std::string> pin;  // keypad readers: the PIN typed there
};
// The chip block; empty when the card has no card key.
Bytes chipBlock(const TestCard& card, const ChipInput& in);
// The card part of an online request: C4 (the masked PAN as characters), the chip block under
// `blockTag` (CB; DF41 on the keypad readers), 9F02 and 5F2A, inside a 70 when `wrap70`. Empty
// when the card cannot make its block (no card key).
std::string onlineCardPart(const TestCard& card, const ChipInput& in, const std::string& blockTag, bool wrap70);
// A PAN as a reader shows it: the first six and last four digits, stars between.
std::string maskedPan(const std::string& pan);
// The stripe block (with the PIN section when `pin` is given); empty when it does not fit.
Bytes stripeBlock(const TestCard& card, const Bytes& ksn, const Bytes& ipek, const Bytes& randomNumber,
                  const std::optional<std::string>& pin);

// ---- the sandbox's side ----
struct OpenedBlock {
  bool chip = false;
  Bytes ksn;
  std::string pan;
  std::string expiry;       // YYMM
  std::string serviceCode;
  Bytes randomNumber;       // stripe: as the reader was given it; chip: 9F37
  Bytes orderId;            // chip: DF21
  std::optional<int64_t> amountMinor;  // chip: 9F02 as a number
  std::string currency;     // chip: 5F2A, 4 hex digits
  Bytes amount, unpredictable, atc, arqc;  // chip: what the ARQC covers, and the ARQC
  std::optional<Bytes> encryptedPin;       // the PIN block as carried (8 bytes)
};
// The KSN a block names (chip: its KSN field; stripe: the one in the message), or nullopt.
std::optional<Bytes> ksnOf(const Bytes& block);
// Opens a block under the reader's base derivation key; nullopt (with a reason) when it does not
// decrypt or read.
std::optional<OpenedBlock> open(const Bytes& block, const Bytes& bdk, std::string* why);
// The PIN of an opened block (its PIN block under the PIN key of its KSN); nullopt when it has none
// or it does not read.
std::optional<std::string> pinOf(const OpenedBlock& opened, const Bytes& bdk);

}  // namespace lumo::sim::emvcard
