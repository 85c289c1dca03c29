#pragma once
// Orders, payments, trade records and signatures. A payment, its order's new state, its trade
// record and any balance change commit in one transaction.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/sandbox/store/AccountStore.h"
#include "sim/sandbox/store/SandboxDb.h"

namespace lumo::sandbox {

struct OrderRecord {
  std::string orderId;
  std::string mobile;
  std::string merchantId;
  std::string productId;
  int64_t orderAmount = 0;  // fen
  int64_t realAmount = 0;   // fen
  std::string orderDesc;
  std::string orderRemark;
  std::string status;  // "new", "paid"
  std::string payType;
  bool hasSignature = false;
};

struct TradeRecord {
  std::string transName;
  std::string status;
  int payTag = 1;      // 0 money in, 1 money out
  int64_t amount = 0;  // fen
  int64_t balance = 0;
  std::string localDate;  // yyyyMMdd
  std::string localTime;  // HHmmss
  std::string account;
  std::string payType;
  std::string mobile2;
  std::string account2;
  int64_t fee = 0;
  std::string orderId;
};

// A terminal's booking: what its owner still owes for it, collected once by a terminal payment.
struct TerminalStatus {
  std::string serial;
  int flag = 1;  // 1 or 3: accepted kinds of terminal
  std::string branchName;
  int64_t booked = 0;  // fen
  std::string branchRemark;
};

// A card paid with through a reader, bound to that reader for the user.
struct BoundCard {
  std::string terminalId;
  std::string bankId;
  std::string maskedCard;
};

// NotDeliverable: what the order bought can no longer be delivered (an expired ticket order).
enum class PayOutcome {
  Paid, NoOrder, NotYours, AlreadyPaid, AmountMismatch, Insufficient, SmsWrong, NoPayee, NotDeliverable, Failed
};

// The reply to keep with a request's duplicate key, committed with the payment it answers.
struct KeptReply {
  std::string key;  // empty: nothing is kept
  std::string reply;
};

// Money a payment moves into a user's account (a collection): credited in the payment's own
// transaction, with a trade record for that user.
struct Credit {
  std::string mobile;  // empty: nobody is credited
  TradeRecord trade;   // its amount and balance are filled in
};

// What paying an order of a merchant delivers (tickets issued, for example), done inside the
// payment's own transaction; false refuses the payment and nothing of it is kept.
using Fulfilment = std::function<bool(Conn, const OrderRecord& order, int64_t now)>;

// A card PIN (or other card secret) checked against the day's wrong tries of that card.
enum class CardPinCheck { Right, Wrong, WrongNowLocked, Locked };

class PaymentStore {
 public:
  PaymentStore(SandboxDb& db, AccountStore& accounts);
  bool migrate(std::string* error);
  void setFulfilment(const std::string& merchantId, Fulfilment fulfilment);

  std::string nextOrderId(const std::string& datePrefix);
  bool createOrder(const OrderRecord& order, int64_t now);
  std::optional<OrderRecord> order(const std::string& orderId);
  // Checks and spends the SMS code in the same transaction as the debit.
  PayOutcome payFromAccount(const std::string& orderId, const std::string& mobile, int64_t amount, const SmsUse& sms,
                            const TradeRecord& trade, int64_t now, const KeptReply& kept = {},
                            const Credit& credit = {}, Balance* after = nullptr);
  // `also` runs in the payment's transaction after the merchant's fulfilment (what this one
  // payment settles besides its order, a goods order for example); false refuses the payment.
  PayOutcome payByCard(const std::string& orderId, const std::string& mobile, int64_t amount,
                       const std::string& transLogNo, const std::string& cardFormat, const std::string& cardDigest,
                       const std::string& referenceNo, const TradeRecord& trade, int64_t now,
                       const KeptReply& kept = {}, const Credit& credit = {}, const Fulfilment& also = {});
  // The reply kept with the card payment of this order, serial and card data, if it was made.
  std::optional<std::string> cardPaymentReply(const std::string& orderId, const std::string& transLogNo,
                                              const std::string& cardDigest);
  // Records that card data with this once key (DecodedCard::onceKey, or a sealed card block's
  // digest) pays `orderId`; false when it was used for another order before (kept across
  // restarts). An empty key is always usable.
  bool useCardData(const std::string& onceKey, const std::string& orderId, int64_t now);
  // Counts a PIN try of a card (its number) on a local day, atomically: after three wrong tries
  // the card is Locked for the rest of the day, whatever is tried; a right PIN clears the count.
  CardPinCheck checkCardPin(const std::string& card, const std::string& day, bool right);
  // The reply kept with the latest payment of this order (card payments keep theirs), if any.
  std::optional<std::string> latestPaymentReply(const std::string& orderId);
  bool saveSignature(const std::string& orderId, const std::string& mobile, const Bytes& png, int64_t now);
  size_t paymentCount(const std::string& orderId);
  // Requests naming an order that have arrived and are not yet answered (in memory): while one
  // runs, a payment of the order may still be made, so its outcome is not settled yet.
  void requestStarted(const std::string& orderId);
  void requestEnded(const std::string& orderId);
  bool requestRunning(const std::string& orderId);

  // Trade records, newest first; `page` counts from 0.
  std::vector<TradeRecord> trades(const std::string& mobile, int page, int pageSize, bool* isLast);
  void addTrade(const std::string& mobile, const TradeRecord& trade);

  // Terminal bookings. `seed` is stored when the serial has none yet (first sight of a reader).
  std::optional<TerminalStatus> terminal(const std::string& serial);
  void seedTerminal(const TerminalStatus& seed);
  // Clears the booking whose remark is `remark` when it is exactly `amount`; false when there was
  // none (already collected, another amount).
  bool collectTerminal(const std::string& remark, int64_t amount);

  // Reader and card bindings of a user, readers in the order first bound.
  void bindCard(const std::string& mobile, const BoundCard& card);
  std::vector<BoundCard> boundCards(const std::string& mobile);

  // Runs the merchant's fulfilment of the order, if it has one (inside a payment's transaction).
  bool fulfilIn(Conn c, const std::string& orderId, int64_t now);

  // A trade record written inside another store's transaction.
  static bool insertTradeIn(Conn c, const std::string& mobile, const TradeRecord& trade);
  // The trade record of an order paid from a buyer's wallet, for the order's user, written inside
  // the wallet payment's transaction; false when there is no such order.
  bool walletTradeIn(Conn c, const std::string& orderId, const std::string& buyer, const std::string& date,
                     const std::string& time);

 private:
  // The order fits the payment: Paid, or the reason it does not.
  static PayOutcome checkOrderIn(Conn c, const std::string& orderId, const std::string& mobile, int64_t amount);
  // The amount an order charges (after any discount); nullopt when there is no such order.
  static std::optional<int64_t> realAmountIn(Conn c, const std::string& orderId);
  bool creditIn(Conn c, const Credit& credit, int64_t amount, const std::string& orderId);
  static std::optional<OrderRecord> orderIn(Conn c, const std::string& orderId);
  SandboxDb& db_;
  AccountStore& accounts_;
  std::map<std::string, Fulfilment> fulfilments_;
  std::mutex runningMutex_;
  std::map<std::string, int> running_;
};

}  // namespace lumo::sandbox
