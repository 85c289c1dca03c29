// Account domain: login, registration, SMS codes, passwords, user and balance queries, notices,
// help texts, points and lectures, and the client version.
#include <nlohmann/json.hpp>

#include "sim/sandbox/SandboxCrypto.h"
#include "sim/sandbox/ops/FieldChecks.h"
#include "sim/sandbox/ops/Operation.h"
#include "sim/sandbox/store/SandboxStore.h"

namespace lumo::sandbox {

using json = nlohmann::json;

namespace {

// Operations whose SMS code goes only to the logged-in user's own number.
bool smsForSelf(const std::string& purpose) {
  // getMobileMac asks this before anything else about the purpose: true means the caller must have
  // a session and the code may go only to that session's number. "UserUpdatePwd" is also the
  // purpose under which userUpdatePwd redeems its code.
  return purpose == "TorvaAcctPay" || purpose == "UserUpdatePwd" || purpose == "TorvaCash";
}

// The refusal of a new password's length, nullopt when it fits. Fault mended (a wrong reason): a
// password over the upper limit was refused as too short ("密码不能少于6位").
std::optional<SandboxReply> passwordLengthRefusal(Call& c, const std::string& password) {
  // Both limits are inclusive, and size() counts bytes, so a character outside ASCII counts as
  // several.
  if (password.size() < codes::kMinPasswordLength) return c.refuse(codes::kPasswordTooShort);
  if (password.size() > codes::kMaxPasswordLength) return c.refuse(codes::kPasswordTooLong);
  return std::nullopt;
}

// Builds the complete record, so userInfoQuery hands it out only when the number asked about is
// the session's own; for another user it builds a shorter object instead.
json userJson(const UserRecord& u) {
  return {{"mobileNo", u.mobile},   {"userName", u.userName},     {"realName", u.realName},
          {"certType", u.certType}, {"certPid", u.certPid},       {"email", u.email},
          {"userType", u.userType}, {"authenFlag", u.authenFlag}, {"viplevel", u.vipLevel},
          {"vipCert", u.vipCert},   {"remark", u.remark},         {"userIdentify", u.userIdentify}};
}

// Only a path that starts with "/" gets the base: base B and "/app.apk" give B followed by
// "/app.apk". The two are joined as they stand, and an empty url or one with its own scheme comes
// back unchanged.
std::string absoluteUrl(const std::string& base, const std::string& url) {
  if (!url.empty() && url[0] == '/') return base + url;
  return url;
}

// The checks run from cheap to final: shape of the number, known user, readable password block,
// right password. The session is created last, so a refused login leaves none behind.
SandboxReply userLogin(Call& c) {
  const std::string mobile = c.req.get("mobileNo");
  // A malformed number gets the same answer as a well-formed one that nobody registered.
  if (!isMobile(mobile)) return c.refuse(codes::kUnknownUser);
  auto& accounts = c.store.accounts();
  auto user = accounts.user(mobile);
  if (!user) return c.refuse(codes::kUnknownUser);
  auto password = c.openPassword("password");
  if (!password) return c.refuse(codes::kBadPasswordBlock);
  // An empty result lets the login go on; otherwise it holds the finished refusal, which is passed
  // on as it is.
  if (auto refused = c.checkPassword(mobile, *password)) return *refused;
  std::string token = accounts.createSession(mobile, c.now.unixSeconds);
  SandboxReply reply(c.op(), codes::kOk.code, "登录成功");
  reply.set("authenFlag", user->authenFlag)
      .set("certPid", user->certPid)
      .set("certType", user->certType)
      .set("email", user->email)
      .set("mobileNo", user->mobile)
      .set("realName", user->realName)
      .set("userName", user->userName)
      .set("userType", user->userType)
      .set("remark", user->remark)
      .set("vipCert", user->vipCert)
      .set("token", token);
  return reply;
}

// Registration needs a free number, a password of fitting length and the SMS code sent for
// "UserRegister". The account is created inside the callback given to useSmsCode, so redeeming the
// code and storing the user belong together.
SandboxReply userRegister(Call& c) {
  const std::string mobile = c.req.get("mobileNo");
  if (!isMobile(mobile)) return c.refuse(codes::kBadField);
  auto& accounts = c.store.accounts();
  // This early test answers before any hashing and before the code is touched. A number taken
  // between here and the insert is caught by the test of created further down.
  if (accounts.user(mobile)) return c.refuse(codes::kUserExists);
  auto password = c.openPassword("password");
  if (!password) return c.refuse(codes::kBadPasswordBlock);
  if (auto refused = passwordLengthRefusal(c, *password)) return *refused;
  UserRecord u;
  u.mobile = mobile;
  u.userName = c.req.get("userName").empty() ? mobile : c.req.get("userName");
  u.certType = c.req.get("certType");
  u.referrer = c.req.get("referrerMobileNo");
  // For the date 20250131 and the digits 04217733 this gives "LU2025013104217733".
  u.userIdentify = "LU" + c.now.date + randomDigits(8);
  // Hashing runs its configured iterations here, ahead of useSmsCode, so that this work is not
  // done inside the callback while it holds the store's connection.
  const auto hash = AccountStore::hashPassword(*password, c.settings.passwordIterations);
  bool created = false;
  // The purpose must be spelled exactly as the appType under which getMobileMac stored the code.
  // The assignment in the callback does two jobs: it reports the outcome to useSmsCode and keeps
  // it for the test below.
  auto code = accounts.useSmsCode({mobile, "UserRegister", c.req.get("mobileMac"), c.now.unixSeconds}, [&](Conn tx) {
    return created = accounts.createUserIn(tx, u, hash, Balance{});
  });
  // The code is judged first because created is still false when the callback did not run; testing
  // created first would report a wrong code as an existing user.
  if (code != SmsCheck::Ok) return c.refuse(codes::kSmsWrong);
  if (!created) return c.refuse(codes::kUserExists);
  return SandboxReply(c.op(), codes::kOk.code, "注册成功");
}

// Checks who may ask for a code of this purpose, stores a new code and then passes it to the sink.
// userRegister, retrievePassword and userUpdatePwd redeem what is stored here, by number and
// purpose.
SandboxReply getMobileMac(Call& c) {
  const std::string mobile = c.req.get("mobileNo");
  const std::string purpose = c.req.get("appType");
  if (!isMobile(mobile) || !isCode(purpose)) return c.refuse(codes::kBadField);
  auto& accounts = c.store.accounts();
  // The operation is registered without a session, so the purposes that need one must demand it
  // here, before sessionMobile is compared.
  if (smsForSelf(purpose)) {
    if (auto refused = c.requireSession()) return *refused;
    if (mobile != c.sessionMobile) return c.refuse(codes::kWrongAccount);
  } else if (purpose == "UserRegister") {
    // The two account tests are opposites and match the later operation: userRegister refuses a
    // known number and retrievePassword an unknown one, so a code for either would be useless.
    if (accounts.user(mobile)) return c.refuse(codes::kUserExists);
  } else if (purpose == "RetrievePassword") {
    if (!accounts.user(mobile)) return c.refuse(codes::kUnknownUser);
  }
  std::string code = c.newSmsCode();
  int64_t wait = 0;
  // Storing comes before sending: a throttled request returns here and never reaches the sink. On
  // that refusal wait holds the seconds shown in the message, such as 42.
  if (!accounts.putSmsCode(mobile, purpose, code, c.now.unixSeconds, c.settings.smsLifetimeSeconds,
                           c.settings.smsThrottle, &wait))
    return SandboxReply(c.op(), codes::kSmsTooOften.code,
                        "短信验证码发送过于频繁，请" + std::to_string(wait) + "秒后再试");
  // The sink is optional; without one the code is still stored and the reply is the same.
  if (c.settings.smsSink) c.settings.smsSink(mobile, purpose, code);
  return SandboxReply(c.op(), codes::kOk.code, "发送成功");
}

// Sets a new password without a session. The SMS code proves the number, and every check that
// needs no code comes first, so a refusal there leaves the code unspent.
SandboxReply retrievePassword(Call& c) {
  const std::string mobile = c.req.get("mobileNo");
  auto& accounts = c.store.accounts();
  auto user = accounts.user(mobile);
  if (!user) return c.refuse(codes::kUnknownUser);
  auto password = c.openPassword("newPassword");
  if (!password) return c.refuse(codes::kBadPasswordBlock);
  if (auto refused = passwordLengthRefusal(c, *password)) return *refused;
  // The identity is checked where one is on file (a real-name check recorded it); a user who
  // registered in the app has none, and the SMS code alone proves the number.
  if (!user->certPid.empty()) {
    const std::string realName = c.req.get("realName");
    // The certificate number must match. The name counts only when both sides have one: a request
    // with the right certPid and no realName passes, one with a different realName is refused.
    if (!sameIdentity(c.req.get("certPid"), user->certPid) ||
        (!realName.empty() && !user->realName.empty() && realName != user->realName))
      return c.refuse(codes::kIdentityMismatch);
  }
  const auto hash = AccountStore::hashPassword(*password, c.settings.passwordIterations);
  bool reset = false;
  auto code = accounts.useSmsCode({mobile, "RetrievePassword", c.req.get("mobileMac"), c.now.unixSeconds},
                                  [&](Conn tx) { return reset = accounts.setPasswordIn(tx, mobile, hash); });
  if (code != SmsCheck::Ok) return c.refuse(codes::kSmsWrong);
  // Reached when the code was accepted but the new hash could not be stored.
  if (!reset) return c.refuse(codes::kPaymentFailed);
  // These steps wait until the new hash is stored, so a failed reset leaves the sessions and the
  // record of wrong passwords as they were.
  accounts.dropSessions(mobile);
  accounts.clearWrongPasswords(mobile);
  if (c.settings.passwordChanged) c.settings.passwordChanged(mobile);
  return SandboxReply(c.op(), codes::kOk.code, "密码重置成功");
}

// Works on the session's own number and ignores any number in the request. It asks for both the
// old password and an SMS code.
SandboxReply userUpdatePwd(Call& c) {
  auto oldPassword = c.openPassword("password");
  auto newPassword = c.openPassword("newPassword");
  if (!oldPassword || !newPassword) return c.refuse(codes::kBadPasswordBlock);
  auto& accounts = c.store.accounts();
  // The old password is verified before the new one is judged, and both before the code is
  // redeemed, so a mistyped password does not use the code up.
  if (auto refused = c.checkPassword(c.sessionMobile, *oldPassword)) return *refused;
  if (auto refused = passwordLengthRefusal(c, *newPassword)) return *refused;
  // The opened texts are compared; as the old one has just been verified, equality means the new
  // password is the current one.
  if (*newPassword == *oldPassword) return c.refuse(codes::kSamePassword);
  const auto hash = AccountStore::hashPassword(*newPassword, c.settings.passwordIterations);
  bool changed = false;
  auto code = accounts.useSmsCode({c.sessionMobile, "UserUpdatePwd", c.req.get("mobileMac"), c.now.unixSeconds},
                                  [&](Conn tx) { return changed = accounts.setPasswordIn(tx, c.sessionMobile, hash); });
  if (code != SmsCheck::Ok) return c.refuse(codes::kSmsWrong);
  if (!changed) return c.refuse(codes::kPaymentFailed);
  if (c.settings.passwordChanged) c.settings.passwordChanged(c.sessionMobile);
  return SandboxReply(c.op(), codes::kOk.code, "密码修改成功");
}

// The outer reply is a success in all three cases. Whether the user was found stands in "result"
// inside the data, so a client has to read both levels.
SandboxReply userInfoQuery(Call& c) {
  std::string mobile = c.req.has("mobileNo") ? c.req.get("mobileNo") : c.sessionMobile;
  json data;
  auto user = c.store.accounts().user(mobile);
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

SandboxReply acctEnquiry(Call& c) {
  // A user without a stored balance is shown zeros rather than refused.
  auto balance = c.store.accounts().balance(c.sessionMobile).value_or(Balance{});
  // "01": the prepaid account that merged prepaid cards fill.
  if (c.req.get("acctType") == "01") {
    // The prepaid amount fills both balance fields, and a missing prepaid account counts as 0.
    const int64_t prepaid = servicesPrepaidAccount(c).value_or(0);
    balance = Balance{prepaid, prepaid};
  }
  SandboxReply reply(c.op(), codes::kOk.code, "查询成功");
  // An empty acctType is echoed as "00". Both amounts go out as the stored integers, not as yuan
  // text with decimals.
  reply.set("acctType", c.req.get("acctType").empty() ? "00" : c.req.get("acctType"))
      .set("availableAmt", std::to_string(balance.available))
      .set("cashAvailableAmt", std::to_string(balance.cashAvailable))
      .set("mUserScore", std::to_string(c.store.points().score(c.sessionMobile, c.now.date, c.now.time)));
  return reply;
}

// Type "1" is open to callers without a session, which is why the table asks for none; type "2"
// demands one here.
SandboxReply getPublicNotice(Call& c) {
  const std::string type = c.req.get("content_type");
  if (type != "1" && type != "2") return c.refuse(codes::kBadField);
  // Stays empty for type "1", so the store is queried without a user.
  std::string mobile;
  if (type == "2") {
    // Personal messages belong to the logged-in user.
    if (auto refused = c.requireSession()) return *refused;
    mobile = c.sessionMobile;
  }
  std::string after = c.req.get("noticeCode");
  if (after.empty()) after = "00000000";
  // Starts as an array because a default json value is null, and an empty result should go out as
  // [].
  json rows = json::array();
  for (const auto& n : c.store.info().notices(type, mobile, after)) {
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

SandboxReply getUserInstruction(Call& c) {
  const std::string version = c.store.db().meta("helpVersion");
  json rows = json::array();
  // Any difference in version, not just an older one, sends all the texts. With equal versions the
  // list stays empty, while the summary still carries the version and the phone number.
  if (c.req.get("instrVersion") != version) {
    for (const auto& [code, content] : c.store.info().helpTexts())
      rows.push_back({{"instrCode", code}, {"instrContent", content}});
  }
  json summary = {{"version", version}, {"appPhone", c.store.db().meta("servicePhone")}};
  SandboxReply reply(c.op(), codes::kOk.code, "查询成功");
  reply.setDataJson(json{{"resultBean", rows}, {"summary", summary}}.dump());
  return reply;
}

// Points in hundredths as the history shows them: whole points with two decimals.
std::string pointsText(int64_t hundredths) { return yuanText(hundredths); }

// A bad offset or another user's number is reported in the inner "result"; the outer reply remains
// a success. Both branches fill the same three fields.
SandboxReply getTorvaDetailPoints(Call& c) {
  const std::string offset = c.req.get("offset").empty() ? "0" : c.req.get("offset");
  const std::string mobile = c.req.get("mobileNo").empty() ? c.sessionMobile : c.req.get("mobileNo");
  json data;
  // At most six digits are let through, so std::stoi below can neither throw nor overflow.
  if (!isDigits(offset, 1, 6) || mobile != c.sessionMobile) {
    data["result"] = {{"resultCode", codes::kBadField.code}, {"message", codes::kBadField.desc}};
    data["resultBean"] = json::array();
    data["isLast"] = "1";
  } else {
    auto& points = c.store.points();
    // The returned score is unused here. The call stands ahead of reading the moves, as it does
    // ahead of the exchange in pointsExchange; keep that order.
    points.score(mobile, c.now.date, c.now.time);
    bool isLast = true;
    json rows = json::array();
    for (const auto& m : points.moves(mobile, std::stoi(offset), c.settings.pageSize, &isLast)) {
      rows.push_back({{"transname", m.transName},
                      {"tradetag", m.tradeTag},
                      {"pointamt", pointsText(m.amount)},
                      {"pointbalance", pointsText(m.balance)},
                      {"localdate", m.localDate},
                      {"localtime", m.localTime},
                      {"status", m.status}});
    }
    data["result"] = {{"resultCode", codes::kOk.code}, {"message", "查询成功"}};
    data["resultBean"] = rows;
    data["isLast"] = isLast ? "1" : "0";
  }
  SandboxReply reply(c.op(), codes::kOk.code, "查询成功");
  reply.setDataJson(data.dump());
  return reply;
}

constexpr const char* kLectureMerchant = "0014000007";

SandboxReply pointsExchange(Call& c) {
  const std::string orderId = c.req.get("orderId");
  const std::string amountText = c.req.get("orderAmt");
  // Twelve digits fit easily into int64_t, so std::stoll below cannot overflow. Unlike in
  // getTorvaDetailPoints, an empty mobileNo is refused and not replaced by the session's.
  if (c.req.get("merchantId") != kLectureMerchant || orderId.empty() || orderId.size() > 40 ||
      !isDigits(amountText, 1, 12) || c.req.get("mobileNo") != c.sessionMobile)
    return c.refuse(codes::kBadField);
  auto& points = c.store.points();
  // One exchange per order id: a repeat gets the first reply.
  if (auto kept = points.exchangeReply(orderId, c.sessionMobile)) {
    if (auto first = SandboxReply::fromJson(*kept)) return *first;
  }
  // The success reply is built before the outcome is known because its JSON goes into
  // points.exchange, to be found by exchangeReply on a repeat. Anything the client should see
  // again must be set before toJson.
  SandboxReply applied(c.op(), codes::kOk.code, "兑换成功");
  applied.set("orderId", orderId);
  points.score(c.sessionMobile, c.now.date, c.now.time);
  switch (points.exchange(orderId, c.sessionMobile, std::stoll(amountText), c.now.date, c.now.time, applied.toJson())) {
    case ExchangeOutcome::Applied:
      return applied;
    case ExchangeOutcome::Short: {
      SandboxReply reply = c.refuse(codes::kPointsShort);
      reply.set("orderId", orderId);
      return reply;
    }
    case ExchangeOutcome::AmountMismatch:
      return c.refuse(codes::kAmountMismatch);
    case ExchangeOutcome::NotYours:
      return c.refuse(codes::kOrderMismatch);
    // Leaves the switch for the refusal at the end of the function.
    case ExchangeOutcome::NoOrder:
      break;
  }
  return c.refuse(codes::kNoOrder);
}

// With no client version on record the reply is still a success, with an empty summary object and
// an empty list of notes.
SandboxReply clientUpdate(Call& c) {
  auto latest = c.store.info().latestClientVersion();
  json summary = json::object();
  json notes = json::array();
  if (latest) {
    // The content server setting may be unset; the base is then empty and a path goes out without
    // a host.
    std::string base = c.settings.contentServer ? c.settings.contentServer() : std::string();
    summary = {{"version", latest->version}, {"must", latest->must}, {"updateUrl", absoluteUrl(base, latest->updateUrl)}};
    for (const auto& n : latest->notes) notes.push_back({{"updateContent", n}});
  }
  SandboxReply reply(c.op(), codes::kOk.code, "查询成功");
  reply.setDataJson(json{{"summary", summary}, {"resultBean", notes}}.dump());
  return reply;
}

}  // namespace

void registerAccountOperations(OperationTable& t) {
  // Login, session and SMS-code requests are refused when repeated; queries answer again.
  t.add({"UserLogin", Session::None, Repeat::Refuse, &userLogin});
  t.add({"UserRegister", Session::None, Repeat::Refuse, &userRegister});
  // Session::None means only that the table does not demand a session: getMobileMac and
  // getPublicNotice call requireSession themselves for some requests.
  t.add({"GetMobileMac", Session::None, Repeat::Refuse, &getMobileMac});
  t.add({"RetrievePassword", Session::None, Repeat::Refuse, &retrievePassword});
  t.add({"UserUpdatePwd", Session::Required, Repeat::Refuse, &userUpdatePwd});
  t.add({"UserInfoQuery", Session::Required, Repeat::Replay, &userInfoQuery});
  t.add({"TorvaAcctEnquiry", Session::Required, Repeat::Replay, &acctEnquiry});
  t.add({"GetPublicNotice", Session::None, Repeat::Replay, &getPublicNotice});
  t.add({"GetUserInstruction", Session::None, Repeat::Replay, &getUserInstruction});
  t.add({"GetTorvaDetailPoints", Session::Required, Repeat::Replay, &getTorvaDetailPoints});
  // This one changes data and may still be replayed, since pointsExchange answers a known order id
  // with its first reply.
  t.add({"PointsExchange", Session::Required, Repeat::Replay, &pointsExchange});
  t.add({"ClientUpdate2", Session::None, Repeat::Replay, &clientUpdate});
}

}  // namespace lumo::sandbox
