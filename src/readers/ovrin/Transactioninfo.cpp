/*
 * Builds the transaction's TLV texts as hexadecimal strings, with date and time from the local
 * clock, and joins four of them behind a byte count.
 */
#include "readers/ovrin/Transactioninfo.h"

#include <ctime>

#include "platform/core/Clock.h"

namespace lumo::ovrin {

namespace {

// Two digits make a byte, so "0156" gives "02"; the count is cut to its low eight bits.
std::string byteCountHex(size_t hexChars) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02x", static_cast<unsigned>((hexChars / 2) & 0xFF));
  return buf;
}

}  // namespace

// The expanded format must fit in 31 characters.
std::string localNowText(const char* format) {
  const auto t = static_cast<time_t>(platform::Clock::unixSeconds());
  tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, format, &tm);
  return buf;
}

void Transactioninfo::inits() {
  date_ = "9A03" + localNowText("%y%m%d");
  time_ = "9F2103" + localNowText("%H%M%S");
  type_ = "9C0100";
  currencyCode_ = "5F2A020156";
  transactionNum_.clear();
}

void Transactioninfo::setCurrencyCode(const std::string& code) {
  currencyCode_ = "5F2A" + byteCountHex(code.size()) + code;
}

// Fewer than two digits clear the number.
void Transactioninfo::setTransactionNum(const std::string& num) {
  transactionNum_ = num.size() >= 2 ? "9F41" + byteCountHex(num.size()) + num : std::string();
}

std::string Transactioninfo::getString() const {
  const std::string joined = date_ + time_ + type_ + currencyCode_;
  // The defaults join to 38 digits, 19 bytes, so the prefix is "13".
  return byteCountHex(joined.size()) + joined;
}

}  // namespace lumo::ovrin
