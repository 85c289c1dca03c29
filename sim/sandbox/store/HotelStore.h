#pragma once
// Hotels: about thirty hotels of our own in the cities the train timetable serves, each with two
// to four room types (rate plan, nightly price, rooms per night), and the users' bookings. A
// booking holds its rooms on every night of the stay; nights are local days "yyyyMMdd", the
// night of a day being the one that starts on it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/sandbox/store/SandboxDb.h"

namespace lumo::sandbox {

inline constexpr const char* kHotelOrderBooked = "已确认";

struct HotelRoomType {
  int64_t roomTypeId = 0;
  int64_t hotelId = 0;
  std::string name;
  int64_t ratePlanId = 0;
  int64_t priceFen = 0;  // a night
  int64_t roomsPerNight = 0;
  std::string description, gift;
};

struct Hotel {
  int64_t hotelId = 0;
  std::string city, area, name;
  int star = 0;
  std::string rating;
  int64_t goodComments = 0, badComments = 0;
  std::string address, amenities, traffic, feature, phone;
  std::vector<HotelRoomType> rooms;
};

struct HotelQuery {
  std::string city;  // with or without "市"
  std::string name, area;  // parts of the name and area; empty: any
  int star = 0;            // 0: any; 2: up to two stars; else that class
};

struct HotelBooking {
  std::string orderId, mobile;
  int64_t hotelId = 0, roomTypeId = 0;
  std::string hotelName, roomTypeName;
  std::string arriveDay, leaveDay;  // yyyyMMdd
  int64_t roomCount = 0;
  std::vector<std::string> guests;
  std::string contactName, contactMobile;
  int64_t totalFen = 0;
  std::string state;
  std::string orderDate, orderTime;  // yyyyMMdd, HHmmss
};

class HotelStore {
 public:
  static constexpr int kMostNights = 30;
  static constexpr int kMostRooms = 9;

  explicit HotelStore(SandboxDb& db);
  bool migrate(std::string* error);

  // Hotels of a city (the query's filters applied), in their number order, rooms included.
  std::vector<Hotel> hotels(const HotelQuery& query);
  std::optional<Hotel> hotel(int64_t hotelId);
  // Rooms of a room type free on the night of `day`.
  int64_t freeRooms(int64_t roomTypeId, const std::string& day);
  // Rooms free on every night of [arriveDay, leaveDay).
  int64_t freeRoomsFor(int64_t roomTypeId, const std::string& arriveDay, const std::string& leaveDay);
  void setBookedRooms(int64_t roomTypeId, const std::string& day, int64_t booked);

  // Holds `roomCount` rooms on every night and records the booking; false (nothing held) when a
  // night lacks rooms.
  enum class BookOutcome { Booked, Full, Failed };
  BookOutcome book(const HotelBooking& booking);
  // Bookings of `mobile`, newest first; `page` counts from 0.
  std::vector<HotelBooking> bookings(const std::string& mobile, int page, int pageSize, int64_t* total);
  std::optional<HotelBooking> booking(const std::string& orderId);

  // The guest names of a "|"-joined list (an empty text is one empty name).
  static std::vector<std::string> splitGuests(const std::string& text);
  // The city name as the store keeps it: without a trailing "市" and surrounding blanks.
  static std::string cityKey(const std::string& city);
  // The sandbox's content server serves each hotel's and room type's picture by these names
  // ("h12.png", "h12-1.png", "r40.png"); the PNG of a name, nullopt for any other name.
  static std::optional<std::string> picturePng(const std::string& name);

 private:
  SandboxDb& db_;
};

}  // namespace lumo::sandbox
