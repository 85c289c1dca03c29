#pragma once
// The "FA00" (chip) / "FB00" (stripe) card-data blocks of the Bluetooth keypad readers: the reader
// encrypts each part of a card read under its own session key, derived from its master key, a
// random that travels in the block and the first six digits of the transaction serial
// ("transLogNo", which the payment request carries). Shared by every family that makes them;
// a family registers a decode function that calls decodeSessionKeyBlock with its own name:
//
//   CardDecode decodeMine(std::string_view info, const sim::ReaderFile& f, std::string_view serial) {
//     return decodeSessionKeyBlock(info, f, serial, "myfamily", SessionKeyMacIdentity::AsCarried);
//   }
//   registry.add("myfamily", {"FA00", "FB00"}, &decodeMine);
//
// Text after the prefix: the block's byte count (four hexadecimal digits), then the block:
//   stripe: 00 | T2 | T3 | 04 | D | N | track data (T2 + T3) | track random (4) | identity (D) |
//           card number (N ASCII digits) | 0C | PIN block (8) | PIN random (4) | expiry (4 ASCII) |
//           MAC (4) | MAC random (4)
//   chip:   C (2) | 04 | 04 | D | P | chip data (C) | chip random (4) | identity (D) |
//           card-number block (P) | card-number random (4) | sequence number (any) | 0C |
//           PIN block (8) | PIN random (4) | expiry (4 ASCII) | MAC (4) | MAC random (4)
// The identity is the reader's terminal number (or, without one, its hardware serial) followed by
// its PSAM number (packed).
// Session key of a random R (4 bytes) and serial S: D = R | FF | S as three BCD bytes; the key is
// D | ~D encrypted under the master key (two-key 3DES, ECB). Data parts are 3DES-ECB under their
// key; the PIN block is ISO 9564 format 0; the MAC is the 3DES encryption of the XOR of the
// 8-byte blocks of its input (zero-filled), first four bytes.
#include <optional>
#include <string>
#include <string_view>

#include "sim/sandbox/SandboxCrypto.h"
#include "sim/sandbox/cards/CardDecoders.h"

namespace lumo::sandbox {

struct SessionKeyBlock {
  enum class Kind { Chip, Stripe };
  Kind kind = Kind::Stripe;
  Bytes data;               // stripe: encrypted track 2 then track 3; chip: encrypted chip data
  size_t track2Bytes = 0;   // stripe: how much of `data` is track 2
  Bytes dataRandom;         // 4 bytes
  Bytes identity;           // terminal number then PSAM number
  std::string pan;          // stripe: the card number in clear
  Bytes panBlock;           // chip: the encrypted card-number block
  Bytes panRandom;          // chip: 4 bytes
  Bytes sequence;           // chip: the card sequence number as carried
  Bytes pinBlock;           // 8 bytes
  Bytes pinRandom;          // 4 bytes
  std::string expiry;       // YYMM as carried
  Bytes mac;                // 4 bytes
  Bytes macRandom;          // 4 bytes
};

// The session key of one random (4 bytes) under a 16-byte master key; only the first six
// characters of the serial count. nullopt when the key, the random or the serial (six digits at
// least) is unusable.
std::optional<Bytes> sessionKey(const Bytes& masterKey, const Bytes& random, std::string_view transLogNo);

struct SessionKeys {
  Bytes data;  // track or chip data
  Bytes pan;   // chip: the card-number block; stripe: empty
  Bytes pin;
  Bytes mac;
};
std::optional<SessionKeys> sessionKeys(const Bytes& masterKey, const SessionKeyBlock& block,
                                       std::string_view transLogNo);

// Reads the text after the prefix ("FA00"/"FB00" and the byte count included); nullopt with a
// reason (no card data in it) when its shape or its byte count is wrong.
std::optional<SessionKeyBlock> parseSessionKeyBlock(std::string_view cardInfo, std::string* why = nullptr);

// How the identity enters the MAC: as the block carries it, or as the terminal number in 20 and
// the PSAM number in 16 characters (packed, zero-filled).
enum class SessionKeyMacIdentity { AsCarried, PaddedFields };

// The MAC input: data, data random, PIN block, PIN random, identity, the order id's bytes.
Bytes sessionKeyMacInput(const SessionKeyBlock& block, const Bytes& macIdentity, std::string_view orderId);
// The 4-byte MAC of an input under a session key; nullopt when the key is unusable.
std::optional<Bytes> sessionKeyMac(const Bytes& key, const Bytes& input);
// Whether the block's MAC is the one of this order and serial.
bool sessionKeyMacMatches(const SessionKeyBlock& block, const Bytes& masterKey, std::string_view transLogNo,
                          std::string_view orderId, const Bytes& macIdentity);

// 3DES-ECB decryption of a data part (whole 8-byte blocks).
std::optional<Bytes> decryptSessionKeyData(const Bytes& key, const Bytes& encrypted);
// The PIN of a format-0 PIN block for this card number (13 digits at least); "" for a block of
// eight zero bytes (no PIN taken); nullopt when the block does not open to a PIN.
std::optional<std::string> decryptSessionKeyPin(const Bytes& key, const Bytes& pinBlock, std::string_view pan);

// The encryptions a reader makes, for simulated readers and tests.
std::optional<Bytes> encryptSessionKeyData(const Bytes& key, const Bytes& plain);
std::optional<Bytes> encryptSessionKeyPin(const Bytes& key, std::string_view pin, std::string_view pan);

// The reader of `family` on file whose terminal number and PSAM number make `identity`.
const sim::ReaderEntry* readerWithIdentity(const sim::ReaderFile& readers, std::string_view family,
                                           const Bytes& identity);

// The whole decode: finds the reader by the identity, derives the keys from its "mainKey" and the
// serial, checks the MAC's presence and opens the card number, expiry, tracks and the PIN; binds
// the card to its order by the MAC. NotMine when the data has not the shape or no reader of the
// family made it.
// A chip block must carry a cryptogram (9F26) verifying under the card's key over its amount,
// currency, unpredictable number and ATC (`badCryptogram` otherwise), unless `verifyCryptogram` is
// off (a family whose kernel makes none).
CardDecode decodeSessionKeyBlock(std::string_view cardInfo, const sim::ReaderFile& readers,
                                 std::string_view transLogNo, std::string_view family,
                                 SessionKeyMacIdentity macIdentity, bool verifyCryptogram = true);

}  // namespace lumo::sandbox
