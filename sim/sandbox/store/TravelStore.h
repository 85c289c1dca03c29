#pragma once
// Train tickets: the timetable and its seats per class and day, each user's passenger book and
// the train orders. An order holds one seat per traveller until it is paid (issued) or expires;
// an expired order gives its seats back. Identity numbers are kept sealed (AES-GCM) and told
// apart by a keyed digest, never in clear.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "sim/sandbox/store/SandboxDb.h"

namespace lumo::sandbox {

// Order states as the order history shows them.
inline constexpr const char* kTrainOrderNew = "新订单";
inline constexpr const char* kTrainOrderIssued = "已出票";
inline constexpr const char* kTrainOrderExpired = "已失效";

struct TrainSeatClass {
  std::string name;
  int64_t priceFen = 0;
  int64_t free = 0;  // seats left on the day asked for
};

struct TrainRun {
  std::string trainNo, dep, arr, goTime, toTime, fullTime;
  std::vector<TrainSeatClass> seats;
};

struct TrainQuery {
  std::string dep, arr;      // a station matches its own name or a name beginning with it
  std::string day;           // yyyyMMdd
  std::set<char> types;      // 'G', 'D'
  int fromMinute = 0;        // window of departure, [from, to)
  int toMinute = 24 * 60;
  int64_t earliestLocal = 0;  // no train leaving before this (local seconds)
};

struct Traveller {
  std::string cid;
  std::string name, sex, cardType, pid, ctype, phone;
};

struct TrainOrderLine {
  std::string trainNo, day, dep, arr, goTime, toTime, seatName;  // day yyyyMMdd
  int64_t priceFen = 0;
  std::vector<Traveller> travellers;  // name, cardType, pid, ctype, phone
  std::string contact;                // "name|mobile"
  std::string sameKey;                // what makes two submissions the same order (kept digested)
  std::string createdDay;             // local day of the submission, yyyyMMdd
};

struct TrainOrder {
  std::string orderId, mobile, trainNo, day, dep, arr, goTime, toTime, seatName, state;
  int64_t count = 0;
  int64_t amountFen = 0;
  int64_t createdAt = 0;
};

class TravelStore {
 public:
  // The surcharge of each ticket on top of its price.
  static constexpr int64_t kServiceFeeFen = 2000;
  static constexpr int kDaysOnSale = 19;  // today and the 18 days after it

  explicit TravelStore(SandboxDb& db);
  bool migrate(std::string* error);
  // The 32-byte key (64 hexadecimal characters) that seals identity numbers.
  bool setIdentityKey(const std::string& hex);

  // Seats of every train for `today` (yyyyMMdd) and the days on sale after it.
  void ensureSeatDays(const std::string& today);
  std::vector<TrainRun> trains(const TrainQuery& query);
  std::optional<TrainRun> train(const std::string& trainNo, const std::string& day);
  void setFreeSeats(const std::string& trainNo, const std::string& day, const std::string& seatName, int64_t free);

  // Passenger book: only the owner's travellers; one traveller per identity number.
  enum class BookChange { Done, Duplicate, NotFound, Failed };
  std::vector<Traveller> travellers(const std::string& mobile);
  BookChange addTraveller(const std::string& mobile, const Traveller& t, std::string* cid = nullptr);
  BookChange updateTraveller(const std::string& mobile, const Traveller& t);
  BookChange removeTraveller(const std::string& mobile, const std::string& cid);

  // Orders. `save` holds one seat per traveller; an unpaid, unexpired order with the same key
  // of the same user is answered instead (seats held once).
  enum class SaveOutcome { Saved, Same, NoSeats, NoTrain, Failed };
  SaveOutcome saveOrder(const std::string& mobile, const TrainOrderLine& line, const std::string& orderId,
                        int64_t now, int64_t expiresAt, TrainOrder* out);
  std::optional<TrainOrder> order(const std::string& orderId);
  // Unpaid orders past their time become expired and give their seats back.
  void expire(int64_t now);
  // An unpaid, unexpired order of `mobile` for exactly `amountFen`.
  bool payable(const std::string& orderId, const std::string& mobile, int64_t amountFen, int64_t now);
  // Issues the order inside the payment's transaction: false (nothing changes) unless payable.
  static bool issueIn(Conn c, const std::string& orderId, const std::string& mobile, int64_t amountFen, int64_t now);
  // Orders of `mobile` made on the local days [fromDay, toDay] (yyyyMMdd), newest first; `page`
  // counts from 1.
  std::vector<TrainOrder> orders(const std::string& mobile, const std::string& fromDay, const std::string& toDay,
                                 int page, int pageSize, int64_t* total);

  // Identity numbers under the identity key (the air orders seal theirs the same way).
  std::string keyedDigest(const std::string& text) const;
  std::optional<Bytes> seal(const std::string& text) const;
  std::optional<std::string> open(const Bytes& block) const;

 private:
  static void expireIn(Conn c, int64_t now);

  SandboxDb& db_;
  Bytes identityKey_;
};

// yyyyMMdd moved by `days` whole days.
std::string shiftDay(const std::string& yyyymmdd, int days);

}  // namespace lumo::sandbox
