#pragma once
// What the three adapters of the integrated RIVAR readers (AudioRIVARIC, BTRIVAR, BTM188) share:
// the card-check request for the current order, the amount and time texts the reader takes, the
// card block of an online-process request, the online results and the low-battery alert.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/core/Value.h"

namespace lumo {

class AudioBaseManager;

struct RivarChipRead {
  using Value = platform::Value;

  // Online results for the card: tag 8A, the response code "00" or "05" as characters.
  static constexpr const char* kApproved = "8A023030";
  static constexpr const char* kDeclined = "8A023035";
  static constexpr const char* kCurrencyCode = "156";
  // The password reported with the card data of a reader that took the PIN on its own keypad: a
  // placeholder the server ignores, never a PIN.
  static constexpr const char* kKeypadPlaceholder = "000000";

  // {"checkCardTimeout", "orderID" (the current order's id in the reader encoding),
  // "randomNumber" (its transaction serial)}.
  static Value cardCheckRequest(int timeoutSeconds);
  // The current order's id in the reader encoding, and its transaction serial.
  static std::string orderIdText();
  static std::string randomNumber();
  // Fen as major units with two decimals (1234 -> "12.34").
  static std::string amountText(int64_t fen);
  // Now, local time, "yyMMddHHmmss".
  static std::string terminalTime();
  // The decoded TLV of an online-process request, or of the tag 70 inside it when `unwrap70` and
  // it carries one.
  static Value onlineRecord(const std::string& tlvHex, bool unwrap70);
  // The reader serial of a device-information or serial answer: "emvKsn" of exactly 20
  // characters without its first four, else the serial failure "获取失败".
  static void reportSerial(AudioBaseManager& adapter, const Value& info);
  // A card number of at least 9 characters, else the card-number failure `failText`.
  static void reportCardNumber(AudioBaseManager& adapter, const std::string& number, const char* failText);
  // Runs `work` on the main loop `seconds` later unless the adapter is gone; cancelled with
  // RunLoop::main().cancel(&adapter, key).
  static void afterDelay(AudioBaseManager& adapter, double seconds, const char* key,
                         std::function<void(AudioBaseManager&)> work);
  // Runs `work` once `busy` no longer holds (the controller waits for the answer to a command of
  // the read before, such as the online result), looking again every 0.1 s for 5 s at most, and
  // only while `current` holds (the read it is for is still the adapter's).
  using Check = std::function<bool(AudioBaseManager&)>;
  static void whenFree(AudioBaseManager& adapter, const char* key, Check busy, Check current,
                       std::function<void(AudioBaseManager&)> work, int pollsLeft = 50);
  // The alert of a low battery (0 "电量低", 1 "电量极低", else "batteryStatus==N").
  static void showBatteryAlert(int level);
};

}  // namespace lumo
