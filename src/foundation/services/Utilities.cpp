#include "foundation/services/Utilities.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <ctime>
#include <utility>

// The standard regex engine trips a false maybe-uninitialized warning in its own headers.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <regex>
#pragma GCC diagnostic pop

#include "foundation/protocol/DeviceIdentity.h"
#include "foundation/protocol/StringEncodings.h"
#include "foundation/records/RecordFields.h"
#include "foundation/services/DateText.h"
#include "platform/net/HttpClient.h"

namespace lumo {

using platform::Value;

namespace {

bool wholeMatch(std::string_view text, const std::string& pattern,
                std::regex::flag_type flags = std::regex::ECMAScript) {
  try {
    return std::regex_match(std::string(text), std::regex(pattern, flags));
  } catch (const std::regex_error&) {
    return false;
  }
}

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

bool isSpaceOrNewline(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The code point at byte `i` of a UTF-8 text and its length in bytes; a malformed sequence gives
// U+FFFD for its first byte alone.
std::pair<char32_t, size_t> codePointAt(std::string_view text, size_t i) {
  const auto b = static_cast<unsigned char>(text[i]);
  const size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  char32_t cp = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
  bool ok = n != 0 && i + n <= text.size();
  for (size_t k = 1; ok && k < n; ++k) {
    const auto c = static_cast<unsigned char>(text[i + k]);
    ok = (c & 0xC0) == 0x80;
    cp = (cp << 6) | (c & 0x3F);
  }
  return ok ? std::pair{cp, n} : std::pair{char32_t{0xFFFD}, size_t{1}};
}

// The code points of a UTF-8 text; a malformed sequence gives one U+FFFD per byte.
std::vector<char32_t> codePoints(std::string_view text) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < text.size();) {
    const auto [cp, n] = codePointAt(text, i);
    out.push_back(cp);
    i += n;
  }
  return out;
}

// The platform's white space: the tab and every space character (general category Zs), the
// full-width space that Chinese input gives included.
bool isWhitespace(char32_t c) {
  return c == U'\t' || c == U' ' || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// The platform's line breaks.
bool isNewline(char32_t c) {
  return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isAsciiAlnum(char32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A word character of a regular expression's boundary: a letter, digit or "_", in any script.
bool isWordCodePoint(char32_t c) {
  if (c < 0x80) return isAsciiAlnum(c) || c == '_';
  // The C library's built-in UTF-8 classification; without it other scripts count as non-word.
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return utf8 && iswalnum_l(static_cast<wint_t>(c), utf8);
}

bool onlyWhitespaceAndNewlines(std::string_view text) {
  for (char32_t c : codePoints(text))
    if (!isWhitespace(c) && !isNewline(c)) return false;
  return true;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

// Compares release texts component by component ("1.10" after "1.9").
int compareRelease(std::string_view a, std::string_view b) {
  auto pa = records::split(a, '.'), pb = records::split(b, '.');
  size_t n = std::max(pa.size(), pb.size());
  for (size_t i = 0; i < n; ++i) {
    std::string_view ca = i < pa.size() ? std::string_view(pa[i]) : std::string_view("0");
    std::string_view cb = i < pb.size() ? std::string_view(pb[i]) : std::string_view("0");
    int64_t x = records::leadingInt(ca), y = records::leadingInt(cb);
    if (x != y) return x < y ? -1 : 1;
    // Equal numbers: what follows the digits ("0b" against "0c") orders as text.
    auto rest = [](std::string_view c) {
      size_t d = 0;
      while (d < c.size() && c[d] >= '0' && c[d] <= '9') ++d;
      return c.substr(d);
    };
    if (int r = rest(ca).compare(rest(cb)); r != 0) return r < 0 ? -1 : 1;
  }
  return 0;
}

}  // namespace

std::string_view trimmedWhitespaceAndNewlines(std::string_view text) {
  size_t begin = text.size(), end = 0;  // the first and past the last byte that is kept
  for (size_t i = 0; i < text.size();) {
    const auto [cp, n] = codePointAt(text, i);
    if (!isWhitespace(cp) && !isNewline(cp)) {
      begin = std::min(begin, i);
      end = i + n;
    }
    i += n;
  }
  return begin < end ? text.substr(begin, end - begin) : std::string_view();
}

namespace {
// Where a number of a text begins as the platform reads it: after white space and a sign.
size_t numberStart(std::string_view text, bool& negative) {
  size_t i = 0;
  while (i < text.size() && isSpaceOrNewline(text[i])) ++i;
  negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  return i;
}
}  // namespace

int32_t int32Value(const Value& v) {
  const int64_t wide = v.isString() ? integerValue(v.asString()) : v.asInt(0);
  // Held to the 32-bit range, not wrapped: a larger figure must not read as a negative one.
  return static_cast<int32_t>(std::clamp<int64_t>(wide, INT32_MIN, INT32_MAX));
}

int64_t integerValue(std::string_view text) {
  bool negative = false;
  size_t i = numberStart(text, negative);
  int64_t v = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (v > (INT64_MAX - 9) / 10) return negative ? INT64_MIN : INT64_MAX;
    v = v * 10 + (text[i] - '0');
  }
  return negative ? -v : v;
}

std::string_view leadingDecimalNumber(std::string_view text) {
  size_t start = 0;
  while (start < text.size() && isSpaceOrNewline(text[start])) ++start;
  const size_t from = start < text.size() && (text[start] == '-' || text[start] == '+') ? start + 1 : start;
  const auto digitsFrom = [&](size_t i) {
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i;
  };
  size_t i = digitsFrom(from);
  bool digits = i > from;
  if (i < text.size() && text[i] == '.') {
    const size_t end = digitsFrom(i + 1);
    digits = digits || end > i + 1;
    i = end;
  }
  if (!digits) return {};
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    if (const size_t end = digitsFrom(j); end > j) i = end;
  }
  return text.substr(start, i - start);
}

bool StringValide::isPhoneNumberString(std::string_view text) {
  static const char* const kPatterns[] = {
      R"(^1(3[0-9]|47|5[0-35-9]|8[0-9])\d{8}$)",
      R"(^1(34[0-8]|(3[5-9]|5[017-9]|8[278]|78)\d)\d{7}$)",
      R"(^1((33|53|8[09]|77)[0-9]|349)\d{7}$)",
      R"(^1(3[0-2]|5[256]|8[56]|76)\d{8}$)",
  };
  for (const char* p : kPatterns)
    if (wholeMatch(text, p)) return true;
  return false;
}

bool StringValide::isEmailString(std::string_view text) {
  // The address pattern \b([a-zA-Z0-9%_.+\-]+)@([a-zA-Z0-9.\-]+?\.[a-zA-Z]{2,6})\b, searched by hand:
  // its word boundaries are Unicode ones (a Chinese character is a word character, so an address
  // glued to Chinese text is no address), which the byte-wise standard regex cannot tell.
  const std::vector<char32_t> cps = codePoints(text);
  const auto n = static_cast<ptrdiff_t>(cps.size());
  const auto word = [&](ptrdiff_t i) { return i >= 0 && i < n && isWordCodePoint(cps[i]); };
  const auto letter = [](char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  const auto local = [](char32_t c) {
    return isAsciiAlnum(c) || c == '%' || c == '_' || c == '.' || c == '+' || c == '-';
  };
  const auto domain = [](char32_t c) { return isAsciiAlnum(c) || c == '.' || c == '-'; };
  for (ptrdiff_t at = 0; at < n; ++at) {
    if (cps[at] != '@') continue;
    // A local part ending before "@" that starts at a word boundary.
    bool localFound = false;
    for (ptrdiff_t s = at - 1; s >= 0 && local(cps[s]) && !localFound; --s)
      localFound = word(s - 1) != word(s);
    if (!localFound) continue;
    // A domain: domain characters, ".", 2 to 6 letters, then a word boundary.
    ptrdiff_t letters = 0;  // the run of letters ending at `last`
    for (ptrdiff_t last = at + 1; last < n && domain(cps[last]); ++last) {
      letters = letter(cps[last]) ? letters + 1 : 0;
      if (letters == 0 || word(last + 1)) continue;
      const ptrdiff_t dot = last - letters;
      if (letters >= 2 && letters <= 6 && dot >= at + 2 && cps[dot] == '.') return true;
    }
  }
  return false;
}

bool StringValide::isEmpty(const std::optional<std::string>& text) {
  return !text || onlyWhitespaceAndNewlines(*text);
}

bool StringValide::isVaildString(std::string_view text, const std::string& pattern) {
  return wholeMatch(text, pattern);
}

bool StringValide::isIDCardNumber15(std::string_view text) {
  // A month 01 to 12 and a day 00 to 31.
  return wholeMatch(text, R"(^[1-9]\d{7}(0[1-9]|1[0-2])([0-2]\d|3[01])\d{3}$)");
}

bool StringValide::isIDCardNumber18(std::string_view text) {
  return isVaildString(text, R"((^\d{15}$)|(^\d{17}([0-9]|X)$))");
}

bool StringValide::isIDCardNumber(std::string_view text) {
  std::string u = upper(text);
  return u.size() == 18 && isIDCardNumber18(u);
}

bool StringValide::isBankCardNONumber(std::string_view text) {
  return isVaildString(text, R"((^([0-9]{16}|[0-9]{19})$))");
}

bool StringNumber::isNumberString(std::string_view text) {
  try {
    static const std::regex re(R"(^\d+(\.\d+)?$)");
    return std::regex_search(std::string(text), re);
  } catch (const std::regex_error&) {
    return false;
  }
}

bool StringNumber::isNumberMathsString(const std::optional<std::string>& text) {
  return text && wholeMatch(*text, R"(^[1-9]\d*$)");
}

std::string DateFormatter::dateString(platform::WallTime date, std::string_view format) {
  return DateText::formatShanghai(date, format);
}
std::string DateFormatter::currentDateString() {
  return dateString(platform::Clock::wallNow(), "yyyyMMdd");
}
std::string DateFormatter::currentTimeString() {
  return dateString(platform::Clock::wallNow(), "HHmmss");
}

std::optional<std::string> StringDate::dateTimeString(std::string_view text, std::string_view from,
                                                      std::string_view to) {
  auto date = DateText::parse(text, from);
  if (!date) return std::nullopt;
  return DateText::format(*date, to);
}

Value DictionaryAdditions::dictionaryWithVaParam(const Value& first, const std::vector<Value>& arguments) {
  if (first.isDict()) return first;
  Value out = Value::dict();
  // No first value: no pairs (storing a missing value under a key would stop the application).
  if (first.isNull()) return out;
  Value value = first;
  size_t i = 0;
  while (true) {
    if (i >= arguments.size() || arguments[i].isNull()) break;
    out[arguments[i].asString()] = value;
    ++i;
    if (i >= arguments.size() || arguments[i].isNull()) break;
    value = arguments[i];
    ++i;
  }
  return out;
}

std::string DictionaryAdditions::getURL(const Value& dictionary, std::string_view base) {
  std::string url(base);
  for (const auto& [key, value] : dictionary.asDict()) {
    url += url.find('?') != std::string::npos ? "&" : "?";
    std::string v = value.isString() ? OAURLEncodingAdditions::URLEncodedString(value.asString())
                                     : (value.isNull() ? std::string("<null>") : value.asString());
    url += key + "=" + v;
  }
  return url;
}

bool DictionaryAdditions::getBoolValueForKey(const Value& d, const std::string& key, bool def) {
  const Value* v = d.find(key);
  if (!v) return false;
  if (v->isNull()) return def;
  if (v->isString()) {
    // As the platform reads a text as a flag: after white space, a sign and leading zeros, true
    // on "Y", "y", "T", "t" or a digit 1 to 9, whatever follows.
    const std::string s = v->asString();
    bool negative = false;
    size_t i = numberStart(s, negative);
    while (i < s.size() && s[i] == '0') ++i;
    return i < s.size() &&
           (s[i] == 'Y' || s[i] == 'y' || s[i] == 'T' || s[i] == 't' || (s[i] >= '1' && s[i] <= '9'));
  }
  return v->asBool();
}

int32_t DictionaryAdditions::getIntValueForKey(const Value& d, const std::string& key, int32_t def) {
  const Value* v = d.find(key);
  if (!v) return 0;
  if (v->isNull()) return def;
  return int32Value(*v);
}

int64_t DictionaryAdditions::getLongLongValueValueForKey(const Value& d, const std::string& key,
                                                         int64_t def) {
  const Value* v = d.find(key);
  if (!v) return 0;
  if (v->isNull()) return def;
  return v->isString() ? integerValue(v->asString()) : v->asInt();
}

Value DictionaryAdditions::getStringValueForKey(const Value& d, const std::string& key, const Value& def) {
  const Value* v = d.find(key);
  if (!v || v->isNull()) return def;
  return *v;
}

int64_t DictionaryAdditions::getTimeValueForKey(const Value& d, const std::string& key, int64_t def) {
  const Value* v = d.find(key);
  if (!v) return def;
  std::string text = v->isNull() ? std::string() : v->asString();
  for (const char* pattern : {"%a %b %d %H:%M:%S %z %Y", "%a, %d %b %Y %H:%M:%S %z"}) {
    std::tm tm{};
    // A pattern that reads the text's start is a success; what follows it is not looked at.
    if (strptime(text.c_str(), pattern, &tm)) {
      tm.tm_isdst = -1;
      return static_cast<int64_t>(mktime(&tm));
    }
  }
  return 0;
}

std::string StringAdditions::generateGuid() {
  return DeviceIdentity::newUuid();
}

bool StringAdditions::isWhitespaceAndNewlines(std::string_view text) {
  return onlyWhitespaceAndNewlines(text);
}

bool StringAdditions::isEmptyOrWhitespace(std::string_view text) {
  for (char32_t c : codePoints(text))
    if (!isWhitespace(c)) return false;
  return true;
}

Value StringAdditions::queryDictionaryUsingEncoding(std::string_view text) {
  Value out = Value::dict();
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == '&' || text[i] == ';')) ++i;
    size_t end = i;
    while (end < text.size() && text[end] != '&' && text[end] != ';') ++end;
    if (end > i) {
      auto parts = records::split(text.substr(i, end - i), '=');
      if (parts.size() == 2) {
        auto key = OAURLEncodingAdditions::URLDecodedString(parts[0]);
        auto value = OAURLEncodingAdditions::URLDecodedString(parts[1]);
        // A pair whose escapes do not decode is skipped: the platform would store a missing text
        // and stop the application.
        if (key && value) out[*key] = *value;
      }
    }
    i = end;
  }
  return out;
}

std::string StringAdditions::stringByAddingQueryDictionary(std::string_view text, const Value& dictionary) {
  std::string joined;
  for (const auto& [key, value] : dictionary.asDict()) {
    std::string v;
    for (char c : value.asString()) {
      if (c == '?')
        v += "%3F";
      else if (c == '=')
        v += "%3D";
      else
        v.push_back(c);
    }
    if (!joined.empty()) joined += "&";
    joined += key + "=" + v;
  }
  std::string out(text);
  out += (out.find('?') == std::string::npos ? "?" : "&") + joined;
  return out;
}

int StringAdditions::versionStringCompare(std::string_view a, std::string_view b) {
  auto pa = records::split(a, 'a'), pb = records::split(b, 'a');
  // Number by number, not as plain texts: as texts "1.9" sorts after "1.10" and a newer client
  // would never be offered.
  int first = compareRelease(pa[0], pb[0]);
  if (first != 0) return first;
  if (pa.size() < pb.size()) return 1;
  if (pa.size() > pb.size()) return -1;
  if (pa.size() == 1) return 0;
  int64_t x = integerValue(pa[1]), y = integerValue(pb[1]);
  return x < y ? -1 : (x > y ? 1 : 0);
}

platform::Bytes StringAdditions::decodeFromHexidecimal(std::string_view text) {
  platform::Bytes out;
  for (size_t i = 0; i + 1 < text.size(); i += 2) out.push_back(strToChar(text[i], text[i + 1]));
  return out;
}

uint8_t StringAdditions::strToChar(char high, char low) {
  return static_cast<uint8_t>(hexDigit(high) * 16 + hexDigit(low));
}

std::string StringAdditions::cvStringByApplyingSubstitutions(std::string_view text,
                                                             const Value& substitutions) {
  std::string out(text);
  for (const auto& [key, value] : substitutions.asDict()) {
    std::string placeholder = "${" + key + "}";
    std::string replacement = value.asString();
    for (size_t pos = out.find(placeholder); pos != std::string::npos;
         pos = out.find(placeholder, pos + replacement.size()))
      out.replace(pos, placeholder.size(), replacement);
  }
  return out;
}

std::string StringAdditions::escapedValue(std::string_view text) {
  // Characters left as they are: those allowed in a URL, minus the reserved ones.
  return platform::net::HttpClient::percentEncode(text, "-._~");
}

}  // namespace lumo
