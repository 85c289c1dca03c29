#pragma once
// The R70 link frame and the library's cipher and text helpers.
//
// Every command to the R70 and every reply crosses the link as one frame: a two-byte big-endian
// length M (bytes after it), the single-DES (ECB) ciphertext of an inner frame under the link key,
// and an XOR check of everything before it. The inner frame has the same shape in plain text: a
// length L (body + check byte), the body, an XOR check, zero bytes up to a multiple of 8.
//
// Limits: a body to send has at most 501 bytes; a received frame carries 8 to 1024 bytes of
// ciphertext and yields a body of 1 to 512 bytes. Anything else is refused (no frame, no body).
//
// Threads: every function may be called from any thread; the link key is guarded.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lumo::r70 {

using Bytes = std::vector<uint8_t>;

inline constexpr int kMaxSendBody = 501;
inline constexpr int kMaxSendFrame = 512;
inline constexpr int kMaxRecvCipher = 1024;
inline constexpr int kMaxRecvBody = 512;
inline constexpr int kMinRecvFrame = 11;
// The longest frame the reader can send: two length bytes, 1024 bytes of ciphertext, the check.
inline constexpr int kMaxRecvFrame = 2 + kMaxRecvCipher + 1;

class Crypto {
 public:
  // The whole frame of `body`; empty when the body is empty or longer than 501 bytes.
  static Bytes GetSendBytes(const Bytes& body);
  // The body of one whole received frame; empty when the frame is refused or a check fails.
  static Bytes GetRecvBytes(const Bytes& frame);
  // The first 8 bytes become the link key (shorter keys are ignored).
  static void SetWorkKey(const Bytes& key);
  // The link key in force.
  static std::array<uint8_t, 8> communicateKey();
  // Tests: back to the key the reader starts with.
  static void resetWorkKey();
};

// Byte level. The caller provides every output buffer; `outCap` is its size.
// Returns the frame length (m + 3), or 0 when the body is empty, too long or does not fit.
int GetSendBytes(const uint8_t* body, int n, uint8_t* out, size_t outCap);
// Returns the body length; -1 (out[0] = 0xEE) when the outer check fails or the frame is not
// a whole frame (under 11 bytes, ciphertext not a multiple of 8 or over 1024), -2 (out[0] = 0xEF)
// when the inner check fails or the inner length is 0, names no body or reaches past the data.
int GetRecvBytes(const uint8_t* frame, int k, uint8_t* out, size_t outCap);

// Single DES (8-byte key) and two-key Triple DES (16-byte key), ECB, the input padded with zero
// bytes to a multiple of 8. Mode 0 encrypts, any other value decrypts. Both return the padded
// length written to `out` (which must hold it), or -1 for an input over their limit (1024 and
// 512 bytes) or a negative length.
int Des(const uint8_t* key, const uint8_t* in, int len, uint8_t* out, int mode);
int Des3_2(const uint8_t* key, const uint8_t* in, int len, uint8_t* out, int mode);

// Hexadecimal text <-> packed bytes.
void asc2bcd(uint8_t* out, const char* text, int chars, bool rightAlign);
void bcd2asc(char* out, const uint8_t* in, int nibbles, bool rightAlign);
void byte2hex(const uint8_t* in, int count, char* out);
void hex2byte(const char* text, int chars, uint8_t* out);
int CalcXor(uint8_t* out, const uint8_t* a, const uint8_t* b, int len);
uint8_t CommCalcXOR(const uint8_t* in, int len);

// String forms used across the library.
std::string toHex(const uint8_t* in, size_t n);
inline std::string toHex(const Bytes& b) { return toHex(b.data(), b.size()); }
// Packs hexadecimal text (odd length: the last nibble is followed by 0).
Bytes packHex(const std::string& text);

// The library's log: silent.
void RqLog(const char* format, ...);

// Overwrites a buffer so no secret lingers.
void wipe(void* p, size_t n);
void wipe(std::string& s);
void wipe(Bytes& b);

}  // namespace lumo::r70
