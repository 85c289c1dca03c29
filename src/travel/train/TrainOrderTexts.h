#pragma once
// The order form's submission to "SaveTrainOrderInfo": its checks, the three order texts (fields
// joined by "|", travellers by "^") and the amount of the accepted order in fen.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "platform/core/Clock.h"
#include "platform/core/Value.h"

namespace lumo {

class TrainOrderTexts {
 public:
  // Shown when a name, number or other field of an order text holds one of its separators.
  static constexpr const char* kSeparatorMessage = "信息中不能含有“|”或“^”字符!";

  // The first check a submission fails, as the message to show; nullopt when it may be sent.
  static std::optional<std::string> checkSubmission(size_t travellerCount,
                                                    const platform::Value::Array& contactList);

  // "TRAIN_NO|yyyy-MM-dd|DEP_STATION|ARR_STATION|GO_TIME|TO_TIME".
  static std::string trainText(const platform::Value& train, platform::WallTime outDate);
  // One record of ten fields per traveller, joined by "^".
  static std::string passengerText(const platform::Value::Array& travellers, const platform::Value& seat,
                                   const std::string& insureCost);
  // "name|mobile".
  static std::string contactText(const platform::Value::Array& contactList);

  // The request fields, or the message refusing an order whose fields hold a separator.
  static std::variant<platform::Value, std::string> requestFields(
      const std::string& mobileNo, const platform::Value& train, platform::WallTime outDate,
      const platform::Value::Array& travellers, const platform::Value& seat, const std::string& insureCost,
      const platform::Value::Array& contactList);

  // The amount to pay of a reply's "AMOUNT" (yuan text), in fen rounded to the nearest fen;
  // nullopt when it is no positive amount.
  static std::optional<int64_t> amountFen(const std::string& amountText);
};

}  // namespace lumo
