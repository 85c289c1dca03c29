// Air tickets in the sandbox: the flight search in pages of five (asked from 1, answered from 0),
// orders checked against the schedule that hold seats, answer a repeat with the same order, are
// paid and issued once or expire, and the caller's own orders with their masked detail.
#include <gtest/gtest.h>

#include "sim/sandbox/SandboxFixture.h"
#include "sim/sandbox/store/AirTimetable.h"
#include "sim/sandbox/store/SandboxStore.h"

namespace lumo::sandbox::test {
namespace {

// Drives a sandbox through its client on a clock the tests set, and compares the replies with what
// the sandbox's store holds. A search reply is turned into a Choice, whose fields are echoed back
// to place an air order; the id that returns goes into a payment order, and that order's own id is
// paid from the balance. Each step needs the result of the one before. The sandbox and the client
// both read now_, so moving it ages orders without waiting. Dates, prices and seat counts are tied
// to the fixed start day.
constexpr const char* kFlyer = "13800138000";
constexpr int kBeijingOffset = 8 * 3600;
// 2026-12-13 10:00 in the clients' zone.
constexpr int64_t kAirStartUnix = 1797156000 - kBeijingOffset;
constexpr int64_t kAirOrderLifetime = 600;
// The day after the start time in the clients' zone. The literals "20261214", "2027-02-11" and
// "2027-02-12" below depend on the same start day, so they must move with it.
constexpr const char* kTomorrow = "2026-12-14";

// Appends the check character of an 18-character identity number: the weighted digit sum modulo 11
// picks one character of the table. For 11010119900307123 the sum is 174, 174 % 11 is 9, and the
// character at index 9 is '3'. The input must hold 17 digits, since the loop reads that many
// without checking.
std::string identityOf(const std::string& first17) {
  static const int kWeights[17] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
  int sum = 0;
  for (int i = 0; i < 17; ++i) sum += (first17[i] - '0') * kWeights[i];
  return first17 + "10X98765432"[sum % 11];
}
const std::string kFlyerA = identityOf("11010119900307123");
const std::string kFlyerB = identityOf("31010419851120456");

class SandboxAirTest : public SandboxFixture {
 protected:
  // The clock is a callback that captures the fixture, so a later change of now_ is seen by the
  // running sandbox. The lifetime set here is the one the expiry test steps over.
  SandboxOptions sandboxOptions() const override {
    auto o = SandboxFixture::sandboxOptions();
    o.utcOffsetSeconds = kBeijingOffset;
    o.trainOrderLifetimeSeconds = kAirOrderLifetime;
    o.now = [this] { return now_; };
    return o;
  }
  // now_ is set before the base SetUp because the options give the sandbox a callback that reads
  // it; a clock read during start-up would otherwise see the default time. The client gets the
  // same clock before it logs in, so both sides agree on the date and time of each request.
  void SetUp() override {
    now_ = *platform::wallTimeFromUnixSeconds(kAirStartUnix);
    SandboxFixture::SetUp();
    client_->now = [this] { return now_; };
    ASSERT_EQ(client_->login(kFlyer, kDemoPassword).code(), "0000");
  }
  // Page and day are passed as text exactly as given, so a test can also send malformed values.
  Reply search(const std::string& page, const std::string& day = kTomorrow, const std::string& dep = "PEK",
               const std::string& arr = "SHA") {
    return client_->call("RQAriFlightQuery", {{"dep", dep}, {"arr", arr}, {"date", day}, {"page", page}});
  }
  // The flight-and-seat fields of the first flight's class `seat` as the order form sends them.
  struct Choice {
    nlohmann::json flight, seat, offer;
    // The date, airports and airport names are fixed, so a Choice fits only a flight found by the
    // default search. Fields are copied as text from the reply; a test spoils an order by changing
    // one in a copy.
    std::string flightInfo() const {
      return std::string(flight["FLIGHT"]) + "|" + std::string(flight["PTYPE"]) + "|" + kTomorrow + "|PEK|SHA|北京首都|上海虹桥|" +
             std::string(flight["GO_TIME"]) + "|" + std::string(flight["TO_TIME"]);
    }
    std::string seatInfo() const {
      return std::string(seat["SEAT"]) + "|" + std::string(seat["ZK"]) + "|" + std::string(seat["PRICE_STAND"]);
    }
    // An empty `sale` sends the quoted price; another value makes an order whose price disagrees
    // with the schedule.
    std::string passenger(const std::string& name, const std::string& pid, const std::string& sale = "") const {
      return "adu|" + name + "|二代身份证|" + pid + "||" + (sale.empty() ? std::string(seat["PRICE_SALE"]) : sale) +
             "|" + std::string(seat["PRICE_COST"]) + "|" + std::string(flight["RY"]) + "|" + std::string(flight["JJ"]) +
             "|" + std::string(offer["TEXT"]) + "-" + std::string(offer["INSURE"]) + "-" +
             std::string(offer["INSURE_COST"]) + "|0|0|0|0";
    }
  };
  // Takes the first flight of page one and its first insurance offer, copied out of the reply so
  // that they outlive it. When the flight has no such class, `seat` stays null and building the
  // order fields from it throws.
  Choice choose(const std::string& seat) {
    Reply r = search("1");
    const auto& bean = r.data["resultBean"];
    Choice c{bean["DATA"][0], nullptr, bean["OTHER"]["INSURE"][0]};
    for (const auto& k : c.flight["DATA"])
      if (k["SEAT"] == seat) c.seat = k;
    return c;
  }
  // Contact and delivery fields are constant, so two calls with the same choice and passengers ask
  // for the same order; the repeat check relies on that.
  Reply order(const Choice& c, const std::string& passengers, SandboxClient* as = nullptr) {
    return (as ? as : client_.get())
        ->call("ZERAMakeAirOrder", {{"mobileNo", kFlyer},
                                    {"flight_info", c.flightInfo()},
                                    {"seat_info", c.seatInfo()},
                                    {"contactInfo", "张三|13800138000"},
                                    {"passenageInfo", passengers},
                                    {"expInfo", "0|||||"}});
  }
  // The air order's id travels in orderDesc, which is how the payment is tied to it. The reply
  // carries a separate orderId, and that one is what payFromBalance takes.
  Reply paymentOrder(const std::string& airOrderId, int64_t fen) {
    return client_->call("RequestOrder", {{"merchantId", SandboxStore::kAirTicketMerchant},
                                          {"productId", "0000000000"},
                                          {"orderAmt", std::to_string(fen)},
                                          {"orderDesc", airOrderId},
                                          {"orderRemark", kFlyer}});
  }
  // Requests a fresh SMS code before each payment, so a refusal in a test is not due to a code
  // spent by an earlier one.
  Reply payFromBalance(const std::string& orderId, int64_t fen) {
    EXPECT_EQ(client_->call("GetMobileMac", {{"mobileNo", kFlyer}, {"appType", "TorvaAcctPay"}}).code(), "0000");
    return client_->call("TorvaAcctPay", {{"mobileNo", kFlyer},
                                          {"password", kDemoPassword},
                                          {"mobileMac", kSmsCode},
                                          {"merchantId", SandboxStore::kAirTicketMerchant},
                                          {"productId", "0000000000"},
                                          {"orderAmt", std::to_string(fen)},
                                          {"orderId", orderId}});
  }
  // The range is the booking day, not the day of the flight, which is one day later.
  Reply orders(const std::string& mobile = kFlyer) {
    return client_->call("RQAriOrderQuery",
                         {{"c_mobile", mobile}, {"beginDate", "2026-12-13"}, {"endDate", "2026-12-13"}, {"page", "1"}});
  }
  // Reads the store directly, so held seats are checked independently of what the replies say. The
  // store takes the day without dashes.
  int64_t taken(const Choice& c) {
    return sandbox_->store().air().taken(c.flight["FLIGHT"], "20261214", c.seat["SEAT"]);
  }
  int64_t balance() { return sandbox_->store().accounts().balance(kFlyer)->available; }
  // Rounds instead of truncating: "1.15" times 100 is slightly under 115 in a double, and a plain
  // cast would give 114.
  static int64_t fen(const nlohmann::json& yuan) { return std::llround(std::stod(std::string(yuan)) * 100); }

  platform::WallTime now_;
};

// Seven flights in all: five on the first page, two on the second. A page past the end is still a
// success, only empty.
TEST_F(SandboxAirTest, SearchAnswersPagesOfFiveCountedFromZero) {
  Reply first = search("1");
  ASSERT_EQ(first.code(), "0000") << first["respDesc"];
  const auto& bean = first.data["resultBean"];
  EXPECT_EQ(bean["RESULT"], "0");
  EXPECT_EQ(bean["PAGE"], "0");
  EXPECT_EQ(bean["TOTALPAGE"], "2");
  EXPECT_EQ(bean["DATE"], kTomorrow);
  ASSERT_EQ(bean["DATA"].size(), 5u);
  EXPECT_EQ(bean["OTHER"]["INSURE"].size(), 1u);
  for (const auto& f : bean["DATA"]) {
    EXPECT_TRUE(f["IS_JT"] == "0" || f["IS_JT"] == "1");
    ASSERT_GE(f["DATA"].size(), 3u);
    ASSERT_LE(f["DATA"].size(), 5u);
    for (const auto& k : f["DATA"]) {
      // Plenty of seats shows no count; nine or fewer show the number.
      const int64_t perDay = k["SEAT"] == "K" ? 6 : (k["SEAT"] == "F" ? 8 : 20);  // Y, B, M: 20 or more
      // Nothing is booked yet, so the count left equals the day's full number: "6" for K, "8" for
      // F, and empty for a class with 20.
      EXPECT_EQ(k["COUNT"], perDay <= 9 ? std::to_string(perDay) : "") << k.dump();
    }
  }
  Reply second = search("2");
  EXPECT_EQ(second.data["resultBean"]["PAGE"], "1");
  EXPECT_EQ(second.data["resultBean"]["DATA"].size(), 2u);
  Reply past = search("3");
  EXPECT_EQ(past.data["resultBean"]["RESULT"], "0");
  EXPECT_TRUE(past.data["resultBean"]["DATA"].empty());

  struct Case {
    const char* name;
    std::string day, dep, arr;
  };
  // Well-formed searches that match nothing answer "0000" with an empty list, unlike the malformed
  // page and date below, which get "0021". The day 2027-02-12 is 61 days after the start, one past
  // the last day on sale.
  for (const Case& c : {Case{"same airport", kTomorrow, "PEK", "PEK"}, Case{"unknown airport", kTomorrow, "PEK", "XXX"},
                        Case{"past the days on sale", "2027-02-12", "PEK", "SHA"},
                        Case{"yesterday", "2026-12-12", "PEK", "SHA"}}) {
    Reply none = search("1", c.day, c.dep, c.arr);
    EXPECT_EQ(none.code(), "0000") << c.name;
    EXPECT_TRUE(none.data["resultBean"]["DATA"].empty()) << c.name;
    EXPECT_EQ(none.data["resultBean"]["TOTALPAGE"], "0") << c.name;
  }
  EXPECT_EQ(search("1", "2027-02-11").data["resultBean"]["DATA"].size(), 5u);  // the sixtieth day
  EXPECT_EQ(search("0").code(), "0021");
  EXPECT_EQ(search("1", "20261214").code(), "0021");
}

TEST_F(SandboxAirTest, OrderHoldsSeatsOnceAndItsPaymentIssuesItOnce) {
  const Choice y = choose("Y");
  const std::string two = y.passenger("张三", kFlyerA) + "^" + y.passenger("李四", kFlyerB);
  Reply saved = order(y, two);
  ASSERT_EQ(saved.code(), "0000") << saved["respDesc"];
  ASSERT_EQ(saved.data["resultBean"]["RESULT"], "0") << saved.data.dump();
  const std::string id = saved.data["resultBean"]["ORDERID"];
  // Each passenger pays the sale price, both surcharges and the insurance cost; two passengers
  // double the sum.
  const int64_t amount =
      2 * (fen(y.seat["PRICE_SALE"]) + fen(y.flight["JJ"]) + fen(y.flight["RY"]) + fen(y.offer["INSURE_COST"]));
  EXPECT_EQ(fen(saved.data["resultBean"]["AMOUNT"]), amount);
  EXPECT_EQ(taken(y), 2);
  // The same unpaid order submitted again is the same order, its seats held once.
  EXPECT_EQ(order(y, two).data["resultBean"]["ORDERID"], id);
  EXPECT_EQ(taken(y), 2);

  // One fen less than the order's amount is enough to be refused.
  EXPECT_EQ(paymentOrder(id, amount - 1).code(), "0047");
  Reply pay = paymentOrder(id, amount);
  ASSERT_EQ(pay.code(), "0000") << pay["respDesc"];
  // Both payment orders are opened while the air order is unpaid, so the second is valid until the
  // first is paid. Its later refusal shows that the state is checked again at payment.
  Reply second = paymentOrder(id, amount);
  ASSERT_EQ(second.code(), "0000");
  const int64_t funds = balance();
  // Moves the payment away from the booking time, so the detail must show 10:00:00 plus 65 s, that
  // is 10:01:05, and not the time of the order.
  now_ += std::chrono::seconds(65);
  ASSERT_EQ(payFromBalance(pay["orderId"], amount).code(), "0000");
  EXPECT_EQ(balance(), funds - amount);
  EXPECT_EQ(payFromBalance(second["orderId"], amount).code(), "0047");
  EXPECT_EQ(balance(), funds - amount);
  EXPECT_EQ(taken(y), 2);

  // The caller's orders of the booking day, and the detail with the payment time and masked numbers.
  Reply list = orders();
  ASSERT_EQ(list.code(), "0000");
  ASSERT_EQ(list.data["resultBean"]["DATA"].size(), 1u);
  const auto& row = list.data["resultBean"]["DATA"][0];
  EXPECT_EQ(row["ORDERID"], id);
  EXPECT_EQ(row["STATE"], "已出票");
  EXPECT_EQ(row["DEP"], "北京首都");
  EXPECT_EQ(row["GO_DATE"], kTomorrow);
  EXPECT_EQ(orders("13700137000").code(), "0024");
  Reply detail = client_->call("RQAriOrderDetailQuery", {{"orderId", id}});
  ASSERT_EQ(detail.code(), "0000");
  const auto& d = detail.data["resultBean"];
  EXPECT_EQ(d["ORDER_COMMON"][0]["PAY_TIME"], "2026-12-13 10:01:05");
  const auto& people = d["ORDER_BUSINESS"][0]["PASSENGER_DATA"];
  ASSERT_EQ(people.size(), 2u);
  EXPECT_EQ(people[0]["TRUENAME"], "张三");
  // The first six and last four characters stay and the eight of the birth date are hidden:
  // 110101********1233. The raw body is searched as well, so the full number may not appear in
  // another field either.
  EXPECT_EQ(people[0]["CARD_NO"], kFlyerA.substr(0, 6) + "********" + kFlyerA.substr(14));
  EXPECT_EQ(people[0]["SEAT"], "Y");
  EXPECT_EQ(detail.body.find(kFlyerA), std::string::npos);

  // Another user sees neither the list nor the detail.
  UserRecord other;
  other.mobile = "13700137000";
  ASSERT_TRUE(sandbox_->store().accounts().createUser(other, "other123", 1000, {}));
  // A copy logs in as the other user, so client_ keeps its own session for the last order of this
  // test.
  SandboxClient stranger = *client_;
  ASSERT_EQ(stranger.login(other.mobile, "other123").code(), "0000");
  EXPECT_EQ(stranger.call("RQAriOrderDetailQuery", {{"orderId", id}}).code(), "0089");
  EXPECT_TRUE(stranger
                  .call("RQAriOrderQuery", {{"c_mobile", other.mobile},
                                            {"beginDate", "2026-12-13"},
                                            {"endDate", "2026-12-13"},
                                            {"page", "1"}})
                  .data["resultBean"]["DATA"]
                  .empty());
  // An issued order is no longer the same unpaid order.
  EXPECT_NE(order(y, two).data["resultBean"]["ORDERID"], id);
}

TEST_F(SandboxAirTest, OrdersAreCheckedAgainstTheScheduleAndTheSeatsLeft) {
  const Choice y = choose("Y");
  const Choice k = choose("F");
  ASSERT_FALSE(k.seat.is_null());
  std::string five;
  // Five different numbers, each with a right check character, so only the number of passengers
  // can cause the refusal.
  for (int i = 0; i < 5; ++i) five += (i ? "^" : "") + y.passenger("张三", identityOf("1101011990030712" + std::to_string(i)));
  // Only the departure time differs from the schedule; the passenger and the prices stay valid.
  Choice otherTime = y;
  otherTime.flight["GO_TIME"] = "03:00";
  struct Case {
    const char* name;
    // Held by reference, so the choices must be declared before the list and outlive it.
    const Choice& choice;
    std::string passengers, msg;
  };
  const std::vector<Case> cases = {
      {"another sale price", y, y.passenger("张三", kFlyerA, "1.00"), "航班信息已变更，请重新查询"},
      {"another time", otherTime, otherTime.passenger("张三", kFlyerA), "航班信息已变更，请重新查询"},
      {"five passengers", y, five, "乘机人信息有误"},
      {"the same number twice", y, y.passenger("张三", kFlyerA) + "^" + y.passenger("李四", kFlyerA), "乘机人信息有误"},
      {"bad identity", y, y.passenger("张三", "110101199003071230"), "乘机人信息有误"},
      {"no passenger", y, "", "乘机人信息有误"},
  };
  // A refused order still answers code "0000"; the refusal shows only in RESULT "1" and its MSG.
  for (const auto& c : cases) {
    Reply r = order(c.choice, c.passengers);
    EXPECT_EQ(r.code(), "0000") << c.name;
    EXPECT_EQ(r.data["resultBean"]["RESULT"], "1") << c.name;
    EXPECT_EQ(r.data["resultBean"]["MSG"], c.msg) << c.name;
  }
  // Eight first-class seats a day: seven taken leave one, and two passengers do not fit.
  sandbox_->store().air().setTaken(k.flight["FLIGHT"], "20261214", "F", 7);
  // Seven taken and two more would make nine of eight. The order is refused whole: the one free
  // seat is not held, and the count stays at seven.
  Reply full = order(k, k.passenger("张三", kFlyerA) + "^" + k.passenger("李四", kFlyerB));
  EXPECT_EQ(full.data["resultBean"]["MSG"], "该舱位余票不足，请选择其他舱位");
  EXPECT_EQ(taken(k), 7);
  const Reply after = search("1");
  for (const auto& seat : after.data["resultBean"]["DATA"][0]["DATA"])
    if (seat["SEAT"] == "F") {
      EXPECT_EQ(seat["COUNT"], "1");
    }
  int64_t total = 0;
  // Counts the caller's orders of the whole month, to show that no refused attempt left a record
  // behind.
  sandbox_->store().air().orders(kFlyer, "20261201", "20261231", 1, 5, &total);
  EXPECT_EQ(total, 0);
}

TEST_F(SandboxAirTest, UnpaidOrderExpiresGivesItsSeatsBackAndCannotBePaid) {
  const Choice y = choose("Y");
  Reply saved = order(y, y.passenger("张三", kFlyerA));
  ASSERT_EQ(saved.data["resultBean"]["RESULT"], "0");
  const std::string id = saved.data["resultBean"]["ORDERID"];
  const int64_t amount = fen(saved.data["resultBean"]["AMOUNT"]);
  // Opened before the deadline, so the refusal further down comes from the air order's expiry and
  // not from a missing payment order.
  Reply pay = paymentOrder(id, amount);
  ASSERT_EQ(pay.code(), "0000");
  // Steps exactly the lifetime, not a second more: an order is already expired at 600 s.
  now_ += std::chrono::seconds(kAirOrderLifetime);
  const int64_t funds = balance();
  EXPECT_EQ(payFromBalance(pay["orderId"], amount).code(), "0047");
  EXPECT_EQ(balance(), funds);
  // An expired order takes no new payment order either, so both ways to pay it are closed.
  EXPECT_EQ(paymentOrder(id, amount).code(), "0047");
  EXPECT_EQ(orders().data["resultBean"]["DATA"][0]["STATE"], "已失效");
  EXPECT_EQ(taken(y), 0);
}

}  // namespace
}  // namespace lumo::sandbox::test
