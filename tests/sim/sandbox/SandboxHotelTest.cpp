// Hotels in the sandbox: the city search (with or without "市", pages from 0, the lowest price
// of rooms free on every night), one hotel with its rooms and pictures, bookings that hold rooms
// on every night at the total the server computes, and each user's own bookings and their state.
#include <gtest/gtest.h>
#include <httplib.h>

#include "sim/sandbox/SandboxFixture.h"
#include "sim/sandbox/store/SandboxStore.h"
#include "sim/sandbox/SandboxKeys.h"

namespace lumo::sandbox::test {
namespace {

// The account that logs in before each test and owns the default bookings.
constexpr const char* kGuest = "13800138000";
// 8 * 3600 = 28800 seconds. The sandbox counts its calendar days with it, and the start time below
// subtracts it: 1797156000 is 10:00 UTC on that day, so 1797127200 is 10:00 at UTC+8.
constexpr int kBeijingOffset = 8 * 3600;
// 2026-12-13 10:00 in the clients' zone.
constexpr int64_t kHotelStartUnix = 1797156000 - kBeijingOffset;
// The demo hotel: 上海人民广场悦居酒店, standard room 100.00 a night, 10 rooms a night.
constexpr const char* kDemoHotel = "2";
// Hotel 2's room types run from 20 to 23. A rate plan id is the type times 10 plus 1, so type 20
// has plan 201.
constexpr int64_t kStandardRoom = 20;
constexpr int64_t kFamilyRoom = 23;  // hotel 2 has 2 + 2 % 3 = 4 room types; the last one room a night

// Sandbox and client both read the time from now_, so "today" is 2026-12-13 however late the tests
// really run. The kGuest login is already done when a test body starts.
class SandboxHotelTest : public SandboxFixture {
 protected:
  // Keeps the base options and replaces only the zone and the clock. The lambda captures this and
  // reads now_ at each call, so a changed now_ would take effect at once, and the options must not
  // outlive the fixture.
  SandboxOptions sandboxOptions() const override {
    auto o = SandboxFixture::sandboxOptions();
    o.utcOffsetSeconds = kBeijingOffset;
    o.now = [this] { return now_; };
    return o;
  }
  // The order matters: now_ is set before the base SetUp so that a clock read during it finds a
  // real time, and client_ can be used only after it. A failed login here is fatal, so gtest skips
  // the test body.
  void SetUp() override {
    now_ = *platform::wallTimeFromUnixSeconds(kHotelStartUnix);
    SandboxFixture::SetUp();
    client_->now = [this] { return now_; };
    ASSERT_EQ(client_->login(kGuest, kDemoPassword).code(), "0000");
  }
  // Direct access to the stored rooms, past the request interface: tests fill nights with it and
  // check what a booking really holds.
  HotelStore& hotels() { return sandbox_->store().hotels(); }

  // By default one night from tomorrow, every star class ("0") and the first page, so a test names
  // only what it varies.
  Reply search(const std::string& city, const std::string& star = "0", const std::string& in = "2026-12-14",
               const std::string& out = "2026-12-15", const std::string& page = "0") {
    return client_->call("RQHotelSearchPub", {{"mobileNo", kGuest},
                                              {"cityname", city},
                                              {"hotelname", ""},
                                              {"areaname", ""},
                                              {"starcode", star},
                                              {"checkindate", in},
                                              {"checkoutdate", out},
                                              {"page", page}});
  }
  // Keeps the order of the reply. The reply is const here, and a const JSON lookup needs its key
  // to exist, so pass only replies that carry a HotelList.
  static std::vector<std::string> names(const Reply& r) {
    std::vector<std::string> out;
    for (const auto& h : r.data["resultBean"]["DATA"]["HotelList"]) out.push_back(h["HotelName"]);
    return out;
  }
  // Guests are one name per room joined by "|", and total is what the client claims, right or
  // wrong. The default stay covers three nights, 14 to 16 December, because the 17th is the day of
  // leaving. Client and mobile are separate arguments so that a test can book through one user in
  // another's name.
  Reply book(const std::string& rooms, const std::string& guests, const std::string& total,
             const std::string& in = "2026-12-14", const std::string& out = "2026-12-17",
             SandboxClient* as = nullptr, const std::string& mobile = kGuest, int64_t roomType = kStandardRoom) {
    // Without a given client the logged-in guest books. The room type name stays the standard
    // room's even when roomType is another type.
    return (as ? as : client_.get())
        ->call("RQHotelOrderPub", {{"mobileNo", mobile},
                                   {"cmobile", mobile},
                                   {"hotelid", kDemoHotel},
                                   {"hotelname", "上海人民广场悦居酒店"},
                                   {"roomtypeid", std::to_string(roomType)},
                                   {"roomtypename", "标准间"},
                                   {"rateplanid", std::to_string(roomType * 10 + 1)},
                                   {"arrivedate", in},
                                   {"leavedate", out},
                                   {"arrivetimeearly", in},
                                   {"arrivetimelate", out},
                                   {"roomcount", rooms},
                                   {"guestnames", guests},
                                   {"connectormobile", "13900001111"},
                                   {"connectorname", "王五"},
                                   {"totalprice", total}});
  }
  // "0" is success and "1" a refusal with its reason in MSG. The "?" default equals neither, so a
  // reply without RESULT fails either expectation.
  static std::string result(const Reply& r) { return r.data["resultBean"].value("RESULT", std::string("?")); }
  static std::string message(const Reply& r) { return r.data["resultBean"].value("MSG", std::string()); }
  // The three nights of the default stay and then its day of leaving, which a booking must leave
  // untouched. The store takes days as 20261214, the requests as 2026-12-14.
  std::vector<int64_t> freeNights(int64_t roomType) {
    std::vector<int64_t> out;
    for (const char* day : {"20261214", "20261215", "20261216", "20261217"})
      out.push_back(hotels().freeRooms(roomType, day));
    return out;
  }

  platform::WallTime now_;
};

TEST_F(SandboxHotelTest, TheCitySearchMatchesWithOrWithoutTheCitySuffixPageByPage) {
  // The third spelling also has a space at each end, which the search must ignore.
  for (const char* city : {"上海", "上海市", " 上海市 "}) {
    SCOPED_TRACE(city);
    auto r = search(city);
    ASSERT_EQ(r.code(), "0000");
    EXPECT_EQ(result(r), "0");
    EXPECT_EQ(names(r).size(), 7u);
    // Pages count from 0 but TOTALPAGE is a number of pages: with "1" in total, page "0" is the
    // last and page "1" already lies past the end.
    EXPECT_EQ(r.data["resultBean"]["PAGE"], "0");
    EXPECT_EQ(r.data["resultBean"]["TOTALPAGE"], "1");
  }
  // The exact list fixes the order too. Other checks rely on the demo hotel being the first
  // three-star hit when they read HotelList[0].
  auto three = search("上海", "3");
  EXPECT_EQ(names(three),
            (std::vector<std::string>{"上海人民广场悦居酒店", "上海虹桥商旅酒店", "上海豫园青砖客栈"}));
  const auto& demo = three.data["resultBean"]["DATA"]["HotelList"][0];
  EXPECT_EQ(demo["HotelId"], kDemoHotel);
  EXPECT_EQ(demo["LowestPrice"], "100.00");
  EXPECT_EQ(demo["StarCode"], "3");
  EXPECT_EQ(demo["PicUrl"], sandbox_->contentServerUrl() + "/hotel/pic/h2.png");
  EXPECT_EQ(names(search("上海", "2")), (std::vector<std::string>{"上海徐家汇简居酒店"}));
  // Past the last page: success without rows.
  auto past = search("上海", "0", "2026-12-14", "2026-12-15", "1");
  EXPECT_EQ(result(past), "0");
  EXPECT_TRUE(names(past).empty());
  EXPECT_TRUE(names(search("火星")).empty());
}

TEST_F(SandboxHotelTest, TheLowestPriceCountsOnlyRoomsFreeOnEveryNight) {
  // The standard room is full on the second night of a two-night stay: the next type is cheapest.
  hotels().setBookedRooms(kStandardRoom, "20261215", 10);
  // The nights are the 14th and 15th, and all ten standard rooms are taken on the 15th.
  // LowestPrice stays a price per night: 120.00, not 240.00 for the stay.
  auto r = search("上海", "3", "2026-12-14", "2026-12-16");
  EXPECT_EQ(r.data["resultBean"]["DATA"]["HotelList"][0]["LowestPrice"], "120.00");
  // A one-night stay before that night still finds it.
  EXPECT_EQ(search("上海", "3").data["resultBean"]["DATA"]["HotelList"][0]["LowestPrice"], "100.00");
  // With every room type full the hotel is not offered.
  for (int64_t type = 20; type <= kFamilyRoom; ++type) hotels().setBookedRooms(type, "20261215", 10);
  // Ten booked rooms also fill the family room, which has just one a night. The hotel drops out of
  // the list while the other two three-star hotels stay.
  EXPECT_EQ(names(search("上海", "3", "2026-12-14", "2026-12-16")),
            (std::vector<std::string>{"上海虹桥商旅酒店", "上海豫园青砖客栈"}));
}

TEST_F(SandboxHotelTest, StaysBeforeTodayOrWithoutANightAreRefused) {
  struct Case {
    const char *in, *out, *msg;
  } cases[] = {
      {"2026-12-12", "2026-12-14", "入住日期不能早于今天"},
      {"2026-12-14", "2026-12-14", "离店日期须晚于入住日期"},
      {"2026-12-15", "2026-12-14", "离店日期须晚于入住日期"},
      {"2026-13-01", "2026-13-02", "入住或离店日期有误"},
      {"2026-12-14", "2027-01-20", "最多可连住30晚"},
  };
  // Every stay goes through the search and through a booking, which must refuse it with the same
  // words.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.in) + " " + c.out);
    auto r = search("上海", "0", c.in, c.out);
    EXPECT_EQ(result(r), "1");
    EXPECT_EQ(message(r), c.msg);
    // The total is not adjusted to the stay. The last case has 37 nights and would cost 3700.00,
    // yet the answer is about the dates, so these are checked before the amount.
    auto b = book("1", "张三", "100.00", c.in, c.out);
    EXPECT_EQ(result(b), "1");
    EXPECT_EQ(message(b), c.msg);
  }
  // Today is fine.
  EXPECT_EQ(result(search("上海", "0", "2026-12-13", "2026-12-14")), "0");
}

TEST_F(SandboxHotelTest, OneHotelWithItsRoomsTextsAndPictures) {
  auto r = client_->call("RQHotelPub", {{"mobileNo", kGuest},
                                        {"hotelid", kDemoHotel},
                                        {"checkindate", "2026-12-14"},
                                        {"checkoutdate", "2026-12-15"}});
  ASSERT_EQ(result(r), "0");
  const auto& d = r.data["resultBean"]["DATA"];
  EXPECT_EQ(d["HotelName"], "上海人民广场悦居酒店");
  EXPECT_EQ(d["Star"], "3");
  // The text reaches the client with its HTML tags in place.
  EXPECT_NE(d["FeatureInfo"].get<std::string>().find("<b>"), std::string::npos);
  EXPECT_FALSE(d["Phone"].get<std::string>().empty());
  ASSERT_EQ(d["Rooms"].size(), 4u);
  EXPECT_EQ(d["Rooms"][0]["RoomTypeName"], "标准间");
  EXPECT_EQ(d["Rooms"][0]["TotalPrice"], "100.00");
  // For a single night total and average are equal.
  EXPECT_EQ(d["Rooms"][0]["AveragePrice"], "100.00");
  EXPECT_EQ(d["Rooms"][0]["RatePlanId"], "201");
  // Three pictures, with h2-1 at index 1; h2-3 is therefore one too many and gets a 404 below.
  ASSERT_EQ(d["PicUrls"].size(), 3u);
  EXPECT_EQ(d["PicUrls"][1]["IMAGE_URL"], sandbox_->contentServerUrl() + "/hotel/pic/h2-1.png");

  // These requests bypass client_, so this connection needs the sandbox's own CA file to accept
  // the server's certificate.
  httplib::Client content(sandbox_->contentServerUrl());
  content.set_ca_cert_path(sandbox_->keys().caFile);
  // The upper edges: hotel 30 and room type 23 have pictures, while 31 and 24 in the next list do
  // not.
  for (const char* path : {"/hotel/pic/h2.png", "/hotel/pic/h2-1.png", "/hotel/pic/r23.png", "/hotel/pic/h30.png"}) {
    auto png = content.Get(path);
    ASSERT_TRUE(png) << path;
    EXPECT_EQ(png->status, 200) << path;
    // A PNG starts with the byte 0x89, so the letters stand at offsets 1 to 3.
    EXPECT_EQ(png->body.substr(1, 3), "PNG") << path;
  }
  for (const char* path : {"/hotel/pic/h31.png", "/hotel/pic/r24.png", "/hotel/pic/h2-3.png", "/hotel/pic/x2.png",
                           "/hotel/pic/h..png", "/hotel/pic/h2.png.png", "/hotel/pic/"}) {
    auto png = content.Get(path);
    // A result must exist before its status is read: a 404 is an answer, a broken connection is
    // not.
    ASSERT_TRUE(png) << path;
    EXPECT_EQ(png->status, 404) << path;
  }
  auto none = client_->call("RQHotelPub", {{"hotelid", "999"}, {"checkindate", "2026-12-14"}, {"checkoutdate", "2026-12-15"}});
  EXPECT_EQ(result(none), "1");
  EXPECT_EQ(message(none), "酒店不存在");
}

TEST_F(SandboxHotelTest, ABookingHoldsItsRoomsEveryNightAtTheServersTotal) {
  // Two rooms, three nights at 100.00.
  auto r = book("2", "张三|李四", "600.00");
  ASSERT_EQ(r.code(), "0000");
  ASSERT_EQ(result(r), "0") << message(r);
  // Two of ten rooms are gone on each of the three nights; the 17th keeps all ten.
  EXPECT_EQ(freeNights(kStandardRoom), (std::vector<int64_t>{8, 8, 8, 10}));

  // A total other than the server's, a guest list not matching the rooms, a bad contact: refused,
  // nothing held.
  struct Case {
    const char *rooms, *guests, *total, *msg;
  } refused[] = {
      {"2", "张三|李四", "200.00", "订单金额有误，应为600.00元"},
      {"2", "张三|李四", "599.99", "订单金额有误，应为600.00元"},
      {"2", "张三", "600.00", "房客姓名有误"},
      {"2", "张三|李|四", "600.00", "房客姓名有误"},
      {"2", "张三|", "600.00", "房客姓名有误"},
      {"0", "", "0.00", "房间数有误"},
  };
  // 200.00 is the price of one night only, and 599.99 is one fen short. The names must be as many
  // as the rooms and none empty. Zero rooms at 0.00 agree with each other but are still refused.
  for (const auto& c : refused) {
    SCOPED_TRACE(c.guests);
    auto b = book(c.rooms, c.guests, c.total);
    EXPECT_EQ(result(b), "1");
    EXPECT_EQ(message(b), c.msg);
  }
  EXPECT_EQ(freeNights(kStandardRoom), (std::vector<int64_t>{8, 8, 8, 10}));

  // The family room has one room a night: the second booking of it is refused.
  EXPECT_EQ(result(book("1", "赵六", "160.00", "2026-12-14", "2026-12-15", nullptr, kGuest, kFamilyRoom)), "0");
  // The same request again with the right total, so only the lack of a free room can refuse it.
  auto full = book("1", "钱七", "160.00", "2026-12-14", "2026-12-15", nullptr, kGuest, kFamilyRoom);
  EXPECT_EQ(result(full), "1");
  EXPECT_EQ(message(full), "该房型在所选日期已满房，请选择其他房型或日期");
  // Zero and not below: the refused booking took nothing.
  EXPECT_EQ(hotels().freeRooms(kFamilyRoom, "20261214"), 0);
}

TEST_F(SandboxHotelTest, EachUserSeesOnlyOwnBookingsAndTheirState) {
  ASSERT_EQ(result(book("2", "张三|李四", "600.00")), "0");
  auto list = client_->call("RQHotelOrderList", {{"mobileNo", kGuest}, {"cmobile", kGuest}, {"page", "0"}});
  ASSERT_EQ(result(list), "0");
  ASSERT_EQ(list.data["resultBean"]["orderList"].size(), 1u);
  const auto& o = list.data["resultBean"]["orderList"][0];
  EXPECT_EQ(o["hotelname"], "上海人民广场悦居酒店");
  EXPECT_EQ(o["totalprice"], "600.00");
  EXPECT_EQ(o["roomcount"], "2");
  EXPECT_EQ(o["arrivedate"], "2026-12-14");
  EXPECT_EQ(o["orderdate"], "20261213");
  // 10:00:00 on the fixed clock in the sandbox's zone; in UTC it would read 020000.
  EXPECT_EQ(o["ordertime"], "100000");
  const std::string orderId = o["orderid"];

  auto state = client_->call("RQHotelGetStatePub", {{"mobileNo", kGuest}, {"orderId", orderId}});
  ASSERT_EQ(result(state), "0");
  const auto& d = state.data["resultBean"]["DATA"];
  EXPECT_EQ(d["StateName"], kHotelOrderBooked);
  EXPECT_EQ(d["CardNumber"], "");
  EXPECT_EQ(d["SumPrice"], "600.00");
  EXPECT_EQ(d["Contactor"]["MobilePhone"], "13900001111");
  // The key is spelled this way in the reply. Guests keep the order of the booking's "|" list.
  ASSERT_EQ(d["Gutests"].size(), 2u);
  EXPECT_EQ(d["Gutests"][1]["Name"], "李四");

  auto other = otherUser("13700137000", "Other#5678");
  client_->continueSerialOf(*other);
  // The order id is real, yet the answer is the one for an order that does not exist.
  auto theirs = other->call("RQHotelGetStatePub", {{"orderId", orderId}});
  EXPECT_EQ(result(theirs), "1");
  EXPECT_EQ(message(theirs), "订单不存在");
  EXPECT_TRUE(other->call("RQHotelOrderList", {{"cmobile", "13700137000"}, {"page", "0"}})
                  .data["resultBean"]["orderList"]
                  .empty());
  // Nobody books or lists in another user's name.
  EXPECT_NE(other->call("RQHotelOrderList", {{"cmobile", kGuest}, {"page", "0"}}).code(), "0000");
  // 300.00 is right for one room over three nights, so the amount cannot be the cause. The refusal
  // shows in the reply's own code, not in RESULT.
  EXPECT_NE(book("1", "张三", "300.00", "2026-12-14", "2026-12-17", other.get(), kGuest).code(), "0000");
  EXPECT_EQ(freeNights(kStandardRoom), (std::vector<int64_t>{8, 8, 8, 10}));
}

}  // namespace
}  // namespace lumo::sandbox::test
