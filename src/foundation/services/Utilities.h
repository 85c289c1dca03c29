#pragma once
// Text, number, date and validation helpers used across the screens, grouped as the text,
// dictionary, date and array extensions they stand for.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/core/SecureRandom.h"
#include "platform/core/Value.h"

namespace lumo {

// The integer value of a text as the platform reads it: leading white space, an optional sign,
// then the leading digits (0 when there are none; saturating).
int64_t integerValue(std::string_view text);
// The decimal number at the start of a text as the platform reads one: leading white space, an
// optional sign, digits with an optional fraction, then an exponent when one with digits follows
// ("  -12.5e2元" gives "-12.5e2"); empty when no digit comes first.
std::string_view leadingDecimalNumber(std::string_view text);
// A record's number as a 32-bit integer: a text read as above, a number as it is, both held to
// the 32-bit range rather than wrapped (a larger figure must not show as a negative one).
int32_t int32Value(const platform::Value& v);
// The text without the platform's white space and line breaks at either end (the tab, every
// space character, the full-width space included, and every line break).
std::string_view trimmedWhitespaceAndNewlines(std::string_view text);

struct StringValide {
  // Mobile numbers: 11 digits beginning with 13, 147, 150-153, 155-159, 176, 177, 178 or 18.
  static bool isPhoneNumberString(std::string_view text);
  static bool isEmailString(std::string_view text);  // an address somewhere in the text
  static bool isEmpty(const std::optional<std::string>& text);
  static bool isVaildString(std::string_view text, const std::string& pattern);  // whole match
  static bool isIDCardNumber15(std::string_view text);
  static bool isIDCardNumber18(std::string_view text);
  static bool isIDCardNumber(std::string_view text);
  static bool isBankCardNONumber(std::string_view text);
};

struct StringNumber {
  static bool isNumberString(std::string_view text);
  static bool isNumberMathsString(const std::optional<std::string>& text);
  static std::string stringWithInt(int64_t value) { return std::to_string(value); }
};

struct DateFormatter {
  // Formats in Asia/Shanghai whatever the device's time zone.
  static std::string dateString(platform::WallTime date, std::string_view format);
  static std::string currentDateString();  // "yyyyMMdd"
  static std::string currentTimeString();  // "HHmmss"
};

struct StringDate {
  // Reads with one pattern and writes with another (device time zone); nullopt when unreadable.
  static std::optional<std::string> dateTimeString(std::string_view text, std::string_view from,
                                                   std::string_view to);
};

struct DictionaryAdditions {
  // `first` itself when it is a dictionary; otherwise value, key, value, key, ... up to the first
  // null argument.
  static platform::Value dictionaryWithVaParam(const platform::Value& first,
                                               const std::vector<platform::Value>& arguments);
  // The base with the entries appended as a query ("?" then "&"), values URL-encoded.
  static std::string getURL(const platform::Value& dictionary, std::string_view base);
  static bool getBoolValueForKey(const platform::Value& d, const std::string& key, bool def);
  static int32_t getIntValueForKey(const platform::Value& d, const std::string& key, int32_t def);
  static int64_t getLongLongValueValueForKey(const platform::Value& d, const std::string& key, int64_t def);
  static platform::Value getStringValueForKey(const platform::Value& d, const std::string& key,
                                              const platform::Value& def);
  // Seconds since 1970 of a date text; the default when the key is missing; 0 when unreadable.
  static int64_t getTimeValueForKey(const platform::Value& d, const std::string& key, int64_t def);
};

struct StringAdditions {
  static std::string generateGuid();
  static bool isWhitespaceAndNewlines(std::string_view text);
  static bool isEmptyOrWhitespace(std::string_view text);
  // Escapes are removed as UTF-8, the one text encoding of this system (no encoding argument).
  static platform::Value queryDictionaryUsingEncoding(std::string_view text);
  static std::string stringByAddingQueryDictionary(std::string_view text, const platform::Value& dictionary);
  // -1, 0 or 1. Release parts compare numerically component by component (1.10 after 1.9); a
  // release sorts after its pre-release ("a" marker), pre-releases by their number. Not as plain
  // texts: "1.9" would sort after "1.10", and a newer client would never be offered.
  static int versionStringCompare(std::string_view a, std::string_view b);
  static platform::Bytes decodeFromHexidecimal(std::string_view text);
  static uint8_t strToChar(char high, char low);
  static std::string cvStringByApplyingSubstitutions(std::string_view text,
                                                     const platform::Value& substitutions);
  static std::string escapedValue(std::string_view text);
};

struct Shuffling {
  // Unbiased Fisher-Yates over the secure random source, not "r mod (n - 1)": that draw never
  // leaves the last key in place and always swaps two keys, so the scattered PIN pad is guessable.
  template <class T>
  static void shuffle(std::vector<T>& array) {
    // No lock held: a vector has no lock of its own on this platform; arrays stay on the main thread.
    platform::SecureRandom::shuffle(array.begin(), array.end());
  }
  template <class T>
  static std::vector<T> shuffledArray(const std::vector<T>& array) {
    std::vector<T> copy = array;
    shuffle(copy);
    return copy;
  }
};

}  // namespace lumo
