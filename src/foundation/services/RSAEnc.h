#pragma once
// RSA encryption of short texts under a PEM public key (card-not-present payment form). The key
// is placed in the key chain under one fixed application tag, replacing the previous one; the
// output is Base64 of the PKCS#1 v1.5 block.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/Value.h"

namespace lumo {

// A public key read back from the key chain: the PKCS#1 RSAPublicKey bytes.
struct RSAPublicKeyRef {
  platform::Bytes rsaPublicKey;
  size_t blockSize = 0;  // modulus length in bytes
};

class RSAEnc {
 public:
  // Application tag of the key-chain item.
  static constexpr const char* kPublicKeyTag = "bekw_rnd_ewpg_lv_zlut";

  static std::optional<std::string> encryptString(std::string_view text, std::string_view publicKeyPem);
  static std::optional<std::string> encryptData(const platform::Bytes& data, std::string_view publicKeyPem);
  static std::optional<RSAPublicKeyRef> addPublicKey(std::string_view publicKeyPem);
  // SubjectPublicKeyInfo (DER) of an RSA key -> its RSAPublicKey; nullopt for anything else.
  static std::optional<platform::Bytes> stripPublicKeyHeader(const platform::Bytes& der);
};

}  // namespace lumo
