/*
 * Keeps traffic violations with their fine orders, and utility bills, in the sandbox database and
 * ties both to the payments. migrate creates the tables and seeds the fixed rows; seedBills reads
 * the companies from there, so it has to come later. For fines, a vehicle query goes through
 * vehicleIn to fineOrder, which stores the exact amount, and payableFine offers that order until
 * the violation is paid. Bills need no such order row and are looked up by bar code. The handlers
 * set in fulfilOrdersOf move a row from 'new' to 'paid', and the paid flags come from that status.
 */
#include "sim/sandbox/store/BillStore.h"

#include <algorithm>
#include <cctype>

#include "sim/sandbox/ops/FieldChecks.h"

namespace lumo::sandbox {

namespace {

// A fine order has no status of its own; it follows that of its violation. The bar code is the
// bills' primary key, which lets seedBills run again without doubling a bill.
constexpr const char* kBillSchema = R"(
CREATE TABLE IF NOT EXISTS bl_cities(
  city_id TEXT PRIMARY KEY, city_name TEXT NOT NULL, name TEXT NOT NULL, prefix TEXT NOT NULL,
  code_len TEXT NOT NULL, engine_len TEXT NOT NULL, ord INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS bl_violations(
  code TEXT PRIMARY KEY, city_id TEXT NOT NULL, car_number TEXT NOT NULL, frame TEXT NOT NULL,
  engine TEXT NOT NULL, owner TEXT NOT NULL, fine_time TEXT NOT NULL, degree TEXT NOT NULL,
  fine_amt TEXT NOT NULL, late_fine TEXT NOT NULL, place TEXT NOT NULL, reason TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'new', ord INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS bl_fine_orders(
  order_id TEXT PRIMARY KEY, violation TEXT NOT NULL, mobile TEXT NOT NULL, amount INTEGER NOT NULL,
  created_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS bl_companies(
  code TEXT PRIMARY KEY, bill_type TEXT NOT NULL, name TEXT NOT NULL, clength TEXT NOT NULL,
  cmoney TEXT NOT NULL, cdate TEXT NOT NULL, ord INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS bl_bills(
  bar_code TEXT PRIMARY KEY, company TEXT NOT NULL, account TEXT NOT NULL, month TEXT NOT NULL, amount INTEGER NOT NULL,
  status TEXT NOT NULL DEFAULT 'new', order_id TEXT NOT NULL DEFAULT '');
)";

// The two lengths are texts read by lengthRule: "6" demands exactly six trailing characters, while
// "0" and "99" fall outside 1 to 98 and set no length.
constexpr struct {
  const char *id, *cityName, *name, *prefix, *codeLen, *engineLen;
} kBlSeedCities[] = {{"110100", "北京", "beijing", "京", "6", "0"},
                     {"310100", "上海", "shanghai", "沪", "0", "6"},
                     {"440100", "广州", "guangzhou", "粤A", "6", "6"},
                     {"440300", "深圳", "shenzhen", "粤B", "99", "4"},
                     {"500100", "重庆", "chongqing", "渝", "4", ""}};

// The demo vehicle: 京A12345, frame LSVAM4187C2184756, engine C12345, owner 张三.
constexpr struct {
  const char *code, *city, *car, *frame, *engine, *owner, *time, *degree, *fine, *late, *place, *reason;
} kBlSeedViolations[] = {
    {"WZ110100000001", "110100", "京A12345", "LSVAM4187C2184756", "C12345", "张三", "2026-10-08 08:15:00", "6",
     "200", "0.50", "北京市东城区长安街", "驾驶机动车违反道路交通信号灯通行"},
    {"WZ110100000002", "110100", "京A12345", "LSVAM4187C2184756", "C12345", "张三", "2026-11-21 17:42:00", "3",
     "100", "0", "北京市海淀区中关村大街", "机动车违反规定停放"},
    {"WZ310100000001", "310100", "沪C88888", "LFV2A21K6D3055871", "E07788", "李四", "2026-09-30 12:00:00", "0",
     "50", "0", "上海市黄浦区南京东路", "不按规定使用喇叭"}};

// Layouts: positions a-b counted from 0, both included.
constexpr struct {
  const char *code, *type, *name, *clength, *cmoney, *cdate;
} kBlSeedCompanies[] = {{"0401", "04", "北京电力公司", "20", "12-19", "8-11"},
                        {"0402", "04", "上海电力公司", "24", "16-23", "10-15"},
                        {"0101", "01", "北京自来水集团", "18", "11-17", "8-10"},
                        {"0201", "02", "北京燃气集团", "22", "14-21", "8-13"}};

// The demo bills: company, account digits, months back from the seeding month, amount in fen.
constexpr struct {
  // An account has to fill the positions before its company's month field exactly: 0401 puts the
  // month at 8, so its accounts have eight digits, and 0402 puts it at 10, so its account has ten.
  const char *company, *account;
  int monthsBack;
  int64_t fen;
} kBlSeedBills[] = {{"0401", "11008801", 1, 12345}, {"0401", "11008802", 0, 8650}, {"0402", "3100200301", 1, 25600},
                    {"0101", "20110001", 1, 4580},  {"0201", "30220001", 1, 9900}};

// Works byte by byte. The cast to unsigned char is needed because toupper is undefined for the
// negative values a plain char can hold, as in the bytes of a Chinese character.
std::string blUpper(std::string s) {
  for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return s;
}

// The size test has to come before the subtraction, which is unsigned and would wrap when the tail
// is longer than the text.
bool endsWith(const std::string& s, const std::string& tail) {
  return !tail.empty() && s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The length rule of a city: 1 to 98 characters, else none.
std::optional<size_t> lengthRule(const std::string& text) {
  if (!isDigits(text, 1, 2)) return std::nullopt;
  const int n = std::stoi(text);
  return n >= 1 && n <= 98 ? std::optional<size_t>(n) : std::nullopt;
}

// The trailing characters a query gives fit the full number and the city's rule.
bool trailingFits(const std::string& full, const std::string& given, const std::string& rule) {
  if (given.empty()) return false;
  // For Beijing's "6" and the frame LSVAM4187C2184756, "184756" fits, while "84756" is refused
  // here although the frame ends with it.
  if (auto n = lengthRule(rule); n && given.size() != *n) return false;
  return endsWith(blUpper(full), blUpper(given));
}

std::optional<TrafficCity> cityIn(Conn c, const std::string& id) {
  Stmt s(c, "SELECT city_id, city_name, name, prefix, code_len, engine_len FROM bl_cities WHERE city_id = ?");
  s.bind(id);
  if (!s.row()) return std::nullopt;
  return TrafficCity{s.text(0), s.text(1), s.text(2), s.text(3), s.text(4), s.text(5)};
}

// The violations of the vehicle the query names, paid ones included; the match result.
VehicleMatch vehicleIn(Conn c, const VehicleQuery& q, std::vector<Violation>* out) {
  auto city = cityIn(c, q.cityId);
  if (!city) return VehicleMatch::NoCity;
  Stmt s(c,
         "SELECT code, fine_time, degree, place, reason, fine_amt, late_fine, status, frame, engine FROM "
         "bl_violations WHERE city_id = ? AND car_number = ? AND owner = ? ORDER BY ord");
  // The plate is raised to capitals to equal the stored one, so "京a12345" finds 京A12345; the owner
  // has to match exactly.
  s.bind(q.cityId).bind(blUpper(q.carNumber)).bind(q.carOwner);
  bool found = false;
  while (s.row()) {
    // Columns 8 and 9 are the frame and the engine, compared here and not in the SQL because the
    // length depends on the city's rule.
    if (!trailingFits(s.text(8), q.carCode, city->carCodeLen) ||
        !trailingFits(s.text(9), q.carDriveNumber, city->carEngineLen))
      continue;
    // Paid rows count too, so a vehicle whose fines are all settled is still Found. NoVehicle
    // covers both a mismatch and a vehicle without a violation on record.
    found = true;
    out->push_back({s.text(0), s.text(1), s.text(2), s.text(3), s.text(4), s.text(5), s.text(6),
                    s.text(7) == "paid"});
  }
  return found ? VehicleMatch::Found : VehicleMatch::NoVehicle;
}

// "yyyyMM" moved `back` months into the past.
std::string monthBefore(const std::string& yyyymm, int back) {
  // Going back 1 from "202601" gives month 0, which the loop turns into month 12 of 2025, so
  // "202512". It is a loop because `back` may exceed a year.
  int year = std::stoi(yyyymm.substr(0, 4)), month = std::stoi(yyyymm.substr(4, 2)) - back;
  while (month < 1) {
    month += 12;
    --year;
  }
  std::string mm = std::to_string(month);
  return std::to_string(year) + (mm.size() < 2 ? "0" + mm : mm);
}

// Positions "a-b" of a layout.
std::pair<size_t, size_t> blSpan(const std::string& layout) {
  const size_t dash = layout.find('-');
  return {std::stoul(layout.substr(0, dash)), std::stoul(layout.substr(dash + 1))};
}

// The bar code of a bill: the account, then the month and the amount where the company's layout
// puts them (the month as long as its field: yMM, yyMM or yyyyMM).
std::string barCodeOf(const BillCompany& co, const std::string& account, const std::string& month, int64_t fen) {
  // Take account 11008801 of company 0401, month 202609 and 12345 fen: the 20 zeros receive the
  // account at 0-7, "2609" at 8-11 and "00012345" at 12-19, which makes 11008801260900012345.
  std::string code(std::stoul(co.clength), '0');
  code.replace(0, account.size(), account);
  auto [c, d] = blSpan(co.cdate);
  const size_t monthLen = d - c + 1;
  code.replace(c, monthLen, month.substr(month.size() - monthLen));
  auto [a, b] = blSpan(co.cmoney);
  std::string amount = std::to_string(fen);
  // The amount may have no more digits than its field, because the padding count is unsigned and
  // would wrap.
  amount.insert(0, (b - a + 1) - amount.size(), '0');
  code.replace(a, amount.size(), amount);
  return code;
}

std::optional<BillCompany> companyIn(Conn c, const std::string& code) {
  Stmt s(c, "SELECT code, bill_type, name, clength, cmoney, cdate FROM bl_companies WHERE code = ?");
  s.bind(code);
  if (!s.row()) return std::nullopt;
  return BillCompany{s.text(0), s.text(1), s.text(2), s.text(3), s.text(4), s.text(5)};
}

}  // namespace

// An empty late fee counts as zero, while one that is present but unreadable voids the whole sum.
// "200" and "0.50" give 20000 + 50 = 20050 fen.
std::optional<int64_t> fineFen(const std::string& fineAmt, const std::string& lateFine) {
  auto fine = parseYuanText(fineAmt);
  auto late = lateFine.empty() ? std::optional<int64_t>(0) : parseYuanText(lateFine);
  if (!fine || !late) return std::nullopt;
  return *fine + *late;
}

BillStore::BillStore(SandboxDb& db) : db_(db) {}

// Can run at every start: existing tables stay, and INSERT OR IGNORE skips rows whose key is
// already there, so violations marked paid keep that status.
bool BillStore::migrate(std::string* error) {
  if (!db_.exec(kBillSchema, error)) return false;
  return db_.transaction([&](Conn c) {
    int ord = 0;
    for (const auto& t : kBlSeedCities)
      if (!Stmt(c,
                "INSERT OR IGNORE INTO bl_cities(city_id, city_name, name, prefix, code_len, engine_len, ord) "
                "VALUES(?,?,?,?,?,?,?)")
               .bind(t.id)
               .bind(t.cityName)
               .bind(t.name)
               .bind(t.prefix)
               .bind(t.codeLen)
               .bind(t.engineLen)
               .bind(ord++)
               .run())
        return false;
    for (const auto& v : kBlSeedViolations)
      if (!Stmt(c,
                "INSERT OR IGNORE INTO bl_violations(code, city_id, car_number, frame, engine, owner, fine_time, "
                "degree, fine_amt, late_fine, place, reason, ord) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?)")
               .bind(v.code)
               .bind(v.city)
               .bind(v.car)
               .bind(v.frame)
               .bind(v.engine)
               .bind(v.owner)
               .bind(v.time)
               .bind(v.degree)
               .bind(v.fine)
               .bind(v.late)
               .bind(v.place)
               .bind(v.reason)
               .bind(ord++)
               .run())
        return false;
    for (const auto& co : kBlSeedCompanies)
      if (!Stmt(c,
                "INSERT OR IGNORE INTO bl_companies(code, bill_type, name, clength, cmoney, cdate, ord) "
                "VALUES(?,?,?,?,?,?,?)")
               .bind(co.code)
               .bind(co.type)
               .bind(co.name)
               .bind(co.clength)
               .bind(co.cmoney)
               .bind(co.cdate)
               .bind(ord++)
               .run())
        return false;
    return true;
  });
}

bool BillStore::seedBills(const std::string& yyyymm) {
  // monthBefore cuts the text at fixed positions and converts the parts, so anything but six
  // digits has to stop here.
  if (!isDigits(yyyymm, 6, 6)) return false;
  return db_.transaction([&](Conn c) {
    for (const auto& b : kBlSeedBills) {
      auto co = companyIn(c, b.company);
      if (!co) return false;
      const std::string month = monthBefore(yyyymm, b.monthsBack);
      // The month is part of the bar code, so seeding the same month again meets the same keys and
      // changes nothing, not even a paid bill, while the next month adds new bills.
      if (!Stmt(c, "INSERT OR IGNORE INTO bl_bills(bar_code, company, account, month, amount) VALUES(?,?,?,?,?)")
               .bind(barCodeOf(*co, b.account, month, b.fen))
               .bind(co->code)
               .bind(b.account)
               .bind(month)
               .bind(b.fen)
               .run())
        return false;
    }
    return true;
  });
}

void BillStore::fulfilOrdersOf(PaymentStore& payments) {
  // The order names the fine order; the violation is marked paid when it still is unpaid and the
  // amount is the fine's.
  payments.setFulfilment(kTrafficFineMerchant, [](Conn c, const OrderRecord& o, int64_t) {
    // An UPDATE that matches no row still runs without error, so the count of changed rows is what
    // refuses a payment whose order id, mobile or amount differs, or whose violation is already
    // paid.
    return Stmt(c,
                "UPDATE bl_violations SET status = 'paid' WHERE status = 'new' AND code = (SELECT violation "
                "FROM bl_fine_orders WHERE order_id = ? AND mobile = ? AND amount = ?)")
               .bind(o.orderDesc)
               .bind(o.mobile)
               .bind(o.orderAmount)
               .run() &&
           changes(c) == 1;
  });
  // The order names the bill by its bar code; a bill is paid once, for its own amount.
  payments.setFulfilment(kUtilityBillMerchant, [](Conn c, const OrderRecord& o, int64_t) {
    // The status test and the change are one statement, so a second payment for the same bar code
    // changes no row and is refused. The paying order's id is kept with the bill.
    return Stmt(c,
                "UPDATE bl_bills SET status = 'paid', order_id = ? WHERE bar_code = ? AND amount = ? AND "
                "status = 'new'")
               .bind(o.orderId)
               .bind(o.orderDesc)
               .bind(o.orderAmount)
               .run() &&
           changes(c) == 1;
  });
}

std::vector<TrafficCity> BillStore::cities() {
  return db_.locked([&](Conn c) {
    std::vector<TrafficCity> out;
    Stmt s(c, "SELECT city_id, city_name, name, prefix, code_len, engine_len FROM bl_cities ORDER BY ord");
    while (s.row()) out.push_back({s.text(0), s.text(1), s.text(2), s.text(3), s.text(4), s.text(5)});
    return out;
  });
}

// vehicleIn also returns paid violations, which are dropped here, so Found with nothing added
// means that all is settled. Results are appended to `out`; what it held before stays.
VehicleMatch BillStore::violations(const VehicleQuery& q, std::vector<Violation>* out) {
  return db_.locked([&](Conn c) {
    std::vector<Violation> all;
    const VehicleMatch match = vehicleIn(c, q, &all);
    for (auto& v : all)
      if (!v.paid) out->push_back(std::move(v));
    return match;
  });
}

// Checks in turn that the vehicle matches, that the violation is one of its own, that it is unpaid
// and that it costs something; the first check to fail puts its message in `problem`.
std::optional<FineOrder> BillStore::fineOrder(const VehicleQuery& q, const std::string& violation,
                                              const std::string& mobile, const std::string& newOrderId, int64_t now,
                                              std::string* problem) {
  std::optional<FineOrder> result;
  db_.transaction([&](Conn c) {
    std::vector<Violation> all;
    if (vehicleIn(c, q, &all) != VehicleMatch::Found) {
      *problem = "车辆信息有误，请核对后重试";
      return false;
    }
    // Searching the vehicle's own list instead of the table keeps a code that belongs to another
    // vehicle from getting an order.
    auto v = std::find_if(all.begin(), all.end(), [&](const Violation& x) { return x.code == violation; });
    if (v == all.end()) {
      *problem = "违章记录不存在";
      return false;
    }
    if (v->paid) {
      *problem = "该违章已缴费";
      return false;
    }
    auto fen = fineFen(v->fineAmt, v->lateFine);
    if (!fen || *fen <= 0) {
      *problem = "该违章无需缴费";
      return false;
    }
    // Asking again with the same violation, mobile and amount returns the first order id and
    // leaves `newOrderId` unused. Another mobile gets its own order for the same violation, and
    // whichever is paid first settles it.
    Stmt before(c, "SELECT order_id FROM bl_fine_orders WHERE violation = ? AND mobile = ? AND amount = ?");
    before.bind(violation).bind(mobile).bind(*fen);
    if (before.row()) {
      result = FineOrder{before.text(0), *fen};
      return true;
    }
    if (!Stmt(c, "INSERT INTO bl_fine_orders(order_id, violation, mobile, amount, created_at) VALUES(?,?,?,?,?)")
             .bind(newOrderId)
             .bind(violation)
             .bind(mobile)
             .bind(*fen)
             .bind(now)
             .run())
      return false;
    result = FineOrder{newOrderId, *fen};
    return true;
  });
  return result;
}

// The join reads the violation's present status, so an order stops being payable as soon as the
// violation is paid, even through another mobile's order.
std::optional<FineOrder> BillStore::payableFine(const std::string& orderId, const std::string& mobile) {
  return db_.locked([&](Conn c) -> std::optional<FineOrder> {
    Stmt s(c,
           "SELECT f.order_id, f.amount FROM bl_fine_orders f JOIN bl_violations v ON v.code = f.violation WHERE "
           "f.order_id = ? AND f.mobile = ? AND v.status = 'new'");
    s.bind(orderId).bind(mobile);
    if (!s.row()) return std::nullopt;
    return FineOrder{s.text(0), s.integer(1)};
  });
}

std::vector<BillCompany> BillStore::companies(const std::string& billType) {
  return db_.locked([&](Conn c) {
    std::vector<BillCompany> out;
    Stmt s(c,
           "SELECT code, bill_type, name, clength, cmoney, cdate FROM bl_companies WHERE bill_type = ? ORDER BY ord");
    s.bind(billType);
    while (s.row()) out.push_back({s.text(0), s.text(1), s.text(2), s.text(3), s.text(4), s.text(5)});
    return out;
  });
}

std::optional<BillCompany> BillStore::company(const std::string& code) {
  return db_.locked([&](Conn c) { return companyIn(c, code); });
}

std::optional<Bill> BillStore::bill(const std::string& barCode) {
  return db_.locked([&](Conn c) -> std::optional<Bill> {
    Stmt s(c, "SELECT bar_code, company, account, month, amount, status FROM bl_bills WHERE bar_code = ?");
    s.bind(barCode);
    if (!s.row()) return std::nullopt;
    return Bill{s.text(0), s.text(1), s.text(2), s.text(3), s.integer(4), s.text(5) == "paid"};
  });
}

std::vector<Bill> BillStore::newestBills() {
  return db_.locked([&](Conn c) {
    std::vector<Bill> out;
    // The inner query finds the latest month of the same company and account. MAX works on the
    // text because yyyyMM has a fixed width: "202512" sorts before "202601". A paid bill still
    // counts as the newest, so an older unpaid one does not take its place.
    Stmt s(c,
           "SELECT bar_code, company, account, month, amount, status FROM bl_bills b WHERE month = (SELECT "
           "MAX(month) FROM bl_bills o WHERE o.company = b.company AND o.account = b.account) ORDER BY company, "
           "account");
    while (s.row()) out.push_back({s.text(0), s.text(1), s.text(2), s.text(3), s.integer(4), s.text(5) == "paid"});
    return out;
  });
}

}  // namespace lumo::sandbox
