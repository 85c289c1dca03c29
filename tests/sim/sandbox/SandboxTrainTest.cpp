// Train tickets in the sandbox: the timetable search, the station list, the passenger book (only
// the caller's travellers, identity numbers sealed) and orders that hold seats, expire on the
// sandbox's clock and are issued once by their payment.
#include <gtest/gtest.h>

#include "sim/sandbox/SandboxFixture.h"
#include "sim/sandbox/store/SandboxStore.h"
#include "sim/sandbox/store/TrainTimetable.h"

namespace lumo::sandbox::test {
namespace {

// Runs a sandbox server and a logged-in client against one fixed clock, so sale days, the cut-off
// before departure and order expiry come out the same on each run. Saving a train order takes its
// seats, a payment order then names that train order in its description, and paying it from the
// balance issues the tickets. Replies are checked against the store behind them as well, which
// shows whether a refusal left seats, orders and money untouched.
constexpr const char* kRider = "13800138000";
// Seconds east of UTC. It is subtracted from the start time below and also given to the sandbox,
// so 02:00 UTC is 10:00 on the sandbox's calendar.
constexpr int kBeijingOffset = 8 * 3600;
// 2026-12-13 10:00 in the clients' zone.
constexpr int64_t kStartUnix = 1797156000 - kBeijingOffset;
// In seconds. The sandbox is configured with this value and the expiry test advances the clock by
// it, so both change together.
constexpr int64_t kOrderLifetime = 600;

// An identity number of the given 17 digits with its check character.
std::string identity(const std::string& first17) {
  // Position weights of the check character of Chinese resident identity numbers, a sum taken
  // modulo 11.
  static const int kWeights[17] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
  int sum = 0;
  // The argument must hold 17 decimal digits, because each character is turned into its value by
  // subtracting '0'.
  for (int i = 0; i < 17; ++i) sum += (first17[i] - '0') * kWeights[i];
  // For kPidA the weighted sum is 174, 174 % 11 is 9 and entry 9 of the string is '3', giving
  // 110101199003071233. Remainder 2 gives the letter X.
  return first17 + "10X98765432"[sum % 11];
}
const std::string kPidA = identity("11010119900307123");
const std::string kPidB = identity("31010419851120456");

// Both the sandbox and the client read the time from this fixture through lambdas that capture it,
// so one assignment to now_ moves them together.
class SandboxTrainTest : public SandboxFixture {
 protected:
  // Starts from the base fixture's options and replaces the zone, the order lifetime and the
  // clock.
  SandboxOptions sandboxOptions() const override {
    auto o = SandboxFixture::sandboxOptions();
    o.utcOffsetSeconds = kBeijingOffset;
    o.trainOrderLifetimeSeconds = kOrderLifetime;
    o.now = [this] { return now_; };
    return o;
  }
  void SetUp() override {
    // Set before the base SetUp, so that anything reading the clock while the sandbox starts
    // already gets the fixed time.
    now_ = *platform::wallTimeFromUnixSeconds(kStartUnix);
    SandboxFixture::SetUp();
    client_->now = [this] { return now_; };
    // The tests call as this user, so a failed login ends the set-up instead of showing up later
    // as refusals.
    ASSERT_EQ(client_->login(kRider, kDemoPassword).code(), "0000");
  }
  // Time stands still between calls to this, which lets a test land exactly on a limit.
  void advance(int64_t seconds) { now_ += std::chrono::seconds(seconds); }
  TravelStore& travel() { return sandbox_->store().travel(); }

  // The defaults describe a search that finds all ten trains of a day on sale. An empty page is
  // sent as it is and answered as page 1.
  Reply search(const std::string& day, const std::string& type = "G|D", const std::string& window = "00:00-24:00",
               const std::string& page = "", const std::string& dep = "北京", const std::string& arr = "上海虹桥") {
    return client_->call("GetTrainNumberInfo", {{"mobileNo", kRider},
                                                {"outCity", dep},
                                                {"arrCity", arr},
                                                {"outDate", day},
                                                {"trainType", type},
                                                {"timeQuantum", window},
                                                {"page", page},
                                                {"trainNo", ""}});
  }
  // Keeps the order of the reply, so comparing the result also checks the sorting.
  static std::vector<std::string> trainNos(const Reply& r) {
    std::vector<std::string> out;
    for (const auto& t : r.data["resultBean"]["DATA"]) out.push_back(t["TRAIN_NO"]);
    return out;
  }
  // Without a client in the last argument the traveller goes into the rider's own book.
  Reply addTraveller(const std::string& name, const std::string& pid, SandboxClient* as = nullptr) {
    return (as ? as : client_.get())
        ->call("SaveLinkManInfo", {{"linkManName", name},
                                   {"linkManSex", "男"},
                                   {"cardType", "二代身份证"},
                                   {"cardNum", pid},
                                   {"linkManType", "成人"},
                                   {"linkManPhone", "13912345678"},
                                   {"sequenceNum", "888"}});
  }
  // One traveller of an order as ten fields separated by "|"; several travellers are joined with
  // "^". The price is written "415.0" here while replies say "415.00", and the order check takes
  // both as the same price.
  static std::string passenger(const std::string& name, const std::string& pid, const std::string& seat = "二等座",
                               const std::string& price = "415.0") {
    return "成人|" + name + "|二代身份证|" + pid + "|13912345678|" + seat + "|" + price + "|5|5|5";
  }
  // The train is given as number, date, two stations, departure and arrival, and must agree with
  // the timetable; the default is a train with free seats on the day after the fixed date.
  Reply order(const std::string& passengers, const std::string& train = "D311|2026-12-14|北京|上海虹桥|08:15|20:02") {
    return client_->call("SaveTrainOrderInfo", {{"mobileNo", kRider},
                                                {"trainInfo", train},
                                                {"passenageInfo", passengers},
                                                {"contactInfo", "张三|13800138000"},
                                                {"expInfo", "0|||||"}});
  }
  // The train order's number travels in orderDesc, and the amount is in fen, so 870.00 yuan is
  // 87000.
  Reply paymentOrder(const std::string& trainOrderId, int64_t fen) {
    return client_->call("RequestOrder", {{"merchantId", SandboxStore::kTrainTicketMerchant},
                                          {"productId", "0000000000"},
                                          {"orderAmt", std::to_string(fen)},
                                          {"orderDesc", trainOrderId},
                                          {"orderRemark", ""}});
  }
  Reply payFromBalance(const std::string& orderId, int64_t fen) {
    // A code for this kind of payment is requested before each payment, which then sends it as
    // mobileMac. EXPECT is used because ASSERT can't stand in a function that returns a value.
    EXPECT_EQ(client_->call("GetMobileMac", {{"mobileNo", kRider}, {"appType", "TorvaAcctPay"}}).code(), "0000");
    return client_->call("TorvaAcctPay", {{"mobileNo", kRider},
                                          {"password", kDemoPassword},
                                          {"mobileMac", kSmsCode},
                                          {"merchantId", SandboxStore::kTrainTicketMerchant},
                                          {"productId", "0000000000"},
                                          {"orderAmt", std::to_string(fen)},
                                          {"orderId", orderId}});
  }
  // Reads the store directly, with the day written without dashes, unlike the day in a search. The
  // result is -1 if the train or the seat class isn't found.
  int64_t freeSeats(const std::string& trainNo, const std::string& day, const std::string& seat) {
    // Has to come before the lookup, so that the seats of the days from the fixed date on exist
    // even if no search or order has run yet.
    travel().ensureSeatDays("20261213");
    const std::optional<TrainRun> run = travel().train(trainNo, day);
    if (!run) return -1;
    for (const auto& s : run->seats)
      if (s.name == seat) return s.free;
    return -1;
  }
  // In fen, the same unit as the payment amounts it is compared with.
  int64_t balance() { return sandbox_->store().accounts().balance(kRider)->available; }
  // Looks on the first page of eight orders, in a date range ending on the fixed date. An order
  // that isn't there gives an empty string, which equals none of the states the tests expect.
  std::string historyState(const std::string& orderId) {
    Reply r = client_->call("GetHistoryOrderList", {{"mobileNo", kRider},
                                                    {"beginDate", "2026-11-13"},
                                                    {"endDate", "2026-12-13"},
                                                    {"page", "1"},
                                                    {"pageSize", "8"}});
    EXPECT_EQ(r.code(), "0000") << r["respDesc"];
    for (const auto& o : r.data["resultBean"]["DATA"])
      if (o["ORDERID"] == orderId) return o["STATE"];
    return "";
  }

  // The clock of the whole test. The lambdas read it at each call, so changes take effect at once.
  platform::WallTime now_;
};

// Expected trains are listed in order of departure. The cases pin each other down: G5 is in the
// 12:00-18:00 window but missing today, when sales begin with departures at 13:00, so it leaves
// between 12:00 and 13:00. Sale runs from today up to 18 days ahead, 13 to 31 December.
TEST_F(SandboxTrainTest, SearchKeepsToTypeWindowSaleDaysAndTheThreeHourRule) {
  struct Case {
    const char* name;
    std::string day, type, window;
    std::vector<std::string> trains;
  };
  const std::vector<Case> cases = {
      // A city finds its stations ("北京" finds "北京南"); earliest departure first.
      {"whole day", "2026-12-14", "G|D", "00:00-24:00",
       {"G1", "D311", "G3", "G5", "D313", "G7", "G11", "D701", "D705", "D709"}},
      {"D only", "2026-12-14", "D", "00:00-24:00", {"D311", "D313", "D701", "D705", "D709"}},
      {"window start counts, its end does not", "2026-12-14", "G", "9:0-14:00", {"G3", "G5"}},
      // At 10:00 nothing leaving before 13:00 is sold.
      {"today", "2026-12-13", "G|D", "00:00-24:00", {"D313", "G7", "G11", "D701", "D705", "D709"}},
      {"clipped window of a late search", "2026-12-13", "G|D", "24:00-24:00", {}},
      {"last day on sale", "2026-12-31", "G", "12:00-18:00", {"G5", "G7", "G11"}},
      {"first day not on sale", "2027-01-01", "G|D", "00:00-24:00", {}},
      {"yesterday", "2026-12-12", "G|D", "00:00-24:00", {}},
  };
  for (const auto& c : cases) {
    Reply r = search(c.day, c.type, c.window);
    ASSERT_EQ(r.code(), "0000") << c.name << r["respDesc"];
    EXPECT_EQ(trainNos(r), c.trains) << c.name;
    // The total is sent as text. It equals the rows received because no case has more than the ten
    // that fit on a page.
    EXPECT_EQ(r.data["resultBean"]["TOTAL"], std::to_string(c.trains.size())) << c.name;
    EXPECT_EQ(r.data["resultBean"]["PAGE"], "1") << c.name;
    EXPECT_EQ(r.data["resultBean"]["PAGESIZE"], "10") << c.name;
  }
  // An hour past 24, a missing end, an empty window and letters are errors, whereas 24:00-24:00
  // above is valid and merely matches nothing.
  for (const char* bad : {"25:00-24:00", "10:00", "", "ab:cd-24:00"})
    EXPECT_EQ(search("2026-12-14", "G|D", bad).code(), "0021") << bad;
  // An unknown train type and a date with slashes are refused too, not answered with an empty
  // list.
  EXPECT_EQ(search("2026-12-14", "K").code(), "0021");
  EXPECT_EQ(search("2026/12/14").code(), "0021");
}

TEST_F(SandboxTrainTest, ReplyCarriesSeatsPricesInsuranceAndPages) {
  Reply r = search("2026-12-14", "D");
  ASSERT_EQ(r.code(), "0000");
  const auto& bean = r.data["resultBean"];
  EXPECT_EQ(bean["SERVICE"][0]["INSURE"], "10");
  EXPECT_EQ(bean["SERVICE"][1]["INSURE"], "15");
  // Rows follow the D trains of the search test: 0 is D311, 2 is D701 and 4 is D709.
  const auto& d311 = bean["DATA"][0];
  // From 08:15 to 20:02 is 11 hours and 47 minutes.
  EXPECT_EQ(d311["FULL_TIME"], "11小时47分");
  EXPECT_EQ(d311["SEAT"][0]["NAME"], "二等座");
  EXPECT_EQ(d311["SEAT"][0]["PRICE"], "415.00");
  // The sleeper offers four classes; the late one is sold out in every class.
  EXPECT_EQ(bean["DATA"][2]["SEAT"].size(), 4u);
  for (const auto& seat : bean["DATA"][4]["SEAT"]) EXPECT_EQ(seat["RESERVE"], "0");

  // Pages of ten, counted from 1.
  Reply all = search("2026-12-14", "G|D", "00:00-24:00", "", "", "");
  EXPECT_EQ(all.code(), "0000");  // no station named: nothing matches
  EXPECT_EQ(all.data["resultBean"]["TOTAL"], "0");
  // Ten trains fill page 1 exactly, so page 2 is empty but still reports its own number and the
  // full total.
  Reply p2 = search("2026-12-14", "G|D", "00:00-24:00", "2");
  EXPECT_EQ(p2.data["resultBean"]["PAGE"], "2");
  EXPECT_TRUE(p2.data["resultBean"]["DATA"].empty());
  EXPECT_EQ(p2.data["resultBean"]["TOTAL"], "10");
}

// houseFlag is the version the client already holds. An older one or none brings the whole list;
// the current one brings success with empty data, so the client keeps what it has.
TEST_F(SandboxTrainTest, StationListIsSentOnlyToAnOlderVersion) {
  Reply old = client_->call("GetStationHouseList", {{"mobileNo", kRider}, {"houseFlag", "20260101"}});
  ASSERT_EQ(old.code(), "0000");
  EXPECT_EQ(old["dataType"], "");  // the list is the plain text of "data"
  // The list arrives as JSON text inside a string field and needs a parse of its own.
  auto file = nlohmann::json::parse(old["data"]);
  EXPECT_EQ(file["summary"]["version"], TrainTimetable::kStationVersion);
  EXPECT_EQ(file["resultBean"]["热门"][0]["STATIONNAME"], "北京");
  EXPECT_EQ(file["resultBean"]["S"].size(), 6u);
  EXPECT_EQ(client_->call("GetStationHouseList", {{"mobileNo", kRider}})["data"].empty(), false);
  Reply same = client_->call("GetStationHouseList", {{"mobileNo", kRider}, {"houseFlag", TrainTimetable::kStationVersion}});
  EXPECT_EQ(same.code(), "0000");
  EXPECT_EQ(same["data"], "");
}

TEST_F(SandboxTrainTest, PassengerBookHoldsOnlyTheCallersTravellersWithSealedIdentities) {
  // The right check character of kPidA is '3', so '0' is put in its place; the condition keeps the
  // number wrong even if kPidA is changed to one ending in '0'. The others are one character short
  // and one ending in the field separator.
  for (const std::string& bad : {kPidA.substr(0, 17) + (kPidA[17] == '0' ? "1" : "0"), kPidA.substr(0, 17),
                                 std::string("11010119900307123|")})
    EXPECT_EQ(addTraveller("张三", bad).code(), "0081") << bad;
  // A "|" in a name would shift the fields of an order that names this traveller.
  EXPECT_EQ(addTraveller("张|三", kPidA).code(), "0021");
  ASSERT_EQ(addTraveller("张三", kPidA).code(), "0000");
  EXPECT_EQ(addTraveller("张三丰", kPidA).code(), "0082");  // one traveller per identity number
  ASSERT_EQ(addTraveller("李四", kPidB).code(), "0000");

  Reply list = client_->call("GetHistoryLinkManInfo", {{"mobileNo", kRider}});
  ASSERT_EQ(list.code(), "0000");
  ASSERT_EQ(list.data["resultBean"].size(), 2u);
  const auto& a = list.data["resultBean"][0];
  EXPECT_EQ(a["CNAME"], "张三");
  // The owner gets the number back in full; sealing concerns what is stored and logged.
  EXPECT_EQ(a["PID"], kPidA);
  EXPECT_EQ(a["PIDTYPE"], "二代身份证");
  EXPECT_EQ(a["CTYPE"], "成人");
  EXPECT_EQ(a["SEX"], "男");
  const std::string cidA = a["CID"];

  // Another user sees, changes and deletes none of them.
  UserRecord other;
  other.mobile = "13700137000";
  ASSERT_TRUE(sandbox_->store().accounts().createUser(other, "other123", 1000, {}));
  // A copy of the client logs in as the second user, so client_ stays logged in as the rider and
  // both can be used in turn.
  SandboxClient stranger = *client_;
  ASSERT_EQ(stranger.login(other.mobile, "other123").code(), "0000");
  EXPECT_TRUE(stranger.call("GetHistoryLinkManInfo", {})
                  .data["resultBean"]
                  .empty());
  EXPECT_EQ(stranger.call("DeleteLinkManInfo", {{"linkManNum", cidA}}).code(), "0083");
  // Identity numbers are unique within one user's book, not across users.
  EXPECT_EQ(addTraveller("张三", kPidA, &stranger).code(), "0000");  // the same person in another book
  // Naming another user's mobile number in a request is refused, not answered with that user's
  // book or the caller's own.
  EXPECT_EQ(client_->call("GetHistoryLinkManInfo", {{"mobileNo", other.mobile}}).code(), "0024");

  EXPECT_EQ(client_
                ->call("UpdateLinkManInfo", {{"linkManNum", cidA},
                                             {"linkManName", "张三"},
                                             {"linkManSex", "女"},
                                             {"cardType", "二代身份证"},
                                             {"cardNum", kPidB},
                                             {"linkManType", "成人"},
                                             {"linkManPhone", "13912345678"}})
                .code(),
            "0082");  // would take another traveller's number
  ASSERT_EQ(client_->call("DeleteLinkManInfo", {{"linkManNum", cidA}}).code(), "0000");
  EXPECT_EQ(client_->call("GetHistoryLinkManInfo", {}).data["resultBean"].size(), 1u);

  // The numbers are in clear neither in the database nor in the request log.
  sandbox_.reset();
  for (const char* file : {"sandbox.db", "sandbox.db-wal", "requests.log"})
    for (const auto& pid : {kPidA, kPidB}) EXPECT_EQ(readFile(file).find(pid), std::string::npos) << file;
}

// Money and seats are read before and after each step, so a repeated submission or payment that
// took effect twice would show.
TEST_F(SandboxTrainTest, OrderHoldsSeatsOnceAndItsPaymentIssuesItOnce) {
  const std::string two = passenger("张三", kPidA) + "^" + passenger("李四", kPidB);
  const int64_t before = freeSeats("D311", "20261214", "二等座");
  Reply saved = order(two);
  ASSERT_EQ(saved.code(), "0000") << saved["respDesc"];
  const std::string id = saved.data["resultBean"]["ORDERID"];
  EXPECT_EQ(saved.data["resultBean"]["AMOUNT"], "870.00");  // 2 × (415.00 + 20.00)
  EXPECT_EQ(freeSeats("D311", "20261214", "二等座"), before - 2);
  // The same order submitted again (a lost reply, a second tap) is the same order.
  Reply again = order(two);
  EXPECT_EQ(again.data["resultBean"]["ORDERID"], id);
  EXPECT_EQ(freeSeats("D311", "20261214", "二等座"), before - 2);
  EXPECT_EQ(historyState(id), "新订单");

  // One fen below the order's 87000 is enough for a refusal.
  EXPECT_EQ(paymentOrder(id, 86999).code(), "0047");  // another amount
  Reply pay = paymentOrder(id, 87000);
  ASSERT_EQ(pay.code(), "0000") << pay["respDesc"];
  // Both payment orders are made while the train order is unpaid, so the refusal of the second one
  // below must come from the check at payment time.
  Reply second = paymentOrder(id, 87000);  // a second payment order of the same train order
  ASSERT_EQ(second.code(), "0000");
  const int64_t funds = balance();
  ASSERT_EQ(payFromBalance(pay["orderId"], 87000).code(), "0000");
  EXPECT_EQ(balance(), funds - 87000);
  EXPECT_EQ(historyState(id), "已出票");
  // Paid once: the other payment order is refused and charges nothing.
  EXPECT_EQ(payFromBalance(second["orderId"], 87000).code(), "0047");
  EXPECT_EQ(balance(), funds - 87000);
  EXPECT_EQ(paymentOrder(id, 87000).code(), "0047");
  // An issued order is no longer the same unpaid order: a new submission is a new order.
  EXPECT_NE(order(two).data["resultBean"]["ORDERID"], id);
}

TEST_F(SandboxTrainTest, OrdersAreCheckedAgainstTheTimetable) {
  struct Case {
    const char* name;
    std::string train, passengers, code;
  };
  // The entry that is valid for the fixed date; most cases change one thing about it or about its
  // traveller.
  const std::string d311 = "D311|2026-12-14|北京|上海虹桥|08:15|20:02";
  // 0084 is a mismatch with the timetable, 0085 a departure outside the time of sale, 0086 no
  // seats left and 0087 a fault in the travellers. "415.000" is refused for its form although its
  // value is right, and D709 arrives at 09:04 on the following day.
  const std::vector<Case> cases = {
      {"another price", d311, passenger("张三", kPidA, "二等座", "1.00"), "0084"},
      {"price with three decimals", d311, passenger("张三", kPidA, "二等座", "415.000"), "0084"},
      {"unknown class", d311, passenger("张三", kPidA, "商务座", "415.0"), "0084"},
      {"another time", "D311|2026-12-14|北京|上海虹桥|08:16|20:02", passenger("张三", kPidA), "0084"},
      {"unknown train", "D999|2026-12-14|北京|上海虹桥|08:15|20:02", passenger("张三", kPidA), "0084"},
      {"leaves within three hours", "D311|2026-12-13|北京|上海虹桥|08:15|20:02", passenger("张三", kPidA), "0085"},
      {"past the days on sale", "D311|2027-01-01|北京|上海虹桥|08:15|20:02", passenger("张三", kPidA), "0085"},
      {"sold out", "D709|2026-12-14|北京|上海虹桥|21:17|09:04", passenger("张三", kPidA, "二等座", "415.0"), "0086"},
      {"same traveller twice", d311, passenger("张三", kPidA) + "^" + passenger("张三", kPidA), "0087"},
      {"bad identity", d311, passenger("张三", "110101199003071230"), "0087"},
      {"nine fields", d311, "成人|张三|二代身份证|" + kPidA + "|13912345678|二等座|415.0|5|5", "0087"},
      {"no traveller", d311, "", "0087"},
  };
  for (const auto& c : cases) EXPECT_EQ(order(c.passengers, c.train).code(), c.code) << c.name;
  std::string six;
  // Six different valid identity numbers, made by varying the 17th digit, so that the number of
  // travellers is the only thing left to refuse.
  for (int i = 0; i < 6; ++i) six += (i ? "^" : "") + passenger("张三", identity("1101011990030712" + std::to_string(i)));
  EXPECT_EQ(order(six).code(), "0087");
  // None of the refusals may leave an order behind; the count comes back through the last
  // argument.
  int64_t total = 0;
  travel().orders(kRider, "20261101", "20261231", 1, 8, &total);
  EXPECT_EQ(total, 0);
}

TEST_F(SandboxTrainTest, UnpaidOrderExpiresGivesItsSeatsBackAndCannotBePaid) {
  const int64_t before = freeSeats("D311", "20261214", "二等座");
  Reply saved = order(passenger("张三", kPidA));
  ASSERT_EQ(saved.code(), "0000");
  const std::string id = saved.data["resultBean"]["ORDERID"];
  // 415.00 for the seat plus 20.00 is 435.00 yuan. This payment order exists before the expiry and
  // must not keep the train order alive.
  Reply pay = paymentOrder(id, 43500);
  ASSERT_EQ(pay.code(), "0000");
  // Exactly the lifetime and not a second more: an order counts as expired at the limit itself.
  advance(kOrderLifetime);
  const int64_t funds = balance();
  EXPECT_EQ(payFromBalance(pay["orderId"], 43500).code(), "0047");
  EXPECT_EQ(balance(), funds);
  EXPECT_EQ(paymentOrder(id, 43500).code(), "0047");
  EXPECT_EQ(historyState(id), "已失效");
  // Equal to the count before the order, so the seat came back once.
  EXPECT_EQ(freeSeats("D311", "20261214", "二等座"), before);
}

}  // namespace
}  // namespace lumo::sandbox::test
