/*
 * Keeps air orders and a running count of the seats held per flight, day and class. Saving an
 * order adds its passengers to that count, expiry takes them off again, and payment changes only
 * the order row, so issued seats stay counted. Count and order are changed in the same transaction
 * to keep them in step. Overdue orders are swept before an order is saved or tested for payment.
 * Passenger details are sealed before they reach the database, and only order() opens them.
 */
#include "sim/sandbox/store/AirStore.h"

#include <nlohmann/json.hpp>

#include "sim/sandbox/store/TravelStore.h"

namespace lumo::sandbox {

namespace {

// Each statement is IF NOT EXISTS, so migrate() can run again on an existing database; it does not
// alter tables already there. The index serves the per-user day range in orders().
const char* kAirSchema = R"SQL(
CREATE TABLE IF NOT EXISTS air_taken(
  flight_no TEXT NOT NULL, day TEXT NOT NULL, seat TEXT NOT NULL, taken INTEGER NOT NULL,
  PRIMARY KEY(flight_no, day, seat));
CREATE TABLE IF NOT EXISTS air_orders(
  order_id TEXT PRIMARY KEY, mobile TEXT NOT NULL, flight_no TEXT NOT NULL, day TEXT NOT NULL, dep TEXT NOT NULL,
  arr TEXT NOT NULL, dep_name TEXT NOT NULL, arr_name TEXT NOT NULL, go_time TEXT NOT NULL, to_time TEXT NOT NULL,
  ptype TEXT NOT NULL, seat TEXT NOT NULL, sale INTEGER NOT NULL, jj INTEGER NOT NULL, ry INTEGER NOT NULL,
  count INTEGER NOT NULL, amount INTEGER NOT NULL, state TEXT NOT NULL, passengers_sealed BLOB NOT NULL,
  contact TEXT NOT NULL, same_key TEXT NOT NULL, created_day TEXT NOT NULL, created_at INTEGER NOT NULL,
  expires_at INTEGER NOT NULL, paid_at INTEGER NOT NULL DEFAULT 0);
CREATE INDEX IF NOT EXISTS air_orders_by_user ON air_orders(mobile, created_day);
)SQL";

// The order here fixes the column numbers 0 to 18 in readAirOrder(). order() appends the sealed
// passengers as column 19, so a column added here shifts that one too.
constexpr const char* kAirOrderColumns =
    "order_id, mobile, flight_no, day, dep, arr, dep_name, arr_name, go_time, to_time, seat, state, sale, jj, ry, "
    "count, amount, created_at, paid_at";

AirOrder readAirOrder(Stmt& s) {
  AirOrder o;
  o.orderId = s.text(0);
  o.mobile = s.text(1);
  o.flightNo = s.text(2);
  o.day = s.text(3);
  o.dep = s.text(4);
  o.arr = s.text(5);
  o.depName = s.text(6);
  o.arrName = s.text(7);
  o.goTime = s.text(8);
  o.toTime = s.text(9);
  o.seat = s.text(10);
  o.state = s.text(11);
  o.saleFen = s.integer(12);
  o.jjFen = s.integer(13);
  o.ryFen = s.integer(14);
  o.count = s.integer(15);
  o.amountFen = s.integer(16);
  o.createdAt = s.integer(17);
  o.paidAt = s.integer(18);
  return o;
}

int64_t takenIn(Conn c, const std::string& flightNo, const std::string& day, const std::string& seat) {
  Stmt s(c, "SELECT taken FROM air_taken WHERE flight_no = ? AND day = ? AND seat = ?");
  s.bind(flightNo).bind(day).bind(seat);
  return s.row() ? s.integer(0) : 0;
}

// Adds `n` seats, or gives them back when `n` is negative. The first booking inserts the row with
// `n` itself; later calls add to it with a floor of 0, so a row of 1 changed by -2 ends at 0.
bool addTakenIn(Conn c, const std::string& flightNo, const std::string& day, const std::string& seat, int64_t n) {
  return Stmt(c,
              "INSERT INTO air_taken(flight_no, day, seat, taken) VALUES(?,?,?,?) "
              "ON CONFLICT(flight_no, day, seat) DO UPDATE SET taken = MAX(0, taken + excluded.taken)")
      .bind(flightNo)
      .bind(day)
      .bind(seat)
      .bind(n)
      .run();
}

}  // namespace

// Both references are kept, so the database and the sealer must outlive this store.
AirStore::AirStore(SandboxDb& db, const TravelStore& sealer) : db_(db), sealer_(sealer) {}

bool AirStore::migrate(std::string* error) { return db_.exec(kAirSchema, error); }

int64_t AirStore::taken(const std::string& flightNo, const std::string& day, const std::string& seat) {
  return db_.locked([&](Conn c) { return takenIn(c, flightNo, day, seat); });
}

// Overwrites the count instead of adding to it, and leaves the orders untouched.
void AirStore::setTaken(const std::string& flightNo, const std::string& day, const std::string& seat, int64_t n) {
  db_.locked([&](Conn c) {
    return Stmt(c, "INSERT OR REPLACE INTO air_taken(flight_no, day, seat, taken) VALUES(?,?,?,?)")
        .bind(flightNo)
        .bind(day)
        .bind(seat)
        .bind(n)
        .run();
  });
}

void AirStore::expireIn(Conn c, int64_t now) {
  struct Held {
    std::string orderId, flightNo, day, seat;
    int64_t count;
  };
  // The rows are collected and the SELECT closed before anything is updated, because changing
  // `state` while stepping through a query that filters on it could disturb the rows it returns.
  std::vector<Held> held;
  {
    Stmt s(c, "SELECT order_id, flight_no, day, seat, count FROM air_orders WHERE state = ? AND expires_at <= ?");
    s.bind(kAirOrderNew).bind(now);
    while (s.row()) held.push_back({s.text(0), s.text(1), s.text(2), s.text(3), s.integer(4)});
  }
  for (const auto& h : held) {
    Stmt(c, "UPDATE air_orders SET state = ? WHERE order_id = ? AND state = ?")
        .bind(kAirOrderExpired)
        .bind(h.orderId)
        .bind(kAirOrderNew)
        .run();
    // Gives back one seat per passenger. The order has left the unpaid state by now, so a later
    // sweep does not select it and return its seats twice.
    addTakenIn(c, h.flightNo, h.day, h.seat, -h.count);
  }
}

void AirStore::expire(int64_t now) {
  db_.transaction([&](Conn c) {
    expireIn(c, now);
    return true;
  });
}

AirStore::SaveOutcome AirStore::saveOrder(const std::string& mobile, const AirOrderLine& line, int64_t seatsPerDay,
                                          const std::string& orderId, int64_t now, int64_t expiresAt, AirOrder* out) {
  nlohmann::json people = nlohmann::json::array();
  for (const auto& p : line.passengers) people.push_back({{"name", p.name}, {"pidType", p.pidType}, {"pid", p.pid}});
  auto sealed = sealer_.seal(people.dump());
  if (!sealed) return SaveOutcome::Failed;
  // The user's number is part of the digest, so equal keys from two users give different digests.
  const std::string sameKey = sealer_.keyedDigest(mobile + "\n" + line.sameKey);
  const auto count = static_cast<int64_t>(line.passengers.size());
  SaveOutcome outcome = SaveOutcome::Failed;
  db_.transaction([&](Conn c) {
    // Sweeping first frees overdue seats for the check below. An order expires at the very second
    // `expires_at`: with 1000 stored, it is overdue at `now` 1000 and live at 999.
    expireIn(c, now);
    {
      // A repeat must be recognised before seats are counted. If the user's own order took the
      // last two seats, the seat check would otherwise refuse the resubmission as NoSeats.
      Stmt same(c, (std::string("SELECT ") + kAirOrderColumns +
                    " FROM air_orders WHERE mobile = ? AND same_key = ? AND state = ? AND expires_at > ?")
                       .c_str());
      same.bind(mobile).bind(sameKey).bind(kAirOrderNew).bind(now);
      if (same.row()) {
        if (out) *out = readAirOrder(same);
        outcome = SaveOutcome::Same;
        return true;
      }
    }
    // With 6 seats a day and 5 taken, one passenger fits (6 > 6 is false) and two do not (7 > 6).
    if (takenIn(c, line.flightNo, line.day, line.seat) + count > seatsPerDay) {
      outcome = SaveOutcome::NoSeats;
      return false;
    }
    AirOrder o;
    o.orderId = orderId;
    o.mobile = mobile;
    o.flightNo = line.flightNo;
    o.day = line.day;
    o.dep = line.dep;
    o.arr = line.arr;
    o.depName = line.depName;
    o.arrName = line.arrName;
    o.goTime = line.goTime;
    o.toTime = line.toTime;
    o.seat = line.seat;
    o.state = kAirOrderNew;
    o.saleFen = line.saleFen;
    o.jjFen = line.jjFen;
    o.ryFen = line.ryFen;
    o.count = count;
    // Every part is charged per passenger: two people at 80000 + 5000 + 3000 + 2000 fen make
    // 180000. The insurance cost has no column of its own, so the total can't be rebuilt from the
    // stored prices.
    o.amountFen = count * (line.saleFen + line.jjFen + line.ryFen + line.insureCostFen);
    o.createdAt = now;
    // Seats and order row go in together. An `order_id` already in use breaks the primary key, and
    // the outcome then stays Failed.
    if (!addTakenIn(c, line.flightNo, line.day, line.seat, count) ||
        !Stmt(c,
              "INSERT INTO air_orders(order_id, mobile, flight_no, day, dep, arr, dep_name, arr_name, go_time, "
              "to_time, ptype, seat, sale, jj, ry, count, amount, state, passengers_sealed, contact, same_key, "
              "created_day, created_at, expires_at) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)")
             .bind(o.orderId)
             .bind(mobile)
             .bind(o.flightNo)
             .bind(o.day)
             .bind(o.dep)
             .bind(o.arr)
             .bind(o.depName)
             .bind(o.arrName)
             .bind(o.goTime)
             .bind(o.toTime)
             .bind(line.ptype)
             .bind(o.seat)
             .bind(o.saleFen)
             .bind(o.jjFen)
             .bind(o.ryFen)
             .bind(o.count)
             .bind(o.amountFen)
             .bind(o.state)
             .bind(*sealed)
             .bind(line.contact)
             .bind(sameKey)
             .bind(line.createdDay)
             .bind(now)
             .bind(expiresAt)
             .run())
      return false;
    if (out) *out = o;
    outcome = SaveOutcome::Saved;
    return true;
  });
  return outcome;
}

std::optional<AirOrder> AirStore::order(const std::string& orderId) {
  auto found = db_.locked([&](Conn c) -> std::optional<std::pair<AirOrder, Bytes>> {
    Stmt s(c, (std::string("SELECT ") + kAirOrderColumns + ", passengers_sealed FROM air_orders WHERE order_id = ?")
                  .c_str());
    s.bind(orderId);
    if (!s.row()) return std::nullopt;
    AirOrder o = readAirOrder(s);
    return std::make_pair(std::move(o), s.blob(19));
  });
  if (!found) return std::nullopt;
  AirOrder o = std::move(found->first);
  // Opening and parsing happen after the database lock is released. Data that can't be opened
  // counts as an empty list, and text that isn't JSON yields a non-array instead of an exception;
  // either way the order comes back without passengers.
  auto people = nlohmann::json::parse(sealer_.open(found->second).value_or("[]"), nullptr, false);
  if (people.is_array())
    for (const auto& p : people)
      o.passengers.push_back({p.value("name", ""), p.value("pidType", ""), p.value("pid", "")});
  return o;
}

bool AirStore::payable(const std::string& orderId, const std::string& mobile, int64_t amountFen, int64_t now) {
  // This answer can be outdated by the time the payment commits, which is why issueIn() tests the
  // same conditions again.
  expire(now);
  auto o = order(orderId);
  return o && o->mobile == mobile && o->state == kAirOrderNew && o->amountFen == amountFen;
}

bool AirStore::issueIn(Conn c, const std::string& orderId, const std::string& mobile, int64_t amountFen,
                       int64_t now) {
  // Test and change are one statement, so an order can't be issued twice: the second attempt finds
  // it no longer unpaid. An UPDATE that matches no row still succeeds, hence the check that
  // exactly one row changed.
  return Stmt(c,
              "UPDATE air_orders SET state = ?, paid_at = ? WHERE order_id = ? AND mobile = ? AND amount = ? "
              "AND state = ? AND expires_at > ?")
             .bind(kAirOrderIssued)
             .bind(now)
             .bind(orderId)
             .bind(mobile)
             .bind(amountFen)
             .bind(kAirOrderNew)
             .bind(now)
             .run() &&
         changes(c) == 1;
}

std::vector<AirOrder> AirStore::orders(const std::string& mobile, const std::string& fromDay, const std::string& toDay,
                                       int page, int pageSize, int64_t* total) {
  return db_.locked([&](Conn c) {
    std::vector<AirOrder> out;
    // Counts the whole range, not just the page. Days compare correctly as text because yyyyMMdd
    // sorts by date.
    Stmt n(c, "SELECT COUNT(*) FROM air_orders WHERE mobile = ? AND created_day BETWEEN ? AND ?");
    n.bind(mobile).bind(fromDay).bind(toDay);
    if (total) *total = n.row() ? n.integer(0) : 0;
    Stmt s(c, (std::string("SELECT ") + kAirOrderColumns +
               " FROM air_orders WHERE mobile = ? AND created_day BETWEEN ? AND ? "
               "ORDER BY created_at DESC, order_id DESC LIMIT ? OFFSET ?")
                  .c_str());
    // Page 3 of 10 skips 20 rows. Widening before the multiplication avoids int overflow, and
    // `order_id` in the sort keeps orders of the same second in a fixed order across pages.
    s.bind(mobile).bind(fromDay).bind(toDay).bind(pageSize).bind(int64_t{page - 1} * pageSize);
    while (s.row()) out.push_back(readAirOrder(s));
    return out;
  });
}

}  // namespace lumo::sandbox
