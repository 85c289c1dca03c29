#pragma once
// Digests, ciphers and encodings over OpenSSL. Cipher input that is not a whole number of
// blocks is refused (nullopt), never cut.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumo::platform::crypto {

using Bytes = std::vector<uint8_t>;

// Sets OpenSSL up without its clean-up at exit; called first thing by a program whose threads may
// still use OpenSSL while it ends (the network thread in a TLS handshake), which would otherwise
// find OpenSSL torn down under it. Must come before any other use of OpenSSL to take effect.
void keepUntilExit();
// Sets OpenSSL up (its configuration, providers and the digests) ahead of the first use, so that a
// helper thread can take that cost off the main thread at start. Safe from any thread.
void warmUp();

Bytes md5(const Bytes& data);
Bytes md5(std::string_view text);
Bytes sha1(const Bytes& data);
Bytes sha1(std::string_view text);
Bytes sha256(const Bytes& data);
Bytes sha256(std::string_view text);

// DES (8-byte key) and 3DES (16-byte two-key or 24-byte three-key), no padding.
std::optional<Bytes> desEcbEncrypt(const Bytes& key, const Bytes& data);
std::optional<Bytes> desEcbDecrypt(const Bytes& key, const Bytes& data);
std::optional<Bytes> desCbcEncrypt(const Bytes& key, const Bytes& iv, const Bytes& data);
std::optional<Bytes> desCbcDecrypt(const Bytes& key, const Bytes& iv, const Bytes& data);
std::optional<Bytes> tdesEcbEncrypt(const Bytes& key, const Bytes& data);
std::optional<Bytes> tdesEcbDecrypt(const Bytes& key, const Bytes& data);
std::optional<Bytes> tdesCbcEncrypt(const Bytes& key, const Bytes& iv, const Bytes& data);
std::optional<Bytes> tdesCbcDecrypt(const Bytes& key, const Bytes& iv, const Bytes& data);

// AES-256-CBC. `pkcs7` adds/removes PKCS#7 padding; without it input must be whole blocks.
std::optional<Bytes> aes256CbcEncrypt(const Bytes& key, const Bytes& iv, const Bytes& data, bool pkcs7 = true);
std::optional<Bytes> aes256CbcDecrypt(const Bytes& key, const Bytes& iv, const Bytes& data, bool pkcs7 = true);

// RSA with PKCS#1 v1.5 padding (random non-zero padding from the secure source).
// Keys are PEM text (public: "BEGIN PUBLIC KEY" or "BEGIN RSA PUBLIC KEY"; private: PKCS#1 or PKCS#8).
std::optional<Bytes> rsaPublicEncrypt(const std::string& publicKeyPem, const Bytes& plain);
// A cipher block whose length is not the modulus length is refused.
std::optional<Bytes> rsaPrivateDecrypt(const std::string& privateKeyPem, const Bytes& cipher);
// A private key read once from its PEM text, for a holder that decrypts many blocks with it
// (reading the PEM costs far more than one decryption). Copies share the key; decrypt may be
// called from several threads at once.
class RsaPrivateKey {
 public:
  static std::optional<RsaPrivateKey> parse(const std::string& privateKeyPem);
  std::optional<Bytes> decrypt(const Bytes& cipher) const;

 private:
  struct Key;
  std::shared_ptr<const Key> key_;
};
struct RsaKeyPair {
  std::string privatePem;
  std::string publicPem;
};
std::optional<RsaKeyPair> rsaGenerate(int bits = 1024);
// Modulus and public exponent of a public key, big-endian bytes.
std::optional<std::pair<Bytes, Bytes>> rsaPublicComponents(const std::string& publicKeyPem);

// Base64 (standard alphabet, padding, no line breaks). decode refuses bad input.
std::string base64Encode(const Bytes& data);
std::string base64Encode(std::string_view data);
std::optional<Bytes> base64Decode(std::string_view text);

// Hexadecimal. decode accepts either case, refuses odd length or other characters.
std::string hexEncode(const Bytes& data, bool upper = true);
std::optional<Bytes> hexDecode(std::string_view text);

// Overwrites a secret (PIN, card data) in place, in a way the compiler keeps, then empties it.
void wipe(std::string& secret);
void wipe(Bytes& secret);

inline Bytes toBytes(std::string_view s) { return Bytes(s.begin(), s.end()); }
inline std::string toString(const Bytes& b) { return std::string(b.begin(), b.end()); }

}  // namespace lumo::platform::crypto
