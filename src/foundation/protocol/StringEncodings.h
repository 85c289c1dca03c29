#pragma once
// Text digests, URL encodings and query-string reading shared by the request layer and screens.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Value.h"

namespace lumo {

// MD5 of the text's UTF-8 bytes (up to the first zero byte) as 32 hexadecimal digits.
struct StringMd5 {
  static std::string md5(std::string_view text);  // lower case
};
struct StringEncryption {
  static std::string md5(std::string_view text) { return StringMd5::md5(text); }
  static std::string MD5(std::string_view text);  // upper case
  static std::string md5HexDigest(std::string_view text) { return StringMd5::md5(text); }
};

struct OAURLEncodingAdditions {
  // Every byte except ASCII letters, digits and - . _ ~ as "%XX" (a space is "%20").
  static std::string URLEncodedString(std::string_view text);
  // Percent escapes replaced by their bytes, read as UTF-8; "+" stays; nullopt when the result is
  // not UTF-8 or an escape is malformed.
  static std::optional<std::string> URLDecodedString(std::string_view text);
  // The same escaping applied to the text's GB 18030 bytes (empty when it cannot be converted).
  static std::string URLGBKEncodedString(std::string_view text);
};

struct UrlEncoding {
  // The mall field encoding: spaces removed, then every byte except ASCII letters, digits and
  // & ( ) - . ; = @ _ percent-encoded.
  static std::string encodeurl(std::string_view text);
  // key=value pairs (both mall-encoded) joined by "&", in the dictionary's order.
  static std::string urlEncodedString(const platform::Value& dictionary);
};

struct HTTPParams {
  // The text read as a JSON object; nullopt when it is not one.
  static std::optional<platform::Value> dictionaryToJson(std::string_view text);
  // Pairs of a query text; pieces without exactly one "=" are skipped; nullopt for empty text.
  static std::optional<platform::Value> parse_dictionary(std::string_view text);
  // The package text resource "dict.txt", read once.
  static const std::string& getDict();
  // For each character, the text in the first [...] after its first occurrence in the table.
  static std::string pinyin_yuanyin(std::string_view text);
};

// Splits UTF-8 text into characters (code points as their byte sequences).
std::vector<std::string> utf8Characters(std::string_view text);
bool isValidUtf8(std::string_view text);

}  // namespace lumo
