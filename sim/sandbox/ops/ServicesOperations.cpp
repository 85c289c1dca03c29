// Services domain: card services. Credit-card repayment checks, the saved credit cards and payees
// (the lists are served through the bank-card list and removal operations), and prepaid cards.
// Repayments and transfers are orders of the payment domain; what their payment brings about is
// recorded by the services store inside the payment's transaction.
#include <nlohmann/json.hpp>

#include "sim/sandbox/SandboxBlocks.h"
#include "sim/sandbox/SandboxKeys.h"
#include "sim/sandbox/ops/FieldChecks.h"
#include "sim/sandbox/ops/Operation.h"
#include "sim/sandbox/store/SandboxStore.h"

namespace lumo::sandbox {

using json = nlohmann::json;

namespace {

// These codes go out through c.refuse, which ends the operation with that code and text as its
// reply.
constexpr codes::Code kSvNotCredit{"0071", "该卡不是有效的信用卡"};
constexpr codes::Code kSvBadRemark{"0072", "订单附言格式错误"};
// Also answers an index that does not parse, an index and tag that match no bound card, and a
// merge or unbind the store turns down, so the reply does not tell these cases apart.
constexpr codes::Code kSvNoPrepaid{"0073", "预付卡不存在"};
constexpr codes::Code kSvPrepaidPassword{"0074", "预付卡密码错误"};
constexpr codes::Code kSvPrepaidBound{"0075", "该预付卡已绑定"};
constexpr codes::Code kSvNoSavedCard{"0076", "银行卡不存在"};
// The merged prepaid account's row in the card list.
constexpr const char* kSvMergedType = "06";
constexpr const char* kSvMergedAlias = "合并账户";

// Luhn check, walking from the last digit to the first and doubling every second one. The digit
// test has to come first: the loop turns characters into numbers by subtracting '0', which holds
// for digits only.
bool luhnValid(const std::string& pan) {
  if (!isDigits(pan, 12, 19)) return false;
  int sum = 0;
  bool twice = false;
  for (auto it = pan.rbegin(); it != pan.rend(); ++it, twice = !twice) {
    int d = *it - '0';
    // A doubled digit above 9 counts as the sum of its own digits: 7 becomes 14, and 14 - 9 = 5 =
    // 1 + 4, while 4 becomes 8 and stays.
    if (twice && (d *= 2) > 9) d -= 9;
    sum += d;
  }
  return sum % 10 == 0;
}

// Looks the number up among the cards of the configured reader file. A number that fails the Luhn
// check, a missing reader file, an unknown card and a card of another kind all end in the same
// refusal.
SandboxReply queryCreditInfo(Call& c) {
  const std::string pan = c.req.get("accountNo");
  // Points into the reader file's own card list. The search does not stop at a match, so if two
  // credit entries share a number the later one is used.
  const sim::TestCard* card = nullptr;
  if (luhnValid(pan) && c.settings.readerFile)
    for (const auto& k : c.settings.readerFile->cards)
      if (k.pan == pan && k.raw.getString("kind") == "credit") card = &k;
  if (!card) return c.refuse(kSvNotCredit);
  SandboxReply reply(c.op(), codes::kOk.code, "查询成功");
  // A card whose "payMode" is neither value answers none.
  const std::string mode = card->raw.getString("payMode");
  if (mode == "01" || mode == "02") reply.set("payMode", mode);
  return reply;
}

// The nine-digit limit keeps std::stoll from throwing: the largest value is 999999999. "007" gives
// 7, while empty or signed text gives no index.
std::optional<int64_t> svIndex(const std::string& text) {
  if (!isDigits(text, 1, 9)) return std::nullopt;
  return std::stoll(text);
}

// Builds one text, rows joined by "|" and each row made of index, type, alias and tag joined by
// commas. With one bound card of index 3 and money in the merged account, it is the row starting
// "3," then "|" and the merged row.
SandboxReply getUserCardList(Call& c) {
  auto& services = c.store.services();
  std::string list;
  for (const auto& p : services.boundPrepaidCards(c.sessionMobile)) {
    if (!list.empty()) list += "|";
    list += std::to_string(p.cardIdx) + "," + p.cardType + "," + p.alias + "," + p.tag;
  }
  // The merged account comes last, once it holds money.
  if (services.prepaidAccount(c.sessionMobile).value_or(0) > 0)
    list += std::string(list.empty() ? "" : "|") + "0," + kSvMergedType + "," + kSvMergedAlias + ",";
  SandboxReply reply(c.op(), codes::kOk.code, "查询成功");
  return reply.set("cardList", list);
}

SandboxReply userCardBalanceEnquiry(Call& c) {
  auto idx = svIndex(c.req.get("cardIdx"));
  // The lookup takes the session's mobile number together with index and tag, so a caller reaches
  // cards bound to that number only. An index that did not parse skips the store.
  auto card =
      idx ? c.store.services().boundPrepaid(c.sessionMobile, *idx, c.req.get("cardTag")) : std::nullopt;
  if (!card) return c.refuse(kSvNoPrepaid);
  SandboxReply reply(c.op(), codes::kOk.code, "查询成功");
  return reply.set("cardIdx", std::to_string(card->cardIdx))
      .set("cardNo", card->cardNo)
      .set("cardAlias", card->alias)
      .set("balance", std::to_string(card->balance));
}

SandboxReply userCardBind(Call& c) {
  const std::string cardNo = c.req.get("cardNo");
  const std::string* block = c.req.find("cardPassword");
  // find gives a pointer, so a missing password block is told apart here and refused before any
  // key is used.
  if (!isDigits(cardNo, 8, 19) || !block) return c.refuse(codes::kBadField);
  // The card password travels as a PIN block made with the card number in place of an order id.
  const std::string cardText =
      cardNo.size() > 16 ? cardNo.substr(cardNo.size() - 16) : std::string(16 - cardNo.size(), '0') + cardNo;
  // cardText has exactly 16 digits here: a 19-digit number loses its first three, and an 8-digit
  // one gets eight zeros in front. The request's own date and time take part in opening the block,
  // so they must be the ones it was made with.
  auto password =
      openPinBlock(c.keys.cardPinPrivate, *block, cardText, c.req.get("transDate"), c.req.get("transTime"));
  if (!password) return c.refuse(codes::kBadPinBlock);
  // Counts a block as soon as it opens, whatever the store then says about the password in it.
  ++c.log.blocksOpened;
  switch (c.store.services().bindPrepaid(c.sessionMobile, cardNo, *password)) {
    case PrepaidOutcome::Done:
      return SandboxReply(c.op(), codes::kOk.code, "绑定成功");
    case PrepaidOutcome::NoCard:
      return c.refuse(kSvNoPrepaid);
    case PrepaidOutcome::WrongPassword:
      return c.refuse(kSvPrepaidPassword);
    case PrepaidOutcome::AlreadyBound:
      return c.refuse(kSvPrepaidBound);
    // Leaves the switch for the common refusal below it. With no default branch, a compiler can
    // warn when PrepaidOutcome gains a value that is not handled here.
    case PrepaidOutcome::Failed:
      break;
  }
  return c.refuse(codes::kPaymentFailed);
}

// The card is looked up before the password is opened and checked, so a wrong index or tag is
// refused without trying the password. The merge comes last, since it moves the card's money.
SandboxReply userCardMerger(Call& c) {
  auto idx = svIndex(c.req.get("cardIdx"));
  if (!idx || !c.store.services().boundPrepaid(c.sessionMobile, *idx, c.req.get("cardTag")))
    return c.refuse(kSvNoPrepaid);
  auto password = c.openPassword("password");
  if (!password) return c.refuse(codes::kBadPasswordBlock);
  if (auto refused = c.checkPassword(c.sessionMobile, *password)) return *refused;
  // The merge can still be turned down after the lookup above has found the card, so its result
  // decides the reply.
  if (!c.store.services().mergePrepaid(c.sessionMobile, *idx)) return c.refuse(kSvNoPrepaid);
  return SandboxReply(c.op(), codes::kOk.code, "合并成功");
}

// unbindPrepaid takes no tag, so the boundPrepaid lookup must stay in front of it: the || chain
// stops there when the tag does not fit, and nothing is unbound.
SandboxReply userCardUnBind(Call& c) {
  auto idx = svIndex(c.req.get("cardIdx"));
  if (!idx || !c.store.services().boundPrepaid(c.sessionMobile, *idx, c.req.get("cardTag")) ||
      !c.store.services().unbindPrepaid(c.sessionMobile, *idx))
    return c.refuse(kSvNoPrepaid);
  return SandboxReply(c.op(), codes::kOk.code, "解绑成功");
}

}  // namespace

bool isServicesCardList(const std::string& bindType) {
  return bindType == "02" || bindType == "04";
}

// Each row's remark is the last four characters of the account number, so one ending in 1234 shows
// "1234". A number of four characters or fewer gets an empty remark instead of being shown whole.
SandboxReply servicesCardList(Call& c, const std::string& bindType) {
  // Starts as an array so that a user with no saved cards gets [] and not null.
  json rows = json::array();
  for (const auto& k : c.store.services().savedCards(c.sessionMobile, bindType))
    rows.push_back({{"cardIdx", std::to_string(k.cardIdx)},
                    {"name", k.name},
                    {"accountNo", k.accountNo},
                    {"remark", k.accountNo.size() >= 5 ? k.accountNo.substr(k.accountNo.size() - 4) : ""},
                    {"bankId", k.bankId},
                    {"bankName", k.bankName},
                    {"branchBankId", k.branchBankId},
                    {"branchBankName", k.branchBankName},
                    {"bankProvince", k.provinceName},
                    {"bankProvinceId", k.provinceId},
                    {"bankCity", k.cityName},
                    {"bankCityId", k.bankCityId}});
  SandboxReply reply(c.op(), codes::kOk.code, "查询成功");
  // The count is sent twice, as a field of the reply and inside the JSON data.
  reply.set("numOfCard", std::to_string(rows.size()));
  reply.setDataJson(json{{"numOfCard", std::to_string(rows.size())}, {"resultBean", rows}}.dump());
  return reply;
}

// An empty result means the index is not a saved card's and the caller has to deal with it. A
// reply, even a refusal, is final.
std::optional<SandboxReply> servicesCardRemoval(Call& c, int64_t cardIdx) {
  // Saved cards are numbered above the base, so the base itself is not one of them.
  if (cardIdx <= kSavedCardIdxBase) return std::nullopt;
  if (!c.store.services().removeSavedCard(c.sessionMobile, cardIdx)) return c.refuse(kSvNoSavedCard);
  return SandboxReply(c.op(), codes::kOk.code, "删除成功");
}

// An empty result means either that the remark is in order or that the merchant is not one of the
// three checked here.
std::optional<codes::Code> servicesOrderProblem(const std::string& merchantId, const std::string& remark) {
  const bool strict = merchantId == kRepaymentMerchant || merchantId == kCardTransferMerchant;
  if (!strict && merchantId != kExpressTransferMerchant) return std::nullopt;
  const auto fields = remarkFields(remark);
  // The express transfer also takes the transfer screen's longer remark.
  if (fields.size() != 5 && (strict || fields.size() != 7)) return kSvBadRemark;
  // A repayment fills the first of its five fields, leaves the next three empty and ends with
  // nothing or one or two digits. A last field of "5" or "15" passes, "155" does not.
  if (merchantId == kRepaymentMerchant &&
      (fields[0].empty() || !fields[1].empty() || !fields[2].empty() || !fields[3].empty() ||
       !(fields[4].empty() || isDigits(fields[4], 1, 2))))
    return kSvBadRemark;
  return std::nullopt;
}

std::optional<int64_t> servicesPrepaidAccount(Call& c) {
  return c.store.services().prepaidAccount(c.sessionMobile);
}

void registerServicesOperations(OperationTable& t) {
  t.add({"QueryCreditInfo", Session::Required, Repeat::Replay, &queryCreditInfo});
  // The list and the balance are run again on a repeat, because binding, merging or unbinding may
  // have changed them since the first reply.
  t.add({"GetUserCardList", Session::Required, Repeat::Rerun, &getUserCardList});
  t.add({"UserCardBalanceEnquiry", Session::Required, Repeat::Rerun, &userCardBalanceEnquiry});
  // Running a bind again would find the card already bound and refuse it, so a repeat gets the
  // first reply. The unbind below has the same need: its second run would find no card.
  t.add({"UserCardBind", Session::Required, Repeat::Replay, &userCardBind});
  // A repeated merge gets its first reply; the card's money moves once.
  t.add({"UserCardMerger", Session::Required, Repeat::Replay, &userCardMerger});
  t.add({"UserCardUnBind", Session::Required, Repeat::Replay, &userCardUnBind});
}

}  // namespace lumo::sandbox
