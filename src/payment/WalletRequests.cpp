/*
 * Builds the field dictionaries for wallet payments, order state and order lists, and opens the
 * screens that show the results. The builders send nothing themselves: the caller gets a Value to
 * pass on. They keep no state between calls, though the payment fields also draw on the logged-in
 * user's record.
 */
#include "payment/WalletRequests.h"

#include "foundation/records/ModelUserInfo.h"
#include "payment/WalletOrderScreens.h"
#include "platform/ui/ScreenRegistry.h"

namespace lumo {

using platform::Value;

Value WalletRequests::payFields(const ModelRQOrder& order, const std::string& application,
                                const std::string& tradeCode, int64_t fen, const std::string& dynamicId) {
  // Integer division: 1999 fen gives "19" here while orderAmt below still carries "1999", and 99
  // fen gives "0".
  const std::string yuan = std::to_string(fen / 100);
  const std::string merchantName = order.merchantName.value_or("");
  const std::string merchantId = order.merchantId.value_or("");
  const std::string orderMobile = order.mobileNo.value_or("");
  // The parts are told apart by position, so a missing one stays as an empty slot between its
  // bars.
  const std::string goods = merchantName + "|1|支付宝支付|" + yuan + "|" + orderMobile + "|" + merchantId + "|" +
                            orderMobile + "|" + merchantId;
  // Looked up separately from the order's own number, which goes into the goods text; without a
  // stored value it is sent empty.
  auto loggedIn = ModelUserInfo::valueOfUserInfoDicForKey("mobileNo");
  return Value::dict({{"application", application},
                      {"productId", order.productId.value_or("")},
                      {"merchantId", merchantId},
                      {"TRADE_CODE", tradeCode},
                      {"subject", merchantName},
                      {"totalFee", "1"},
                      {"price", yuan},
                      {"goodsDetail", goods},
                      {"dynamicId", dynamicId},
                      {"orderAmt", std::to_string(fen)},
                      {"orderId", order.orderId().value_or("")},
                      {"mobileNo", loggedIn ? loggedIn->asString() : std::string()},
                      {"orderDesc", order.orderDesc.value_or("")},
                      {"obj_loading", kBusyText}});
}

Value WalletRequests::stateQuery(const ModelRQOrder& order) {
  return Value::dict(
      {{"application", kOrderState}, {"outTradeNo", order.orderId().value_or("")}, {"obj_loading", kBusyText}});
}

Value WalletRequests::listQuery(const std::string& cmobile) {
  return Value::dict({{"application", kOrderList},
                      {"cmobile", cmobile},
                      {"flag", "0"},
                      {"page", "0"},
                      {"obj_loading", kBusyText}});
}

bool WalletRequests::openOrderScreen(platform::NavigationController* nav, const std::string& className,
                                     const Value& data) {
  if (!nav) return false;
  auto screen = platform::ScreenRegistry::create(className);
  // Casting a null screen yields null, so an unregistered name and a screen of another type both
  // end in false with nothing pushed.
  if (auto* list = dynamic_cast<OrderListVC*>(screen.get()))
    list->setReponseData(data);
  else if (auto* status = dynamic_cast<OrderStatusVC*>(screen.get()))
    status->setReponseData(data);
  else
    return false;
  // The data is set before the push, so the screen already holds it when shown.
  nav->pushViewController(screen, true);
  return true;
}

}  // namespace lumo
