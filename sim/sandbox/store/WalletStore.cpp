/*
 * Keeps buyers' balances, pay codes and wallet orders in SQLite tables, and settles shop orders
 * from those balances. Both ways to pay, by code or by a prepared wallet order, do their own
 * lookups and then meet in chargeIn, which moves the money and marks both orders paid. That work
 * runs inside one db_.transaction callback, whose false return refuses the payment, while an
 * outcome variable captured from outside carries the reason to the caller. Plain reads go through
 * db_.locked. migrate has to run first, since the other methods expect its tables.
 */
#include "sim/sandbox/store/WalletStore.h"

#include "sim/sandbox/SandboxCrypto.h"

namespace lumo::sandbox {

namespace {

// used defaults to 0, so issueCode can leave it out. seq gives the order of creation, which the
// date and time texts can't do for two orders made in the same second.
const char* kWalletSchema = R"SQL(
CREATE TABLE IF NOT EXISTS buyer_wallets(buyer TEXT PRIMARY KEY, balance INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS wallet_codes(
  code TEXT PRIMARY KEY, buyer TEXT NOT NULL, expires_at INTEGER NOT NULL, used INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS wallet_orders(
  out_trade_no TEXT PRIMARY KEY, mobile TEXT NOT NULL, state INTEGER NOT NULL, amount INTEGER NOT NULL,
  order_date TEXT NOT NULL, order_time TEXT NOT NULL, buyer TEXT, seq INTEGER NOT NULL);
)SQL";

// 1000000 fen is 10,000.00 yuan.
constexpr int64_t kSeedBuyerFen = 1000000;

// Reads by position, so the indexes 0 to 6 must stay in step with kWalletColumns: a column added
// in the middle there shifts the fields here without a compile error.
WalletOrder walletRow(Stmt& s) {
  WalletOrder o;
  o.outTradeNo = s.text(0);
  o.mobile = s.text(1);
  o.state = static_cast<int>(s.integer(2));
  o.amount = s.integer(3);
  o.orderDate = s.text(4);
  o.orderTime = s.text(5);
  o.buyer = s.text(6);
  return o;
}

constexpr const char* kWalletColumns = "out_trade_no, mobile, state, amount, order_date, order_time, buyer";

}  // namespace

WalletStore::WalletStore(SandboxDb& db) : db_(db) {}

// Can run at each start: the tables are made only if absent, and INSERT OR IGNORE leaves an
// existing demo wallet at its current balance instead of filling it up again.
bool WalletStore::migrate(std::string* error) {
  if (!db_.exec(kWalletSchema, error)) return false;
  db_.locked([&](Conn c) {
    Stmt(c, "INSERT OR IGNORE INTO buyer_wallets VALUES(?, ?)").bind(WalletStore::kDemoBuyer).bind(kSeedBuyerFen).run();
  });
  return true;
}

std::optional<int64_t> WalletStore::balance(const std::string& buyer) {
  return db_.locked([&](Conn c) -> std::optional<int64_t> {
    Stmt s(c, "SELECT balance FROM buyer_wallets WHERE buyer = ?");
    s.bind(buyer);
    if (!s.row()) return std::nullopt;
    return s.integer(0);
  });
}

// Sets the balance outright, it doesn't add to it. An unknown buyer gets a wallet this way and can
// be issued codes from then on.
void WalletStore::setBalance(const std::string& buyer, int64_t fen) {
  db_.locked([&](Conn c) {
    Stmt(c, "INSERT INTO buyer_wallets VALUES(?, ?) ON CONFLICT(buyer) DO UPDATE SET balance = excluded.balance")
        .bind(buyer).bind(fen).run();
  });
}

// Gives nullopt for a buyer without a wallet, or when eight random codes in a row were taken
// already.
std::optional<std::string> WalletStore::issueCode(const std::string& buyer, int64_t expiresAt) {
  std::optional<std::string> issued;
  db_.transaction([&](Conn c) {
    Stmt known(c, "SELECT 1 FROM buyer_wallets WHERE buyer = ?");
    known.bind(buyer);
    if (!known.row()) return false;
    for (int attempt = 0; attempt < 8 && !issued; ++attempt) {
      // Pay codes of this wallet start with "28".
      std::string code = "28" + randomDigits(16);
      // A code that exists already is ignored by the INSERT, so changes is 0 and the loop draws
      // another. Without the changes test the buyer would be handed a code that belongs to an
      // earlier row, perhaps another buyer's.
      if (Stmt(c, "INSERT OR IGNORE INTO wallet_codes(code, buyer, expires_at) VALUES(?,?,?)")
              .bind(code).bind(buyer).bind(expiresAt).run() && changes(c) == 1)
        issued = code;
    }
    return issued.has_value();
  });
  return issued;
}

// Makes the wallet order, or updates the amount of one not paid yet.
bool WalletStore::upsertIn(Conn c, const WalletOrder& order) {
  // An empty table gives 0 + 1 = 1. Reading the maximum and inserting must share the caller's
  // transaction, or two orders could get the same seq.
  Stmt seq(c, "SELECT COALESCE(MAX(seq), 0) + 1 FROM wallet_orders");
  const int64_t next = seq.row() ? seq.integer(0) : 1;
  // For an order number that exists, just the amount is replaced: mobile, state, date, time and
  // seq stay as first written, so the order keeps its place in the list. State 4 is
  // WalletState::Paid, and a row in that state is left untouched.
  return Stmt(c,
              "INSERT INTO wallet_orders(out_trade_no, mobile, state, amount, order_date, order_time, seq) "
              "VALUES(?,?,?,?,?,?,?) ON CONFLICT(out_trade_no) DO UPDATE SET amount = excluded.amount "
              "WHERE wallet_orders.state <> 4")
      .bind(order.outTradeNo).bind(order.mobile).bind(order.state).bind(order.amount).bind(order.orderDate)
      .bind(order.orderTime).bind(next)
      .run();
}

bool WalletStore::prepare(const WalletOrder& order) {
  return db_.transaction([&](Conn c) { return upsertIn(c, order); });
}

std::optional<WalletOrder> WalletStore::order(const std::string& outTradeNo) {
  return db_.locked([&](Conn c) -> std::optional<WalletOrder> {
    Stmt s(c, (std::string("SELECT ") + kWalletColumns + " FROM wallet_orders WHERE out_trade_no = ?").c_str());
    s.bind(outTradeNo);
    if (!s.row()) return std::nullopt;
    return walletRow(s);
  });
}

// Page 2 with a page size of 10 skips 20 rows. The product is made in 64 bits so that a large page
// number can't overflow int.
std::vector<WalletOrder> WalletStore::orders(const std::string& mobile, int page, int pageSize) {
  return db_.locked([&](Conn c) {
    std::vector<WalletOrder> rows;
    Stmt s(c, (std::string("SELECT ") + kWalletColumns +
               " FROM wallet_orders WHERE mobile = ? ORDER BY seq DESC LIMIT ? OFFSET ?")
                  .c_str());
    s.bind(mobile).bind(pageSize).bind(static_cast<int64_t>(page) * pageSize);
    while (s.row()) rows.push_back(walletRow(s));
    return rows;
  });
}

// Inside the caller's transaction: the shop order must still be new; the buyer is charged its
// real amount, the shop order and its wallet order become paid.
WalletPay WalletStore::chargeIn(Conn c, const std::string& buyer, const std::string& orderId, int64_t now,
                                const std::string& date, const std::string& time) {
  // The amount comes from the shop's order, not from wallet_orders, so an outdated amount in a
  // prepared wallet order doesn't change what the buyer pays.
  Stmt o(c, "SELECT real_amount, status FROM orders WHERE order_id = ?");
  o.bind(orderId);
  if (!o.row()) return WalletPay::NoOrder;
  const int64_t amount = o.integer(0);
  if (o.text(1) != "new") return WalletPay::AlreadyPaid;
  Stmt b(c, "SELECT balance FROM buyer_wallets WHERE buyer = ?");
  b.bind(buyer);
  if (!b.row()) return WalletPay::NoBuyer;
  // A balance equal to the amount is enough: 2500 fen pays an order of 2500 and leaves 0.
  if (b.integer(0) < amount) return WalletPay::Insufficient;
  // The && chain stops at the first failure. changes(c) must directly follow the update of orders,
  // because it counts the rows of the latest statement; 1 proves that the order was still new and
  // was switched by this payment.
  const bool ok =
      Stmt(c, "UPDATE buyer_wallets SET balance = balance - ? WHERE buyer = ?").bind(amount).bind(buyer).run() &&
      Stmt(c, "UPDATE orders SET status = 'paid', pay_type = 'wallet', paid_at = ? WHERE order_id = ? AND status = 'new'")
          .bind(now).bind(orderId).run() &&
      changes(c) == 1 &&
      Stmt(c, "UPDATE wallet_orders SET state = 4, buyer = ? WHERE out_trade_no = ?").bind(buyer).bind(orderId).run();
  if (!ok) return WalletPay::Failed;
  // The hooks run after the updates and see the order as paid. When one refuses, the charge has
  // been written already, so a caller must end its transaction with false for any result but Paid.
  if (delivery_ && !delivery_(c, orderId, now)) return WalletPay::AlreadyPaid;
  if (tradeRecorder_ && !tradeRecorder_(c, orderId, buyer, date, time)) return WalletPay::Failed;
  return WalletPay::Paid;
}

WalletPay WalletStore::payWithCode(const std::string& code, const std::string& orderId, const std::string& mobile,
                                   const std::string& date, const std::string& time, int64_t now) {
  WalletPay outcome = WalletPay::Failed;
  // The order is checked before the code, so a paid order answers AlreadyPaid even if the code is
  // bad. Another user's order looks the same as a missing one.
  db_.transaction([&](Conn c) {
    Stmt o(c, "SELECT mobile, real_amount, status FROM orders WHERE order_id = ?");
    o.bind(orderId);
    if (!o.row() || o.text(0) != mobile) return (outcome = WalletPay::NoOrder), false;
    if (o.text(2) != "new") return (outcome = WalletPay::AlreadyPaid), false;
    const int64_t amount = o.integer(1);
    // The expiry is exclusive: a code with expires_at 1000 works at 999 and no longer at 1000.
    Stmt k(c, "SELECT buyer FROM wallet_codes WHERE code = ? AND used = 0 AND expires_at > ?");
    k.bind(code).bind(now);
    if (code.empty() || !k.row()) return (outcome = WalletPay::BadCode), false;
    const std::string buyer = k.text(0);
    // chargeIn updates the wallet order but doesn't insert it, so the row has to exist before the
    // charge. If this step fails, the outcome is still the initial Failed.
    if (!upsertIn(c, {orderId, mobile, static_cast<int>(WalletState::New), amount, date, time, {}})) return false;
    outcome = chargeIn(c, buyer, orderId, now, date, time);
    if (outcome != WalletPay::Paid) return false;
    // The code is marked used after the charge has succeeded, so a refusal such as Insufficient
    // leaves it usable for another try.
    return Stmt(c, "UPDATE wallet_codes SET used = 1 WHERE code = ?").bind(code).run();
  });
  return outcome;
}

// Needs a wallet order made earlier, by prepare for example, and creates none itself. A state
// other than Paid goes on to chargeIn, where the status of the shop's order decides.
WalletPay WalletStore::payOrder(const std::string& outTradeNo, const std::string& buyer, int64_t now,
                                const std::string& date, const std::string& time) {
  WalletPay outcome = WalletPay::Failed;
  db_.transaction([&](Conn c) {
    Stmt w(c, "SELECT state FROM wallet_orders WHERE out_trade_no = ?");
    w.bind(outTradeNo);
    if (!w.row()) return (outcome = WalletPay::NoOrder), false;
    if (w.integer(0) == static_cast<int>(WalletState::Paid)) return (outcome = WalletPay::AlreadyPaid), false;
    outcome = chargeIn(c, buyer, outTradeNo, now, date, time);
    return outcome == WalletPay::Paid;
  });
  return outcome;
}

}  // namespace lumo::sandbox
