// Fuzzes the URL decoders: percent and form decoding, query strings and query items of incoming
// URLs. Encoding then decoding gives back the text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/protocol/StringEncodings.h"
#include "foundation/protocol/URLParser.h"
#include "foundation/services/Utilities.h"
#include "platform/net/HttpClient.h"

using lumo::platform::net::HttpClient;

// Round trips and the UTF-8 rule are enforced with traps; the other calls only have to return,
// whatever the text holds.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  // This round trip must hold for arbitrary bytes, not just valid UTF-8.
  if (HttpClient::urlDecode(HttpClient::urlEncode(text)) != text) __builtin_trap();
  (void)HttpClient::urlDecode(text);
  (void)HttpClient::escapeUrl(text);

  // Decoding may refuse the text, but a result it does give must be valid UTF-8.
  const auto decoded = lumo::OAURLEncodingAdditions::URLDecodedString(text);
  if (decoded && !lumo::isValidUtf8(*decoded)) __builtin_trap();
  if (lumo::isValidUtf8(text)) {
    const auto back =
        lumo::OAURLEncodingAdditions::URLDecodedString(lumo::OAURLEncodingAdditions::URLEncodedString(text));
    // Valid text must survive encoding, so a refusal here counts as a failure too.
    if (!back || *back != text) __builtin_trap();
  }

  (void)lumo::StringAdditions::queryDictionaryUsingEncoding(text);
  (void)lumo::HTTPParams::parse_dictionary(text);
  (void)lumo::HTTPParams::dictionaryToJson(text);
  const lumo::URLParser parser(text);
  // An item without '=' is looked up whole, because substr then gets npos as its length.
  for (const auto& item : parser.variables()) (void)parser.valueForVariable(item.substr(0, item.find('=')));
  return 0;
}
