#pragma once
// Gift cards and e-vouchers of outside merchants. Gift-card products (by kind code and card id)
// have a price and a stock; a paid purchase issues its cards (number, password, expiry) and lowers
// the stock. Voucher products have a unit price; a paid order issues one voucher. What a payment
// buys is staged (with the date and time its receipt names) just before the payment, and issued
// inside the payment's transaction, once.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/sandbox/store/PaymentStore.h"
#include "sim/sandbox/store/SandboxDb.h"

namespace lumo::sandbox {

inline constexpr const char* kGiftShopMerchant = "0012000001";
inline constexpr const char* kVoucherShopMerchant = "0007000001";

struct GiftProduct {
  std::string code;    // the kind's product code ("6523", "zhongliang", ...)
  std::string cardId;  // the product within the kind
  std::string name;
  std::string amounts;    // "lowest-highest" cards per purchase
  std::string priceText;  // yuan as shown, "," grouping allowed
  int64_t priceFen = 0;
  int64_t stock = 0;
};

// What a payment of an order is about to buy: `quantity` of product `cardId` of kind `code` (a
// voucher: one of product `cardId` of type `code`), on `date` at `time` (yyyyMMdd, HHmmss).
struct GiftStaged {
  std::string orderId, mobile, code, cardId;
  int64_t quantity = 0;
  std::string date, time;
};

struct GiftPurchase {
  std::string bizTrackNo, mobile, code, cardId, cardName;
  int64_t quantity = 0, amount = 0;
  std::string ysdate, ystime;
};

struct GiftCardIssued {
  std::string cardNo, password, expireTime;
};

struct VoucherProduct {
  std::string productNo, productType, name, unitText;
  int64_t unitFen = 0;
};

struct VoucherIssued {
  std::string bizTrackNo, mobile, productNo, productType, cardNo, cardPass;
  int64_t amount = 0;
  std::string ysdate, ystime;
};

class GiftCardStore {
 public:
  explicit GiftCardStore(SandboxDb& db);
  // Creates the tables and seeds the products (once; stock already sold stays sold).
  bool migrate(std::string* error);
  // Makes paid gift-card and voucher orders issue what they staged.
  void fulfilOrdersOf(PaymentStore& payments);

  std::vector<GiftProduct> products(const std::string& code);
  std::optional<GiftProduct> product(const std::string& code, const std::string& cardId);
  bool knowsKind(const std::string& code);
  // Replaces what an earlier try of the same order staged.
  bool stage(const GiftStaged& staged);

  // The user's purchases of a kind from `fromDate` to `toDate` (yyyyMMdd, both included).
  std::vector<GiftPurchase> purchases(const std::string& mobile, const std::string& code,
                                      const std::string& fromDate, const std::string& toDate);
  // A purchase of this user, matched by serial, date and time.
  std::optional<GiftPurchase> purchase(const std::string& mobile, const std::string& bizTrackNo,
                                       const std::string& ysdate, const std::string& ystime);
  std::vector<GiftCardIssued> cardsOf(const std::string& bizTrackNo);

  std::vector<VoucherProduct> voucherProducts(const std::string& productType);
  std::optional<VoucherProduct> voucherProduct(const std::string& productNo);
  std::vector<VoucherIssued> vouchers(const std::string& mobile, const std::string& productType,
                                      const std::string& fromDate, const std::string& toDate);

  // Inside a payment's transaction: issues what the order staged; false when it no longer can be
  // (nothing staged, another amount, too little stock).
  static bool issueGiftCardsIn(Conn c, const OrderRecord& order);
  static bool issueVoucherIn(Conn c, const OrderRecord& order);

 private:
  SandboxDb& db_;
};

// "lowest-highest" as two numbers; nullopt when the text is not two whole numbers joined by "-".
std::optional<std::pair<int64_t, int64_t>> giftAmountRange(const std::string& amounts);

}  // namespace lumo::sandbox
