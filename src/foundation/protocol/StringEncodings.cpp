/*
 * Turns text into MD5 hex digits, percent-encoded forms and parsed dictionaries, and looks up
 * bracketed readings in a table. Both digest functions cut their input with the same helper.
 * Decoding gathers raw bytes first and validates them as UTF-8 last; parse_dictionary relies on
 * that verdict for its values. The GB 18030 form converts the text and then reuses the ordinary
 * escaping. The table, loaded on first use, is the one thing kept between calls.
 */
#include "foundation/protocol/StringEncodings.h"

#include <iconv.h>

#include <cctype>
#include <mutex>

#include "platform/core/Bundle.h"
#include "platform/core/UserDefaults.h"
#include "platform/crypto/Crypto.h"
#include "platform/net/HttpClient.h"

namespace lumo {
namespace {

std::string upToZero(std::string_view text) {
  auto pos = text.find('\0');
  return std::string(pos == std::string_view::npos ? text : text.substr(0, pos));
}

// The -1 for a character that is no hex digit is what lets URLDecodedString reject a malformed
// escape.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string StringMd5::md5(std::string_view text) {
  return platform::crypto::hexEncode(platform::crypto::md5(upToZero(text)), false);
}

std::string StringEncryption::MD5(std::string_view text) {
  return platform::crypto::hexEncode(platform::crypto::md5(upToZero(text)), true);
}

std::string OAURLEncodingAdditions::URLEncodedString(std::string_view text) {
  return platform::net::HttpClient::percentEncode(text, "-._~");
}

std::optional<std::string> OAURLEncodingAdditions::URLDecodedString(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%') {
      // Both digits must lie inside the text: "%4" has size 2, so 0 + 2 >= 2 rejects it before
      // text[i + 2] is read.
      if (i + 2 >= text.size()) return std::nullopt;
      int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      // For "%41" this is 4 * 16 + 1 = 65, the byte "A". The index then moves past the two digits,
      // and the loop's own step passes the "%".
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  // Checked on the whole result, because one character may be spread over several escapes, as in
  // "%C3%A9".
  if (!isValidUtf8(out)) return std::nullopt;
  return out;
}

std::string OAURLEncodingAdditions::URLGBKEncodedString(std::string_view text) {
  iconv_t cd = iconv_open("GB18030", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  std::string in(text);
  // GB 18030 uses at most four bytes for a character and UTF-8 at least one, so four times the
  // input length always leaves room.
  std::string out(in.size() * 4 + 4, '\0');
  char* inPtr = in.data();
  size_t inLeft = in.size();
  char* outPtr = out.data();
  size_t outLeft = out.size();
  size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
  iconv_close(cd);
  if (rc == static_cast<size_t>(-1)) return {};
  // outLeft is the unused tail; without this cut the padding zeros would be escaped as "%00".
  out.resize(out.size() - outLeft);
  return URLEncodedString(out);
}

std::string UrlEncoding::encodeurl(std::string_view text) {
  std::string withoutSpaces;
  for (char c : text)
    if (c != ' ') withoutSpaces.push_back(c);
  return platform::net::HttpClient::percentEncode(withoutSpaces, "&()-.;=@_");
}

std::string UrlEncoding::urlEncodedString(const platform::Value& dictionary) {
  std::string out;
  for (const auto& [key, value] : dictionary.asDict()) {
    // Each pair adds at least "=", so the text is empty only before the first pair, even when a
    // key and value are both empty.
    if (!out.empty()) out.push_back('&');
    out += encodeurl(key);
    out.push_back('=');
    out += encodeurl(value.asString());
  }
  return out;
}

std::optional<platform::Value> HTTPParams::dictionaryToJson(std::string_view text) {
  auto v = platform::Value::parseJson(text);
  if (!v || !v->isDict()) return std::nullopt;
  return v;
}

std::optional<platform::Value> HTTPParams::parse_dictionary(std::string_view text) {
  if (text.empty()) return std::nullopt;
  platform::Value out = platform::Value::dict();
  size_t start = 0;
  // With "<=", a text ending in "&" gets one last empty piece, which has no "=" and is skipped.
  // The final piece sets start to size + 1, which ends the loop.
  while (start <= text.size()) {
    size_t end = text.find('&', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view piece = text.substr(start, end - start);
    auto eq = piece.find('=');
    // "a=1" is kept, while "a" and "a=b=c" are skipped. The value is decoded but the key is stored
    // as written.
    if (eq != std::string_view::npos && piece.find('=', eq + 1) == std::string_view::npos) {
      auto value = OAURLEncodingAdditions::URLDecodedString(piece.substr(eq + 1));
      // A value whose escapes are not UTF-8 decodes to nothing, which a dictionary cannot hold
      // (storing it would end the process): its key is kept with a null value.
      out[std::string(piece.substr(0, eq))] = value ? platform::Value(*value) : platform::Value();
    }
    start = end + 1;
  }
  return out;
}

const std::string& HTTPParams::getDict() {
  static std::once_flag once;
  // Never freed, so the returned reference stays valid until the process ends. A missing or
  // unreadable resource leaves the text empty, and it is not tried again.
  static std::string* text = new std::string;
  std::call_once(once, [] {
    auto path = platform::Bundle::pathForResource("dict", "txt");
    if (!path.empty())
      if (auto t = platform::readFile(path)) *text = *t;
  });
  return *text;
}

std::string HTTPParams::pinyin_yuanyin(std::string_view text) {
  const std::string& table = getDict();
  std::string out;
  for (const auto& ch : utf8Characters(text)) {
    // A character of the table is followed by its reading; anything else (a letter found inside
    // a reading) is not in the table and adds nothing.
    auto at = table.find(ch + "[");
    if (at == std::string::npos) continue;
    // This is the position of the "[" itself. With "X[ab]" in the table and "X" as the character,
    // the piece between the brackets, "ab", is appended with no separator.
    auto open = at + ch.size();
    auto close = table.find(']', open);
    if (close == std::string::npos) continue;
    out += table.substr(open + 1, close - open - 1);
  }
  return out;
}

std::vector<std::string> utf8Characters(std::string_view text) {
  std::vector<std::string> out;
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // The lead byte's high bits give the length. A stray continuation or invalid byte counts as
    // one, so the loop always advances.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    if (i + len > text.size()) len = text.size() - i;
    out.emplace_back(text.substr(i, len));
    i += len;
  }
  return out;
}

bool isValidUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    size_t len;
    uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c >> 5) == 6) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c >> 4) == 14) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c >> 3) == 30) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > text.size()) return false;
    for (size_t k = 1; k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(text[i + k]);
      if ((cc >> 6) != 2) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Rejects overlong forms, surrogates and values past U+10FFFF. For example, C0 80 yields 0,
    // below the two-byte minimum 0x80, and ED A0 80 yields 0xD800, a surrogate.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) ||
        (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return true;
}

}  // namespace lumo
