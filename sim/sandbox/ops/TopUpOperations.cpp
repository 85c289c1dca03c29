// Top-ups: the game catalogue ("gamerecharge" lists the game types, "gamerechargesmallquery" the
// games of one type; success "00", the records as JSON text in "data"), the data packages
// ("FPSearch") and the user's data orders page by page ("FPDetail"). Orders of the top-up
// merchants are checked against what they buy when they are made; the payment that pays one
// writes its record (TopUpStore).
#include <algorithm>
#include <nlohmann/json.hpp>

#include "sim/sandbox/ops/FieldChecks.h"
#include "sim/sandbox/ops/Operation.h"
#include "sim/sandbox/store/SandboxStore.h"

namespace lumo::sandbox {

using json = nlohmann::json;

namespace {

constexpr codes::Code kTuBadAccount{"0091", "充值号码有误"};
constexpr codes::Code kTuBadAmount{"0092", "充值金额与商品价格不符"};
constexpr codes::Code kTuNoGame{"0093", "游戏不存在"};
// The game operations answer "00" for success.
constexpr const char* kTuGameOk = "00";
constexpr const char* kTuResultOk = "0000";

// An empty list is still a success of the operation: the outer code stays "00", and only retcode
// "2" with its message inside data says that there is nothing. The JSON is put into "data" as
// text, so the receiver parses it a second time.
SandboxReply gameReply(const Call& c, const json& list) {
  json data{{"retcode", list.empty() ? "2" : "1"}, {"ret_cardinfos", {{"list", list}}}};
  if (list.empty()) data["ret_msg"] = "暂无游戏";
  SandboxReply reply(c.op(), kTuGameOk, "查询成功");
  return reply.set("data", data.dump());
}

SandboxReply gameRecharge(Call& c) {
  json list = json::array();
  for (const auto& t : c.store.topUp().gameTypes())
    list.push_back({{"cardid", t.cardid}, {"cardname", t.cardname}, {"proare", t.proare}});
  return gameReply(c, list);
}

// Lists the games of the type named by "cardid". If the store has none for it, gameReply turns the
// empty list into retcode "2".
SandboxReply gameRechargeSmallQuery(Call& c) {
  json list = json::array();
  for (const auto& g : c.store.topUp().games(c.req.get("cardid")))
    list.push_back({{"cardid", g.cardid},
                    {"cardname", g.cardname},
                    {"othername", g.othername},
                    {"pervalue", g.pervalue},
                    {"accountdesc", g.accountdesc},
                    {"amounts", g.amounts}});
  return gameReply(c, list);
}

// Success is stated twice, by the reply's own code and by RESULT inside the bean. The bean is
// taken by value, so adding these two entries leaves the caller's object alone.
SandboxReply resultBeanReply(const Call& c, json bean) {
  bean["RESULT"] = kTuResultOk;
  bean["RESULT_MSG"] = "查询成功";
  SandboxReply reply(c.op(), codes::kOk.code, "查询成功");
  reply.setDataJson(json{{"resultBean", bean}}.dump());
  return reply;
}

SandboxReply fpSearch(Call& c) {
  json list = json::array();
  for (const auto& p : c.store.topUp().dataProducts())
    list.push_back({{"id", p.id}, {"name", p.name}, {"money", std::to_string(p.money)}});
  return resultBeanReply(c, json{{"list", list}});
}

SandboxReply fpDetail(Call& c) {
  const std::string pageText = c.req.get("page");
  // At most six digits keep std::stoi within range.
  if (!isDigits(pageText, 1, 6)) return c.refuse(codes::kBadField);
  const int page = std::stoi(pageText);
  // A page size of 0 or less in the settings becomes 1, since the page count below divides by it.
  const int size = std::max(1, c.settings.pageSize);
  auto& topUp = c.store.topUp();
  const size_t count = topUp.recordCount(c.sessionMobile, TopUpStore::kDataKind);
  json list = json::array();
  for (const auto& r : topUp.records(c.sessionMobile, TopUpStore::kDataKind, page, size)) {
    const auto when = platform::wallTimeFromUnixSeconds(r.paidAt);
    // A payment time that cannot be converted gives a default stamp, so the row stays in the list.
    const LocalStamp stamp = when ? localStamp(*when, c.settings.utcOffsetSeconds) : LocalStamp{};
    // The amount is kept in fen and shown in whole yuan: 3000 becomes "30".
    list.push_back({{"product_name", r.product},
                    {"product_money", std::to_string(r.amount / 100)},
                    {"status", "充值成功"},
                    {"mobile", r.account},
                    {"order_date", stamp.date},
                    {"order_time", stamp.time}});
  }
  // Rounds up: 17 records at 8 a page give (17 + 7) / 8 = 3 pages, and no records give (0 + 7) / 8
  // = 0.
  const size_t pages = (count + size - 1) / size;
  return resultBeanReply(c, json{{"totalPage", std::to_string(pages)}, {"list", list}});
}

}  // namespace

// Amounts are in fen. What desc and remark mean depends on the merchant: desc names the account to
// top up, and remark is read for game cards only, as the game's name. Any other merchant passes
// with an empty result.
std::optional<codes::Code> topUpOrderProblem(Call& c, const std::string& merchantId, int64_t amount,
                                             const std::string& desc, const std::string& remark) {
  auto& topUp = c.store.topUp();
  if (merchantId == kPhoneTopUpMerchant) {
    if (!isMobile(desc)) return kTuBadAccount;
    const auto& faces = TopUpStore::phoneFaceValues();
    // Face values are in yuan, so 5000 fen is looked up as 50. The remainder test comes first, or
    // 5050 fen would also be taken for 50.
    if (amount % 100 != 0 || std::find(faces.begin(), faces.end(), amount / 100) == faces.end())
      return kTuBadAmount;
  } else if (merchantId == kGameCardMerchant) {
    auto game = topUp.gameNamed(remark);
    if (!game) return kTuNoGame;
    if (desc.empty()) return kTuBadAccount;
    auto unit = gameUnitFen(*game);
    // The amount must be a whole number of units, and the game must sell that number: with a unit
    // of 1000 fen, 3000 asks gameSells about 3. The test for a unit of 0 or less must stay in
    // front of the remainder, which would otherwise divide by zero.
    if (!unit || *unit <= 0 || amount % *unit != 0 || !gameSells(*game, amount / *unit)) return kTuBadAmount;
  } else if (merchantId == kDataTopUpMerchant) {
    if (!isMobile(desc)) return kTuBadAccount;
    // The order carries no product id to this check, so a data package is recognised by its price
    // alone.
    if (!topUp.dataProductPriced(amount)) return kTuBadAmount;
  } else if (merchantId == kPointsMerchant) {
    // Points go to the payer's own account only.
    if (desc != c.sessionMobile) return kTuBadAccount;
    // The limit itself is allowed: 1000000 fen, which is 10000 yuan, passes.
    if (amount > 1000000) return kTuBadAmount;
  }
  return std::nullopt;
}

void registerTopUpOperations(OperationTable& t) {
  t.add({"gamerecharge", Session::Required, Repeat::Replay, &gameRecharge});
  t.add({"gamerechargesmallquery", Session::Required, Repeat::Replay, &gameRechargeSmallQuery});
  t.add({"FPSearch", Session::Required, Repeat::Replay, &fpSearch});
  t.add({"FPDetail", Session::Required, Repeat::Replay, &fpDetail});
}

}  // namespace lumo::sandbox
