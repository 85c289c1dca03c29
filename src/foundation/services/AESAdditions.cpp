#include "foundation/services/AESAdditions.h"

#include <algorithm>

#include "platform/crypto/Crypto.h"

namespace lumo {

namespace {

platform::Bytes keyBytes(std::string_view key) {
  platform::Bytes k(32, 0);
  // A key text over 32 bytes is cut to its first 32: the key size is fixed at 256 bits.
  std::copy_n(key.begin(), std::min<size_t>(key.size(), 32), k.begin());
  return k;
}

const platform::Bytes kZeroIv(16, 0);

}  // namespace

std::optional<platform::Bytes> AESAdditions::AES256EncryptWithKey(const platform::Bytes& data,
                                                                  std::string_view key) {
  return platform::crypto::aes256CbcEncrypt(keyBytes(key), kZeroIv, data, true);
}

std::optional<platform::Bytes> AESAdditions::AES256DecryptWithKey(const platform::Bytes& data,
                                                                  std::string_view key) {
  return platform::crypto::aes256CbcDecrypt(keyBytes(key), kZeroIv, data, true);
}

}  // namespace lumo
