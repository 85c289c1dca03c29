/*
 * Stores users, sessions, SMS codes, balances, orders and payments through one SQLite connection.
 * SandboxStore::open prepares the file and schema, and after that each public method locks mutex_
 * and runs its SQL through a short-lived Stmt. Since mutex_ is not recursive, methods that already
 * hold it share code through the helpers ending in Locked, never through another public method. An
 * order goes from nextOrderId to createOrder and then to one of the two pay methods, which change
 * the order, payment and trade rows in a single Transaction.
 */
#include "sim/sandbox/SandboxStore.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "sim/sandbox/SandboxCrypto.h"

namespace lumo::sandbox {

namespace {

// Wrong guesses allowed per stored code. checkSmsCode stops accepting a code, even the right one,
// once its counter reaches this value.
constexpr int kSmsTries = 5;

// Runs at every open, so each statement uses IF NOT EXISTS. That also means an edited column here
// does not reach a database whose table already exists. The primary keys carry rules that the
// methods rely on: one account per mobile, one SMS code per mobile and purpose, one signature per
// order.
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
CREATE TABLE IF NOT EXISTS orders(
  order_id TEXT PRIMARY KEY, mobile TEXT NOT NULL, merchant_id TEXT, product_id TEXT,
  order_amount INTEGER NOT NULL, real_amount INTEGER NOT NULL, order_desc TEXT, order_remark TEXT,
  status TEXT NOT NULL, pay_type TEXT, created_at INTEGER NOT NULL, paid_at INTEGER);
CREATE TABLE IF NOT EXISTS payments(
  id INTEGER PRIMARY KEY AUTOINCREMENT, order_id TEXT NOT NULL, mobile TEXT NOT NULL, pay_type TEXT NOT NULL,
  amount INTEGER NOT NULL, trans_log_no TEXT, card_format TEXT, card_digest TEXT, reference_no TEXT,
  created_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS trades(
  id INTEGER PRIMARY KEY AUTOINCREMENT, mobile TEXT NOT NULL, trans_name TEXT, status TEXT, pay_tag INTEGER,
  amount INTEGER, balance INTEGER, local_date TEXT, local_time TEXT, account TEXT, pay_type TEXT,
  mobile2 TEXT, account2 TEXT, fee INTEGER, order_id TEXT);
CREATE TABLE IF NOT EXISTS signatures(
  order_id TEXT PRIMARY KEY, mobile TEXT NOT NULL, png BLOB NOT NULL, created_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS notices(
  notice_code TEXT PRIMARY KEY, type TEXT NOT NULL, mobile TEXT NOT NULL DEFAULT '', title TEXT, content TEXT,
  effect_time TEXT);
CREATE TABLE IF NOT EXISTS help_texts(instr_code TEXT PRIMARY KEY, content TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS client_versions(
  version TEXT PRIMARY KEY, must TEXT, update_url TEXT, notes TEXT, released_at INTEGER);
CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
)SQL";

// One prepared statement with bound values; finalised on scope exit.
class Stmt {
 public:
  // A failed prepare leaves ok_ false. The bind calls then do nothing and row() and run() return
  // false, so a chained call needs only its final result checked.
  Stmt(sqlite3* db, const char* sql) { ok_ = sqlite3_prepare_v2(db, sql, -1, &s_, nullptr) == SQLITE_OK; }
  // Finalising a null statement is a harmless no-op, so this also covers a failed prepare.
  ~Stmt() { sqlite3_finalize(s_); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  // Each bind call fills the next placeholder, so the calls must follow the order of the question
  // marks in the SQL. SQLITE_TRANSIENT makes SQLite copy the bytes, which lets callers pass
  // temporaries such as the result of sha256Hex.
  Stmt& bind(const std::string& v) {
    if (ok_) sqlite3_bind_text(s_, ++index_, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Stmt& bind(const char* v) { return bind(std::string(v)); }
  Stmt& bind(int64_t v) {
    if (ok_) sqlite3_bind_int64(s_, ++index_, v);
    return *this;
  }
  Stmt& bind(int v) { return bind(static_cast<int64_t>(v)); }
  Stmt& bind(const Bytes& v) {
    if (ok_) sqlite3_bind_blob(s_, ++index_, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  // True while a row is available.
  bool row() { return ok_ && sqlite3_step(s_) == SQLITE_ROW; }
  // Runs to completion; true on success.
  bool run() {
    if (!ok_) return false;
    // A single step is enough, because an INSERT, UPDATE or DELETE without returned rows finishes
    // in its first step.
    int rc = sqlite3_step(s_);
    return rc == SQLITE_DONE || rc == SQLITE_ROW;
  }
  // Valid only after row() has returned true. Columns count from 0, and SQL NULL becomes an empty
  // string, as with pay_type on an unpaid order.
  std::string text(int col) {
    const unsigned char* t = sqlite3_column_text(s_, col);
    return t ? std::string(reinterpret_cast<const char*>(t),
                           static_cast<size_t>(sqlite3_column_bytes(s_, col)))
             : std::string();
  }
  int64_t integer(int col) { return sqlite3_column_int64(s_, col); }
  // Copies the bytes out, since SQLite's pointer dies with the next step or the finalise. NULL and
  // zero-length blobs both come back empty.
  Bytes blob(int col) {
    const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(s_, col));
    int n = sqlite3_column_bytes(s_, col);
    return p ? Bytes(p, p + n) : Bytes();
  }

 private:
  sqlite3_stmt* s_ = nullptr;
  bool ok_ = false;
  // Number of placeholders bound so far. It is incremented before use because SQLite counts
  // parameters from 1.
  int index_ = 0;
};

// BEGIN IMMEDIATE ... COMMIT, rolled back unless committed.
class Transaction {
 public:
  explicit Transaction(sqlite3* db) : db_(db) {
    // IMMEDIATE takes the write lock up front, so what is read inside the transaction cannot be
    // changed by another connection before the commit.
    active_ = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  ~Transaction() {
    if (active_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  bool active() const { return active_; }
  bool commit() {
    if (!active_) return false;
    // Cleared first so that the destructor does not issue a ROLLBACK after the COMMIT.
    active_ = false;
    return sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  }

 private:
  sqlite3* db_;
  bool active_ = false;
};

// Packs a version's notes into one text column. Newline is the separator, so a note that contains
// one comes back from splitLines as two.
std::string joinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) {
    if (!out.empty()) out += '\n';
    out += l;
  }
  return out;
}

// Counterpart of joinLines. Empty text gives an empty list, an empty line in the middle is kept,
// and a trailing newline adds no extra entry: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(pos, end - pos));
    // Steps over the newline. After the last line this lands past the end of the text, which ends
    // the loop.
    pos = end + 1;
  }
  return out;
}

// Reads by position, so the numbers must match the column order of the SELECT in trades(). A
// column added in one place has to be added in the other.
TradeRecord readTrade(Stmt& s) {
  TradeRecord t;
  t.transName = s.text(0);
  t.status = s.text(1);
  t.payTag = static_cast<int>(s.integer(2));
  t.amount = s.integer(3);
  t.balance = s.integer(4);
  t.localDate = s.text(5);
  t.localTime = s.text(6);
  t.account = s.text(7);
  t.payType = s.text(8);
  t.mobile2 = s.text(9);
  t.account2 = s.text(10);
  t.fee = s.integer(11);
  t.orderId = s.text(12);
  return t;
}

// The caller must hold mutex_. It takes the raw connection and opens no transaction of its own, so
// the pay methods can run it inside theirs and have the trade row rolled back with the rest.
bool insertTrade(sqlite3* db, const std::string& mobile, const TradeRecord& t) {
  return Stmt(db,
              "INSERT INTO trades(mobile, trans_name, status, pay_tag, amount, balance, local_date, "
              "local_time, "
              "account, pay_type, mobile2, account2, fee, order_id) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?)")
      .bind(mobile)
      .bind(t.transName)
      .bind(t.status)
      .bind(t.payTag)
      .bind(t.amount)
      .bind(t.balance)
      .bind(t.localDate)
      .bind(t.localTime)
      .bind(t.account)
      .bind(t.payType)
      .bind(t.mobile2)
      .bind(t.account2)
      .bind(t.fee)
      .bind(t.orderId)
      .run();
}

}  // namespace

// Returns null on failure and fills error if the caller passed one. No lock is taken, as no other
// thread can know the store yet.
std::unique_ptr<SandboxStore> SandboxStore::open(const std::string& path, std::string* error) {
  // Create the file with owner-only access before SQLite opens it; its journals follow its mode.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (error) *error = "cannot create " + path;
    return nullptr;
  }
  ::fchmod(fd, 0600);
  ::close(fd);
  sqlite3* db = nullptr;
  // SQLITE_OPEN_CREATE is left out because the file exists by now; SQLite treats an empty file as
  // a new database.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr) !=
      SQLITE_OK) {
    // SQLite usually hands back a handle even when opening fails. It holds the message and still
    // has to be closed, so the message is copied first.
    if (error) *error = db ? sqlite3_errmsg(db) : "cannot open database";
    sqlite3_close(db);
    return nullptr;
  }
  // Waits up to five seconds for a lock held by another connection before a statement fails as
  // busy.
  sqlite3_busy_timeout(db, 5000);
  // From here the store owns the handle, so the early return below closes it through the
  // destructor. The constructor is private, which rules out make_unique.
  std::unique_ptr<SandboxStore> store(new SandboxStore(db));
  if (!store->exec("PRAGMA foreign_keys=ON") || !store->exec(kSchema)) {
    if (error) *error = sqlite3_errmsg(db);
    return nullptr;
  }
  return store;
}

SandboxStore::SandboxStore(sqlite3* db) : db_(db) {}
SandboxStore::~SandboxStore() {
  // Closing succeeds only when no statement is left open, which holds because each Stmt lives
  // within one method call.
  sqlite3_close(db_);
}

// Runs several statements separated by semicolons, as kSchema needs; a Stmt would prepare only the
// first. Rows are discarded.
bool SandboxStore::exec(const char* sql) {
  return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

std::optional<UserRecord> SandboxStore::user(const std::string& mobile) {
  std::lock_guard lock(mutex_);
  Stmt s(
      db_,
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
}

// Adds the user and the opening balance together or not at all. Any early return after the
// transaction starts rolls it back.
bool SandboxStore::createUser(const UserRecord& u, const std::string& password, int iterations,
                              Balance opening) {
  Bytes salt = randomBytes(16);
  // Hashing is slow on purpose, so it happens before the lock is taken and does not hold up other
  // callers.
  Bytes hash = pbkdf2(password, salt, iterations);
  if (hash.empty()) return false;
  std::lock_guard lock(mutex_);
  Transaction tx(db_);
  if (!tx.active()) return false;
  bool inserted =
      Stmt(db_,
           "INSERT OR IGNORE INTO users(mobile, user_name, real_name, cert_type, cert_pid, email, user_type, "
           "authen_flag, vip_level, vip_cert, remark, user_identify, referrer, pw_salt, pw_hash, "
           "pw_iterations) "
           "VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)")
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
      sqlite3_changes(db_) == 1;
  if (!inserted) return false;
  // REPLACE rather than a plain INSERT, because setBalance can have created an account row for
  // this number before the user existed.
  if (!Stmt(db_, "INSERT OR REPLACE INTO accounts(mobile, available, cash_available) VALUES(?,?,?)")
           .bind(u.mobile)
           .bind(opening.available)
           .bind(opening.cashAvailable)
           .run())
    return false;
  return tx.commit();
}

// Derives a hash from the given password with the stored salt and iteration count, then compares.
// As the count is kept per user, a new default leaves older passwords checkable. The lock covers
// only the read, not the slow derivation.
bool SandboxStore::checkPassword(const std::string& mobile, const std::string& password) {
  Bytes salt, hash;
  int iterations = 0;
  {
    std::lock_guard lock(mutex_);
    Stmt s(db_, "SELECT pw_salt, pw_hash, pw_iterations FROM users WHERE mobile = ?");
    s.bind(mobile);
    if (!s.row()) return false;
    salt = s.blob(0);
    hash = s.blob(1);
    iterations = static_cast<int>(s.integer(2));
  }
  // An empty stored hash must never reach the comparison, where an empty derived hash could match
  // it.
  if (iterations <= 0 || hash.empty()) return false;
  Bytes given = pbkdf2(password, salt, iterations);
  return constantTimeEquals(std::string(given.begin(), given.end()), std::string(hash.begin(), hash.end()));
}

// Uses a fresh salt for each change. The final change count makes the result false when no user
// has this mobile, since an UPDATE that matches no row still succeeds.
bool SandboxStore::setPassword(const std::string& mobile, const std::string& password, int iterations) {
  Bytes salt = randomBytes(16);
  Bytes hash = pbkdf2(password, salt, iterations);
  if (hash.empty()) return false;
  std::lock_guard lock(mutex_);
  return Stmt(db_, "UPDATE users SET pw_salt = ?, pw_hash = ?, pw_iterations = ? WHERE mobile = ?")
             .bind(salt)
             .bind(hash)
             .bind(iterations)
             .bind(mobile)
             .run() &&
         sqlite3_changes(db_) == 1;
}

size_t SandboxStore::userCount() {
  std::lock_guard lock(mutex_);
  Stmt s(db_, "SELECT COUNT(*) FROM users");
  return s.row() ? static_cast<size_t>(s.integer(0)) : 0;
}

// Returns the plain token, which is not stored; only its hash is, so the token cannot be read back
// later.
std::string SandboxStore::createSession(const std::string& mobile, int64_t now) {
  std::string token = randomHex(16, true);
  std::lock_guard lock(mutex_);
  // One session per user: a new login ends the earlier one.
  Stmt(db_, "DELETE FROM sessions WHERE mobile = ?").bind(mobile).run();
  Stmt(db_, "INSERT INTO sessions(token_hash, mobile, created_at, last_used) VALUES(?,?,?,?)")
      .bind(sha256Hex(token))
      .bind(mobile)
      .bind(now)
      .bind(now)
      .run();
  return token;
}

// A valid check also restarts the idle period by moving last_used to now. An expired session is
// deleted, so the same token gives Expired once and Unknown afterwards.
SessionState SandboxStore::checkSession(const std::string& mobile, const std::string& token, int64_t now,
                                        int64_t idleSeconds) {
  if (mobile.empty() || token.empty()) return SessionState::Unknown;
  std::lock_guard lock(mutex_);
  const std::string hash = sha256Hex(token);
  Stmt s(db_, "SELECT mobile, last_used FROM sessions WHERE token_hash = ?");
  s.bind(hash);
  // A token that belongs to another mobile is reported like a missing one, and that session is
  // left untouched.
  if (!s.row() || s.text(0) != mobile) return SessionState::Unknown;
  // Zero or a negative idleSeconds turns expiry off. With a limit of 600 and last use at 1000, the
  // session is still valid at 1600 and expires at 1601.
  if (idleSeconds > 0 && now - s.integer(1) > idleSeconds) {
    Stmt(db_, "DELETE FROM sessions WHERE token_hash = ?").bind(hash).run();
    return SessionState::Expired;
  }
  Stmt(db_, "UPDATE sessions SET last_used = ? WHERE token_hash = ?").bind(now).bind(hash).run();
  return SessionState::Valid;
}

void SandboxStore::dropSessions(const std::string& mobile) {
  std::lock_guard lock(mutex_);
  Stmt(db_, "DELETE FROM sessions WHERE mobile = ?").bind(mobile).run();
}

void SandboxStore::ageSessions(const std::string& mobile, int64_t since) {
  std::lock_guard lock(mutex_);
  Stmt(db_, "UPDATE sessions SET last_used = ? WHERE mobile = ?").bind(since).bind(mobile).run();
}

// A new code replaces the earlier one for the same mobile and purpose and sets tries back to 0.
void SandboxStore::putSmsCode(const std::string& mobile, const std::string& purpose, const std::string& code,
                              int64_t expiresAt) {
  std::lock_guard lock(mutex_);
  Stmt(db_,
       "INSERT OR REPLACE INTO sms_codes(mobile, purpose, code_hash, expires_at, tries) VALUES(?,?,?,?,0)")
      .bind(mobile)
      .bind(purpose)
      .bind(sha256Hex(mobile + ":" + purpose + ":" + code))
      .bind(expiresAt)
      .run();
}

// Ok does not consume the code: it keeps matching until spendSmsCode deletes it or it expires.
// This lets a caller spend it only after its own work has succeeded.
SmsCheck SandboxStore::checkSmsCode(const std::string& mobile, const std::string& purpose,
                                    const std::string& code, int64_t now) {
  std::lock_guard lock(mutex_);
  Stmt s(db_, "SELECT code_hash, expires_at, tries FROM sms_codes WHERE mobile = ? AND purpose = ?");
  s.bind(mobile).bind(purpose);
  if (!s.row()) return SmsCheck::Missing;
  // The code still works in the second equal to expires_at. After the fifth wrong guess tries is
  // 5, so a sixth attempt gets Missing even with the right code.
  if (s.integer(1) < now || s.integer(2) >= kSmsTries) return SmsCheck::Missing;
  if (constantTimeEquals(s.text(0), sha256Hex(mobile + ":" + purpose + ":" + code))) return SmsCheck::Ok;
  Stmt(db_, "UPDATE sms_codes SET tries = tries + 1 WHERE mobile = ? AND purpose = ?")
      .bind(mobile)
      .bind(purpose)
      .run();
  return SmsCheck::Wrong;
}

void SandboxStore::spendSmsCode(const std::string& mobile, const std::string& purpose) {
  std::lock_guard lock(mutex_);
  Stmt(db_, "DELETE FROM sms_codes WHERE mobile = ? AND purpose = ?").bind(mobile).bind(purpose).run();
}

// An absent account gives nullopt, which callers can tell apart from a balance of zero.
std::optional<Balance> SandboxStore::balance(const std::string& mobile) {
  std::lock_guard lock(mutex_);
  Stmt s(db_, "SELECT available, cash_available FROM accounts WHERE mobile = ?");
  s.bind(mobile);
  if (!s.row()) return std::nullopt;
  return Balance{s.integer(0), s.integer(1)};
}

// Overwrites both amounts, and creates the account row if there is none.
void SandboxStore::setBalance(const std::string& mobile, Balance b) {
  std::lock_guard lock(mutex_);
  Stmt(db_, "INSERT OR REPLACE INTO accounts(mobile, available, cash_available) VALUES(?,?,?)")
      .bind(mobile)
      .bind(b.available)
      .bind(b.cashAvailable)
      .run();
}

// Joins the prefix with a six-digit serial. The counter is read and written under one lock, so two
// threads cannot draw the same number. With nothing stored yet, atoll of the empty string is 0 and
// the first tail is "000001".
std::string SandboxStore::nextOrderId(const std::string& datePrefix) {
  std::lock_guard lock(mutex_);
  int64_t serial = std::atoll(metaLocked("orderSerial").c_str()) + 1;
  setMetaLocked("orderSerial", std::to_string(serial));
  char tail[16];
  // The stored serial keeps growing while the tail stays six digits wide: 1000001 gives "000001".
  std::snprintf(tail, sizeof tail, "%06lld", static_cast<long long>(serial % 1000000));
  return datePrefix + tail;
}

// Status is always written as 'new', whatever the record holds, and its payType is not stored. A
// duplicate order_id breaks the primary key and returns false, leaving the existing order as it
// was.
bool SandboxStore::createOrder(const OrderRecord& o, int64_t now) {
  std::lock_guard lock(mutex_);
  return Stmt(db_,
              "INSERT INTO orders(order_id, mobile, merchant_id, product_id, order_amount, real_amount, "
              "order_desc, "
              "order_remark, status, created_at) VALUES(?,?,?,?,?,?,?,?,'new',?)")
      .bind(o.orderId)
      .bind(o.mobile)
      .bind(o.merchantId)
      .bind(o.productId)
      .bind(o.orderAmount)
      .bind(o.realAmount)
      .bind(o.orderDesc)
      .bind(o.orderRemark)
      .bind(now)
      .run();
}

// Counting signature rows tells whether one exists without loading the image. order_id is the key
// there, so the count is 0 or 1.
std::optional<OrderRecord> SandboxStore::order(const std::string& orderId) {
  std::lock_guard lock(mutex_);
  Stmt s(db_,
         "SELECT order_id, mobile, merchant_id, product_id, order_amount, real_amount, order_desc, "
         "order_remark, "
         "status, pay_type, (SELECT COUNT(*) FROM signatures g WHERE g.order_id = o.order_id) "
         "FROM orders o WHERE order_id = ?");
  s.bind(orderId);
  if (!s.row()) return std::nullopt;
  OrderRecord o;
  o.orderId = s.text(0);
  o.mobile = s.text(1);
  o.merchantId = s.text(2);
  o.productId = s.text(3);
  o.orderAmount = s.integer(4);
  o.realAmount = s.integer(5);
  o.orderDesc = s.text(6);
  o.orderRemark = s.text(7);
  o.status = s.text(8);
  o.payType = s.text(9);
  o.hasSignature = s.integer(10) > 0;
  return o;
}

// Paid here means only that the order may be paid; nothing is written. Run it inside the caller's
// transaction so that the answer still holds when the updates follow. Ownership is tested before
// status and amount, so another user learns neither.
PayOutcome SandboxStore::checkOrderLocked(const std::string& orderId, const std::string& mobile,
                                          int64_t amount) {
  Stmt s(db_, "SELECT mobile, order_amount, status FROM orders WHERE order_id = ?");
  s.bind(orderId);
  if (!s.row()) return PayOutcome::NoOrder;
  if (s.text(0) != mobile) return PayOutcome::NotYours;
  // Any status other than "new" blocks payment, which is what prevents charging an order twice.
  if (s.text(2) != "new") return PayOutcome::AlreadyPaid;
  // The caller's amount is matched against the listed order_amount, while the sum charged is
  // real_amount.
  if (s.integer(1) != amount) return PayOutcome::AmountMismatch;
  return PayOutcome::Paid;
}

std::optional<int64_t> SandboxStore::realAmountLocked(const std::string& orderId) {
  Stmt s(db_, "SELECT real_amount FROM orders WHERE order_id = ?");
  s.bind(orderId);
  if (!s.row()) return std::nullopt;
  return s.integer(0);
}

// Pays from the stored balance. Say order_amount is 10000, real_amount 9500, and the account has
// 12000 available, 11000 of it as cash: the caller passes 10000, 9500 is charged, and both figures
// end at 2500.
PayOutcome SandboxStore::payFromAccount(const std::string& orderId, const std::string& mobile, int64_t amount,
                                        const TradeRecord& trade, int64_t now, Balance* after) {
  std::lock_guard lock(mutex_);
  Transaction tx(db_);
  if (!tx.active()) return PayOutcome::Failed;
  PayOutcome check = checkOrderLocked(orderId, mobile, amount);
  if (check != PayOutcome::Paid) return check;
  const std::optional<int64_t> realAmount = realAmountLocked(orderId);
  if (!realAmount) return PayOutcome::Failed;
  const int64_t charge = *realAmount;
  Balance b;
  {
    Stmt s(db_, "SELECT available, cash_available FROM accounts WHERE mobile = ?");
    s.bind(mobile);
    if (!s.row()) return PayOutcome::Insufficient;
    b = {s.integer(0), s.integer(1)};
  }
  // A negative charge would raise the balance, so it is refused with the same outcome as too
  // little money.
  if (charge < 0 || b.available < charge) return PayOutcome::Insufficient;
  b.available -= charge;
  // Keeps cashAvailable from exceeding available. Cash goes down only when the remaining total no
  // longer covers it.
  if (b.cashAvailable > b.available) b.cashAvailable = b.available;
  // The caller supplies the descriptive fields; amount, balance and order id are overwritten with
  // what was really charged.
  TradeRecord t = trade;
  t.amount = charge;
  t.balance = b.available;
  t.orderId = orderId;
  // The chain stops at the first failing statement, and the return below then lets the
  // transaction's destructor undo the earlier ones.
  bool ok =
      Stmt(db_, "UPDATE accounts SET available = ?, cash_available = ? WHERE mobile = ?")
          .bind(b.available)
          .bind(b.cashAvailable)
          .bind(mobile)
          .run() &&
      Stmt(db_, "UPDATE orders SET status = 'paid', pay_type = '0000001', paid_at = ? WHERE order_id = ?")
          .bind(now)
          .bind(orderId)
          .run() &&
      Stmt(db_,
           "INSERT INTO payments(order_id, mobile, pay_type, amount, created_at) VALUES(?,?,'0000001',?,?)")
          .bind(orderId)
          .bind(mobile)
          .bind(charge)
          .bind(now)
          .run() &&
      insertTrade(db_, mobile, t);
  if (!ok || !tx.commit()) return PayOutcome::Failed;
  // Set only after the commit, so a failed payment leaves the caller's value alone.
  if (after) *after = b;
  return PayOutcome::Paid;
}

// Same checks and transaction as payFromAccount, but the account is never debited because the
// money comes from the card. The card details go into the payments row only.
PayOutcome SandboxStore::payByCard(const std::string& orderId, const std::string& mobile, int64_t amount,
                                   const std::string& transLogNo, const std::string& cardFormat,
                                   const std::string& cardDigest, const std::string& referenceNo,
                                   const TradeRecord& trade, int64_t now) {
  std::lock_guard lock(mutex_);
  Transaction tx(db_);
  if (!tx.active()) return PayOutcome::Failed;
  PayOutcome check = checkOrderLocked(orderId, mobile, amount);
  if (check != PayOutcome::Paid) return check;
  const std::optional<int64_t> realAmount = realAmountLocked(orderId);
  if (!realAmount) return PayOutcome::Failed;
  const int64_t charge = *realAmount;
  TradeRecord t = trade;
  t.amount = charge;
  t.orderId = orderId;
  {
    Stmt s(db_, "SELECT available FROM accounts WHERE mobile = ?");
    s.bind(mobile);
    // Records the unchanged account balance on the trade, or 0 when the user has no account row.
    t.balance = s.row() ? s.integer(0) : 0;
  }
  bool ok =
      Stmt(db_, "UPDATE orders SET status = 'paid', pay_type = '0000000', paid_at = ? WHERE order_id = ?")
          .bind(now)
          .bind(orderId)
          .run() &&
      Stmt(db_,
           "INSERT INTO payments(order_id, mobile, pay_type, amount, trans_log_no, card_format, card_digest, "
           "reference_no, created_at) VALUES(?,?,'0000000',?,?,?,?,?,?)")
          .bind(orderId)
          .bind(mobile)
          .bind(charge)
          .bind(transLogNo)
          .bind(cardFormat)
          .bind(cardDigest)
          .bind(referenceNo)
          .bind(now)
          .run() &&
      insertTrade(db_, mobile, t);
  if (!ok || !tx.commit()) return PayOutcome::Failed;
  return PayOutcome::Paid;
}

// Saving again for the same order replaces the earlier image. The order itself is not looked up
// here.
bool SandboxStore::saveSignature(const std::string& orderId, const std::string& mobile,
                                 const std::vector<uint8_t>& png, int64_t now) {
  std::lock_guard lock(mutex_);
  return Stmt(db_, "INSERT OR REPLACE INTO signatures(order_id, mobile, png, created_at) VALUES(?,?,?,?)")
      .bind(orderId)
      .bind(mobile)
      .bind(png)
      .bind(now)
      .run();
}

size_t SandboxStore::paymentCount(const std::string& orderId) {
  std::lock_guard lock(mutex_);
  Stmt s(db_, "SELECT COUNT(*) FROM payments WHERE order_id = ?");
  s.bind(orderId);
  return s.row() ? static_cast<size_t>(s.integer(0)) : 0;
}

// Sorting by descending id puts the latest insert first, whatever its local date says. Page 2 with
// a size of 10 skips 20 rows and asks for 11; if all 11 arrive, the extra one is dropped and
// isLast is false.
std::vector<TradeRecord> SandboxStore::trades(const std::string& mobile, int page, int pageSize,
                                              bool* isLast) {
  std::lock_guard lock(mutex_);
  std::vector<TradeRecord> out;
  // SQLite takes a negative LIMIT as no limit, so bad paging values are answered with an empty
  // last page before the query.
  if (page < 0 || pageSize <= 0) {
    if (isLast) *isLast = true;
    return out;
  }
  // One row more than a page tells whether another page follows.
  Stmt s(db_,
         "SELECT trans_name, status, pay_tag, amount, balance, local_date, local_time, account, pay_type, "
         "mobile2, "
         "account2, fee, order_id FROM trades WHERE mobile = ? ORDER BY id DESC LIMIT ? OFFSET ?");
  // Widened to 64 bits before the arithmetic so that large page values do not overflow int.
  s.bind(mobile).bind(static_cast<int64_t>(pageSize) + 1).bind(static_cast<int64_t>(page) * pageSize);
  while (s.row()) out.push_back(readTrade(s));
  bool last = out.size() <= static_cast<size_t>(pageSize);
  if (!last) out.pop_back();
  if (isLast) *isLast = last;
  return out;
}

void SandboxStore::addTrade(const std::string& mobile, const TradeRecord& trade) {
  std::lock_guard lock(mutex_);
  insertTrade(db_, mobile, trade);
}

// A row with an empty mobile goes to everyone, any other only to its owner. Codes compare as text,
// where "10" sorts before "9", so they must all have the same width for afterCode to work.
std::vector<NoticeRecord> SandboxStore::notices(const std::string& type, const std::string& mobile,
                                                const std::string& afterCode) {
  std::lock_guard lock(mutex_);
  std::vector<NoticeRecord> out;
  Stmt s(db_,
         "SELECT notice_code, type, mobile, title, content, effect_time FROM notices "
         "WHERE type = ? AND (mobile = '' OR mobile = ?) AND notice_code > ? ORDER BY notice_code DESC");
  s.bind(type).bind(mobile).bind(afterCode);
  while (s.row()) out.push_back({s.text(0), s.text(1), s.text(2), s.text(3), s.text(4), s.text(5)});
  return out;
}

// Adding a notice with an existing code replaces the old one entirely.
void SandboxStore::addNotice(const NoticeRecord& n) {
  std::lock_guard lock(mutex_);
  Stmt(db_,
       "INSERT OR REPLACE INTO notices(notice_code, type, mobile, title, content, effect_time) "
       "VALUES(?,?,?,?,?,?)")
      .bind(n.noticeCode)
      .bind(n.type)
      .bind(n.mobile)
      .bind(n.title)
      .bind(n.content)
      .bind(n.effectTime)
      .run();
}

std::vector<std::pair<std::string, std::string>> SandboxStore::helpTexts() {
  std::lock_guard lock(mutex_);
  std::vector<std::pair<std::string, std::string>> out;
  Stmt s(db_, "SELECT instr_code, content FROM help_texts ORDER BY instr_code");
  while (s.row()) out.emplace_back(s.text(0), s.text(1));
  return out;
}

void SandboxStore::setHelpText(const std::string& code, const std::string& content) {
  std::lock_guard lock(mutex_);
  Stmt(db_, "INSERT OR REPLACE INTO help_texts(instr_code, content) VALUES(?,?)")
      .bind(code)
      .bind(content)
      .run();
}

// The latest version is the one released last; version strings are not compared. When release
// times are equal, the higher rowid, meaning the later insert, wins.
std::optional<ClientVersion> SandboxStore::latestClientVersion() {
  std::lock_guard lock(mutex_);
  Stmt s(db_,
         "SELECT version, must, update_url, notes FROM client_versions ORDER BY released_at DESC, rowid DESC "
         "LIMIT 1");
  if (!s.row()) return std::nullopt;
  return ClientVersion{s.text(0), s.text(1), s.text(2), splitLines(s.text(3))};
}

// Adding a version again replaces its row with a new release time, which can make it the latest
// once more.
void SandboxStore::addClientVersion(const ClientVersion& v, int64_t now) {
  std::lock_guard lock(mutex_);
  Stmt(db_,
       "INSERT OR REPLACE INTO client_versions(version, must, update_url, notes, released_at) "
       "VALUES(?,?,?,?,?)")
      .bind(v.version)
      .bind(v.must)
      .bind(v.updateUrl)
      .bind(joinLines(v.notes))
      .bind(now)
      .run();
}

std::string SandboxStore::meta(const std::string& key) {
  std::lock_guard lock(mutex_);
  return metaLocked(key);
}

void SandboxStore::setMeta(const std::string& key, const std::string& value) {
  std::lock_guard lock(mutex_);
  setMetaLocked(key, value);
}

// The caller must hold mutex_. A missing key and a stored empty value both return an empty string.
std::string SandboxStore::metaLocked(const std::string& key) {
  Stmt s(db_, "SELECT value FROM meta WHERE key = ?");
  s.bind(key);
  return s.row() ? s.text(0) : std::string();
}

// The caller must hold mutex_. nextOrderId depends on this to keep its read and its write under
// one lock.
void SandboxStore::setMetaLocked(const std::string& key, const std::string& value) {
  Stmt(db_, "INSERT OR REPLACE INTO meta(key, value) VALUES(?,?)").bind(key).bind(value).run();
}

}  // namespace lumo::sandbox
