// Payment domain: orders, account-balance and card payments, signatures and trade records.
#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

#include "platform/crypto/Crypto.h"
#include "sim/sandbox/SandboxBlocks.h"
#include "sim/sandbox/SandboxCrypto.h"
#include "sim/sandbox/SandboxKeys.h"
#include "sim/sandbox/SandboxRequestLog.h"
#include "sim/sandbox/cards/CardDecoders.h"
#include "sim/sandbox/cards/NewReaderFile.h"
#include "sim/sandbox/ops/FieldChecks.h"
#include "sim/sandbox/ops/Operation.h"
#include "sim/sandbox/store/SandboxStore.h"

namespace lumo::sandbox {

using json = nlohmann::json;

namespace {

constexpr const char* kGiftCardMerchant = "0012000001";
// Face-to-face payments, payments to a mobile number and large collections: the money goes to the
// registered account whose number is the order's description.
constexpr const char* kCollectionMerchant = "0002000002";
// Transfers to a bank card: the order's description is the payee's card number, its remark holds
// the payee's name first.
constexpr const char* kTransferMerchants[] = {"0002000005", "0007000002", "0003000008", "0002000003"};
// Credit-card repayment: the order's description is the repaid card's number.
constexpr const char* kRepaymentMerchantId = "0002000001";
// Terminal collections: the order's description is the terminal's booking remark.
constexpr const char* kTerminalMerchants[] = {"0009000001", "0011000001"};
// What a terminal seen for the first time owes.
constexpr int64_t kSeedBookingFen = 2550;

template <size_t N>
bool isOneOf(const std::string& merchant, const char* const (&list)[N]) {
  return std::find(std::begin(list), std::end(list), merchant) != std::end(list);
}

bool isTransfer(const std::string& merchant) { return isOneOf(merchant, kTransferMerchants); }
bool isTerminalCollection(const std::string& merchant) { return isOneOf(merchant, kTerminalMerchants); }

// The first field of a comma-separated remark.
std::string firstRemarkField(const std::string& remark) { return remark.substr(0, remark.find(',')); }

// Refusal of a payment whose order does not fit the request: not the user's, paid already,
// another amount, or another merchant or product than the order's.
std::optional<codes::Code> orderProblem(const Call& c, const std::optional<OrderRecord>& order,
                                        const std::optional<int64_t>& amount) {
  if (!order || order->mobile != c.sessionMobile) return codes::kNoOrder;
  if (order->status != "new") return codes::kOrderPaid;
  if (!amount || *amount != order->orderAmount) return codes::kAmountMismatch;
  // An order settling a till order that is paid already (through another order) charges nothing.
  if (auto till = SandboxStore::tillOrderSettledBy(c.store.payments(), *order); till && till->status != "new")
    return codes::kOrderPaid;
  if ((c.req.has("merchantId") && c.req.get("merchantId") != order->merchantId) ||
      (c.req.has("productId") && c.req.get("productId") != order->productId))
    return codes::kOrderMismatch;
  return std::nullopt;
}

// A card secret (PIN, or a credit card's validity and CVN2) checked against the day's tries of
// that card: the refusal, or nullopt when it is right.
std::optional<codes::Code> cardPinProblem(SandboxStore& store, const std::string& pan, const std::string& day,
                                          bool right) {
  switch (store.payments().checkCardPin(pan, day, right)) {
    case CardPinCheck::Right:
      return std::nullopt;
    case CardPinCheck::Wrong:
    case CardPinCheck::WrongNowLocked:  // the card is stopped from the next try on
      return codes::kWrongPin;
    case CardPinCheck::Locked:
      break;
  }
  return codes::kCardPinLocked;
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
    case PayOutcome::NoPayee:
      return codes::kNoPayee;
    case PayOutcome::NotDeliverable:
      return codes::kOrderExpired;
    case PayOutcome::Failed:
      break;
  }
  return codes::kPaymentFailed;
}

// The payee of a collection order, with the record it gets; nobody for other merchants.
Credit collectionCredit(const Call& c, const OrderRecord& order, const std::string& from, const char* how) {
  Credit credit;
  if (order.merchantId != kCollectionMerchant) return credit;
  credit.mobile = order.orderDesc;
  credit.trade.transName = "收款";
  credit.trade.status = "交易成功";
  credit.trade.localDate = c.now.date;
  credit.trade.localTime = c.now.time;
  credit.trade.account = from;
  credit.trade.payType = how;
  credit.trade.mobile2 = c.sessionMobile;
  credit.trade.account2 = order.merchantId;
  return credit;
}

TradeRecord payerTrade(const Call& c, const OrderRecord& order, const char* defaultName, const std::string& account,
                       const char* payType) {
  TradeRecord t;
  t.transName = order.orderDesc.empty() || order.merchantId == kCollectionMerchant ? defaultName : order.orderDesc;
  if (isTransfer(order.merchantId)) {
    // The payee card (masked) and name, never the card number as the trade's name.
    t.transName = "转账";
    t.mobile2 = firstRemarkField(order.orderRemark);
    t.account2 = maskDigitRuns(order.orderDesc);
  } else if (order.merchantId == kRepaymentMerchantId) {
    t.transName = "信用卡还款";
  } else if (isTerminalCollection(order.merchantId)) {
    t.transName = "终端收款";
  } else if (order.merchantId == SandboxStore::kTrainTicketMerchant) {
    t.transName = "火车票";
  } else if (order.merchantId == kGiftCardMerchant) {
    t.transName = "购物卡";
  } else if (order.merchantId == kVoucherShopMerchant) {
    t.transName = "电子券";
  }
  t.status = "交易成功";
  t.payTag = 1;
  t.localDate = c.now.date;
  t.localTime = c.now.time;
  t.account = account;
  t.payType = payType;
  if (!isTransfer(order.merchantId)) t.account2 = order.merchantId;
  if (order.merchantId == kRepaymentMerchantId) t.account2 = maskDigitRuns(order.orderDesc);
  if (order.merchantId == kCollectionMerchant) t.mobile2 = order.orderDesc;
  return t;
}

// An order paying a till order (by its number or a scanned code) must name an unpaid till order
// of the caller, for its amount; the till merchant's orders name nothing else.
std::optional<codes::Code> tillOrderProblem(const Call& c, const OrderRecord& o) {
  if (o.merchantId != SandboxStore::kTillMerchant && o.merchantId != SandboxStore::kPayLinkMerchant)
    return std::nullopt;
  auto till = SandboxStore::tillOrderSettledBy(c.store.payments(), o);
  if (!till) return o.merchantId == SandboxStore::kTillMerchant ? std::optional(codes::kNoOrder) : std::nullopt;
  if (till->mobile != c.sessionMobile) return codes::kNoOrder;
  if (till->status != "new") return codes::kOrderPaid;
  if (till->orderAmount != o.orderAmount) return codes::kAmountMismatch;
  return std::nullopt;
}

// Who receives an order's money, as this server knows it: the registered payee of a collection,
// the card of a transfer, else the merchant number. Names shown to the payer are masked.
std::string payeeOf(Call& c, const std::string& merchantId, const std::string& desc,
                    const std::string& remark) {
  auto lastFour = [](const std::string& digits) {
    return digits.size() >= 4 ? digits.substr(digits.size() - 4) : digits;
  };
  if (merchantId == kCollectionMerchant) {
    auto user = c.store.accounts().user(desc);
    if (!user) return "商户号" + merchantId;
    const std::string name = !user->realName.empty() ? user->realName : user->userName;
    const std::string mobile = desc.size() == 11 ? desc.substr(0, 3) + "****" + desc.substr(7) : desc;
    return (name.empty() ? std::string() : maskName(name) + " ") + mobile;
  }
  if (isTransfer(merchantId)) {
    const std::string name = firstRemarkField(remark);
    return (name.empty() ? std::string() : maskName(name) + " ") + "尾号" + lastFour(desc) + "的银行卡";
  }
  if (merchantId == kRepaymentMerchantId) return "尾号" + lastFour(desc) + "的信用卡";
  return "商户号" + merchantId;
}

SandboxReply requestOrder(Call& c) {
  auto amount = parseAmount(c.req.get("orderAmt"));
  const std::string merchantId = c.req.get("merchantId");
  const std::string productId = c.req.get("productId");
  if (!amount || !isCode(merchantId) || (!productId.empty() && !isCode(productId)))
    return c.refuse(codes::kBadField);
  // A collection needs a registered payee; refused now rather than when it is paid.
  if (merchantId == kCollectionMerchant && !c.store.accounts().user(c.req.get("orderDesc")))
    return c.refuse(codes::kNoPayee);
  // A transfer goes to a card number; a name holding "," would shift the remark's fields.
  if ((isTransfer(merchantId) || merchantId == kRepaymentMerchantId) && !isDigits(c.req.get("orderDesc"), 12, 19))
    return c.refuse(codes::kBadField);
  if (auto problem = servicesOrderProblem(merchantId, c.req.get("orderRemark"))) return c.refuse(*problem);
  if (auto problem = topUpOrderProblem(c, merchantId, *amount, c.req.get("orderDesc"), c.req.get("orderRemark")))
    return c.refuse(*problem);
  if (auto problem = billOrderProblem(c, merchantId, *amount, c.req.get("orderDesc"), c.req.get("orderRemark")))
    return c.refuse(*problem);
  if (auto problem = giftOrderProblem(c, merchantId, *amount)) return c.refuse(*problem);
  // A train ticket payment names an unpaid train order of the caller, for that order's amount.
  if (merchantId == SandboxStore::kTrainTicketMerchant &&
      !c.store.travel().payable(c.req.get("orderDesc"), c.sessionMobile, *amount, c.now.unixSeconds))
    return c.refuse(codes::kOrderExpired);
  // So does an air ticket payment, naming an unpaid air order.
  if (merchantId == SandboxStore::kAirTicketMerchant &&
      !c.store.air().payable(c.req.get("orderDesc"), c.sessionMobile, *amount, c.now.unixSeconds))
    return c.refuse(codes::kOrderExpired);
  // A partner site's order is paid by an operator order naming it, for exactly its amount.
  if (c.settings.partnerOrderAmount)
    if (auto partnerFen = c.settings.partnerOrderAmount(merchantId, c.req.get("orderDesc"))) {
      if (*partnerFen < 0) return c.refuse(codes::kNoOrder);
      if (*partnerFen != *amount) return c.refuse(codes::kAmountMismatch);
    }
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
  if (auto problem = tillOrderProblem(c, o)) return c.refuse(*problem);
  if (!payments.createOrder(o, c.now.unixSeconds)) return c.refuse(codes::kPaymentFailed);
  SandboxReply reply(c.op(), codes::kOk.code, "下单成功");
  reply.set("orderId", o.orderId)
      .set("orderAmt", std::to_string(o.orderAmount))
      .set("realAmt", std::to_string(o.realAmount))
      .set("merchantId", o.merchantId)
      .set("productId", o.productId)
      .set("payeeName", payeeOf(c, o.merchantId, o.orderDesc, o.orderRemark));
  return reply;
}

SandboxReply acctPay(Call& c) {
  const std::string orderId = c.req.get("orderId");
  auto& payments = c.store.payments();
  auto order = payments.order(orderId);
  auto amount = parseAmount(c.req.get("orderAmt"));
  if (auto problem = orderProblem(c, order, amount)) return c.refuse(*problem);
  auto password = c.openPassword("password");
  if (!password) return c.refuse(codes::kBadPasswordBlock);
  noteGiftGreeting(c, *order);
  if (auto refused = c.checkPassword(c.sessionMobile, *password)) return *refused;
  if (auto problem = giftPaymentProblem(c, *order)) return c.refuse(*problem);
  SandboxReply reply(c.op(), codes::kOk.code, "支付成功");
  reply.set("orderId", orderId);
  // The bought cards are found again by the purchase's serial (its order), date and time.
  if (order->merchantId == kGiftCardMerchant)
    reply.set("printInfo", orderId + "#" + c.now.date + "#" + c.now.time);
  // The code is checked and spent in the same transaction as the debit (and any credit).
  const SmsUse sms{c.sessionMobile, "TorvaAcctPay", c.req.get("mobileMac"), c.now.unixSeconds};
  PayOutcome outcome = payments.payFromAccount(
      orderId, c.sessionMobile, *amount, sms, payerTrade(c, *order, "账户支付", c.sessionMobile, "账户支付"),
      c.now.unixSeconds, c.keep(reply), collectionCredit(c, *order, c.sessionMobile, "账户转入"));
  if (auto problem = payProblem(outcome)) return c.refuse(*problem);
  if (isTerminalCollection(order->merchantId)) payments.collectTerminal(order->orderDesc, order->realAmount);
  return reply;
}

}  // namespace

// The random number a swipe reader returns is what the payment screen handed it for this order:
// the order id as characters, then the transaction serial as packed digits (or either alone).
bool readFor(const std::vector<uint8_t>& random, const std::string& orderId, const std::string& transLogNo) {
  const Bytes order(orderId.begin(), orderId.end());
  const Bytes serial = fromHex(transLogNo.size() % 2 ? "0" + transLogNo : transLogNo).value_or(Bytes{});
  Bytes both = order;
  both.insert(both.end(), serial.begin(), serial.end());
  return !random.empty() && (random == both || random == order || (!serial.empty() && random == serial));
}

namespace {

// The terminal number of the reader a card was read with: its serial, else its PSAM number.
std::string readerTerminal(const Call& c, const DecodedCard& card) {
  const sim::ReaderEntry* entry = c.settings.readerFile ? c.settings.readerFile->reader(card.reader) : nullptr;
  if (!entry) return {};
  return entry->serial.empty() ? entry->psam : entry->serial;
}

// The sales slip's items, "name value" joined by ",": the slip looks names up by substring, first
// match winning, so no item before "时间" has a name containing it.
std::string cardPrintInfo(const Call& c, const OrderRecord& order, const std::string& terminalId,
                          const std::string& maskedPan, const std::string& transLogNo, const std::string& referenceNo) {
  const std::string shown = displayTime(c.now);  // "yyyy-MM-dd HH:mm:ss"
  const auto value = [](const std::string& v) { return v.empty() ? std::string("-") : v; };
  return "交易类型 " + std::string(isTransfer(order.merchantId) ? "转账" : "消费") + ",终端编号 " +
         value(terminalId) + ",日期 " + shown.substr(0, 10) + ",时间 " + shown.substr(11) + ",持卡人卡号 " +
         value(maskedPan) + ",交易流水号 " + value(transLogNo) + ",商户编号 " + order.merchantId + ",订单号 " +
         order.orderId + ",金额 ￥" + yuanText(order.realAmount) + ",参考号 " + referenceNo;
}

SandboxReply cardPay(Call& c) {
  const std::string orderId = c.req.get("orderId");
  const std::string transLogNo = c.req.get("transLogNo");
  const std::string cardInfo = c.req.get("cardInfo");
  const std::string cardDigest = sha256Hex(cardInfo).substr(0, 16);
  auto& payments = c.store.payments();
  auto order = payments.order(orderId);
  auto amount = parseAmount(c.req.get("orderAmt"));
  if (auto problem = orderProblem(c, order, amount)) {
    // The same payment posted again (same order, serial and card data) gets its first reply;
    // any other payment of a paid order is refused as paid.
    if (std::string_view(problem->code) == codes::kOrderPaid.code) {
      if (auto kept = payments.cardPaymentReply(orderId, transLogNo, cardDigest); kept && !kept->empty())
        if (auto first = SandboxReply::fromJson(*kept)) return *first;
    }
    return c.refuse(*problem);
  }
  // A goods order it pays is checked before the card is read, so nothing is charged for one
  // that is paid, cancelled or not this payment's.
  Fulfilment settleGoodsOrder;
  if (auto problem = goodsOrderPayment(c, *order, &settleGoodsOrder)) return c.refuse(*problem);

  // The card: decoded by its reader family, or (formats no family decodes yet) only its shape.
  std::optional<DecodedCard> card;
  std::string format;
  CardDecode decoded = c.settings.cardDecoders && c.settings.readerFile
                           ? c.settings.cardDecoders->decode(cardInfo, *c.settings.readerFile, transLogNo)
                           : CardDecode{};
  if (decoded.result == CardDecode::Result::Unreadable)
    return c.refuse(decoded.badCryptogram ? codes::kBadCryptogram : codes::kBadCardData);
  if (decoded.result == CardDecode::Result::Decoded) {
    card = decoded.card;
    format = cardInfo.substr(0, 2);
  } else {
    auto shape = readCardData(cardInfo);
    if (!shape || (c.settings.cardDecoders && c.settings.cardDecoders->claims(shape->format)))
      return c.refuse(codes::kBadCardData);
    format = shape->format;
  }
  const std::string* pinBlock = c.req.find("cardPassword");
  if (!pinBlock) return c.refuse(codes::kBadPinBlock);
  auto pin = openPinBlock(c.keys.cardPinPrivate, *pinBlock, orderId, c.req.get("transDate"), c.req.get("transTime"));
  if (!pin) return c.refuse(codes::kBadPinBlock);
  ++c.log.blocksOpened;
  if (card) {
    const bool forThisOrder =
        card->boundTo ? card->boundTo(orderId, transLogNo) : readFor(card->randomNumber, orderId, transLogNo);
    if (!forThisOrder) return c.refuse(codes::kCardNotForOrder);
    // A chip card authorised its own amount: the payment must be for that amount.
    if (card->chipAmountFen && *card->chipAmountFen != *amount) return c.refuse(codes::kAmountMismatch);
    const sim::TestCard* account = cardWithPan(*c.settings.readerFile, card->pan);
    if (!account) return c.refuse(codes::kUnknownCard);
    // Card data pays one order: seen with another (before any restart too), it is a replay.
    if (!payments.useCardData(card->onceKey, orderId, c.now.unixSeconds))
      return c.refuse(codes::kCardDataUsed);
    // A reader with its own keypad carries the PIN in its card data ("cardPassword" then holds
    // only a placeholder).
    const bool rightPin = constantTimeEquals(card->pin ? *card->pin : *pin, account->pin);
    if (auto problem = cardPinProblem(c.store, card->pan, c.now.date, rightPin)) return c.refuse(*problem);
    if (account->outcome != "approve") return c.refuse(codes::kCardDeclined);
  }
  if (auto problem = giftPaymentProblem(c, *order)) return c.refuse(*problem);

  const std::string referenceNo = randomDigits(12);
  const std::string terminalId = card ? readerTerminal(c, *card) : std::string();
  const std::string maskedPan = card ? maskDigitRuns(card->pan) : std::string();
  SandboxReply reply(c.op(), codes::kOk.code, "交易成功");
  reply.set("orderId", orderId).set("referenceNo", referenceNo);
  if (order->merchantId == kGiftCardMerchant)
    reply.set("printInfo", orderId + "#" + c.now.date + "#" + c.now.time);
  else
    reply.set("printInfo", cardPrintInfo(c, *order, terminalId, maskedPan, transLogNo, referenceNo));
  noteGiftGreeting(c, *order);
  TradeRecord trade = payerTrade(c, *order, "刷卡支付", maskedPan.empty() ? "银行卡" : maskedPan, "刷卡支付");
  PayOutcome outcome =
      payments.payByCard(orderId, c.sessionMobile, *amount, transLogNo, format, cardDigest, referenceNo, trade,
                         c.now.unixSeconds, c.keep(reply), collectionCredit(c, *order, "银行卡", "刷卡收款"),
                         settleGoodsOrder);
  if (auto problem = payProblem(outcome)) return c.refuse(*problem);
  if (!terminalId.empty()) payments.bindCard(c.sessionMobile, {terminalId, card->pan.substr(0, 6), maskedPan});
  if (isTerminalCollection(order->merchantId)) payments.collectTerminal(order->orderDesc, order->realAmount);
  return reply;
}

SandboxReply signatureUpload(Call& c) {
  const std::string orderId = c.req.get("orderId");
  auto& payments = c.store.payments();
  auto order = payments.order(orderId);
  if (!order || order->mobile != c.sessionMobile) return c.refuse(codes::kNoOrder);
  if (c.req.has("merchantId") && c.req.get("merchantId") != order->merchantId) return c.refuse(codes::kOrderMismatch);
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

SandboxReply terminalStatus(Call& c) {
  const std::string serial = c.req.get("psamid");
  if (!isCode(serial)) return c.refuse(codes::kBadField);
  auto& payments = c.store.payments();
  // The simulated readers' terminals are booked the first time they are asked about; readers in
  // odd places of the reader file are of the second kind (flag 3).
  if (c.settings.readerFile && !payments.terminal(serial)) {
    const auto& readers = c.settings.readerFile->readers;
    // Readers report their serial in either case of hexadecimal digits.
    const auto same = [](const std::string& a, const std::string& b) {
      return !a.empty() && a.size() == b.size() &&
             std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(x) == std::tolower(y); });
    };
    for (size_t i = 0; i < readers.size(); ++i)
      if (same(readers[i].serial, serial) || same(readers[i].psam, serial))
        payments.seedTerminal({serial, i % 2 ? 3 : 1, "沙箱服务网点", kSeedBookingFen, serial});
  }
  auto terminal = payments.terminal(serial);
  SandboxReply reply(c.op(), codes::kOk.code, "查询成功");
  if (!terminal) return reply.set("flag", "0").set("describe", "该终端未在本平台登记");
  return reply.set("flag", std::to_string(terminal->flag))
      .set("branchname", terminal->branchName)
      .set("termDevType2", std::to_string(terminal->booked))
      .set("branchremark", terminal->branchRemark);
}

SandboxReply boundTerminals(Call& c) {
  if (c.req.has("mobileNo") && c.req.get("mobileNo") != c.sessionMobile) return c.refuse(codes::kWrongAccount);
  json readers = json::array();
  for (const auto& b : c.store.payments().boundCards(c.sessionMobile)) {
    auto it = std::find_if(readers.begin(), readers.end(), [&](const json& r) { return r["terminalId"] == b.terminalId; });
    if (it == readers.end()) {
      readers.push_back({{"terminalId", b.terminalId}, {"bindCards", json::array()}});
      it = std::prev(readers.end());
    }
    (*it)["bindCards"].push_back({{"bankId", b.bankId}, {"cardNo", b.maskedCard}});
  }
  SandboxReply reply(c.op(), codes::kOk.code, "查询成功");
  reply.setDataJson(json{{"resultBean", readers}}.dump());
  return reply;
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
                    {"account", maskDigitRuns(t.account)},
                    {"payType", t.payType},
                    {"mobileno2", t.mobile2},
                    {"account2", maskDigitRuns(t.account2)},
                    {"bizAmount", yuanText(t.amount)},
                    {"fee", yuanText(t.fee)}});
  }
  SandboxReply reply(c.op(), codes::kOk.code, "查询成功");
  reply.set("code", "0000").set("value", "查询成功").set("isLast", isLast ? "1" : "0");
  reply.setDataJson(json{{"resultBean", rows}}.dump());
  return reply;
}

SandboxReply enquiryOrder(Call& c) {
  // An order of this user found by its number: while unpaid, what paying it takes (a merchant's
  // till order is paid so); once paid, that it is paid, whichever way, with the slip items kept
  // with its payment. The answer comes from the stored order, so it holds across restarts.
  auto& payments = c.store.payments();
  // Asked before the order is read: a request for it that ends after this look-up has ended
  // before the order is read, so a payment it made shows.
  const bool running = payments.requestRunning(c.req.get("orderId"));
  auto order = payments.order(c.req.get("orderId"));
  if (!order || order->mobile != c.sessionMobile) return c.refuse(codes::kNoOrder);
  if (order->status == "new" && running) {
    // A request for the order is still being answered (a payment may yet be made): not settled.
    SandboxReply reply(c.op(), codes::kOk.code, "订单处理中");
    reply.set("orderId", order->orderId).set("orderStatus", "paying");
    return reply;
  }
  if (order->status != "new") {
    SandboxReply paid = c.refuse(codes::kOrderPaid);
    paid.set("orderId", order->orderId).set("orderStatus", order->status).set("payType", order->payType);
    if (auto kept = payments.latestPaymentReply(order->orderId))
      if (auto first = SandboxReply::fromJson(*kept))
        if (const std::string* info = first->field("printInfo")) paid.set("printInfo", *info);
    return paid;
  }
  SandboxReply reply(c.op(), codes::kOk.code, "查询成功");
  reply.set("orderId", order->orderId).set("orderStatus", order->status);
  reply.setDataJson(json{{"result", {{"resultCode", codes::kOk.code}, {"message", "查询成功"}}},
                         {"resultBean",
                          {{"merchantId", order->merchantId},
                           {"productId", order->productId},
                           {"orderAmt", std::to_string(order->realAmount)},
                           {"orderId", order->orderId},
                           {"orderDesc", order->orderDesc}}}}
                        .dump());
  return reply;
}

// Card-not-present web payment: the bank page's reference for the order is the order itself.
SandboxReply noCardPay(Call& c) {
  const std::string orderId = c.req.get("orderId");
  auto order = c.store.payments().order(orderId);
  if (auto problem = orderProblem(c, order, parseAmount(c.req.get("orderAmt"))))
    return SandboxReply(c.op() + ".Req", problem->code, problem->desc);
  SandboxReply reply(c.op() + ".Req", codes::kOk.code, "下单成功");
  reply.set("RESULT", "0000").set("RESULT_MSG", "成功").set("id", orderId);
  return reply;
}

// Card-not-present web payment, second step: the bank's page for the order ("bankId" is the
// reference the first step gave, the order itself).
SandboxReply noCardBankPage(Call& c) {
  const std::string orderId = c.req.get("bankId");
  auto order = c.store.payments().order(orderId);
  if (!order || order->mobile != c.sessionMobile) return c.refuse(codes::kNoOrder);
  if (order->status != "new") return c.refuse(codes::kOrderPaid);
  const std::string url = c.settings.bankPage ? c.settings.bankPage(orderId, c.sessionMobile, order->orderAmount) : std::string();
  SandboxReply reply(c.op(), codes::kOk.code, "查询成功");
  json bean = url.empty() ? json{{"RESULT", "0001"}, {"RESULT_MSG", "银行暂停服务，请稍后重试"}}
                          : json{{"RESULT", "0000"}, {"RESULT_MSG", "成功"}, {"url", url}};
  reply.setDataJson(json{{"resultBean", bean}}.dump());
  return reply;
}

// The card text of a quick payment, "mobile|name|identity|kind|card|password" for a debit card
// (kind 1), "mobile|name|identity|kind|card|CVN2|validity" for a credit card (kind 2).
struct QuickCard {
  std::string mobile, name, identity, kind, pan, password, cvn2, validity;
};

std::optional<QuickCard> readQuickCard(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t bar = text.find('|', start);
    parts.push_back(text.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  QuickCard q;
  if (parts.size() == 6 && parts[3] == "1") {
    q.password = parts[5];
  } else if (parts.size() == 7 && parts[3] == "2") {
    q.cvn2 = parts[5];
    q.validity = parts[6];
  } else {
    return std::nullopt;
  }
  q.mobile = parts[0];
  q.name = parts[1];
  q.identity = parts[2];
  q.kind = parts[3];
  q.pan = parts[4];
  std::string upperId = q.identity;
  for (char& ch : upperId) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  const bool idOk = upperId.size() == 18 && isDigits(upperId.substr(0, 17), 17, 17) &&
                    (std::isdigit(static_cast<unsigned char>(upperId[17])) || upperId[17] == 'X');
  if (!isDigits(q.mobile, 11, 11) || q.name.empty() || !idOk || !isDigits(q.pan, 12, 19)) return std::nullopt;
  return q;
}

// The card's secret as the form typed it: the debit card's password, or the credit card's
// validity (its expiry as YYMM or MMYY) and a three-digit CVN2 (the card's own when it lists one).
bool quickCardSecretsMatch(const QuickCard& q, const sim::TestCard& card) {
  if (q.kind == "1") return constantTimeEquals(q.password, card.pin);
  const std::string mmyy = card.expiry.size() == 4 ? card.expiry.substr(2) + card.expiry.substr(0, 2) : "";
  if (q.validity != card.expiry && q.validity != mmyy) return false;
  const std::string listed = card.raw.getString("cvn2");
  return isDigits(q.cvn2, 3, 3) && (listed.empty() || constantTimeEquals(q.cvn2, listed));
}

// Card-not-present quick payment: the card text comes encrypted with the card-not-present public
// key; the plain card number and password fields are not trusted (nor needed).
SandboxReply quickCardPay(Call& c) {
  const std::string op = c.op() + ".Req";
  const auto refuse = [&](const codes::Code& code) { return SandboxReply(op, code.code, code.desc); };
  const std::string orderId = c.req.get("orderId");
  auto& payments = c.store.payments();
  auto order = payments.order(orderId);
  auto amount = parseAmount(c.req.get("orderAmt"));
  if (auto problem = orderProblem(c, order, amount)) return refuse(*problem);
  const std::string cardInfo = c.req.get("cardInfo");
  auto block = platform::crypto::base64Decode(cardInfo);
  auto plain = block ? rsaDecrypt(c.keys.noCardPayPrivate, *block) : std::nullopt;
  if (!plain) return refuse(codes::kBadCardData);
  ++c.log.blocksOpened;
  auto quick = readQuickCard(std::string(plain->begin(), plain->end()));
  if (!quick) return refuse(codes::kBadCardData);
  const sim::TestCard* card = c.settings.readerFile ? cardWithPan(*c.settings.readerFile, quick->pan) : nullptr;
  if (!card) return refuse(codes::kUnknownCard);
  // A sealed card block pays one order: the same block seen with another order is a replay.
  if (!payments.useCardData("quick|" + cardInfo, orderId, c.now.unixSeconds))
    return refuse(codes::kCardDataUsed);
  // A debit card's password counts against the card's PIN tries; a credit card's validity and
  // CVN2 are no PIN.
  if (quick->kind == "1") {
    if (auto problem = cardPinProblem(c.store, card->pan, c.now.date, quickCardSecretsMatch(*quick, *card)))
      return refuse(*problem);
  } else if (!quickCardSecretsMatch(*quick, *card)) {
    return refuse(codes::kWrongPin);
  }
  if (card->outcome != "approve") return refuse(codes::kCardDeclined);

  const std::string referenceNo = randomDigits(12);
  const std::string maskedPan = maskDigitRuns(card->pan);
  SandboxReply reply(op, codes::kOk.code, "交易成功");
  reply.set("orderId", orderId).set("referenceNo", referenceNo);
  TradeRecord trade = payerTrade(c, *order, "无卡支付", maskedPan, "无卡支付");
  PayOutcome outcome = payments.payByCard(orderId, c.sessionMobile, *amount, "", "HX",
                                          sha256Hex(card->pan).substr(0, 16), referenceNo, trade, c.now.unixSeconds,
                                          c.keep(reply), collectionCredit(c, *order, "银行卡", "无卡收款"));
  if (auto problem = payProblem(outcome)) return refuse(*problem);
  if (isTerminalCollection(order->merchantId)) payments.collectTerminal(order->orderDesc, order->realAmount);
  return reply;
}

}  // namespace

BankPageCharge chargeOnBankPage(SandboxStore& store, const SandboxKeys& keys, const OperationSettings& settings,
                                const std::string& orderId, const std::string& mobile, const std::string& pan,
                                const std::string& password) {
  const auto refused = [](const codes::Code& code) { return BankPageCharge{false, code.desc}; };
  auto& payments = store.payments();
  auto order = payments.order(orderId);
  if (!order || order->mobile != mobile) return refused(codes::kNoOrder);
  if (order->status != "new") return refused(codes::kOrderPaid);
  const sim::TestCard* card = settings.readerFile ? cardWithPan(*settings.readerFile, pan) : nullptr;
  if (!card) return refused(codes::kUnknownCard);
  // The page's charge is no operator request: a call of its own for the records.
  const SandboxRequest none;
  RequestLogEntry log;
  Call c{store, keys, settings, none, log, localStamp(settings.now ? settings.now() : platform::Clock::wallNow(),
                                                      settings.utcOffsetSeconds),
         mobile, {}};
  if (auto problem = cardPinProblem(store, card->pan, c.now.date, constantTimeEquals(password, card->pin)))
    return refused(*problem);
  if (card->outcome != "approve") return refused(codes::kCardDeclined);
  const std::string maskedPan = maskDigitRuns(card->pan);
  PayOutcome outcome =
      payments.payByCard(orderId, mobile, order->orderAmount, "", "NC", sha256Hex(card->pan).substr(0, 16),
                         randomDigits(12), payerTrade(c, *order, "网银支付", maskedPan, "网银支付"), c.now.unixSeconds,
                         {}, collectionCredit(c, *order, "银行卡", "网银收款"));
  if (auto problem = payProblem(outcome)) return refused(*problem);
  if (isTerminalCollection(order->merchantId)) payments.collectTerminal(order->orderDesc, order->realAmount);
  return {true, "支付成功"};
}

void registerPaymentOperations(OperationTable& t) {
  // A repeated money operation is applied once and answered with the first reply.
  t.add({"RequestOrder", Session::Required, Repeat::Replay, &requestOrder});
  t.add({"EnquiryOrder", Session::Required, Repeat::Rerun, &enquiryOrder});
  t.add({"TorvaAcctPay", Session::Required, Repeat::Replay, &acctPay});
  t.add({"TorvaCardPay", Session::Required, Repeat::Replay, &cardPay});
  t.add({"UserSignatureUpload", Session::Required, Repeat::Replay, &signatureUpload});
  t.add({"getTorvaDetailNew", Session::Required, Repeat::Replay, &tradeDetail});
  t.add({"RQGetPsamStatus", Session::Required, Repeat::Replay, &terminalStatus});
  t.add({"QueryBindTerminalAndCard", Session::Required, Repeat::Replay, &boundTerminals});
  t.add({"NoCardPay", Session::Required, Repeat::Replay, &noCardPay});
  t.add({"NoCardNC0002", Session::Required, Repeat::Replay, &noCardBankPage});
  t.add({"HXNoCardPay", Session::Required, Repeat::Replay, &quickCardPay});
}

}  // namespace lumo::sandbox
