// Wallet domain: wallet orders of the shop's orders (paid by a buyer's wallet through its QR code
// or with the buyer's one-time pay code), their state, list and detail.
#include <nlohmann/json.hpp>

#include "sim/sandbox/ops/FieldChecks.h"
#include "sim/sandbox/ops/Operation.h"
#include "sim/sandbox/store/SandboxStore.h"

namespace lumo::sandbox {

using json = nlohmann::json;

namespace {

// How long a buyer's pay code stays usable.
constexpr int64_t kWalletCodeSeconds = 120;

// Only orderState sends this wording; list and detail rows carry the bare number. A number outside
// 1 to 6 gives the "异常" text instead of failing.
const char* walletStateText(int state) {
  switch (state) {
    case 1: return "新订单";
    case 2: return "预下单成功";
    case 3: return "预下单失败";
    case 4: return "支付成功";
    case 5: return "支付失败";
    case 6: return "已撤销";
    default: return "异常";
  }
}

// An empty result means the payment went through, so callers can test it like the other problem
// checks. Failed leaves the switch and shares the final return, which also covers a value the
// switch does not list.
std::optional<codes::Code> walletProblem(WalletPay outcome) {
  switch (outcome) {
    case WalletPay::Paid: return std::nullopt;
    case WalletPay::NoOrder: return codes::kNoOrder;
    case WalletPay::AlreadyPaid: return codes::kOrderPaid;
    case WalletPay::BadCode: return codes::kBadWalletCode;
    case WalletPay::Insufficient: return codes::kInsufficient;
    case WalletPay::NoBuyer: return codes::kWrongAccount;
    case WalletPay::Failed: break;
  }
  return codes::kPaymentFailed;
}

// The shop order a wallet request names: the session user's own, not yet paid, with a readable
// amount in the request.
std::optional<codes::Code> shopOrderProblem(Call& c, const std::optional<OrderRecord>& order) {
  // The request's amount only has to parse. Its value is dropped here, and both callers take the
  // sum from the stored order.
  if (!parseAmount(c.req.get("orderAmt"))) return codes::kBadField;
  // Another user's order gets the same answer as a missing one, so the reply does not reveal that
  // it exists.
  if (!order || order->mobile != c.sessionMobile) return codes::kNoOrder;
  if (order->status != "new") return codes::kOrderPaid;
  // The order's own "new" status is not enough: a till order found for it that has itself left
  // "new" also counts as payment.
  if (auto till = SandboxStore::tillOrderSettledBy(c.store.payments(), *order); till && till->status != "new")
    return codes::kOrderPaid;
  return std::nullopt;
}

// One row shape serves both the list and the detail. The single stored amount fills both "price"
// and "totalfee", and the state goes out as a number in text form.
json walletRowJson(const WalletOrder& o) {
  return {{"order_status", std::to_string(o.state)},
          {"order_date", o.orderDate},
          {"order_time", o.orderTime},
          {"out_trade_no", o.outTradeNo},
          {"price", yuanText(o.amount)},
          {"totalfee", yuanText(o.amount)}};
}

// Records a wallet order in the Prepared state and answers with the address of its QR picture; the
// shop order is not marked paid here. shopOrderProblem must run first, because it is what rules
// out an empty order before the code dereferences it.
SandboxReply qrOrder(Call& c) {
  const std::string orderId = c.req.get("orderId");
  auto order = c.store.payments().order(orderId);
  if (auto problem = shopOrderProblem(c, order)) return c.refuse(*problem);
  WalletOrder w;
  w.outTradeNo = orderId;
  w.mobile = c.sessionMobile;
  w.state = static_cast<int>(WalletState::Prepared);
  w.amount = order->realAmount;
  w.orderDate = c.now.date;
  w.orderTime = c.now.time;
  if (!c.store.wallets().prepare(w)) return c.refuse(codes::kPaymentFailed);
  // contentServer is a callable that may be unset. The picture address then has no host and starts
  // at "/wallet/qr/".
  const std::string base = c.settings.contentServer ? c.settings.contentServer() : std::string();
  // The wallet's replies name the request ("….Req"), as the client expects them.
  SandboxReply reply(c.op() + ".Req", codes::kOk.code, "预下单成功");
  // "orderAmt" is the stored integer as it stands, while the list rows pass the same kind of
  // amount through yuanText.
  reply.set("outTradeNo", orderId)
      .set("orderAmt", std::to_string(order->realAmount))
      .set("pic_url", base + "/wallet/qr/" + orderId + ".png");
  return reply;
}

SandboxReply codePay(Call& c) {
  const std::string orderId = c.req.get("orderId");
  auto order = c.store.payments().order(orderId);
  if (auto problem = shopOrderProblem(c, order)) return c.refuse(*problem);
  // The amount charged is the order's own, never the request's whole-yuan "price".
  WalletPay outcome = c.store.wallets().payWithCode(c.req.get("dynamicId"), orderId, c.sessionMobile, c.now.date,
                                                    c.now.time, c.now.unixSeconds);
  // The earlier check works on a copy of the order, so payWithCode has the last word: it can still
  // report the order as already paid, and success is announced only after Paid.
  if (auto problem = walletProblem(outcome)) return c.refuse(*problem);
  SandboxReply reply(c.op() + ".Req", codes::kOk.code, "支付成功，收款" + yuanText(order->realAmount) + "元");
  return reply.set("outTradeNo", orderId);
}

// The user's own wallet order named by "outTradeNo".
std::optional<WalletOrder> ownWalletOrder(Call& c) {
  auto w = c.store.wallets().order(c.req.get("outTradeNo"));
  // Missing and foreign orders both come back empty, so the state and detail handlers refuse them
  // alike.
  if (!w || w->mobile != c.sessionMobile) return std::nullopt;
  return w;
}

SandboxReply orderState(Call& c) {
  auto w = ownWalletOrder(c);
  if (!w) return c.refuse(codes::kNoOrder);
  SandboxReply reply(c.op(), codes::kOk.code, "查询成功");
  reply.set("transDate", w->orderDate).set("transTime", w->orderTime);
  reply.setDataJson(json{{"resultBean", {{"RESULT_MSG", walletStateText(w->state)}}}}.dump());
  return reply;
}

SandboxReply orderList(Call& c) {
  // A missing page means the first one, numbered 0. The six-digit limit keeps std::stoi in range,
  // 999999 being the largest value it can meet.
  std::string page = c.req.get("page");
  if (page.empty()) page = "0";
  if (!isDigits(page, 1, 6)) return c.refuse(codes::kBadField);
  // Starting from an explicit array makes a user without wallet orders get [] rather than null.
  json rows = json::array();
  for (const auto& w : c.store.wallets().orders(c.sessionMobile, std::stoi(page), c.settings.pageSize))
    rows.push_back(walletRowJson(w));
  SandboxReply reply(c.op(), codes::kOk.code, "查询成功");
  reply.setDataJson(json{{"resultBean", {{"orderList", rows}}}}.dump());
  return reply;
}

SandboxReply orderDetail(Call& c) {
  auto w = ownWalletOrder(c);
  if (!w) return c.refuse(codes::kNoOrder);
  SandboxReply reply(c.op(), codes::kOk.code, "查询成功");
  reply.setDataJson(json{{"resultBean", {{"order", json::array({walletRowJson(*w)})}}}}.dump());
  return reply;
}

}  // namespace

// The constant is private to this source file; this function is how code elsewhere reads it.
int64_t walletCodeLifetimeSeconds() { return kWalletCodeSeconds; }

// Both parts are joined as given, so contentServer has to come without a trailing slash.
std::string walletPayLink(const std::string& contentServer, const std::string& outTradeNo) {
  return contentServer + "/wallet/pay?outTradeNo=" + outTradeNo;
}

void registerWalletOperations(OperationTable& t) {
  // Each handler here relies on c.sessionMobile to limit what it reads or pays, so every entry
  // requires a session.
  t.add({"TorvaAlipay2", Session::Required, Repeat::Replay, &qrOrder});
  t.add({"TorvaAlipay1", Session::Required, Repeat::Replay, &codePay});
  t.add({"HomeLifeHL0005", Session::Required, Repeat::Replay, &orderState});
  t.add({"HomeLifeHL0006", Session::Required, Repeat::Replay, &orderList});
  t.add({"HomeLifeHL0007", Session::Required, Repeat::Replay, &orderDetail});
}

}  // namespace lumo::sandbox
