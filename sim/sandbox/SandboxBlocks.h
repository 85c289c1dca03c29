#pragma once
// Password blocks, PIN blocks and card-data strings as the client sends them.
//   user password block: "00000000", the password length ("%02d"), the password, transDate,
//                        transTime, the request's phone text; RSA under the user password key.
//   PIN block:           "FFFFFFFF", the order id, the PIN, transDate, transTime; RSA under the
//                        card PIN key.
// Both travel as hexadecimal text of the RSA block.
#include <optional>
#include <string>
#include <string_view>

namespace lumo::sandbox {

// The password inside a user password block, when the block decrypts and its layout holds with
// the request's own date, time and phone.
std::optional<std::string> openPasswordBlock(const std::string& privateKeyPem, std::string_view blockHex,
                                             std::string_view transDate, std::string_view transTime,
                                             std::string_view phone);

// The PIN inside a PIN block, when the block decrypts and its layout holds with the request's
// order id, date and time. The PIN is 4 to 12 digits.
std::optional<std::string> openPinBlock(const std::string& privateKeyPem, std::string_view blockHex,
                                        std::string_view orderId, std::string_view transDate,
                                        std::string_view transTime);

// The same checks on a block's decrypted text.
std::optional<std::string> readPasswordBlock(std::string_view plain, std::string_view transDate,
                                             std::string_view transTime, std::string_view phone);
std::optional<std::string> readPinBlock(std::string_view plain, std::string_view orderId, std::string_view transDate,
                                        std::string_view transTime);

// A card-data string: the reader format prefix and the reader's block after it.
struct CardData {
  std::string format;      // "FF", "FC", "FB", "FA", "FF00", "FE00", "FD00", "FB00", "FA00"
  bool hasLength = false;  // the prefix is followed by the block's byte count (4 hex digits)
  size_t blockBytes = 0;   // bytes of the reader's block
};
std::optional<CardData> readCardData(std::string_view cardInfo);

}  // namespace lumo::sandbox
