#pragma once
// The sandbox's state in one SQLite file, split by domain over one connection: accounts (users,
// sessions, SMS codes, balances), payments (orders, payments, trade records, signatures),
// information (notices, help texts, client versions), the requests seen (the duplicate
// check), cash-out (banks, bound cards, cash-outs), buyers' wallets and wallet orders, travel
// (train timetable, passenger books, train orders), gift packets, the identity pictures and their review,
// card services (saved cards, repayments, transfers, prepaid cards), top-ups (games, data
// packages, top-up records), gift cards and e-vouchers, fines and utility bills, and the goods
// mall (shops, goods, goods orders). Later domains add a store of their own.
#include <memory>
#include <optional>
#include <string>

#include "sim/sandbox/store/AccountStore.h"
#include "sim/sandbox/store/AirStore.h"
#include "sim/sandbox/store/BillStore.h"
#include "sim/sandbox/store/GiftBagStore.h"
#include "sim/sandbox/store/GiftCardStore.h"
#include "sim/sandbox/store/HotelStore.h"
#include "sim/sandbox/store/IdentityStore.h"
#include "sim/sandbox/store/InfoStore.h"
#include "sim/sandbox/store/MallStore.h"
#include "sim/sandbox/store/PaymentStore.h"
#include "sim/sandbox/store/PointsStore.h"
#include "sim/sandbox/store/RequestStore.h"
#include "sim/sandbox/store/SandboxDb.h"
#include "sim/sandbox/store/ServicesStore.h"
#include "sim/sandbox/store/TopUpStore.h"
#include "sim/sandbox/store/TravelStore.h"
#include "sim/sandbox/store/WithdrawalStore.h"
#include "sim/sandbox/store/WalletStore.h"

namespace lumo::sandbox {

class SandboxStore {
 public:
  // Opens (creating with mode 0600) and migrates the database.
  static std::unique_ptr<SandboxStore> open(const std::string& path, std::string* error = nullptr);

  SandboxDb& db() { return *db_; }
  AccountStore& accounts() { return accounts_; }
  PaymentStore& payments() { return payments_; }
  InfoStore& info() { return info_; }
  RequestStore& requests() { return requests_; }
  PointsStore& points() { return points_; }
  WithdrawalStore& withdrawals() { return withdrawals_; }
  WalletStore& wallets() { return wallets_; }
  ServicesStore& services() { return services_; }
  TravelStore& travel() { return travel_; }
  HotelStore& hotels() { return hotels_; }
  AirStore& air() { return air_; }
  IdentityStore& identity() { return identity_; }
  TopUpStore& topUp() { return topUp_; }
  BillStore& bills() { return bills_; }
  GiftCardStore& giftCards() { return giftCards_; }
  GiftBagStore& giftBags() { return giftBags_; }
  MallStore& mall() { return mall_; }

  // The merchant whose paid orders issue train tickets.
  static constexpr const char* kTrainTicketMerchant = "0004000004";
  // The merchant whose paid orders issue air tickets.
  static constexpr const char* kAirTicketMerchant = "0001000005";
  // A merchant's order made at a till for a user. The user settles it through an order of its own
  // naming it in "orderDesc": of the till merchant (paid by number) or of the payment link's
  // merchant (paid by a scanned code). Paying that order marks the till order paid, once.
  // (Its id is apart from every service's merchant id: game cards are "0003000002".)
  static constexpr const char* kTillMerchant = "0015000001";
  static constexpr const char* kPayLinkMerchant = "8243283167";
  // The demo shop the packaged demo web app sells for (a plain merchant: no order rules).
  static constexpr const char* kDemoShopMerchant = "0016000001";
  // The till order `order` settles, when it names one.
  static std::optional<OrderRecord> tillOrderSettledBy(PaymentStore& payments, const OrderRecord& order);

 private:
  explicit SandboxStore(std::unique_ptr<SandboxDb> db);
  std::unique_ptr<SandboxDb> db_;
  AccountStore accounts_;
  PaymentStore payments_;
  InfoStore info_;
  RequestStore requests_;
  PointsStore points_;
  WithdrawalStore withdrawals_;
  WalletStore wallets_;
  TravelStore travel_;
  HotelStore hotels_;
  AirStore air_;
  ServicesStore services_;
  IdentityStore identity_;
  TopUpStore topUp_;
  GiftCardStore giftCards_;
  GiftBagStore giftBags_;
  BillStore bills_;
  MallStore mall_;
};

}  // namespace lumo::sandbox
