#pragma once
// Money gift packets. Paying an order of the gift merchant makes one packet, in the payment's own
// transaction: the payer is its sender, the order's description (a registered mobile number) its
// payee, with the picture and greeting the payment request carried. The money stays with the
// sandbox until the payee opens the packet: opening credits the payee once, in one transaction,
// and a repeated opening gets the first opening's reply.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/sandbox/store/AccountStore.h"
#include "sim/sandbox/store/PaymentStore.h"
#include "sim/sandbox/store/SandboxDb.h"

namespace lumo::sandbox {

// The merchant whose paid orders send gift packets.
inline constexpr const char* kGiftBagMerchant = "0002000007";

struct GiftBag {
  std::string bagId;
  std::string orderId;
  std::string sender;
  std::string recever;
  int64_t amount = 0;  // fen
  std::string giftPicId;  // "" when the bless type named no picture
  std::string sendWord;
  std::string sendDate, sendTime;  // yyyyMMdd, HHmmss
  std::string openDate, openTime;  // empty while unopened
  std::string plannedDate;         // when the money is credited: the sending day
  std::string status;              // "1" sent, "3" opened and credited
};

enum class GiftOpening { Opened, AlreadyOpened, NoBag, Failed };

struct GiftOpenResult {
  GiftOpening outcome = GiftOpening::Failed;
  std::string reply;  // the reply kept with the first opening (AlreadyOpened)
};

class GiftBagStore {
 public:
  static constexpr const char* kSentStatus = "1";
  static constexpr const char* kCreditedStatus = "3";

  GiftBagStore(SandboxDb& db, AccountStore& accounts);
  bool migrate(std::string* error);
  // Makes a paid gift order send its packet.
  void fulfilOrdersOf(PaymentStore& payments);

  // The picture and greeting a payment request carried for an order, and its local date and time;
  // the packet made when that order is paid takes the last ones noted (a payment without a note
  // sends a packet without greeting, dated by the server's clock).
  void noteGreeting(const std::string& orderId, const std::string& blessType, const std::string& sendWord,
                    const std::string& date, const std::string& time);
  // The picture number of a bless type ("0" to "11", leading zeros allowed): the detail screen
  // shows picture number + 1, so picture k is number k - 1; "" for any other text.
  static std::string pictureOf(const std::string& blessType);

  // A user's packets sent (or received) on days from `startDate` to `endDate` (yyyyMMdd), oldest first.
  std::vector<GiftBag> sentBy(const std::string& mobile, const std::string& startDate, const std::string& endDate);
  std::vector<GiftBag> receivedBy(const std::string& mobile, const std::string& startDate,
                                  const std::string& endDate);
  std::optional<GiftBag> bag(const std::string& bagId);

  // Opens a packet addressed to `payee`: status "3", opening date and time, the payee credited
  // and `reply` kept, in one transaction. A packet opened before gives AlreadyOpened with the
  // reply kept then, and changes nothing.
  GiftOpenResult open(const std::string& bagId, const std::string& payee, const std::string& date,
                      const std::string& time, const std::string& reply);

 private:
  std::vector<GiftBag> listed(const char* who, const std::string& mobile, const std::string& startDate,
                              const std::string& endDate);
  SandboxDb& db_;
  AccountStore& accounts_;
};

}  // namespace lumo::sandbox
