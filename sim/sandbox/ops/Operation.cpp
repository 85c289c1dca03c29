/*
 * Supplies what the operation handlers share: calendar stamps, amount texts, session and password
 * checks, SMS codes, and the table that finds an operation by name. The checks return an optional
 * refusal, where nullopt means carry on. requireSession must succeed before a handler relies on
 * sessionMobile, which it fills in. For passwords, openPassword yields the clear text that
 * checkPassword then tries against the account. Both session and password checks take their time
 * from the call's one stamp.
 */
#include "sim/sandbox/ops/Operation.h"

#include <fmt/format.h>

#include <cstdio>
#include <ctime>

#include "sim/sandbox/SandboxBlocks.h"
#include "sim/sandbox/SandboxCrypto.h"
#include "sim/sandbox/SandboxKeys.h"
#include "sim/sandbox/ops/FieldChecks.h"
#include "sim/sandbox/store/SandboxStore.h"

namespace lumo::sandbox {

LocalStamp localStamp(platform::WallTime when, std::optional<int> utcOffsetSeconds) {
  LocalStamp s;
  s.unixSeconds = std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count();
  int64_t offset = 0;
  if (utcOffsetSeconds) {
    offset = *utcOffsetSeconds;
  } else {
    // Without a fixed offset, the machine's zone at this very instant is used, so daylight saving
    // is taken into account.
    std::time_t t = static_cast<std::time_t>(s.unixSeconds);
    std::tm tm{};
    localtime_r(&t, &tm);
    offset = tm.tm_gmtoff;
  }
  s.localSeconds = s.unixSeconds + offset;
  // The offset is already added, so gmtime_r must split the value; localtime_r would apply the
  // zone twice.
  std::time_t shifted = static_cast<std::time_t>(s.localSeconds);
  std::tm tm{};
  gmtime_r(&shifted, &tm);
  s.date = fmt::format("{:04d}{:02d}{:02d}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  s.time = fmt::format("{:02d}{:02d}{:02d}", tm.tm_hour, tm.tm_min, tm.tm_sec);
  return s;
}

std::optional<int64_t> parseLocal(const std::string& date, const std::string& time) {
  // Exact digit counts make every substr and stoi below valid.
  if (!isDigits(date, 8, 8) || !isDigits(time, 6, 6)) return std::nullopt;
  std::tm tm{};
  tm.tm_year = std::stoi(date.substr(0, 4)) - 1900;
  tm.tm_mon = std::stoi(date.substr(4, 2)) - 1;
  tm.tm_mday = std::stoi(date.substr(6, 2));
  tm.tm_hour = std::stoi(time.substr(0, 2));
  tm.tm_min = std::stoi(time.substr(2, 2));
  tm.tm_sec = std::stoi(time.substr(4, 2));
  if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 || tm.tm_min > 59 ||
      tm.tm_sec > 60)
    return std::nullopt;
  // timegm applies no zone, which keeps the result on the scale of localSeconds.
  return static_cast<int64_t>(timegm(&tm));
}

std::string yuanText(int64_t fen) {
  bool negative = fen < 0;
  // Adding 1 before negating avoids overflow at the smallest int64_t. For -5: -(-4) + 1 = 5,
  // printed as "-0.05".
  uint64_t v = negative ? static_cast<uint64_t>(-(fen + 1)) + 1 : static_cast<uint64_t>(fen);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%s%llu.%02llu", negative ? "-" : "", static_cast<unsigned long long>(v / 100),
                static_cast<unsigned long long>(v % 100));
  return buf;
}

std::optional<SandboxReply> Call::requireSession() {
  const std::string phone = req.attribute("phone");
  const std::string token = req.attribute("token");
  log.sessionChecked = true;
  switch (store.accounts().checkSession(phone, token, now.unixSeconds, settings.sessionIdleSeconds)) {
    case SessionState::Valid:
      sessionMobile = phone;
      return std::nullopt;
    case SessionState::Expired:
      return refuse(codes::kSessionExpired);
    case SessionState::Unknown:
      break;
  }
  return refuse(codes::kNotLoggedIn);
}

std::optional<std::string> Call::openPassword(const std::string& field) {
  const std::string* block = req.find(field);
  if (!block) return std::nullopt;
  auto password = openPasswordBlock(keys.userPasswordPrivate, *block, req.get("transDate"), req.get("transTime"),
                                    req.attribute("phone"));
  // Counts blocks that opened, whether or not the password inside proves right.
  if (password) ++log.blocksOpened;
  return password;
}

namespace {

// "15分钟", "40秒".
std::string durationText(int64_t seconds) {
  // At least one second is shown, even when the lock is just ending.
  if (seconds < 60) return std::to_string(seconds < 1 ? 1 : seconds) + "秒";
  // Rounds up so the user is never told too short a wait: 61 seconds gives 2 minutes, 900 gives
  // 15.
  return std::to_string((seconds + 59) / 60) + "分钟";
}

}  // namespace

std::optional<SandboxReply> Call::checkPassword(const std::string& mobile, const std::string& password) {
  const PasswordTry tried = store.accounts().tryPassword(mobile, password, now.unixSeconds, settings.lockOut);
  switch (tried.outcome) {
    case PasswordTry::Outcome::Right:
      return std::nullopt;
    case PasswordTry::Outcome::Locked:
      return SandboxReply(
          op(), codes::kAccountLocked.code,
          "密码错误次数过多，账户已锁定，请" + durationText(tried.lockedUntil - now.unixSeconds) + "后再试");
    case PasswordTry::Outcome::Wrong:
      break;
  }
  // With the lock-out switched off there is no count of tries to report.
  if (settings.lockOut.failures <= 0) return refuse(codes::kWrongPassword);
  // This wrong try used up the last one, so the full lock time is shown; the Locked case above
  // shows what remains.
  if (tried.left == 0)
    return SandboxReply(op(), codes::kAccountLocked.code,
                        "密码错误次数过多，账户已锁定" + durationText(settings.lockOut.seconds) + "，请稍后再试");
  return SandboxReply(op(), codes::kWrongPassword.code,
                      "密码错误，还可尝试" + std::to_string(tried.left) + "次");
}

std::string Call::newSmsCode() const {
  return settings.fixedSmsCode.empty() ? randomDigits(6) : settings.fixedSmsCode;
}

void OperationTable::add(Operation operation) {
  std::string name = operation.name;
  // Adding a name again replaces the earlier row.
  rows_[name] = std::move(operation);
}

const Operation* OperationTable::find(const std::string& name) const {
  // The pointer refers into the map and stays valid when further names are added.
  auto it = rows_.find(name);
  return it == rows_.end() ? nullptr : &it->second;
}

}  // namespace lumo::sandbox
