/*
 * Wraps the platform crypto and OpenSSL into the small helpers that the checks on requests are
 * built from. Hex, digests and RSA are handed to the platform code, while HMAC, PBKDF2, AES-GCM
 * and randomness go to OpenSSL directly. A failure comes back as nullopt or an empty value, except
 * that a missing random source throws. The one piece of shared state is the table of parsed RSA
 * keys in rsaDecrypt, guarded by a mutex.
 */
#include "sim/sandbox/SandboxCrypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <map>
#include <mutex>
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

// Looks at characters only: empty text and odd lengths pass, so a caller that needs a fixed size
// tests it separately, as verifySign does with 32.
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

std::string hmacSha256Hex(std::string_view key, std::string_view data) {
  Bytes out(EVP_MAX_MD_SIZE);
  unsigned int n = 0;
  if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
            reinterpret_cast<const unsigned char*>(data.data()), data.size(), out.data(), &n))
    return {};
  // The buffer starts at the largest digest size OpenSSL knows and is cut to the n bytes written,
  // 32 for SHA-256, which gives 64 hexadecimal characters.
  out.resize(n);
  return toHex(out, false);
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
  // CRYPTO_memcmp reads the same number of bytes from both sides, so unequal lengths have to be
  // settled before it runs.
  if (a.size() != b.size()) return false;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

Bytes randomBytes(size_t n) {
  Bytes out(n);
  // Throws instead of returning a short or zero-filled buffer, so no key, nonce or code can be
  // built from bytes that were never random.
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
  // The largest multiple of the alphabet size that fits in 256. For ten digits it is 256 - 6 =
  // 250: bytes 250 to 255 are dropped, otherwise 0 to 5 would come up slightly more often. For 26
  // letters it is 234.
  const unsigned limit = 256 - 256 % alphabet.size();
  while (out.size() < n) {
    // Dropped bytes can leave a round short, so the outer loop draws n more bytes until the text
    // is full; the inner break discards the surplus.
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

namespace {
constexpr size_t kGcmNonceBytes = 12;
constexpr size_t kGcmTagBytes = 16;
}  // namespace

std::optional<Bytes> sealAesGcm(const Bytes& key, std::string_view plain) {
  if (key.size() != 32) return std::nullopt;
  Bytes out = randomBytes(kGcmNonceBytes);
  // The nonce already fills the first 12 bytes; the resize adds room for the cipher text, which is
  // as long as the plain text, and for the tag. Five bytes of text make a block of 12 + 5 + 16 =
  // 33.
  out.resize(kGcmNonceBytes + plain.size() + kGcmTagBytes);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (!ctx) return std::nullopt;
  int len = 0, tail = 0;
  // The order matters: choose the cipher, set the nonce length, then give key and nonce. The tag
  // can be fetched only after the final step.
  bool ok = EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, kGcmNonceBytes, nullptr) == 1 &&
            EVP_EncryptInit_ex(ctx, nullptr, nullptr, key.data(), out.data()) == 1 &&
            EVP_EncryptUpdate(ctx, out.data() + kGcmNonceBytes, &len,
                              reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size())) == 1 &&
            EVP_EncryptFinal_ex(ctx, out.data() + kGcmNonceBytes + len, &tail) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, kGcmTagBytes, out.data() + kGcmNonceBytes + plain.size()) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) return std::nullopt;
  return out;
}

std::optional<std::string> openAesGcm(const Bytes& key, const Bytes& block) {
  // A block of exactly 28 bytes is valid and opens to empty text; anything shorter would make the
  // subtraction below wrap around.
  if (key.size() != 32 || block.size() < kGcmNonceBytes + kGcmTagBytes) return std::nullopt;
  const size_t n = block.size() - kGcmNonceBytes - kGcmTagBytes;
  std::string plain(n, '\0');
  Bytes tag(block.end() - kGcmTagBytes, block.end());
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (!ctx) return std::nullopt;
  int len = 0, tail = 0;
  // DecryptUpdate writes text before it has been authenticated. Only DecryptFinal compares the
  // tag, so the text must not leave this function unless the whole chain succeeded.
  bool ok = EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, kGcmNonceBytes, nullptr) == 1 &&
            EVP_DecryptInit_ex(ctx, nullptr, nullptr, key.data(), block.data()) == 1 &&
            EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(plain.data()), &len,
                              block.data() + kGcmNonceBytes, static_cast<int>(n)) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, kGcmTagBytes, tag.data()) == 1 &&
            EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(plain.data()) + len, &tail) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) return std::nullopt;
  return plain;
}

std::optional<Bytes> rsaDecrypt(const std::string& privateKeyPem, const Bytes& block) {
  // The server holds a handful of private keys and decrypts a block with one of them in nearly
  // every request: each key is read from its PEM text once. The table is small and bounded (a
  // process that starts many sandboxes, as the tests do, empties it when it is full).
  constexpr size_t kMaxKeys = 16;
  static std::mutex mutex;
  static std::map<std::string, platform::crypto::RsaPrivateKey> keys;
  std::optional<platform::crypto::RsaPrivateKey> key;
  {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = keys.find(privateKeyPem);
    if (it != keys.end()) {
      key = it->second;
    } else {
      key = platform::crypto::RsaPrivateKey::parse(privateKeyPem);
      if (!key) return std::nullopt;
      // Emptying the table does not disturb this call, which already holds its own key object.
      if (keys.size() >= kMaxKeys) keys.clear();
      keys.emplace(privateKeyPem, *key);
    }
  }
  // Runs on the local key after the lock is released, so a slow decryption does not hold up other
  // requests at the table.
  return key->decrypt(block);
}

std::string percentEncodeForSign(std::string_view text) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  // The unsigned type keeps bytes from 0x80 up positive, so the shift by four yields an index from
  // 0 to 15. The byte 0xE6 becomes "%E6".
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
      // Both digits must lie inside the text: "%41" gives "A", while "%4" at the end is refused.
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

// Names are compared undecoded and the first match decides, even when its value does not decode. A
// name without "=" reads as "", just like an absent one.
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
