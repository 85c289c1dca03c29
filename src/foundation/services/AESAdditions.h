#pragma once
// AES-256 over a byte buffer with a text key: CBC, all-zero initialisation vector, PKCS#7
// padding. The key is the text's UTF-8 bytes, zero-filled to 32; a longer key is cut to its
// first 32 bytes.
#include <optional>
#include <string_view>

#include "platform/core/Value.h"

namespace lumo {

class AESAdditions {
 public:
  static std::optional<platform::Bytes> AES256EncryptWithKey(const platform::Bytes& data,
                                                             std::string_view key);
  static std::optional<platform::Bytes> AES256DecryptWithKey(const platform::Bytes& data,
                                                             std::string_view key);
};

}  // namespace lumo
