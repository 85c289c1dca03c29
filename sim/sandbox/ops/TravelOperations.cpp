// Travel domain: train tickets (timetable search, station list, passenger book, orders paid through
// the payment road). Air and hotel booking register here as they are built.
#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>
#include <variant>

#include "sim/sandbox/ops/FieldChecks.h"
#include "sim/sandbox/ops/Operation.h"
#include "sim/sandbox/ops/TravelChecks.h"
#include "sim/sandbox/store/SandboxStore.h"
#include "sim/sandbox/store/TrainTimetable.h"

namespace lumo::sandbox {

using json = nlohmann::json;

// Empty parts are kept, so n separators give n + 1 parts: "a||b" gives "a", "" and "b". Empty text
// gives one empty part, so the result has at least one element. The callers' checks on the number
// of parts depend on this.
std::vector<std::string> splitOn(const std::string& text, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(sep, start);
    parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

std::optional<std::string> compactDay(const std::string& text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  std::string day = text.substr(0, 4) + text.substr(5, 2) + text.substr(8, 2);
  // Only the length and the two dashes have been checked so far; parseLocal decides whether the
  // eight remaining characters are a day. Callers may therefore parse a returned day again without
  // testing the result.
  if (!parseLocal(day, "000000")) return std::nullopt;
  return day;
}

// Expects the eight characters that compactDay produces. With fewer than six, substr throws.
std::string dashedDay(const std::string& day) { return day.substr(0, 4) + "-" + day.substr(4, 2) + "-" + day.substr(6, 2); }

std::optional<int> clockText(const std::string& text) {
  auto parts = splitOn(text, ':');
  if (parts.size() != 2 || !isDigits(parts[0], 1, 2) || !isDigits(parts[1], 1, 2)) return std::nullopt;
  const int h = std::stoi(parts[0]), m = std::stoi(parts[1]);
  // Hour 24 is taken only as "24:00", which gives 1440 and lets a time window reach the end of the
  // day. "9:30" gives 9 * 60 + 30 = 570.
  if (m > 59 || h > 24 || (h == 24 && m != 0)) return std::nullopt;
  return h * 60 + m;
}

// Works on its own copy and returns it with the check character in upper case, so numbers
// differing only in "x" and "X" become equal. The duplicate check in orderLineOf relies on that.
std::optional<std::string> identityNumber(std::string pid) {
  if (pid.size() != 18 || !isDigits(pid.substr(0, 17), 17, 17)) return std::nullopt;
  if (pid[17] == 'x') pid[17] = 'X';
  static const int kWeights[17] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
  int sum = 0;
  for (int i = 0; i < 17; ++i) sum += (pid[i] - '0') * kWeights[i];
  // The weighted sum's remainder by 11 picks the expected check character: a sum of 167 leaves 2,
  // and position 2 of the text is 'X'.
  if (pid[17] != "10X98765432"[sum % 11]) return std::nullopt;
  return pid;
}

// The limit counts bytes, not characters: in UTF-8 a common Chinese character takes three, so 60
// bytes hold 20 of them.
bool plainText(const std::string& s, size_t maxBytes) {
  if (s.empty() || s.size() > maxBytes) return false;
  // The bytes are read as unsigned because UTF-8 bytes from 0x80 up would be negative in a signed
  // char and would fail the test for control characters.
  for (unsigned char ch : s)
    if (ch < 0x20 || ch == 0x7F || ch == '|' || ch == '^') return false;
  return true;
}

std::optional<SandboxReply> otherAccount(Call& c) {
  // A request that leaves out "mobileNo" is let through, as the operations work on the session's
  // number anyway.
  if (c.req.has("mobileNo") && c.req.get("mobileNo") != c.sessionMobile) return c.refuse(codes::kWrongAccount);
  return std::nullopt;
}

SandboxReply withResult(Call& c, const char* desc, const nlohmann::json& resultBean) {
  SandboxReply reply(c.op(), codes::kOk.code, desc);
  reply.setDataJson(json{{"resultBean", resultBean}}.dump());
  return reply;
}

namespace {

inline constexpr codes::Code kTrainBadIdentity{"0081", "证件号码有误"};
inline constexpr codes::Code kTrainTravellerExists{"0082", "该证件号码的乘客已存在"};
inline constexpr codes::Code kTrainNoTraveller{"0083", "乘客不存在"};
// Also answers a seat class or price that differs from the timetable, where the client likewise
// has to search again.
inline constexpr codes::Code kTrainNoSuchTrain{"0084", "车次信息有误，请重新查询"};
inline constexpr codes::Code kTrainNotOnSale{"0085", "该车次已停止售票"};
inline constexpr codes::Code kTrainNoSeats{"0086", "余票不足"};
inline constexpr codes::Code kTrainBadPassengers{"0087", "乘客信息有误"};
inline constexpr codes::Code kTrainBadContact{"0088", "联系人信息有误"};

// No train leaves within this long of a search or an order.
constexpr int64_t kTrainSaleCloseSeconds = 3 * 3600;
constexpr int kTrainPageSize = 10;
constexpr int kMostTravellers = 5;

// The earliest departure still sold, in local seconds. At 10:00 this is 13:00, and orderLineOf
// still accepts a train leaving at exactly 13:00, because it refuses earlier ones only.
int64_t saleOpensAt(const Call& c) { return c.now.localSeconds + kTrainSaleCloseSeconds; }

SandboxReply searchTrains(Call& c) {
  if (auto refused = otherAccount(c)) return *refused;
  auto& travel = c.store.travel();
  // Comes before the trains are read, as in orderLineOf, so that the seat days counted from today
  // are in place for the lookup.
  travel.ensureSeatDays(c.now.date);
  TrainQuery q;
  q.dep = c.req.get("outCity");
  q.arr = c.req.get("arrCity");
  auto day = compactDay(c.req.get("outDate"));
  const auto window = splitOn(c.req.get("timeQuantum"), '-');
  // "06:00-12:00" gives 360 and 720. A window without exactly one dash leaves both ends empty, and
  // the common field check below refuses it.
  std::optional<int> from = window.size() == 2 ? clockText(window[0]) : std::nullopt;
  std::optional<int> to = window.size() == 2 ? clockText(window[1]) : std::nullopt;
  // "G|D" asks for both types. An empty trainType still yields one empty part, so it is refused
  // and does not mean all types.
  for (const auto& type : splitOn(c.req.get("trainType"), '|'))
    if (type == "G" || type == "D") q.types.insert(type[0]);
    else return c.refuse(codes::kBadField);
  std::string page = c.req.get("page");
  if (page.empty()) page = "1";
  // The digit test stands before std::stoi in the chain, so the conversion sees one to four digits
  // only and cannot throw.
  if (!day || !from || !to || !isDigits(page, 1, 4) || std::stoi(page) < 1) return c.refuse(codes::kBadField);
  q.day = *day;
  q.fromMinute = *from;
  q.toMinute = *to;
  q.earliestLocal = saleOpensAt(c);
  // Stays empty for a day outside the sale period, which is answered as a success with a TOTAL of
  // "0". Days are compared as text, which works because year, month and day stand in that order at
  // fixed width.
  std::vector<TrainRun> runs;
  // Only the days on sale have trains to offer.
  if (q.day >= c.now.date && q.day <= shiftDay(c.now.date, TravelStore::kDaysOnSale - 1)) runs = travel.trains(q);
  const int pageNo = std::stoi(page);
  json data = json::array();
  // Page 3 starts at index 20, so of 23 trains it shows the last three. A page past the end gives
  // an empty DATA.
  for (size_t i = static_cast<size_t>(pageNo - 1) * kTrainPageSize; i < runs.size() && data.size() < kTrainPageSize; ++i) {
    const auto& r = runs[i];
    // RESERVE tells only whether a seat is free, "1" or "0", and not how many are left.
    json seats = json::array();
    for (const auto& s : r.seats)
      seats.push_back({{"NAME", s.name}, {"PRICE", yuanText(s.priceFen)}, {"RESERVE", s.free > 0 ? "1" : "0"}});
    data.push_back({{"TRAIN_NO", r.trainNo},
                    {"DEP_STATION", r.dep},
                    {"ARR_STATION", r.arr},
                    {"GO_TIME", r.goTime},
                    {"TO_TIME", r.toTime},
                    {"FULL_TIME", r.fullTime},
                    {"SEAT", seats}});
  }
  json service = json::array({{{"INSURE", "10"}, {"INSURE_COST", "5"}}, {{"INSURE", "15"}, {"INSURE_COST", "8"}}});
  // TOTAL counts all matching trains and not just the rows of this page, so the client can work
  // out the number of pages.
  return withResult(c, "查询成功",
                    {{"DATA", data},
                     {"SERVICE", service},
                     {"PAGE", std::to_string(pageNo)},
                     {"TOTAL", std::to_string(runs.size())},
                     {"PAGESIZE", std::to_string(kTrainPageSize)}});
}

// "houseFlag" is the version of the list the client already has. When it equals the current one,
// the reply is a success without "data".
SandboxReply stationList(Call& c) {
  SandboxReply reply(c.op(), codes::kOk.code, "查询成功");
  // The list travels as the plain text of "data" (no "dataType"), only when it is newer.
  if (c.req.get("houseFlag") != TrainTimetable::kStationVersion) reply.set("data", TrainTimetable::stationFileJson());
  return reply;
}

SandboxReply listTravellers(Call& c) {
  if (auto refused = otherAccount(c)) return *refused;
  // Starts as an array, so an empty passenger book is answered with [] and not null.
  json list = json::array();
  for (const auto& t : c.store.travel().travellers(c.sessionMobile))
    list.push_back({{"CID", t.cid},
                    {"CNAME", t.name},
                    {"CTYPE", t.ctype},
                    {"PIDTYPE", t.cardType},
                    {"PID", t.pid},
                    {"MOBILENO", t.phone},
                    {"SEX", t.sex}});
  return withResult(c, "查询成功", list);
}

// The traveller of a save or update request, or the refusal of its fields.
std::variant<Traveller, codes::Code> travellerOf(const Call& c) {
  Traveller t;
  t.name = c.req.get("linkManName");
  t.sex = c.req.get("linkManSex");
  t.cardType = c.req.get("cardType");
  t.ctype = c.req.get("linkManType");
  t.phone = c.req.get("linkManPhone");
  // The default must be set before the field check, because plainText refuses empty text.
  if (t.ctype.empty()) t.ctype = "成人";
  if (!plainText(t.name, 60) || (t.sex != "男" && t.sex != "女") || t.cardType != "二代身份证" ||
      !plainText(t.ctype, 30) || !isMobile(t.phone))
    return codes::kBadField;
  // A wrong identity number has its own refusal, checked once the other fields are in order. The
  // normalised number is what goes into the traveller.
  auto pid = identityNumber(c.req.get("cardNum"));
  if (!pid) return kTrainBadIdentity;
  t.pid = *pid;
  return t;
}

// Gives adding, updating and removing a traveller the same answers, each with its own success
// text. Failed leaves the switch for the general refusal at the end.
SandboxReply bookReply(Call& c, TravelStore::BookChange change, const char* done) {
  switch (change) {
    case TravelStore::BookChange::Done:
      return SandboxReply(c.op(), codes::kOk.code, done);
    case TravelStore::BookChange::Duplicate:
      return c.refuse(kTrainTravellerExists);
    case TravelStore::BookChange::NotFound:
      return c.refuse(kTrainNoTraveller);
    case TravelStore::BookChange::Failed:
      break;
  }
  return c.refuse(codes::kPaymentFailed);
}

SandboxReply saveTraveller(Call& c) {
  if (auto refused = otherAccount(c)) return *refused;
  auto t = travellerOf(c);
  // The variant holds either a traveller or a refusal code. The code has to be ruled out first,
  // since std::get would throw if it were there.
  if (auto* problem = std::get_if<codes::Code>(&t)) return c.refuse(*problem);
  return bookReply(c, c.store.travel().addTraveller(c.sessionMobile, std::get<Traveller>(t)), "添加成功");
}

SandboxReply updateTraveller(Call& c) {
  if (auto refused = otherAccount(c)) return *refused;
  if (!isDigits(c.req.get("linkManNum"), 1, 12)) return c.refuse(codes::kBadField);
  auto t = travellerOf(c);
  if (auto* problem = std::get_if<codes::Code>(&t)) return c.refuse(*problem);
  Traveller traveller = std::get<Traveller>(t);
  // travellerOf does not fill the cid, so it is set here from the request. An update needs the
  // same complete set of fields as a save.
  traveller.cid = c.req.get("linkManNum");
  return bookReply(c, c.store.travel().updateTraveller(c.sessionMobile, traveller), "修改成功");
}

SandboxReply deleteTraveller(Call& c) {
  if (auto refused = otherAccount(c)) return *refused;
  if (!isDigits(c.req.get("linkManNum"), 1, 12)) return c.refuse(codes::kBadField);
  return bookReply(c, c.store.travel().removeTraveller(c.sessionMobile, c.req.get("linkManNum")), "删除成功");
}

// The order of a "SaveTrainOrderInfo" checked against the timetable, or its refusal.
std::variant<TrainOrderLine, codes::Code> orderLineOf(Call& c) {
  TrainOrderLine line;
  // Six parts in this order: train number, dashed day, departure station, arrival station,
  // departure time and arrival time.
  const auto train = splitOn(c.req.get("trainInfo"), '|');
  if (train.size() != 6) return kTrainNoSuchTrain;
  auto day = compactDay(train[1]);
  if (!day) return kTrainNoSuchTrain;
  line.trainNo = train[0];
  line.day = *day;
  line.dep = train[2];
  line.arr = train[3];
  line.goTime = train[4];
  line.toTime = train[5];
  auto& travel = c.store.travel();
  travel.ensureSeatDays(c.now.date);
  auto run = travel.train(line.trainNo, line.day);
  // The client's copy of the train must agree with the timetable in every part. Times are compared
  // as text, so "9:30" does not match "09:30".
  if (!run || run->dep != line.dep || run->arr != line.arr || run->goTime != line.goTime || run->toTime != line.toTime)
    return kTrainNoSuchTrain;
  const auto go = clockText(line.goTime);
  // The departure is the start of the day plus the minutes: 09:30 is 570 * 60 = 34200 seconds
  // after midnight. The test of go must stay in front of its use, and the day can be parsed
  // without a test because compactDay has already done so.
  if (line.day < c.now.date || line.day > shiftDay(c.now.date, TravelStore::kDaysOnSale - 1) || !go ||
      *parseLocal(line.day, "000000") + *go * 60 < saleOpensAt(c))
    return kTrainNotOnSale;

  const auto records = splitOn(c.req.get("passenageInfo"), '^');
  // splitOn returns at least one part, so an empty passenger text passes here as one record and is
  // refused below for not having ten fields.
  if (records.empty() || records.size() > kMostTravellers) return kTrainBadPassengers;
  std::set<std::string> seen;
  for (const auto& record : records) {
    const auto f = splitOn(record, '|');
    // All ten fields must be there, though only the first seven are read.
    if (f.size() != 10) return kTrainBadPassengers;
    Traveller t;
    t.ctype = f[0];
    t.name = f[1];
    t.cardType = f[2];
    t.phone = f[4];
    auto pid = identityNumber(f[3]);
    // The same identity number may appear once in an order. insert reports a repeat in its second
    // value, and it stands after the test of pid because it uses the number.
    if (!plainText(t.name, 60) || !plainText(t.ctype, 30) || !plainText(t.cardType, 30) || !pid ||
        !seen.insert(*pid).second)
      return kTrainBadPassengers;
    t.pid = *pid;
    // Every traveller takes the same class at its timetable price.
    if (line.travellers.empty()) {
      line.seatName = f[5];
      // The price sent by the client is only compared. What the order keeps is the timetable's
      // price, so a client cannot set its own.
      auto price = parseYuanText(f[6]);
      auto seat = std::find_if(run->seats.begin(), run->seats.end(), [&](const auto& s) { return s.name == f[5]; });
      if (seat == run->seats.end() || !price || *price != seat->priceFen) return kTrainNoSuchTrain;
      line.priceFen = seat->priceFen;
    } else if (f[5] != line.seatName || parseYuanText(f[6]) != line.priceFen) {
      // A price that cannot be parsed also ends here, because an empty optional is unequal to any
      // price.
      return kTrainBadPassengers;
    }
    // Added last, so an empty list at the top of the loop body marks the first passenger, whose
    // seat and price the others must match.
    line.travellers.push_back(std::move(t));
  }
  const auto contact = splitOn(c.req.get("contactInfo"), '|');
  if (contact.size() != 2 || !plainText(contact[0], 60) || !isMobile(contact[1])) return kTrainBadContact;
  line.contact = c.req.get("contactInfo");
  // Built from the three request texts as they came, so a resubmitted order gives the same key.
  // Any difference in the text, even the case of a check character, makes another key.
  line.sameKey = c.req.get("trainInfo") + "\n" + c.req.get("passenageInfo") + "\n" + line.contact;
  line.createdDay = c.now.date;
  return line;
}

// Everything is checked against the timetable first, and then the store saves the order with a
// deadline of now plus the configured lifetime.
SandboxReply saveTrainOrder(Call& c) {
  if (auto refused = otherAccount(c)) return *refused;
  auto line = orderLineOf(c);
  if (auto* problem = std::get_if<codes::Code>(&line)) return c.refuse(*problem);
  // The number is drawn before the store is asked. For an order that is already there, the reply
  // therefore uses the id found in the saved order and not this one.
  const std::string orderId = "T" + c.store.payments().nextOrderId(c.now.date + c.now.time);
  TrainOrder order;
  switch (c.store.travel().saveOrder(c.sessionMobile, std::get<TrainOrderLine>(line), orderId, c.now.unixSeconds,
                                     c.now.unixSeconds + c.settings.trainOrderLifetimeSeconds, &order)) {
    case TravelStore::SaveOutcome::Saved:
    // The same order submitted again is a success and answers with the amount and id that
    // saveOrder puts into order.
    case TravelStore::SaveOutcome::Same:
      break;
    case TravelStore::SaveOutcome::NoSeats:
      return c.refuse(kTrainNoSeats);
    case TravelStore::SaveOutcome::NoTrain:
      return c.refuse(kTrainNoSuchTrain);
    case TravelStore::SaveOutcome::Failed:
      return c.refuse(codes::kPaymentFailed);
  }
  return withResult(c, "下单成功", {{"AMOUNT", yuanText(order.amountFen)}, {"ORDERID", order.orderId}});
}

SandboxReply trainOrders(Call& c) {
  if (auto refused = otherAccount(c)) return *refused;
  auto from = compactDay(c.req.get("beginDate"));
  auto to = compactDay(c.req.get("endDate"));
  std::string page = c.req.get("page"), size = c.req.get("pageSize");
  if (page.empty()) page = "1";
  if (size.empty()) size = "8";
  // The digit checks come before the conversions. A page size of one or two digits limits a page
  // to 99 orders.
  if (!from || !to || !isDigits(page, 1, 4) || !isDigits(size, 1, 2) || std::stoi(page) < 1 || std::stoi(size) < 1)
    return c.refuse(codes::kBadField);
  auto& travel = c.store.travel();
  // Runs before the orders are read, so that those past their deadline are listed with their
  // present state.
  travel.expire(c.now.unixSeconds);
  int64_t total = 0;
  json data = json::array();
  for (const auto& o : travel.orders(c.sessionMobile, *from, *to, std::stoi(page), std::stoi(size), &total))
    data.push_back({{"ORDERID", o.orderId},
                    {"TRAIN_NO", o.trainNo},
                    {"DEP", o.dep},
                    {"ARR", o.arr},
                    {"GO_TIME", o.goTime},
                    {"TO_TIME", o.toTime},
                    {"GO_DATE", dashedDay(o.day)},
                    {"STATE", o.state},
                    {"AMOUNT", yuanText(o.amountFen)}});
  // Converting the page and size to numbers and back drops leading zeros: "01" is answered as "1".
  return withResult(c, "查询成功",
                    {{"DATA", data}, {"PAGE", std::to_string(std::stoi(page))}, {"TOTAL", std::to_string(total)},
                     {"PAGESIZE", std::to_string(std::stoi(size))}});
}

}  // namespace

void registerTravelOperations(OperationTable& t) {
  t.add({"GetTrainNumberInfo", Session::Required, Repeat::Replay, &searchTrains});
  t.add({"GetStationHouseList", Session::Required, Repeat::Replay, &stationList});
  // The book holds identity numbers: its reply is not kept for a repeat (a repeat is refused).
  t.add({"GetHistoryLinkManInfo", Session::Required, Repeat::Refuse, &listTravellers});
  // Saving again would report the traveller as a duplicate, and deleting again would not find one,
  // so a repeated request gets its first reply.
  t.add({"SaveLinkManInfo", Session::Required, Repeat::Replay, &saveTraveller});
  t.add({"UpdateLinkManInfo", Session::Required, Repeat::Replay, &updateTraveller});
  t.add({"DeleteLinkManInfo", Session::Required, Repeat::Replay, &deleteTraveller});
  // A lost reply sent again, or the same unpaid order submitted again, holds its seats once.
  t.add({"SaveTrainOrderInfo", Session::Required, Repeat::Replay, &saveTrainOrder});
  t.add({"GetHistoryOrderList", Session::Required, Repeat::Replay, &trainOrders});
  registerAirOperations(t);
}

}  // namespace lumo::sandbox
