#include "foundation/records/ModelRQOrder.h"

#include <mutex>

#include "foundation/records/ModelTradeControl.h"
#include "foundation/records/ModelUserInfo.h"
#include "foundation/records/RecordFields.h"
#include "platform/core/Log.h"
#include "platform/core/Singletons.h"

namespace lumo {

using platform::Value;

namespace {
constexpr const char* kRetryText = "请求失败，请重试！";
constexpr const char* kConnectionFailedText = "网络连接失败";

struct Shared {
  std::mutex mutex;
  std::shared_ptr<ModelRQOrder> instance;
};
Shared& shared() {
  static Shared* s = [] {
    auto* p = new Shared;
    platform::Singletons::registerReset("ModelRQOrder", [p] {
      std::lock_guard lock(p->mutex);
      p->instance.reset();
    });
    return p;
  }();
  return *s;
}
}  // namespace

std::shared_ptr<ModelRQOrder> ModelRQOrder::shareModelOrder() {
  auto& s = shared();
  std::lock_guard lock(s.mutex);
  if (!s.instance) s.instance = std::make_shared<ModelRQOrder>();
  return s.instance;
}

void ModelRQOrder::clearOrder() {
  shareModelOrder()->clearOrderElements();
}

std::shared_ptr<ModelRQOrder> ModelRQOrder::beginHandOff() {
  auto order = shareModelOrder();
  order->clearOrderElements();
  order->payTypeDics = Value::dict();
  return order;
}

void ModelRQOrder::clearOrderElements() {
  for (auto* text :
       {&merchantName, &merchantId, &productId, &mobileNo, &orderId_, &transLogo, &orderDesc, &orderRemark,
        &c2corderid, &cardPayType, &cardid, &cardnum, &blesstype, &sendWord, &feeCode, &payeeName})
    text->reset();
  // Fault mended: the other-application mark (like the payee above) belongs to the order it came
  // with; kept, the next order would show a stale payee or mark our own name as another's words.
  merchantNameFromOtherApp = false;
  viewController.reset();
  orderType = 0;
  realAmount = 0;
  orderAmount = 0;
  needHandsign = false;
  hasClear_ = true;
}

void ModelRQOrder::setOrderId(const std::optional<std::string>& orderId) {
  orderId_ = orderId;
  hasClear_ = false;
}

void ModelRQOrder::requestOrder(OrderCallback callback) {
  auto order = shareModelOrder();
  std::string key = ModelTradeControl::keyFor("RequestOrder", order->productId.value_or("(null)"),
                                              order->merchantId.value_or("(null)"));
  if (ModelTradeControl::skipByRequest(key)) return;
  order->orderRequest_ = std::move(callback);

  Value params = Value::dict({{"application", "RequestOrder"},
                              {"orderAmt", std::to_string(order->orderAmount)},
                              {"payTool", "01"},
                              {"obj_loading", "正在操作,请稍候..."}});
  auto put = [&params](const char* key, const std::optional<std::string>& value) {
    if (value) params[key] = *value;
  };
  put("merchantId", order->merchantId);
  if (auto mobile = ModelUserInfo::valueOfUserInfoDicForKey("mobileNo"))
    params["mobileNo"] = mobile->asString();
  put("productId", order->productId);
  put("orderDesc", order->orderDesc);
  put("orderRemark", order->orderRemark);

  UiHooks::current().startHUDmessage("加载中，请稍后...");
  // Fault mended: the paying forms' submit guard follows this request itself, so one the trade
  // switch stopped or one answered under another name never leaves their button dead.
  order->requesting_ = true;
  PyConn::AsyncRequest(order, params);
}

void ModelRQOrder::requestFinished(const PyRequestRef& request) {
  // Any reply ends the request, whatever its operation name (the decision for one-request flags).
  requesting_ = false;
  UiHooks::current().stopHUDmessage();
  const auto reply = PyConn::parseRequest(*request);
  if (!reply) {
    failRequest(kRetryText);
    return;
  }
  if ((*reply)["application"].asString() != "RequestOrder") return;
  if ((*reply)["respCode"].asString() != "0000") {
    failRequest((*reply)["respDesc"].asString());
    return;
  }
  // Everything the payment goes on to use must be in the reply: a missing amount read as 0, or a
  // yuan text such as "15.00" read as 15 fen, would charge a wrong amount, and a missing id would
  // pay no order. Such a reply fails the request and the order keeps nothing of it.
  const auto id = records::requiredText(*reply, "orderId");
  const auto amount = records::requiredFen(*reply, "orderAmt");
  const auto real = records::requiredFen(*reply, "realAmt");
  if (!id || !amount || !real) {
    LOG_WARN("ModelRQOrder", "order reply without a usable orderId, orderAmt or realAmt");
    failRequest(kRetryText);
    return;
  }
  setOrderId(id);
  orderAmount = *amount;
  realAmount = *real;
  // Decision taken for pay links: the order screen names the payee as the server does, since the
  // merchant name may be another application's words.
  payeeName = records::requiredText(*reply, "payeeName");
  auto callback = orderRequest_;  // kept until the next order request
  if (callback) callback(true, "订单请求成功！");
}

void ModelRQOrder::requestFailed(const PyRequestRef& request) {
  requesting_ = false;
  UiHooks::current().stopHUDmessage();
  // Answered, not left pending: a waiting page of an incoming payment URL is let go here; left
  // waiting, it would take the next payment of any other screen for its own.
  failRequest(request && request->isRefused() ? kRetryText : kConnectionFailedText);
}

void ModelRQOrder::failRequest(const std::string& message) {
  auto callback = std::move(orderRequest_);
  orderRequest_ = nullptr;
  if (callback) callback(false, message);
}

}  // namespace lumo
