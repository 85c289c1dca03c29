#include "sim/sandbox/SandboxCrypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>

#include "platform/crypto/Crypto.h"

namespace lumo::sandbox {

int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string toHex(const Bytes& data, bool upper) {
  return platform::crypto::hexEncode(data, upper);
}

std::optional<Bytes> fromHex(std::string_view text) {
  return platform::crypto::hexDecode(text);
}

bool isHex(std::string_view text) {
  for (char c : text)
    if (hexDigitValue(c) < 0) return false;
  return true;
}

std::string md5Hex(std::string_view data) {
  return toHex(platform::crypto::md5(data));
}
std::string sha256Hex(std::string_view data) {
  return toHex(platform::crypto::sha256(data));
}

Bytes pbkdf2(std::string_view password, const Bytes& salt, int iterations) {
  Bytes out(32);
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                        static_cast<int>(salt.size()), iterations, EVP_sha256(), static_cast<int>(out.size()),
                        out.data()) != 1)
    return {};
  return out;
}

bool constantTimeEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

Bytes randomBytes(size_t n) {
  Bytes out(n);
  if (n > 0 && RAND_bytes(out.data(), static_cast<int>(n)) != 1) throw std::runtime_error("no random source");
  return out;
}

std::string randomHex(size_t bytes, bool upper) {
  return toHex(randomBytes(bytes), upper);
}

namespace {
// Unbiased pick from an alphabet by rejection sampling.
std::string randomFrom(std::string_view alphabet, size_t n) {
  std::string out;
  const unsigned limit = 256 - 256 % alphabet.size();
  while (out.size() < n) {
    for (uint8_t b : randomBytes(n)) {
      if (b >= limit) continue;
      out.push_back(alphabet[b % alphabet.size()]);
      if (out.size() == n) break;
    }
  }
  return out;
}
}  // namespace

std::string randomDigits(size_t n) {
  return randomFrom("0123456789", n);
}
std::string randomUpperLetters(size_t n) {
  return randomFrom("ABCDEFGHIJKLMNOPQRSTUVWXYZ", n);
}

std::optional<Bytes> rsaDecrypt(const std::string& privateKeyPem, const Bytes& block) {
  return platform::crypto::rsaPrivateDecrypt(privateKeyPem, block);
}

std::string percentEncodeForSign(std::string_view text) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (unsigned char c : text) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                 c == '.' || c == '_' || c == '~';
    if (plain) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(digits[c >> 4]);
      out.push_back(digits[c & 0x0F]);
    }
  }
  return out;
}

std::optional<std::string> formDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%') {
      if (i + 2 >= text.size()) return std::nullopt;
      int hi = hexDigitValue(text[i + 1]);
      int lo = hexDigitValue(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out.push_back(static_cast<char>(hi << 4 | lo));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string formField(const std::string& body, const std::string& name) {
  size_t pos = 0;
  while (pos <= body.size()) {
    size_t end = body.find('&', pos);
    if (end == std::string::npos) end = body.size();
    const std::string_view pair = std::string_view(body).substr(pos, end - pos);
    const size_t eq = pair.find('=');
    if (pair.substr(0, eq) == name) return eq == std::string_view::npos ? "" : formDecode(pair.substr(eq + 1)).value_or("");
    pos = end + 1;
  }
  return {};
}

}  // namespace lumo::sandbox
