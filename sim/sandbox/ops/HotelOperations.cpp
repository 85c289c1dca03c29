// Hotels: search by city and dates, one hotel with its room types, booking rooms for named guests
// (no payment: the booking holds its rooms on every night), the user's bookings and one booking's
// state. Replies carry "resultBean" with "RESULT" ("0" = success) and "MSG".
#include <algorithm>
#include <variant>
#include <nlohmann/json.hpp>

#include "sim/sandbox/ops/FieldChecks.h"
#include "sim/sandbox/ops/Operation.h"
#include "sim/sandbox/store/SandboxStore.h"

namespace lumo::sandbox {

using json = nlohmann::json;

namespace {

// Shared by the row slicing in searchHotels, the query in hotelBookings and the page count in
// pageBean, which must all use the same size.
constexpr int kHotelPageSize = 10;
constexpr int kHotelDaysAhead = 90;  // the latest check-in, from today

// The outer code is kOk for refusals too; the client has to read "RESULT" to learn the outcome.
// Malformed fields go through c.refuse instead and do not get this wrapper.
SandboxReply hotelReply(Call& c, const json& resultBean) {
  SandboxReply reply(c.op(), codes::kOk.code, "成功");
  reply.setDataJson(json{{"resultBean", resultBean}}.dump());
  return reply;
}

// A refusal the screens show from "MSG".
SandboxReply hotelRefusal(Call& c, const std::string& message) {
  return hotelReply(c, {{"RESULT", "1"}, {"MSG", message}});
}

// "2026-12-14" -> "20261214".
std::optional<std::string> hotelDay(const std::string& text) {
  // Fixes the length and the two dashes first, so the substr calls stay in range; the joined text
  // is then checked for digits and as a date. The result sorts as text in date order, which the
  // comparisons in stayOf depend on.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  std::string day = text.substr(0, 4) + text.substr(5, 2) + text.substr(8, 2);
  if (!isDigits(day, 8, 8) || !parseLocal(day, "000000")) return std::nullopt;
  return day;
}

// Undoes hotelDay and checks nothing itself, so it needs a full eight-character day.
std::string hotelDashed(const std::string& day) {
  return day.substr(0, 4) + "-" + day.substr(4, 2) + "-" + day.substr(6, 2);
}

// Guest and contact names: present, not too long, no "|" (the separator of the guest list) and
// no control character.
bool hotelName(const std::string& s) {
  // The limit counts bytes, not characters: a Chinese character usually takes three bytes in
  // UTF-8, so about 20 of them fit.
  if (s.empty() || s.size() > 60) return false;
  // The bytes must be read as unsigned: as a signed char, those of a UTF-8 Chinese name would be
  // negative and fall below 0x20.
  for (unsigned char ch : s)
    if (ch < 0x20 || ch == 0x7F || ch == '|') return false;
  return true;
}

// Free texts of a search: short, no control character.
bool searchText(const std::string& s) {
  // Empty text passes, since name and area may be left out; searchHotels checks the city
  // separately.
  if (s.size() > 60) return false;
  return std::none_of(s.begin(), s.end(), [](unsigned char ch) { return ch < 0x20 || ch == 0x7F; });
}

// The stay of a request: check-in today or later (within the days on sale), at least one night.
struct Stay {
  std::string arrive, leave;  // yyyyMMdd
  int nights = 0;
};
// Yields either the stay or the message to show. Callers test for the string first and return it
// through hotelRefusal; only then may they take the Stay out of the variant.
std::variant<Stay, std::string> stayOf(const Call& c, const std::string& arriveField, const std::string& leaveField) {
  auto arrive = hotelDay(c.req.get(arriveField));
  auto leave = hotelDay(c.req.get(leaveField));
  if (!arrive || !leave) return std::string("入住或离店日期有误");
  if (*arrive < c.now.date) return std::string("入住日期不能早于今天");
  // Only the check-in day is held to this window; the departure may lie beyond it.
  if (*arrive > shiftDay(c.now.date, kHotelDaysAhead)) return std::string("只能预订90天内入住的酒店");
  if (*leave <= *arrive) return std::string("离店日期须晚于入住日期");
  Stay stay{*arrive, *leave, 0};
  // Steps through the calendar one night at a time, so month and year ends need no special care:
  // 20261230 to 20270102 counts the nights of the 30th, the 31st and the 1st, which makes 3.
  // Leaving at the limit also keeps a departure date years away from running a long loop.
  for (std::string day = *arrive; day < *leave; day = shiftDay(day, 1))
    if (++stay.nights > HotelStore::kMostNights) return std::string("最多可连住30晚");
  return stay;
}

// Refuses a request that names another mobile than the session's, in the given field or in
// "mobileNo". A field that is absent passes, so a handler that needs it present must check that
// itself, as bookRooms does.
std::optional<SandboxReply> notTheCaller(Call& c, const char* field) {
  if ((c.req.has(field) && c.req.get(field) != c.sessionMobile) ||
      (c.req.has("mobileNo") && c.req.get("mobileNo") != c.sessionMobile))
    return c.refuse(codes::kWrongAccount);
  return std::nullopt;
}

// The content server is an optional callback; without one the base is empty and picture addresses
// begin at "/hotel".
std::string contentBase(const Call& c) { return c.settings.contentServer ? c.settings.contentServer() : ""; }

// Variant 0 adds no suffix: hotel 12 gives "h12.png", and variant 1 gives "h12-1.png".
std::string hotelPicture(const Call& c, int64_t hotelId, int variant = 0) {
  return contentBase(c) + "/hotel/pic/h" + std::to_string(hotelId) +
         (variant ? "-" + std::to_string(variant) : std::string()) + ".png";
}

// Page number of a request: decimal from 0.
std::optional<int> pageOf(const Call& c) {
  // A missing page means the first one. Four digits at most keep std::stoi in range, and a minus
  // sign is refused.
  const std::string page = c.req.get("page").empty() ? "0" : c.req.get("page");
  if (!isDigits(page, 1, 4)) return std::nullopt;
  return std::stoi(page);
}

// Rounds the page count up: 21 entries give (21 + 9) / 10 = 3 pages, 20 give 2 and none gives 0.
// The page number is echoed as asked, even when it lies past the last page.
json pageBean(int page, int64_t total) {
  return {{"RESULT", "0"},
          {"MSG", "成功"},
          {"PAGE", std::to_string(page)},
          {"TOTALPAGE", std::to_string((total + kHotelPageSize - 1) / kHotelPageSize)}};
}

// Checks the filters, then the stay, then keeps the matching hotels that have a free room, and
// cuts the requested page from that list last.
SandboxReply searchHotels(Call& c) {
  if (auto refused = notTheCaller(c, "cmobile")) return *refused;
  auto page = pageOf(c);
  HotelQuery q;
  q.city = c.req.get("cityname");
  q.name = c.req.get("hotelname");
  q.area = c.req.get("areaname");
  const std::string star = c.req.get("starcode");
  // page must be tested before anything dereferences it. Badly formed fields are refused by code
  // here, while input the user can correct, such as the city or the dates, is answered below with
  // a message.
  if (!page || !searchText(q.city) || !searchText(q.name) || !searchText(q.area) ||
      !(star.empty() || isDigits(star, 1, 1)))
    return c.refuse(codes::kBadField);
  q.star = star.empty() ? 0 : std::stoi(star);
  // Tests the key rather than the text, so a city text that leaves no key is refused as well.
  if (HotelStore::cityKey(q.city).empty()) return hotelRefusal(c, "请输入城市名称");
  auto stay = stayOf(c, "checkindate", "checkoutdate");
  if (auto* why = std::get_if<std::string>(&stay)) return hotelRefusal(c, *why);
  const auto& s = std::get<Stay>(stay);
  auto& hotels = c.store.hotels();
  // Only hotels with a room free on every night, at the lowest such price.
  json found = json::array();
  for (const auto& h : hotels.hotels(q)) {
    // Stays empty when no room type is free for the whole stay, and the hotel is then left out.
    // With free types at 30000 and 25000 fen and a full one at 20000, the result is 25000.
    std::optional<int64_t> lowest;
    for (const auto& r : h.rooms)
      if (hotels.freeRoomsFor(r.roomTypeId, s.arrive, s.leave) > 0 && (!lowest || r.priceFen < *lowest))
        lowest = r.priceFen;
    if (!lowest) continue;
    found.push_back({{"HotelId", std::to_string(h.hotelId)},
                     {"HotelName", h.name},
                     {"PicUrl", hotelPicture(c, h.hotelId)},
                     {"StarCode", std::to_string(h.star)},
                     {"Rating", h.rating},
                     {"TotalCommentCount", std::to_string(h.goodComments + h.badComments)},
                     {"LowestPrice", yuanText(*lowest)},
                     {"Address", h.address}});
  }
  json rows = json::array();
  // The page is cut after the availability filter, so full hotels leave no gaps. Page 2 starts at
  // index 20; a page past the end gives an empty list.
  for (size_t i = static_cast<size_t>(*page) * kHotelPageSize; i < found.size() && rows.size() < kHotelPageSize; ++i)
    rows.push_back(found[i]);
  // The total is that of all hotels found, not of the rows on this page, so it can be taken only
  // once the search loop is done.
  json bean = pageBean(*page, static_cast<int64_t>(found.size()));
  bean["DATA"] = {{"HotelList", rows}};
  return hotelReply(c, bean);
}

SandboxReply hotelDetail(Call& c) {
  if (auto refused = notTheCaller(c, "cmobile")) return *refused;
  const std::string id = c.req.get("hotelid");
  // The digit limit keeps std::stoll from throwing on the id.
  if (!isDigits(id, 1, 6)) return c.refuse(codes::kBadField);
  auto stay = stayOf(c, "checkindate", "checkoutdate");
  if (auto* why = std::get_if<std::string>(&stay)) return hotelRefusal(c, *why);
  auto h = c.store.hotels().hotel(std::stoll(id));
  if (!h) return hotelRefusal(c, "酒店不存在");
  json rooms = json::array();
  for (const auto& r : h->rooms)
    rooms.push_back({{"RoomTypeId", std::to_string(r.roomTypeId)},
                     {"RoomTypeName", r.name},
                     {"RatePlanId", std::to_string(r.ratePlanId)},
                     {"AveragePrice", yuanText(r.priceFen)},
                     {"TotalPrice", yuanText(r.priceFen)},
                     {"Description", r.description},
                     {"GiftDescription", r.gift},
                     {"PicUrl", contentBase(c) + "/hotel/pic/r" + std::to_string(r.roomTypeId) + ".png"}});
  json data = {{"HotelId", std::to_string(h->hotelId)},
               {"HotelName", h->name},
               {"PicUrls", json::array({hotelPicture(c, h->hotelId), {{"IMAGE_URL", hotelPicture(c, h->hotelId, 1)}},
                                        hotelPicture(c, h->hotelId, 2)})},
               {"Rating", h->rating},
               {"GoodCommentCount", std::to_string(h->goodComments)},
               {"BadCommentCount", std::to_string(h->badComments)},
               {"Star", std::to_string(h->star)},
               {"Address", h->address},
               {"GeneralAmenities", h->amenities},
               {"TrafficAndAroundInformations", h->traffic},
               {"FeatureInfo", h->feature},
               {"Phone", h->phone},
               {"Rooms", rooms}};
  return hotelReply(c, {{"RESULT", "0"}, {"MSG", "成功"}, {"DATA", data}});
}

// Takes a booking through caller, fields, stay, room type, guests, contact and price before it
// draws an order id and lets the store book the rooms. The checks build on each other: the price
// needs the nights from stayOf, the room found in the hotel and a valid room count.
SandboxReply bookRooms(Call& c) {
  if (auto refused = notTheCaller(c, "cmobile")) return *refused;
  // notTheCaller lets a missing "cmobile" pass; a booking has to name it.
  if (c.req.get("cmobile") != c.sessionMobile) return c.refuse(codes::kWrongAccount);
  const std::string hotelId = c.req.get("hotelid"), roomTypeId = c.req.get("roomtypeid");
  const std::string count = c.req.get("roomcount");
  if (!isDigits(hotelId, 1, 6) || !isDigits(roomTypeId, 1, 8) || !isDigits(count, 1, 2))
    return c.refuse(codes::kBadField);
  auto stay = stayOf(c, "arrivedate", "leavedate");
  if (auto* why = std::get_if<std::string>(&stay)) return hotelRefusal(c, *why);
  const auto& s = std::get<Stay>(stay);
  auto h = c.store.hotels().hotel(std::stoll(hotelId));
  if (!h) return hotelRefusal(c, "酒店不存在");
  // Compares the ids as text, so the client must send the id just as hotelDetail wrote it: "007"
  // does not match room type 7.
  auto room = std::find_if(h->rooms.begin(), h->rooms.end(),
                           [&](const HotelRoomType& r) { return std::to_string(r.roomTypeId) == roomTypeId; });
  // The end test must come first, because room is dereferenced on the right. The rate plan has to
  // belong to this very room type, so a mixed pair is refused.
  if (room == h->rooms.end() || c.req.get("rateplanid") != std::to_string(room->ratePlanId))
    return hotelRefusal(c, "房型信息有误，请重新查询");
  const int rooms = std::stoi(count);
  // Two digits allow 0 to 99, so both bounds are still needed here.
  if (rooms < 1 || rooms > HotelStore::kMostRooms) return hotelRefusal(c, "房间数有误");
  HotelBooking b;
  b.guests = HotelStore::splitGuests(c.req.get("guestnames"));
  // Exactly one guest is named for each room: 2 rooms with 1 or 3 names are refused, as is a list
  // with any invalid name.
  if (static_cast<int>(b.guests.size()) != rooms || !std::all_of(b.guests.begin(), b.guests.end(), hotelName))
    return hotelRefusal(c, "房客姓名有误");
  b.contactName = c.req.get("connectorname");
  b.contactMobile = c.req.get("connectormobile");
  if (!hotelName(b.contactName) || !isMobile(b.contactMobile)) return hotelRefusal(c, "联系人信息有误");
  // The total is the server's: price x rooms x nights, to the fen.
  const int64_t total = room->priceFen * rooms * s.nights;
  // Compared in fen, so "1788", "1788.0" and "1788.00" are all the same total. parseYuanText stops
  // at kMaxAmountFen, so a booking above that limit cannot be made.
  auto sent = parseYuanText(c.req.get("totalprice"));
  if (!sent || *sent != total) return hotelRefusal(c, "订单金额有误，应为" + yuanText(total) + "元");
  // Drawn only after all checks, so a refused request uses up no order number.
  b.orderId = "H" + c.store.payments().nextOrderId(c.now.date + c.now.time);
  b.mobile = c.sessionMobile;
  b.hotelId = h->hotelId;
  b.roomTypeId = room->roomTypeId;
  // The names are kept in the booking itself, so hotelBookings and hotelBookingState can show them
  // without looking up the hotel.
  b.hotelName = h->name;
  b.roomTypeName = room->name;
  b.arriveDay = s.arrive;
  b.leaveDay = s.leave;
  b.roomCount = rooms;
  b.totalFen = total;
  b.state = kHotelOrderBooked;
  b.orderDate = c.now.date;
  b.orderTime = c.now.time;
  // This handler does not test for free rooms beforehand: whether the rooms are still to be had is
  // known only from the outcome of book, and the order id goes to the client only when that is
  // Booked.
  switch (c.store.hotels().book(b)) {
    case HotelStore::BookOutcome::Booked:
      return hotelReply(c, {{"RESULT", "0"}, {"MSG", "预订成功"}, {"ORDERID", b.orderId}});
    case HotelStore::BookOutcome::Full:
      return hotelRefusal(c, "该房型在所选日期已满房，请选择其他房型或日期");
    case HotelStore::BookOutcome::Failed:
      break;
  }
  return hotelRefusal(c, "预订失败，请稍后重试");
}

SandboxReply hotelBookings(Call& c) {
  if (auto refused = notTheCaller(c, "cmobile")) return *refused;
  auto page = pageOf(c);
  if (!page) return c.refuse(codes::kBadField);
  // Filled through the pointer by the bookings call in the loop header, so it is valid for
  // pageBean only after that call.
  int64_t total = 0;
  json rows = json::array();
  // The store cuts the page here, unlike in searchHotels, so the rows are already the requested
  // ones and the total comes separately.
  for (const auto& b : c.store.hotels().bookings(c.sessionMobile, *page, kHotelPageSize, &total))
    rows.push_back({{"orderid", b.orderId},
                    {"hotelname", b.hotelName},
                    {"roomtypename", b.roomTypeName},
                    {"connectorname", b.contactName},
                    {"arrivedate", hotelDashed(b.arriveDay)},
                    {"leavedate", hotelDashed(b.leaveDay)},
                    {"totalprice", yuanText(b.totalFen)},
                    {"roomcount", std::to_string(b.roomCount)},
                    {"orderdate", b.orderDate},
                    {"ordertime", b.orderTime}});
  json bean = pageBean(*page, total);
  bean["orderList"] = rows;
  return hotelReply(c, bean);
}

SandboxReply hotelBookingState(Call& c) {
  if (auto refused = notTheCaller(c, "cmobile")) return *refused;
  auto b = c.store.hotels().booking(c.req.get("orderId"));
  // Another user's booking is answered as no booking at all.
  if (!b || b->mobile != c.sessionMobile) return hotelRefusal(c, "订单不存在");
  // Only address and phone come from the hotel's present entry; if it is no longer found they are
  // sent empty, and the rest of the booking is still shown.
  auto h = c.store.hotels().hotel(b->hotelId);
  json guests = json::array();
  for (const auto& g : b->guests) guests.push_back({{"Name", g}});
  json data = {{"OrderNo", b->orderId},
               {"RoomTypeName", b->roomTypeName},
               {"HotelName", b->hotelName},
               {"HotelAddress", h ? h->address : ""},
               {"HotelPhone", h ? h->phone : ""},
               {"SumPrice", yuanText(b->totalFen)},
               {"RoomCount", std::to_string(b->roomCount)},
               {"StateName", b->state},
               {"CardNumber", ""},
               {"Contactor", {{"Name", b->contactName}, {"MobilePhone", b->contactMobile}}},
               {"Gutests", guests}};
  return hotelReply(c, {{"RESULT", "0"}, {"MSG", "成功"}, {"DATA", data}});
}

}  // namespace

void registerHotelOperations(OperationTable& t) {
  // Every handler here compares or queries by sessionMobile, so none of them can do without
  // Session::Required.
  t.add({"RQHotelSearchPub", Session::Required, Repeat::Replay, &searchHotels});
  t.add({"RQHotelPub", Session::Required, Repeat::Replay, &hotelDetail});
  // A lost reply sent again holds the rooms once.
  t.add({"RQHotelOrderPub", Session::Required, Repeat::Replay, &bookRooms});
  t.add({"RQHotelOrderList", Session::Required, Repeat::Replay, &hotelBookings});
  t.add({"RQHotelGetStatePub", Session::Required, Repeat::Replay, &hotelBookingState});
}

}  // namespace lumo::sandbox
