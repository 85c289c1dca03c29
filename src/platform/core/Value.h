#pragma once
// Value: the string-keyed record type. Null, bool, integer, real, text, bytes, date, array or
// dictionary. Reads and writes JSON (nlohmann::json) and property lists (XML and binary).
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "platform/core/Clock.h"

namespace lumo::platform {

using Bytes = std::vector<uint8_t>;

class Value {
 public:
  // Deepest nesting of arrays and dictionaries accepted when reading JSON or property lists.
  static constexpr int kMaxDepth = 256;

  enum class Type { Null, Bool, Int, Real, Text, Bytes, Date, Array, Dict };
  using Array = std::vector<Value>;
  using Dict = std::map<std::string, Value>;

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  Value(int i) : v_(static_cast<int64_t>(i)) {}
  Value(unsigned i) : v_(static_cast<int64_t>(i)) {}
  Value(long i) : v_(static_cast<int64_t>(i)) {}
  Value(long long i) : v_(static_cast<int64_t>(i)) {}
  Value(unsigned long i) : v_(static_cast<int64_t>(i)) {}
  Value(unsigned long long i) : v_(static_cast<int64_t>(i)) {}
  Value(double d) : v_(d) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(Bytes b) : v_(std::move(b)) {}
  Value(WallTime t) : v_(t) {}
  Value(Array a) : v_(std::move(a)) {}
  Value(Dict d) : v_(std::move(d)) {}
  // Dictionary literal: Value::dict({{"a", 1}, {"b", "x"}}).
  static Value dict(std::initializer_list<std::pair<const std::string, Value>> items = {});
  static Value array(std::initializer_list<Value> items = {});

  Type type() const;
  bool isNull() const { return type() == Type::Null; }
  bool isBool() const { return type() == Type::Bool; }
  bool isInt() const { return type() == Type::Int; }
  bool isReal() const { return type() == Type::Real; }
  bool isNumber() const { return isInt() || isReal(); }
  bool isString() const { return type() == Type::Text; }
  bool isBytes() const { return type() == Type::Bytes; }
  bool isDate() const { return type() == Type::Date; }
  bool isArray() const { return type() == Type::Array; }
  bool isDict() const { return type() == Type::Dict; }

  // Typed reads with defaults. Numbers and numeric texts convert between each other ("12" reads
  // as 12, 12 reads as "12", true reads as 1); anything else gives the default.
  bool asBool(bool def = false) const;
  int64_t asInt(int64_t def = 0) const;
  double asReal(double def = 0.0) const;
  std::string asString(const std::string& def = {}) const;
  Bytes asBytes() const;
  std::optional<WallTime> asDate() const;  // a date, or ISO-8601 text

  // ISO-8601 text in UTC ("2026-01-15T02:30:00Z", fractions of a second when present).
  static std::string formatIsoDate(WallTime t);
  static std::optional<WallTime> parseIsoDate(std::string_view text);

  // Container access. The const forms return an empty container for other types; on a temporary
  // they return a copy, so `for (auto& x : defaults.array("k").asArray())` is safe.
  const Array& asArray() const&;
  const Dict& asDict() const&;
  Array asArray() &&;
  Dict asDict() &&;
  Array& mutableArray();  // turns a non-array into an empty array first
  Dict& mutableDict();    // turns a non-dictionary into an empty dictionary first

  // Dictionary: a missing key (or a non-dictionary) reads as null.
  const Value& operator[](const std::string& key) const&;
  Value& operator[](const std::string& key) &;  // inserts, turning null into a dictionary
  Value operator[](const std::string& key) &&;  // a copy out of a temporary
  const Value* find(const std::string& key) const;
  bool contains(const std::string& key) const;
  bool erase(const std::string& key);
  std::string getString(const std::string& key, const std::string& def = {}) const;
  int64_t getInt(const std::string& key, int64_t def = 0) const;
  bool getBool(const std::string& key, bool def = false) const;
  double getReal(const std::string& key, double def = 0.0) const;

  // Array: an index out of range (or negative) reads as null. Any integer type indexes, so v[0]
  // never reads as a key.
  template <class I>
  requires std::is_integral_v<I> &&(!std::is_same_v<I, bool>) const Value& operator[](I index) const& {
    return element(toIndex(index));
  }
  template <class I>
  requires std::is_integral_v<I> &&(!std::is_same_v<I, bool>) const Value& operator[](I index) & {
    return element(toIndex(index));
  }
  template <class I>
  requires std::is_integral_v<I> &&(!std::is_same_v<I, bool>)Value operator[](I index) && {
    return takeElement(toIndex(index));
  }
  void push(Value v);
  size_t size() const;  // elements of an array or dictionary, 0 otherwise
  bool empty() const { return size() == 0; }

  bool operator==(const Value& other) const;
  bool operator!=(const Value& other) const { return !(*this == other); }

  // JSON. Bytes are written as Base64 text, dates as ISO-8601 text in UTC. Bad text, or nesting
  // deeper than kMaxDepth, gives nullopt.
  nlohmann::json toJson() const;
  static Value fromJson(const nlohmann::json& j);
  static std::optional<Value> parseJson(std::string_view text);
  std::string toJsonString(bool pretty = false) const;

  // Property lists (libplist): XML or binary, detected on read. A property list has no null:
  // null entries are left out when writing, and a null root writes an empty dictionary. Dates
  // keep microseconds in binary and whole seconds in XML.
  static std::optional<Value> parsePlist(const Bytes& data);
  static std::optional<Value> parsePlist(std::string_view text);
  static std::optional<Value> readPlistFile(const std::string& path);
  std::string toXmlPlist() const;
  Bytes toBinaryPlist() const;

 private:
  template <class I>
  static size_t toIndex(I index) {
    if constexpr (std::is_signed_v<I>) {
      if (index < 0) return SIZE_MAX;
    }
    return static_cast<size_t>(index);
  }
  const Value& element(size_t index) const;
  Value takeElement(size_t index);

  std::variant<std::monostate, bool, int64_t, double, std::string, Bytes, WallTime, Array, Dict> v_;
};

// Prints the JSON form (for test failures and diagnostics).
std::ostream& operator<<(std::ostream& os, const Value& v);

}  // namespace lumo::platform
