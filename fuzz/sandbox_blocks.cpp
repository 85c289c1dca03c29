// Fuzzes the password and PIN block readers: the decrypted text's layout checks, and the whole
// opening (hexadecimal text, RSA decryption) under a key made once.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/crypto/Crypto.h"
#include "sim/sandbox/SandboxBlocks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lumo::sandbox;
  static const auto key = lumo::platform::crypto::rsaGenerate(1024);
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  (void)readPasswordBlock(input, "20260115", "103000", "13800138000");
  (void)readPasswordBlock(input, "", "", "");
  (void)readPinBlock(input, "20260115103000000001", "20260115", "103000");
  (void)readPinBlock(input, "", "", "");
  if (key && size <= 512) {
    (void)openPasswordBlock(key->privatePem, input, "20260115", "103000", "13800138000");
    (void)openPinBlock(key->privatePem, input, "1", "20260115", "103000");
  }
  return 0;
}
