#include "foundation/records/ModelMallProduct.h"

#include "foundation/records/RecordFields.h"

namespace lumo {

ModelMallProduct::ModelMallProduct(std::optional<std::string> barCode_,
                                   std::optional<std::string> productName_,
                                   std::optional<std::string> sellPrice_)
    : barCode(std::move(barCode_)), productName(std::move(productName_)), sellPrice(std::move(sellPrice_)) {}

void ModelMallProduct::parse(const platform::Value& dict) {
  using records::textField;
  // textField gives a number as its text where the platform would store it unconverted: a text field
  // here cannot hold a number, and dropping it would lose the value.
  barCode = textField(dict, "barCode");
  productName = textField(dict, "productName");
  sellPrice = textField(dict, "sellPrice");
  provider = textField(dict, "provider");
  costPrice = textField(dict, "costPrice");
  productImage = textField(dict, "productImage");
  productIntro = textField(dict, "productIntro");
}

}  // namespace lumo
