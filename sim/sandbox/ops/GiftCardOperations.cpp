// Gift cards and e-vouchers of outside merchants: the product lists, the records of what a user
// bought (the bought gift cards only for the user who bought them) and the checks a purchase passes
// before it is paid. The purchases themselves are orders of the payment domain; their payment
// issues the cards or the voucher inside its transaction (GiftCardStore). Gift-card and voucher
// passwords travel only in replies, never in a request, so the request log never sees them.
#include <nlohmann/json.hpp>

#include "sim/sandbox/ops/FieldChecks.h"
#include "sim/sandbox/ops/Operation.h"
#include "sim/sandbox/store/SandboxStore.h"

namespace lumo::sandbox {

using json = nlohmann::json;

namespace {

constexpr codes::Code kGcNoProduct{"0081", "该商品不存在"};
constexpr codes::Code kGcBadQuantity{"0082", "购物卡个数不正确"};
constexpr codes::Code kGcNoStock{"0083", "购物个数不能超过库存"};

// Gift-card records answer with their own codes inside "data".
constexpr const char* kGcListOk = "0000";
constexpr const char* kGcCardsOk = "00";
constexpr const char* kGcVoucherProductsOk = "00000";
constexpr const char* kGcVoucherRecordsOk = "00";

// The outer code is kOk even when the lookup failed: a refusal shows only in the code inside
// "data", which is sent as dumped JSON text.
SandboxReply gcDataReply(const Call& c, const json& data) {
  SandboxReply reply(c.op(), codes::kOk.code, "查询成功");
  reply.set("data", data.dump());
  return reply;
}

// Eight digits alone do not make a date, so parseLocal must also accept the day, taken at
// midnight.
bool gcIsDate(const std::string& s) {
  return isDigits(s, 8, 8) && parseLocal(s, "000000").has_value();
}

SandboxReply ofkmDetailProduct(Call& c) {
  auto& gifts = c.store.giftCards();
  const std::string code = c.req.get("cardid");
  // An unknown kind gets retcode "0"; a known kind without products still answers "1", with an
  // empty list.
  if (!gifts.knowsKind(code)) return gcDataReply(c, {{"retcode", "0"}, {"err_msg", "暂无该类购物卡"}});
  json rows = json::array();
  for (const auto& p : gifts.products(code))
    rows.push_back({{"cardname", p.name},
                    {"amounts", p.amounts},
                    {"innum", std::to_string(p.stock)},
                    {"agentprice", p.priceText},
                    {"cardid", p.cardId}});
  return gcDataReply(c, {{"retcode", "1"}, {"ret_cardinfos", rows}});
}

// Only the caller's purchases, whatever "mobileNo" the request names.
SandboxReply ofkmOrderInfo(Call& c) {
  const std::string from = c.req.get("starttime"), to = c.req.get("endtime");
  if (!gcIsDate(from) || !gcIsDate(to)) return gcDataReply(c, {{"code", "0001"}, {"msg", "日期格式错误"}});
  json rows = json::array();
  // In these records "cardno" carries how many cards were bought, whereas in ofkmOrderDetailInfo
  // it is the number of a single card.
  for (const auto& p : c.store.giftCards().purchases(c.sessionMobile, c.req.get("productType"), from, to))
    rows.push_back({{"cardname", p.cardName},
                    {"cardno", std::to_string(p.quantity)},
                    {"bizTrackNo", p.bizTrackNo},
                    {"ysdate", p.ysdate},
                    {"ystime", p.ystime}});
  return gcDataReply(c, {{"code", kGcListOk}, {"msg", "查询成功"}, {"records", rows}});
}

// The request names no user: the purchase must be the caller's.
SandboxReply ofkmOrderDetailInfo(Call& c) {
  auto& gifts = c.store.giftCards();
  // The session's mobile is part of this lookup, and it is the only ownership check: cardsOf below
  // takes just the track number and returns passwords, so it must run only on a purchase found
  // here.
  auto purchase =
      gifts.purchase(c.sessionMobile, c.req.get("biztrackno"), c.req.get("ysdate"), c.req.get("ystime"));
  if (!purchase) return gcDataReply(c, {{"code", "01"}, {"msg", "无此购卡记录"}});
  json rows = json::array();
  for (const auto& k : gifts.cardsOf(purchase->bizTrackNo))
    rows.push_back({{"cardno", k.cardNo}, {"cardpws", k.password}, {"expiretime", k.expireTime}});
  return gcDataReply(c, {{"code", kGcCardsOk}, {"msg", "查询成功"}, {"records", rows}});
}

SandboxReply quqiGetProductNo(Call& c) {
  SandboxReply reply(c.op(), codes::kOk.code, "查询成功");
  auto products = c.store.giftCards().voucherProducts(c.req.get("productType"));
  // An empty product list has its own return code, so the client need not tell it from a success
  // with no records.
  if (products.empty())
    return reply.setDataJson(json{{"returnCode", "00001"}, {"returnMsg", "暂无该类电子券"}}.dump());
  json rows = json::array();
  for (const auto& p : products)
    rows.push_back({{"productName", p.name},
                    {"unitprice", p.unitText},
                    {"productNo", p.productNo},
                    {"productType", p.productType}});
  return reply.setDataJson(
      json{{"returnCode", kGcVoucherProductsOk}, {"returnMsg", "查询成功"}, {"records", rows}}.dump());
}

SandboxReply quqiGetHisRecords(Call& c) {
  SandboxReply reply(c.op(), codes::kOk.code, "查询成功");
  const std::string from = c.req.get("beginDate"), to = c.req.get("endDate");
  if (!gcIsDate(from) || !gcIsDate(to))
    return reply.setDataJson(json{{"code", "01"}, {"msg", "日期格式错误"}}.dump());
  json rows = json::array();
  // The mobile comes from the session and not from a request field, because each row carries the
  // voucher's password.
  for (const auto& v : c.store.giftCards().vouchers(c.sessionMobile, c.req.get("productType"), from, to))
    rows.push_back({{"bizTrackNo", v.bizTrackNo},
                    {"amount", yuanText(v.amount)},
                    {"cardNo", v.cardNo},
                    {"cardPass", v.cardPass},
                    {"ysdate", v.ysdate},
                    {"ystime", v.ystime}});
  return reply.setDataJson(
      json{{"code", kGcVoucherRecordsOk}, {"msg", "查询成功"}, {"records", rows}}.dump());
}

// "code#cardid#quantity" as the purchase form writes it (the quantity as typed: digits only).
struct GcBless {
  std::string code, cardId;
  int64_t quantity = 0;
};
// Splits at exactly two "#"; fewer or more give nullopt. For "A#B7#3" a is 1 and b is 4, so the
// code is "A", the card id is the 4 - 1 - 1 = 2 characters "B7", and the quantity is 3. Code and
// card id may come out empty here; the product lookup in giftPaymentProblem decides whether they
// name anything.
std::optional<GcBless> gcReadBless(const std::string& text) {
  const size_t a = text.find('#');
  // Without a first "#", b becomes npos as well, so the next test covers both missing separators.
  const size_t b = a == std::string::npos ? a : text.find('#', a + 1);
  if (b == std::string::npos || text.find('#', b + 1) != std::string::npos) return std::nullopt;
  const std::string quantity = text.substr(b + 1);
  // Six digits at most keep std::stoll in range. Zero is still possible and is left to the range
  // check of the caller.
  if (!isDigits(quantity, 1, 6)) return std::nullopt;
  return GcBless{text.substr(0, a), text.substr(a + 1, b - a - 1), std::stoll(quantity)};
}

}  // namespace

// Checks an order as it is placed; nullopt means no objection, which is also the answer for
// merchants other than the two shops. A voucher order can be checked in full, since its
// description and remark name product and type. A gift-card order is only required to have a
// positive amount here; its cards and quantity are read from the payment request in
// giftPaymentProblem.
std::optional<codes::Code> giftOrderProblem(Call& c, const std::string& merchantId, int64_t amount) {
  if (merchantId == kVoucherShopMerchant) {
    auto product = c.store.giftCards().voucherProduct(c.req.get("orderDesc"));
    // The product must exist and also be of the type the order remark names, because
    // giftPaymentProblem later stages both values from the order as they stand.
    if (!product || product->productType != c.req.get("orderRemark")) return kGcNoProduct;
    if (product->unitFen != amount) return codes::kAmountMismatch;
  } else if (merchantId == kGiftShopMerchant && amount <= 0) {
    return codes::kAmountMismatch;
  }
  return std::nullopt;
}

// Checks a payment and, for the two shops, stages what is to be issued. A nullopt therefore means
// either that the staging succeeded or that the order belongs to another merchant and nothing was
// staged.
std::optional<codes::Code> giftPaymentProblem(Call& c, const OrderRecord& order) {
  auto& gifts = c.store.giftCards();
  // The quantity starts at 1, which the voucher branch keeps: a voucher order is always for one
  // piece.
  GiftStaged staged{order.orderId, order.mobile, {}, {}, 1, c.now.date, c.now.time};
  if (order.merchantId == kVoucherShopMerchant) {
    // These come from the stored order and not from the payment request, so a payment cannot
    // switch to another voucher than the one ordered.
    staged.code = order.orderRemark;
    staged.cardId = order.orderDesc;
  } else if (order.merchantId == kGiftShopMerchant) {
    auto bless = gcReadBless(c.req.get("blesstype"));
    if (!bless) return kGcBadQuantity;
    auto product = gifts.product(bless->code, bless->cardId);
    if (!product) return kGcNoProduct;
    auto range = giftAmountRange(product->amounts);
    // A product whose amounts text yields no range cannot be bought at all; it is answered as a
    // wrong quantity.
    if (!range || bless->quantity < range->first || bless->quantity > range->second) return kGcBadQuantity;
    // The allowed range and the stock are separate limits: a quantity within the range can still
    // exceed what is left, and gets its own message.
    if (bless->quantity > product->stock) return kGcNoStock;
    // The order's amount was fixed before the quantity was read, so the two must agree here: 3
    // cards at 9800 fen need an order of exactly 29400 fen.
    if (product->priceFen * bless->quantity != order.orderAmount) return codes::kAmountMismatch;
    staged.code = bless->code;
    staged.cardId = bless->cardId;
    staged.quantity = bless->quantity;
  } else {
    return std::nullopt;
  }
  // Staging comes last, so a payment refused by a check above stages nothing.
  if (!gifts.stage(staged)) return codes::kPaymentFailed;
  return std::nullopt;
}

void registerGiftCardOperations(OperationTable& t) {
  // The two product lists need no session because their handlers do not read sessionMobile. The
  // record queries select by it and must stay Session::Required.
  t.add({"OFKMDetailProduct", Session::None, Repeat::Replay, &ofkmDetailProduct});
  t.add({"OFKMOrderInfo", Session::Required, Repeat::Replay, &ofkmOrderInfo});
  t.add({"OFKMOrderDetailInfo", Session::Required, Repeat::Replay, &ofkmOrderDetailInfo});
  t.add({"quqigetproductno", Session::None, Repeat::Replay, &quqiGetProductNo});
  t.add({"QuqiGetHisRecords", Session::Required, Repeat::Replay, &quqiGetHisRecords});
}

}  // namespace lumo::sandbox
