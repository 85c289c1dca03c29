#include "sim/sandbox/store/SandboxStore.h"

namespace lumo::sandbox {

SandboxStore::SandboxStore(std::unique_ptr<SandboxDb> db)
    : db_(std::move(db)), accounts_(*db_), payments_(*db_, accounts_), info_(*db_), requests_(*db_), points_(*db_), withdrawals_(*db_, accounts_), wallets_(*db_), travel_(*db_), hotels_(*db_), air_(*db_, travel_), services_(*db_), identity_(*db_), topUp_(*db_), giftCards_(*db_), giftBags_(*db_, accounts_), bills_(*db_), mall_(*db_) {
  // A paid train order issues its tickets in the payment's transaction, once.
  payments_.setFulfilment(kTrainTicketMerchant, [](Conn c, const OrderRecord& order, int64_t now) {
    return TravelStore::issueIn(c, order.orderDesc, order.mobile, order.realAmount, now);
  });
  payments_.setFulfilment(kAirTicketMerchant, [](Conn c, const OrderRecord& order, int64_t now) {
    return AirStore::issueIn(c, order.orderDesc, order.mobile, order.realAmount, now);
  });
  services_.fulfilOrdersOf(payments_);
  topUp_.fulfilOrdersOf(payments_);
  bills_.fulfilOrdersOf(payments_);
  giftCards_.fulfilOrdersOf(payments_);
  giftBags_.fulfilOrdersOf(payments_);
  // Paying an order that settles a till order marks that till order paid in the same transaction;
  // when it is paid already (or no longer fits) the payment is refused and nothing is charged.
  auto settleTill = [](Conn c, const OrderRecord& order, int64_t now) {
    if (order.orderDesc.empty() || order.orderDesc == order.orderId) return true;
    Stmt s(c, "SELECT merchant_id FROM orders WHERE order_id = ?");
    s.bind(order.orderDesc);
    if (!s.row() || s.text(0) != kTillMerchant) return true;
    return Stmt(c,
                "UPDATE orders SET status = 'paid', pay_type = ?, paid_at = ? WHERE order_id = ? AND mobile = ? "
                "AND order_amount = ? AND status = 'new'")
               .bind(order.payType.empty() ? std::string("settled") : order.payType)
               .bind(now)
               .bind(order.orderDesc)
               .bind(order.mobile)
               .bind(order.orderAmount)
               .run() &&
           changes(c) == 1;
  };
  payments_.setFulfilment(kTillMerchant, settleTill);
  payments_.setFulfilment(kPayLinkMerchant, settleTill);
  // A wallet payment of a shop order delivers what any other payment of it does.
  wallets_.setDelivery([this](Conn c, const std::string& orderId, int64_t now) {
    return payments_.fulfilIn(c, orderId, now);
  });
  // ... and leaves its trade record for the shop user, as a card payment of the order does.
  wallets_.setTradeRecorder(
      [this](Conn c, const std::string& orderId, const std::string& buyer, const std::string& date,
             const std::string& time) { return payments_.walletTradeIn(c, orderId, buyer, date, time); });
}

std::optional<OrderRecord> SandboxStore::tillOrderSettledBy(PaymentStore& payments, const OrderRecord& order) {
  if (order.orderDesc.empty() || order.orderDesc == order.orderId) return std::nullopt;
  auto till = payments.order(order.orderDesc);
  if (!till || till->merchantId != kTillMerchant) return std::nullopt;
  return till;
}

std::unique_ptr<SandboxStore> SandboxStore::open(const std::string& path, std::string* error) {
  auto db = SandboxDb::open(path, error);
  if (!db) return nullptr;
  std::unique_ptr<SandboxStore> store(new SandboxStore(std::move(db)));
  if (!store->accounts_.migrate(error) || !store->payments_.migrate(error) || !store->info_.migrate(error) ||
      !store->requests_.migrate(error) || !store->points_.migrate(error) ||
      !store->withdrawals_.migrate(error) || !store->wallets_.migrate(error) ||
      !store->travel_.migrate(error) || !store->hotels_.migrate(error) || !store->air_.migrate(error) ||
      !store->services_.migrate(error) || !store->identity_.migrate(error) || !store->topUp_.migrate(error) ||
      !store->giftCards_.migrate(error) || !store->giftBags_.migrate(error) || !store->bills_.migrate(error) ||
      !store->mall_.migrate(error))
    return nullptr;
  return store;
}

}  // namespace lumo::sandbox
