#pragma once
// One goods item of the mall.
#include <optional>
#include <string>

#include "platform/core/Value.h"

namespace lumo {

class ModelMallProduct {
 public:
  std::optional<std::string> barCode;
  std::optional<std::string> productName;
  std::optional<std::string> sellPrice;
  std::optional<std::string> provider;
  std::optional<std::string> costPrice;
  std::optional<std::string> productImage;
  std::optional<std::string> productIntro;

  ModelMallProduct() = default;
  ModelMallProduct(std::optional<std::string> barCode, std::optional<std::string> productName,
                   std::optional<std::string> sellPrice);
  explicit ModelMallProduct(const platform::Value& dict) { parse(dict); }

  // Sets all seven fields from their keys; a missing key gives no value.
  void parse(const platform::Value& dict);
};

}  // namespace lumo
