#pragma once
// The Ovrin audio readers' card-data protection, as the simulated readers apply it and the
// sandbox undoes it. Keys are in the reader-file entry ("family": "ovrin"): "trackKey", "pinKey"
// and "macKey" (16 bytes each, hexadecimal).
//
//  - Track 2 (ASCII, zero padded to a multiple of 8 bytes, at least 24): triple-DES ECB under the
//    track key.
//  - PIN (readers with a keypad): an ISO 9564 format-0 block with the card number, triple-DES ECB
//    under the PIN key.
//  - MAC: the first 8 bytes of a triple-DES CBC-MAC (zero vector, zero padding) under the MAC key
//    over the order binding (the 16 bytes of the encoded order id and the transaction serial's
//    bytes, as the phone handed them to the reader), the encrypted track and the PIN block.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumo::sim {

struct OvrinCardCrypto {
  using Bytes = std::vector<uint8_t>;
  static constexpr const char* kFamily = "ovrin";

  static std::string track2(const std::string& pan, const std::string& expiry, const std::string& serviceCode);
  static std::optional<Bytes> encryptTrack(const std::string& track2, const Bytes& trackKey);
  // The track text (up to the first zero byte); nullopt when the block does not decrypt.
  static std::optional<std::string> decryptTrack(const Bytes& block, const Bytes& trackKey);
  static std::optional<Bytes> pinBlock(const std::string& pin, const std::string& pan, const Bytes& pinKey);
  static std::optional<std::string> openPinBlock(const Bytes& block, const std::string& pan, const Bytes& pinKey);
  static Bytes mac(const Bytes& binding, const Bytes& encTrack, const Bytes& pinBlock, const Bytes& macKey);
  // What the phone hands the reader for an order: the order id in the reader encoding (each
  // character's code minus 18, in decimal), its first 16 bytes read as hexadecimal; and the
  // transaction serial read as hexadecimal (its first 3 bytes for the type 1 reader).
  static Bytes orderData(const std::string& orderId);
  static Bytes serialRandom(const std::string& transLogNo, size_t maxBytes);
  static Bytes binding(const std::string& orderId, const std::string& transLogNo, size_t randomBytes);
};

}  // namespace lumo::sim
