// Payment domain: orders, account-balance and card payments, signatures and trade records.
#include <algorithm>
#include <nlohmann/json.hpp>

#include "sim/sandbox/SandboxBlocks.h"
#include "sim/sandbox/SandboxCrypto.h"
#include "sim/sandbox/SandboxKeys.h"
#include "sim/sandbox/ops/FieldChecks.h"
#include "sim/sandbox/ops/Operation.h"
#include "sim/sandbox/store/SandboxStore.h"

namespace lumo::sandbox {

using json = nlohmann::json;

namespace {

constexpr const char* kGiftCardMerchant = "0012000001";

// Refusal of a payment whose order does not fit the request.
std::optional<codes::Code> orderProblem(const std::optional<OrderRecord>& order, const std::string& mobile,
                                        const std::optional<int64_t>& amount) {
  if (!order || order->mobile != mobile) return codes::kNoOrder;
  if (order->status != "new") return codes::kOrderPaid;
  if (!amount || *amount != order->orderAmount) return codes::kAmountMismatch;
  return std::nullopt;
}

std::optional<codes::Code> payProblem(PayOutcome outcome) {
  switch (outcome) {
    case PayOutcome::Paid:
      return std::nullopt;
    case PayOutcome::NoOrder:
    case PayOutcome::NotYours:
      return codes::kNoOrder;
    case PayOutcome::AlreadyPaid:
      return codes::kOrderPaid;
    case PayOutcome::AmountMismatch:
      return codes::kAmountMismatch;
    case PayOutcome::Insufficient:
      return codes::kInsufficient;
    case PayOutcome::SmsWrong:
      return codes::kSmsWrong;
    case PayOutcome::Failed:
      break;
  }
  return codes::kPaymentFailed;
}

SandboxReply requestOrder(Call& c) {
  auto amount = parseAmount(c.req.get("orderAmt"));
  const std::string merchantId = c.req.get("merchantId");
  const std::string productId = c.req.get("productId");
  if (!amount || !isCode(merchantId) || (!productId.empty() && !isCode(productId)))
    return c.refuse(codes::kBadField);
  auto& payments = c.store.payments();
  OrderRecord o;
  o.orderId = payments.nextOrderId(c.now.date + c.now.time);
  o.mobile = c.sessionMobile;
  o.merchantId = merchantId;
  o.productId = productId;
  o.orderAmount = *amount;
  o.realAmount = *amount;
  o.orderDesc = c.req.get("orderDesc");
  o.orderRemark = c.req.get("orderRemark");
  if (!payments.createOrder(o, c.now.unixSeconds)) return c.refuse(codes::kPaymentFailed);
  SandboxReply reply(c.op(), codes::kOk.code, "下单成功");
  reply.set("orderId", o.orderId)
      .set("orderAmt", std::to_string(o.orderAmount))
      .set("realAmt", std::to_string(o.realAmount))
      .set("merchantId", o.merchantId)
      .set("productId", o.productId);
  return reply;
}

SandboxReply acctPay(Call& c) {
  const std::string orderId = c.req.get("orderId");
  auto& payments = c.store.payments();
  auto order = payments.order(orderId);
  auto amount = parseAmount(c.req.get("orderAmt"));
  if (auto problem = orderProblem(order, c.sessionMobile, amount)) return c.refuse(*problem);
  auto password = c.openPassword("password");
  if (!password) return c.refuse(codes::kBadPasswordBlock);
  if (auto refused = c.checkPassword(c.sessionMobile, *password)) return *refused;
  TradeRecord t;
  t.transName = order->orderDesc.empty() ? "账户支付" : order->orderDesc;
  t.status = "交易成功";
  t.payTag = 1;
  t.localDate = c.now.date;
  t.localTime = c.now.time;
  t.account = c.sessionMobile;
  t.payType = "账户支付";
  t.account2 = order->merchantId;
  SandboxReply reply(c.op(), codes::kOk.code, "支付成功");
  reply.set("orderId", orderId);
  if (order->merchantId == kGiftCardMerchant)
    reply.set("printInfo", randomDigits(12) + "#" + c.now.date + "#" + c.now.time);
  // The code is checked and spent in the same transaction as the debit.
  const SmsUse sms{c.sessionMobile, "TorvaAcctPay", c.req.get("mobileMac"), c.now.unixSeconds};
  if (auto problem =
          payProblem(payments.payFromAccount(orderId, c.sessionMobile, *amount, sms, t, c.now.unixSeconds, c.keep(reply))))
    return c.refuse(*problem);
  return reply;
}

SandboxReply cardPay(Call& c) {
  const std::string orderId = c.req.get("orderId");
  auto& payments = c.store.payments();
  auto order = payments.order(orderId);
  auto amount = parseAmount(c.req.get("orderAmt"));
  if (auto problem = orderProblem(order, c.sessionMobile, amount)) return c.refuse(*problem);
  const std::string cardInfo = c.req.get("cardInfo");
  auto card = readCardData(cardInfo);
  if (!card) return c.refuse(codes::kBadCardData);
  const std::string* pinBlock = c.req.find("cardPassword");
  if (!pinBlock) return c.refuse(codes::kBadPinBlock);
  auto pin = openPinBlock(c.keys.cardPinPrivate, *pinBlock, orderId, c.req.get("transDate"), c.req.get("transTime"));
  if (!pin) return c.refuse(codes::kBadPinBlock);
  ++c.log.blocksOpened;
  const std::string referenceNo = randomDigits(12);
  const std::string transLogNo = c.req.get("transLogNo");
  TradeRecord t;
  t.transName = order->orderDesc.empty() ? "刷卡支付" : order->orderDesc;
  t.status = "交易成功";
  t.payTag = 1;
  t.localDate = c.now.date;
  t.localTime = c.now.time;
  t.account = "银行卡";
  t.payType = "刷卡支付";
  t.account2 = order->merchantId;
  SandboxReply reply(c.op(), codes::kOk.code, "交易成功");
  reply.set("orderId", orderId).set("referenceNo", referenceNo);
  if (order->merchantId == kGiftCardMerchant) {
    reply.set("printInfo", referenceNo + "#" + c.now.date + "#" + c.now.time);
  } else {
    reply.set("printInfo", "商户编号：" + order->merchantId + "\n订单号：" + orderId + "\n交易类型：消费\n金额：￥" +
                               yuanText(order->realAmount) + "\n参考号：" + referenceNo + "\n流水号：" + transLogNo +
                               "\n时间：" + displayTime(c.now));
  }
  PayOutcome outcome = payments.payByCard(orderId, c.sessionMobile, *amount, transLogNo, card->format,
                                          sha256Hex(cardInfo).substr(0, 16), referenceNo, t, c.now.unixSeconds,
                                          c.keep(reply));
  if (auto problem = payProblem(outcome)) return c.refuse(*problem);
  return reply;
}

SandboxReply signatureUpload(Call& c) {
  const std::string orderId = c.req.get("orderId");
  auto& payments = c.store.payments();
  auto order = payments.order(orderId);
  if (!order || order->mobile != c.sessionMobile) return c.refuse(codes::kNoOrder);
  auto png = fromHex(c.req.get("signPicAscii"));
  static const Bytes kPngMagic = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  if (!png || png->size() < kPngMagic.size() || !std::equal(kPngMagic.begin(), kPngMagic.end(), png->begin()))
    return c.refuse(codes::kBadSignature);
  std::string given = c.req.get("picSign");
  for (char& ch : given)
    if (ch >= 'a' && ch <= 'f') ch = static_cast<char>(ch - 'a' + 'A');
  if (!constantTimeEquals(md5Hex(std::string(png->begin(), png->end())), given))
    return c.refuse(codes::kBadSignature);
  if (!payments.saveSignature(orderId, c.sessionMobile, *png, c.now.unixSeconds))
    return c.refuse(codes::kPaymentFailed);
  return SandboxReply(c.op(), codes::kOk.code, "上传成功");
}

SandboxReply tradeDetail(Call& c) {
  std::string offset = c.req.get("offset");
  if (offset.empty()) offset = "0";
  if (!isDigits(offset, 1, 6)) return c.refuse(codes::kBadField);
  bool isLast = true;
  json rows = json::array();
  for (const auto& t : c.store.payments().trades(c.sessionMobile, std::stoi(offset), c.settings.pageSize, &isLast)) {
    rows.push_back({{"transName", t.transName},
                    {"status", t.status},
                    {"payTag", std::to_string(t.payTag)},
                    {"amount", yuanText(t.amount)},
                    {"balance", yuanText(t.balance)},
                    {"localDate", t.localDate},
                    {"localTime", t.localTime},
                    {"mobileno", c.sessionMobile},
                    {"account", t.account},
                    {"payType", t.payType},
                    {"mobileno2", t.mobile2},
                    {"account2", t.account2},
                    {"bizAmount", yuanText(t.amount)},
                    {"fee", yuanText(t.fee)}});
  }
  SandboxReply reply(c.op(), codes::kOk.code, "查询成功");
  reply.set("code", "0000").set("value", "查询成功").set("isLast", isLast ? "1" : "0");
  reply.setDataJson(json{{"resultBean", rows}}.dump());
  return reply;
}

}  // namespace

void registerPaymentOperations(OperationTable& t) {
  // A repeated money operation is applied once and answered with the first reply.
  t.add({"RequestOrder", Session::Required, Repeat::Replay, &requestOrder});
  t.add({"TorvaAcctPay", Session::Required, Repeat::Replay, &acctPay});
  t.add({"TorvaCardPay", Session::Required, Repeat::Replay, &cardPay});
  t.add({"UserSignatureUpload", Session::Required, Repeat::Replay, &signatureUpload});
  t.add({"getTorvaDetailNew", Session::Required, Repeat::Replay, &tradeDetail});
}

}  // namespace lumo::sandbox
