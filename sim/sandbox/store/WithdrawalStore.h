#pragma once
// Cash-out: the banks and branches a card may be opened at, the users' bound bank cards (one
// list per bind type) and the cash-outs themselves. A cash-out, its balance change, its trade
// record and the reply kept for a repeat commit in one transaction.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/sandbox/store/AccountStore.h"
#include "sim/sandbox/store/PaymentStore.h"
#include "sim/sandbox/store/SandboxDb.h"

namespace lumo::sandbox {

struct BankBranch {
  std::string branchId;
  std::string bankId;
  std::string bankName;
  std::string provinceId;
  std::string provinceName;
  std::string cityId;
  std::string cityName;
  std::string name;
};

struct BoundBankCard {
  int64_t cardIdx = 0;
  std::string bindType;
  std::string name;  // holder
  std::string accountNo;
  std::string remark;
  BankBranch branch;
};

enum class BindOutcome { Bound, Changed, NoBranch, AlreadyBound, NoCard, Failed };
enum class CashOutOutcome { Done, NoCard, NotVerified, Insufficient, SmsWrong, Failed };

class WithdrawalStore {
 public:
  WithdrawalStore(SandboxDb& db, AccountStore& accounts);
  // Creates the tables and seeds the banks and branches (once).
  bool migrate(std::string* error);

  std::vector<std::pair<std::string, std::string>> banks();  // id, name
  // Adds a bank to the list (or renames the one with that id).
  bool addBank(const std::string& id, const std::string& name);
  // One page of a bank's branches in a city whose name holds `condition`.
  std::vector<BankBranch> branches(const std::string& bankId, const std::string& cityId, const std::string& condition,
                                   int offset, int pageSize, bool* isLast);

  std::vector<BoundBankCard> cards(const std::string& mobile, const std::string& bindType);
  // cardIdx 0: a new card; else changes the user's card with that index.
  BindOutcome bind(const std::string& mobile, int64_t cardIdx, const std::string& bindType, const std::string& name,
                   const std::string& accountNo, const std::string& branchId, int64_t* idx = nullptr);
  // False when the user has no such card.
  bool unbind(const std::string& mobile, int64_t cardIdx);

  // Stores the identity the user registered; the check is then pending ("authenFlag" "1").
  bool registerIdentity(const std::string& mobile, const std::string& realName, const std::string& certPid,
                        const std::string& email);

  // Checks the card, the real-name check and the balance, spends the SMS code and debits, all in
  // one transaction with the trade record and the kept reply.
  CashOutOutcome cashOut(const std::string& mobile, int64_t cardIdx, int64_t amount, const SmsUse& sms,
                         const TradeRecord& trade, const KeptReply& kept, Balance* after = nullptr);
  size_t cashOutCount(const std::string& mobile);

 private:
  SandboxDb& db_;
  AccountStore& accounts_;
};

}  // namespace lumo::sandbox
