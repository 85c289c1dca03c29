/*
 * Turns a paid gift order into a stored packet and credits its amount to the payee when the packet
 * is opened. noteGreeting may leave the picture type and words under the order id before the
 * payment; the handler set in fulfilOrdersOf then calls sendIn, which merges that note into a
 * gift_bags row and deletes it. sentBy, receivedBy and bag read the rows, and open closes the
 * packet and books the money in one transaction. A null open_reply marks a packet as unopened, and
 * open relies on this to credit it once.
 */
#include "sim/sandbox/store/GiftBagStore.h"

#include <ctime>

#include "sim/sandbox/ops/FieldChecks.h"

namespace lumo::sandbox {

namespace {

// order_id is unique, so one order makes one packet at most. A greeting row is needed only until
// its order is paid.
constexpr const char* kGiftBagSchema = R"(
CREATE TABLE IF NOT EXISTS gift_bags(
  bag_id TEXT PRIMARY KEY, order_id TEXT NOT NULL UNIQUE, sender TEXT NOT NULL, recever TEXT NOT NULL,
  amount INTEGER NOT NULL, pic_id TEXT NOT NULL, send_word TEXT NOT NULL,
  send_date TEXT NOT NULL, send_time TEXT NOT NULL, open_date TEXT NOT NULL DEFAULT '',
  open_time TEXT NOT NULL DEFAULT '', planned_date TEXT NOT NULL, status TEXT NOT NULL, open_reply TEXT);
CREATE INDEX IF NOT EXISTS gift_bags_sender ON gift_bags(sender, send_date);
CREATE INDEX IF NOT EXISTS gift_bags_recever ON gift_bags(recever, send_date);
CREATE TABLE IF NOT EXISTS gift_greetings(
  order_id TEXT PRIMARY KEY, bless_type TEXT NOT NULL, send_word TEXT NOT NULL,
  date TEXT NOT NULL, time TEXT NOT NULL);
)";

constexpr const char* kGiftBagColumns =
    "bag_id, order_id, sender, recever, amount, pic_id, send_word, send_date, send_time, open_date, open_time, "
    "planned_date, status";

// Reads by position, so the order here has to follow kGiftBagColumns; a new column has to take the
// same place in both.
GiftBag giftBagAt(Stmt& s) {
  GiftBag b;
  b.bagId = s.text(0);
  b.orderId = s.text(1);
  b.sender = s.text(2);
  b.recever = s.text(3);
  b.amount = s.integer(4);
  b.giftPicId = s.text(5);
  b.sendWord = s.text(6);
  b.sendDate = s.text(7);
  b.sendTime = s.text(8);
  b.openDate = s.text(9);
  b.openTime = s.text(10);
  b.plannedDate = s.text(11);
  b.status = s.text(12);
  return b;
}

// The server's own local date and time of `unixSeconds`, for a payment that noted none.
void serverStamp(int64_t unixSeconds, std::string& date, std::string& time) {
  const std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm local{};
  localtime_r(&t, &local);
  char d[16], h[16];
  std::strftime(d, sizeof d, "%Y%m%d", &local);
  std::strftime(h, sizeof h, "%H%M%S", &local);
  date = d;
  time = h;
}

bool sendIn(Conn c, const OrderRecord& order, int64_t now) {
  std::string blessType, sendWord, date, time;
  {
    Stmt note(c, "SELECT bless_type, send_word, date, time FROM gift_greetings WHERE order_id = ?");
    note.bind(order.orderId);
    if (note.row()) {
      blessType = note.text(0);
      sendWord = note.text(1);
      date = note.text(2);
      time = note.text(3);
    }
  }
  // Date and time are replaced together when either has the wrong length, so they come from one
  // clock. This also covers an order without a greeting, where both are still empty.
  if (date.size() != 8 || time.size() != 6) serverStamp(now, date, time);
  // The day is bound twice, as send date and as planned date, and open_reply is not named, so it
  // starts as NULL.
  return Stmt(c, "INSERT INTO gift_bags(bag_id, order_id, sender, recever, amount, pic_id, send_word, send_date, "
                 "send_time, planned_date, status) VALUES(?,?,?,?,?,?,?,?,?,?,?)")
             .bind("GB" + order.orderId)
             .bind(order.orderId)
             .bind(order.mobile)
             .bind(order.orderDesc)
             .bind(order.orderAmount)
             .bind(GiftBagStore::pictureOf(blessType))
             .bind(sendWord)
             .bind(date)
             .bind(time)
             .bind(date)
             .bind(GiftBagStore::kSentStatus)
             .run() &&
         Stmt(c, "DELETE FROM gift_greetings WHERE order_id = ?").bind(order.orderId).run();
}

}  // namespace

GiftBagStore::GiftBagStore(SandboxDb& db, AccountStore& accounts) : db_(db), accounts_(accounts) {}

bool GiftBagStore::migrate(std::string* error) { return db_.exec(kGiftBagSchema, error); }

void GiftBagStore::fulfilOrdersOf(PaymentStore& payments) {
  // Only a registered payee can ever open the packet: any other payee refuses the payment, so
  // nothing is charged for a packet nobody could open.
  payments.setFulfilment(kGiftBagMerchant, [this](Conn c, const OrderRecord& order, int64_t now) {
    // orderDesc carries the payee's mobile number. The checks come before sendIn, so an order they
    // refuse writes no packet and keeps its greeting.
    return order.orderAmount > 0 && isMobile(order.orderDesc) && accounts_.balanceIn(c, order.orderDesc).has_value() &&
           sendIn(c, order, now);
  });
}

// Has to come before the payment, which reads the note once. A second note for the same order
// replaces the first; without one the packet has no picture or words and bears the server's time.
void GiftBagStore::noteGreeting(const std::string& orderId, const std::string& blessType, const std::string& sendWord,
                                const std::string& date, const std::string& time) {
  db_.locked([&](Conn c) {
    return Stmt(c,
                "INSERT OR REPLACE INTO gift_greetings(order_id, bless_type, send_word, date, time) "
                "VALUES(?,?,?,?,?)")
        .bind(orderId)
        .bind(blessType)
        .bind(sendWord)
        .bind(date)
        .bind(time)
        .run();
  });
}

// Shifts the type down by one: "1" gives "0" and "11" gives "10", while "12" or a text that is no
// number gives an empty id.
std::string GiftBagStore::pictureOf(const std::string& blessType) {
  if (!isDigits(blessType, 1, 2)) return {};
  const int picture = std::stoi(blessType);
  if (picture > 11) return {};
  return std::to_string(picture - 1);
}

// `who` becomes part of the SQL as a column name, so it has to be a fixed literal such as
// "sender", not input. Both end dates are included, and comparing them as text works while all are
// yyyyMMdd.
std::vector<GiftBag> GiftBagStore::listed(const char* who, const std::string& mobile, const std::string& startDate,
                                          const std::string& endDate) {
  return db_.locked([&](Conn c) {
    std::vector<GiftBag> out;
    const std::string sql = std::string("SELECT ") + kGiftBagColumns + " FROM gift_bags WHERE " + who +
                            " = ? AND send_date >= ? AND send_date <= ? ORDER BY send_date, send_time, bag_id";
    Stmt s(c, sql.c_str());
    s.bind(mobile).bind(startDate).bind(endDate);
    while (s.row()) out.push_back(giftBagAt(s));
    return out;
  });
}

std::vector<GiftBag> GiftBagStore::sentBy(const std::string& mobile, const std::string& startDate,
                                          const std::string& endDate) {
  return listed("sender", mobile, startDate, endDate);
}

std::vector<GiftBag> GiftBagStore::receivedBy(const std::string& mobile, const std::string& startDate,
                                              const std::string& endDate) {
  return listed("recever", mobile, startDate, endDate);
}

std::optional<GiftBag> GiftBagStore::bag(const std::string& bagId) {
  return db_.locked([&](Conn c) -> std::optional<GiftBag> {
    Stmt s(c, (std::string("SELECT ") + kGiftBagColumns + " FROM gift_bags WHERE bag_id = ?").c_str());
    s.bind(bagId);
    if (!s.row()) return std::nullopt;
    return giftBagAt(s);
  });
}

GiftOpenResult GiftBagStore::open(const std::string& bagId, const std::string& payee, const std::string& date,
                                  const std::string& time, const std::string& reply) {
  GiftOpenResult result;
  db_.transaction([&](Conn c) {
    int64_t amount = 0;
    {
      // The payee is part of the search, so someone else's packet gives NoBag just as an unknown
      // id does.
      Stmt s(c, "SELECT amount, open_reply, order_id FROM gift_bags WHERE bag_id = ? AND recever = ?");
      s.bind(bagId).bind(payee);
      if (!s.row()) {
        result.outcome = GiftOpening::NoBag;
        return false;
      }
      // A repeat returns the reply stored by the first opening and credits nothing.
      if (!s.isNull(1)) {
        result = {GiftOpening::AlreadyOpened, s.text(1)};
        return false;
      }
      amount = s.integer(0);
    }
    auto balance = accounts_.balanceIn(c, payee);
    // Without an account nothing is written and the packet stays unopened.
    if (!balance) return false;
    balance->available += amount;
    balance->cashAvailable += amount;
    TradeRecord t;
    t.transName = "礼包入账";
    t.status = "交易成功";
    t.payTag = 0;
    t.amount = amount;
    t.balance = balance->available;
    t.localDate = date;
    t.localTime = time;
    t.account = "账户";
    t.payType = "礼包";
    t.orderId = bagId;
    // The packet is closed first, and only if it was still unopened; the balance and the trade
    // record follow only when one row changed, so the amount is not credited twice.
    const bool ok = Stmt(c,
                         "UPDATE gift_bags SET status = ?, open_date = ?, open_time = ?, open_reply = ? "
                         "WHERE bag_id = ? AND open_reply IS NULL")
                        .bind(kCreditedStatus)
                        .bind(date)
                        .bind(time)
                        .bind(reply)
                        .bind(bagId)
                        .run() &&
                    changes(c) == 1 && accounts_.setBalanceIn(c, payee, *balance) &&
                    PaymentStore::insertTradeIn(c, payee, t);
    if (ok) result.outcome = GiftOpening::Opened;
    return ok;
  });
  return result;
}

}  // namespace lumo::sandbox
