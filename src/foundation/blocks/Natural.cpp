/*
 * Does arithmetic on unsigned numbers held as 32-bit digits, lowest digit first, with zero as the
 * empty vector. Bytes enter through decode, modExp alternates mult and mod on them, and encode
 * turns the result back into a fixed-width byte string. Results come back normalised, which lets
 * the size of a vector stand for its magnitude. Nothing is shared between calls.
 */
#include "foundation/blocks/Natural.h"

#include <algorithm>

namespace lumo::nn {

void normalise(Natural& a) {
  while (!a.empty() && a.back() == 0) a.pop_back();
}

// The digit count is rounded up, so the top digit may be partly filled. Bytes 01 02 03 04 05 give
// two digits, 0x02030405 and then 0x01.
Natural decode(const uint8_t* bytes, size_t len) {
  Natural a((len + 3) / 4, 0);
  for (size_t i = 0; i < len; ++i) {
    size_t bytePos = len - 1 - i;  // 0 is the least significant byte
    a[bytePos / 4] |= static_cast<Digit>(bytes[i]) << (8 * (bytePos % 4));
  }
  normalise(a);
  return a;
}

bool encode(uint8_t* out, size_t len, const Natural& a) {
  Natural n = a;
  normalise(n);
  size_t needed = 0;
  if (!n.empty()) {
    // Each digit below the top one takes four bytes, and the top one only as many as it uses: 0x01
    // above one full digit needs 4 + 1 = 5.
    needed = (n.size() - 1) * 4;
    for (Digit top = n.back(); top; top >>= 8) ++needed;
  }
  if (needed > len) return false;
  for (size_t i = 0; i < len; ++i) {
    size_t bytePos = len - 1 - i;
    size_t digit = bytePos / 4;
    out[i] = digit < n.size() ? static_cast<uint8_t>(n[digit] >> (8 * (bytePos % 4))) : 0;
  }
  return true;
}

bool isZero(const Natural& a) {
  return std::all_of(a.begin(), a.end(), [](Digit d) { return d == 0; });
}

int cmp(const Natural& x, const Natural& y) {
  Natural a = x, b = y;
  normalise(a);
  normalise(b);
  // With leading zero digits gone, the longer number is the larger, so digits are compared only at
  // equal length.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (size_t i = a.size(); i-- > 0;)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

Natural mult(const Natural& a, const Natural& b) {
  if (a.empty() || b.empty()) return {};
  Natural r(a.size() + b.size(), 0);
  for (size_t i = 0; i < a.size(); ++i) {
    uint64_t carry = 0;
    for (size_t j = 0; j < b.size(); ++j) {
      // This cannot overflow: (2^32-1)^2 plus two more terms of at most 2^32-1 is exactly 2^64-1.
      uint64_t t = static_cast<uint64_t>(a[i]) * b[j] + r[i + j] + carry;
      r[i + j] = static_cast<Digit>(t);
      carry = t >> 32;
    }
    r[i + b.size()] = static_cast<Digit>(carry);
  }
  normalise(r);
  return r;
}

Natural mod(const Natural& x, const Natural& y) {
  Natural u = x, v = y;
  normalise(u);
  normalise(v);
  if (v.empty()) return {};
  if (cmp(u, v) < 0) return u;
  const size_t n = v.size();
  if (n == 1) {
    uint64_t rem = 0;
    // The remainder stays below the one-digit divisor, so shifting it up by 32 bits fits in 64.
    for (size_t i = u.size(); i-- > 0;) rem = ((rem << 32) | u[i]) % v[0];
    Natural r{static_cast<Digit>(rem)};
    normalise(r);
    return r;
  }
  // Long division in base 2^32 (Knuth, algorithm D), keeping only the remainder.
  const size_t m = u.size() - n;
  // Shifting both numbers until the divisor's top bit is set keeps each quotient estimate at most
  // two too large. The remainder is shifted back at the end.
  const int s = __builtin_clz(v[n - 1]);
  Natural vn(n), un(u.size() + 1);
  for (size_t i = n - 1; i > 0; --i)
    vn[i] = (v[i] << s) | (s ? static_cast<Digit>(static_cast<uint64_t>(v[i - 1]) >> (32 - s)) : 0);
  vn[0] = v[0] << s;
  un[u.size()] = s ? static_cast<Digit>(static_cast<uint64_t>(u[u.size() - 1]) >> (32 - s)) : 0;
  for (size_t i = u.size() - 1; i > 0; --i)
    un[i] = (u[i] << s) | (s ? static_cast<Digit>(static_cast<uint64_t>(u[i - 1]) >> (32 - s)) : 0);
  un[0] = u[0] << s;

  const uint64_t base = 1ull << 32;
  for (size_t j = m + 1; j-- > 0;) {
    uint64_t num = (static_cast<uint64_t>(un[j + n]) << 32) | un[j + n - 1];
    uint64_t qhat = num / vn[n - 1];
    uint64_t rhat = num % vn[n - 1];
    // The second divisor digit corrects the estimate. Once rhat reaches 2^32 the test can no
    // longer succeed, and shifting rhat would overflow.
    while (qhat >= base || qhat * vn[n - 2] > ((rhat << 32) | un[j + n - 2])) {
      --qhat;
      rhat += vn[n - 1];
      if (rhat >= base) break;
    }
    int64_t borrow = 0;
    for (size_t i = 0; i < n; ++i) {
      uint64_t p = qhat * vn[i];
      int64_t t = static_cast<int64_t>(un[i + j]) - borrow - static_cast<int64_t>(p & 0xFFFFFFFFull);
      un[i + j] = static_cast<Digit>(t);
      borrow = static_cast<int64_t>(p >> 32) - (t >> 32);
    }
    int64_t t = static_cast<int64_t>(un[j + n]) - borrow;
    un[j + n] = static_cast<Digit>(t);
    if (t < 0) {  // qhat was one too large: add the divisor back
      uint64_t carry = 0;
      for (size_t i = 0; i < n; ++i) {
        uint64_t sum = static_cast<uint64_t>(un[i + j]) + vn[i] + carry;
        un[i + j] = static_cast<Digit>(sum);
        carry = sum >> 32;
      }
      un[j + n] = static_cast<Digit>(static_cast<uint64_t>(un[j + n]) + carry);
    }
  }
  Natural r(n);
  for (size_t i = 0; i < n; ++i)
    r[i] = (un[i] >> s) | (s ? static_cast<Digit>(static_cast<uint64_t>(un[i + 1]) << (32 - s)) : 0);
  normalise(r);
  return r;
}

// Reads the exponent from its highest bit, squaring for each bit and multiplying for each one bit:
// for 5 (binary 101) the result runs b, b^2, b^5. A zero exponent gives 1 mod m.
Natural modExp(const Natural& b, const Natural& e, const Natural& m) {
  Natural base = mod(b, m);
  Natural exp = e;
  normalise(exp);
  Natural result = mod(Natural{1}, m);
  for (size_t i = exp.size(); i-- > 0;) {
    for (int bit = 31; bit >= 0; --bit) {
      result = mod(mult(result, result), m);
      if ((exp[i] >> bit) & 1u) result = mod(mult(result, base), m);
    }
  }
  return result;
}

}  // namespace lumo::nn
