#pragma once
// Loyalty points (kept in hundredths of a point) and the lectures bought with them. Every user
// starts with a welcome bonus; each successful payment out of the user's account earns one point
// per whole yuan, booked the next time the points are read. A points exchange is applied once per
// lecture order id: its first reply is kept and a repeat gets it back.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/sandbox/store/SandboxDb.h"

namespace lumo::sandbox {

struct PointMove {
  std::string transName;
  std::string tradeTag;  // first "1": consumption points; second "1": points earned (no minus)
  int64_t amount = 0;    // hundredths, always positive
  int64_t balance = 0;   // hundredths after the move
  std::string localDate;
  std::string localTime;
  std::string status = "2";  // "2" success
};

struct Lesson {
  std::string id, name, speaker, time, addr, pic;
  int64_t price = 0;  // whole points
};

struct LessonHolding {
  Lesson lesson;
  std::string pnumber;
  std::string orderId;
};

enum class ExchangeOutcome { Applied, Short, NoOrder, AmountMismatch, NotYours };

class PointsStore {
 public:
  static constexpr int64_t kWelcomeBonus = 5000;  // 50 points

  explicit PointsStore(SandboxDb& db);
  bool migrate(std::string* error);

  // Books the welcome bonus and the points earned by new payments, then answers the score.
  int64_t score(const std::string& mobile, const std::string& date, const std::string& time);
  // Movements, newest first; `page` counts from 0.
  std::vector<PointMove> moves(const std::string& mobile, int page, int pageSize, bool* isLast);
  // Books one movement (seeds, tests); `earned` adds, otherwise subtracts.
  void addMove(const std::string& mobile, PointMove move, bool earned);
  // Inside another store's transaction (points bought with a payment): adds `move`, booking the
  // welcome bonus first for a user who has no points yet.
  static bool creditIn(Conn c, const std::string& mobile, PointMove move);

  std::vector<Lesson> lessons();
  std::optional<Lesson> lesson(const std::string& id);
  // A new order id for one lecture at its price, as the lecture page offers it.
  std::string newLessonOrder(const std::string& lessonId, int64_t now);

  // The reply kept for this user's exchange of this order id.
  std::optional<std::string> exchangeReply(const std::string& orderId, const std::string& mobile);
  // Deducts `amount` hundredths for the order once, keeping `reply` with it (Applied); the
  // other outcomes change nothing.
  ExchangeOutcome exchange(const std::string& orderId, const std::string& mobile, int64_t amount,
                           const std::string& date, const std::string& time, const std::string& reply);
  // The lecture of an applied exchange, held by its buyer from now on; none when the order was
  // not exchanged.
  std::optional<LessonHolding> holdingOf(const std::string& orderId);
  std::vector<LessonHolding> holdings(const std::string& mobile);

  void addFeedback(const std::string& content, const std::string& contact, int64_t now);
  std::vector<std::string> feedback();

 private:
  static int64_t scoreIn(Conn c, const std::string& mobile);
  static bool addMoveIn(Conn c, const std::string& mobile, PointMove move, bool earned);
  SandboxDb& db_;
};

}  // namespace lumo::sandbox
