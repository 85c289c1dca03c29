/*
 * Keeps a points balance per user, with a log row for each change, and lets points be exchanged
 * for lessons. Points arrive through addMove and creditIn, or through score, which turns trades
 * not yet counted into points when the score is asked for; all of them go through addMoveIn. A
 * lesson passes through newLessonOrder, exchange and then holdingOf, which gives out the seat
 * number. score reads the trades table that PaymentStore creates, so that store's migrate has to
 * have run on the same database.
 */
#include "sim/sandbox/store/PointsStore.h"

#include <cstdio>

#include "sim/sandbox/SandboxCrypto.h"

namespace lumo::sandbox {

namespace {

// A row in point_users also marks a user as known, so the welcome bonus is not given again.
// point_trades lists trades already turned into points, and the primary key of point_exchanges
// allows one exchange per order.
const char* kPointsSchema = R"SQL(
CREATE TABLE IF NOT EXISTS point_users(mobile TEXT PRIMARY KEY, score INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS point_moves(
  id INTEGER PRIMARY KEY AUTOINCREMENT, mobile TEXT NOT NULL, trans_name TEXT, trade_tag TEXT,
  amount INTEGER NOT NULL, balance INTEGER NOT NULL, local_date TEXT, local_time TEXT, status TEXT);
CREATE TABLE IF NOT EXISTS point_trades(trade_id INTEGER PRIMARY KEY);
CREATE TABLE IF NOT EXISTS lessons(
  lesson_id TEXT PRIMARY KEY, name TEXT, speaker TEXT, time TEXT, addr TEXT, pic TEXT, price INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS lesson_orders(
  order_id TEXT PRIMARY KEY, lesson_id TEXT NOT NULL, price INTEGER NOT NULL, created_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS point_exchanges(
  order_id TEXT PRIMARY KEY, mobile TEXT NOT NULL, amount INTEGER NOT NULL, reply TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS lesson_holdings(
  order_id TEXT PRIMARY KEY, mobile TEXT NOT NULL, lesson_id TEXT NOT NULL, pnumber TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS feedback(
  id INTEGER PRIMARY KEY AUTOINCREMENT, content TEXT NOT NULL, contact TEXT, created_at INTEGER NOT NULL);
)SQL";

// The last value is the price. exchange asks 100 points per unit, so 20 costs 2000 points. Editing
// a row here does not change a lesson already stored, because migrate inserts with OR IGNORE.
const Lesson kSeedLessons[] = {
    {"L001", "移动支付入门", "王老师", "2027-01-10 14:00", "演示市中心路1号 201室", "lesson1.png", 20},
    {"L002", "小微商户记账", "李老师", "2027-01-17 14:00", "演示市中心路1号 305室", "lesson2.png", 30},
    {"L003", "家庭理财基础", "赵老师", "2027-01-24 09:30", "演示市文化宫 多功能厅", "lesson3.png", 80},
};

// Reads seven columns from `first` on, in the order of kLessonColumns. Columns a query appends
// start at first + 7, as in holdingOf.
Lesson lessonRow(Stmt& s, int first) {
  Lesson l;
  l.id = s.text(first);
  l.name = s.text(first + 1);
  l.speaker = s.text(first + 2);
  l.time = s.text(first + 3);
  l.addr = s.text(first + 4);
  l.pic = s.text(first + 5);
  l.price = s.integer(first + 6);
  return l;
}

// The l. prefix means that a query using this has to give the lessons table the alias l.
constexpr const char* kLessonColumns = "l.lesson_id, l.name, l.speaker, l.time, l.addr, l.pic, l.price";

}  // namespace

PointsStore::PointsStore(SandboxDb& db) : db_(db) {}

bool PointsStore::migrate(std::string* error) {
  if (!db_.exec(kPointsSchema, error)) return false;
  db_.locked([&](Conn c) {
    // The insert names no columns, so its binds must follow the column order of the table.
    for (const auto& l : kSeedLessons)
      Stmt(c, "INSERT OR IGNORE INTO lessons VALUES(?,?,?,?,?,?,?)")
          .bind(l.id).bind(l.name).bind(l.speaker).bind(l.time).bind(l.addr).bind(l.pic).bind(l.price)
          .run();
  });
  return true;
}

// An unknown user has 0 and gets no row from being asked about.
int64_t PointsStore::scoreIn(Conn c, const std::string& mobile) {
  Stmt s(c, "SELECT score FROM point_users WHERE mobile = ?");
  s.bind(mobile);
  return s.row() ? s.integer(0) : 0;
}

// amount is positive both ways and `earned` gives the sign: a score of 500 with amount 200 and
// earned false becomes 300, written to the user's row and the log row. The balance passed in is
// overwritten. Nothing here stops a score from falling below 0, so exchange checks first.
bool PointsStore::addMoveIn(Conn c, const std::string& mobile, PointMove m, bool earned) {
  // Makes sure that the UPDATE finds a row. The user counts as known from then on, which is why
  // creditIn and score look for the row before they call this.
  Stmt(c, "INSERT OR IGNORE INTO point_users(mobile, score) VALUES(?, 0)").bind(mobile).run();
  m.balance = scoreIn(c, mobile) + (earned ? m.amount : -m.amount);
  return Stmt(c, "UPDATE point_users SET score = ? WHERE mobile = ?").bind(m.balance).bind(mobile).run() &&
         Stmt(c,
              "INSERT INTO point_moves(mobile, trans_name, trade_tag, amount, balance, local_date, local_time, status) "
              "VALUES(?,?,?,?,?,?,?,?)")
             .bind(mobile).bind(m.transName).bind(m.tradeTag).bind(m.amount).bind(m.balance).bind(m.localDate)
             .bind(m.localTime).bind(m.status)
             .run();
}

void PointsStore::addMove(const std::string& mobile, PointMove move, bool earned) {
  db_.transaction([&](Conn c) { return addMoveIn(c, mobile, std::move(move), earned); });
}

// A new user gets the welcome bonus as a separate move before the credit, so the balance logged
// with the credit already includes it.
bool PointsStore::creditIn(Conn c, const std::string& mobile, PointMove move) {
  bool fresh = false;
  {
    Stmt known(c, "SELECT 1 FROM point_users WHERE mobile = ?");
    known.bind(mobile);
    fresh = !known.row();
  }
  if (fresh &&
      !addMoveIn(c, mobile, {"新用户赠送积分", "01", kWelcomeBonus, 0, move.localDate, move.localTime, "2"}, true))
    return false;
  return addMoveIn(c, mobile, std::move(move), true);
}

// Asking for the score also books what is due, in one transaction: the bonus for a new user, then
// the points for trades not yet in point_trades.
int64_t PointsStore::score(const std::string& mobile, const std::string& date, const std::string& time) {
  int64_t result = 0;
  db_.transaction([&](Conn c) {
    Stmt known(c, "SELECT 1 FROM point_users WHERE mobile = ?");
    known.bind(mobile);
    if (!known.row() &&
        !addMoveIn(c, mobile, {"新用户赠送积分", "01", kWelcomeBonus, 0, date, time, "2"}, true))
      return false;
    struct Earned {
      int64_t tradeId, fen;
      std::string name, date, time;
    };
    // Trades are collected first and booked afterwards, so the query is not still running while
    // the loop adds to point_trades, which the query itself reads.
    std::vector<Earned> fresh;
    {
      Stmt s(c,
             "SELECT id, amount, trans_name, local_date, local_time FROM trades WHERE mobile = ? AND pay_tag = 1 "
             "AND status = '交易成功' AND id NOT IN (SELECT trade_id FROM point_trades) ORDER BY id");
      s.bind(mobile);
      while (s.row()) fresh.push_back({s.integer(0), s.integer(1), s.text(2), s.text(3), s.text(4)});
    }
    for (const auto& e : fresh) {
      // Marked even when it earns nothing, so that a trade under 100 fen is not picked up again on
      // the next call.
      if (!Stmt(c, "INSERT INTO point_trades(trade_id) VALUES(?)").bind(e.tradeId).run()) return false;
      // Integer division drops what is below 100 fen: 1250 fen gives 1200 points, 99 fen gives 0.
      const int64_t points = (e.fen / 100) * 100;
      if (points > 0 && !addMoveIn(c, mobile, {e.name + "积分", "11", points, 0, e.date, e.time, "2"}, true))
        return false;
    }
    result = scoreIn(c, mobile);
    return true;
  });
  return result;
}

// With a pageSize of 20, page 1 asks for 21 rows from offset 20; a 21st row means that more
// follow, and it is cut off.
std::vector<PointMove> PointsStore::moves(const std::string& mobile, int page, int pageSize, bool* isLast) {
  return db_.locked([&](Conn c) {
    std::vector<PointMove> out;
    Stmt s(c,
           "SELECT trans_name, trade_tag, amount, balance, local_date, local_time, status FROM point_moves "
           "WHERE mobile = ? ORDER BY id DESC LIMIT ? OFFSET ?");
    s.bind(mobile).bind(pageSize + 1).bind(static_cast<int64_t>(page) * pageSize);
    while (s.row()) out.push_back({s.text(0), s.text(1), s.integer(2), s.integer(3), s.text(4), s.text(5), s.text(6)});
    if (isLast) *isLast = static_cast<int>(out.size()) <= pageSize;
    if (static_cast<int>(out.size()) > pageSize) out.resize(pageSize);
    return out;
  });
}

std::vector<Lesson> PointsStore::lessons() {
  return db_.locked([&](Conn c) {
    std::vector<Lesson> out;
    Stmt s(c, (std::string("SELECT ") + kLessonColumns + " FROM lessons l ORDER BY l.lesson_id").c_str());
    while (s.row()) out.push_back(lessonRow(s, 0));
    return out;
  });
}

std::optional<Lesson> PointsStore::lesson(const std::string& id) {
  return db_.locked([&](Conn c) -> std::optional<Lesson> {
    Stmt s(c, (std::string("SELECT ") + kLessonColumns + " FROM lessons l WHERE l.lesson_id = ?").c_str());
    s.bind(id);
    if (!s.row()) return std::nullopt;
    return lessonRow(s, 0);
  });
}

// The price is copied into the order, so a later change to the lesson's price does not touch it.
// An unknown lesson gives an empty id.
std::string PointsStore::newLessonOrder(const std::string& lessonId, int64_t now) {
  auto l = lesson(lessonId);
  if (!l) return {};
  std::string id = "JF" + std::to_string(now) + randomDigits(6);
  db_.locked([&](Conn c) {
    Stmt(c, "INSERT INTO lesson_orders(order_id, lesson_id, price, created_at) VALUES(?,?,?,?)")
        .bind(id).bind(lessonId).bind(l->price).bind(now)
        .run();
  });
  return id;
}

std::optional<std::string> PointsStore::exchangeReply(const std::string& orderId, const std::string& mobile) {
  return db_.locked([&](Conn c) -> std::optional<std::string> {
    Stmt s(c, "SELECT reply FROM point_exchanges WHERE order_id = ? AND mobile = ?");
    s.bind(orderId).bind(mobile);
    if (!s.row()) return std::nullopt;
    return s.text(0);
  });
}

ExchangeOutcome PointsStore::exchange(const std::string& orderId, const std::string& mobile, int64_t amount,
                                      const std::string& date, const std::string& time, const std::string& reply) {
  ExchangeOutcome outcome = ExchangeOutcome::NoOrder;
  db_.transaction([&](Conn c) {
    Stmt done(c, "SELECT mobile FROM point_exchanges WHERE order_id = ?");
    done.bind(orderId);
    // An order already exchanged is refused whoever asks, so a repeat by the same user has to be
    // answered from exchangeReply before coming here.
    if (done.row()) {
      outcome = ExchangeOutcome::NotYours;
      return false;
    }
    Stmt order(c, "SELECT o.price, l.name FROM lesson_orders o JOIN lessons l ON l.lesson_id = o.lesson_id "
                  "WHERE o.order_id = ?");
    order.bind(orderId);
    if (!order.row()) return false;
    // An order price of 30 matches an amount of 3000 and nothing else.
    if (order.integer(0) * 100 != amount) {
      outcome = ExchangeOutcome::AmountMismatch;
      return false;
    }
    const std::string name = order.text(1);
    // Counts points already booked; trades that score has not yet converted are not included.
    if (scoreIn(c, mobile) < amount) {
      outcome = ExchangeOutcome::Short;
      return false;
    }
    // The deduction and the exchange row with its reply commit together, so points are not taken
    // without a record that exchangeReply can find.
    if (!addMoveIn(c, mobile, {"兑换课程:" + name, "00", amount, 0, date, time, "2"}, false) ||
        !Stmt(c, "INSERT INTO point_exchanges(order_id, mobile, amount, reply) VALUES(?,?,?,?)")
             .bind(orderId).bind(mobile).bind(amount).bind(reply)
             .run())
      return false;
    outcome = ExchangeOutcome::Applied;
    return true;
  });
  return outcome;
}

// The first call after an exchange creates the holding, and later calls return that same one. An
// order that was not exchanged gives nullopt.
std::optional<LessonHolding> PointsStore::holdingOf(const std::string& orderId) {
  std::optional<LessonHolding> out;
  db_.transaction([&](Conn c) {
    Stmt ex(c, "SELECT e.mobile, o.lesson_id FROM point_exchanges e JOIN lesson_orders o ON o.order_id = e.order_id "
               "WHERE e.order_id = ?");
    ex.bind(orderId);
    if (!ex.row()) return false;
    const std::string mobile = ex.text(0), lessonId = ex.text(1);
    Stmt count(c, "SELECT COUNT(*) FROM lesson_holdings WHERE lesson_id = ?");
    count.bind(lessonId);
    const int64_t seats = count.row() ? count.integer(0) : 0;
    // The seat is the count of the lesson's holdings plus one, padded to three digits: with four
    // stored for L001, pnumber is L001-005. Deleting a holding would lower the count and give out
    // a number already in use.
    std::string seat = std::to_string(seats + 1);
    if (seat.size() < 3) seat.insert(0, 3 - seat.size(), '0');
    const std::string pnumber = lessonId + "-" + seat;
    // On a repeated call the count includes this order's own row, so pnumber comes out different;
    // the insert is then ignored and the row read back has the first number.
    Stmt(c, "INSERT OR IGNORE INTO lesson_holdings(order_id, mobile, lesson_id, pnumber) VALUES(?,?,?,?)")
        .bind(orderId).bind(mobile).bind(lessonId).bind(pnumber)
        .run();
    Stmt s(c, (std::string("SELECT ") + kLessonColumns +
               ", h.pnumber, h.order_id FROM lesson_holdings h JOIN lessons l ON l.lesson_id = h.lesson_id "
               "WHERE h.order_id = ?")
                  .c_str());
    s.bind(orderId);
    if (!s.row()) return false;
    out = LessonHolding{lessonRow(s, 0), s.text(7), s.text(8)};
    return true;
  });
  return out;
}

// Lists holdings in the order they were created. An exchanged order appears once holdingOf has run
// for it.
std::vector<LessonHolding> PointsStore::holdings(const std::string& mobile) {
  return db_.locked([&](Conn c) {
    std::vector<LessonHolding> out;
    Stmt s(c, (std::string("SELECT ") + kLessonColumns +
               ", h.pnumber, h.order_id FROM lesson_holdings h JOIN lessons l ON l.lesson_id = h.lesson_id "
               "WHERE h.mobile = ? ORDER BY h.rowid")
                  .c_str());
    s.bind(mobile);
    while (s.row()) out.push_back({lessonRow(s, 0), s.text(7), s.text(8)});
    return out;
  });
}

void PointsStore::addFeedback(const std::string& content, const std::string& contact, int64_t now) {
  db_.locked([&](Conn c) {
    Stmt(c, "INSERT INTO feedback(content, contact, created_at) VALUES(?,?,?)").bind(content).bind(contact).bind(now).run();
  });
}

// Oldest first; the contact is stored but not returned.
std::vector<std::string> PointsStore::feedback() {
  return db_.locked([&](Conn c) {
    std::vector<std::string> out;
    Stmt s(c, "SELECT content FROM feedback ORDER BY id");
    while (s.row()) out.push_back(s.text(0));
    return out;
  });
}

}  // namespace lumo::sandbox
