/*
 * Records what card services do, in SQLite: repayments, transfers, the cards saved from them, and
 * prepaid cards with the account they merge into. migrate must run first, since the other queries
 * read its tables. fulfilOrdersOf then registers callbacks with PaymentStore, which split an
 * order's remark and pass the result to the static record functions; those write through the
 * connection they are given. The other methods open their own locked or transaction scope on db_.
 * A prepaid card moves between free and bound as it is bound, unbound or merged.
 */
#include "sim/sandbox/store/ServicesStore.h"

#include "sim/sandbox/SandboxCrypto.h"

namespace lumo::sandbox {

namespace {

// The UNIQUE key on saved cards is the conflict target that saveCardIn needs to update a card
// instead of adding it twice. A free prepaid card has NULL in both mobile and card_idx; SQLite
// lets a UNIQUE column hold many NULLs, so several cards can be free at once.
constexpr const char* kServicesSchema = R"(
CREATE TABLE IF NOT EXISTS sv_saved_cards(
  card_idx INTEGER PRIMARY KEY, mobile TEXT NOT NULL, bind_type TEXT NOT NULL, name TEXT,
  account_no TEXT NOT NULL, bank_city_id TEXT, bank_id TEXT, branch_bank_id TEXT,
  UNIQUE(mobile, bind_type, account_no));
CREATE TABLE IF NOT EXISTS sv_repayments(
  order_id TEXT PRIMARY KEY, mobile TEXT NOT NULL, account_no TEXT NOT NULL, amount INTEGER NOT NULL,
  product_id TEXT, repayment_day TEXT);
CREATE TABLE IF NOT EXISTS sv_transfers(
  order_id TEXT PRIMARY KEY, mobile TEXT NOT NULL, account_no TEXT NOT NULL, name TEXT,
  amount INTEGER NOT NULL, product_id TEXT);
CREATE TABLE IF NOT EXISTS sv_prepaid_cards(
  card_no TEXT PRIMARY KEY, password TEXT NOT NULL, card_type TEXT NOT NULL, alias TEXT NOT NULL,
  tag TEXT NOT NULL, balance INTEGER NOT NULL, mobile TEXT, card_idx INTEGER UNIQUE);
CREATE TABLE IF NOT EXISTS sv_prepaid_accounts(mobile TEXT PRIMARY KEY, balance INTEGER NOT NULL);
)";

struct SeedPrepaid {
  const char* cardNo;
  const char* password;
  const char* type;
  const char* alias;
  const char* tag;
  int64_t balance;
};
// Aliases and tags hold neither "," nor "|": the card list joins its records with them.
constexpr SeedPrepaid kSeedPrepaid[] = {{"8860000000000011", "135790", "05", "话费卡", "0011", 5000},
                                        {"8860000000000022", "246802", "01", "积分卡", "0022", 12000},
                                        {"8860000000000033", "112233", "99", "礼品卡", "0033", 3000},
                                        {"8860000000000044", "445566", "05", "话费卡", "0044", 2000}};

// Names of the bank and branch come from the cash-out domain's bank tables when they know them.
constexpr const char* kSavedCardSelect =
    "SELECT s.card_idx, s.bind_type, s.name, s.account_no, s.bank_city_id, s.bank_id, s.branch_bank_id, "
    "COALESCE(k.bank_name, ''), COALESCE(b.name, ''), COALESCE(b.province_id, ''), COALESCE(b.province_name, "
    "''), "
    "COALESCE(b.city_name, '') FROM sv_saved_cards s LEFT JOIN wd_banks k ON k.bank_id = s.bank_id "
    "LEFT JOIN wd_branches b ON b.branch_id = s.branch_bank_id WHERE s.mobile = ? AND s.bind_type = ? "
    "ORDER BY s.card_idx";

// Needs the caller's transaction, because the highest index is read in one statement and used in
// the next. Indexes are shared by all users: an empty table gives 900000000 + 1, so the first card
// gets 900000001.
bool saveCardIn(Conn c, const std::string& mobile, const SavedCard& card) {
  Stmt next(c, "SELECT COALESCE(MAX(card_idx), ?) + 1 FROM sv_saved_cards");
  next.bind(kSavedCardIdxBase);
  if (!next.row()) return false;
  const int64_t idx = next.integer(0);
  // A card saved before keeps its index; its details follow the latest order.
  return Stmt(c,
              "INSERT INTO sv_saved_cards(card_idx, mobile, bind_type, name, account_no, bank_city_id, "
              "bank_id, "
              "branch_bank_id) VALUES(?,?,?,?,?,?,?,?) ON CONFLICT(mobile, bind_type, account_no) DO UPDATE "
              "SET "
              "name = excluded.name, bank_city_id = excluded.bank_city_id, bank_id = excluded.bank_id, "
              "branch_bank_id = excluded.branch_bank_id")
      .bind(idx)
      .bind(mobile)
      .bind(card.bindType)
      .bind(card.name)
      .bind(card.accountNo)
      .bind(card.bankCityId)
      .bind(card.bankId)
      .bind(card.branchBankId)
      .run();
}

// Columns: card_idx, card_type, alias, tag, card_no, balance.
PrepaidCard prepaidFrom(Stmt& s) {
  // Reads by position, so a SELECT used with it must keep this column order. The password stays
  // empty; seededPrepaidCards fills it from a seventh column.
  PrepaidCard p;
  p.cardIdx = s.integer(0);
  p.cardType = s.text(1);
  p.alias = s.text(2);
  p.tag = s.text(3);
  p.cardNo = s.text(4);
  p.balance = s.integer(5);
  return p;
}

size_t countIn(SandboxDb& db, const char* sql, const std::string& mobile) {
  return db.locked([&](Conn c) {
    Stmt s(c, sql);
    s.bind(mobile);
    return s.row() ? static_cast<size_t>(s.integer(0)) : size_t{0};
  });
}

}  // namespace

// Empty fields are kept and the result has at least one field: "Li,,,,15" gives five, and an empty
// remark gives one empty field. A comma inside a name shifts the later fields, so callers check
// the count before indexing.
std::vector<std::string> remarkFields(const std::string& remark) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t comma = remark.find(',', start);
    out.push_back(remark.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) return out;
    start = comma + 1;
  }
}

ServicesStore::ServicesStore(SandboxDb& db) : db_(db) {}

bool ServicesStore::migrate(std::string* error) {
  if (!db_.exec(kServicesSchema, error)) return false;
  return db_.transaction([&](Conn c) {
    // INSERT OR IGNORE leaves a card that is already stored untouched, so running this again
    // resets neither its owner nor its balance. For the same reason an edited seed does not reach
    // an existing database.
    for (const auto& p : kSeedPrepaid)
      if (!Stmt(c,
                "INSERT OR IGNORE INTO sv_prepaid_cards(card_no, password, card_type, alias, tag, balance) "
                "VALUES(?,?,?,?,?,?)")
               .bind(p.cardNo)
               .bind(p.password)
               .bind(p.type)
               .bind(p.alias)
               .bind(p.tag)
               .bind(p.balance)
               .run())
        return false;
    return true;
  });
}

void ServicesStore::fulfilOrdersOf(PaymentStore& payments) {
  // Repayment: "name,,,,day"; the repaid card is saved for its payer.
  payments.setFulfilment(kRepaymentMerchant, [](Conn c, const OrderRecord& order, int64_t) {
    const auto f = remarkFields(order.orderRemark);
    // A remark of any other shape is refused before anything is written.
    if (f.size() != 5) return false;
    SavedCard card;
    card.bindType = "04";
    card.name = f[0];
    card.accountNo = order.orderDesc;
    return recordRepaymentIn(c, order, card);
  });
  // Transfer: "name,bankCityId,bankId,branchBankId,remark"; the payee is saved from that form
  // only (an express transfer may carry the older remark of the transfer screen).
  const auto transfer = [](Conn c, const OrderRecord& order, int64_t) {
    const auto f = remarkFields(order.orderRemark);
    std::optional<SavedCard> payee;
    // Otherwise payee stays empty, and the transfer is still recorded, with an empty name and no
    // saved card. The fifth field is not stored.
    if (f.size() == 5 && !f[0].empty()) {
      payee = SavedCard{};
      payee->bindType = "02";
      payee->name = f[0];
      payee->accountNo = order.orderDesc;
      payee->bankCityId = f[1];
      payee->bankId = f[2];
      payee->branchBankId = f[3];
    }
    return recordTransferIn(c, order, payee);
  };
  payments.setFulfilment(kCardTransferMerchant, transfer);
  payments.setFulfilment(kExpressTransferMerchant, transfer);
}

std::vector<SavedCard> ServicesStore::savedCards(const std::string& mobile, const std::string& bindType) {
  return db_.locked([&](Conn c) {
    std::vector<SavedCard> out;
    // The twelve columns fill SavedCard by position, so the SELECT list and the struct's members
    // must change together. The cash-out tables wd_banks and wd_branches must exist, but need no
    // matching row: the left joins keep the card and its names come out empty.
    Stmt s(c, kSavedCardSelect);
    s.bind(mobile).bind(bindType);
    while (s.row())
      out.push_back({s.integer(0), s.text(1), s.text(2), s.text(3), s.text(4), s.text(5), s.text(6),
                     s.text(7), s.text(8), s.text(9), s.text(10), s.text(11)});
    return out;
  });
}

bool ServicesStore::removeSavedCard(const std::string& mobile, int64_t cardIdx) {
  return db_.locked([&](Conn c) {
    // A DELETE that matches nothing still succeeds, so changes decides the result. The mobile
    // condition keeps a user from removing another user's card by its index.
    return Stmt(c, "DELETE FROM sv_saved_cards WHERE mobile = ? AND card_idx = ?")
               .bind(mobile)
               .bind(cardIdx)
               .run() &&
           changes(c) == 1;
  });
}

bool ServicesStore::recordRepaymentIn(Conn c, const OrderRecord& order, const SavedCard& card) {
  // The day is the text after the last comma: "Li,,,,15" stores "15". A second call for the same
  // order fails on the order_id key, and && then skips saving the card.
  return Stmt(c,
              "INSERT INTO sv_repayments(order_id, mobile, account_no, amount, product_id, repayment_day) "
              "VALUES(?,?,?,?,?,?)")
             .bind(order.orderId)
             .bind(order.mobile)
             .bind(card.accountNo)
             .bind(order.realAmount)
             .bind(order.productId)
             .bind(order.orderRemark.substr(order.orderRemark.rfind(',') + 1))
             .run() &&
         saveCardIn(c, order.mobile, card);
}

bool ServicesStore::recordTransferIn(Conn c, const OrderRecord& order,
                                     const std::optional<SavedCard>& payee) {
  // The account number comes from the order, so it is recorded even without a payee. With a payee,
  // both the transfer and the saved card must be written for this to succeed.
  return Stmt(c,
              "INSERT INTO sv_transfers(order_id, mobile, account_no, name, amount, product_id) "
              "VALUES(?,?,?,?,?,?)")
             .bind(order.orderId)
             .bind(order.mobile)
             .bind(order.orderDesc)
             .bind(payee ? payee->name : std::string())
             .bind(order.realAmount)
             .bind(order.productId)
             .run() &&
         (!payee || saveCardIn(c, order.mobile, *payee));
}

size_t ServicesStore::repaymentCount(const std::string& mobile) {
  return countIn(db_, "SELECT COUNT(*) FROM sv_repayments WHERE mobile = ?", mobile);
}

size_t ServicesStore::transferCount(const std::string& mobile) {
  return countIn(db_, "SELECT COUNT(*) FROM sv_transfers WHERE mobile = ?", mobile);
}

// Lists free and bound cards alike; index 0 marks a free one, as bound cards count from 1.
std::vector<PrepaidCard> ServicesStore::seededPrepaidCards() {
  return db_.locked([&](Conn c) {
    std::vector<PrepaidCard> out;
    Stmt s(c,
           "SELECT COALESCE(card_idx, 0), card_type, alias, tag, card_no, balance, password FROM "
           "sv_prepaid_cards "
           "ORDER BY card_no");
    while (s.row()) {
      out.push_back(prepaidFrom(s));
      out.back().password = s.text(6);
    }
    return out;
  });
}

std::vector<PrepaidCard> ServicesStore::boundPrepaidCards(const std::string& mobile) {
  return db_.locked([&](Conn c) {
    std::vector<PrepaidCard> out;
    Stmt s(c,
           "SELECT card_idx, card_type, alias, tag, card_no, balance FROM sv_prepaid_cards WHERE mobile = ? "
           "ORDER BY card_idx");
    s.bind(mobile);
    while (s.row()) out.push_back(prepaidFrom(s));
    return out;
  });
}

PrepaidOutcome ServicesStore::bindPrepaid(const std::string& mobile, const std::string& cardNo,
                                          const std::string& password) {
  // Failed is the starting value, so a failing statement needs no code to report it. Each refusal
  // below uses the comma operator to set the outcome and then return false. The password is
  // compared before the binding, so AlreadyBound is reported only to a caller who knows the
  // password.
  PrepaidOutcome out = PrepaidOutcome::Failed;
  db_.transaction([&](Conn c) {
    Stmt s(c, "SELECT password, mobile FROM sv_prepaid_cards WHERE card_no = ?");
    s.bind(cardNo);
    if (!s.row()) return out = PrepaidOutcome::NoCard, false;
    if (!constantTimeEquals(s.text(0), password)) return out = PrepaidOutcome::WrongPassword, false;
    if (!s.isNull(1)) return out = PrepaidOutcome::AlreadyBound, false;
    // Indexes are shared by all users because card_idx is UNIQUE. MAX skips the NULLs of free
    // cards: with 1 and 2 in use the next is 3, with none bound it is 1. A card that is bound
    // again may get a different index.
    Stmt next(c, "SELECT COALESCE(MAX(card_idx), 0) + 1 FROM sv_prepaid_cards");
    if (!next.row()) return false;
    // The mobile condition repeats the check above within the write itself, and one changed row
    // confirms that the card was free.
    if (!Stmt(c, "UPDATE sv_prepaid_cards SET mobile = ?, card_idx = ? WHERE card_no = ? AND mobile IS NULL")
             .bind(mobile)
             .bind(next.integer(0))
             .bind(cardNo)
             .run() ||
        changes(c) != 1)
      return false;
    out = PrepaidOutcome::Done;
    return true;
  });
  return out;
}

// An index can pass to another card after an unbinding; asking for the tag as well catches that
// when the tags differ.
std::optional<PrepaidCard> ServicesStore::boundPrepaid(const std::string& mobile, int64_t cardIdx,
                                                       const std::string& tag) {
  return db_.locked([&](Conn c) -> std::optional<PrepaidCard> {
    Stmt s(
        c,
        "SELECT card_idx, card_type, alias, tag, card_no, balance FROM sv_prepaid_cards WHERE mobile = ? AND "
        "card_idx = ? AND tag = ?");
    s.bind(mobile).bind(cardIdx).bind(tag);
    if (!s.row()) return std::nullopt;
    return prepaidFrom(s);
  });
}

bool ServicesStore::unbindPrepaid(const std::string& mobile, int64_t cardIdx) {
  return db_.locked([&](Conn c) {
    // Both columns are cleared together, as a card with only one of them set would be neither free
    // nor bound. The balance stays on the card for whoever binds it next.
    return Stmt(
               c,
               "UPDATE sv_prepaid_cards SET mobile = NULL, card_idx = NULL WHERE mobile = ? AND card_idx = ?")
               .bind(mobile)
               .bind(cardIdx)
               .run() &&
           changes(c) == 1;
  });
}

bool ServicesStore::mergePrepaid(const std::string& mobile, int64_t cardIdx) {
  return db_.transaction([&](Conn c) {
    Stmt s(c, "SELECT balance FROM sv_prepaid_cards WHERE mobile = ? AND card_idx = ?");
    s.bind(mobile).bind(cardIdx);
    if (!s.row()) return false;
    const int64_t moved = s.integer(0);
    // Merges add up: cards of 5000 and 12000 fen leave 17000 in the account, and the first merge
    // creates its row. The balance was read above because the update here clears it. changes
    // refers to that update, the last statement run. The emptied card can be bound again, with a
    // balance of 0.
    return Stmt(c,
                "INSERT INTO sv_prepaid_accounts(mobile, balance) VALUES(?, ?) ON CONFLICT(mobile) DO UPDATE "
                "SET "
                "balance = balance + excluded.balance")
               .bind(mobile)
               .bind(moved)
               .run() &&
           Stmt(
               c,
               "UPDATE sv_prepaid_cards SET balance = 0, mobile = NULL, card_idx = NULL WHERE mobile = ? AND "
               "card_idx = ?")
               .bind(mobile)
               .bind(cardIdx)
               .run() &&
           changes(c) == 1;
  });
}

// No value means the user has never merged a card, which differs from an account holding 0.
std::optional<int64_t> ServicesStore::prepaidAccount(const std::string& mobile) {
  return db_.locked([&](Conn c) -> std::optional<int64_t> {
    Stmt s(c, "SELECT balance FROM sv_prepaid_accounts WHERE mobile = ?");
    s.bind(mobile);
    if (!s.row()) return std::nullopt;
    return s.integer(0);
  });
}

}  // namespace lumo::sandbox
