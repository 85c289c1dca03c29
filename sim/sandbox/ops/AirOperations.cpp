// Air tickets: the flight search in pages of 5, the air order that holds seats and is paid through
// the payment road ("RequestOrder" of the air ticket merchant naming the ORDERID), and the
// caller's own orders and their detail.
#include <nlohmann/json.hpp>
#include <set>
#include <variant>

#include "sim/sandbox/ops/FieldChecks.h"
#include "sim/sandbox/ops/Operation.h"
#include "sim/sandbox/ops/TravelChecks.h"
#include "sim/sandbox/store/AirTimetable.h"
#include "sim/sandbox/store/SandboxStore.h"

namespace lumo::sandbox {

namespace {

using json = nlohmann::json;

// Shared by the flight search and the order list; airPage computes the page total from it, so both
// must cut their rows by the same size.
constexpr int kAirPageSize = 5;
constexpr size_t kMostAirPassengers = 4;
// No flight is sold within this long of its departure.
constexpr int64_t kAirSaleCloseSeconds = 3600;
// These texts travel as "MSG" in a reply whose outer code is a success, so they are plain strings
// and not codes. kAirNoFlights even goes with "RESULT" 0, as an empty search is no refusal.
constexpr const char* kAirNoFlights = "没有符合条件的航班";
constexpr const char* kAirFlightChanged = "航班信息已变更，请重新查询";
constexpr const char* kAirClassFull = "该舱位余票不足，请选择其他舱位";
constexpr const char* kAirBadPassengers = "乘机人信息有误";
constexpr const char* kAirBadContact = "联系人信息有误";
inline constexpr codes::Code kAirNoOrder{"0089", "订单不存在"};

// A business refusal: "respCode" 0000, "RESULT" 1 and the reason in "MSG".
SandboxReply airRefusal(Call& c, const char* msg) { return withResult(c, msg, {{"RESULT", "1"}, {"MSG", msg}}); }

// A page number of the request: 1 and up (empty: 1).
std::optional<int> requestPage(const Call& c) {
  std::string page = c.req.get("page");
  if (page.empty()) page = "1";
  // Four digits at most keep std::stoi in range, and the second test turns away "0" and "0000".
  if (!isDigits(page, 1, 4) || std::stoi(page) < 1) return std::nullopt;
  return std::stoi(page);
}

// The reply's paging: pages of kAirPageSize, PAGE counting from 0, past the end no rows.
json airPage(const json& rows, int page, size_t total) {
  // The page total is rounded up: 11 rows give (11 + 4) / 5 = 3 pages, and 0 rows give 0. The
  // request's page 1 is answered as PAGE "0".
  json out = {{"RESULT", "0"},
              {"MSG", ""},
              {"TOTALPAGE", std::to_string((total + kAirPageSize - 1) / kAirPageSize)},
              {"PAGE", std::to_string(page - 1)},
              {"DATA", rows}};
  return out;
}

// Compact dates sort as text in calendar order, so plain comparison works. Today is the first day
// on sale, hence the - 1: with 3 days on sale the last is the day after tomorrow.
bool onSale(const Call& c, const std::string& day, const std::string& goTime) {
  if (day < c.now.date || day > shiftDay(c.now.date, AirTimetable::kDaysOnSale - 1)) return false;
  const auto go = clockText(goTime);
  // clockText yields minutes after midnight: 10:30 is 630, or 37800 seconds, and the flight is
  // sold up to and including 09:30:00. The day must already be valid, since parseLocal's result is
  // dereferenced untested; callers pass what compactDay accepted.
  return go && *parseLocal(day, "000000") + *go * 60 >= c.now.localSeconds + kAirSaleCloseSeconds;
}

// More than 9 free seats are sent as an empty text, 9 as "9", and a negative count as "0".
std::string seatCount(int64_t free) { return free > 9 ? std::string() : std::to_string(std::max<int64_t>(free, 0)); }

SandboxReply searchFlights(Call& c) {
  const std::string dep = c.req.get("dep"), arr = c.req.get("arr");
  auto day = compactDay(c.req.get("date"));
  auto page = requestPage(c);
  if (!day || !page) return c.refuse(codes::kBadField);
  auto& air = c.store.air();
  std::vector<AirFlight> flights;
  // Flights no longer on sale are dropped before paging, so the totals and page borders count just
  // those that can be bought.
  for (auto& f : AirTimetable::flights(dep, arr))
    if (onSale(c, *day, f.goTime)) flights.push_back(std::move(f));
  json rows = json::array();
  // Page 2 starts at index 5 and stops after index 9. A page past the end starts beyond the last
  // flight, so the loop does not run and the rows stay empty.
  for (size_t i = static_cast<size_t>(*page - 1) * kAirPageSize; i < flights.size() && rows.size() < kAirPageSize;
       ++i) {
    const AirFlight& f = flights[i];
    json classes = json::array();
    // Seats left are the class's daily number less those taken for this flight, day and class.
    for (const auto& k : f.classes)
      classes.push_back({{"SEAT", k.seat},
                         {"ZK", k.zk},
                         {"PRICE_STAND", yuanText(k.standFen)},
                         {"PRICE_SALE", yuanText(k.saleFen)},
                         {"PRICE_COST", yuanText(k.costFen)},
                         {"COUNT", seatCount(k.seatsPerDay - air.taken(f.flightNo, *day, k.seat))}});
    rows.push_back({{"FLIGHT", f.flightNo},
                    {"PTYPE", f.ptype},
                    {"GO_TIME", f.goTime},
                    {"TO_TIME", f.toTime},
                    {"IS_JT", f.stops ? "1" : "0"},
                    {"JJ", yuanText(f.jjFen)},
                    {"RY", yuanText(f.ryFen)},
                    {"DATA", classes}});
  }
  json bean = airPage(rows, *page, flights.size());
  // Tests the whole result, not this page: a page past the end of a non-empty result has no rows
  // and no message.
  if (flights.empty()) bean["MSG"] = kAirNoFlights;
  const auto& offer = AirTimetable::insurance();
  bean["DATE"] = dashedDay(*day);
  bean["DEP"] = dep;
  bean["ARR"] = arr;
  // An order names the insurance by these same three values, joined with "-"; airOrderOf compares
  // them with the current offer.
  bean["OTHER"] = {{"INSURE",
                    json::array({{{"TEXT", offer.text},
                                  {"INSURE", yuanText(offer.priceFen)},
                                  {"INSURE_COST", yuanText(offer.costFen)}}})}};
  return withResult(c, "查询成功", bean);
}

// The order of a "ZERAMakeAirOrder" checked against the schedule, the seat class, its prices and
// the insurance offer, with its seats a day; or the reason it is refused.
struct CheckedAirOrder {
  AirOrderLine line;
  int64_t seatsPerDay = 0;
};

// Rebuilds the order from the timetable and uses the request's flight and price fields only for
// comparison, so the stored prices are the schedule's own. The result is either the checked order
// or one of the message constants above, which makeAirOrder sends as a refusal.
std::variant<CheckedAirOrder, const char*> airOrderOf(Call& c) {
  CheckedAirOrder out;
  AirOrderLine& line = out.line;
  // Fields read from flight_info: 0 flight number, 1 ptype, 2 day, 3 departure, 4 arrival, 7 and 8
  // the two times. Fields 5 and 6 are not looked at. seat_info holds the class, its zk and the
  // standard price.
  const auto f = splitOn(c.req.get("flight_info"), '|');
  const auto s = splitOn(c.req.get("seat_info"), '|');
  if (f.size() != 9 || s.size() != 3) return kAirFlightChanged;
  auto day = compactDay(f[2]);
  auto flight = AirTimetable::flight(f[3], f[4], f[0]);
  // The order of the tests matters: day and flight are dereferenced only after both are known to
  // exist. onSale is asked again because time has passed since the search.
  if (!day || !flight || flight->ptype != f[1] || flight->goTime != f[7] || flight->toTime != f[8] ||
      !onSale(c, *day, flight->goTime))
    return kAirFlightChanged;
  auto seat = std::find_if(flight->classes.begin(), flight->classes.end(), [&](const auto& k) { return k.seat == s[0]; });
  if (seat == flight->classes.end() || seat->zk != s[1] || parseYuanText(s[2]) != seat->standFen)
    return kAirFlightChanged;
  line.flightNo = flight->flightNo;
  line.day = *day;
  line.dep = flight->dep;
  line.arr = flight->arr;
  // Each airport of a timetable flight must have an entry, as the result is dereferenced directly.
  line.depName = AirTimetable::airport(line.dep)->name;
  line.arrName = AirTimetable::airport(line.arr)->name;
  line.goTime = flight->goTime;
  line.toTime = flight->toTime;
  line.ptype = flight->ptype;
  line.seat = seat->seat;
  line.saleFen = seat->saleFen;
  line.jjFen = flight->jjFen;
  line.ryFen = flight->ryFen;
  out.seatsPerDay = seat->seatsPerDay;

  const auto& offer = AirTimetable::insurance();
  // An offer "X" at 2000 and 1500 fen must come back as "X-20.00-15.00". The whole text is
  // compared, so an outdated price is answered as changed flight information.
  const std::string insured = std::string(offer.text) + "-" + yuanText(offer.priceFen) + "-" + yuanText(offer.costFen);
  const auto records = splitOn(c.req.get("passenageInfo"), '^');
  if (records.size() > kMostAirPassengers) return kAirBadPassengers;
  // Holds the identity numbers as identityNumber returns them, so one person cannot appear twice
  // in an order.
  std::set<std::string> seen;
  for (const auto& record : records) {
    const auto p = splitOn(record, '|');
    if (p.size() != 14 || p[0] != "adu" || !p[4].empty()) return kAirBadPassengers;
    // Every passenger pays the class's prices and the flight's fees; with or without the offer.
    if (parseYuanText(p[5]) != seat->saleFen || parseYuanText(p[6]) != seat->costFen ||
        parseYuanText(p[7]) != flight->ryFen || parseYuanText(p[8]) != flight->jjFen)
      return kAirFlightChanged;
    int64_t insurance = 0;
    if (p[9] == insured) insurance = offer.costFen;
    else if (p[9] != "--") return kAirFlightChanged;
    // The order line has one insurance cost for everybody, so all passengers must choose alike;
    // the first one sets it.
    if (!line.passengers.empty() && insurance != line.insureCostFen) return kAirBadPassengers;
    line.insureCostFen = insurance;
    auto pid = identityNumber(p[3]);
    // pid is tested before it is dereferenced, and insert reports a repeated number through its
    // second value.
    if (!plainText(p[1], 60) || !plainText(p[2], 30) || !pid || !seen.insert(*pid).second) return kAirBadPassengers;
    line.passengers.push_back({p[1], p[2], *pid});
  }
  if (line.passengers.empty()) return kAirBadPassengers;
  // The contact may come without a name (a login record without one), never without a number.
  const auto contact = splitOn(c.req.get("contactInfo"), '|');
  if (contact.size() != 2 || (!contact[0].empty() && !plainText(contact[0], 60)) || !isMobile(contact[1]))
    return kAirBadContact;
  line.contact = c.req.get("contactInfo");
  // Joins the request's texts exactly as sent, so the same submission yields the same key, by
  // which the store can recognise an unpaid order sent again.
  line.sameKey = c.req.get("flight_info") + "\n" + c.req.get("seat_info") + "\n" + c.req.get("passenageInfo") + "\n" +
                 line.contact;
  line.createdDay = c.now.date;
  return out;
}

// Checks the order, draws an id and lets saveOrder hold the seats. Problems with the order's
// content go out through airRefusal, a failed save as a refusal code.
SandboxReply makeAirOrder(Call& c) {
  if (auto refused = otherAccount(c)) return *refused;
  auto checked = airOrderOf(c);
  if (auto* problem = std::get_if<const char*>(&checked)) return airRefusal(c, *problem);
  const auto& order = std::get<CheckedAirOrder>(checked);
  const std::string orderId = "A" + c.store.payments().nextOrderId(c.now.date + c.now.time);
  AirOrder saved;
  // An unpaid air order lives as long as a train order.
  switch (c.store.air().saveOrder(c.sessionMobile, order.line, order.seatsPerDay, orderId, c.now.unixSeconds,
                                  c.now.unixSeconds + c.settings.trainOrderLifetimeSeconds, &saved)) {
    // Both outcomes count as success. The reply takes amount and id from saved, not from the id
    // just drawn, because a repeated order already has its own.
    case AirStore::SaveOutcome::Saved:
    case AirStore::SaveOutcome::Same:
      break;
    case AirStore::SaveOutcome::NoSeats:
      return airRefusal(c, kAirClassFull);
    case AirStore::SaveOutcome::Failed:
      return c.refuse(codes::kPaymentFailed);
  }
  return withResult(c, "下单成功",
                    {{"RESULT", "0"}, {"MSG", ""}, {"AMOUNT", yuanText(saved.amountFen)}, {"ORDERID", saved.orderId}});
}

SandboxReply airOrders(Call& c) {
  if (c.req.get("c_mobile") != c.sessionMobile) return c.refuse(codes::kWrongAccount);
  auto from = compactDay(c.req.get("beginDate"));
  auto to = compactDay(c.req.get("endDate"));
  auto page = requestPage(c);
  if (!from || !to || !page) return c.refuse(codes::kBadField);
  auto& air = c.store.air();
  // Runs before the query so that unpaid orders whose time is up are dealt with before they are
  // listed.
  air.expire(c.now.unixSeconds);
  // Filled by air.orders with the count over all pages, from which airPage works out TOTALPAGE.
  int64_t total = 0;
  json rows = json::array();
  for (const auto& o : air.orders(c.sessionMobile, *from, *to, *page, kAirPageSize, &total))
    rows.push_back({{"ORDERID", o.orderId},
                    {"FLIGHT", o.flightNo},
                    {"DEP", o.depName},
                    {"ARR", o.arrName},
                    {"GO_TIME", o.goTime},
                    {"TO_TIME", o.toTime},
                    {"GO_DATE", dashedDay(o.day)},
                    {"AMOUNT", yuanText(o.amountFen)},
                    {"STATE", o.state}});
  return withResult(c, "查询成功", airPage(rows, *page, static_cast<size_t>(total)));
}

// "110101********1233": the first six and the last four characters.
std::string maskedIdentity(const std::string& pid) {
  // With ten characters or fewer, six plus four would show everything, and the subtraction below
  // could wrap around, so the whole text is masked. Eighteen characters keep ten and hide eight.
  if (pid.size() <= 10) return std::string(pid.size(), '*');
  return pid.substr(0, 6) + std::string(pid.size() - 10, '*') + pid.substr(pid.size() - 4);
}

SandboxReply airOrderDetail(Call& c) {
  auto& air = c.store.air();
  air.expire(c.now.unixSeconds);
  auto o = air.order(c.req.get("orderId"));
  // Another user's order is answered as one that does not exist.
  if (!o || o->mobile != c.sessionMobile) return c.refuse(kAirNoOrder);
  // Stays empty for an unpaid order, and also when the stored time cannot be converted.
  std::string paidAt;
  if (o->paidAt > 0)
    if (auto when = platform::wallTimeFromUnixSeconds(o->paidAt))
      paidAt = displayTime(localStamp(*when, c.settings.utcOffsetSeconds));
  // Prices and class come from the order, not the passenger, because airOrderOf lets an order hold
  // one class at one price.
  json people = json::array();
  for (const auto& p : o->passengers)
    people.push_back({{"TRUENAME", p.name},
                      {"CARD_NO", maskedIdentity(p.pid)},
                      {"PRICE_SALE", yuanText(o->saleFen)},
                      {"SEAT", o->seat},
                      {"JJ", yuanText(o->jjFen)},
                      {"RY", yuanText(o->ryFen)}});
  // The extra pair of braces makes an array holding one object; with one pair fewer the fields
  // would become separate arrays.
  json common = json::array({{{"ORDERID", o->orderId},
                              {"AMOUNT", yuanText(o->amountFen)},
                              {"STATE", o->state},
                              {"PAY_TIME", paidAt}}});
  json business = json::array({{{"FLIGHT", o->flightNo},
                                {"DEP", o->depName},
                                {"ARR", o->arrName},
                                {"GO_TIME", o->goTime},
                                {"TO_TIME", o->toTime},
                                {"GO_DATE", dashedDay(o->day)},
                                {"PASSENGER_DATA", people}}});
  return withResult(c, "查询成功", {{"ORDER_COMMON", common}, {"ORDER_BUSINESS", business}});
}

}  // namespace

void registerAirOperations(OperationTable& t) {
  // All four operations require a session, so their handlers compare against sessionMobile without
  // calling requireSession.
  t.add({"RQAriFlightQuery", Session::Required, Repeat::Replay, &searchFlights});
  // A lost reply sent again, or the same unpaid order submitted again, holds its seats once.
  t.add({"ZERAMakeAirOrder", Session::Required, Repeat::Replay, &makeAirOrder});
  t.add({"RQAriOrderQuery", Session::Required, Repeat::Replay, &airOrders});
  // The detail names passengers: its reply is not kept for a repeat (a repeat is refused).
  t.add({"RQAriOrderDetailQuery", Session::Required, Repeat::Refuse, &airOrderDetail});
}

}  // namespace lumo::sandbox
