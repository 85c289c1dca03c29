/*
 * Takes an order from new to paid, from the user's account or by card, and keeps the data around
 * it: trade records, signatures, terminal bookings, bound cards, PIN tries and spent card data.
 * Both payment methods check the order inside the transaction, mark it paid, run the merchant's
 * fulfilment, credit a payee if one is named, then write the payment and trade rows; a false from
 * one step undoes the lot. Helpers that take a Conn work inside a transaction opened elsewhere.
 * migrate has to run first. Fulfilments and running requests are held in memory, not in the
 * database.
 */
#include "sim/sandbox/store/PaymentStore.h"

#include <cstdio>
#include <cstdlib>

#include "sim/sandbox/SandboxCrypto.h"
#include "sim/sandbox/store/RequestStore.h"

namespace lumo::sandbox {

namespace {

// The keys carry rules the methods lean on: one signature per order, one order per once key, one
// count per card and day, one terminal per remark.
const char* kSchema = R"SQL(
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
CREATE TABLE IF NOT EXISTS terminals(
  serial TEXT PRIMARY KEY, flag INTEGER NOT NULL, branch_name TEXT, booked INTEGER NOT NULL,
  branch_remark TEXT UNIQUE);
CREATE TABLE IF NOT EXISTS bound_cards(
  id INTEGER PRIMARY KEY AUTOINCREMENT, mobile TEXT NOT NULL, terminal_id TEXT NOT NULL, bank_id TEXT,
  masked_card TEXT NOT NULL, UNIQUE(mobile, terminal_id, masked_card));
CREATE TABLE IF NOT EXISTS signatures(
  order_id TEXT PRIMARY KEY, mobile TEXT NOT NULL, png BLOB NOT NULL, created_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS used_card_data(
  once_key TEXT PRIMARY KEY, order_id TEXT NOT NULL, used_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS card_pin_tries(
  card TEXT NOT NULL, day TEXT NOT NULL, wrong INTEGER NOT NULL, PRIMARY KEY(card, day));
)SQL";

// Wrong tries a card gets in one day; the third is itself answered with WrongNowLocked.
constexpr int64_t kCardPinTries = 3;

// These values are stored in orders and payments, and cardPaymentReply selects by the card one, so
// a change would part new rows from old ones.
constexpr const char* kAccountPayType = "0000001";
constexpr const char* kCardPayType = "0000000";

// Columns are read by position, so the SELECT in trades() has to list them in exactly this order.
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

// The UPDATE does not look at the old status. An order is kept from being paid twice by
// checkOrderIn, which both payment methods call earlier in the same transaction.
bool markPaid(Conn c, const std::string& orderId, const char* payType, int64_t now) {
  return Stmt(c, "UPDATE orders SET status = 'paid', pay_type = ?, paid_at = ? WHERE order_id = ?")
      .bind(payType)
      .bind(now)
      .bind(orderId)
      .run();
}

}  // namespace

PaymentStore::PaymentStore(SandboxDb& db, AccountStore& accounts) : db_(db), accounts_(accounts) {}

// The first order to bring a key owns it. With key K stored for order A, a retry for A gets true
// again, while order B finds A in the row and gets false.
bool PaymentStore::useCardData(const std::string& onceKey, const std::string& orderId, int64_t now) {
  if (onceKey.empty()) return true;
  return db_.transaction([&](Conn c) {
    // OR IGNORE leaves the first owner's row in place, so reading it back tells the cases apart.
    // The key is stored as a hash, and the lookup has to hash it the same way.
    Stmt(c, "INSERT OR IGNORE INTO used_card_data(once_key, order_id, used_at) VALUES(?,?,?)")
        .bind(sha256Hex(onceKey))
        .bind(orderId)
        .bind(now)
        .run();
    Stmt s(c, "SELECT order_id FROM used_card_data WHERE once_key = ?");
    s.bind(sha256Hex(onceKey));
    return s.row() && s.text(0) == orderId;
  });
}

// The caller has already compared the PIN and passes the result in `right`. With no row for the
// day, the first wrong try stores 1 and the second 2, both giving Wrong; the third stores 3 and
// gives WrongNowLocked, and later tries that day give Locked.
CardPinCheck PaymentStore::checkCardPin(const std::string& card, const std::string& day, bool right) {
  CardPinCheck outcome = CardPinCheck::Right;
  const std::string who = sha256Hex("card|" + card);
  // Each branch returns true because a refused try still has to commit its count; false after a
  // wrong PIN would roll the count back.
  db_.transaction([&](Conn c) {
    Stmt s(c, "SELECT wrong FROM card_pin_tries WHERE card = ? AND day = ?");
    s.bind(who).bind(day);
    const int64_t wrong = s.row() ? s.integer(0) : 0;
    // Tested before `right`, so that a correct PIN neither passes nor clears the count once the
    // card is locked.
    if (wrong >= kCardPinTries) {
      outcome = CardPinCheck::Locked;
      return true;
    }
    if (right) {
      Stmt(c, "DELETE FROM card_pin_tries WHERE card = ?").bind(who).run();
      return true;
    }
    Stmt(c,
         "INSERT INTO card_pin_tries(card, day, wrong) VALUES(?,?,1) "
         "ON CONFLICT(card, day) DO UPDATE SET wrong = wrong + 1")
        .bind(who)
        .bind(day)
        .run();
    // Earlier days' counts are of no use any more.
    Stmt(c, "DELETE FROM card_pin_tries WHERE card = ? AND day <> ?").bind(who).bind(day).run();
    // `wrong` was read before the insert, so the stored count is now wrong + 1.
    outcome = wrong + 1 >= kCardPinTries ? CardPinCheck::WrongNowLocked : CardPinCheck::Wrong;
    return true;
  });
  return outcome;
}

// reply is added apart from the schema because CREATE TABLE IF NOT EXISTS would not give it to a
// payments table that already exists. payByCard and both reply lookups name that column.
bool PaymentStore::migrate(std::string* error) {
  return db_.exec(kSchema, error) && db_.ensureColumn("payments", "reply", "TEXT");
}

// The counter is read, raised and written back under one database lock, so two callers cannot draw
// the same serial. atoll turns an empty value into 0, which makes the first serial 1.
std::string PaymentStore::nextOrderId(const std::string& datePrefix) {
  int64_t serial = db_.locked([&](Conn c) {
    int64_t next = std::atoll(SandboxDb::metaIn(c, "orderSerial").c_str()) + 1;
    SandboxDb::setMetaIn(c, "orderSerial", std::to_string(next));
    return next;
  });
  char tail[16];
  // The tail stays six digits wide: serial 42 gives 000042, and 1000000 wraps to 000000. After a
  // wrap the date prefix has to differ, since order_id is the primary key of orders.
  std::snprintf(tail, sizeof tail, "%06lld", static_cast<long long>(serial % 1000000));
  return datePrefix + tail;
}

// The status is written as 'new' whatever o.status holds, because checkOrderIn accepts no other
// for payment. pay_type and paid_at stay NULL until markPaid. An order id already in use breaks
// the primary key and the insert fails.
bool PaymentStore::createOrder(const OrderRecord& o, int64_t now) {
  return db_.locked([&](Conn c) {
    return Stmt(c,
                "INSERT INTO orders(order_id, mobile, merchant_id, product_id, order_amount, real_amount, "
                "order_desc, order_remark, status, created_at) VALUES(?,?,?,?,?,?,?,?,'new',?)")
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
  });
}

// Works on the caller's connection, so a payment sees its own uncommitted changes, such as the
// status markPaid has just set. The subquery counts signature rows, so hasSignature is known
// without loading the image.
std::optional<OrderRecord> PaymentStore::orderIn(Conn c, const std::string& orderId) {
  Stmt s(c,
         "SELECT order_id, mobile, merchant_id, product_id, order_amount, real_amount, order_desc, "
         "order_remark, status, pay_type, (SELECT COUNT(*) FROM signatures g WHERE g.order_id = o.order_id) "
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

std::optional<OrderRecord> PaymentStore::order(const std::string& orderId) {
  return db_.locked([&](Conn c) { return orderIn(c, orderId); });
}

// A second call for the same merchant replaces the first. Entries have to be set again after a
// restart.
void PaymentStore::setFulfilment(const std::string& merchantId, Fulfilment fulfilment) {
  fulfilments_[merchantId] = std::move(fulfilment);
}

// A merchant with nothing registered has nothing to deliver, which counts as success; an unknown
// order is a failure. The payment methods call this after markPaid, so the order handed over
// already reads as paid.
bool PaymentStore::fulfilIn(Conn c, const std::string& orderId, int64_t now) {
  auto o = orderIn(c, orderId);
  if (!o) return false;
  auto it = fulfilments_.find(o->merchantId);
  return it == fulfilments_.end() || it->second(c, *o, now);
}

// Paid here means that the order may be paid; nothing has changed yet. The amount is compared with
// order_amount, not with what is charged: for an order of 1000 fen with a real_amount of 900, the
// caller has to name 1000, and the payment then takes 900.
PayOutcome PaymentStore::checkOrderIn(Conn c, const std::string& orderId, const std::string& mobile,
                                      int64_t amount) {
  Stmt s(c, "SELECT mobile, order_amount, status FROM orders WHERE order_id = ?");
  s.bind(orderId);
  if (!s.row()) return PayOutcome::NoOrder;
  if (s.text(0) != mobile) return PayOutcome::NotYours;
  // A repeated payment stops here, because markPaid has replaced 'new'.
  if (s.text(2) != "new") return PayOutcome::AlreadyPaid;
  if (s.integer(1) != amount) return PayOutcome::AmountMismatch;
  return PayOutcome::Paid;
}

std::optional<int64_t> PaymentStore::realAmountIn(Conn c, const std::string& orderId) {
  Stmt s(c, "SELECT real_amount FROM orders WHERE order_id = ?");
  s.bind(orderId);
  if (!s.row()) return std::nullopt;
  return s.integer(0);
}

// The binds follow the column list one for one, with mobile first. A new column needs a
// placeholder and a bind at the same position.
bool PaymentStore::insertTradeIn(Conn c, const std::string& mobile, const TradeRecord& t) {
  return Stmt(c,
              "INSERT INTO trades(mobile, trans_name, status, pay_tag, amount, balance, local_date, local_time, "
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

// The buyer's wallet pays, so the balance of the order's user is recorded but not changed; a user
// without an account gets 0.
bool PaymentStore::walletTradeIn(Conn c, const std::string& orderId, const std::string& buyer,
                                 const std::string& date, const std::string& time) {
  auto order = orderIn(c, orderId);
  if (!order) return false;
  TradeRecord t;
  t.transName = "钱包支付";
  // PointsStore::score looks for this status together with payTag 1, so the record earns points
  // for the order's user. Changing the text here would stop that.
  t.status = "交易成功";
  t.payTag = 1;  // as a card payment of the same order
  t.amount = order->realAmount;
  t.balance = accounts_.balanceIn(c, order->mobile).value_or(Balance{}).available;
  t.localDate = date;
  t.localTime = time;
  t.account = buyer;
  t.payType = "钱包支付";
  t.orderId = orderId;
  return insertTradeIn(c, order->mobile, t);
}

// No payee is a success; a payee without an account is a failure, which the payment methods report
// as NoPayee. The balance is read here because payFromAccount has by now written the debit: if
// payer and payee are the same user, the credit builds on the debited balance.
bool PaymentStore::creditIn(Conn c, const Credit& credit, int64_t amount, const std::string& orderId) {
  if (credit.mobile.empty()) return true;
  auto balance = accounts_.balanceIn(c, credit.mobile);
  if (!balance) return false;
  balance->available += amount;
  balance->cashAvailable += amount;
  TradeRecord t = credit.trade;
  t.payTag = 0;
  t.amount = amount;
  t.balance = balance->available;
  t.orderId = orderId;
  return accounts_.setBalanceIn(c, credit.mobile, *balance) && insertTradeIn(c, credit.mobile, t);
}

// Lets a repeated card payment be answered with the reply of the first. Order, serial and card
// digest must all match, so the same order tried with another card finds nothing.
std::optional<std::string> PaymentStore::cardPaymentReply(const std::string& orderId, const std::string& transLogNo,
                                                          const std::string& cardDigest) {
  return db_.locked([&](Conn c) -> std::optional<std::string> {
    Stmt s(c,
           "SELECT reply FROM payments WHERE order_id = ? AND pay_type = ? AND trans_log_no = ? AND card_digest = ? "
           "AND reply IS NOT NULL");
    s.bind(orderId).bind(kCardPayType).bind(transLogNo).bind(cardDigest);
    if (!s.row()) return std::nullopt;
    return s.text(0);
  });
}

// A count rather than a flag, because several requests may name one order: with two started, it is
// still running after the first has ended. A start without its requestEnded leaves the order
// marked as running.
void PaymentStore::requestStarted(const std::string& orderId) {
  std::lock_guard lock(runningMutex_);
  ++running_[orderId];
}

void PaymentStore::requestEnded(const std::string& orderId) {
  std::lock_guard lock(runningMutex_);
  auto it = running_.find(orderId);
  // The entry goes at zero because requestRunning tests for its presence, not its value. An end
  // without a start finds no entry and is ignored.
  if (it != running_.end() && --it->second <= 0) running_.erase(it);
}

bool PaymentStore::requestRunning(const std::string& orderId) {
  std::lock_guard lock(runningMutex_);
  return running_.count(orderId) != 0;
}

// The highest id is the latest payment. Account payments leave reply NULL and are passed over.
std::optional<std::string> PaymentStore::latestPaymentReply(const std::string& orderId) {
  return db_.locked([&](Conn c) -> std::optional<std::string> {
    Stmt s(c, "SELECT reply FROM payments WHERE order_id = ? AND reply IS NOT NULL ORDER BY id DESC LIMIT 1");
    s.bind(orderId);
    if (!s.row()) return std::nullopt;
    return s.text(0);
  });
}

// The changes are made in the callback of useSmsCode, so they stand or fall with the spending of
// the code. `out` carries the reason for a refusal out of that callback.
PayOutcome PaymentStore::payFromAccount(const std::string& orderId, const std::string& mobile, int64_t amount,
                                        const SmsUse& sms, const TradeRecord& trade, int64_t now,
                                        const KeptReply& kept, const Credit& credit, Balance* after) {
  // The order is checked before the code, so that a paid or foreign order spends no try.
  PayOutcome out = db_.locked([&](Conn c) { return checkOrderIn(c, orderId, mobile, amount); });
  if (out != PayOutcome::Paid) return out;
  Balance b;
  SmsCheck code = accounts_.useSmsCode(sms, [&](Conn c) {
    // Checked again, because the lock was released after the first check and another request may
    // have paid the order in between.
    out = checkOrderIn(c, orderId, mobile, amount);
    if (out != PayOutcome::Paid) return false;
    // From here on, a step that fails without naming a reason is reported as Failed, not as the
    // Paid left by the check.
    out = PayOutcome::Failed;
    const std::optional<int64_t> charge = realAmountIn(c, orderId);
    if (!charge) return false;
    auto balance = accounts_.balanceIn(c, mobile);
    // A missing account and a negative charge are answered like too little money; a negative
    // charge would otherwise raise the balance.
    if (!balance || *charge < 0 || balance->available < *charge) {
      out = PayOutcome::Insufficient;
      return false;
    }
    b = *balance;
    b.available -= *charge;
    // Keeps cashAvailable within available, so the part that is not cash is spent first. With 1000
    // available and 800 of it cash, a charge of 100 leaves 900 and 800; a charge of 300 leaves 700
    // and 700.
    if (b.cashAvailable > b.available) b.cashAvailable = b.available;
    TradeRecord t = trade;
    t.amount = *charge;
    t.balance = b.available;
    t.orderId = orderId;
    // The chain stops at the first false; `(out = reason, false)` notes the reason and still
    // yields false. markPaid precedes fulfilIn so that the fulfilment reads a paid order, and the
    // debit precedes creditIn, which reads the balance afresh. The kept reply is finished in the
    // same transaction, so a duplicate request cannot find the reply to a payment that was rolled
    // back.
    bool ok = accounts_.setBalanceIn(c, mobile, b) && markPaid(c, orderId, kAccountPayType, now) &&
              (fulfilIn(c, orderId, now) || (out = PayOutcome::NotDeliverable, false)) &&
              (credit.mobile.empty() || creditIn(c, credit, *charge, orderId) || (out = PayOutcome::NoPayee, false)) &&
              Stmt(c, "INSERT INTO payments(order_id, mobile, pay_type, amount, created_at) VALUES(?,?,?,?,?)")
                  .bind(orderId)
                  .bind(mobile)
                  .bind(kAccountPayType)
                  .bind(*charge)
                  .bind(now)
                  .run() &&
              insertTradeIn(c, mobile, t) && (kept.key.empty() || RequestStore::finishIn(c, kept.key, kept.reply));
    if (ok) out = PayOutcome::Paid;
    return ok;
  });
  if (code != SmsCheck::Ok) return PayOutcome::SmsWrong;
  if (out != PayOutcome::Paid) return out;
  if (after) *after = b;
  return PayOutcome::Paid;
}

// Runs the same steps as payFromAccount without the SMS code and the debit; the payer's balance is
// only noted in the trade record.
PayOutcome PaymentStore::payByCard(const std::string& orderId, const std::string& mobile, int64_t amount,
                                   const std::string& transLogNo, const std::string& cardFormat,
                                   const std::string& cardDigest, const std::string& referenceNo,
                                   const TradeRecord& trade, int64_t now, const KeptReply& kept,
                                   const Credit& credit, const Fulfilment& also) {
  PayOutcome out = PayOutcome::Failed;
  bool committed = db_.transaction([&](Conn c) {
    out = checkOrderIn(c, orderId, mobile, amount);
    if (out != PayOutcome::Paid) return false;
    out = PayOutcome::Failed;
    const std::optional<int64_t> charge = realAmountIn(c, orderId);
    if (!charge) return false;
    TradeRecord t = trade;
    t.amount = *charge;
    t.orderId = orderId;
    t.balance = accounts_.balanceIn(c, mobile).value_or(Balance{}).available;
    // orderIn can be dereferenced for `also` because checkOrderIn found the order in this same
    // transaction. The reply goes into the payments row even when kept.key is empty;
    // cardPaymentReply and latestPaymentReply read it there.
    bool ok = markPaid(c, orderId, kCardPayType, now) &&
              (fulfilIn(c, orderId, now) || (out = PayOutcome::NotDeliverable, false)) &&
              (!also || also(c, *orderIn(c, orderId), now) || (out = PayOutcome::NotDeliverable, false)) &&
              (credit.mobile.empty() || creditIn(c, credit, *charge, orderId) || (out = PayOutcome::NoPayee, false)) &&
              Stmt(c,
                   "INSERT INTO payments(order_id, mobile, pay_type, amount, trans_log_no, card_format, "
                   "card_digest, reference_no, created_at, reply) VALUES(?,?,?,?,?,?,?,?,?,?)")
                  .bind(orderId)
                  .bind(mobile)
                  .bind(kCardPayType)
                  .bind(*charge)
                  .bind(transLogNo)
                  .bind(cardFormat)
                  .bind(cardDigest)
                  .bind(referenceNo)
                  .bind(now)
                  .bind(kept.reply)
                  .run() &&
              insertTradeIn(c, mobile, t) && (kept.key.empty() || RequestStore::finishIn(c, kept.key, kept.reply));
    if (ok) out = PayOutcome::Paid;
    return ok;
  });
  // The callback can end with Paid and the commit still fail; that must not be reported as a
  // payment.
  if (!committed) return out == PayOutcome::Paid ? PayOutcome::Failed : out;
  return PayOutcome::Paid;
}

// REPLACE keeps one signature per order, the latest.
bool PaymentStore::saveSignature(const std::string& orderId, const std::string& mobile, const Bytes& png,
                                 int64_t now) {
  return db_.locked([&](Conn c) {
    return Stmt(c, "INSERT OR REPLACE INTO signatures(order_id, mobile, png, created_at) VALUES(?,?,?,?)")
        .bind(orderId)
        .bind(mobile)
        .bind(png)
        .bind(now)
        .run();
  });
}

size_t PaymentStore::paymentCount(const std::string& orderId) {
  return db_.locked([&](Conn c) {
    Stmt s(c, "SELECT COUNT(*) FROM payments WHERE order_id = ?");
    s.bind(orderId);
    return s.row() ? static_cast<size_t>(s.integer(0)) : size_t{0};
  });
}

// Page 2 with a pageSize of 10 asks for 11 rows from offset 20; if 11 arrive, the last is dropped
// and isLast is false. Rows sort by id, so by order of writing, not by local_date.
std::vector<TradeRecord> PaymentStore::trades(const std::string& mobile, int page, int pageSize, bool* isLast) {
  std::vector<TradeRecord> out;
  if (page < 0 || pageSize <= 0) {
    if (isLast) *isLast = true;
    return out;
  }
  db_.locked([&](Conn c) {
    // One row more than a page tells whether another page follows.
    Stmt s(c,
           "SELECT trans_name, status, pay_tag, amount, balance, local_date, local_time, account, pay_type, "
           "mobile2, account2, fee, order_id FROM trades WHERE mobile = ? ORDER BY id DESC LIMIT ? OFFSET ?");
    // Widened to 64 bits before the arithmetic, so that large pages do not overflow int.
    s.bind(mobile).bind(static_cast<int64_t>(pageSize) + 1).bind(static_cast<int64_t>(page) * pageSize);
    while (s.row()) out.push_back(readTrade(s));
  });
  bool last = out.size() <= static_cast<size_t>(pageSize);
  if (!last) out.pop_back();
  if (isLast) *isLast = last;
  return out;
}

void PaymentStore::addTrade(const std::string& mobile, const TradeRecord& trade) {
  db_.locked([&](Conn c) { insertTradeIn(c, mobile, trade); });
}

std::optional<TerminalStatus> PaymentStore::terminal(const std::string& serial) {
  return db_.locked([&](Conn c) -> std::optional<TerminalStatus> {
    Stmt s(c, "SELECT flag, branch_name, booked, branch_remark FROM terminals WHERE serial = ?");
    s.bind(serial);
    if (!s.row()) return std::nullopt;
    return TerminalStatus{serial, static_cast<int>(s.integer(0)), s.text(1), s.integer(2), s.text(3)};
  });
}

// A serial already stored keeps its row, so seeing the reader again does not bring back a booking
// that collectTerminal has set to 0. The insert is also ignored when another serial holds the same
// branchRemark, which is UNIQUE.
void PaymentStore::seedTerminal(const TerminalStatus& t) {
  db_.locked([&](Conn c) {
    Stmt(c, "INSERT OR IGNORE INTO terminals(serial, flag, branch_name, booked, branch_remark) VALUES(?,?,?,?,?)")
        .bind(t.serial)
        .bind(t.flag)
        .bind(t.branchName)
        .bind(t.booked)
        .bind(t.branchRemark)
        .run();
  });
}

// Test and clearing are one UPDATE: of two calls with the same amount, the second finds booked at
// 0, changes no row and gets false. With 5000 booked, an amount of 4000 changes nothing, and an
// amount of 0 cannot match. The row count has to be read under the same lock, before another
// statement runs.
bool PaymentStore::collectTerminal(const std::string& remark, int64_t amount) {
  return db_.locked([&](Conn c) {
    return Stmt(c, "UPDATE terminals SET booked = 0 WHERE branch_remark = ? AND booked = ? AND booked > 0")
               .bind(remark)
               .bind(amount)
               .run() &&
           changes(c) == 1;
  });
}

// Binding the same card to the same reader again is ignored through the UNIQUE key, so the first
// row keeps its bankId and its id, which boundCards sorts by.
void PaymentStore::bindCard(const std::string& mobile, const BoundCard& card) {
  db_.locked([&](Conn c) {
    Stmt(c, "INSERT OR IGNORE INTO bound_cards(mobile, terminal_id, bank_id, masked_card) VALUES(?,?,?,?)")
        .bind(mobile)
        .bind(card.terminalId)
        .bind(card.bankId)
        .bind(card.maskedCard)
        .run();
  });
}

std::vector<BoundCard> PaymentStore::boundCards(const std::string& mobile) {
  std::vector<BoundCard> out;
  db_.locked([&](Conn c) {
    Stmt s(c, "SELECT terminal_id, bank_id, masked_card FROM bound_cards WHERE mobile = ? ORDER BY id");
    s.bind(mobile);
    while (s.row()) out.push_back({s.text(0), s.text(1), s.text(2)});
  });
  return out;
}

}  // namespace lumo::sandbox
