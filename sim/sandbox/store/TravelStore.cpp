/*
 * Keeps train tickets in SQLite, from the timetable to the finished order. saveOrder takes seats
 * out of train_seats and writes an unpaid order; from there issueIn marks it issued, or expireIn
 * marks it expired and puts the seats back. migrate has to run first, setIdentityKey before
 * identity data is sealed or digested, and ensureSeatDays before a day can be sold, because a day
 * without seat rows shows no free seats.
 */
#include "sim/sandbox/store/TravelStore.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <ctime>
#include <nlohmann/json.hpp>

#include "sim/sandbox/SandboxCrypto.h"
#include "sim/sandbox/store/TrainTimetable.h"

namespace lumo::sandbox {

namespace {

// IF NOT EXISTS lets migrate run this again on a database that has the tables, but a column
// changed here does not reach a table that already exists.
const char* kTravelSchema = R"SQL(
CREATE TABLE IF NOT EXISTS train_trains(
  train_no TEXT PRIMARY KEY, dep TEXT NOT NULL, arr TEXT NOT NULL, go_time TEXT NOT NULL, to_time TEXT NOT NULL,
  minutes INTEGER NOT NULL, sold_out INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS train_classes(
  train_no TEXT NOT NULL, seat_name TEXT NOT NULL, ord INTEGER NOT NULL, price INTEGER NOT NULL,
  seats_per_day INTEGER NOT NULL, PRIMARY KEY(train_no, seat_name));
CREATE TABLE IF NOT EXISTS train_seats(
  train_no TEXT NOT NULL, day TEXT NOT NULL, seat_name TEXT NOT NULL, free INTEGER NOT NULL,
  PRIMARY KEY(train_no, day, seat_name));
CREATE TABLE IF NOT EXISTS travellers(
  cid INTEGER PRIMARY KEY AUTOINCREMENT, mobile TEXT NOT NULL, name TEXT NOT NULL, sex TEXT NOT NULL,
  card_type TEXT NOT NULL, pid_sealed BLOB NOT NULL, pid_digest TEXT NOT NULL, ctype TEXT NOT NULL,
  phone TEXT NOT NULL, UNIQUE(mobile, pid_digest));
CREATE TABLE IF NOT EXISTS train_orders(
  order_id TEXT PRIMARY KEY, mobile TEXT NOT NULL, train_no TEXT NOT NULL, day TEXT NOT NULL, dep TEXT NOT NULL,
  arr TEXT NOT NULL, go_time TEXT NOT NULL, to_time TEXT NOT NULL, seat_name TEXT NOT NULL, price INTEGER NOT NULL,
  count INTEGER NOT NULL, amount INTEGER NOT NULL, state TEXT NOT NULL, passengers_sealed BLOB NOT NULL,
  contact TEXT NOT NULL, same_key TEXT NOT NULL, created_day TEXT NOT NULL, created_at INTEGER NOT NULL,
  expires_at INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS train_orders_by_user ON train_orders(mobile, created_day);
)SQL";

int clockMinutes(const std::string& hhmm) { return std::stoi(hhmm.substr(0, 2)) * 60 + std::stoi(hhmm.substr(3, 2)); }

// A station asked for matches its own name and the stations of its city ("北京" finds "北京南").
bool stationMatches(const std::string& station, const std::string& asked) {
  // The prefix test works one way: "北京南" does not find "北京". An empty request matches no station.
  return !asked.empty() && station.compare(0, asked.size(), asked) == 0;
}

// Reads the day as if it were UTC, so the host's time zone plays no part. TrainQuery.earliestLocal
// must be on this same scale. The text must be eight digits, as std::stoi throws on a part that
// has none.
int64_t dayStartLocal(const std::string& yyyymmdd) {
  std::tm tm{};
  tm.tm_year = std::stoi(yyyymmdd.substr(0, 4)) - 1900;
  tm.tm_mon = std::stoi(yyyymmdd.substr(4, 2)) - 1;
  tm.tm_mday = std::stoi(yyyymmdd.substr(6, 2));
  return static_cast<int64_t>(timegm(&tm));
}

// Reads by position in the order of kOrderColumns, so the two must change together. The statement
// must already stand on a row.
TrainOrder readOrder(Stmt& s) {
  TrainOrder o;
  o.orderId = s.text(0);
  o.mobile = s.text(1);
  o.trainNo = s.text(2);
  o.day = s.text(3);
  o.dep = s.text(4);
  o.arr = s.text(5);
  o.goTime = s.text(6);
  o.toTime = s.text(7);
  o.seatName = s.text(8);
  o.count = s.integer(9);
  o.amountFen = s.integer(10);
  o.state = s.text(11);
  o.createdAt = s.integer(12);
  return o;
}

constexpr const char* kOrderColumns =
    "order_id, mobile, train_no, day, dep, arr, go_time, to_time, seat_name, count, amount, state, created_at";

std::vector<TrainSeatClass> seatsIn(Conn c, const std::string& trainNo, const std::string& day) {
  std::vector<TrainSeatClass> seats;
  // The day test sits in the ON clause so that a class with no seat row for that day is still
  // listed, with 0 free; in the WHERE clause it would drop the class.
  Stmt s(c,
         "SELECT k.seat_name, k.price, COALESCE(f.free, 0) FROM train_classes k LEFT JOIN train_seats f "
         "ON f.train_no = k.train_no AND f.seat_name = k.seat_name AND f.day = ? WHERE k.train_no = ? ORDER BY k.ord");
  s.bind(day).bind(trainNo);
  while (s.row()) seats.push_back({s.text(0), s.integer(1), s.integer(2)});
  return seats;
}

TrainRun runOf(Stmt& s) {
  TrainRun r;
  r.trainNo = s.text(0);
  r.dep = s.text(1);
  r.arr = s.text(2);
  r.goTime = s.text(3);
  r.toTime = s.text(4);
  r.fullTime = TrainTimetable::durationText(static_cast<int>(s.integer(5)));
  return r;
}

bool seedTimetableIn(Conn c) {
  Stmt count(c, "SELECT COUNT(*) FROM train_trains");
  // One existing train counts as seeded, so later edits to TrainTimetable do not reach a database
  // that already has rows.
  if (count.row() && count.integer(0) > 0) return true;
  for (const auto& t : TrainTimetable::trains()) {
    if (!Stmt(c, "INSERT INTO train_trains(train_no, dep, arr, go_time, to_time, minutes, sold_out) VALUES(?,?,?,?,?,?,?)")
             .bind(t.trainNo)
             .bind(t.dep)
             .bind(t.arr)
             .bind(t.goTime)
             .bind(t.toTime)
             .bind(t.minutes)
             .bind(t.soldOut ? 1 : 0)
             .run())
      return false;
    // Restarts for each train, so rank 0 is second class throughout; ensureSeatDays depends on
    // that.
    int ord = 0;
    for (const auto& k : t.classes)
      if (!Stmt(c, "INSERT INTO train_classes(train_no, seat_name, ord, price, seats_per_day) VALUES(?,?,?,?,?)")
               .bind(t.trainNo)
               .bind(k.name)
               .bind(ord++)
               .bind(k.priceFen)
               .bind(k.seatsPerDay)
               .run())
        return false;
  }
  return true;
}

}  // namespace

// Adds days of 86400 seconds in UTC, where no daylight saving shift can move the date: 20260630
// plus 1 gives 20260701. A negative count goes back.
std::string shiftDay(const std::string& yyyymmdd, int days) {
  std::time_t t = static_cast<std::time_t>(dayStartLocal(yyyymmdd) + int64_t{days} * 86400);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y%m%d", &tm);
  return buf;
}

TravelStore::TravelStore(SandboxDb& db) : db_(db) {}

bool TravelStore::migrate(std::string* error) {
  if (!db_.exec(kTravelSchema, error)) return false;
  // The timetable is seeded when its tables are first made, in a new data folder or an old one.
  if (!db_.transaction([](Conn c) { return seedTimetableIn(c); })) {
    if (error) *error = "cannot seed the train timetable";
    return false;
  }
  return true;
}

bool TravelStore::setIdentityKey(const std::string& hex) {
  auto key = fromHex(hex);
  // A bad key is refused and the one already set stays. Digests made under another key no longer
  // compare equal, so a database with travellers in it needs the same key each time.
  if (!key || key->size() != 32) return false;
  identityKey_ = *key;
  return true;
}

// HMAC-SHA256 in hexadecimal. The same text under the same key gives the same digest, which lets
// SQL look for an equal identity number without opening a sealed block.
std::string TravelStore::keyedDigest(const std::string& text) const {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(EVP_sha256(), identityKey_.data(), static_cast<int>(identityKey_.size()),
       reinterpret_cast<const unsigned char*>(text.data()), text.size(), mac, &len);
  return toHex(Bytes(mac, mac + len), false);
}

std::optional<Bytes> TravelStore::seal(const std::string& text) const { return sealAesGcm(identityKey_, text); }

std::optional<std::string> TravelStore::open(const Bytes& block) const { return openAesGcm(identityKey_, block); }

void TravelStore::ensureSeatDays(const std::string& today) {
  const std::string last = shiftDay(today, kDaysOnSale - 1);
  db_.transaction([&](Conn c) {
    // Text in yyyyMMdd form sorts by date, so a string comparison shows whether the whole window
    // has been filled already.
    if (SandboxDb::metaIn(c, "trainSeatsThrough") >= last) return true;
    // OR IGNORE leaves existing rows alone, so seats sold earlier stay sold as the window moves
    // on. The remainder rule spares rank 0 and uses d, the offset from today when the row is first
    // written: first class on G1 has length 2 and rank 1, so it is gone at d = 2, 7, 12 and 17.
    for (int d = 0; d < kDaysOnSale; ++d) {
      const std::string day = shiftDay(today, d);
      // First class and business seats of some trains are gone on some days.
      if (!Stmt(c,
                "INSERT OR IGNORE INTO train_seats(train_no, day, seat_name, free) "
                "SELECT k.train_no, ?, k.seat_name, CASE WHEN t.sold_out = 1 THEN 0 "
                "WHEN k.ord > 0 AND (length(k.train_no) + k.ord + ?) % 5 = 0 THEN 0 ELSE k.seats_per_day END "
                "FROM train_classes k JOIN train_trains t ON t.train_no = k.train_no")
               .bind(day)
               .bind(d)
               .run())
        return false;
    }
    return SandboxDb::setMetaIn(c, "trainSeatsThrough", last);
  });
}

std::vector<TrainRun> TravelStore::trains(const TrainQuery& q) {
  return db_.locked([&](Conn c) {
    std::vector<TrainRun> out;
    Stmt s(c, "SELECT train_no, dep, arr, go_time, to_time, minutes FROM train_trains ORDER BY go_time, train_no");
    const int64_t dayStart = dayStartLocal(q.day);
    while (s.row()) {
      TrainRun r = runOf(s);
      const int go = clockMinutes(r.goTime);
      // An empty types set matches no train. The window is half open: from 600 to 720, a 10:00
      // train is in and a 12:00 train is out. The last test includes the date, so the same clock
      // time can fail on one day and pass on the next.
      if (!stationMatches(r.dep, q.dep) || !stationMatches(r.arr, q.arr) || !q.types.count(r.trainNo[0]) ||
          go < q.fromMinute || go >= q.toMinute || dayStart + go * 60 < q.earliestLocal)
        continue;
      out.push_back(std::move(r));
    }
    for (auto& r : out) r.seats = seatsIn(c, r.trainNo, q.day);
    return out;
  });
}

// Looks up by number alone, with none of the filters of trains. Only an unknown number gives
// nullopt; a day without seat rows still returns the train, each class at 0 free.
std::optional<TrainRun> TravelStore::train(const std::string& trainNo, const std::string& day) {
  return db_.locked([&](Conn c) -> std::optional<TrainRun> {
    Stmt s(c, "SELECT train_no, dep, arr, go_time, to_time, minutes FROM train_trains WHERE train_no = ?");
    s.bind(trainNo);
    if (!s.row()) return std::nullopt;
    TrainRun r = runOf(s);
    r.seats = seatsIn(c, trainNo, day);
    return r;
  });
}

// Sets the count outright instead of adjusting it, and touches only an existing row: for a day
// that ensureSeatDays has not filled, nothing changes.
void TravelStore::setFreeSeats(const std::string& trainNo, const std::string& day, const std::string& seatName,
                               int64_t free) {
  db_.locked([&](Conn c) {
    return Stmt(c, "UPDATE train_seats SET free = ? WHERE train_no = ? AND day = ? AND seat_name = ?")
        .bind(free)
        .bind(trainNo)
        .bind(day)
        .bind(seatName)
        .run();
  });
}

std::vector<Traveller> TravelStore::travellers(const std::string& mobile) {
  return db_.locked([&](Conn c) {
    std::vector<Traveller> out;
    Stmt s(c, "SELECT cid, name, sex, card_type, pid_sealed, ctype, phone FROM travellers WHERE mobile = ? ORDER BY cid");
    s.bind(mobile);
    while (s.row()) {
      Traveller t;
      t.cid = std::to_string(s.integer(0));
      t.name = s.text(1);
      t.sex = s.text(2);
      t.cardType = s.text(3);
      // A block that does not open gives an empty pid, so the traveller stays in the list.
      t.pid = open(s.blob(4)).value_or("");
      t.ctype = s.text(5);
      t.phone = s.text(6);
      out.push_back(std::move(t));
    }
    return out;
  });
}

// The duplicate check and the insert run under one lock, with the UNIQUE constraint behind them.
// t.cid is ignored because the database assigns the id, and cid is written on Done only.
TravelStore::BookChange TravelStore::addTraveller(const std::string& mobile, const Traveller& t, std::string* cid) {
  auto sealed = seal(t.pid);
  if (!sealed) return BookChange::Failed;
  const std::string digest = keyedDigest(t.pid);
  return db_.locked([&](Conn c) {
    Stmt taken(c, "SELECT 1 FROM travellers WHERE mobile = ? AND pid_digest = ?");
    taken.bind(mobile).bind(digest);
    if (taken.row()) return BookChange::Duplicate;
    if (!Stmt(c,
              "INSERT INTO travellers(mobile, name, sex, card_type, pid_sealed, pid_digest, ctype, phone) "
              "VALUES(?,?,?,?,?,?,?,?)")
             .bind(mobile)
             .bind(t.name)
             .bind(t.sex)
             .bind(t.cardType)
             .bind(*sealed)
             .bind(digest)
             .bind(t.ctype)
             .bind(t.phone)
             .run())
      return BookChange::Failed;
    if (cid) *cid = std::to_string(sqlite3_last_insert_rowid(c.db));
    return BookChange::Done;
  });
}

TravelStore::BookChange TravelStore::updateTraveller(const std::string& mobile, const Traveller& t) {
  auto sealed = seal(t.pid);
  if (!sealed) return BookChange::Failed;
  const std::string digest = keyedDigest(t.pid);
  return db_.locked([&](Conn c) {
    Stmt taken(c, "SELECT cid FROM travellers WHERE mobile = ? AND pid_digest = ?");
    taken.bind(mobile).bind(digest);
    // A match on the traveller's own row is fine, as when only the phone changes; a match on
    // another cid means this user's book already has the number.
    if (taken.row() && std::to_string(taken.integer(0)) != t.cid) return BookChange::Duplicate;
    if (!Stmt(c,
              "UPDATE travellers SET name = ?, sex = ?, card_type = ?, pid_sealed = ?, pid_digest = ?, ctype = ?, "
              "phone = ? WHERE cid = ? AND mobile = ?")
             .bind(t.name)
             .bind(t.sex)
             .bind(t.cardType)
             .bind(*sealed)
             .bind(digest)
             .bind(t.ctype)
             .bind(t.phone)
             .bind(t.cid)
             .bind(mobile)
             .run())
      return BookChange::Failed;
    // SQLite counts a matched row even when its values stay the same, so saving without edits is
    // Done. NotFound covers both an unknown cid and one that belongs to another mobile.
    return changes(c) == 1 ? BookChange::Done : BookChange::NotFound;
  });
}

// Orders are not affected, because each carries its own sealed copy of its passengers.
TravelStore::BookChange TravelStore::removeTraveller(const std::string& mobile, const std::string& cid) {
  return db_.locked([&](Conn c) {
    if (!Stmt(c, "DELETE FROM travellers WHERE cid = ? AND mobile = ?").bind(cid).bind(mobile).run())
      return BookChange::Failed;
    return changes(c) == 1 ? BookChange::Done : BookChange::NotFound;
  });
}

// Must run inside the caller's transaction, so that state and seats change together. An order
// whose expires_at equals now is expired here; saveOrder and issueIn ask for expires_at > now, so
// the two sides never overlap.
void TravelStore::expireIn(Conn c, int64_t now) {
  struct Held {
    std::string orderId, trainNo, day, seat;
    int64_t count;
  };
  // Collected first, with the SELECT closed before the updates, because the loop changes the very
  // state column the SELECT filters on.
  std::vector<Held> held;
  {
    Stmt s(c, "SELECT order_id, train_no, day, seat_name, count FROM train_orders WHERE state = ? AND expires_at <= ?");
    s.bind(kTrainOrderNew).bind(now);
    while (s.row()) held.push_back({s.text(0), s.text(1), s.text(2), s.text(3), s.integer(4)});
  }
  for (const auto& h : held) {
    Stmt(c, "UPDATE train_orders SET state = ? WHERE order_id = ? AND state = ?")
        .bind(kTrainOrderExpired)
        .bind(h.orderId)
        .bind(kTrainOrderNew)
        .run();
    Stmt(c, "UPDATE train_seats SET free = free + ? WHERE train_no = ? AND day = ? AND seat_name = ?")
        .bind(h.count)
        .bind(h.trainNo)
        .bind(h.day)
        .bind(h.seat)
        .run();
  }
}

void TravelStore::expire(int64_t now) {
  db_.transaction([&](Conn c) {
    expireIn(c, now);
    return true;
  });
}

// One transaction expires old holds, looks for the same order, takes the seats and inserts.
// Expiring first lets the seats of a lapsed order be sold in this very call. out is filled for
// Saved and Same only; with Same it carries the earlier order's id and orderId goes unused.
TravelStore::SaveOutcome TravelStore::saveOrder(const std::string& mobile, const TrainOrderLine& line,
                                                const std::string& orderId, int64_t now, int64_t expiresAt,
                                                TrainOrder* out) {
  nlohmann::json people = nlohmann::json::array();
  for (const auto& t : line.travellers)
    people.push_back({{"name", t.name}, {"cardType", t.cardType}, {"pid", t.pid}, {"ctype", t.ctype}, {"phone", t.phone}});
  auto sealed = seal(people.dump());
  if (!sealed) return SaveOutcome::Failed;
  const std::string sameKey = keyedDigest(mobile + "\n" + line.sameKey);
  const auto count = static_cast<int64_t>(line.travellers.size());
  SaveOutcome outcome = SaveOutcome::Failed;
  db_.transaction([&](Conn c) {
    expireIn(c, now);
    {
      Stmt same(c, (std::string("SELECT ") + kOrderColumns +
                    " FROM train_orders WHERE mobile = ? AND same_key = ? AND state = ? AND expires_at > ?")
                       .c_str());
      same.bind(mobile).bind(sameKey).bind(kTrainOrderNew).bind(now);
      if (same.row()) {
        if (out) *out = readOrder(same);
        outcome = SaveOutcome::Same;
        return true;
      }
    }
    // Check and subtraction are one statement, so this cannot take free below zero: 2 travellers
    // with 1 seat left match no row. A missing seat row ends as NoSeats as well.
    if (!Stmt(c, "UPDATE train_seats SET free = free - ? WHERE train_no = ? AND day = ? AND seat_name = ? AND free >= ?")
             .bind(count)
             .bind(line.trainNo)
             .bind(line.day)
             .bind(line.seatName)
             .bind(count)
             .run() ||
        changes(c) != 1) {
      outcome = SaveOutcome::NoSeats;
      return false;
    }
    TrainOrder o;
    o.orderId = orderId;
    o.mobile = mobile;
    o.trainNo = line.trainNo;
    o.day = line.day;
    o.dep = line.dep;
    o.arr = line.arr;
    o.goTime = line.goTime;
    o.toTime = line.toTime;
    o.seatName = line.seatName;
    o.state = kTrainOrderNew;
    o.count = count;
    // The fee is charged per ticket: 2 seats at 55300 come to 2 * (55300 + 2000) = 114600. payable
    // and issueIn compare with this exact sum.
    o.amountFen = count * (line.priceFen + kServiceFeeFen);
    o.createdAt = now;
    if (!Stmt(c,
              "INSERT INTO train_orders(order_id, mobile, train_no, day, dep, arr, go_time, to_time, seat_name, price, "
              "count, amount, state, passengers_sealed, contact, same_key, created_day, created_at, expires_at) "
              "VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)")
             .bind(o.orderId)
             .bind(mobile)
             .bind(o.trainNo)
             .bind(o.day)
             .bind(o.dep)
             .bind(o.arr)
             .bind(o.goTime)
             .bind(o.toTime)
             .bind(o.seatName)
             .bind(line.priceFen)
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

// Expires nothing first, so an order past its time can still read as new until expire or saveOrder
// has run.
std::optional<TrainOrder> TravelStore::order(const std::string& orderId) {
  return db_.locked([&](Conn c) -> std::optional<TrainOrder> {
    Stmt s(c, (std::string("SELECT ") + kOrderColumns + " FROM train_orders WHERE order_id = ?").c_str());
    s.bind(orderId);
    if (!s.row()) return std::nullopt;
    return readOrder(s);
  });
}

// Expiring first means a lapsed order has left the new state before it is read. The answer holds
// only for that moment; issueIn tests the same conditions again when it changes the state.
bool TravelStore::payable(const std::string& orderId, const std::string& mobile, int64_t amountFen, int64_t now) {
  expire(now);
  auto o = order(orderId);
  return o && o->mobile == mobile && o->state == kTrainOrderNew && o->amountFen == amountFen;
}

// A single conditional UPDATE both tests and issues, so a second call for the same order matches
// no row and returns false. changes has to be read straight after it. Seats are left alone, since
// saveOrder took them already.
bool TravelStore::issueIn(Conn c, const std::string& orderId, const std::string& mobile, int64_t amountFen,
                          int64_t now) {
  return Stmt(c,
              "UPDATE train_orders SET state = ? WHERE order_id = ? AND mobile = ? AND amount = ? AND state = ? "
              "AND expires_at > ?")
             .bind(kTrainOrderIssued)
             .bind(orderId)
             .bind(mobile)
             .bind(amountFen)
             .bind(kTrainOrderNew)
             .bind(now)
             .run() &&
         changes(c) == 1;
}

std::vector<TrainOrder> TravelStore::orders(const std::string& mobile, const std::string& fromDay,
                                            const std::string& toDay, int page, int pageSize, int64_t* total) {
  return db_.locked([&](Conn c) {
    std::vector<TrainOrder> out;
    // Counts the whole range of days and not just the page. BETWEEN includes both ends, and the
    // day text compares by date.
    Stmt n(c, "SELECT COUNT(*) FROM train_orders WHERE mobile = ? AND created_day BETWEEN ? AND ?");
    n.bind(mobile).bind(fromDay).bind(toDay);
    if (total) *total = n.row() ? n.integer(0) : 0;
    Stmt s(c, (std::string("SELECT ") + kOrderColumns +
               " FROM train_orders WHERE mobile = ? AND created_day BETWEEN ? AND ? "
               "ORDER BY created_at DESC, order_id DESC LIMIT ? OFFSET ?")
                  .c_str());
    // Page 3 with a size of 10 skips 20 rows. Widening to int64_t before the multiplication keeps
    // a large page number from overflowing int.
    s.bind(mobile).bind(fromDay).bind(toDay).bind(pageSize).bind(int64_t{page - 1} * pageSize);
    while (s.row()) out.push_back(readOrder(s));
    return out;
  });
}

}  // namespace lumo::sandbox
