#include "sim/sandbox/store/AccountStore.h"

#include "sim/sandbox/SandboxCrypto.h"

namespace lumo::sandbox {

namespace {

constexpr int kSmsTries = 5;

const char* kSchema = R"SQL(
CREATE TABLE IF NOT EXISTS users(
  mobile TEXT PRIMARY KEY, user_name TEXT, real_name TEXT, cert_type TEXT, cert_pid TEXT, email TEXT,
  user_type TEXT, authen_flag TEXT, vip_level TEXT, vip_cert TEXT, remark TEXT, user_identify TEXT,
  referrer TEXT, pw_salt BLOB NOT NULL, pw_hash BLOB NOT NULL, pw_iterations INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS accounts(
  mobile TEXT PRIMARY KEY, available INTEGER NOT NULL, cash_available INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS sessions(
  token_hash TEXT PRIMARY KEY, mobile TEXT NOT NULL, created_at INTEGER NOT NULL, last_used INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS sms_codes(
  mobile TEXT NOT NULL, purpose TEXT NOT NULL, code_hash TEXT NOT NULL, expires_at INTEGER NOT NULL,
  tries INTEGER NOT NULL DEFAULT 0, PRIMARY KEY(mobile, purpose));
)SQL";

std::string smsDigest(const std::string& mobile, const std::string& purpose, const std::string& code) {
  return sha256Hex(mobile + ":" + purpose + ":" + code);
}

}  // namespace

AccountStore::AccountStore(SandboxDb& db) : db_(db) {}

bool AccountStore::migrate(std::string* error) {
  return db_.exec(kSchema, error);
}

std::optional<UserRecord> AccountStore::user(const std::string& mobile) {
  return db_.locked([&](Conn c) -> std::optional<UserRecord> {
    Stmt s(c,
           "SELECT mobile, user_name, real_name, cert_type, cert_pid, email, user_type, authen_flag, vip_level, "
           "vip_cert, remark, user_identify, referrer FROM users WHERE mobile = ?");
    s.bind(mobile);
    if (!s.row()) return std::nullopt;
    UserRecord u;
    u.mobile = s.text(0);
    u.userName = s.text(1);
    u.realName = s.text(2);
    u.certType = s.text(3);
    u.certPid = s.text(4);
    u.email = s.text(5);
    u.userType = s.text(6);
    u.authenFlag = s.text(7);
    u.vipLevel = s.text(8);
    u.vipCert = s.text(9);
    u.remark = s.text(10);
    u.userIdentify = s.text(11);
    u.referrer = s.text(12);
    return u;
  });
}

bool AccountStore::createUser(const UserRecord& u, const std::string& password, int iterations,
                              Balance opening) {
  Bytes salt = randomBytes(16);
  Bytes hash = pbkdf2(password, salt, iterations);
  if (hash.empty()) return false;
  return db_.transaction([&](Conn c) {
    bool inserted =
        Stmt(c,
             "INSERT OR IGNORE INTO users(mobile, user_name, real_name, cert_type, cert_pid, email, user_type, "
             "authen_flag, vip_level, vip_cert, remark, user_identify, referrer, pw_salt, pw_hash, "
             "pw_iterations) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)")
            .bind(u.mobile)
            .bind(u.userName)
            .bind(u.realName)
            .bind(u.certType)
            .bind(u.certPid)
            .bind(u.email)
            .bind(u.userType)
            .bind(u.authenFlag)
            .bind(u.vipLevel)
            .bind(u.vipCert)
            .bind(u.remark)
            .bind(u.userIdentify)
            .bind(u.referrer)
            .bind(salt)
            .bind(hash)
            .bind(iterations)
            .run() &&
        changes(c) == 1;
    return inserted && setBalanceIn(c, u.mobile, opening);
  });
}

bool AccountStore::checkPassword(const std::string& mobile, const std::string& password) {
  Bytes salt, hash;
  int iterations = 0;
  bool found = db_.locked([&](Conn c) {
    Stmt s(c, "SELECT pw_salt, pw_hash, pw_iterations FROM users WHERE mobile = ?");
    s.bind(mobile);
    if (!s.row()) return false;
    salt = s.blob(0);
    hash = s.blob(1);
    iterations = static_cast<int>(s.integer(2));
    return true;
  });
  if (!found || iterations <= 0 || hash.empty()) return false;
  // The slow hash runs outside the lock.
  Bytes given = pbkdf2(password, salt, iterations);
  return constantTimeEquals(std::string(given.begin(), given.end()), std::string(hash.begin(), hash.end()));
}

bool AccountStore::setPassword(const std::string& mobile, const std::string& password, int iterations) {
  Bytes salt = randomBytes(16);
  Bytes hash = pbkdf2(password, salt, iterations);
  if (hash.empty()) return false;
  return db_.locked([&](Conn c) {
    return Stmt(c, "UPDATE users SET pw_salt = ?, pw_hash = ?, pw_iterations = ? WHERE mobile = ?")
               .bind(salt)
               .bind(hash)
               .bind(iterations)
               .bind(mobile)
               .run() &&
           changes(c) == 1;
  });
}

size_t AccountStore::userCount() {
  return db_.locked([&](Conn c) {
    Stmt s(c, "SELECT COUNT(*) FROM users");
    return s.row() ? static_cast<size_t>(s.integer(0)) : size_t{0};
  });
}

std::string AccountStore::createSession(const std::string& mobile, int64_t now) {
  std::string token = randomHex(16, true);
  db_.locked([&](Conn c) {
    // One session per user: a new login ends the earlier one.
    Stmt(c, "DELETE FROM sessions WHERE mobile = ?").bind(mobile).run();
    Stmt(c, "INSERT INTO sessions(token_hash, mobile, created_at, last_used) VALUES(?,?,?,?)")
        .bind(sha256Hex(token))
        .bind(mobile)
        .bind(now)
        .bind(now)
        .run();
  });
  return token;
}

SessionState AccountStore::checkSession(const std::string& mobile, const std::string& token, int64_t now,
                                        int64_t idleSeconds) {
  if (mobile.empty() || token.empty()) return SessionState::Unknown;
  const std::string hash = sha256Hex(token);
  return db_.locked([&](Conn c) {
    Stmt s(c, "SELECT mobile, last_used FROM sessions WHERE token_hash = ?");
    s.bind(hash);
    if (!s.row() || s.text(0) != mobile) return SessionState::Unknown;
    if (idleSeconds > 0 && now - s.integer(1) > idleSeconds) {
      Stmt(c, "DELETE FROM sessions WHERE token_hash = ?").bind(hash).run();
      return SessionState::Expired;
    }
    Stmt(c, "UPDATE sessions SET last_used = ? WHERE token_hash = ?").bind(now).bind(hash).run();
    return SessionState::Valid;
  });
}

void AccountStore::dropSessions(const std::string& mobile) {
  db_.locked([&](Conn c) { Stmt(c, "DELETE FROM sessions WHERE mobile = ?").bind(mobile).run(); });
}

void AccountStore::ageSessions(const std::string& mobile, int64_t since) {
  db_.locked(
      [&](Conn c) { Stmt(c, "UPDATE sessions SET last_used = ? WHERE mobile = ?").bind(since).bind(mobile).run(); });
}

void AccountStore::putSmsCode(const std::string& mobile, const std::string& purpose, const std::string& code,
                              int64_t expiresAt) {
  db_.locked([&](Conn c) {
    Stmt(c, "INSERT OR REPLACE INTO sms_codes(mobile, purpose, code_hash, expires_at, tries) VALUES(?,?,?,?,0)")
        .bind(mobile)
        .bind(purpose)
        .bind(smsDigest(mobile, purpose, code))
        .bind(expiresAt)
        .run();
  });
}

SmsCheck AccountStore::checkSmsCode(const std::string& mobile, const std::string& purpose,
                                    const std::string& code, int64_t now) {
  return db_.locked([&](Conn c) {
    Stmt s(c, "SELECT code_hash, expires_at, tries FROM sms_codes WHERE mobile = ? AND purpose = ?");
    s.bind(mobile).bind(purpose);
    if (!s.row()) return SmsCheck::Missing;
    if (s.integer(1) < now || s.integer(2) >= kSmsTries) return SmsCheck::Missing;
    if (constantTimeEquals(s.text(0), smsDigest(mobile, purpose, code))) return SmsCheck::Ok;
    Stmt(c, "UPDATE sms_codes SET tries = tries + 1 WHERE mobile = ? AND purpose = ?").bind(mobile).bind(purpose).run();
    return SmsCheck::Wrong;
  });
}

void AccountStore::spendSmsCode(const std::string& mobile, const std::string& purpose) {
  db_.locked(
      [&](Conn c) { Stmt(c, "DELETE FROM sms_codes WHERE mobile = ? AND purpose = ?").bind(mobile).bind(purpose).run(); });
}

std::optional<Balance> AccountStore::balance(const std::string& mobile) {
  return db_.locked([&](Conn c) { return balanceIn(c, mobile); });
}

void AccountStore::setBalance(const std::string& mobile, Balance b) {
  db_.locked([&](Conn c) { setBalanceIn(c, mobile, b); });
}

std::optional<Balance> AccountStore::balanceIn(Conn c, const std::string& mobile) {
  Stmt s(c, "SELECT available, cash_available FROM accounts WHERE mobile = ?");
  s.bind(mobile);
  if (!s.row()) return std::nullopt;
  return Balance{s.integer(0), s.integer(1)};
}

bool AccountStore::setBalanceIn(Conn c, const std::string& mobile, Balance b) {
  return Stmt(c, "INSERT OR REPLACE INTO accounts(mobile, available, cash_available) VALUES(?,?,?)")
      .bind(mobile)
      .bind(b.available)
      .bind(b.cashAvailable)
      .run();
}

}  // namespace lumo::sandbox
