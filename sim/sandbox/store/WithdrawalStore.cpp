/*
 * Stores banks, branches and users' bound cards, and takes cash-outs from the users' balances. The
 * banks and branches are seeded by migrate, a card can be bound only to a branch found there, and
 * a cash-out needs a card of the same user. Helpers whose names end in In take an open connection
 * and don't lock, so they can be combined inside a lock or transaction the caller holds. The
 * cash-out itself runs within AccountStore's SMS code check, so that spending the code and
 * debiting the balance belong together.
 */
#include "sim/sandbox/store/WithdrawalStore.h"

#include "sim/sandbox/store/RequestStore.h"

namespace lumo::sandbox {

namespace {

// AUTOINCREMENT never hands out the index of a deleted card again, so a wd_cash_outs row can't
// come to point at a different card after an unbind. The UNIQUE rule covers the bind type too: one
// account may be bound once under each type.
constexpr const char* kWithdrawalSchema = R"(
CREATE TABLE IF NOT EXISTS wd_banks(bank_id TEXT PRIMARY KEY, bank_name TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS wd_branches(
  branch_id TEXT PRIMARY KEY, bank_id TEXT NOT NULL, province_id TEXT, province_name TEXT,
  city_id TEXT, city_name TEXT, name TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS wd_cards(
  card_idx INTEGER PRIMARY KEY AUTOINCREMENT, mobile TEXT NOT NULL, bind_type TEXT NOT NULL,
  name TEXT, account_no TEXT NOT NULL, remark TEXT, branch_id TEXT NOT NULL,
  UNIQUE(mobile, bind_type, account_no));
CREATE TABLE IF NOT EXISTS wd_cash_outs(
  id INTEGER PRIMARY KEY AUTOINCREMENT, mobile TEXT NOT NULL, card_idx INTEGER NOT NULL,
  amount INTEGER NOT NULL, created_at INTEGER NOT NULL);
)";

struct SeedBank {
  const char* id;
  const char* name;
};
constexpr SeedBank kSeedBanks[] = {{"622260", "交通银行"}, {"102", "工商银行"}, {"103", "农业银行"}, {"105", "建设银行"}};

constexpr const char* kBeijingAreas[] = {"朝阳", "海淀", "东城", "西城", "丰台", "通州",
                                         "昌平", "大兴", "顺义", "房山", "怀柔", "密云"};
constexpr const char* kShanghaiAreas[] = {"黄浦", "徐汇", "浦东"};
constexpr const char* kShijiazhuangAreas[] = {"长安", "桥西"};

// `branches` must not exceed the length of `areas`, since seedIn indexes the array with it and a
// bare pointer carries no length.
struct SeedCity {
  const char* provinceId;
  const char* provinceName;
  const char* cityId;
  const char* cityName;
  int branches;
  const char* const* areas;  // the city's own districts, one per branch
};
// Region codes as in the client's "Cities" list; Beijing has more branches than one page.
constexpr SeedCity kSeedCities[] = {{"110000", "北京市", "110100", "北京市", 12, kBeijingAreas},
                                    {"310000", "上海市", "310100", "上海市", 3, kShanghaiAreas},
                                    {"130000", "河北省", "130100", "石家庄市", 2, kShijiazhuangAreas}};

// Fills BankBranch by position from eight columns starting at `at`. The order must match both
// kBranchColumns and the members of the struct.
BankBranch branchFrom(Stmt& s, int at) {
  return {s.text(at), s.text(at + 1), s.text(at + 2), s.text(at + 3), s.text(at + 4), s.text(at + 5),
          s.text(at + 6), s.text(at + 7)};
}

// Expects the query to alias wd_branches as b and wd_banks as k, as branches and cards do.
constexpr const char* kBranchColumns =
    "b.branch_id, b.bank_id, k.bank_name, b.province_id, b.province_name, b.city_id, b.city_name, b.name";

// Puts the same 17 branches under each of the four banks, 68 in all. Rows that exist are ignored,
// so a bank renamed through addBank keeps its new name at the next start, and new entries in the
// seed lists are added to an old database.
bool seedIn(Conn c) {
  for (const auto& bank : kSeedBanks) {
    if (!Stmt(c, "INSERT OR IGNORE INTO wd_banks(bank_id, bank_name) VALUES(?,?)").bind(bank.id).bind(bank.name).run())
      return false;
    for (const auto& city : kSeedCities)
      for (int i = 0; i < city.branches; ++i) {
        // Bank "102", city "110100" and i = 3 give "10211010003". The zero in front keeps text
        // order equal to number order, on which the paging by branch_id relies; two digits are
        // enough for up to 100 branches per city.
        const std::string id = std::string(bank.id) + city.cityId + (i < 10 ? "0" : "") + std::to_string(i);
        const std::string name = std::string(bank.name) + city.cityName + city.areas[i] + "支行";
        if (!Stmt(c,
                  "INSERT OR IGNORE INTO wd_branches(branch_id, bank_id, province_id, province_name, city_id, "
                  "city_name, name) VALUES(?,?,?,?,?,?,?)")
                 .bind(id)
                 .bind(bank.id)
                 .bind(city.provinceId)
                 .bind(city.provinceName)
                 .bind(city.cityId)
                 .bind(city.cityName)
                 .bind(name)
                 .run())
          return false;
      }
  }
  return true;
}

bool branchExistsIn(Conn c, const std::string& branchId) {
  Stmt s(c, "SELECT 1 FROM wd_branches WHERE branch_id = ?");
  s.bind(branchId);
  return s.row();
}

// Looks up the index together with the mobile, so the index of another user's card counts as no
// card.
bool ownsCardIn(Conn c, const std::string& mobile, int64_t cardIdx) {
  Stmt s(c, "SELECT 1 FROM wd_cards WHERE mobile = ? AND card_idx = ?");
  s.bind(mobile).bind(cardIdx);
  return s.row();
}

}  // namespace

WithdrawalStore::WithdrawalStore(SandboxDb& db, AccountStore& accounts) : db_(db), accounts_(accounts) {}

// Uses transactionLocked because the lock is held already at that point. One transaction for the
// seeds means a failure doesn't leave half a list behind.
bool WithdrawalStore::migrate(std::string* error) {
  return db_.exec(kWithdrawalSchema, error) && db_.locked([](Conn c) { return SandboxDb::transactionLocked(c, seedIn); });
}

std::vector<std::pair<std::string, std::string>> WithdrawalStore::banks() {
  return db_.locked([](Conn c) {
    std::vector<std::pair<std::string, std::string>> out;
    // rowid follows the order of insertion: the seeds come in their listed order, then banks added
    // later. Renaming a bank updates its row in place and doesn't move it.
    Stmt s(c, "SELECT bank_id, bank_name FROM wd_banks ORDER BY rowid");
    while (s.row()) out.emplace_back(s.text(0), s.text(1));
    return out;
  });
}

bool WithdrawalStore::addBank(const std::string& id, const std::string& name) {
  return db_.locked([&](Conn c) {
    return Stmt(c, "INSERT INTO wd_banks(bank_id, bank_name) VALUES(?,?) ON CONFLICT(bank_id) DO UPDATE SET "
                   "bank_name = excluded.bank_name")
        .bind(id)
        .bind(name)
        .run();
  });
}

// Finds out whether more rows follow by asking for one more than the page holds. With 12 branches
// and a page size of 10, offset 0 reads 11 rows, so isLast is false and the extra row is dropped;
// offset 10 reads 2 and isLast is true.
std::vector<BankBranch> WithdrawalStore::branches(const std::string& bankId, const std::string& cityId,
                                                  const std::string& condition, int offset, int pageSize,
                                                  bool* isLast) {
  return db_.locked([&](Conn c) {
    std::vector<BankBranch> out;
    // instr compares plain text, so % and _ in the condition have no special meaning as they would
    // with LIKE. An empty condition matches every name, because instr then returns 1.
    const std::string sql = std::string("SELECT ") + kBranchColumns +
                            " FROM wd_branches b JOIN wd_banks k ON k.bank_id = b.bank_id WHERE b.bank_id = ? AND "
                            "b.city_id = ? AND instr(b.name, ?) > 0 ORDER BY b.branch_id LIMIT ? OFFSET ?";
    Stmt s(c, sql.c_str());
    // The 1 is added in 64 bits so that a huge page size can't overflow, and a negative offset
    // counts as 0.
    s.bind(bankId).bind(cityId).bind(condition).bind(static_cast<int64_t>(pageSize) + 1).bind(std::max(offset, 0));
    while (s.row()) out.push_back(branchFrom(s, 0));
    if (isLast) *isLast = out.size() <= static_cast<size_t>(pageSize);
    if (out.size() > static_cast<size_t>(pageSize)) out.pop_back();
    return out;
  });
}

std::vector<BoundBankCard> WithdrawalStore::cards(const std::string& mobile, const std::string& bindType) {
  return db_.locked([&](Conn c) {
    std::vector<BoundBankCard> out;
    // Five card columns come before the branch columns, hence the 5 passed to branchFrom. The
    // inner joins list a card only while its branch and bank exist.
    const std::string sql = std::string("SELECT w.card_idx, w.bind_type, w.name, w.account_no, w.remark, ") +
                            kBranchColumns +
                            " FROM wd_cards w JOIN wd_branches b ON b.branch_id = w.branch_id JOIN wd_banks k ON "
                            "k.bank_id = b.bank_id WHERE w.mobile = ? AND w.bind_type = ? ORDER BY w.card_idx";
    Stmt s(c, sql.c_str());
    s.bind(mobile).bind(bindType);
    while (s.row()) out.push_back({s.integer(0), s.text(1), s.text(2), s.text(3), s.text(4), branchFrom(s, 5)});
    return out;
  });
}

BindOutcome WithdrawalStore::bind(const std::string& mobile, int64_t cardIdx, const std::string& bindType,
                                  const std::string& name, const std::string& accountNo, const std::string& branchId,
                                  int64_t* idx) {
  // Failed stands unless a check names a better reason or the write succeeds, so a database error
  // needs no handling of its own.
  BindOutcome out = BindOutcome::Failed;
  db_.transaction([&](Conn c) {
    if (!branchExistsIn(c, branchId)) return out = BindOutcome::NoBranch, false;
    if (cardIdx != 0 && !ownsCardIn(c, mobile, cardIdx)) return out = BindOutcome::NoCard, false;
    Stmt same(c, "SELECT card_idx FROM wd_cards WHERE mobile = ? AND bind_type = ? AND account_no = ?");
    same.bind(mobile).bind(bindType).bind(accountNo);
    // Indexes start at 1, so for a new card (cardIdx 0) a match is always a duplicate. When card 7
    // is saved again with its own number, the match is 7 itself and passes; finding card 9 there
    // is refused.
    if (same.row() && same.integer(0) != cardIdx) return out = BindOutcome::AlreadyBound, false;
    // The remark is the last four characters, "123456789" giving "6789". A number of four
    // characters or fewer gets an empty remark, as it would otherwise be shown whole.
    const std::string remark = accountNo.size() >= 5 ? accountNo.substr(accountNo.size() - 4) : std::string();
    // The update leaves bind_type as it was when the card was first bound.
    bool ok = cardIdx == 0 ? Stmt(c,
                                  "INSERT INTO wd_cards(mobile, bind_type, name, account_no, remark, branch_id) "
                                  "VALUES(?,?,?,?,?,?)")
                                 .bind(mobile)
                                 .bind(bindType)
                                 .bind(name)
                                 .bind(accountNo)
                                 .bind(remark)
                                 .bind(branchId)
                                 .run()
                           : Stmt(c,
                                  "UPDATE wd_cards SET name = ?, account_no = ?, remark = ?, branch_id = ? "
                                  "WHERE mobile = ? AND card_idx = ?")
                                 .bind(name)
                                 .bind(accountNo)
                                 .bind(remark)
                                 .bind(branchId)
                                 .bind(mobile)
                                 .bind(cardIdx)
                                 .run();
    if (!ok) return false;
    // card_idx is the table's INTEGER PRIMARY KEY and therefore its rowid, which is why the last
    // insert rowid is the new index. It must be read before another insert on this connection.
    if (idx) *idx = cardIdx == 0 ? sqlite3_last_insert_rowid(c.db) : cardIdx;
    out = cardIdx == 0 ? BindOutcome::Bound : BindOutcome::Changed;
    return true;
  });
  return out;
}

// A DELETE that matches nothing still succeeds as a statement; the row count is what tells an
// unknown card, or another user's, from a removed one.
bool WithdrawalStore::unbind(const std::string& mobile, int64_t cardIdx) {
  return db_.locked([&](Conn c) {
    return Stmt(c, "DELETE FROM wd_cards WHERE mobile = ? AND card_idx = ?").bind(mobile).bind(cardIdx).run() &&
           changes(c) == 1;
  });
}

// Flag '1' isn't among the values cashOut accepts, so cash-outs are refused until the flag becomes
// '3' or '6'. This also holds for a user who had passed the check and registers again.
bool WithdrawalStore::registerIdentity(const std::string& mobile, const std::string& realName,
                                       const std::string& certPid, const std::string& email) {
  return db_.locked([&](Conn c) {
    return Stmt(c, "UPDATE users SET real_name = ?, cert_type = '01', cert_pid = ?, email = ?, authen_flag = '1' "
                   "WHERE mobile = ?")
               .bind(realName)
               .bind(certPid)
               .bind(email)
               .bind(mobile)
               .run() &&
           changes(c) == 1;
  });
}

CashOutOutcome WithdrawalStore::cashOut(const std::string& mobile, int64_t cardIdx, int64_t amount, const SmsUse& sms,
                                        const TradeRecord& trade, const KeptReply& kept, Balance* after) {
  // Card and check first, so that a refused cash-out spends no code.
  auto precheck = [&](Conn c) {
    if (!ownsCardIn(c, mobile, cardIdx)) return CashOutOutcome::NoCard;
    Stmt s(c, "SELECT authen_flag FROM users WHERE mobile = ?");
    s.bind(mobile);
    if (!s.row() || (s.text(0) != "3" && s.text(0) != "6")) return CashOutOutcome::NotVerified;
    auto b = accounts_.balanceIn(c, mobile);
    // Both balances must cover the amount. With 5000 available and 3000 of it for cash, 3000
    // passes and 3001 is Insufficient; zero and negative amounts are refused the same way.
    if (!b || amount < 1 || amount > b->cashAvailable || amount > b->available) return CashOutOutcome::Insufficient;
    return CashOutOutcome::Done;
  };
  CashOutOutcome out = db_.locked(precheck);
  if (out != CashOutOutcome::Done) return out;
  Balance b;
  // The lock was released after the first check, so another request may have removed the card or
  // spent the money since. The check is repeated here, where the result holds until the writes are
  // done.
  SmsCheck code = accounts_.useSmsCode(sms, [&](Conn c) {
    out = precheck(c);
    if (out != CashOutOutcome::Done) return false;
    out = CashOutOutcome::Failed;
    // Dereferencing is fine here because precheck has just found this balance on the same
    // connection.
    b = *accounts_.balanceIn(c, mobile);
    b.available -= amount;
    b.cashAvailable -= amount;
    TradeRecord t = trade;
    t.amount = amount;
    // The trade record carries the balance after the debit, so this has to follow the subtraction.
    // Amount and balance from the caller's record are overwritten.
    t.balance = b.available;
    // The new balance, the cash-out row, the trade record and the kept reply succeed or fail as
    // one. An empty key means that no reply is kept for a repeat.
    bool ok = accounts_.setBalanceIn(c, mobile, b) &&
              Stmt(c, "INSERT INTO wd_cash_outs(mobile, card_idx, amount, created_at) VALUES(?,?,?,?)")
                  .bind(mobile)
                  .bind(cardIdx)
                  .bind(amount)
                  .bind(sms.now)
                  .run() &&
              PaymentStore::insertTradeIn(c, mobile, t) &&
              (kept.key.empty() || RequestStore::finishIn(c, kept.key, kept.reply));
    if (ok) out = CashOutOutcome::Done;
    return ok;
  });
  // Must come before `out` is looked at: if the code is refused without the callback being run,
  // `out` still says Done from the first check.
  if (code != SmsCheck::Ok) return CashOutOutcome::SmsWrong;
  if (out == CashOutOutcome::Done && after) *after = b;
  return out;
}

size_t WithdrawalStore::cashOutCount(const std::string& mobile) {
  return db_.locked([&](Conn c) {
    Stmt s(c, "SELECT COUNT(*) FROM wd_cash_outs WHERE mobile = ?");
    s.bind(mobile);
    return s.row() ? static_cast<size_t>(s.integer(0)) : size_t{0};
  });
}

}  // namespace lumo::sandbox
