#pragma once
// The trade switch: the operator's per-operation on/off table ("TradeControlData" in the user
// defaults), keyed by "<operation>.Req_<productId>_<merchantId>".
#include <optional>
#include <string>

#include "platform/core/Value.h"

namespace lumo {

inline constexpr const char* kTradeControlDataKey = "TradeControlData";
inline constexpr const char* kNoOrderId = "1111111111";

class ModelTradeControl {
 public:
  // "%@.Req_%@_%@" of operation, product id and merchant id.
  static std::string keyFor(const std::string& operation, const std::string& productId = kNoOrderId,
                            const std::string& merchantId = kNoOrderId);
  // True when the operation is switched off (status "1"); then shows "友情提示" with the reason.
  static bool skipByRequest(const std::string& key);
  static std::optional<platform::Value> getControlDic(const std::string& key);
  static std::optional<platform::Value> getModelTradeControlData();
  static void setModelTradeControlData(const platform::Value& table);
};

}  // namespace lumo
