// Fuzzes the text decoders applied to server and reader texts: hexadecimal and Base64, UTF-8
// splitting, numbers, versions, money and date texts. Encoding then decoding gives back the bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/protocol/StringEncodings.h"
#include "foundation/services/Utilities.h"
#include "foundation/services/Utils.h"
#include "platform/core/Value.h"
#include "platform/crypto/Crypto.h"

namespace crypto = lumo::platform::crypto;

// The input serves both as raw bytes to encode and as text to decode. A trap marks a broken rule;
// results cast to void are dropped, so those calls only have to return.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const crypto::Bytes bytes(data, data + size);

  // An empty result compares unequal to the bytes, so a refused decode traps as well.
  if (crypto::hexDecode(crypto::hexEncode(bytes)) != bytes) __builtin_trap();
  if (crypto::base64Decode(crypto::base64Encode(bytes)) != bytes) __builtin_trap();
  // Text that is accepted must hold exactly two characters per byte, so a decoder that skipped a
  // separator or took an odd length would trap.
  if (auto hex = crypto::hexDecode(text); hex && hex->size() * 2 != text.size()) __builtin_trap();
  (void)crypto::base64Decode(text);
  (void)lumo::StringAdditions::decodeFromHexidecimal(text);

  // Malformed text is split too, but only valid UTF-8 must join back unchanged.
  const auto characters = lumo::utf8Characters(text);
  if (lumo::isValidUtf8(text)) {
    std::string joined;
    for (const auto& c : characters) joined += c;
    if (joined != text) __builtin_trap();
  }

  (void)lumo::integerValue(text);
  (void)lumo::Utils::handleMoneyString(text);
  const size_t half = text.size() / 2;
  (void)lumo::StringAdditions::versionStringCompare(text.substr(0, half), text.substr(half));
  (void)lumo::StringDate::dateTimeString(text, "yyyyMMddHHmmss", "yyyy-MM-dd HH:mm:ss");
  (void)lumo::StringDate::dateTimeString(text, "yyyy-MM-dd", "yyyyMMdd");
  (void)lumo::platform::Value::parseIsoDate(text);
  return 0;
}
