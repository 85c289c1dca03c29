#pragma once
// The sandbox's checking primitives (digests, password hashes, RSA decryption, random text).
// Hex, digests and RSA come from the platform crypto; the rest is the server's own.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumo::sandbox {

using Bytes = std::vector<uint8_t>;

std::string toHex(const Bytes& data, bool upper = true);
// Accepts either case; refuses odd length and other characters.
std::optional<Bytes> fromHex(std::string_view text);
bool isHex(std::string_view text);
// The value of one hexadecimal digit of either case; -1 for any other character.
int hexDigitValue(char c);

std::string md5Hex(std::string_view data);  // upper case
std::string sha256Hex(std::string_view data);
// HMAC-SHA256 of the data under the key, lower case.
std::string hmacSha256Hex(std::string_view key, std::string_view data);

// PBKDF2-HMAC-SHA256, 32-byte output.
Bytes pbkdf2(std::string_view password, const Bytes& salt, int iterations);
// Compares in time independent of where the inputs differ.
bool constantTimeEquals(std::string_view a, std::string_view b);

Bytes randomBytes(size_t n);
std::string randomHex(size_t bytes, bool upper = false);
std::string randomDigits(size_t n);
std::string randomUpperLetters(size_t n);

// AES-256-GCM with a fresh 12-byte nonce: nonce, cipher text and 16-byte tag in one block.
// Opening fails (nullopt) for another key, a changed block or a key that is not 32 bytes.
std::optional<Bytes> sealAesGcm(const Bytes& key, std::string_view plain);
std::optional<std::string> openAesGcm(const Bytes& key, const Bytes& block);

// PKCS#1 v1.5 private-key decryption of a block; nullopt when the key or the padding is wrong.
std::optional<Bytes> rsaDecrypt(const std::string& privateKeyPem, const Bytes& block);

// The percent-encoding the request sign is computed over: every byte except ASCII letters,
// digits and "-._~" as %XX (upper-case hex).
std::string percentEncodeForSign(std::string_view text);
// application/x-www-form-urlencoded value decoding ("+" is a space); nullopt on a bad escape.
std::optional<std::string> formDecode(std::string_view text);
// One field of a form-encoded body ("" when absent or not decodable).
std::string formField(const std::string& body, const std::string& name);

}  // namespace lumo::sandbox
