// Withdrawal domain: the real-name registration, the bank and branch lists, the bound bank cards
// and the cash-out itself.
#include <nlohmann/json.hpp>

#include "sim/sandbox/ops/FieldChecks.h"
#include "sim/sandbox/ops/Operation.h"
#include "sim/sandbox/store/SandboxStore.h"

namespace lumo::sandbox {

using json = nlohmann::json;

namespace {

// Refusals particular to this domain; the more general ones used below come from codes::.
constexpr codes::Code kWdBadIdentity{"0061", "用户证件号码错误"};
constexpr codes::Code kWdBadName{"0062", "请输入真实姓名"};
constexpr codes::Code kWdBadEmail{"0063", "电子邮箱格式错误"};
constexpr codes::Code kWdNoBranch{"0064", "开户支行不存在"};
constexpr codes::Code kWdAlreadyBound{"0065", "该银行卡已绑定"};
constexpr codes::Code kWdNoCard{"0066", "银行卡不存在"};
constexpr codes::Code kWdNotVerified{"0067", "请先完成实名认证"};
constexpr codes::Code kWdCashShort{"0068", "可提现金额不足"};
// The limit counts bytes, not characters: at three bytes for a common Chinese character in UTF-8,
// it allows 20 of them.
constexpr size_t kWdMaxNameBytes = 60;

// An 18-character identity number: 17 digits and the check character of their weighted sum.
bool validIdentityNumber(const std::string& id) {
  // Each of the first 17 digits is multiplied by the weight at its position, and the sum's
  // remainder by 11 picks the expected character from kCheck. A sum of 167 leaves 2, for example,
  // which expects 'X'; a remainder of 0 expects '1'.
  static constexpr int kWeights[] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
  static constexpr char kCheck[] = "10X98765432";
  // The length is tested before anything else, so the fixed positions read below, up to id[17],
  // exist.
  if (id.size() != 18 || !isDigits(id.substr(0, 17), 17, 17)) return false;
  int sum = 0;
  for (size_t i = 0; i < 17; ++i) sum += (id[i] - '0') * kWeights[i];
  // A lower-case 'x' passes as well. The caller's string is not changed, so userUpdateInfo
  // converts it itself before storing.
  char last = id[17] == 'x' ? 'X' : id[17];
  return last == kCheck[sum % 11];
}

// A plausibility check rather than a full address grammar: one '@' that is not first, a dot later
// with text after it, and at most 64 bytes.
bool validEmail(const std::string& e) {
  const size_t at = e.find('@');
  if (at == std::string::npos || at == 0 || e.size() > 64 || e.find('@', at + 1) != std::string::npos) return false;
  const size_t dot = e.find('.', at + 2);
  if (dot == std::string::npos || dot + 1 >= e.size()) return false;
  // The comparison is made on unsigned bytes; with a signed char, bytes above 127 would be
  // negative and count as control characters.
  for (char c : e)
    if (static_cast<unsigned char>(c) <= ' ' || c == '<' || c == '>' || c == '"' || c == '\'') return false;
  return true;
}

// Spaces are allowed here, unlike in validEmail. The unsigned cast matters more too, since every
// byte of a Chinese name in UTF-8 lies above 127.
bool validName(const std::string& n) {
  if (n.empty() || n.size() > kWdMaxNameBytes) return false;
  for (char c : n)
    if (static_cast<unsigned char>(c) < ' ' || c == '<' || c == '>' || c == '&' || c == '"') return false;
  return true;
}

// Nine digits at most keep the conversion from overflowing. Empty text is refused, and leading
// zeros are dropped, so "007" gives 7.
std::optional<int64_t> cardIndex(const std::string& text) {
  if (!isDigits(text, 1, 9)) return std::nullopt;
  return std::stoll(text);
}

SandboxReply queryUserCash(Call& c) {
  auto user = c.store.accounts().user(c.sessionMobile);
  if (!user) return c.refuse(codes::kUnknownUser);
  // A user without a balance record is shown zero cash instead of being refused.
  auto balance = c.store.accounts().balance(c.sessionMobile).value_or(Balance{});
  SandboxReply reply(c.op(), codes::kOk.code, "查询成功");
  reply.set("realName", user->realName)
      .set("authenFlag", user->authenFlag)
      .set("cashAvailableAmt", std::to_string(balance.cashAvailable));
  return reply;
}

SandboxReply userUpdateInfo(Call& c) {
  const std::string name = c.req.get("realName");
  std::string id = c.req.get("certPid");
  if (!validName(name)) return c.refuse(kWdBadName);
  if (!validIdentityNumber(id)) return c.refuse(kWdBadIdentity);
  // Done after validation, which guarantees that position 17 exists, so the same number is stored
  // alike whichever case was typed.
  if (id[17] == 'x') id[17] = 'X';
  if (!validEmail(c.req.get("email"))) return c.refuse(kWdBadEmail);
  if (!c.store.withdrawals().registerIdentity(c.sessionMobile, name, id, c.req.get("email")))
    return c.refuse(codes::kUnknownUser);
  SandboxReply reply(c.op(), codes::kOk.code, "提交成功");
  // The reply echoes the values just accepted, without reading the user again.
  reply.set("authenFlag", "1").set("realName", name);
  return reply;
}

// The client sends some of these values back: "cardIdx" returns as text through cardIndex, and
// torvaCash compares "cardTag" with the "remark" given here.
json cardJson(const BoundBankCard& card) {
  return {{"cardIdx", std::to_string(card.cardIdx)},
          {"name", card.name},
          {"accountNo", card.accountNo},
          {"remark", card.remark},
          {"bankId", card.branch.bankId},
          {"bankName", card.branch.bankName},
          {"branchBankId", card.branch.branchId},
          {"branchBankName", card.branch.name},
          {"bankProvince", card.branch.provinceName},
          {"bankProvinceId", card.branch.provinceId},
          {"bankCity", card.branch.cityName},
          {"bankCityId", card.branch.cityId}};
}

SandboxReply getBankCardList2(Call& c) {
  const std::string bindType = c.req.get("bindType");
  if (!isDigits(bindType, 2, 2)) return c.refuse(codes::kBadField);
  // Bind types that belong to the services card list are answered by servicesCardList and never
  // reach the withdrawal store.
  if (isServicesCardList(bindType)) return servicesCardList(c, bindType);
  json rows = json::array();
  for (const auto& card : c.store.withdrawals().cards(c.sessionMobile, bindType)) rows.push_back(cardJson(card));
  SandboxReply reply(c.op(), codes::kOk.code, "查询成功");
  // The count is sent twice, as a field of the reply and inside its data.
  reply.set("numOfCard", std::to_string(rows.size()));
  reply.setDataJson(json{{"numOfCard", std::to_string(rows.size())}, {"resultBean", rows}}.dump());
  return reply;
}

// Binds a new card or changes a bound one, depending on "cardIdx". The store's outcome decides the
// reply; this function only checks formats and settles the holder's name.
SandboxReply bankCardBind(Call& c) {
  const std::string accountNo = c.req.get("accountNo");
  const std::string bindType = c.req.get("bindType").empty() ? "01" : c.req.get("bindType");
  const std::string idxText = c.req.get("cardIdx");
  // Empty or "00" stands for a new card and becomes index 0. Other text must parse as an index,
  // otherwise idx stays empty and the next line refuses the request.
  std::optional<int64_t> idx = idxText == "00" || idxText.empty() ? std::optional<int64_t>(0) : cardIndex(idxText);
  if (!idx || !isDigits(accountNo, 12, 19) || !isDigits(bindType, 2, 2)) return c.refuse(codes::kBadField);
  auto user = c.store.accounts().user(c.sessionMobile);
  if (!user) return c.refuse(codes::kUnknownUser);
  // The holder is the registered real name; a name sent along does not change it.
  const std::string holder = user->realName.empty() ? c.req.get("name") : user->realName;
  // Filled in by bind, so the client learns the index under which the card is kept.
  int64_t bound = 0;
  switch (c.store.withdrawals().bind(c.sessionMobile, *idx, bindType, holder, accountNo, c.req.get("bankId"), &bound)) {
    case BindOutcome::Bound:
    case BindOutcome::Changed: {
      // The wording follows what was asked for: index 0 is a new binding, any other index a
      // change.
      SandboxReply reply(c.op(), codes::kOk.code, *idx == 0 ? "绑定成功" : "修改成功");
      reply.set("cardIdx", std::to_string(bound));
      return reply;
    }
    case BindOutcome::NoBranch:
      return c.refuse(kWdNoBranch);
    case BindOutcome::AlreadyBound:
      return c.refuse(kWdAlreadyBound);
    case BindOutcome::NoCard:
      return c.refuse(kWdNoCard);
    case BindOutcome::Failed:
      break;
  }
  return c.refuse(codes::kPaymentFailed);
}

SandboxReply bankCardUnBind(Call& c) {
  auto idx = cardIndex(c.req.get("cardIdx"));
  if (!idx) return c.refuse(codes::kBadField);
  // The services cards get the first look at the index. Only when servicesCardRemoval returns
  // nothing is it tried among the withdrawal cards.
  if (auto removed = servicesCardRemoval(c, *idx)) return *removed;
  if (!c.store.withdrawals().unbind(c.sessionMobile, *idx)) return c.refuse(kWdNoCard);
  return SandboxReply(c.op(), codes::kOk.code, "解绑成功");
}

SandboxReply getBankHeadQuarter(Call& c) {
  json rows = json::array();
  for (const auto& [id, name] : c.store.withdrawals().banks()) rows.push_back({{"bankId", id}, {"bankName", name}});
  SandboxReply reply(c.op(), codes::kOk.code, "查询成功");
  reply.setDataJson(json{{"resultBean", rows}}.dump());
  return reply;
}

SandboxReply getBankBranch(Call& c) {
  const std::string offsetText = c.req.get("offset").empty() ? "0" : c.req.get("offset");
  if (!isDigits(offsetText, 1, 6)) return c.refuse(codes::kBadField);
  // Set by the branches call in the loop header, so it must be read only after that call, as the
  // summary below does.
  bool isLast = true;
  // In these rows "bankId" holds the branch's own id, not the id of the bank the request named.
  json rows = json::array();
  for (const auto& b : c.store.withdrawals().branches(c.req.get("bankId"), c.req.get("bankCityId"),
                                                      c.req.get("condition"), std::stoi(offsetText),
                                                      c.settings.pageSize, &isLast))
    rows.push_back({{"bankId", b.branchId}, {"bankName", b.name}});
  SandboxReply reply(c.op(), codes::kOk.code, "查询成功");
  reply.setDataJson(json{{"summary", {{"isLast", isLast ? "1" : "0"}}}, {"resultBean", rows}}.dump());
  return reply;
}

// Checks run from cheap to sensitive: field formats, then the user's card, then the password. Only
// after that does cashOut get the SMS code, the trade record and the reply together, and its
// outcome decides whether that reply is sent.
SandboxReply torvaCash(Call& c) {
  auto idx = cardIndex(c.req.get("cardIdx"));
  auto amount = parseAmount(c.req.get("cashAmt"));
  const std::string cashType = c.req.get("cashType");
  if (!idx || !amount || (cashType != "0" && cashType != "1")) return c.refuse(codes::kBadField);
  // The card tag the list gave must name the same card.
  std::optional<BoundBankCard> card;
  // Only cards of bind type "01" can receive money; an index belonging to another type is answered
  // as a missing card.
  for (auto& k : c.store.withdrawals().cards(c.sessionMobile, "01"))
    if (k.cardIdx == *idx) card = k;
  if (!card || (!c.req.get("cardTag").empty() && c.req.get("cardTag") != card->remark)) return c.refuse(kWdNoCard);
  auto password = c.openPassword("password");
  if (!password) return c.refuse(codes::kBadPasswordBlock);
  // checkPassword supplies the whole refusal, which is passed on unchanged; an empty result means
  // the password matched.
  if (auto refused = c.checkPassword(c.sessionMobile, *password)) return *refused;
  // The reply is finished before any money moves, because c.keep(reply) is handed to cashOut
  // below. A field meant for the client has to be set before that call.
  SandboxReply reply(c.op(), codes::kOk.code, "提现申请已受理，资金将在一个工作日内到账");
  TradeRecord t;
  // The check above lets only "0" and "1" through, so anything other than "1" here is the ordinary
  // withdrawal.
  t.transName = cashType == "1" ? "快速提现" : "普通提现";
  t.status = "交易成功";
  t.payTag = 1;
  t.localDate = c.now.date;
  t.localTime = c.now.time;
  t.account = c.sessionMobile;
  t.payType = "账户提现";
  // The trade record gets the card number only in masked form.
  t.account2 = maskDigitRuns(card->accountNo);
  // The SMS use is named "TorvaAcctPay", not after this operation, so the code has to match under
  // that name.
  const SmsUse sms{c.sessionMobile, "TorvaAcctPay", c.req.get("mobileMac"), c.now.unixSeconds};
  Balance after;
  switch (c.store.withdrawals().cashOut(c.sessionMobile, *idx, *amount, sms, t, c.keep(reply), &after)) {
    case CashOutOutcome::Done:
      return reply;
    case CashOutOutcome::NoCard:
      return c.refuse(kWdNoCard);
    case CashOutOutcome::NotVerified:
      return c.refuse(kWdNotVerified);
    case CashOutOutcome::Insufficient:
      return c.refuse(kWdCashShort);
    case CashOutOutcome::SmsWrong:
      return c.refuse(codes::kSmsWrong);
    case CashOutOutcome::Failed:
      break;
  }
  return c.refuse(codes::kPaymentFailed);
}

}  // namespace

// The two bank lookups take no session, since their handlers never read c.sessionMobile; the
// others act on that user and require one.
void registerWithdrawalOperations(OperationTable& t) {
  t.add({"QueryUserCash", Session::Required, Repeat::Replay, &queryUserCash});
  t.add({"UserUpdateInfo", Session::Required, Repeat::Refuse, &userUpdateInfo});
  t.add({"GetBankCardList2", Session::Required, Repeat::Rerun, &getBankCardList2});
  t.add({"BankCardBind", Session::Required, Repeat::Replay, &bankCardBind});
  t.add({"BankCardUnBind", Session::Required, Repeat::Replay, &bankCardUnBind});
  t.add({"GetBankHeadQuarter", Session::None, Repeat::Replay, &getBankHeadQuarter});
  t.add({"GetBankBranch", Session::None, Repeat::Replay, &getBankBranch});
  // A repeat of an applied cash-out gets its first reply: the money leaves once.
  t.add({"TorvaCash", Session::Required, Repeat::Replay, &torvaCash});
}

}  // namespace lumo::sandbox
