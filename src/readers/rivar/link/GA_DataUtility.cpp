/*
 * Converts between hex text, bytes, integers and plain text, and reads and writes TLV data for the
 * rivar reader code. TLV input in hex is first turned into bytes, then readTlv cuts it into one
 * item at a time, and the callers collect the items in a dictionary keyed by tag or in an ordered
 * array. decodeTlv builds on that dictionary and adds readable names next to the raw tags. The
 * functions keep no state apart from constant tables that are built on first use. Hex output made
 * from bytes is upper case, and the tag lookups depend on that.
 */
#include "readers/rivar/link/GA_DataUtility.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <unordered_map>

#include "platform/core/Log.h"
#include "readers/rivar/link/GA_Checksum.h"
#include "readers/rivar/link/GA_Ciphers.h"

namespace lumo::rivar {
namespace {

using Bytes = GA_DataUtility::Bytes;
using Value = GA_DataUtility::Value;

// Gives -1 for a character that is not a hex digit, so callers must test the sign before using the
// value.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The upper-case digits matter beyond display: parsed tags become dictionary keys through this
// function, and decodeTlv looks them up as upper-case text such as "DF0B".
std::string toHex(const uint8_t* p, size_t n) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  out.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    out += digits[p[i] >> 4];
    out += digits[p[i] & 15];
  }
  return out;
}

std::string upper(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char is needed because std::toupper is undefined for negative values,
  // which a plain char above 7F can have.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// One TLV as read by the parsers.
struct Tlv {
  std::string tag;
  // Index of the first tag byte, kept so that a caller can cut out the whole item and not just its
  // value.
  size_t start = 0;
  // Held at or below the data length, so a pointer formed from it stays within the data or just
  // past its end.
  size_t valueStart = 0;
  size_t valueLen = 0;  // bytes actually available
  // False when the length field or the value is cut off by the end of the data.
  bool complete = false;
};

// Reads the TLV at `i`; advances `i`. Returns nullopt for the filler tag "00".
std::optional<Tlv> readTlv(const uint8_t* d, size_t n, size_t& i) {
  // Needs i < n on entry, because the first tag byte is read without a check; the loops of both
  // callers ensure it.
  Tlv t;
  t.start = i;
  const size_t tagStart = i;
  const uint8_t first = d[i++];
  // Low five bits all set mean that the tag goes on, and each further byte with its high bit set
  // announces another. 9F 02 ends after two bytes, while DF 82 04 takes three because 82 has the
  // high bit.
  if ((first & 0x1F) == 0x1F) {
    while (i < n) {
      const uint8_t c = d[i++];
      if (!(c & 0x80)) break;
    }
  }
  t.tag = toHex(d + tagStart, i - tagStart);
  // Stops the callers' loops, so zero bytes that pad the end of a message are not read as items.
  if (t.tag == "00") return std::nullopt;
  size_t len = 0;
  bool lengthOk = true;
  if (i >= n) {
    lengthOk = false;
  } else {
    const uint8_t l = d[i];
    // Long form with two length bytes, high byte first: 82 01 2C means 300 bytes. The index moves
    // past the whole field even when its bytes are not all there, which puts it beyond the end and
    // so finishes the caller's loop.
    if ((l & 0x82) == 0x82) {
      if (i + 2 < n) {
        len = (static_cast<size_t>(d[i + 1]) << 8) | d[i + 2];
      } else {
        lengthOk = false;
      }
      // Skips the marker and the two length bytes.
      i += 3;
    } else if ((l & 0x81) == 0x81) {
      if (i + 1 < n) {
        len = d[i + 1];
      } else {
        lengthOk = false;
      }
      i += 2;
    } else {
      len = l;
      i += 1;
    }
  }
  if (!lengthOk) {
    // The index can already be past the end here, hence the limit to n. The value length stays 0.
    t.valueStart = std::min(i, n);
    return t;
  }
  t.valueStart = std::min(i, n);
  // The test i > n must come first, since n - i is unsigned and would wrap to a huge number. A
  // value that is cut short keeps the bytes that exist: with a length of 8 and 5 bytes left,
  // valueLen is 5 and the item is not complete.
  if (i > n || n - i < len) {
    t.valueLen = n > i ? n - i : 0;
    i = n;
    return t;
  }
  t.valueLen = len;
  t.complete = true;
  i += len;
  return t;
}

// Entries must be in upper case, because convertTagArrayToDolData converts a tag to upper case
// before it looks here.
const std::set<std::string>& knownEmvTags() {
  static const std::set<std::string> tags{
      "4F",   "50",   "57",   "5A",   "82",   "84",   "89",   "8A",   "8E",   "95",   "99",   "9A",   "9B",
      "9C",   "5F20", "5F24", "5F25", "5F2A", "5F30", "5F34", "9F01", "9F02", "9F03", "9F06", "9F07", "9F09",
      "9F0D", "9F0E", "9F0F", "9F10", "9F12", "9F16", "9F1A", "9F1C", "9F1E", "9F21", "9F26", "9F27", "9F33",
      "9F34", "9F35", "9F36", "9F37", "9F39", "9F40", "9F41", "9F4E", "9F53", "9F5B", "9F15"};
  return tags;
}

// Maps ISO 4217 numeric codes to their number of decimal places, for example 392 to 0, 414 to 3
// and 840 to 2. Write codes below 100 without leading zeros: 036 would be an octal number in C++.
const std::unordered_map<int, int>& currencyMinorUnits() {
  static const std::unordered_map<int, int> table = [] {
    std::unordered_map<int, int> t;
    for (int c :
         {108, 152, 174, 262, 324, 352, 392, 410, 548, 600, 646, 704, 800, 940, 950, 952, 953, 974, 990})
      t[c] = 0;
    for (int c : {48, 368, 400, 414, 434, 512, 788}) t[c] = 3;
    for (int c : {8,   12,  32,  36,  44,  50,  51,  52,  60,  64,  68,  72,  84,  90,  96,  104, 116, 124,
                  132, 136, 144, 156, 170, 188, 191, 192, 203, 208, 214, 222, 230, 232, 238, 242, 270, 292,
                  320, 328, 332, 340, 344, 348, 356, 360, 364, 376, 388, 398, 404, 408, 417, 418, 422, 426,
                  428, 430, 440, 446, 454, 458, 462, 478, 480, 484, 496, 498, 504, 516, 524, 532, 533, 554,
                  558, 566, 578, 586, 590, 598, 604, 608, 634, 643, 654, 678, 682, 690, 694, 702, 706, 710,
                  728, 748, 752, 756, 760, 764, 776, 780, 784, 807, 818, 826, 834, 840, 858, 860, 882, 886,
                  901, 931, 932, 934, 936, 937, 938, 941, 943, 944, 946, 947, 948, 949, 951, 967, 968, 969,
                  970, 971, 972, 973, 975, 976, 977, 978, 979, 980, 981, 984, 985, 986, 997, 998})
      t[c] = 2;
    return t;
  }();
  return table;
}

}  // namespace

// ---- hex and integers ----

Bytes GA_DataUtility::hexStringToBytes(std::string_view hex) {
  // Odd-length text gets a leading zero, so "ABC" becomes 0A BC. Bad characters do not stop the
  // conversion: a pair with a bad second character gives its first digit alone ("1G" is 01), and a
  // pair with a bad first character repeats the byte before it, or gives 00 at the start.
  std::string text(hex);
  if (text.size() % 2) text.insert(text.begin(), '0');
  Bytes out;
  out.reserve(text.size() / 2);
  uint8_t previous = 0;
  for (size_t i = 0; i < text.size(); i += 2) {
    const int hi = hexDigit(text[i]);
    if (hi >= 0) {
      const int lo = hexDigit(text[i + 1]);
      previous = static_cast<uint8_t>(lo >= 0 ? hi * 16 + lo : hi);
    }
    out.push_back(previous);
  }
  return out;
}

// Returns only the first byte, after the padding of odd-length text: "123" gives 01, not 12. Empty
// text gives 0.
uint8_t GA_DataUtility::hexStringToUnsignedChar(std::string_view hex) {
  Bytes b = hexStringToBytes(hex);
  return b.empty() ? 0 : b[0];
}

// Reads up to the first character that is not a hex digit, so "1F4" gives 500 and empty text gives
// 0.
int GA_DataUtility::hexStringToInt(std::string_view hex) {
  std::string text(hex);
  if (text.size() % 2) text.insert(text.begin(), '0');
  uint64_t v = 0;
  for (char c : text) {
    const int d = hexDigit(c);
    if (d < 0) break;
    // Limiting the value at each step keeps the next multiplication by 16 from overflowing,
    // however long the text is. Text above FFFFFFFF ends up as FFFFFFFF, which the final casts
    // turn into -1; values from 80000000 up come out negative too.
    v = std::min<uint64_t>(v * 16 + static_cast<uint64_t>(d), 0xFFFFFFFFull);
  }
  return static_cast<int>(static_cast<uint32_t>(v));
}

std::optional<std::string> GA_DataUtility::hexStringToAscii(std::string_view hex) {
  std::string out;
  // A single digit left at the end is ignored, and a pair that does not start with a hex digit
  // yields a zero character.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    // strtol over the pair: leading digits only.
    int v = 0;
    const int hi = hexDigit(hex[i]);
    if (hi >= 0) {
      const int lo = hexDigit(hex[i + 1]);
      v = lo >= 0 ? hi * 16 + lo : hi;
    }
    // One value outside ASCII rejects the whole text, so callers never get a partial result.
    if (v >= 0x80) return std::nullopt;
    out += static_cast<char>(v);
  }
  return out;
}

std::string GA_DataUtility::asciiStringToHexString(std::string_view text) {
  return toHex(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// Treats each byte as a Latin-1 character and writes UTF-8, so bytes from 80 up take two bytes in
// the result: E9 becomes C3 A9.
std::string GA_DataUtility::bytesToText(const Bytes& data) {
  std::string out;
  for (uint8_t c : data) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string GA_DataUtility::nsDataToHexString(const Bytes& data) {
  return toHex(data.data(), data.size());
}

std::string GA_DataUtility::convertUnsignedCharArrayToString(const uint8_t* data, int length) {
  // No pointer: nothing to read (reading it would crash).
  if (length <= 0 || data == nullptr) return {};
  return toHex(data, static_cast<size_t>(length));
}

// High byte first. Only the low 16 bits survive, so 0x12345 gives 23 45.
Bytes GA_DataUtility::convertIntTo2ByteData(int value) {
  return {static_cast<uint8_t>((value >> 8) & 0xFF), static_cast<uint8_t>(value & 0xFF)};
}

// Text form of the same byte order. Neither argument is cut to a byte here, so this relies on
// GA_hexByte using just the low eight bits.
std::string GA_DataUtility::convertIntTo2ByteString(int value) {
  return GA_hexByte(static_cast<unsigned>(value >> 8)) + GA_hexByte(static_cast<unsigned>(value));
}

// "12" gives "0102". A character that is not a digit becomes "00", so the positions of the other
// digits do not shift.
std::string GA_DataUtility::convertIntToByteString_OneDigitToOneByte(std::string_view digits) {
  std::string out;
  for (char c : digits) out += (c >= '0' && c <= '9') ? GA_hexByte(static_cast<unsigned>(c - '0')) : "00";
  return out;
}

std::vector<std::string> GA_DataUtility::splitHexStringIntoXbyteArray(std::string_view hex, int splitSize) {
  std::vector<std::string> out;
  if (hex.empty()) return out;
  // A piece size of 0 or less would never advance through the text: it stays one piece.
  if (splitSize <= 0) return {std::string(hex)};
  // The piece size counts bytes, and a byte is two hex digits. With size 2, "AABBCC" gives "AABB"
  // and "CC"; the last piece may be shorter.
  const size_t piece = static_cast<size_t>(splitSize) * 2;
  for (size_t i = 0; i < hex.size(); i += piece) out.emplace_back(hex.substr(i, piece));
  return out;
}

// ---- text tests ----

int GA_DataUtility::indexOf(std::string_view search, std::string_view original) {
  // An empty search text counts as absent (-1), as the platform's text search answers; not 0.
  if (search.empty()) return -1;
  const size_t p = original.find(search);
  return p == std::string_view::npos ? -1 : static_cast<int>(p);
}

bool GA_DataUtility::isContainString(std::string_view text, std::string_view search) {
  // An empty search text is not contained, as the platform's text search answers.
  return !search.empty() && text.find(search) != std::string_view::npos;
}

// Counts matches that do not overlap, since the search resumes after the whole match: "aa" occurs
// twice in "aaaa". An empty search text must be refused first, because it would match without ever
// advancing.
int GA_DataUtility::countOccurencesOfString(std::string_view text, std::string_view search) {
  if (search.empty()) return 0;
  int count = 0;
  for (size_t p = text.find(search); p != std::string_view::npos; p = text.find(search, p + search.size()))
    ++count;
  return count;
}

bool GA_DataUtility::isValidSubstringRange(int length, int fromIdx, int subLength) {
  // Negative positions or lengths are never a valid range: they would pass the two comparisons
  // and send the caller's cut outside the text.
  if (fromIdx < 0 || subLength < 0) return false;
  // The sum is made in 64 bits so that two large int values cannot overflow. For length 10 and
  // start 4, a cut of 6 passes and one of 7 fails. A start equal to the length is refused even for
  // an empty cut.
  return fromIdx < length && static_cast<int64_t>(fromIdx) + subLength <= length;
}

// Empty text passes, as does text with several dots, so a caller that needs a real number has to
// test for those itself.
bool GA_DataUtility::isNumeric(std::string_view text) {
  // ASCII digits only: other scripts' digits would pass here and then read as no number where the
  // callers convert the text (a wrong amount or currency code sent to the reader).
  return std::all_of(text.begin(), text.end(), [](char c) { return c == '.' || (c >= '0' && c <= '9'); });
}

// The first character is the highest bit: "10100000" gives A0, and so does "101".
uint8_t GA_DataUtility::convertBitStringToUnsignedChar(std::string_view bits) {
  uint8_t v = 0;
  // A text shorter than eight characters sets only the bits it holds; nothing is read past its end.
  for (size_t k = 0; k < 8 && k < bits.size(); ++k)
    if (bits[k] == '1') v |= static_cast<uint8_t>(1u << (7 - k));
  return v;
}

// Keeps the first of equal values and the order of the list. Each value is compared with all those
// kept so far, so the cost grows with the square of the list size.
Value::Array GA_DataUtility::getNoDuplicatedValueArray(const Value::Array& list) {
  Value::Array out;
  for (const auto& v : list)
    if (std::find(out.begin(), out.end(), v) == out.end()) out.push_back(v);
  return out;
}

// Returns -1 for an unknown code, which callers must tell apart from 0, a valid answer for
// currencies without decimals.
int GA_DataUtility::getCurrencyMinorUnitByCurrencyCode(int currencyCode) {
  const auto& t = currencyMinorUnits();
  auto it = t.find(currencyCode);
  return it == t.end() ? -1 : it->second;
}

// ---- checksums and ciphers ----

bool GA_DataUtility::isChecksumValid_Crc8(const Bytes& data, uint8_t checksum) {
  return GA_getCRC8_CCITT(data) == checksum;
}

uint8_t GA_DataUtility::CalculateCrc8(const Bytes& data) {
  return GA_getCRC8_CCITT(data);
}

// The last byte is the check byte over all bytes before it. Empty data counts as valid, and this
// early return also keeps size() - 1 and back() from being used on nothing.
bool GA_DataUtility::validateSpCrc(const Bytes& data) {
  if (data.empty()) return true;
  const bool ok = GA_getSpecialCheckByte(data.data(), static_cast<int>(data.size() - 1)) == data.back();
  if (!ok) LOG_WARN(kGALogTag, "GALog_CHSF");
  return ok;
}

std::optional<Bytes> GA_DataUtility::encrypt_CBC(const Bytes& data, const Bytes& key) {
  return GA_TripleDES_SC::encrypt_CBC_key(data, key);
}

std::optional<Bytes> GA_DataUtility::decrypt_CBC(const Bytes& data, const Bytes& key) {
  return GA_TripleDES_SC::decrypt_CBC(data, key);
}

// Adds between one and eight zero bytes. Data that already fills whole 8-byte blocks gets a full
// extra block: 5 bytes get 3 more, 8 bytes get 8 more.
std::string GA_DataUtility::appendZeroPadding(std::string_view hex) {
  const size_t n = 8 - (hex.size() / 2) % 8;
  std::string out(hex);
  for (size_t i = 0; i < n; ++i) out += "00";
  return out;
}

// Each added byte holds the number of bytes added, so 5 bytes get 030303 and 8 bytes get eight
// times 08. The count stays within 1 to 8, which is why a fixed "0" before it always makes two
// digits.
std::string GA_DataUtility::appendPKCS7Padding(std::string_view hex) {
  const size_t n = 8 - (hex.size() / 2) % 8;
  std::string out(hex);
  for (size_t i = 0; i < n; ++i) out += "0" + std::to_string(n);
  return out;
}

std::string GA_DataUtility::addLeadingZero(std::string_view hex, int multipleOf) {
  if (multipleOf <= 0) return {};  // no multiple of 0 or less: the remainder would divide by zero
  return std::string(hex.size() % static_cast<size_t>(multipleOf), '0');
}

// ---- TLV ----

Value GA_DataUtility::convertTlvHexStringToDict(std::string_view hex) {
  if (hex.empty()) return Value(Value::Dict{});
  Bytes b = hexStringToBytes(hex);
  return convertTlvUnsignedCharDataToDict_tlvLength_returnDictFormat(b.data(), static_cast<int>(b.size()), 0);
}

Value GA_DataUtility::convertTlvDataToDict(const Bytes& data) {
  if (data.empty()) return Value(Value::Dict{});
  return convertTlvUnsignedCharDataToDict_tlvLength_returnDictFormat(data.data(),
                                                                     static_cast<int>(data.size()), 0);
}

// Expects the raw TLV bytes under "tlvData"; without that entry the result is an empty dictionary.
Value GA_DataUtility::convertTlvToDict(const Value& dict) {
  const Value* v = dict.find("tlvData");
  if (!v) return Value(Value::Dict{});
  return convertTlvDataToDict(v->asBytes());
}

Value GA_DataUtility::convertTlvUnsignedCharDataToDict_tlvLength(const uint8_t* data, int length) {
  return convertTlvUnsignedCharDataToDict_tlvLength_returnDictFormat(data, length, 0);
}

// Format 0 stores just the value of each tag, format 1 the whole item; other formats give an empty
// dictionary. For 9F0206000000000100, tag 9F02 maps to 000000000100 in format 0 and to the full
// text in format 1. Values are not searched for nested items, and a tag that occurs twice keeps
// its last value.
Value GA_DataUtility::convertTlvUnsignedCharDataToDict_tlvLength_returnDictFormat(const uint8_t* data,
                                                                                  int length,
                                                                                  int returnDictFormat) {
  Value::Dict out;
  // No pointer or a negative length: nothing to read (either would read outside the data).
  if (data == nullptr || length <= 0 || (returnDictFormat != 0 && returnDictFormat != 1)) return Value(out);
  const size_t n = static_cast<size_t>(length);
  size_t i = 0;
  while (i < n) {
    auto t = readTlv(data, n, i);
    if (!t) break;
    // A cut-off item is left out. It can only be the last one, because readTlv then leaves the
    // index at or past the end.
    if (!t->complete) continue;
    if (returnDictFormat == 0) {
      out[t->tag] = toHex(data + t->valueStart, t->valueLen);
    } else {
      out[t->tag] = toHex(data + t->start, t->valueStart + t->valueLen - t->start);
    }
  }
  return Value(out);
}

Value GA_DataUtility::convertTlvHexStringToArrayOfDict(std::string_view hex) {
  Value::Array out;
  // Unlike the dictionary form, the array has one entry per item, so it keeps the order of the
  // data and repeated tags. It also keeps a cut-off last item, with whatever part of its value is
  // present.
  if (hex.size() < 2) return Value(out);
  const Bytes b = hexStringToBytes(hex);
  size_t i = 0;
  while (i < b.size()) {
    auto t = readTlv(b.data(), b.size(), i);
    if (!t) break;
    Value::Dict entry;
    entry[t->tag] = toHex(b.data() + t->valueStart, t->valueLen);
    out.emplace_back(std::move(entry));
  }
  return Value(out);
}

std::string GA_DataUtility::convertTlvDictToHexString(const Value& dict) {
  std::string out;
  for (const auto& [tag, value] : dict.asDict()) {
    const std::string v = value.asString();
    // Two hex digits make a byte, so the limits below are in digits: up to 127 bytes take a plain
    // length byte, up to 255 the 81 form and up to 65535 the 82 form. A value of 200 bytes (400
    // digits) gets 81C8, one of 300 bytes gets 82012C.
    const size_t c = v.size() / 2;
    std::string len;
    if (v.size() <= 255) {
      len = GA_hexByte(static_cast<unsigned>(c));
    } else if (v.size() <= 511) {
      len = "81" + GA_hexByte(static_cast<unsigned>(c));
    } else if (v.size() <= 131071) {
      len = "82" + GA_hexByte(static_cast<unsigned>(c >> 8)) + GA_hexByte(static_cast<unsigned>(c));
    } else {
      LOG_WARN(kGALogTag, "GALog_TlvErr_2");
      // One value that is too long discards the whole result, so callers see empty text and not a
      // partial list.
      return {};
    }
    out += tag + len + v;
  }
  return out;
}

// The result follows the order of the parsed dictionary, not that of includeTags or of the input,
// and a repeated tag appears once. Tags are compared exactly, so includeTags must be in upper
// case.
std::string GA_DataUtility::filterTlv(std::string_view hex, const std::vector<std::string>& includeTags) {
  if (hex.empty()) return {};
  const Bytes b = hexStringToBytes(hex);
  const Value whole =
      convertTlvUnsignedCharDataToDict_tlvLength_returnDictFormat(b.data(), static_cast<int>(b.size()), 1);
  std::string out;
  for (const auto& [tag, tlv] : whole.asDict())
    if (std::find(includeTags.begin(), includeTags.end(), tag) != includeTags.end()) out += tlv.asString();
  return out;
}

Value GA_DataUtility::convertTagArrayToDolData(const std::vector<std::string>& tags,
                                               bool isRequireTagValidation) {
  std::string dol;
  std::string invalid;
  for (const auto& tag : tags) {
    // A tag is added before it is checked, so an unknown tag appears in "dolString" as well as in
    // the comma-separated "invalidTag". Only tags are joined here, without length bytes.
    dol += tag;
    if (isRequireTagValidation && !knownEmvTags().count(upper(tag))) {
      if (!invalid.empty()) invalid += ",";
      invalid += tag;
    }
  }
  return Value::dict({{"invalidTag", invalid}, {"dolString", dol}});
}

// Adds named entries beside the raw tag entries, so callers can use either. The names here are
// separate from getCustomTagDict and differ for some tags: CC is "serviceCode" here but
// "commandResult" there. A change to one does not carry over to the other.
Value GA_DataUtility::decodeTlv(std::string_view hex) {
  Value d = convertTlvHexStringToDict(hex);
  Value::Dict& m = d.mutableDict();
  auto copy = [&m](const char* tag, const char* name) {
    auto it = m.find(tag);
    if (it != m.end()) m[name] = it->second;
  };
  copy("C0", "onlineMessageKsn");
  copy("C1", "onlinePinKsn");
  copy("C2", "encOnlineMessage");
  if (auto it = m.find("C4"); it != m.end()) {
    std::string pan = it->second.asString();
    // An odd number of digits is filled up to whole bytes with F, so one trailing F is removed; a
    // lone "F" is kept.
    if (pan.size() > 1 && pan.back() == 'F') pan.pop_back();
    m["maskedPAN"] = pan;
  }
  // C3 has no fixed meaning: it is the KSN of the batch message when C5 is present and of the
  // reversal message when C6 is. With both present it gets both names, and with neither the raw
  // entry is removed too.
  const bool hasC5 = m.count("C5") > 0;
  const bool hasC6 = m.count("C6") > 0;
  if (hasC5) {
    copy("C5", "encBatchMessage");
    copy("C3", "batchKsn");
  }
  if (hasC6) {
    copy("C6", "encReversalMessage");
    copy("C3", "reversalKsn");
  }
  if (!hasC5 && !hasC6) m.erase("C3");
  copy("C7", "track2EqKsn");
  copy("C8", "encTrack2Eq");
  copy("C9", "encPAN");
  copy("CA", "encTrack2EqRandomNumber");
  copy("CB", "finalMessage");
  if (auto it = m.find("CC"); it != m.end()) {
    std::string sc = it->second.asString();
    // Four digits are two whole bytes that hold a three-digit code, so "2010" becomes "201".
    if (sc.size() == 4) sc.resize(3);
    m["serviceCode"] = sc;
  }
  copy("CD", "mac");
  // Must follow the CD line: when both tags are present, the value of DF0B replaces that of CD
  // under "mac".
  copy("DF0B", "mac");
  copy("CE", "macKsn");
  copy("DF8203", "encWorkingKey");
  copy("DF8204", "accountSelected");
  return d;
}

// Names must match exactly, including case and spaces. An unknown name gives empty text, which
// callers have to check before they build a TLV from it.
std::string GA_DataUtility::getTagIdByTagName(const std::string& name) {
  if (const Value* tag = getCustomTagDict().find(name)) return tag->asString();
  LOG_DEBUG("EmvDevice", "ERROR - Tag Mapping Error - TagName: {}", name);
  return {};
}

// The dictionary is built once, on the first call, and the returned reference stays valid until
// the program ends. Different names may share a tag, as "batchKsn" and "reversalKsn" share C3, so
// it cannot be turned round to find a name by its tag.
const Value& GA_DataUtility::getCustomTagDict() {
  static const Value dict = [] {
    static const std::pair<const char*, const char*> entries[] = {
        {"onlineMessageKsn", "C0"},
        {"onlinePinKsn", "C1"},
        {"encOnlineMessage", "C2"},
        {"batchKsn", "C3"},
        {"reversalKsn", "C3"},
        {"maskedPAN", "C4"},
        {"encBatchMessage", "C5"},
        {"encReversalMessage", "C6"},
        {"track2EqKsn", "C7"},
        {"encTrack2Eq", "C8"},
        {"encPAN", "C9"},
        {"encTrack2EqRandomNumber", "CA"},
        {"finalMessage", "CB"},
        {"commandResult", "CC"},
        {"encryptionMethod", "CD"},
        {"epb", "CE"},
        {"encTrack1", "D0"},
        {"encTrack2", "D1"},
        {"encTrack3", "D2"},
        {"productID", "D3"},
        {"packetFormat", "D4"},
        {"applicationVersion", "D5"},
        {"bootLoaderVersion", "D6"},
        {"firmwareVersion", "D7"},
        {"uid", "D8"},
        {"batteryLevel", "D9"},
        {"isCharging", "DA"},
        {"isUsbConnected", "DB"},
        {"pinKsn", "DF05"},
        {"emvKsn", "DF06"},
        {"trackKsn", "DF07"},
        {"macKsn", "DF08"},
        {"hardwareVersion", "DF12"},
        {"payloadMac", "DC"},
        {"sessionToken", "DD"},
        {"statusResult", "DE"},
        {"firstSubsidiaryAccountNumber", "DF00"},
        {"secondSubsidiaryAccountNumber", "DF01"},
        {"fullPAN", "DF03"},
        {"terminalTime", "DF04"},
        {"pinKsn", "DF05"},
        {"emvKsn", "DF06"},
        {"trackKsn", "DF07"},
        {"macKsn", "DF08"},
        {"paddingAndCrc", "DF09"},
        {"DOL", "DF0A"},
        {"cardMac", "DF0B"},
        {"cardDataMacAlgorithmIdAndMacDOL", "DF0C"},
        {"messageID", "DF0D"},
        {"checkCardMode", "DF0E"},
        {"coprocessorBootloaderVersion", "DF0F"},
        {"coprocessorFirmwareVersion", "DF10"},
        {"Coprocessor Application version", "DF11"},
        {"hardwareVersion", "DF12"},
        {"iccAtr", "DF13"},
        {"c-apdu", "DF14"},
        {"R-APDU", "DF15"},
        {"NFC ATR", "DF16"},
        {"NFC C-APDU", "DF17"},
        {"NFC R-APDU", "DF18"},
        {"Number of Receipt", "DF19"},
        {"Print option - Reprint", "DF1A"},
        {"Receipt Index", "DF1B"},
        {"Receipt Content", "DF1C"},
        {"Initial vector for encryption", "DF1D"},
        {"Raw Data for encryption", "DF1E"},
        {"cryptogram", "DF1F"},
        {"emvOption", "DF20"},
        {"orderID", "DF21"},
        {"Display text option", "DF22"},
        {"autoSelectApplication", "DF23"},
        {"applicationIndex", "DF24"},
        {"VendorID", "DF25"},
        {"Flash config data", "DF26"},
        {"applicationNameList", "DF27"},
        {"pinBlock", "DF28"},
        {"Referral result", "DF29"},
        {"transactionResult", "DF2A"},
        {"ZUVOZ C-APDU", "DF2B"},
        {"ZUVOZ R-APDU", "DF2C"},
        {"Phone number", "DF2D"},
        {"OTA Data", "DF2F"},
        {"OTA Response", "DF30"},
        {"csn", "DF31"},
        {"currencySymbolBitmap", "DF32"},
        {"NFC Pooling Data", "DF33"},
        {"cancelCommand", "DF34"},
        {"cancelResult", "DF35"},
        {"triggerDisplayText", "DF36"},
        {"VendorToken", "DF37"},
        {"userTokenData", "DF38"},
        {"maxDeviceTransmitBlockSize", "DF39"},
        {"maxDeviceReceiveBlockSize", "DF3A"},
        {"selectApplicationRetry", "DF3E"},
        {"ApduLength", "DF43"},
        {"PaddingMethod", "DF44"},
        {"", "DF47"},
        {"RequireAmountConfirm", "DF48"},
        {"", "DF4A"},
        {"", "DF4B"},
        {"checkCardStatus", "DF50"},
        {"pinEntryStatus", "DF51"},
        {"printStatus", "DF52"},
        {"checkCardTimeout", "DF60"},
        {"pinEntryTimeout", "DF61"},
        {"receiptTimeout", "DF62"},
        {"noPaperTimeout", "DF63"},
        {"selectApplicationTimeout", "DF64"},
        {"setAmountTimeout", "DF65"},
        {"phoneNumberEntryTimeout", "DF66"},
        {"onlineProcessTimeout", "DF67"},
        {"finalConfirmTimeout", "DF68"},
        {"emvFlowTlvData", "DF3B"},
        {"emvBatchTlvData", "DF3C"},
        {"emvReversalTlvData", "DF3D"},
        {"amount", "9F02"},
        {"cashback", "9F03"},
        {"currencyCode", "5F2A"},
        {"currencyExponent", "5F36"},
        {"transactionType", "9C"},
        {"CAPK_location", "DF824A"},
        {"CAPK_rid", "DF824B"},
        {"CAPK_expiryDate", "DF824C"},
        {"CAPK_exponent", "DF824D"},
        {"CAPK_modulus", "DF824E"},
        {"CAPK_checksum", "DF824F"},
        {"CAPK_size", "DF8250"},
        {"CAPK_index", "9F22"},
        {"encOnlineMessageTags", "DFDF02"},
        {"encBatchDataTags", "DFDF45"},
        {"encReversalDataTags", "DFDF46"},
        {"encPinKey_FID65", "DF8254"},
        {"encDataKey_FID65", "DF8255"},
        {"encMacKey_FID65", "DF8256"},
        {"Key Usage", "DF5A"},
        {"Encryption method", "DF5B"},
        {"encWorkingKey + KCV", "DF5C"},
        {"InstantCheckICC", "DF8206"},
    };
    // Counts table rows, not distinct names, so adding or removing a row means changing this
    // number.
    static_assert(std::size(entries) == 138);
    Value::Dict d;
    // A later row replaces an earlier one with the same name. "pinKsn" and "macKsn", among others,
    // are listed twice with equal tags; changing only the first of the two would have no effect.
    for (const auto& [name, tag] : entries) d[name] = tag;
    return Value(d);
  }();
  return dict;
}

}  // namespace lumo::rivar
