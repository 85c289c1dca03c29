/*
 * Keeps a seeded catalogue of hotels and rooms, counts the rooms booked per night and records the
 * orders. migrate has to run before the other database methods, as it creates the tables and fills
 * them from the arrays below. A search picks hotels by city in SQL, loads their rooms and applies
 * the other filters in memory. Free rooms aren't stored: they are a room type's nightly capacity
 * less the count in hotel_nights, and book checks and raises those counts in the transaction that
 * inserts the order. picturePng works from the name and the seed array, without the database.
 */
#include "sim/sandbox/store/HotelStore.h"

#include <algorithm>
#include <cstdio>
#include <functional>

#include "platform/media/Bitmap.h"
#include "platform/media/ImageCodec.h"
#include "sim/sandbox/store/TravelStore.h"

namespace lumo::sandbox {

namespace {

// hotel_nights has a row for a night only once a count was written for it, and a missing row reads
// as nothing booked. Orders copy the hotel and room names, so they can be listed without the
// catalogue. seq numbers the orders in the sequence they were made, and the index serves the paged
// list of one user.
const char* kHotelSchema = R"SQL(
CREATE TABLE IF NOT EXISTS hotels(
  hotel_id INTEGER PRIMARY KEY, city TEXT NOT NULL, area TEXT NOT NULL, name TEXT NOT NULL, star INTEGER NOT NULL,
  rating TEXT NOT NULL, good_comments INTEGER NOT NULL, bad_comments INTEGER NOT NULL, address TEXT NOT NULL,
  amenities TEXT NOT NULL, traffic TEXT NOT NULL, feature TEXT NOT NULL, phone TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS hotel_rooms(
  room_type_id INTEGER PRIMARY KEY, hotel_id INTEGER NOT NULL, name TEXT NOT NULL, ord INTEGER NOT NULL,
  rate_plan_id INTEGER NOT NULL, price INTEGER NOT NULL, rooms_per_night INTEGER NOT NULL,
  description TEXT NOT NULL, gift TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS hotel_nights(
  room_type_id INTEGER NOT NULL, day TEXT NOT NULL, booked INTEGER NOT NULL, PRIMARY KEY(room_type_id, day));
CREATE TABLE IF NOT EXISTS hotel_orders(
  order_id TEXT PRIMARY KEY, mobile TEXT NOT NULL, hotel_id INTEGER NOT NULL, room_type_id INTEGER NOT NULL,
  hotel_name TEXT NOT NULL, room_type_name TEXT NOT NULL, arrive_day TEXT NOT NULL, leave_day TEXT NOT NULL,
  room_count INTEGER NOT NULL, guests TEXT NOT NULL, contact_name TEXT NOT NULL, contact_mobile TEXT NOT NULL,
  total INTEGER NOT NULL, state TEXT NOT NULL, order_date TEXT NOT NULL, order_time TEXT NOT NULL,
  seq INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS hotel_orders_by_user ON hotel_orders(mobile, seq);
)SQL";

// A hotel's id is its place in the array, counted from 1. Room ids and picture names derive from
// it, so add new hotels at the end: an insertion in the middle would renumber those after it.
struct SeedHotel {
  const char* city;
  const char* area;
  const char* name;
  int star;
  const char* address;
  int64_t basePriceFen;  // the standard room's night
  const char* phoneArea;
  const char* feature;   // empty: a text made from the name
};

// Our own hotels. The second one is the demo's: a standard room at 100.00 a night and a text
// that holds markup characters.
constexpr SeedHotel kSeedHotels[] = {
    {"上海", "黄浦区", "上海外滩云栖酒店", 4, "上海市黄浦区中山东一路18号", 45800, "021", ""},
    {"上海", "黄浦区", "上海人民广场悦居酒店", 3, "上海市黄浦区西藏中路120号", 10000, "021",
     "人民广场旁的<b>经济之选</b>\n步行可达南京路步行街"},
    {"上海", "静安区", "上海静安花园酒店", 5, "上海市静安区南京西路1500号", 98000, "021", ""},
    {"上海", "长宁区", "上海虹桥商旅酒店", 3, "上海市长宁区虹桥路2000号", 32000, "021", ""},
    {"上海", "浦东新区", "上海浦东江景大酒店", 5, "上海市浦东新区陆家嘴环路88号", 128000, "021", ""},
    {"上海", "徐汇区", "上海徐家汇简居酒店", 2, "上海市徐汇区漕溪北路300号", 19800, "021", ""},
    {"上海", "黄浦区", "上海豫园青砖客栈", 3, "上海市黄浦区方浜中路260号", 36800, "021", ""},
    {"北京", "东城区", "北京前门四合院酒店", 4, "北京市东城区前门东大街12号", 52800, "010", ""},
    {"北京", "朝阳区", "北京国贸商务酒店", 5, "北京市朝阳区建国门外大街1号", 115000, "010", ""},
    {"北京", "丰台区", "北京西站便捷酒店", 2, "北京市丰台区莲花池东路118号", 22800, "010", ""},
    {"北京", "海淀区", "北京中关村悦居酒店", 3, "北京市海淀区中关村大街27号", 39800, "010", ""},
    {"北京", "东城区", "北京王府井花园酒店", 4, "北京市东城区王府井大街88号", 61800, "010", ""},
    {"广州", "天河区", "广州珠江夜景酒店", 4, "广州市天河区珠江新城花城大道66号", 56800, "020", ""},
    {"广州", "番禺区", "广州南站商旅酒店", 3, "广州市番禺区石壁街南站北路8号", 29800, "020", ""},
    {"广州", "越秀区", "广州北京路简居酒店", 2, "广州市越秀区北京路218号", 18800, "020", ""},
    {"深圳", "南山区", "深圳湾海景酒店", 5, "深圳市南山区滨海大道3001号", 108000, "0755", ""},
    {"深圳", "龙华区", "深圳北站便捷酒店", 3, "深圳市龙华区民治大道16号", 27800, "0755", ""},
    {"深圳", "福田区", "深圳华强北商务酒店", 3, "深圳市福田区华强北路1019号", 34800, "0755", ""},
    {"杭州", "西湖区", "杭州西湖湖畔酒店", 5, "杭州市西湖区北山街78号", 138000, "0571", ""},
    {"杭州", "上城区", "杭州东站商旅酒店", 3, "杭州市上城区天城路99号", 28800, "0571", ""},
    {"杭州", "拱墅区", "杭州运河客栈", 2, "杭州市拱墅区小河路308号", 21800, "0571", ""},
    {"南京", "秦淮区", "南京夫子庙秦淮酒店", 4, "南京市秦淮区贡院街1号", 48800, "025", ""},
    {"南京", "雨花台区", "南京南站便捷酒店", 3, "南京市雨花台区玉兰路98号", 25800, "025", ""},
    {"南京", "玄武区", "南京新街口商务酒店", 3, "南京市玄武区中山路18号", 35800, "025", ""},
    {"武汉", "江岸区", "武汉江滩大酒店", 4, "武汉市江岸区沿江大道138号", 45800, "027", ""},
    {"武汉", "洪山区", "武汉站商旅酒店", 3, "武汉市洪山区白云路6号", 26800, "027", ""},
    {"成都", "青羊区", "成都宽窄巷子客栈", 3, "成都市青羊区长顺上街127号", 33800, "028", ""},
    {"成都", "锦江区", "成都春熙路花园酒店", 4, "成都市锦江区春熙路南段8号", 49800, "028", ""},
    {"重庆", "渝中区", "重庆解放碑江景酒店", 4, "重庆市渝中区民族路188号", 46800, "023", ""},
    {"重庆", "渝北区", "重庆北站便捷酒店", 2, "重庆市渝北区昆仑大道55号", 19800, "023", ""},
};

// Room type k of a hotel is entry k of this array, and roomTypesOf decides how many a hotel gets,
// so the array must hold at least four.
struct SeedRoom {
  const char* name;
  int64_t pricePercent;  // of the standard room
  int64_t roomsPerNight;
  const char* description;
  const char* gift;
};

// The first two to four of these, by hotel.
constexpr SeedRoom kSeedRooms[] = {
    {"标准间", 100, 10, "两张单人床，约25平方米，含双早", "连住两晚赠送午餐一份"},
    {"大床房", 120, 8, "一张大床，约28平方米，含双早", "延迟退房至14:00"},
    {"商务套房", 200, 3, "客厅与卧室分开，约50平方米，含双早", "免费使用行政酒廊"},
    {"家庭房", 160, 1, "一张大床与一张单人床，约35平方米，含三早", "儿童免费加床"},
};

// Gives 2, 3 or 4: hotel 3 has two room types, hotel 4 three and hotel 2 four. Seeding and
// picturePng both call it, which keeps the accepted picture names in step with the rooms that were
// seeded.
int64_t roomTypesOf(int64_t hotelId) { return 2 + hotelId % 3; }

// Seeds an empty table and otherwise leaves it alone, so edits to the arrays don't reach a
// database that already has hotels. The varied figures are computed from the id and thus come out
// the same in each new database.
bool seedHotelsIn(Conn c) {
  Stmt count(c, "SELECT COUNT(*) FROM hotels");
  if (count.row() && count.integer(0) > 0) return true;
  int64_t id = 0;
  for (const auto& h : kSeedHotels) {
    ++id;
    const std::string name = h.name;
    // An empty feature is replaced by a text built from name, city and area. The test reads the
    // first character, so the pointer must not be null.
    const std::string feature =
        *h.feature ? std::string(h.feature) : name + "位于" + h.city + h.area + "，交通便利\n客房安静舒适，设施齐全";
    char phone[32];
    // Hotel 2 gets 2 * 37 = 074 and 2 * 271 = 0542, which makes "021-60740542". The remainders
    // keep the parts within three and four digits.
    std::snprintf(phone, sizeof phone, "%s-6%03d%04d", h.phoneArea, static_cast<int>(id * 37 % 1000),
                  static_cast<int>(id * 271 % 10000));
    char rating[8];
    // Ratings run from 4.0 to 4.9: hotel 4 has 4 * 3 % 10 = 2, which gives "4.2".
    std::snprintf(rating, sizeof rating, "%.1f", 4.0 + static_cast<double>(id * 3 % 10) / 10.0);
    if (!Stmt(c,
              "INSERT INTO hotels(hotel_id, city, area, name, star, rating, good_comments, bad_comments, address, "
              "amenities, traffic, feature, phone) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?)")
             .bind(id)
             .bind(h.city)
             .bind(h.area)
             .bind(name)
             .bind(h.star)
             .bind(std::string(rating))
             .bind(120 + id * 37 % 400)
             .bind(id * 3 % 20)
             .bind(h.address)
             .bind(std::string("免费无线网络\n24小时前台\n行李寄存\n停车场"))
             .bind(std::string("距") + h.area + "地铁站步行约5分钟\n距火车站约20分钟车程")
             .bind(feature)
             .bind(std::string(phone))
             .run())
      return false;
    for (int64_t k = 0; k < roomTypesOf(id); ++k) {
      const auto& r = kSeedRooms[k];
      // The id packs hotel and position: the fourth room of hotel 2 is 23, and its rate plan is
      // 231. picturePng takes the id apart again with / 10 and % 10, so a hotel can have at most
      // ten room types. For the price, integer division drops the fraction of a yuan: 19800 fen at
      // 120 percent is 23760, stored as 23700.
      const int64_t roomTypeId = id * 10 + k;
      // Prices in whole yuan.
      const int64_t price = h.basePriceFen * r.pricePercent / 100 / 100 * 100;
      if (!Stmt(c,
                "INSERT INTO hotel_rooms(room_type_id, hotel_id, name, ord, rate_plan_id, price, rooms_per_night, "
                "description, gift) VALUES(?,?,?,?,?,?,?,?,?)")
               .bind(roomTypeId)
               .bind(id)
               .bind(r.name)
               .bind(k)
               .bind(roomTypeId * 10 + 1)
               .bind(price)
               .bind(r.roomsPerNight)
               .bind(r.description)
               .bind(r.gift)
               .run())
        return false;
    }
  }
  return true;
}

// ord keeps the sequence of kSeedRooms, so the standard room comes first.
std::vector<HotelRoomType> roomsIn(Conn c, int64_t hotelId) {
  std::vector<HotelRoomType> rooms;
  Stmt s(c,
         "SELECT room_type_id, name, rate_plan_id, price, rooms_per_night, description, gift FROM hotel_rooms "
         "WHERE hotel_id = ? ORDER BY ord");
  s.bind(hotelId);
  while (s.row())
    rooms.push_back({s.integer(0), hotelId, s.text(1), s.integer(2), s.integer(3), s.integer(4), s.text(5), s.text(6)});
  return rooms;
}

// hotelOf reads these columns by index, so a column added or moved here must be moved there as
// well.
constexpr const char* kHotelColumns =
    "hotel_id, city, area, name, star, rating, good_comments, bad_comments, address, amenities, traffic, feature, "
    "phone";

// Runs a second query for the rooms while the caller's statement still stands on its row. It
// therefore reads from s but must not step it, or the caller's loop would skip hotels.
Hotel hotelOf(Conn c, Stmt& s) {
  Hotel h;
  h.hotelId = s.integer(0);
  h.city = s.text(1);
  h.area = s.text(2);
  h.name = s.text(3);
  h.star = static_cast<int>(s.integer(4));
  h.rating = s.text(5);
  h.goodComments = s.integer(6);
  h.badComments = s.integer(7);
  h.address = s.text(8);
  h.amenities = s.text(9);
  h.traffic = s.text(10);
  h.feature = s.text(11);
  h.phone = s.text(12);
  h.rooms = roomsIn(c, h.hotelId);
  return h;
}

int64_t bookedIn(Conn c, int64_t roomTypeId, const std::string& day) {
  Stmt s(c, "SELECT booked FROM hotel_nights WHERE room_type_id = ? AND day = ?");
  s.bind(roomTypeId).bind(day);
  return s.row() ? s.integer(0) : 0;
}

// An unknown room type has capacity 0, so it counts as having no room free and a booking of one
// room is turned down as full.
int64_t roomsPerNightIn(Conn c, int64_t roomTypeId) {
  Stmt s(c, "SELECT rooms_per_night FROM hotel_rooms WHERE room_type_id = ?");
  s.bind(roomTypeId);
  return s.row() ? s.integer(0) : 0;
}

// The fullest night decides. With 3 rooms per night and 1 and 2 of them booked on two nights, 2
// and 1 remain, so the stay can have 1. The leave day isn't counted, as its night isn't slept.
// Days are compared as text and must be in a form that sorts by date.
int64_t freeForIn(Conn c, int64_t roomTypeId, const std::string& arriveDay, const std::string& leaveDay) {
  const int64_t perNight = roomsPerNightIn(c, roomTypeId);
  int64_t free = perNight;
  int nights = 0;
  for (std::string day = arriveDay; day < leaveDay && nights <= HotelStore::kMostNights;
       day = shiftDay(day, 1), ++nights)
    free = std::min(free, perNight - bookedIn(c, roomTypeId, day));
  // setBookedRooms can put a night's count above the capacity; such a night reads as 0 free, not
  // as a negative number.
  return std::max<int64_t>(free, 0);
}

// splitGuests undoes this when a booking is read. The bar is the separator and isn't escaped, so a
// name must not contain one.
std::string joinGuests(const std::vector<std::string>& guests) {
  std::string out;
  for (const auto& g : guests) out += (out.empty() ? "" : "|") + g;
  return out;
}

// The order of these columns is used twice: bookingOf reads them by index, and book binds its
// values in the same sequence with seq added at the end.
constexpr const char* kBookingColumns =
    "order_id, mobile, hotel_id, room_type_id, hotel_name, room_type_name, arrive_day, leave_day, room_count, guests, "
    "contact_name, contact_mobile, total, state, order_date, order_time";

HotelBooking bookingOf(Stmt& s) {
  HotelBooking b;
  b.orderId = s.text(0);
  b.mobile = s.text(1);
  b.hotelId = s.integer(2);
  b.roomTypeId = s.integer(3);
  b.hotelName = s.text(4);
  b.roomTypeName = s.text(5);
  b.arriveDay = s.text(6);
  b.leaveDay = s.text(7);
  b.roomCount = s.integer(8);
  b.guests = HotelStore::splitGuests(s.text(9));
  b.contactName = s.text(10);
  b.contactMobile = s.text(11);
  b.totalFen = s.integer(12);
  b.state = s.text(13);
  b.orderDate = s.text(14);
  b.orderTime = s.text(15);
  return b;
}

// An empty part matches any text, which is how a search leaves a filter out. The comparison is by
// bytes, so case matters.
bool containsText(const std::string& text, const std::string& part) {
  return part.empty() || text.find(part) != std::string::npos;
}

}  // namespace

HotelStore::HotelStore(SandboxDb& db) : db_(db) {}

// Keeps empty pieces: "a|b" gives two names, "a|" gives "a" and an empty one, and empty text gives
// a single empty name, not an empty list.
std::vector<std::string> HotelStore::splitGuests(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find('|', start);
    parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

// A failed seeding sets a message of its own, since the transaction returns no more than a bool.
// error may be null in that step.
bool HotelStore::migrate(std::string* error) {
  if (!db_.exec(kHotelSchema, error)) return false;
  if (!db_.transaction([](Conn c) { return seedHotelsIn(c); })) {
    if (error) *error = "cannot seed the hotels";
    return false;
  }
  return true;
}

// The hotels table holds city names without the suffix, so "上海市 " has to become "上海" to match.
// Blanks go first, because a trailing one would hide the suffix, and a text that is just the
// suffix is kept so that the key doesn't become empty.
std::string HotelStore::cityKey(const std::string& city) {
  std::string key = city;
  while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
  while (!key.empty() && (key.front() == ' ' || key.front() == '\t')) key.erase(0, 1);
  const std::string suffix = "市";
  if (key.size() > suffix.size() && key.ends_with(suffix)) key.resize(key.size() - suffix.size());
  return key;
}

std::vector<Hotel> HotelStore::hotels(const HotelQuery& query) {
  const std::string city = cityKey(query.city);
  return db_.locked([&](Conn c) {
    std::vector<Hotel> found;
    Stmt s(c, (std::string("SELECT ") + kHotelColumns + " FROM hotels WHERE city = ? ORDER BY hotel_id").c_str());
    s.bind(city);
    while (s.row()) {
      Hotel h = hotelOf(c, s);
      if (!containsText(h.name, query.name) || !containsText(h.area, query.area)) continue;
      // Star 0 means any class and 2 means two stars or fewer; another number must match exactly,
      // so 4 leaves out five-star hotels.
      if (query.star == 2 ? h.star > 2 : query.star != 0 && h.star != query.star) continue;
      found.push_back(std::move(h));
    }
    return found;
  });
}

std::optional<Hotel> HotelStore::hotel(int64_t hotelId) {
  return db_.locked([&](Conn c) -> std::optional<Hotel> {
    Stmt s(c, (std::string("SELECT ") + kHotelColumns + " FROM hotels WHERE hotel_id = ?").c_str());
    s.bind(hotelId);
    if (!s.row()) return std::nullopt;
    return hotelOf(c, s);
  });
}

// Unlike freeRoomsFor, this isn't raised to 0, so a night set above the capacity gives a negative
// number.
int64_t HotelStore::freeRooms(int64_t roomTypeId, const std::string& day) {
  return db_.locked([&](Conn c) { return roomsPerNightIn(c, roomTypeId) - bookedIn(c, roomTypeId, day); });
}

int64_t HotelStore::freeRoomsFor(int64_t roomTypeId, const std::string& arriveDay, const std::string& leaveDay) {
  return db_.locked([&](Conn c) { return freeForIn(c, roomTypeId, arriveDay, leaveDay); });
}

// Replaces the night's count, where book adds to it, and doesn't compare it with the capacity.
void HotelStore::setBookedRooms(int64_t roomTypeId, const std::string& day, int64_t booked) {
  db_.locked([&](Conn c) {
    return Stmt(c, "INSERT OR REPLACE INTO hotel_nights(room_type_id, day, booked) VALUES(?,?,?)")
        .bind(roomTypeId)
        .bind(day)
        .bind(booked)
        .run();
  });
}

// The check and the writes share one transaction, so the count that was checked is the one that
// gets raised. The transaction reports a mere success or failure, so the full flag is carried out
// of the lambda to tell a lack of rooms from a failed write, such as an order id that already
// exists.
HotelStore::BookOutcome HotelStore::book(const HotelBooking& b) {
  bool full = false;
  const bool done = db_.transaction([&](Conn c) {
    if (freeForIn(c, b.roomTypeId, b.arriveDay, b.leaveDay) < b.roomCount) {
      full = true;
      return false;
    }
    // Takes the rooms for each night from arrival up to, but not including, the leave day:
    // arriving on the 10th and leaving on the 12th raises the 10th and the 11th. The first booking
    // of a night inserts its row, and later ones add to it.
    for (std::string day = b.arriveDay; day < b.leaveDay; day = shiftDay(day, 1))
      if (!Stmt(c,
                "INSERT INTO hotel_nights(room_type_id, day, booked) VALUES(?,?,?) "
                "ON CONFLICT(room_type_id, day) DO UPDATE SET booked = booked + excluded.booked")
               .bind(b.roomTypeId)
               .bind(day)
               .bind(b.roomCount)
               .run())
        return false;
    // COALESCE turns the NULL that MAX gives for an empty table into 0, so the first order gets
    // seq 1.
    Stmt seq(c, "SELECT COALESCE(MAX(seq), 0) + 1 FROM hotel_orders");
    const int64_t next = seq.row() ? seq.integer(0) : 1;
    return Stmt(c, (std::string("INSERT INTO hotel_orders(") + kBookingColumns +
                    ", seq) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)")
                       .c_str())
        .bind(b.orderId)
        .bind(b.mobile)
        .bind(b.hotelId)
        .bind(b.roomTypeId)
        .bind(b.hotelName)
        .bind(b.roomTypeName)
        .bind(b.arriveDay)
        .bind(b.leaveDay)
        .bind(b.roomCount)
        .bind(joinGuests(b.guests))
        .bind(b.contactName)
        .bind(b.contactMobile)
        .bind(b.totalFen)
        .bind(b.state)
        .bind(b.orderDate)
        .bind(b.orderTime)
        .bind(next)
        .run();
  });
  if (done) return BookOutcome::Booked;
  return full ? BookOutcome::Full : BookOutcome::Failed;
}

// Pages count from 0: page 2 with 10 per page skips 20 orders. total is the number of the user's
// orders whatever the page, and may be null when the caller doesn't need it. Sorting by seq keeps
// the pages stable when orders share a date and time.
std::vector<HotelBooking> HotelStore::bookings(const std::string& mobile, int page, int pageSize, int64_t* total) {
  return db_.locked([&](Conn c) {
    Stmt count(c, "SELECT COUNT(*) FROM hotel_orders WHERE mobile = ?");
    count.bind(mobile);
    if (total) *total = count.row() ? count.integer(0) : 0;
    std::vector<HotelBooking> out;
    Stmt s(c, (std::string("SELECT ") + kBookingColumns +
               " FROM hotel_orders WHERE mobile = ? ORDER BY seq DESC LIMIT ? OFFSET ?")
                  .c_str());
    s.bind(mobile).bind(pageSize).bind(static_cast<int64_t>(page) * pageSize);
    while (s.row()) out.push_back(bookingOf(s));
    return out;
  });
}

std::optional<HotelBooking> HotelStore::booking(const std::string& orderId) {
  return db_.locked([&](Conn c) -> std::optional<HotelBooking> {
    Stmt s(c, (std::string("SELECT ") + kBookingColumns + " FROM hotel_orders WHERE order_id = ?").c_str());
    s.bind(orderId);
    if (!s.row()) return std::nullopt;
    return bookingOf(s);
  });
}

std::optional<std::string> HotelStore::picturePng(const std::string& name) {
  // "h<hotel>.png", "h<hotel>-<n>.png" (n 1 or 2) or "r<room type>.png", of hotels that exist.
  const std::string suffix = ".png";
  // Six characters is the shortest valid name, such as "h1.png", so taking off the first letter
  // and the suffix leaves at least one character.
  if (name.size() < 6 || name.size() > 16 || !name.ends_with(suffix)) return std::nullopt;
  const std::string stem = name.substr(1, name.size() - 1 - suffix.size());
  const char kind = name[0];
  std::string number = stem, variant;
  // Only hotel pictures have variants. In an "r" name the dash stays in the number, and the digit
  // test below rejects it.
  if (auto dash = stem.find('-'); dash != std::string::npos && kind == 'h') {
    number = stem.substr(0, dash);
    variant = stem.substr(dash + 1);
    if (variant != "1" && variant != "2") return std::nullopt;
  }
  // Four digits at most, and nothing but digits, so stoll can neither throw nor overflow.
  if (number.empty() || number.size() > 4 ||
      !std::all_of(number.begin(), number.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
    return std::nullopt;
  const int64_t id = std::stoll(number);
  const int64_t hotels = static_cast<int64_t>(std::size(kSeedHotels));
  // "r23.png" is accepted, as 23 / 10 is hotel 2 and 3 is below its four room types; "r33.png"
  // isn't, since hotel 3 has two. The final true rejects any other first letter.
  if (kind == 'h' ? (id < 1 || id > hotels) : kind == 'r' ? (id / 10 < 1 || id / 10 > hotels ||
                                                             id % 10 >= roomTypesOf(id / 10))
                                                          : true)
    return std::nullopt;
  // A plain picture whose colour tells the pictures apart.
  const uint32_t h = static_cast<uint32_t>(std::hash<std::string>{}(name));
  auto bitmap = platform::media::Bitmap::filled(
      96, 64, platform::media::Rgba{static_cast<uint8_t>(h), static_cast<uint8_t>(h >> 8), static_cast<uint8_t>(h >> 16), 255});
  if (!bitmap) return std::nullopt;
  auto png = platform::media::encodePng(*bitmap);
  if (!png) return std::nullopt;
  return std::string(png->begin(), png->end());
}

}  // namespace lumo::sandbox
