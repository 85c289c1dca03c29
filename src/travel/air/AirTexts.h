#pragma once
// What the air ticket screens work out without a screen: the airline name shown before a flight
// number, the airport filter, the flight-and-seat record a chosen class makes, the passenger list
// of an order (travellers told apart by "CID", at most four) and the "ZERAMakeAirOrder" fields.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "platform/core/Value.h"

namespace lumo {

class AirTexts {
 public:
  static constexpr size_t kMostPassengers = 4;
  static constexpr const char* kTooManyPassengers = "最多只能添加四个乘机人";
  static constexpr const char* kNoPassenger = "请添加乘机人";

  // The airline of the first "Air2Code" code the flight number begins with, then the number;
  // the number alone when none matches (or the list is missing).
  static std::string airName(const std::string& flight);

  // The airports whose "APENAME", "APCODE" or "APNAME" begins with `text` (a literal prefix,
  // case ignored), each once, in "APENAME" order; every airport for the empty text.
  static platform::Value::Array filterAirports(const platform::Value::Array& all, const std::string& text);
  // The package list "detailAirports"; empty when missing or unreadable.
  static platform::Value::Array packageAirports();

  // The record the order form gets for seat class `row` of flight `section`: the search's
  // airport names, the flight's fields, the class's entries, the reply's date and airports and
  // the first insurance offer (each later step replacing an earlier key).
  static platform::Value flightRecord(const platform::Value& searchArgs, const platform::Value& flight,
                                      const platform::Value& seatClass, const platform::Value& otherInfo);

  // Adds `traveller` to `passengers`: a traveller already listed (same "CID") is not added again.
  enum class Added { Added, AlreadyListed, TooMany };
  static Added addPassenger(platform::Value::Array& passengers, const platform::Value& traveller);

  // The "ZERAMakeAirOrder" request, or the message refusing an order whose texts hold "|" or "^".
  static std::variant<platform::Value, std::string> orderFields(const std::string& mobileNo,
                                                                const platform::Value& record,
                                                                const platform::Value& contact,
                                                                const platform::Value::Array& passengers);
};

}  // namespace lumo
