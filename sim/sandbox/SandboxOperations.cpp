#include "sim/sandbox/SandboxOperations.h"

#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>

#include "sim/sandbox/SandboxBlocks.h"
#include "sim/sandbox/SandboxCodes.h"
#include "sim/sandbox/SandboxCrypto.h"
#include "sim/sandbox/SandboxKeys.h"
#include "sim/sandbox/SandboxStore.h"

namespace lumo::sandbox {

using json = nlohmann::json;

namespace {

// The largest amount one order may carry: one million yuan.
constexpr int64_t kMaxAmountFen = 100000000;
constexpr size_t kMaxPasswordLength = 32;
constexpr int kMinPasswordLength = 6;
constexpr const char* kGiftCardMerchant = "0012000001";

// Operations whose SMS code goes only to the logged-in user's own number.
bool smsForSelf(const std::string& purpose) {
  return purpose == "TorvaAcctPay" || purpose == "UserUpdatePwd" || purpose == "TorvaCash";
}

bool isDigits(const std::string& s, size_t minLen, size_t maxLen) {
  if (s.size() < minLen || s.size() > maxLen) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

bool isMobile(const std::string& s) {
  return s.size() == 11 && s[0] == '1' && isDigits(s, 11, 11);
}

bool isCode(const std::string& s) {
  if (s.empty() || s.size() > 32) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
  return true;
}

std::optional<int64_t> parseAmount(const std::string& s) {
  if (!isDigits(s, 1, 10)) return std::nullopt;
  int64_t v = std::stoll(s);
  if (v <= 0 || v > kMaxAmountFen) return std::nullopt;
  return v;
}

// Upper-case comparison for identity numbers (a final "x" or "X").
bool sameIdentity(std::string a, std::string b) {
  for (auto* s : {&a, &b})
    for (char& c : *s)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return !a.empty() && constantTimeEquals(a, b);
}

// A name shown to another user: every character but the last hidden.
std::string maskName(const std::string& name) {
  if (name.empty()) return name;
  // Walk back to the start of the last UTF-8 character.
  size_t last = name.size() - 1;
  while (last > 0 && (static_cast<unsigned char>(name[last]) & 0xC0) == 0x80) --last;
  return "*" + name.substr(last);
}

SandboxReply refuse(const std::string& op, const codes::Code& code) {
  return SandboxReply(op, code.code, code.desc);
}

json userJson(const UserRecord& u) {
  return {{"mobileNo", u.mobile},   {"userName", u.userName},     {"realName", u.realName},
          {"certType", u.certType}, {"certPid", u.certPid},       {"email", u.email},
          {"userType", u.userType}, {"authenFlag", u.authenFlag}, {"viplevel", u.vipLevel},
          {"vipCert", u.vipCert},   {"remark", u.remark},         {"userIdentify", u.userIdentify}};
}

std::string displayTime(const LocalStamp& s) {
  return s.date.substr(0, 4) + "-" + s.date.substr(4, 2) + "-" + s.date.substr(6, 2) + " " +
         s.time.substr(0, 2) + ":" + s.time.substr(2, 2) + ":" + s.time.substr(4, 2);
}

std::string absoluteUrl(const std::string& base, const std::string& url) {
  if (!url.empty() && url[0] == '/') return base + url;
  return url;
}

}  // namespace

struct SandboxOperations::Call {
  const SandboxRequest& req;
  RequestLogEntry& log;
  LocalStamp now;
  std::string sessionMobile;  // set once the session check passed
  const std::string& op() const { return req.operation; }
};

LocalStamp localStamp(platform::WallTime when, std::optional<int> utcOffsetSeconds) {
  LocalStamp s;
  s.unixSeconds = std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count();
  int64_t offset = 0;
  if (utcOffsetSeconds) {
    offset = *utcOffsetSeconds;
  } else {
    std::time_t t = static_cast<std::time_t>(s.unixSeconds);
    std::tm tm{};
    localtime_r(&t, &tm);
    offset = tm.tm_gmtoff;
  }
  s.localSeconds = s.unixSeconds + offset;
  std::time_t shifted = static_cast<std::time_t>(s.localSeconds);
  std::tm tm{};
  gmtime_r(&shifted, &tm);
  char date[16], time[16];
  std::snprintf(date, sizeof date, "%04d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  std::snprintf(time, sizeof time, "%02d%02d%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
  s.date = date;
  s.time = time;
  return s;
}

std::optional<int64_t> parseLocal(const std::string& date, const std::string& time) {
  if (!isDigits(date, 8, 8) || !isDigits(time, 6, 6)) return std::nullopt;
  std::tm tm{};
  tm.tm_year = std::stoi(date.substr(0, 4)) - 1900;
  tm.tm_mon = std::stoi(date.substr(4, 2)) - 1;
  tm.tm_mday = std::stoi(date.substr(6, 2));
  tm.tm_hour = std::stoi(time.substr(0, 2));
  tm.tm_min = std::stoi(time.substr(2, 2));
  tm.tm_sec = std::stoi(time.substr(4, 2));
  if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 ||
      tm.tm_min > 59 || tm.tm_sec > 60)
    return std::nullopt;
  return static_cast<int64_t>(timegm(&tm));
}

std::string yuanText(int64_t fen) {
  bool negative = fen < 0;
  uint64_t v = negative ? static_cast<uint64_t>(-(fen + 1)) + 1 : static_cast<uint64_t>(fen);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%s%llu.%02llu", negative ? "-" : "",
                static_cast<unsigned long long>(v / 100), static_cast<unsigned long long>(v % 100));
  return buf;
}

SandboxOperations::SandboxOperations(SandboxStore& store, const SandboxKeys& keys, OperationSettings settings)
    : store_(store), keys_(keys), settings_(std::move(settings)) {
  if (!settings_.now) settings_.now = [] { return platform::Clock::wallNow(); };
  table_ = {
      {"UserLogin", {false, &SandboxOperations::userLogin}},
      {"UserRegister", {false, &SandboxOperations::userRegister}},
      {"GetMobileMac", {false, &SandboxOperations::getMobileMac}},
      {"RetrievePassword", {false, &SandboxOperations::retrievePassword}},
      {"UserUpdatePwd", {true, &SandboxOperations::userUpdatePwd}},
      {"UserInfoQuery", {true, &SandboxOperations::userInfoQuery}},
      {"TorvaAcctEnquiry", {true, &SandboxOperations::acctEnquiry}},
      {"GetPublicNotice", {false, &SandboxOperations::getPublicNotice}},
      {"GetUserInstruction", {false, &SandboxOperations::getUserInstruction}},
      {"ClientUpdate2", {false, &SandboxOperations::clientUpdate}},
      {"RequestOrder", {true, &SandboxOperations::requestOrder}},
      {"TorvaAcctPay", {true, &SandboxOperations::acctPay}},
      {"TorvaCardPay", {true, &SandboxOperations::cardPay}},
      {"UserSignatureUpload", {true, &SandboxOperations::signatureUpload}},
      {"getTorvaDetailNew", {true, &SandboxOperations::tradeDetail}},
  };
}

bool SandboxOperations::knows(const std::string& operation) const {
  return table_.count(operation) > 0;
}

SandboxReply SandboxOperations::handle(const SandboxRequest& request, RequestLogEntry& log) {
  Call c{request, log, localStamp(settings_.now(), settings_.utcOffsetSeconds), {}};
  const std::string& op = request.operation;

  // Date and time: present, well-formed and close to the sandbox's clock.
  auto sent = parseLocal(request.get("transDate"), request.get("transTime"));
  if (!sent) return refuse(op, codes::kBadTime);
  if (settings_.timeSkewSeconds >= 0) {
    int64_t skew = *sent - c.now.localSeconds;
    if (skew < 0) skew = -skew;
    if (skew > settings_.timeSkewSeconds) return refuse(op, codes::kBadTime);
    log.timeChecked = true;
  }

  auto it = table_.find(op);
  if (it == table_.end()) return refuse(op, codes::kUnsupported);
  if (it->second.needsSession) {
    if (auto refused = requireSession(c)) return *refused;
    // The account a request names must be the logged-in one (the payee lookup excepted).
    if (op != "UserInfoQuery" && request.has("mobileNo") && request.get("mobileNo") != c.sessionMobile)
      return refuse(op, codes::kWrongAccount);
  }
  return (this->*(it->second.handler))(c);
}

std::optional<SandboxReply> SandboxOperations::requireSession(Call& c) {
  const std::string phone = c.req.attribute("phone");
  const std::string token = c.req.attribute("token");
  c.log.sessionChecked = true;
  switch (store_.checkSession(phone, token, c.now.unixSeconds, settings_.sessionIdleSeconds)) {
    case SessionState::Valid:
      c.sessionMobile = phone;
      return std::nullopt;
    case SessionState::Expired:
      return refuse(c.op(), codes::kSessionExpired);
    case SessionState::Unknown:
      break;
  }
  return refuse(c.op(), codes::kNotLoggedIn);
}

std::optional<std::string> SandboxOperations::openPassword(Call& c, const std::string& field) {
  const std::string* block = c.req.find(field);
  if (!block) return std::nullopt;
  auto password = openPasswordBlock(keys_.userPasswordPrivate, *block, c.req.get("transDate"),
                                    c.req.get("transTime"), c.req.attribute("phone"));
  if (password) ++c.log.blocksOpened;
  return password;
}

std::string SandboxOperations::newSmsCode() {
  return settings_.fixedSmsCode.empty() ? randomDigits(6) : settings_.fixedSmsCode;
}

SandboxReply SandboxOperations::userLogin(Call& c) {
  const std::string mobile = c.req.get("mobileNo");
  if (!isMobile(mobile)) return refuse(c.op(), codes::kUnknownUser);
  auto user = store_.user(mobile);
  if (!user) return refuse(c.op(), codes::kUnknownUser);
  auto password = openPassword(c, "password");
  if (!password) return refuse(c.op(), codes::kBadPasswordBlock);
  if (!store_.checkPassword(mobile, *password)) return refuse(c.op(), codes::kWrongPassword);
  std::string token = store_.createSession(mobile, c.now.unixSeconds);
  SandboxReply reply(c.op(), codes::kOk.code, "登录成功");
  reply.set("authenFlag", user->authenFlag)
      .set("certPid", user->certPid)
      .set("certType", user->certType)
      .set("email", user->email)
      .set("mobileNo", user->mobile)
      .set("realName", user->realName)
      .set("userName", user->userName)
      .set("userType", user->userType)
      .set("token", token);
  return reply;
}

SandboxReply SandboxOperations::userRegister(Call& c) {
  const std::string mobile = c.req.get("mobileNo");
  if (!isMobile(mobile)) return refuse(c.op(), codes::kBadField);
  if (store_.user(mobile)) return refuse(c.op(), codes::kUserExists);
  auto password = openPassword(c, "password");
  if (!password) return refuse(c.op(), codes::kBadPasswordBlock);
  if (password->size() < kMinPasswordLength || password->size() > kMaxPasswordLength)
    return refuse(c.op(), codes::kPasswordTooShort);
  if (store_.checkSmsCode(mobile, "UserRegister", c.req.get("mobileMac"), c.now.unixSeconds) != SmsCheck::Ok)
    return refuse(c.op(), codes::kSmsWrong);
  UserRecord u;
  u.mobile = mobile;
  u.userName = c.req.get("userName").empty() ? mobile : c.req.get("userName");
  u.certType = c.req.get("certType");
  u.referrer = c.req.get("referrerMobileNo");
  u.userIdentify = "LU" + c.now.date + randomDigits(8);
  if (!store_.createUser(u, *password, settings_.passwordIterations, Balance{}))
    return refuse(c.op(), codes::kUserExists);
  store_.spendSmsCode(mobile, "UserRegister");
  return SandboxReply(c.op(), codes::kOk.code, "注册成功");
}

SandboxReply SandboxOperations::getMobileMac(Call& c) {
  const std::string mobile = c.req.get("mobileNo");
  const std::string purpose = c.req.get("appType");
  if (!isMobile(mobile) || !isCode(purpose)) return refuse(c.op(), codes::kBadField);
  if (smsForSelf(purpose)) {
    if (auto refused = requireSession(c)) return *refused;
    if (mobile != c.sessionMobile) return refuse(c.op(), codes::kWrongAccount);
  } else if (purpose == "UserRegister") {
    if (store_.user(mobile)) return refuse(c.op(), codes::kUserExists);
  } else if (purpose == "RetrievePassword") {
    if (!store_.user(mobile)) return refuse(c.op(), codes::kUnknownUser);
  }
  std::string code = newSmsCode();
  store_.putSmsCode(mobile, purpose, code, c.now.unixSeconds + settings_.smsLifetimeSeconds);
  if (settings_.smsSink) settings_.smsSink(mobile, purpose, code);
  return SandboxReply(c.op(), codes::kOk.code, "发送成功");
}

SandboxReply SandboxOperations::retrievePassword(Call& c) {
  const std::string mobile = c.req.get("mobileNo");
  auto user = store_.user(mobile);
  if (!user) return refuse(c.op(), codes::kUnknownUser);
  auto password = openPassword(c, "newPassword");
  if (!password) return refuse(c.op(), codes::kBadPasswordBlock);
  if (password->size() < kMinPasswordLength || password->size() > kMaxPasswordLength)
    return refuse(c.op(), codes::kPasswordTooShort);
  const std::string realName = c.req.get("realName");
  if (!sameIdentity(c.req.get("certPid"), user->certPid) || (!realName.empty() && realName != user->realName))
    return refuse(c.op(), codes::kIdentityMismatch);
  if (store_.checkSmsCode(mobile, "RetrievePassword", c.req.get("mobileMac"), c.now.unixSeconds) !=
      SmsCheck::Ok)
    return refuse(c.op(), codes::kSmsWrong);
  if (!store_.setPassword(mobile, *password, settings_.passwordIterations))
    return refuse(c.op(), codes::kPaymentFailed);
  store_.spendSmsCode(mobile, "RetrievePassword");
  store_.dropSessions(mobile);
  return SandboxReply(c.op(), codes::kOk.code, "密码重置成功");
}

SandboxReply SandboxOperations::userUpdatePwd(Call& c) {
  auto oldPassword = openPassword(c, "password");
  auto newPassword = openPassword(c, "newPassword");
  if (!oldPassword || !newPassword) return refuse(c.op(), codes::kBadPasswordBlock);
  if (!store_.checkPassword(c.sessionMobile, *oldPassword)) return refuse(c.op(), codes::kWrongPassword);
  if (newPassword->size() < kMinPasswordLength || newPassword->size() > kMaxPasswordLength)
    return refuse(c.op(), codes::kPasswordTooShort);
  if (*newPassword == *oldPassword) return refuse(c.op(), codes::kSamePassword);
  if (store_.checkSmsCode(c.sessionMobile, "UserUpdatePwd", c.req.get("mobileMac"), c.now.unixSeconds) !=
      SmsCheck::Ok)
    return refuse(c.op(), codes::kSmsWrong);
  if (!store_.setPassword(c.sessionMobile, *newPassword, settings_.passwordIterations))
    return refuse(c.op(), codes::kPaymentFailed);
  store_.spendSmsCode(c.sessionMobile, "UserUpdatePwd");
  return SandboxReply(c.op(), codes::kOk.code, "密码修改成功");
}

SandboxReply SandboxOperations::userInfoQuery(Call& c) {
  std::string mobile = c.req.has("mobileNo") ? c.req.get("mobileNo") : c.sessionMobile;
  json data;
  auto user = store_.user(mobile);
  if (!user) {
    data["result"] = {{"resultCode", codes::kUnknownUser.code}, {"message", "用户不存在"}};
    data["resultBean"] = json::object();
  } else if (mobile == c.sessionMobile) {
    data["result"] = {{"resultCode", codes::kOk.code}, {"message", "查询成功"}};
    data["resultBean"] = userJson(*user);
  } else {
    // Another user (the payee of a payment): the number and the masked name only.
    data["result"] = {{"resultCode", codes::kOk.code}, {"message", "查询成功"}};
    data["resultBean"] = {{"mobileNo", user->mobile}, {"realName", maskName(user->realName)}};
  }
  SandboxReply reply(c.op(), codes::kOk.code, "查询成功");
  reply.setDataJson(data.dump());
  return reply;
}

SandboxReply SandboxOperations::acctEnquiry(Call& c) {
  auto balance = store_.balance(c.sessionMobile).value_or(Balance{});
  SandboxReply reply(c.op(), codes::kOk.code, "查询成功");
  reply.set("acctType", c.req.get("acctType").empty() ? "00" : c.req.get("acctType"))
      .set("availableAmt", std::to_string(balance.available))
      .set("cashAvailableAmt", std::to_string(balance.cashAvailable));
  return reply;
}

SandboxReply SandboxOperations::getPublicNotice(Call& c) {
  const std::string type = c.req.get("content_type");
  if (type != "1" && type != "2") return refuse(c.op(), codes::kBadField);
  std::string mobile;
  if (type == "2") {
    // Personal messages belong to the logged-in user.
    if (auto refused = requireSession(c)) return *refused;
    mobile = c.sessionMobile;
  }
  std::string after = c.req.get("noticeCode");
  if (after.empty()) after = "00000000";
  json rows = json::array();
  for (const auto& n : store_.notices(type, mobile, after)) {
    rows.push_back({{"noticeCode", n.noticeCode},
                    {"noticeTitle", n.title},
                    {"noticeContent", n.content},
                    {"type", n.type},
                    {"effectTime", n.effectTime}});
  }
  json data = {{"result", {{"resultCode", codes::kOk.code}, {"message", "查询成功"}}}, {"resultBean", rows}};
  SandboxReply reply(c.op(), codes::kOk.code, "查询成功");
  reply.setDataJson(data.dump());
  return reply;
}

SandboxReply SandboxOperations::getUserInstruction(Call& c) {
  const std::string version = store_.meta("helpVersion");
  json rows = json::array();
  if (c.req.get("instrVersion") != version) {
    for (const auto& [code, content] : store_.helpTexts())
      rows.push_back({{"instrCode", code}, {"instrContent", content}});
  }
  json summary = {{"version", version}, {"appPhone", store_.meta("servicePhone")}};
  SandboxReply reply(c.op(), codes::kOk.code, "查询成功");
  reply.setDataJson(json{{"resultBean", rows}, {"summary", summary}}.dump());
  return reply;
}

SandboxReply SandboxOperations::clientUpdate(Call& c) {
  auto latest = store_.latestClientVersion();
  json summary = json::object();
  json notes = json::array();
  if (latest) {
    std::string base = settings_.contentServer ? settings_.contentServer() : std::string();
    summary = {{"version", latest->version},
               {"must", latest->must},
               {"updateUrl", absoluteUrl(base, latest->updateUrl)}};
    for (const auto& n : latest->notes) notes.push_back({{"updateContent", n}});
  }
  SandboxReply reply(c.op(), codes::kOk.code, "查询成功");
  reply.setDataJson(json{{"summary", summary}, {"resultBean", notes}}.dump());
  return reply;
}

SandboxReply SandboxOperations::requestOrder(Call& c) {
  auto amount = parseAmount(c.req.get("orderAmt"));
  const std::string merchantId = c.req.get("merchantId");
  const std::string productId = c.req.get("productId");
  if (!amount || !isCode(merchantId) || (!productId.empty() && !isCode(productId)))
    return refuse(c.op(), codes::kBadField);
  OrderRecord o;
  o.orderId = store_.nextOrderId(c.now.date + c.now.time);
  o.mobile = c.sessionMobile;
  o.merchantId = merchantId;
  o.productId = productId;
  o.orderAmount = *amount;
  o.realAmount = *amount;
  o.orderDesc = c.req.get("orderDesc");
  o.orderRemark = c.req.get("orderRemark");
  if (!store_.createOrder(o, c.now.unixSeconds)) return refuse(c.op(), codes::kPaymentFailed);
  SandboxReply reply(c.op(), codes::kOk.code, "下单成功");
  reply.set("orderId", o.orderId)
      .set("orderAmt", std::to_string(o.orderAmount))
      .set("realAmt", std::to_string(o.realAmount))
      .set("merchantId", o.merchantId)
      .set("productId", o.productId);
  return reply;
}

namespace {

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
    case PayOutcome::Failed:
      break;
  }
  return codes::kPaymentFailed;
}

}  // namespace

SandboxReply SandboxOperations::acctPay(Call& c) {
  const std::string orderId = c.req.get("orderId");
  auto order = store_.order(orderId);
  auto amount = parseAmount(c.req.get("orderAmt"));
  if (auto problem = orderProblem(order, c.sessionMobile, amount)) return refuse(c.op(), *problem);
  auto password = openPassword(c, "password");
  if (!password) return refuse(c.op(), codes::kBadPasswordBlock);
  if (!store_.checkPassword(c.sessionMobile, *password)) return refuse(c.op(), codes::kWrongPassword);
  if (store_.checkSmsCode(c.sessionMobile, "TorvaAcctPay", c.req.get("mobileMac"), c.now.unixSeconds) !=
      SmsCheck::Ok)
    return refuse(c.op(), codes::kSmsWrong);
  TradeRecord t;
  t.transName = order->orderDesc.empty() ? "账户支付" : order->orderDesc;
  t.status = "交易成功";
  t.payTag = 1;
  t.localDate = c.now.date;
  t.localTime = c.now.time;
  t.account = c.sessionMobile;
  t.payType = "账户支付";
  t.account2 = order->merchantId;
  if (auto problem =
          payProblem(store_.payFromAccount(orderId, c.sessionMobile, *amount, t, c.now.unixSeconds)))
    return refuse(c.op(), *problem);
  store_.spendSmsCode(c.sessionMobile, "TorvaAcctPay");
  SandboxReply reply(c.op(), codes::kOk.code, "支付成功");
  reply.set("orderId", orderId);
  if (order->merchantId == kGiftCardMerchant)
    reply.set("printInfo", randomDigits(12) + "#" + c.now.date + "#" + c.now.time);
  return reply;
}

SandboxReply SandboxOperations::cardPay(Call& c) {
  const std::string orderId = c.req.get("orderId");
  auto order = store_.order(orderId);
  auto amount = parseAmount(c.req.get("orderAmt"));
  if (auto problem = orderProblem(order, c.sessionMobile, amount)) return refuse(c.op(), *problem);
  const std::string cardInfo = c.req.get("cardInfo");
  auto card = readCardData(cardInfo);
  if (!card) return refuse(c.op(), codes::kBadCardData);
  const std::string* pinBlock = c.req.find("cardPassword");
  if (!pinBlock) return refuse(c.op(), codes::kBadPinBlock);
  auto pin =
      openPinBlock(keys_.cardPinPrivate, *pinBlock, orderId, c.req.get("transDate"), c.req.get("transTime"));
  if (!pin) return refuse(c.op(), codes::kBadPinBlock);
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
  PayOutcome outcome = store_.payByCard(orderId, c.sessionMobile, *amount, transLogNo, card->format,
                                        sha256Hex(cardInfo).substr(0, 16), referenceNo, t, c.now.unixSeconds);
  if (auto problem = payProblem(outcome)) return refuse(c.op(), *problem);
  SandboxReply reply(c.op(), codes::kOk.code, "交易成功");
  reply.set("orderId", orderId).set("referenceNo", referenceNo);
  if (order->merchantId == kGiftCardMerchant) {
    reply.set("printInfo", referenceNo + "#" + c.now.date + "#" + c.now.time);
  } else {
    reply.set("printInfo", "商户编号：" + order->merchantId + "\n订单号：" + orderId +
                               "\n交易类型：消费\n金额：￥" + yuanText(order->realAmount) + "\n参考号：" +
                               referenceNo + "\n流水号：" + transLogNo + "\n时间：" + displayTime(c.now));
  }
  return reply;
}

SandboxReply SandboxOperations::signatureUpload(Call& c) {
  const std::string orderId = c.req.get("orderId");
  auto order = store_.order(orderId);
  if (!order || order->mobile != c.sessionMobile) return refuse(c.op(), codes::kNoOrder);
  auto png = fromHex(c.req.get("signPicAscii"));
  static const Bytes kPngMagic = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  if (!png || png->size() < kPngMagic.size() || !std::equal(kPngMagic.begin(), kPngMagic.end(), png->begin()))
    return refuse(c.op(), codes::kBadSignature);
  std::string given = c.req.get("picSign");
  for (char& ch : given)
    if (ch >= 'a' && ch <= 'f') ch = static_cast<char>(ch - 'a' + 'A');
  if (!constantTimeEquals(md5Hex(std::string(png->begin(), png->end())), given))
    return refuse(c.op(), codes::kBadSignature);
  if (!store_.saveSignature(orderId, c.sessionMobile, *png, c.now.unixSeconds))
    return refuse(c.op(), codes::kPaymentFailed);
  return SandboxReply(c.op(), codes::kOk.code, "上传成功");
}

SandboxReply SandboxOperations::tradeDetail(Call& c) {
  std::string offset = c.req.get("offset");
  if (offset.empty()) offset = "0";
  if (!isDigits(offset, 1, 6)) return refuse(c.op(), codes::kBadField);
  bool isLast = true;
  json rows = json::array();
  for (const auto& t : store_.trades(c.sessionMobile, std::stoi(offset), settings_.pageSize, &isLast)) {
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

}  // namespace lumo::sandbox
