#pragma once
// The edition configuration: what differs between the white-label editions at run time (edition
// name, product name, telephone numbers, addresses, the messaging-service application id), read
// once from the package property list "OEM". Read-only; nothing has a default.
#include <optional>
#include <string>

#include "platform/core/Value.h"

namespace lumo {

class OEM {
 public:
  // The shared instance, reading the package file on the first call.
  static OEM& shareInstance();
  // The text of that key, or no value (missing key, missing file, not a text).
  static std::optional<std::string> valueFor(const std::string& key);
  // The whole dictionary; null when the file is missing or unreadable.
  static platform::Value alldata();

  // Edition rules on "englishName" (the edition codes are white-label data of the editions'
  // packages): the editions whose face-to-face payment takes no pay purpose, and the one edition
  // whose in-app browser sends its own user agent.
  static constexpr const char* kEditionsWithoutPayPurpose[] = {"lumopos", "lumoshop", "lumomerchant"};
  static constexpr const char* kEditionWithWebUserAgent = "lumowallet";
  static constexpr const char* kEditionWebUserAgent = "LumoWallet/1.0 (iPhone; Lumo)";
  // True when "englishName" is one of kEditionsWithoutPayPurpose.
  static bool editionHidesPayPurpose();
  // The edition's own web user agent, when "englishName" is kEditionWithWebUserAgent.
  static std::optional<std::string> editionWebUserAgent();

  const platform::Value& data() const { return data_; }
  void setData(platform::Value data) { data_ = std::move(data); }

  OEM();

 private:
  platform::Value data_;
};

}  // namespace lumo
