/*
 * Recovers the password or PIN from an RSA-encrypted hex block and classifies card-reader data by
 * its prefix. Passwords and PINs take two steps: openBlock decrypts to printable text, then a read
 * function checks the text against the request's own date, time and phone or order id, so a block
 * made for other values is refused. Card data is not decrypted; only its framing and byte count
 * are reported. Bad input yields nullopt throughout.
 */
#include "sim/sandbox/SandboxBlocks.h"

#include "sim/sandbox/SandboxCrypto.h"

namespace lumo::sandbox {

namespace {

// Smallest reader block accepted (8 bytes) and the largest card-data text (4 KiB).
constexpr size_t kMinBlockBytes = 8;
constexpr size_t kMaxCardInfo = 4096;

std::optional<std::string> openBlock(const std::string& privateKeyPem, std::string_view blockHex) {
  auto block = fromHex(blockHex);
  if (!block || block->empty()) return std::nullopt;
  auto plain = rsaDecrypt(privateKeyPem, *block);
  if (!plain) return std::nullopt;
  // Only printable ASCII passes, so the parsers never meet control characters or NUL bytes.
  for (uint8_t b : *plain)
    if (b < 0x20 || b > 0x7E) return std::nullopt;
  return std::string(plain->begin(), plain->end());
}

bool allDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

bool startsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}
// The size test must come first: the subtraction would wrap for a text shorter than the suffix.
bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

std::optional<std::string> openPasswordBlock(const std::string& privateKeyPem, std::string_view blockHex,
                                             std::string_view transDate, std::string_view transTime,
                                             std::string_view phone) {
  auto plain = openBlock(privateKeyPem, blockHex);
  if (!plain) return std::nullopt;
  return readPasswordBlock(*plain, transDate, transTime, phone);
}

std::optional<std::string> readPasswordBlock(std::string_view text, std::string_view transDate,
                                             std::string_view transTime, std::string_view phone) {
  const std::string suffix = std::string(transDate) + std::string(transTime) + std::string(phone);
  // The size test also keeps prefix and suffix from overlapping, so the length computed for middle
  // cannot underflow.
  if (text.size() < 8 + suffix.size() || !startsWith(text, "00000000") || !endsWith(text, suffix))
    return std::nullopt;
  std::string_view middle = text.substr(8, text.size() - 8 - suffix.size());
  // The length is written with at least two digits; try two, then three.
  for (size_t width : {size_t{2}, size_t{3}}) {
    if (middle.size() < width || !allDigits(middle.substr(0, width))) continue;
    size_t length = std::stoul(std::string(middle.substr(0, width)));
    // The length must account for all that remains: "06abc123" gives 6 with 6 characters left.
    // With 100 characters after "100", width 2 reads 10 against 101 left and fails, then width 3
    // matches.
    if (length == 0 || middle.size() - width != length) continue;
    // Refuses a zero-padded short length such as "006".
    if (width == 3 && length < 100) continue;
    return std::string(middle.substr(width));
  }
  return std::nullopt;
}

std::optional<std::string> openPinBlock(const std::string& privateKeyPem, std::string_view blockHex,
                                        std::string_view orderId, std::string_view transDate,
                                        std::string_view transTime) {
  auto plain = openBlock(privateKeyPem, blockHex);
  if (!plain) return std::nullopt;
  return readPinBlock(*plain, orderId, transDate, transTime);
}

std::optional<std::string> readPinBlock(std::string_view text, std::string_view orderId, std::string_view transDate,
                                        std::string_view transTime) {
  const std::string prefix = "FFFFFFFF" + std::string(orderId);
  const std::string suffix = std::string(transDate) + std::string(transTime);
  // With an empty order id, digits of an id inside the block could pass as part of the PIN.
  if (orderId.empty() || text.size() < prefix.size() + suffix.size() || !startsWith(text, prefix) ||
      !endsWith(text, suffix))
    return std::nullopt;
  std::string_view pin = text.substr(prefix.size(), text.size() - prefix.size() - suffix.size());
  if (pin.size() < 4 || pin.size() > 12 || !allDigits(pin)) return std::nullopt;
  return std::string(pin);
}

std::optional<CardData> readCardData(std::string_view cardInfo) {
  if (cardInfo.size() > kMaxCardInfo || cardInfo.size() % 2 != 0 || !isHex(cardInfo)) return std::nullopt;
  std::string upper(cardInfo);
  for (char& c : upper)
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  std::string_view s = upper;
  // Prefixes followed by a byte count, when the count matches what follows.
  for (std::string_view prefix : {"FF00", "FB00", "FA00"}) {
    if (!startsWith(s, prefix) || s.size() < prefix.size() + 4) continue;
    size_t count = std::stoul(std::string(s.substr(prefix.size(), 4)), nullptr, 16);
    size_t rest = (s.size() - prefix.size() - 4) / 2;
    // "FF00", "0008" and 16 hex digits give count 8 and rest 8. On a mismatch the count digits are
    // treated as data by the loop below.
    if (count == rest && rest >= kMinBlockBytes) return CardData{std::string(prefix), true, rest};
  }
  // Four-character prefixes without a count, then the two-character ones.
  for (std::string_view prefix : {"FE00", "FD00", "FB00", "FA00", "FF", "FC", "FB", "FA"}) {
    // Order matters: "FB" would also match text starting with "FB00".
    if (!startsWith(s, prefix)) continue;
    size_t rest = (s.size() - prefix.size()) / 2;
    // The first matching prefix decides; a short block is not retried with a shorter prefix.
    if (rest < kMinBlockBytes) return std::nullopt;
    return CardData{std::string(prefix), false, rest};
  }
  return std::nullopt;
}

}  // namespace lumo::sandbox
