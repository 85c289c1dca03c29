#include "platform/core/Value.h"

#include <fmt/format.h>
#include <plist/plist.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>

#include "platform/core/UserDefaults.h"
#include "platform/core/Utf8.h"

namespace lumo::platform {

namespace {

const Value& nullValue() {
  static const Value kNull;
  return kNull;
}

// ---- Base64 (standard alphabet, padded) ----

constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64Encode(const Bytes& in) {
  std::string out;
  out.reserve((in.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    uint32_t v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
    out += kB64[(v >> 18) & 63];
    out += kB64[(v >> 12) & 63];
    out += kB64[(v >> 6) & 63];
    out += kB64[v & 63];
  }
  if (i + 1 == in.size()) {
    uint32_t v = in[i] << 16;
    out += kB64[(v >> 18) & 63];
    out += kB64[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == in.size()) {
    uint32_t v = (in[i] << 16) | (in[i + 1] << 8);
    out += kB64[(v >> 18) & 63];
    out += kB64[(v >> 12) & 63];
    out += kB64[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

// ---- Numeric text ----

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

struct Number {
  bool isInt = false;
  int64_t i = 0;
  double d = 0;
};

std::optional<Number> parseNumber(std::string_view text) {
  text = trim(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  const char* b = text.data();
  const char* e = b + text.size();
  Number n;
  auto ri = std::from_chars(b, e, n.i);
  if (ri.ec == std::errc() && ri.ptr == e) {
    n.isInt = true;
    return n;
  }
  // Reject "inf", "nan" and hexadecimal forms: only plain decimal text counts as a number.
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != 'e' && c != 'E' &&
        c != '+')
      return std::nullopt;
  }
  auto rd = std::from_chars(b, e, n.d);
  if (rd.ec != std::errc() || rd.ptr != e || !std::isfinite(n.d)) return std::nullopt;
  return n;
}

std::optional<int64_t> realToInt(double d) {
  if (!std::isfinite(d)) return std::nullopt;
  double t = std::trunc(d);
  if (t < -9223372036854775808.0 || t >= 9223372036854775808.0) return std::nullopt;
  return static_cast<int64_t>(t);
}

// ---- Calendar (proleptic Gregorian, UTC) ----

int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void civilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

bool leap(int64_t y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

unsigned daysInMonth(int64_t y, unsigned m) {
  static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : kDays[m - 1];
}

// ---- Nesting checks before handing text to a parser ----

// Deepest bracket nesting of JSON text, ignoring brackets inside strings.
int jsonDepth(std::string_view text) {
  int depth = 0, maxDepth = 0;
  bool inString = false, escape = false;
  for (char c : text) {
    if (inString) {
      if (escape)
        escape = false;
      else if (c == '\\')
        escape = true;
      else if (c == '"')
        inString = false;
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      maxDepth = std::max(maxDepth, ++depth);
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return maxDepth;
}

// Deepest nesting of <array> and <dict> elements of XML property-list text.
int xmlPlistDepth(std::string_view text) {
  int depth = 0, maxDepth = 0;
  size_t pos = 0;
  while ((pos = text.find('<', pos)) != std::string_view::npos) {
    size_t end = text.find('>', pos);
    if (end == std::string_view::npos) break;
    std::string_view tag = text.substr(pos + 1, end - pos - 1);
    pos = end + 1;
    bool closing = !tag.empty() && tag.front() == '/';
    if (closing) tag.remove_prefix(1);
    bool selfClosing = !tag.empty() && tag.back() == '/';
    if (selfClosing) tag.remove_suffix(1);
    tag = trim(tag);
    if (tag != "array" && tag != "dict") continue;
    if (closing)
      --depth;
    else if (!selfClosing)
      maxDepth = std::max(maxDepth, ++depth);
  }
  return maxDepth;
}

// ---- Property-list nodes ----

constexpr int64_t kMacEpoch = 978307200;  // 2001-01-01T00:00:00Z in Unix seconds

struct PlistFree {
  void operator()(plist_t p) const {
    if (p) plist_free(p);
  }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

Value fromPlistNode(plist_t node, int depth) {
  if (!node || depth > Value::kMaxDepth) return {};
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      uint8_t b = 0;
      plist_get_bool_val(node, &b);
      return Value(b != 0);
    }
    case PLIST_UINT: {
      uint64_t u = 0;
      plist_get_uint_val(node, &u);
      return Value(static_cast<int64_t>(u));
    }
    case PLIST_UID: {
      uint64_t u = 0;
      plist_get_uid_val(node, &u);
      return Value(static_cast<int64_t>(u));
    }
    case PLIST_REAL: {
      double d = 0;
      plist_get_real_val(node, &d);
      return Value(d);
    }
    case PLIST_STRING:
    case PLIST_KEY: {
      // The XML reader passes bytes through unchecked; a text holds UTF-8 only.
      uint64_t len = 0;
      const char* p = plist_get_string_ptr(node, &len);
      return Value(p ? validUtf8(std::string_view(p, len)) : std::string());
    }
    case PLIST_DATA: {
      uint64_t len = 0;
      const char* p = plist_get_data_ptr(node, &len);
      Bytes b;
      if (p && len) b.assign(reinterpret_cast<const uint8_t*>(p), reinterpret_cast<const uint8_t*>(p) + len);
      return Value(std::move(b));
    }
    case PLIST_DATE: {
      int32_t sec = 0, usec = 0;
      plist_get_date_val(node, &sec, &usec);
      auto t = WallTime(std::chrono::seconds(kMacEpoch + sec)) + std::chrono::microseconds(usec);
      return Value(t);
    }
    case PLIST_ARRAY: {
      Value::Array a;
      uint32_t n = plist_array_get_size(node);
      a.reserve(n);
      for (uint32_t i = 0; i < n; ++i) a.push_back(fromPlistNode(plist_array_get_item(node, i), depth + 1));
      return Value(std::move(a));
    }
    case PLIST_DICT: {
      Value::Dict d;
      plist_dict_iter it = nullptr;
      plist_dict_new_iter(node, &it);
      if (!it) return Value(std::move(d));
      for (;;) {
        char* key = nullptr;
        plist_t item = nullptr;
        plist_dict_next_item(node, it, &key, &item);
        if (!item) {
          free(key);
          break;
        }
        if (key) d[validUtf8(key)] = fromPlistNode(item, depth + 1);
        free(key);
      }
      free(it);
      return Value(std::move(d));
    }
    default:
      return {};
  }
}

plist_t toPlistNode(const Value& v) {
  switch (v.type()) {
    case Value::Type::Null:
      return nullptr;
    case Value::Type::Bool:
      return plist_new_bool(v.asBool() ? 1 : 0);
    case Value::Type::Int:
      return plist_new_uint(static_cast<uint64_t>(v.asInt()));
    case Value::Type::Real:
      return plist_new_real(v.asReal());
    case Value::Type::Text: {
      std::string s = v.asString();
      return plist_new_string(s.c_str());
    }
    case Value::Type::Bytes: {
      Bytes b = v.asBytes();
      return plist_new_data(reinterpret_cast<const char*>(b.data()), b.size());
    }
    case Value::Type::Date: {
      auto ns = v.asDate()->time_since_epoch().count();
      int64_t usecTotal = ns >= 0 ? ns / 1000 : -((-ns + 999) / 1000);
      int64_t sec = usecTotal >= 0 ? usecTotal / 1000000 : -((-usecTotal + 999999) / 1000000);
      int64_t usec = usecTotal - sec * 1000000;
      int64_t rel = std::clamp<int64_t>(sec - kMacEpoch, std::numeric_limits<int32_t>::min(),
                                        std::numeric_limits<int32_t>::max());
      return plist_new_date(static_cast<int32_t>(rel), static_cast<int32_t>(usec));
    }
    case Value::Type::Array: {
      plist_t a = plist_new_array();
      for (const auto& item : v.asArray()) {
        if (plist_t n = toPlistNode(item)) plist_array_append_item(a, n);
      }
      return a;
    }
    case Value::Type::Dict: {
      plist_t d = plist_new_dict();
      for (const auto& [key, item] : v.asDict()) {
        if (plist_t n = toPlistNode(item)) plist_dict_set_item(d, key.c_str(), n);
      }
      return d;
    }
  }
  return nullptr;
}

PlistPtr rootNode(const Value& v) {
  plist_t n = toPlistNode(v);
  return PlistPtr(n ? n : plist_new_dict());
}

// ---- Binary property lists ----
//
// Read by our own strict reader: every offset, length and reference is checked, nesting is
// bounded, reference cycles are refused and shared sub-trees cannot multiply the output beyond
// a fixed budget. (Writing goes through libplist.)

class BinaryPlistReader {
 public:
  explicit BinaryPlistReader(std::string_view data) : d_(data) {}

  std::optional<Value> read() {
    if (d_.size() < 8 + 32 || d_.substr(0, 8) != "bplist00") return std::nullopt;
    const size_t trailer = d_.size() - 32;
    offsetSize_ = byte(trailer + 6);
    refSize_ = byte(trailer + 7);
    uint64_t numObjects = 0, top = 0, table = 0;
    if (!validSize(offsetSize_) || !validSize(refSize_) || !be(trailer + 8, 8, numObjects) ||
        !be(trailer + 16, 8, top) || !be(trailer + 24, 8, table))
      return std::nullopt;
    if (numObjects == 0 || top >= numObjects || table < 8 || table > trailer) return std::nullopt;
    if (numObjects > (trailer - table) / offsetSize_) return std::nullopt;
    numObjects_ = numObjects;
    table_ = static_cast<size_t>(table);
    objectsEnd_ = table_;
    inProgress_.assign(static_cast<size_t>(numObjects), false);
    Value out;
    if (!object(top, 0, out)) return std::nullopt;
    return out;
  }

 private:
  static bool validSize(size_t n) { return n == 1 || n == 2 || n == 4 || n == 8; }
  uint8_t byte(size_t pos) const { return static_cast<uint8_t>(d_[pos]); }

  // Big-endian unsigned integer of n bytes at pos, inside the whole input.
  bool be(size_t pos, size_t n, uint64_t& out) const {
    if (n > 8 || pos > d_.size() || n > d_.size() - pos) return false;
    out = 0;
    for (size_t i = 0; i < n; ++i) out = (out << 8) | byte(pos + i);
    return true;
  }

  // Checks that [pos, pos + n) lies within the object area.
  bool fits(size_t pos, uint64_t n) const { return pos <= objectsEnd_ && n <= objectsEnd_ - pos; }

  bool offsetOf(uint64_t ref, size_t& pos) const {
    if (ref >= numObjects_) return false;
    uint64_t off = 0;
    if (!be(table_ + static_cast<size_t>(ref) * offsetSize_, offsetSize_, off)) return false;
    if (off < 8 || off >= objectsEnd_) return false;
    pos = static_cast<size_t>(off);
    return true;
  }

  // Length of a container or string: the low nibble, or an integer object after it.
  bool length(uint8_t info, size_t& pos, uint64_t& len) const {
    if (info != 0xF) {
      len = info;
      return true;
    }
    if (!fits(pos, 1)) return false;
    uint8_t m = byte(pos++);
    if ((m >> 4) != 0x1 || (m & 0xF) > 3) return false;
    size_t n = size_t(1) << (m & 0xF);
    if (!fits(pos, n) || !be(pos, n, len)) return false;
    pos += n;
    return true;
  }

  bool object(uint64_t ref, int depth, Value& out) {
    if (depth > Value::kMaxDepth || ++produced_ > kBudget) return false;
    size_t pos = 0;
    if (!offsetOf(ref, pos)) return false;
    const uint8_t marker = byte(pos++);
    const uint8_t info = marker & 0xF;
    switch (marker >> 4) {
      case 0x0:
        if (marker == 0x00)
          out = Value();
        else if (marker == 0x08)
          out = Value(false);
        else if (marker == 0x09)
          out = Value(true);
        else
          return false;
        return true;
      case 0x1: {
        if (info > 4) return false;
        size_t n = size_t(1) << info;
        if (!fits(pos, n)) return false;
        uint64_t v = 0;
        if (n == 16) {
          uint64_t high = 0;
          if (!be(pos, 8, high) || high != 0 || !be(pos + 8, 8, v)) return false;
        } else if (!be(pos, n, v)) {
          return false;
        }
        out = Value(static_cast<int64_t>(v));
        return true;
      }
      case 0x2: {
        uint64_t bits = 0;
        if (info == 2 && fits(pos, 4) && be(pos, 4, bits)) {
          float f;
          uint32_t b32 = static_cast<uint32_t>(bits);
          std::memcpy(&f, &b32, 4);
          out = Value(static_cast<double>(f));
          return true;
        }
        if (info == 3 && fits(pos, 8) && be(pos, 8, bits)) {
          double d;
          std::memcpy(&d, &bits, 8);
          out = Value(d);
          return true;
        }
        return false;
      }
      case 0x3: {
        uint64_t bits = 0;
        if (marker != 0x33 || !fits(pos, 8) || !be(pos, 8, bits)) return false;
        double secs;
        std::memcpy(&secs, &bits, 8);
        if (!std::isfinite(secs) || std::fabs(secs) > 8e9) return false;
        auto micros = static_cast<int64_t>(std::llround(secs * 1e6));
        out = Value(WallTime(std::chrono::seconds(kMacEpoch)) + std::chrono::microseconds(micros));
        return true;
      }
      case 0x4: {
        uint64_t len = 0;
        if (!length(info, pos, len) || !fits(pos, len)) return false;
        const auto* p = reinterpret_cast<const uint8_t*>(d_.data()) + pos;
        out = Value(Bytes(p, p + len));
        return true;
      }
      case 0x5: {
        uint64_t len = 0;
        if (!length(info, pos, len) || !fits(pos, len)) return false;
        std::string s;
        s.reserve(static_cast<size_t>(len));
        for (size_t i = 0; i < len; ++i) appendUtf8(s, byte(pos + i));  // bytes above 0x7F as Latin-1
        out = Value(std::move(s));
        return true;
      }
      case 0x6: {
        uint64_t len = 0;
        if (!length(info, pos, len) || len > objectsEnd_ / 2 || !fits(pos, len * 2)) return false;
        std::string s;
        for (size_t i = 0; i < len; ++i) {
          uint32_t u = (uint32_t(byte(pos + 2 * i)) << 8) | byte(pos + 2 * i + 1);
          if (u >= 0xD800 && u < 0xDC00 && i + 1 < len) {
            uint32_t lo = (uint32_t(byte(pos + 2 * i + 2)) << 8) | byte(pos + 2 * i + 3);
            if (lo >= 0xDC00 && lo < 0xE000) {
              appendUtf8(s, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
              ++i;
              continue;
            }
          }
          appendUtf8(s, u >= 0xD800 && u < 0xE000 ? 0xFFFD : u);
        }
        out = Value(std::move(s));
        return true;
      }
      case 0x8: {
        uint64_t v = 0;
        size_t n = size_t(info) + 1;
        if (n > 8 || !fits(pos, n) || !be(pos, n, v)) return false;
        out = Value(static_cast<int64_t>(v));
        return true;
      }
      case 0xA:
      case 0xD: {
        const bool isDict = (marker >> 4) == 0xD;
        uint64_t count = 0;
        if (!length(info, pos, count)) return false;
        const uint64_t refs = isDict ? count * 2 : count;
        if (count > objectsEnd_ || !fits(pos, refs * refSize_)) return false;
        auto refAt = [&](uint64_t i) {
          uint64_t r = 0;
          be(pos + static_cast<size_t>(i) * refSize_, refSize_, r);
          return r;
        };
        if (ref >= inProgress_.size() || inProgress_[ref]) return false;  // a cycle
        inProgress_[ref] = true;
        bool ok = true;
        if (isDict) {
          Value::Dict d;
          for (uint64_t i = 0; ok && i < count; ++i) {
            Value key, item;
            ok = object(refAt(i), depth + 1, key) && key.isString() &&
                 object(refAt(count + i), depth + 1, item);
            if (ok) d[key.asString()] = std::move(item);
          }
          if (ok) out = Value(std::move(d));
        } else {
          Value::Array a;
          for (uint64_t i = 0; ok && i < count; ++i) {
            Value item;
            ok = object(refAt(i), depth + 1, item);
            if (ok) a.push_back(std::move(item));
          }
          if (ok) out = Value(std::move(a));
        }
        inProgress_[ref] = false;
        return ok;
      }
      default:
        return false;
    }
  }

  static constexpr uint64_t kBudget = 1u << 18;  // objects produced, shared ones counted each time
  std::string_view d_;
  size_t offsetSize_ = 0, refSize_ = 0, table_ = 0, objectsEnd_ = 0;
  uint64_t numObjects_ = 0, produced_ = 0;
  std::vector<bool> inProgress_;
};

Value fromJsonNode(const nlohmann::json& j, int depth) {
  using T = nlohmann::json::value_t;
  if (depth > Value::kMaxDepth) return {};
  switch (j.type()) {
    case T::boolean:
      return Value(j.get<bool>());
    case T::number_integer:
      return Value(j.get<int64_t>());
    case T::number_unsigned: {
      uint64_t u = j.get<uint64_t>();
      if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        return Value(static_cast<int64_t>(u));
      return Value(static_cast<double>(u));
    }
    case T::number_float:
      return Value(j.get<double>());
    case T::string:
      return Value(j.get_ref<const std::string&>());
    case T::binary: {
      const auto& b = j.get_binary();
      return Value(Bytes(b.begin(), b.end()));
    }
    case T::array: {
      Value::Array a;
      a.reserve(j.size());
      for (const auto& item : j) a.push_back(fromJsonNode(item, depth + 1));
      return Value(std::move(a));
    }
    case T::object: {
      Value::Dict d;
      for (auto it = j.begin(); it != j.end(); ++it) d[it.key()] = fromJsonNode(it.value(), depth + 1);
      return Value(std::move(d));
    }
    default:
      return {};
  }
}

}  // namespace

// ---- Construction and type ----

Value Value::dict(std::initializer_list<std::pair<const std::string, Value>> items) {
  return Value(Dict(items));
}

Value Value::array(std::initializer_list<Value> items) {
  return Value(Array(items));
}

Value::Type Value::type() const {
  return static_cast<Type>(v_.index());
}

// ---- Typed reads ----

bool Value::asBool(bool def) const {
  switch (type()) {
    case Type::Bool:
      return std::get<bool>(v_);
    case Type::Int:
      return std::get<int64_t>(v_) != 0;
    case Type::Real:
      return std::get<double>(v_) != 0.0;
    case Type::Text: {
      std::string s(trim(std::get<std::string>(v_)));
      for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (s == "true" || s == "yes" || s == "y" || s == "t") return true;
      if (s == "false" || s == "no" || s == "n" || s == "f") return false;
      if (auto n = parseNumber(s)) return n->isInt ? n->i != 0 : n->d != 0.0;
      return def;
    }
    default:
      return def;
  }
}

int64_t Value::asInt(int64_t def) const {
  switch (type()) {
    case Type::Bool:
      return std::get<bool>(v_) ? 1 : 0;
    case Type::Int:
      return std::get<int64_t>(v_);
    case Type::Real:
      return realToInt(std::get<double>(v_)).value_or(def);
    case Type::Text: {
      auto n = parseNumber(std::get<std::string>(v_));
      if (!n) return def;
      return n->isInt ? n->i : realToInt(n->d).value_or(def);
    }
    default:
      return def;
  }
}

double Value::asReal(double def) const {
  switch (type()) {
    case Type::Bool:
      return std::get<bool>(v_) ? 1.0 : 0.0;
    case Type::Int:
      return static_cast<double>(std::get<int64_t>(v_));
    case Type::Real:
      return std::get<double>(v_);
    case Type::Text: {
      auto n = parseNumber(std::get<std::string>(v_));
      if (!n) return def;
      return n->isInt ? static_cast<double>(n->i) : n->d;
    }
    default:
      return def;
  }
}

std::string Value::asString(const std::string& def) const {
  switch (type()) {
    case Type::Bool:
      return std::get<bool>(v_) ? "1" : "0";
    case Type::Int:
      return std::to_string(std::get<int64_t>(v_));
    case Type::Real:
      return fmt::format("{}", std::get<double>(v_));
    case Type::Text:
      return std::get<std::string>(v_);
    default:
      return def;
  }
}

Bytes Value::asBytes() const {
  if (auto* b = std::get_if<Bytes>(&v_)) return *b;
  return {};
}

std::optional<WallTime> Value::asDate() const {
  if (auto* t = std::get_if<WallTime>(&v_)) return *t;
  if (auto* s = std::get_if<std::string>(&v_)) return parseIsoDate(*s);
  return std::nullopt;
}

// ---- Containers ----

const Value::Array& Value::asArray() const& {
  static const Array kEmpty;
  if (auto* a = std::get_if<Array>(&v_)) return *a;
  return kEmpty;
}

const Value::Dict& Value::asDict() const& {
  static const Dict kEmpty;
  if (auto* d = std::get_if<Dict>(&v_)) return *d;
  return kEmpty;
}

Value::Array Value::asArray() && {
  if (auto* a = std::get_if<Array>(&v_)) return std::move(*a);
  return {};
}

Value::Dict Value::asDict() && {
  if (auto* d = std::get_if<Dict>(&v_)) return std::move(*d);
  return {};
}

Value::Array& Value::mutableArray() {
  if (!std::holds_alternative<Array>(v_)) v_ = Array{};
  return std::get<Array>(v_);
}

Value::Dict& Value::mutableDict() {
  if (!std::holds_alternative<Dict>(v_)) v_ = Dict{};
  return std::get<Dict>(v_);
}

const Value& Value::operator[](const std::string& key) const& {
  const Value* v = find(key);
  return v ? *v : nullValue();
}

Value& Value::operator[](const std::string& key) & {
  return mutableDict()[key];
}

Value Value::operator[](const std::string& key) && {
  auto* d = std::get_if<Dict>(&v_);
  if (!d) return {};
  auto it = d->find(key);
  return it == d->end() ? Value() : std::move(it->second);
}

const Value* Value::find(const std::string& key) const {
  auto* d = std::get_if<Dict>(&v_);
  if (!d) return nullptr;
  auto it = d->find(key);
  return it == d->end() ? nullptr : &it->second;
}

bool Value::contains(const std::string& key) const {
  return find(key) != nullptr;
}

bool Value::erase(const std::string& key) {
  auto* d = std::get_if<Dict>(&v_);
  return d && d->erase(key) > 0;
}

std::string Value::getString(const std::string& key, const std::string& def) const {
  return (*this)[key].asString(def);
}
int64_t Value::getInt(const std::string& key, int64_t def) const {
  return (*this)[key].asInt(def);
}
bool Value::getBool(const std::string& key, bool def) const {
  return (*this)[key].asBool(def);
}
double Value::getReal(const std::string& key, double def) const {
  return (*this)[key].asReal(def);
}

const Value& Value::element(size_t index) const {
  auto* a = std::get_if<Array>(&v_);
  if (!a || index >= a->size()) return nullValue();
  return (*a)[index];
}

Value Value::takeElement(size_t index) {
  auto* a = std::get_if<Array>(&v_);
  if (!a || index >= a->size()) return {};
  return std::move((*a)[index]);
}

void Value::push(Value v) {
  mutableArray().push_back(std::move(v));
}

size_t Value::size() const {
  if (auto* a = std::get_if<Array>(&v_)) return a->size();
  if (auto* d = std::get_if<Dict>(&v_)) return d->size();
  return 0;
}

bool Value::operator==(const Value& other) const {
  return v_ == other.v_;
}

// ---- Dates ----

std::string Value::formatIsoDate(WallTime t) {
  int64_t ns = t.time_since_epoch().count();
  int64_t secs = ns >= 0 ? ns / 1000000000 : -((-ns + 999999999) / 1000000000);
  int64_t frac = ns - secs * 1000000000;
  int64_t days = secs >= 0 ? secs / 86400 : -((-secs + 86399) / 86400);
  int64_t rem = secs - days * 86400;
  int64_t y;
  unsigned m, d;
  civilFromDays(days, y, m, d);
  std::string out =
      fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", y, m, d, rem / 3600, rem / 60 % 60, rem % 60);
  if (frac) {
    std::string f = fmt::format("{:09}", frac);
    while (!f.empty() && f.back() == '0') f.pop_back();
    out += "." + f;
  }
  return out + "Z";
}

std::optional<WallTime> Value::parseIsoDate(std::string_view s) {
  s = trim(s);
  size_t pos = 0;
  auto digits = [&](size_t n, int64_t& out) {
    if (pos + n > s.size()) return false;
    out = 0;
    for (size_t i = 0; i < n; ++i) {
      char c = s[pos + i];
      if (c < '0' || c > '9') return false;
      out = out * 10 + (c - '0');
    }
    pos += n;
    return true;
  };
  auto expect = [&](char c) {
    if (pos < s.size() && s[pos] == c) {
      ++pos;
      return true;
    }
    return false;
  };
  int64_t y, mo, d, h = 0, mi = 0, sec = 0, frac = 0;
  if (!digits(4, y) || !expect('-') || !digits(2, mo) || !expect('-') || !digits(2, d)) return std::nullopt;
  if (mo < 1 || mo > 12 || d < 1 || d > daysInMonth(y, static_cast<unsigned>(mo))) return std::nullopt;
  int64_t offset = 0;
  if (pos < s.size()) {
    if (!expect('T') && !expect(' ')) return std::nullopt;
    if (!digits(2, h) || !expect(':') || !digits(2, mi)) return std::nullopt;
    if (expect(':')) {
      if (!digits(2, sec)) return std::nullopt;
      if (expect('.') || expect(',')) {
        int n = 0;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
          if (n < 9) {
            frac = frac * 10 + (s[pos] - '0');
            ++n;
          }
          ++pos;
        }
        if (n == 0) return std::nullopt;
        for (; n < 9; ++n) frac *= 10;
      }
    }
    if (h > 23 || mi > 59 || sec > 60) return std::nullopt;
    if (expect('Z') || expect('z')) {
    } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
      int sign = s[pos] == '-' ? -1 : 1;
      ++pos;
      int64_t oh, om = 0;
      if (!digits(2, oh)) return std::nullopt;
      if (expect(':')) {
        if (!digits(2, om)) return std::nullopt;
      } else if (pos < s.size()) {
        if (!digits(2, om)) return std::nullopt;
      }
      if (oh > 23 || om > 59) return std::nullopt;
      offset = sign * (oh * 3600 + om * 60);
    }
    if (pos != s.size()) return std::nullopt;
  }
  int64_t days = daysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d));
  int64_t unixSecs = days * 86400 + h * 3600 + mi * 60 + sec - offset;
  auto t = wallTimeFromUnixSeconds(unixSecs);
  if (!t) return std::nullopt;
  return *t + std::chrono::nanoseconds(frac);
}

// ---- JSON ----

nlohmann::json Value::toJson() const {
  switch (type()) {
    case Type::Null:
      return nullptr;
    case Type::Bool:
      return std::get<bool>(v_);
    case Type::Int:
      return std::get<int64_t>(v_);
    case Type::Real:
      return std::get<double>(v_);
    case Type::Text:
      return std::get<std::string>(v_);
    case Type::Bytes:
      return base64Encode(std::get<Bytes>(v_));
    case Type::Date:
      return formatIsoDate(std::get<WallTime>(v_));
    case Type::Array: {
      auto j = nlohmann::json::array();
      for (const auto& item : std::get<Array>(v_)) j.push_back(item.toJson());
      return j;
    }
    case Type::Dict: {
      auto j = nlohmann::json::object();
      for (const auto& [k, item] : std::get<Dict>(v_)) j[k] = item.toJson();
      return j;
    }
  }
  return nullptr;
}

Value Value::fromJson(const nlohmann::json& j) {
  return fromJsonNode(j, 0);
}

std::optional<Value> Value::parseJson(std::string_view text) {
  if (jsonDepth(text) > kMaxDepth) return std::nullopt;
  try {
    auto j = nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (j.is_discarded()) return std::nullopt;
    return fromJsonNode(j, 0);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::string Value::toJsonString(bool pretty) const {
  return toJson().dump(pretty ? 2 : -1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// ---- Property lists ----

std::optional<Value> Value::parsePlist(std::string_view text) {
  if (text.empty() || text.size() > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  // A private copy ends in a NUL, so a parser that looks one byte too far stays inside it.
  std::string copy(text);
  const bool binary = copy.size() >= 8 && copy.compare(0, 8, "bplist00") == 0;
  if (!binary && xmlPlistDepth(copy) > kMaxDepth) return std::nullopt;
  if (binary) return BinaryPlistReader(copy).read();
  plist_t root = nullptr;
  plist_from_xml(copy.data(), static_cast<uint32_t>(copy.size()), &root);
  if (!root) return std::nullopt;
  PlistPtr holder(root);
  return fromPlistNode(root, 0);
}

std::optional<Value> Value::parsePlist(const Bytes& data) {
  return parsePlist(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

std::optional<Value> Value::readPlistFile(const std::string& path) {
  auto text = readFile(path);
  if (!text) return std::nullopt;
  return parsePlist(std::string_view(*text));
}

std::string Value::toXmlPlist() const {
  PlistPtr root = rootNode(*this);
  char* out = nullptr;
  uint32_t len = 0;
  plist_to_xml(root.get(), &out, &len);
  std::string s = out ? std::string(out, len) : std::string();
  if (out) plist_to_xml_free(out);
  return s;
}

Bytes Value::toBinaryPlist() const {
  PlistPtr root = rootNode(*this);
  char* out = nullptr;
  uint32_t len = 0;
  plist_to_bin(root.get(), &out, &len);
  Bytes b = out ? Bytes(reinterpret_cast<uint8_t*>(out), reinterpret_cast<uint8_t*>(out) + len) : Bytes();
  if (out) plist_to_bin_free(out);
  return b;
}

std::ostream& operator<<(std::ostream& os, const Value& v) {
  return os << v.toJsonString();
}

}  // namespace lumo::platform
