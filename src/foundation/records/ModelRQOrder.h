#pragma once
// The current order: the one record every payment fills, the order request that asks the server
// for an order id, and the pending completion of that request.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/protocol/PyConn.h"
#include "platform/core/Value.h"

namespace lumo {

class ModelRQOrder : public PyConnDelegate {
 public:
  using OrderCallback = std::function<void(bool ok, const std::string& message)>;

  static std::shared_ptr<ModelRQOrder> shareModelOrder();
  // Clears every text, the return screen, the amounts, the type and the signature flag, and sets
  // hasClear; keeps the pay-type table and the pending callback.
  static void clearOrder();
  // The start of a hand-off into the payment flow (a form, a service, an incoming URL): the
  // order is cleared, its pay-type table emptied too, so that nothing of an earlier order (its
  // type, mall ids, return screen) reaches this payment; the caller then fills what it names.
  static std::shared_ptr<ModelRQOrder> beginHandOff();
  // Sends "RequestOrder" for the shared record (unless the trade switch refuses it).
  static void requestOrder(OrderCallback callback);

  // A "0000" reply stores its order id and amounts; one without a usable "orderId", "orderAmt" or
  // "realAmt" is a failure ("请求失败，请重试！") that leaves the record as it was.
  void requestFinished(const PyRequestRef& request) override;
  // No reply (connection failed, timed out, or refused before sending): the pending callback
  // gets (false, "网络连接失败"), or the request layer's refusal text, and is dropped.
  void requestFailed(const PyRequestRef& request) override;

  const std::optional<std::string>& orderId() const { return orderId_; }
  void setOrderId(const std::optional<std::string>& orderId);
  bool hasClear() const { return hasClear_; }
  bool hasPendingCallback() const { return static_cast<bool>(orderRequest_); }
  // Whether an order request was sent and neither its reply nor its failure has come yet (a reply
  // under another operation's name ends it too, though it leaves the callback uncalled).
  bool isRequesting() const { return requesting_; }
  // The pending callback of the last order request.
  const OrderCallback& orderRequest() const { return orderRequest_; }
  void setOrderRequest(OrderCallback callback) { orderRequest_ = std::move(callback); }

  bool needHandsign = false;
  uint32_t orderType = 0;   // 0 cleared, 1 payment, 2 card-balance enquiry
  int64_t realAmount = 0;   // fen
  int64_t orderAmount = 0;  // fen
  std::optional<std::string> feeCode;
  std::optional<std::string> merchantName;
  // Set when the name above is another application's words (an incoming pay URL), not ours.
  bool merchantNameFromOtherApp = false;
  // Who receives the money, as the server names it in its order reply.
  std::optional<std::string> payeeName;
  std::optional<std::string> merchantId;
  std::optional<std::string> productId;
  std::optional<std::string> mobileNo;
  std::optional<std::string> transLogo;
  std::optional<std::string> orderDesc;
  std::optional<std::string> orderRemark;
  std::optional<std::string> cardid;
  std::optional<std::string> cardnum;
  std::optional<std::string> c2corderid;
  std::optional<std::string> cardPayType;
  std::optional<std::string> blesstype;
  std::optional<std::string> sendWord;
  platform::Value payTypeDics = platform::Value::dict();
  // The screen the payment flow returns to; held until replaced or cleared.
  std::shared_ptr<UiTarget> viewController;

 private:
  void clearOrderElements();
  // Calls the pending callback with (false, message) and drops it.
  void failRequest(const std::string& message);

  std::optional<std::string> orderId_;
  bool hasClear_ = false;
  bool requesting_ = false;
  OrderCallback orderRequest_;
};

}  // namespace lumo
