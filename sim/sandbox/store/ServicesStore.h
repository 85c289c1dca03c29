#pragma once
// Card services: the credit cards a user repaid and the payees a user transferred to (kept as
// saved cards of bind types "04" and "02"), the repayments and transfers themselves, and the
// prepaid cards (seeded cards a user binds, reads, merges into the prepaid account and unbinds).
// A repayment or transfer is recorded inside the transaction of the payment that pays its order.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/sandbox/store/PaymentStore.h"
#include "sim/sandbox/store/SandboxDb.h"

namespace lumo::sandbox {

// Saved cards take indexes from here up, apart from the cash-out cards' indexes, so that one
// removal by index finds the card in either list.
inline constexpr int64_t kSavedCardIdxBase = 900000000;

struct SavedCard {
  int64_t cardIdx = 0;
  std::string bindType;  // "04" repaid credit card, "02" transfer payee
  std::string name;
  std::string accountNo;
  std::string bankCityId;
  std::string bankId;
  std::string branchBankId;
  // Names of the bank and place the ids stand for, when the sandbox knows them.
  std::string bankName, branchBankName, provinceId, provinceName, cityName;
};

struct PrepaidCard {
  int64_t cardIdx = 0;
  std::string password;  // seeded cards only
  std::string cardNo;
  std::string cardType;
  std::string alias;
  std::string tag;
  int64_t balance = 0;  // fen
};

// Merchants of card services: credit-card repayment, transfer to a bank card, express transfer.
inline constexpr const char* kRepaymentMerchant = "0002000001";
inline constexpr const char* kCardTransferMerchant = "0002000003";
inline constexpr const char* kExpressTransferMerchant = "0002000005";

// An order remark's fields, split at every ",".
std::vector<std::string> remarkFields(const std::string& remark);

enum class PrepaidOutcome { Done, NoCard, WrongPassword, AlreadyBound, Failed };

class ServicesStore {
 public:
  explicit ServicesStore(SandboxDb& db);
  // Creates the tables and seeds the prepaid cards (once).
  bool migrate(std::string* error);

  // Makes the payments of the card-services merchants record their repayment or transfer.
  void fulfilOrdersOf(PaymentStore& payments);

  // Saved cards of a list, oldest first.
  std::vector<SavedCard> savedCards(const std::string& mobile, const std::string& bindType);
  // False when the user has no such saved card.
  bool removeSavedCard(const std::string& mobile, int64_t cardIdx);
  // Inside a payment's transaction: records what a paid order did and saves its card.
  static bool recordRepaymentIn(Conn c, const OrderRecord& order, const SavedCard& card);
  static bool recordTransferIn(Conn c, const OrderRecord& order, const std::optional<SavedCard>& payee);
  size_t repaymentCount(const std::string& mobile);
  size_t transferCount(const std::string& mobile);

  // Prepaid cards.
  std::vector<PrepaidCard> seededPrepaidCards();
  std::vector<PrepaidCard> boundPrepaidCards(const std::string& mobile);
  PrepaidOutcome bindPrepaid(const std::string& mobile, const std::string& cardNo,
                             const std::string& password);
  std::optional<PrepaidCard> boundPrepaid(const std::string& mobile, int64_t cardIdx, const std::string& tag);
  bool unbindPrepaid(const std::string& mobile, int64_t cardIdx);
  // Moves the card's balance into the user's prepaid account and unbinds the card, at once.
  bool mergePrepaid(const std::string& mobile, int64_t cardIdx);
  std::optional<int64_t> prepaidAccount(const std::string& mobile);

 private:
  SandboxDb& db_;
};

}  // namespace lumo::sandbox
