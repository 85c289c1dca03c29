/*
 * Keeps users, password hashes, balances, sessions, SMS codes and password lock-outs in the
 * sandbox database. Public methods take the database lock or a transaction themselves; those
 * ending in "In" work on a connection the caller already holds, so that several changes can be
 * made as one. Password hashing is slow and is done before or between locked sections. Session
 * tokens and SMS codes are stored only as hashes. Times are in seconds and come from the caller.
 * migrate() has to succeed before anything else is used.
 */
#include "sim/sandbox/store/AccountStore.h"

#include <algorithm>
#include <optional>

#include "sim/sandbox/SandboxCrypto.h"

namespace lumo::sandbox {

namespace {

// Five wrong codes are allowed; from then on even the right code is refused until the window has
// passed.
constexpr int kSmsTries = 5;
constexpr int64_t kSmsTriesWindow = 3600;  // wrong tries count for an hour from the first

// The key of sms_codes allows one code per number and purpose, so a new code replaces the old one.
// sms_sends is a log of sending times used only for throttling. The first_failed_at column that
// the SMS queries need is not here: migrate() adds it.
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
CREATE TABLE IF NOT EXISTS sms_sends(mobile TEXT NOT NULL, sent_at INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS sms_sends_by_mobile ON sms_sends(mobile, sent_at);
CREATE TABLE IF NOT EXISTS password_failures(
  mobile TEXT PRIMARY KEY, failures INTEGER NOT NULL, locked_until INTEGER NOT NULL DEFAULT 0);
)SQL";

// Number and purpose are part of the hash, so a code stored for one purpose does not match when
// tried for another.
std::string smsDigest(const std::string& mobile, const std::string& purpose, const std::string& code) {
  return sha256Hex(mobile + ":" + purpose + ":" + code);
}

}  // namespace

AccountStore::AccountStore(SandboxDb& db) : db_(db) {}

bool AccountStore::migrate(std::string* error) {
  // The tables have to exist before the column can be added, and both steps can be repeated on a
  // database that already has them.
  return db_.exec(kSchema, error) &&
         db_.ensureColumn("sms_codes", "first_failed_at", "INTEGER NOT NULL DEFAULT 0");
}

std::optional<UserRecord> AccountStore::user(const std::string& mobile) {
  return db_.locked([&](Conn c) -> std::optional<UserRecord> {
    // The columns are read by position below, so a change to this list has to be made in both
    // places. Password salt and hash are left out and do not reach the record.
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

// Touches no database, so callers can run it before taking the lock. The salt is new each time, so
// equal passwords give different hashes. The iteration count travels with the hash, which keeps
// older hashes checkable after the count is changed.
AccountStore::PasswordHash AccountStore::hashPassword(const std::string& password, int iterations) {
  PasswordHash h;
  h.salt = randomBytes(16);
  h.hash = pbkdf2(password, h.salt, iterations);
  h.iterations = iterations;
  return h;
}

bool AccountStore::createUser(const UserRecord& u, const std::string& password, int iterations,
                              Balance opening) {
  // Hashed before the transaction begins, so other users of the database do not wait for it.
  PasswordHash h = hashPassword(password, iterations);
  return db_.transaction([&](Conn c) { return createUserIn(c, u, h, opening); });
}

bool AccountStore::createUserIn(Conn c, const UserRecord& u, const PasswordHash& h, Balance opening) {
  // An empty hash means that hashing failed. checkPassword() refuses such a row anyway, so the
  // user could never log in.
  if (h.hash.empty()) return false;
  // OR IGNORE makes a number that is already taken succeed without inserting, so changes() has to
  // be 1 to know that the user is new.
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
          .bind(h.salt)
          .bind(h.hash)
          .bind(h.iterations)
          .run() &&
      changes(c) == 1;
  // Only reached for a new user. setBalanceIn() replaces the row, so running it for a duplicate
  // would reset the balance of the existing account.
  return inserted && setBalanceIn(c, u.mobile, opening);
}

// Neither counts failures nor looks at a lock-out; tryPassword() adds that around it.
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
  // An unknown number or a row without a usable hash is refused without hashing.
  if (!found || iterations <= 0 || hash.empty()) return false;
  // The slow hash runs outside the lock.
  Bytes given = pbkdf2(password, salt, iterations);
  return constantTimeEquals(std::string(given.begin(), given.end()), std::string(hash.begin(), hash.end()));
}

bool AccountStore::setPassword(const std::string& mobile, const std::string& password, int iterations) {
  PasswordHash h = hashPassword(password, iterations);
  return db_.locked([&](Conn c) { return setPasswordIn(c, mobile, h); });
}

// False for an unknown number, where the update succeeds but changes no row. Sessions and the
// count of wrong passwords are left alone; dropSessions() and clearWrongPasswords() are separate
// calls.
bool AccountStore::setPasswordIn(Conn c, const std::string& mobile, const PasswordHash& h) {
  if (h.hash.empty()) return false;
  return Stmt(c, "UPDATE users SET pw_salt = ?, pw_hash = ?, pw_iterations = ? WHERE mobile = ?")
             .bind(h.salt)
             .bind(h.hash)
             .bind(h.iterations)
             .bind(mobile)
             .run() &&
         changes(c) == 1;
}

size_t AccountStore::userCount() {
  return db_.locked([&](Conn c) {
    Stmt s(c, "SELECT COUNT(*) FROM users");
    return s.row() ? static_cast<size_t>(s.integer(0)) : size_t{0};
  });
}

// The returned token is the only plain copy: the table holds its hash, so it cannot be read back
// later.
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

namespace {

// When the session of this token hash was last used, if it is the mobile number's.
std::optional<int64_t> sessionLastUsed(Conn c, const std::string& mobile, const std::string& hash) {
  Stmt s(c, "SELECT mobile, last_used FROM sessions WHERE token_hash = ?");
  s.bind(hash);
  // A token that belongs to another number is treated just like one that does not exist.
  if (!s.row() || s.text(0) != mobile) return std::nullopt;
  return s.integer(1);
}

}  // namespace

// Each valid check sets last_used to now, so a session lasts as long as it is used at least once
// per idle period. Use sessionLive() to look without prolonging it.
SessionState AccountStore::checkSession(const std::string& mobile, const std::string& token, int64_t now,
                                        int64_t idleSeconds) {
  if (mobile.empty() || token.empty()) return SessionState::Unknown;
  const std::string hash = sha256Hex(token);
  return db_.locked([&](Conn c) {
    const auto lastUsed = sessionLastUsed(c, mobile, hash);
    if (!lastUsed) return SessionState::Unknown;
    // Exactly idleSeconds is still valid: with 600 and a last use at 1000, the session is good at
    // 1600 and expired at 1601. Zero or less turns expiry off. The row is deleted, so Expired is
    // reported once and the next check says Unknown.
    if (idleSeconds > 0 && now - *lastUsed > idleSeconds) {
      Stmt(c, "DELETE FROM sessions WHERE token_hash = ?").bind(hash).run();
      return SessionState::Expired;
    }
    Stmt(c, "UPDATE sessions SET last_used = ? WHERE token_hash = ?").bind(now).bind(hash).run();
    return SessionState::Valid;
  });
}

// Applies the same idle rule as checkSession() but writes nothing: last_used stays and an expired
// row is not removed.
bool AccountStore::sessionLive(const std::string& mobile, const std::string& token, int64_t now,
                               int64_t idleSeconds) {
  if (mobile.empty() || token.empty()) return false;
  const std::string hash = sha256Hex(token);
  return db_.locked([&](Conn c) {
    const auto lastUsed = sessionLastUsed(c, mobile, hash);
    return lastUsed && (idleSeconds <= 0 || now - *lastUsed <= idleSeconds);
  });
}

void AccountStore::dropSessions(const std::string& mobile) {
  db_.locked([&](Conn c) { Stmt(c, "DELETE FROM sessions WHERE mobile = ?").bind(mobile).run(); });
}

// Sets last_used to `since`; a time far enough back makes the next checkSession() report Expired.
void AccountStore::ageSessions(const std::string& mobile, int64_t since) {
  db_.locked(
      [&](Conn c) { Stmt(c, "UPDATE sessions SET last_used = ? WHERE mobile = ?").bind(since).bind(mobile).run(); });
}

bool AccountStore::putSmsCode(const std::string& mobile, const std::string& purpose, const std::string& code,
                              int64_t now, int64_t lifetimeSeconds, SmsThrottle throttle, int64_t* waitSeconds) {
  int64_t wait = 0;
  bool sent = db_.transaction([&](Conn c) {
    Stmt last(c, "SELECT MAX(sent_at), COUNT(*) FROM sms_sends WHERE mobile = ? AND sent_at > ?");
    last.bind(mobile).bind(now - 3600);
    // MAX() without GROUP BY returns a row even when nothing matches, with a null in it, so the
    // null tells that nothing was sent in the past hour.
    if (last.row() && !last.isNull(0)) {
      int64_t lastSent = last.integer(0);
      // With an interval of 60, a code sent at 1000 and now at 1020, the wait is 60 - 20 = 40
      // seconds.
      if (throttle.intervalSeconds > 0 && now - lastSent < throttle.intervalSeconds)
        wait = throttle.intervalSeconds - (now - lastSent);
      // Finds the send that has to leave the one-hour window before another is allowed. With a
      // limit of 5 and 5 sends the offset is 0: if the oldest was at 1000 and now is 2000, the
      // wait is 1000 + 3600 - 2000 = 2600. With 7 sends the offset is 2, because three have to
      // leave to get below 5. The longer of the two waits wins.
      if (throttle.perHour > 0 && last.integer(1) >= throttle.perHour) {
        Stmt oldest(c, "SELECT sent_at FROM sms_sends WHERE mobile = ? AND sent_at > ? ORDER BY sent_at LIMIT 1 OFFSET ?");
        oldest.bind(mobile).bind(now - 3600).bind(last.integer(1) - throttle.perHour);
        wait = std::max<int64_t>(wait, oldest.row() ? oldest.integer(0) + 3600 - now : 3600);
      }
    }
    // Refused before anything is written, so a refused request does not count as a send and the
    // earlier code stays usable.
    if (wait > 0) return false;
    // A new code keeps the count of wrong tries, unless the first of them is an hour old.
    return Stmt(c, "DELETE FROM sms_sends WHERE mobile = ? AND sent_at <= ?").bind(mobile).bind(now - 3600).run() &&
           Stmt(c, "INSERT INTO sms_sends(mobile, sent_at) VALUES(?,?)").bind(mobile).bind(now).run() &&
           Stmt(c,
                "INSERT INTO sms_codes(mobile, purpose, code_hash, expires_at, tries, first_failed_at) "
                "VALUES(?,?,?,?,0,0) ON CONFLICT(mobile, purpose) DO UPDATE SET code_hash = excluded.code_hash, "
                "expires_at = excluded.expires_at, "
                "tries = CASE WHEN first_failed_at <= ? THEN 0 ELSE tries END, "
                "first_failed_at = CASE WHEN first_failed_at <= ? THEN 0 ELSE first_failed_at END")
               .bind(mobile)
               .bind(purpose)
               .bind(smsDigest(mobile, purpose, code))
               .bind(now + lifetimeSeconds)
               .bind(now - kSmsTriesWindow)
               .bind(now - kSmsTriesWindow)
               .run();
  });
  // Never below 1, even after a success or a database failure, so the value means something only
  // when the method returns false.
  if (waitSeconds) *waitSeconds = std::max<int64_t>(wait, 1);
  return sent;
}

// Checking the code, using it up and running `effect` share one transaction. `effect` gets the
// open connection and should work on that one, through the methods ending in "In".
SmsCheck AccountStore::useSmsCode(const SmsUse& use, const std::function<bool(Conn)>& effect) {
  SmsCheck out = SmsCheck::Missing;
  db_.transaction([&](Conn c) {
    Stmt s(c, "SELECT code_hash, expires_at, tries, first_failed_at FROM sms_codes WHERE mobile = ? AND purpose = ?");
    s.bind(use.mobile).bind(use.purpose);
    if (!s.row()) return false;
    // A first failure an hour old or more no longer counts. After five wrong codes beginning at
    // 1000, codes are refused until 4600, when 1000 > 4600 - 3600 turns false.
    bool triesCount = s.integer(3) > use.now - kSmsTriesWindow;
    // Expired and blocked codes both give Missing, the same as no code at all. A code is still
    // good in the second it expires.
    if (s.integer(1) < use.now || (triesCount && s.integer(2) >= kSmsTries)) return false;
    if (!constantTimeEquals(s.text(0), smsDigest(use.mobile, use.purpose, use.code))) {
      out = SmsCheck::Wrong;
      // The update has to be kept although the code was wrong, so its own success is returned and
      // not false. Both CASEs see the row's old values: inside the window the count goes up and
      // the start stays, outside it the count becomes 1 and the start becomes now.
      return Stmt(c,
                  "UPDATE sms_codes SET tries = CASE WHEN first_failed_at > ? THEN tries + 1 ELSE 1 END, "
                  "first_failed_at = CASE WHEN first_failed_at > ? THEN first_failed_at ELSE ? END "
                  "WHERE mobile = ? AND purpose = ?")
          .bind(use.now - kSmsTriesWindow)
          .bind(use.now - kSmsTriesWindow)
          .bind(use.now)
          .bind(use.mobile)
          .bind(use.purpose)
          .run();
    }
    // Ok speaks of the code alone and is returned whatever `effect` returns, so a caller that
    // needs the effect's outcome has to record it itself.
    out = SmsCheck::Ok;
    return Stmt(c, "DELETE FROM sms_codes WHERE mobile = ? AND purpose = ?").bind(use.mobile).bind(use.purpose).run() &&
           (!effect || effect(c));
  });
  return out;
}

PasswordTry AccountStore::tryPassword(const std::string& mobile, const std::string& password, int64_t now,
                                      LockOut rule) {
  PasswordTry out;
  // Zero or less turns lock-outs off: nothing is read or written, and `left` is a fixed 1.
  if (rule.failures <= 0) {
    out.outcome = checkPassword(mobile, password) ? PasswordTry::Outcome::Right : PasswordTry::Outcome::Wrong;
    out.left = 1;
    return out;
  }
  // Held until the method returns, so tries for one number run one after another. Otherwise
  // parallel tries could all read the same count and together exceed the limit. Different numbers
  // may share a stripe and then wait for each other. The stripe is taken before the database lock.
  std::lock_guard<std::mutex> serial(passwordStripes_[std::hash<std::string>{}(mobile) % passwordStripes_.size()]);
  int64_t failures = 0, lockedUntil = 0;
  db_.locked([&](Conn c) {
    Stmt s(c, "SELECT failures, locked_until FROM password_failures WHERE mobile = ?");
    s.bind(mobile);
    if (!s.row()) return false;
    failures = s.integer(0);
    lockedUntil = s.integer(1);
    return true;
  });
  // The password is not looked at during a lock-out, so the right one is refused too and further
  // tries do not prolong it.
  if (lockedUntil > now) {
    out.outcome = PasswordTry::Outcome::Locked;
    out.lockedUntil = lockedUntil;
    return out;
  }
  if (lockedUntil > 0) failures = 0;  // a lock-out that has ended: counting starts again
  // The slow hash runs outside the database lock, under this account's stripe only.
  if (checkPassword(mobile, password)) {
    out.outcome = PasswordTry::Outcome::Right;
    clearWrongPasswords(mobile);
    return out;
  }
  out.outcome = PasswordTry::Outcome::Wrong;
  // With a limit of 3, the first wrong try leaves 2 and the third leaves 0 and locks until now +
  // rule.seconds. Without a lock-out the count does not fade with time; a right password clears
  // it. Unknown numbers are counted as well.
  ++failures;
  const bool locks = failures >= rule.failures;
  out.left = locks ? 0 : static_cast<int>(rule.failures - failures);
  db_.locked([&](Conn c) {
    return Stmt(c, "INSERT OR REPLACE INTO password_failures(mobile, failures, locked_until) VALUES(?,?,?)")
        .bind(mobile)
        .bind(failures)
        .bind(locks ? now + rule.seconds : int64_t{0})
        .run();
  });
  return out;
}

// Removes count and lock-out together, since both are in the one row.
void AccountStore::clearWrongPasswords(const std::string& mobile) {
  db_.locked([&](Conn c) { Stmt(c, "DELETE FROM password_failures WHERE mobile = ?").bind(mobile).run(); });
}

std::optional<Balance> AccountStore::balance(const std::string& mobile) {
  return db_.locked([&](Conn c) { return balanceIn(c, mobile); });
}

void AccountStore::setBalance(const std::string& mobile, Balance b) {
  db_.locked([&](Conn c) { setBalanceIn(c, mobile, b); });
}

// Nullopt means that there is no account row, which is not the same as a balance of zero.
std::optional<Balance> AccountStore::balanceIn(Conn c, const std::string& mobile) {
  Stmt s(c, "SELECT available, cash_available FROM accounts WHERE mobile = ?");
  s.bind(mobile);
  if (!s.row()) return std::nullopt;
  return Balance{s.integer(0), s.integer(1)};
}

// Writes both amounts and creates the row if needed. To change a balance by some amount, read it
// with balanceIn() and write it here within the same transaction, or a change made in between is
// lost.
bool AccountStore::setBalanceIn(Conn c, const std::string& mobile, Balance b) {
  return Stmt(c, "INSERT OR REPLACE INTO accounts(mobile, available, cash_available) VALUES(?,?,?)")
      .bind(mobile)
      .bind(b.available)
      .bind(b.cashAvailable)
      .run();
}

}  // namespace lumo::sandbox
