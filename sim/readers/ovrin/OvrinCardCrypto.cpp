/*
 * Builds and opens the encrypted track and PIN blocks of a card reading and computes the MAC that
 * ties them to one order. The track text and the PIN are encrypted first, because the MAC runs
 * over their ciphertext behind the order binding. Nothing is kept between calls, so both sides
 * must pass the same keys, card number, order id and serial.
 */
#include "sim/readers/ovrin/OvrinCardCrypto.h"

#include "platform/crypto/Crypto.h"

namespace lumo::sim {

using Bytes = OvrinCardCrypto::Bytes;
namespace crypto = platform::crypto;

std::string OvrinCardCrypto::track2(const std::string& pan, const std::string& expiry,
                                    const std::string& serviceCode) {
  return pan + "=" + expiry + serviceCode + "0000000000";
}

std::optional<Bytes> OvrinCardCrypto::encryptTrack(const std::string& track2, const Bytes& trackKey) {
  Bytes plain(track2.begin(), track2.end());
  // Rounds up to whole cipher blocks: 34 characters give (34 + 7) / 8 * 8 = 40 bytes.
  plain.resize(std::max<size_t>(24, (plain.size() + 7) / 8 * 8), 0);
  return crypto::tdesEcbEncrypt(trackKey, plain);
}

std::optional<std::string> OvrinCardCrypto::decryptTrack(const Bytes& block, const Bytes& trackKey) {
  if (block.empty() || block.size() % 8 != 0) return std::nullopt;
  auto plain = crypto::tdesEcbDecrypt(trackKey, block);
  if (!plain) return std::nullopt;
  std::string text;
  for (uint8_t b : *plain) {
    if (b == 0) break;
    text.push_back(static_cast<char>(b));
  }
  return text;
}

namespace {

// Digits are packed two to a byte from byte 2 on, high half first. A number under 13 digits gives
// eight zero bytes, which leave the PIN block unchanged by the XOR.
Bytes panField(const std::string& pan) {
  // The 12 digits before the check digit, behind four zeros.
  std::string digits = pan.size() >= 13 ? pan.substr(pan.size() - 13, 12) : std::string(12, '0');
  Bytes out(8, 0);
  for (size_t i = 0; i < 12; ++i) {
    const auto d = static_cast<uint8_t>(digits[i] - '0');
    out[2 + i / 2] |= static_cast<uint8_t>(i % 2 ? d : d << 4);
  }
  return out;
}

}  // namespace

std::optional<Bytes> OvrinCardCrypto::pinBlock(const std::string& pin, const std::string& pan, const Bytes& pinKey) {
  if (pin.size() < 4 || pin.size() > 12) return std::nullopt;
  Bytes block(8, 0xFF);
  block[0] = static_cast<uint8_t>(pin.size());
  for (size_t i = 0; i < pin.size(); ++i) {
    if (pin[i] < '0' || pin[i] > '9') return std::nullopt;
    const auto d = static_cast<uint8_t>(pin[i] - '0');
    uint8_t& b = block[1 + i / 2];
    // An even-indexed digit keeps F in the low half until the next digit replaces it, so 12345
    // becomes 05 12 34 5F FF FF FF FF.
    b = i % 2 ? static_cast<uint8_t>((b & 0xF0) | d) : static_cast<uint8_t>((d << 4) | 0x0F);
  }
  const Bytes p = panField(pan);
  for (size_t i = 0; i < 8; ++i) block[i] ^= p[i];
  return crypto::tdesEcbEncrypt(pinKey, block);
}

std::optional<std::string> OvrinCardCrypto::openPinBlock(const Bytes& block, const std::string& pan,
                                                         const Bytes& pinKey) {
  if (block.size() != 8) return std::nullopt;
  auto plain = crypto::tdesEcbDecrypt(pinKey, block);
  if (!plain) return std::nullopt;
  const Bytes p = panField(pan);
  for (size_t i = 0; i < 8; ++i) (*plain)[i] ^= p[i];
  // The card number field starts with two zero bytes, so the length and first two digits do not
  // depend on the card number; later digits do.
  const size_t n = (*plain)[0];
  if (n < 4 || n > 12) return std::nullopt;
  std::string pin;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t b = (*plain)[1 + i / 2];
    const int d = i % 2 ? (b & 0x0F) : (b >> 4);
    if (d > 9) return std::nullopt;
    pin.push_back(static_cast<char>('0' + d));
  }
  return pin;
}

Bytes OvrinCardCrypto::mac(const Bytes& binding, const Bytes& encTrack, const Bytes& pinBlock, const Bytes& macKey) {
  Bytes data = binding;
  data.insert(data.end(), encTrack.begin(), encTrack.end());
  data.insert(data.end(), pinBlock.begin(), pinBlock.end());
  // A 19-byte binding, 40-byte track and 8-byte PIN block make 67 bytes, padded to 72.
  data.resize((data.size() + 7) / 8 * 8, 0);
  auto enc = crypto::tdesCbcEncrypt(macKey, Bytes(8, 0), data);
  if (!enc || enc->size() < 8) return {};
  // Chaining makes the last block depend on all the data before it.
  return Bytes(enc->end() - 8, enc->end());
}

Bytes OvrinCardCrypto::orderData(const std::string& orderId) {
  std::string encoded;
  for (unsigned char c : orderId) encoded += std::to_string(static_cast<int>(c) - 18);
  if (encoded.size() > 32) encoded.resize(32);
  // An odd digit left over cannot form a byte. Order id "12" encodes as 3132, giving bytes 31 32
  // and fourteen zeros.
  if (encoded.size() % 2) encoded.pop_back();
  Bytes out = crypto::hexDecode(encoded).value_or(Bytes{});
  out.resize(16, 0);  // the phone sends 16 bytes, a short order id padded with zeros
  return out;
}

// The result is not padded: with maxBytes 3, "12345" yields only 12 34, which shortens the binding
// too.
Bytes OvrinCardCrypto::serialRandom(const std::string& transLogNo, size_t maxBytes) {
  std::string text = transLogNo.substr(0, 2 * maxBytes);
  if (text.size() % 2) text.pop_back();
  return crypto::hexDecode(text).value_or(Bytes{});
}

Bytes OvrinCardCrypto::binding(const std::string& orderId, const std::string& transLogNo, size_t randomBytes) {
  Bytes out = orderData(orderId);
  const Bytes r = serialRandom(transLogNo, randomBytes);
  out.insert(out.end(), r.begin(), r.end());
  return out;
}

}  // namespace lumo::sim
