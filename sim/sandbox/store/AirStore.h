#pragma once
// Air tickets: the seats taken per flight, day and class (the schedule itself is AirTimetable's)
// and the air orders. An order holds one seat per passenger until it is paid (issued, with its
// payment time) or expires; an expired order gives its seats back. Identity numbers are sealed
// with the passenger book's key, never kept in clear.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/sandbox/store/SandboxDb.h"

namespace lumo::sandbox {

class TravelStore;

// Order states as the order list shows them.
inline constexpr const char* kAirOrderNew = "待支付";
inline constexpr const char* kAirOrderIssued = "已出票";
inline constexpr const char* kAirOrderExpired = "已失效";

struct AirPassenger {
  std::string name, pidType, pid;
};

struct AirOrderLine {
  std::string flightNo, day, dep, arr, depName, arrName, goTime, toTime, ptype, seat;  // day yyyyMMdd
  int64_t saleFen = 0, jjFen = 0, ryFen = 0, insureCostFen = 0;
  std::vector<AirPassenger> passengers;
  std::string contact;     // "name|mobile"
  std::string sameKey;     // what makes two submissions the same order (kept digested)
  std::string createdDay;  // local day of the submission, yyyyMMdd
};

struct AirOrder {
  std::string orderId, mobile, flightNo, day, dep, arr, depName, arrName, goTime, toTime, seat, state;
  int64_t saleFen = 0, jjFen = 0, ryFen = 0, count = 0, amountFen = 0;
  int64_t createdAt = 0, paidAt = 0;  // paidAt 0: not paid
  std::vector<AirPassenger> passengers;  // filled by order() only
};

class AirStore {
 public:
  AirStore(SandboxDb& db, const TravelStore& sealer);
  bool migrate(std::string* error);

  // Seats of one class taken on one day (held by unpaid orders or issued).
  int64_t taken(const std::string& flightNo, const std::string& day, const std::string& seat);
  void setTaken(const std::string& flightNo, const std::string& day, const std::string& seat, int64_t taken);

  // `save` holds one seat per passenger out of `seatsPerDay`; an unpaid, unexpired order of the
  // same user with the same key is answered instead (seats held once).
  enum class SaveOutcome { Saved, Same, NoSeats, Failed };
  SaveOutcome saveOrder(const std::string& mobile, const AirOrderLine& line, int64_t seatsPerDay,
                        const std::string& orderId, int64_t now, int64_t expiresAt, AirOrder* out);
  // The order with its passengers (identity numbers opened).
  std::optional<AirOrder> order(const std::string& orderId);
  void expire(int64_t now);
  // An unpaid, unexpired order of `mobile` for exactly `amountFen`.
  bool payable(const std::string& orderId, const std::string& mobile, int64_t amountFen, int64_t now);
  // Issues the order inside the payment's transaction: false (nothing changes) unless payable.
  static bool issueIn(Conn c, const std::string& orderId, const std::string& mobile, int64_t amountFen, int64_t now);
  // Orders of `mobile` booked on the local days [fromDay, toDay] (yyyyMMdd), newest first; `page`
  // counts from 1.
  std::vector<AirOrder> orders(const std::string& mobile, const std::string& fromDay, const std::string& toDay,
                               int page, int pageSize, int64_t* total);

 private:
  static void expireIn(Conn c, int64_t now);

  SandboxDb& db_;
  const TravelStore& sealer_;
};

}  // namespace lumo::sandbox
