#pragma once
// What the wallet payment screens send and open: the wallet order and pay-code payment fields of
// the current order, the wallet order state and list queries, and the wallet order screens
// (opened by class name and handed their data).
#include <cstdint>
#include <string>

#include "foundation/records/ModelRQOrder.h"
#include "platform/core/Value.h"
#include "platform/ui/NavigationController.h"

namespace lumo {

struct WalletRequests {
  static constexpr const char* kBusyText = "发送请求中,请稍候...";
  static constexpr const char* kQrOrder = "TorvaAlipay2";
  static constexpr const char* kCodePay = "TorvaAlipay1";
  static constexpr const char* kOrderState = "HomeLifeHL0005";
  static constexpr const char* kOrderList = "HomeLifeHL0006";
  // How long the wallet requests wait for their reply.
  static constexpr double kTimeOutSeconds = 30;

  // The fields of "TorvaAlipay2" (QR order) or "TorvaAlipay1" (pay code): `fen` is the amount of
  // the order they charge, "price" and the goods detail carry it in whole yuan (remainder dropped),
  // "orderAmt" in fen. A missing order text is sent empty.
  static platform::Value payFields(const ModelRQOrder& order, const std::string& application,
                                   const std::string& tradeCode, int64_t fen, const std::string& dynamicId);
  // "HomeLifeHL0005" of the order id.
  static platform::Value stateQuery(const ModelRQOrder& order);
  // "HomeLifeHL0006", page 0, for `cmobile`.
  static platform::Value listQuery(const std::string& cmobile);

  // Pushes the wallet order screen `className` with `data`: "OrderListVC" the list's rows,
  // "OrderStatusVC" the state reply; false when no such screen is registered.
  static bool openOrderScreen(platform::NavigationController* nav, const std::string& className,
                              const platform::Value& data);
};

}  // namespace lumo
