#pragma once
// The RuiYu reader's card-data protection, as the simulated reader applies it and the sandbox
// undoes it. Its keys are in its reader-file entry ("family": "ruiyu"): "psam" (its 8-byte PSAM
// number, which it reports as its KSN), "trackKey" and "macKey" (16 bytes each, hexadecimal).
//
//  - Tracks: packed digits ('=' as D, padded with F) in blocks of w + 8 - (w mod 8) bytes
//    (w = (length + 1) / 2), triple-DES CBC (zero vector) under the session track key.
//  - Session keys: 3DES-ECB under the reader key of (r | r) and of (~r | ~r), r the 4-byte random
//    of the read (the track random for the tracks, the MAC random for the MAC).
//  - MAC: the first 4 bytes of a triple-DES CBC-MAC (zero vector, zero padding) under the session
//    MAC key over the 19-byte card-read payload (order id, trace number), the encrypted tracks
//    and the track random: the card data is bound to its order.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumo::sim {

struct RuiYuCardCrypto {
  using Bytes = std::vector<uint8_t>;
  static constexpr const char* kFamily = "ruiyu";

  static Bytes sessionKey(const Bytes& key, const Bytes& random4);
  static int blockLength(size_t trackLength);
  // Packed digits of a track in its block; nullopt for a character other than 0-9 and '='.
  static std::optional<Bytes> packTrack(const std::string& track);
  // The track text back from packed digits (stops at the first F).
  static std::string unpackTrack(const Bytes& packed);
  static std::optional<Bytes> encryptTrack(const std::string& track, const Bytes& trackKey,
                                           const Bytes& trackRandom);
  static std::optional<Bytes> decryptTrack(const Bytes& block, const Bytes& trackKey,
                                           const Bytes& trackRandom);
  static Bytes mac(const Bytes& payload, const Bytes& tracks, const Bytes& trackRandom, const Bytes& macKey,
                   const Bytes& macRandom);
  // The 19-byte card-read payload the reader received: the order id's first 16 bytes (zero
  // filled), then the trace number's first six characters as three hexadecimal pairs.
  static Bytes swipePayload(const std::string& orderId, const std::string& traceNo);
};

}  // namespace lumo::sim
