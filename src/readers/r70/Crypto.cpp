#include "readers/r70/Crypto.h"

#include <cctype>
#include <cstring>
#include <mutex>
#include <optional>

#include "platform/crypto/Crypto.h"
#include "readers/r70/R70Constants.h"

namespace lumo::r70 {

namespace {

// The link key is guarded: the transport reads frames on its own queue while a caller may set the
// key, and an unguarded copy could take half of each key and corrupt every frame after it.
std::mutex& linkKeyMutex() {
  static std::mutex m;
  return m;
}

std::array<uint8_t, 8>& linkKey() {
  static std::array<uint8_t, 8> key = [] {
    std::array<uint8_t, 8> k{};
    std::memcpy(k.data(), kLinkKeyStart, 8);
    return k;
  }();
  return key;
}

int ecb(const Bytes& key, const uint8_t* in, int len, int limit, uint8_t* out, int mode, bool triple) {
  // Past the fixed area (1024 bytes for DES, 512 for Triple DES) the copy would overrun it.
  if (len < 0 || len > limit) return -1;
  int padded = (len + 7) / 8 * 8;
  Bytes data(static_cast<size_t>(padded), 0);
  if (len > 0) std::memcpy(data.data(), in, static_cast<size_t>(len));
  if (padded == 0) return 0;
  std::optional<Bytes> result;
  if (triple) {
    result =
        mode == 0 ? platform::crypto::tdesEcbEncrypt(key, data) : platform::crypto::tdesEcbDecrypt(key, data);
  } else {
    result =
        mode == 0 ? platform::crypto::desEcbEncrypt(key, data) : platform::crypto::desEcbDecrypt(key, data);
  }
  wipe(data);  // the clear text (PIN blocks, keys) is not left in freed memory
  // The cipher refused (a bad key): nothing is written rather than a half-filled output.
  if (!result || static_cast<int>(result->size()) != padded) return -1;
  std::memcpy(out, result->data(), result->size());
  wipe(*result);  // the caller's copy is the only one left
  return padded;
}

int nibbleOfAsc(char c) {
  auto u = static_cast<unsigned char>(c);
  if (u >= 0x61) return (u - 87) & 0x0F;
  if (u >= 0x41) return (u - 55) & 0x0F;
  if (u >= 0x30) return (u - 48) & 0x0F;
  return 0;
}

}  // namespace

void Crypto::SetWorkKey(const Bytes& key) {
  if (key.size() < 8) return;  // a shorter key would be read past its end: the key in force stays
  std::lock_guard<std::mutex> lock(linkKeyMutex());
  std::memcpy(linkKey().data(), key.data(), 8);
}

std::array<uint8_t, 8> Crypto::communicateKey() {
  std::lock_guard<std::mutex> lock(linkKeyMutex());
  return linkKey();
}

void Crypto::resetWorkKey() {
  std::lock_guard<std::mutex> lock(linkKeyMutex());
  std::memcpy(linkKey().data(), kLinkKeyStart, 8);
}

int GetSendBytes(const uint8_t* body, int n, uint8_t* out, size_t outCap) {
  // No body gives no frame; one over 501 bytes would not fit the 512-byte frame and is not sent.
  if (body == nullptr || n <= 0 || n > kMaxSendBody) return 0;
  uint8_t inner[kMaxSendFrame] = {};
  inner[0] = static_cast<uint8_t>(((n + 1) >> 8) & 0xFF);
  inner[1] = static_cast<uint8_t>((n + 1) & 0xFF);
  std::memcpy(inner + 2, body, static_cast<size_t>(n));
  inner[n + 2] = CommCalcXOR(inner, n + 2);
  int m = (n + 3 + 7) / 8 * 8;
  // An output shorter than the frame would be written past its end.
  if (static_cast<size_t>(m) + 3 > outCap) {
    wipe(inner, sizeof inner);
    return 0;
  }
  auto key = Crypto::communicateKey();
  int written = Des(key.data(), inner, n + 3, out + 2, 0);
  wipe(inner, sizeof inner);  // the clear body (PIN block, keys) is not left on the stack
  // The cipher failed: a frame of unencrypted or partial bytes is not sent.
  if (written != m) return 0;
  out[0] = static_cast<uint8_t>(((m + 1) >> 8) & 0xFF);
  out[1] = static_cast<uint8_t>((m + 1) & 0xFF);
  out[m + 2] = CommCalcXOR(out, m + 2);
  return m + 3;
}

int GetRecvBytes(const uint8_t* frame, int k, uint8_t* out, size_t outCap) {
  auto refuse = [&](uint8_t marker, int result) {
    if (outCap > 0) out[0] = marker;
    return result;
  };
  // A frame under 11 bytes carries no whole cipher block: refused like a wrong check.
  if (frame == nullptr || k < kMinRecvFrame) return refuse(0xEE, -1);
  int cipherLen = k - 3;
  // Ciphertext that is not whole 8-byte blocks cannot come from a sender; decrypting its zero-padded
  // tail gives garbage that would pass the inner check one time in 256, so it is refused here; more than
  // 1024 bytes of it would overrun the decryption area.
  if (cipherLen % 8 != 0 || cipherLen > kMaxRecvCipher) return refuse(0xEE, -1);
  if (frame[k - 1] != CommCalcXOR(frame, k - 1)) return refuse(0xEE, -1);
  uint8_t plain[kMaxRecvCipher] = {};
  auto key = Crypto::communicateKey();
  int len = Des(key.data(), frame + 2, cipherLen, plain, 1);
  int result = -2;
  if (len == cipherLen && CommCalcXOR(plain, len) == 0) {
    int l = (plain[0] << 8) | plain[1];
    int bodyLen = l - 1;
    // The body and its check byte must lie inside the decrypted data. L = 1 (no body) is refused too:
    // every reply starts with its command code, and an empty body would read as a refused frame anyway.
    // A body larger than the caller's output would be written past its end.
    if (bodyLen >= 1 && bodyLen <= kMaxRecvBody && 2 + l <= len && static_cast<size_t>(bodyLen) <= outCap) {
      std::memcpy(out, plain + 2, static_cast<size_t>(bodyLen));
      result = bodyLen;
    }
  }
  wipe(plain, sizeof plain);  // the clear reply (card data) is not left on the stack
  if (result < 0) return refuse(0xEF, -2);
  return result;
}

Bytes Crypto::GetSendBytes(const Bytes& body) {
  uint8_t buf[kMaxSendFrame] = {};
  int n = r70::GetSendBytes(body.data(), static_cast<int>(body.size()), buf, sizeof buf);
  Bytes frame(buf, buf + (n > 0 ? n : 0));
  wipe(buf, sizeof buf);
  return frame;
}

Bytes Crypto::GetRecvBytes(const Bytes& frame) {
  if (frame.empty()) return {};
  uint8_t buf[kMaxRecvBody] = {};
  int n = r70::GetRecvBytes(frame.data(), static_cast<int>(frame.size()), buf, sizeof buf);
  Bytes body(buf, buf + (n > 0 ? n : 0));
  wipe(buf, sizeof buf);
  return body;
}

int Des(const uint8_t* key, const uint8_t* in, int len, uint8_t* out, int mode) {
  return ecb(Bytes(key, key + 8), in, len, 1024, out, mode, false);
}

int Des3_2(const uint8_t* key, const uint8_t* in, int len, uint8_t* out, int mode) {
  return ecb(Bytes(key, key + 16), in, len, 512, out, mode, true);
}

void asc2bcd(uint8_t* out, const char* text, int chars, bool rightAlign) {
  if (chars <= 0) return;  // no text: nothing written (a negative count would index before it)
  int o = 0;
  int i = 0;
  if (chars % 2 == 1 && rightAlign) {
    out[o++] = static_cast<uint8_t>(nibbleOfAsc(text[0]));
    i = 1;
  }
  for (; i + 1 < chars; i += 2)
    out[o++] = static_cast<uint8_t>((nibbleOfAsc(text[i]) << 4) | nibbleOfAsc(text[i + 1]));
  if (i < chars) out[o] = static_cast<uint8_t>(nibbleOfAsc(text[i]) << 4);
}

void bcd2asc(char* out, const uint8_t* in, int nibbles, bool rightAlign) {
  static const char kDigits[] = "0123456789ABCDEF";
  int start = (nibbles % 2 == 1 && rightAlign) ? 1 : 0;
  for (int i = 0; i < nibbles; ++i) {
    int pos = start + i;
    uint8_t b = in[pos / 2];
    out[i] = kDigits[(pos % 2 == 0) ? (b >> 4) : (b & 0x0F)];
  }
}

void byte2hex(const uint8_t* in, int count, char* out) {
  static const char kDigits[] = "0123456789ABCDEF";
  for (int i = 0; i < count; ++i) {
    out[2 * i] = kDigits[in[i] >> 4];
    out[2 * i + 1] = kDigits[in[i] & 0x0F];
  }
}

void hex2byte(const char* text, int chars, uint8_t* out) {
  auto value = [](char c) {
    auto u = static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(c)));
    return u >= 0x41 ? u - 55 : u - 48;
  };
  for (int i = 0; i + 1 < chars; i += 2)
    out[i / 2] = static_cast<uint8_t>(value(text[i]) * 16 + value(text[i + 1]));
}

int CalcXor(uint8_t* out, const uint8_t* a, const uint8_t* b, int len) {
  for (int i = 0; i < len; ++i) out[i] = static_cast<uint8_t>(a[i] ^ b[i]);
  return len;
}

uint8_t CommCalcXOR(const uint8_t* in, int len) {
  uint8_t x = 0;
  for (int i = 0; i < len; ++i) x = static_cast<uint8_t>(x ^ in[i]);
  return x;
}

std::string toHex(const uint8_t* in, size_t n) {
  std::string s(n * 2, '0');
  if (n > 0) byte2hex(in, static_cast<int>(n), s.data());
  return s;
}

Bytes packHex(const std::string& text) {
  Bytes out((text.size() + 1) / 2, 0);
  if (!text.empty()) asc2bcd(out.data(), text.data(), static_cast<int>(text.size()), false);
  return out;
}

void RqLog(const char* /*format*/, ...) {}

void wipe(void* p, size_t n) {
  volatile auto* v = static_cast<volatile uint8_t*>(p);
  for (size_t i = 0; i < n; ++i) v[i] = 0;
}

void wipe(std::string& s) {
  wipe(s.data(), s.size());
  s.clear();
}

void wipe(Bytes& b) {
  wipe(b.data(), b.size());
  b.clear();
}

}  // namespace lumo::r70
