#pragma once
// The transaction record the card transaction command carries: five ready TLV texts.
#include <string>

namespace lumo::ovrin {

class Transactioninfo {
 public:
  // Date, time, type and currency from the phone's local calendar now (`inits`).
  Transactioninfo() { inits(); }
  void inits();
  void setDate(const std::string& yymmdd) { date_ = "9A03" + yymmdd; }
  void setTime(const std::string& hhmmss) { time_ = "9F2103" + hhmmss; }
  void setType(const std::string& t) { type_ = "9C01" + t; }
  void setCurrencyCode(const std::string& code);
  void setTransactionNum(const std::string& num);
  // Date, time, type and currency joined, behind their byte count as two hexadecimal digits.
  std::string getString() const;

  const std::string& date() const { return date_; }
  const std::string& time() const { return time_; }
  const std::string& type() const { return type_; }
  const std::string& currencyCode() const { return currencyCode_; }
  const std::string& transactionNum() const { return transactionNum_; }

 private:
  std::string date_, time_, type_, currencyCode_, transactionNum_;
};

// The local calendar now as the given strftime format.
std::string localNowText(const char* format);

}  // namespace lumo::ovrin
