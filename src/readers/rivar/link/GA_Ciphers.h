#pragma once
// Block-cipher tools of the reader link: single DES and two-/three-key triple DES, no padding.
// Input that is not a whole number of 8-byte blocks is refused (nullopt), never cut or padded.
#include <cstdint>
#include <optional>
#include <vector>

namespace lumo::rivar {

using GA_Bytes = std::vector<uint8_t>;

class GA_DES_SC {
 public:
  // The first 8 bytes of the key; a shorter key is completed with zero bytes.
  static GA_Bytes CheckKey(const GA_Bytes& key);

  static std::optional<GA_Bytes> encrypt(const GA_Bytes& data, const GA_Bytes& key);
  static std::optional<GA_Bytes> decrypt(const GA_Bytes& data, const GA_Bytes& key);
  // CBC with a zero initial vector.
  static std::optional<GA_Bytes> encrypt_CBC_key(const GA_Bytes& data, const GA_Bytes& key);
  // CBC with the first 8 bytes of `iv` (a shorter vector is completed with zeros).
  static std::optional<GA_Bytes> encrypt_CBC_key_IV(const GA_Bytes& data, const GA_Bytes& key,
                                                    const GA_Bytes& iv);
  // No decryption: always an empty byte string.
  static std::optional<GA_Bytes> decrypt_CBC(const GA_Bytes& data, const GA_Bytes& key);
};

class GA_TripleDES_SC {
 public:
  // 24-byte K1 K2 K3: K1 K2 are the first 16 bytes (zero-completed); K3 is K1 for a 16-byte key,
  // bytes 16-23 for a 24-byte key and 8 zero bytes for any other length.
  static GA_Bytes CheckKey(const GA_Bytes& key);

  static std::optional<GA_Bytes> encrypt(const GA_Bytes& data, const GA_Bytes& key);
  static std::optional<GA_Bytes> decrypt(const GA_Bytes& data, const GA_Bytes& key);
  static std::optional<GA_Bytes> encrypt_CBC_key(const GA_Bytes& data, const GA_Bytes& key);
  // Single-DES CBC when the three key parts are equal.
  static std::optional<GA_Bytes> encrypt_CBC_key_IV(const GA_Bytes& data, const GA_Bytes& key,
                                                    const GA_Bytes& iv);
  static std::optional<GA_Bytes> decrypt_CBC(const GA_Bytes& data, const GA_Bytes& key);
};

}  // namespace lumo::rivar
