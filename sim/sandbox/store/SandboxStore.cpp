#include "sim/sandbox/store/SandboxStore.h"

namespace lumo::sandbox {

SandboxStore::SandboxStore(std::unique_ptr<SandboxDb> db)
    : db_(std::move(db)), accounts_(*db_), payments_(*db_, accounts_), info_(*db_), requests_(*db_), points_(*db_), withdrawals_(*db_, accounts_), wallets_(*db_), travel_(*db_), services_(*db_), identity_(*db_) {
  // A paid train order issues its tickets in the payment's transaction, once.
  payments_.setFulfilment(kTrainTicketMerchant, [](Conn c, const OrderRecord& order, int64_t now) {
    return TravelStore::issueIn(c, order.orderDesc, order.mobile, order.realAmount, now);
  });
  services_.fulfilOrdersOf(payments_);
}

std::unique_ptr<SandboxStore> SandboxStore::open(const std::string& path, std::string* error) {
  auto db = SandboxDb::open(path, error);
  if (!db) return nullptr;
  std::unique_ptr<SandboxStore> store(new SandboxStore(std::move(db)));
  if (!store->accounts_.migrate(error) || !store->payments_.migrate(error) || !store->info_.migrate(error) ||
      !store->requests_.migrate(error) || !store->points_.migrate(error) ||
      !store->withdrawals_.migrate(error) || !store->wallets_.migrate(error) ||
      !store->travel_.migrate(error) || !store->services_.migrate(error) ||
      !store->identity_.migrate(error))
    return nullptr;
  return store;
}

}  // namespace lumo::sandbox
