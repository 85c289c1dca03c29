#pragma once
// Buyers' wallets of the outside wallet company, their one-time pay codes and the wallet orders
// the shop side makes for its own orders. A wallet payment charges the buyer, marks the wallet
// order paid and pays the shop's order in one transaction, once.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sim/sandbox/store/SandboxDb.h"

namespace lumo::sandbox {

// Wallet order states as the client numbers them.
enum class WalletState { New = 1, Prepared = 2, PrepareFailed = 3, Paid = 4, PayFailed = 5, Cancelled = 6 };

struct WalletOrder {
  std::string outTradeNo;  // the shop's order id
  std::string mobile;      // the shop user the order belongs to
  int state = 1;
  int64_t amount = 0;  // fen
  std::string orderDate;  // yyyyMMdd
  std::string orderTime;  // HHmmss
  std::string buyer;      // who paid it, once paid
};

enum class WalletPay { Paid, NoOrder, AlreadyPaid, BadCode, Insufficient, NoBuyer, Failed };

class WalletStore {
 public:
  // The demo buyer's wallet, made on first start with room for many payments.
  static constexpr const char* kDemoBuyer = "13900139000";

  explicit WalletStore(SandboxDb& db);
  bool migrate(std::string* error);

  // Buyers' balances in fen; nullopt for an unknown buyer.
  std::optional<int64_t> balance(const std::string& buyer);
  void setBalance(const std::string& buyer, int64_t fen);
  // A fresh 18-digit pay code of the buyer, usable once until `expiresAt`.
  std::optional<std::string> issueCode(const std::string& buyer, int64_t expiresAt);

  // The wallet order of a shop order, made or kept (a paid one is never reset).
  bool prepare(const WalletOrder& order);
  std::optional<WalletOrder> order(const std::string& outTradeNo);
  // The user's wallet orders, newest first; `page` counts from 0.
  std::vector<WalletOrder> orders(const std::string& mobile, int page, int pageSize);

  // Charges the buyer of an unused, unexpired code with the shop order's real amount.
  WalletPay payWithCode(const std::string& code, const std::string& orderId, const std::string& mobile,
                        const std::string& date, const std::string& time, int64_t now);
  // The buyer pays a prepared wallet order (the buyer scanned its QR code) at local `date` and
  // `time` (yyyyMMdd, HHmmss).
  WalletPay payOrder(const std::string& outTradeNo, const std::string& buyer, int64_t now,
                     const std::string& date, const std::string& time);

  // What paying a shop order delivers, run in the payment's transaction; false refuses the
  // payment (what the order settles is paid already).
  using Delivery = std::function<bool(Conn, const std::string& orderId, int64_t now)>;
  void setDelivery(Delivery delivery) { delivery_ = std::move(delivery); }
  // The trade record of a wallet payment for the shop user, written in the payment's
  // transaction; false refuses the payment.
  using TradeRecorder = std::function<bool(Conn, const std::string& orderId, const std::string& buyer,
                                           const std::string& date, const std::string& time)>;
  void setTradeRecorder(TradeRecorder recorder) { tradeRecorder_ = std::move(recorder); }

 private:
  static bool upsertIn(Conn c, const WalletOrder& order);
  WalletPay chargeIn(Conn c, const std::string& buyer, const std::string& orderId, int64_t now,
                     const std::string& date, const std::string& time);
  SandboxDb& db_;
  Delivery delivery_;
  TradeRecorder tradeRecorder_;
};

}  // namespace lumo::sandbox
