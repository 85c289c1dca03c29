// Gift packets: the packets a user sent or received in a date range, and opening a received one.
// A packet is made when its gift order is paid (see GiftBagStore); the payment requests note the
// picture and greeting they carry for it.
#include <nlohmann/json.hpp>

#include "sim/sandbox/ops/FieldChecks.h"
#include "sim/sandbox/ops/Operation.h"
#include "sim/sandbox/store/SandboxStore.h"

namespace lumo::sandbox {

namespace {

using json = nlohmann::json;

constexpr codes::Code kNoGiftBag{"0014", "礼包不存在"};

json giftBagJson(const GiftBag& b) {
  return {{"bagid", b.bagId},
          {"bagamount", yuanText(b.amount)},
          {"sender", b.sender},
          {"recever", b.recever},
          {"sendbagdate", b.sendDate},
          {"sendbagtime", b.sendTime},
          {"openbagdate", b.openDate},
          {"openbagtime", b.openTime},
          {"planonintoaccountdate", b.plannedDate},
          {"status", b.status},
          {"giftpicid", b.giftPicId},
          {"sendworid", b.sendWord}};
}

SandboxReply giftBagList(Call& c, bool sent) {
  const std::string start = c.req.get("startDate");
  const std::string end = c.req.get("endDate");
  if (!isDigits(start, 8, 8) || !isDigits(end, 8, 8)) return c.refuse(codes::kBadField);
  auto& bags = c.store.giftBags();
  json list = json::array();
  for (const GiftBag& b : sent ? bags.sentBy(c.sessionMobile, start, end) : bags.receivedBy(c.sessionMobile, start, end))
    list.push_back(giftBagJson(b));
  SandboxReply reply(c.op(), codes::kOk.code, "查询成功");
  reply.setDataJson(json{{"list", list}}.dump());
  return reply;
}

SandboxReply sentGiftBags(Call& c) { return giftBagList(c, true); }
SandboxReply receivedGiftBags(Call& c) { return giftBagList(c, false); }

// The crediting date comes from the packet itself; the client's "intoAccountTime" is not read.
SandboxReply openGiftBag(Call& c) {
  const std::string bagId = c.req.get("giftId");
  SandboxReply reply(c.op(), codes::kOk.code, "礼包打开成功");
  reply.set("giftId", bagId);
  GiftOpenResult opened = c.store.giftBags().open(bagId, c.sessionMobile, c.now.date, c.now.time, reply.toJson());
  switch (opened.outcome) {
    case GiftOpening::Opened:
      return reply;
    case GiftOpening::AlreadyOpened:
      if (auto first = SandboxReply::fromJson(opened.reply)) return *first;
      break;
    case GiftOpening::NoBag:
      return c.refuse(kNoGiftBag);
    case GiftOpening::Failed:
      break;
  }
  return c.refuse(codes::kPaymentFailed);
}

}  // namespace

void noteGiftGreeting(Call& c, const OrderRecord& order) {
  if (order.merchantId != kGiftBagMerchant) return;
  c.store.giftBags().noteGreeting(order.orderId, c.req.get("blesstype"), c.req.get("sendword"), c.now.date,
                                  c.now.time);
}

void registerGiftBagOperations(OperationTable& t) {
  t.add({"TVGetSenderTradeInfo", Session::Required, Repeat::Replay, &sentGiftBags});
  t.add({"TVGetRecverTradeInfo", Session::Required, Repeat::Replay, &receivedGiftBags});
  t.add({"RQOpenGiftBag", Session::Required, Repeat::Replay, &openGiftBag});
}

}  // namespace lumo::sandbox
