#include "readers/rivar/link/GA_Ciphers.h"

#include <algorithm>

#include "platform/crypto/Crypto.h"

namespace lumo::rivar {
namespace crypto = platform::crypto;
namespace {

// n bytes from offset; bytes the input does not have are zeros, never read past its end (a short
// key such as the 4-byte channel key is completed with zeros, the choice both ends of the link make).
GA_Bytes firstBytes(const GA_Bytes& in, size_t offset, size_t n) {
  GA_Bytes out(n, 0);
  for (size_t i = 0; i < n && offset + i < in.size(); ++i) out[i] = in[offset + i];
  return out;
}

const GA_Bytes kZeroIv(8, 0);

}  // namespace

GA_Bytes GA_DES_SC::CheckKey(const GA_Bytes& key) {
  return firstBytes(key, 0, 8);
}

std::optional<GA_Bytes> GA_DES_SC::encrypt(const GA_Bytes& data, const GA_Bytes& key) {
  return crypto::desEcbEncrypt(CheckKey(key), data);
}

std::optional<GA_Bytes> GA_DES_SC::decrypt(const GA_Bytes& data, const GA_Bytes& key) {
  return crypto::desEcbDecrypt(CheckKey(key), data);
}

std::optional<GA_Bytes> GA_DES_SC::encrypt_CBC_key(const GA_Bytes& data, const GA_Bytes& key) {
  return crypto::desCbcEncrypt(CheckKey(key), kZeroIv, data);
}

std::optional<GA_Bytes> GA_DES_SC::encrypt_CBC_key_IV(const GA_Bytes& data, const GA_Bytes& key,
                                                      const GA_Bytes& iv) {
  // A vector shorter than 8 bytes is not read past its end: zeros complete it, as for a short key.
  return crypto::desCbcEncrypt(CheckKey(key), firstBytes(iv, 0, 8), data);
}

// Single DES in CBC mode has no decryption in the library: the answer is always an empty byte
// string. Nothing decrypts with single DES (the DUKPT derivation only encrypts; the channel and
// track data are triple DES, GA_TripleDES_SC::decrypt_CBC).
std::optional<GA_Bytes> GA_DES_SC::decrypt_CBC(const GA_Bytes&, const GA_Bytes&) {
  return GA_Bytes{};
}

GA_Bytes GA_TripleDES_SC::CheckKey(const GA_Bytes& key) {
  GA_Bytes out = firstBytes(key, 0, 16);
  GA_Bytes k3;
  if (key.size() == 16) {
    k3 = firstBytes(key, 0, 8);
  } else if (key.size() == 24) {
    k3 = firstBytes(key, 16, 8);
  } else {
    k3.assign(8, 0);
  }
  out.insert(out.end(), k3.begin(), k3.end());
  return out;
}

std::optional<GA_Bytes> GA_TripleDES_SC::encrypt(const GA_Bytes& data, const GA_Bytes& key) {
  return crypto::tdesEcbEncrypt(CheckKey(key), data);
}

std::optional<GA_Bytes> GA_TripleDES_SC::decrypt(const GA_Bytes& data, const GA_Bytes& key) {
  return crypto::tdesEcbDecrypt(CheckKey(key), data);
}

std::optional<GA_Bytes> GA_TripleDES_SC::encrypt_CBC_key(const GA_Bytes& data, const GA_Bytes& key) {
  return crypto::tdesCbcEncrypt(CheckKey(key), kZeroIv, data);
}

std::optional<GA_Bytes> GA_TripleDES_SC::encrypt_CBC_key_IV(const GA_Bytes& data, const GA_Bytes& key,
                                                            const GA_Bytes& iv) {
  const GA_Bytes k = CheckKey(key);
  const bool samePart = std::equal(k.begin(), k.begin() + 8, k.begin() + 8) &&
                        std::equal(k.begin(), k.begin() + 8, k.begin() + 16);
  if (samePart) return GA_DES_SC::encrypt_CBC_key_IV(data, key, iv);
  // A short vector is completed with zeros, as in the single-DES call above.
  return crypto::tdesCbcEncrypt(k, firstBytes(iv, 0, 8), data);
}

std::optional<GA_Bytes> GA_TripleDES_SC::decrypt_CBC(const GA_Bytes& data, const GA_Bytes& key) {
  return crypto::tdesCbcDecrypt(CheckKey(key), kZeroIv, data);
}

}  // namespace lumo::rivar
