/*
 * Keeps a seeded catalogue of top-ups and one record for each paid order. migrate creates and
 * fills the tables, so it comes before any query. fulfilOrdersOf registers a callback per merchant
 * with PaymentStore; each works out from the order what was bought and writes it through recordIn
 * on the payment's connection. Helpers that take a Conn work inside a scope already open, while
 * the public lookups open their own, so game and package lookups follow the same rules in both
 * places.
 */
#include "sim/sandbox/store/TopUpStore.h"

#include <algorithm>

#include "sim/sandbox/ops/FieldChecks.h"
#include "sim/sandbox/store/PointsStore.h"

namespace lumo::sandbox {

namespace {

// Game names and package prices are UNIQUE because orders are matched by them: a game order names
// its game in the remark, and a data order is known by its price alone. The order_id key limits an
// order to one record.
constexpr const char* kTopUpSchema = R"(
CREATE TABLE IF NOT EXISTS tu_game_types(
  cardid TEXT PRIMARY KEY, cardname TEXT NOT NULL, proare TEXT NOT NULL, ord INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS tu_games(
  cardid TEXT PRIMARY KEY, type_id TEXT NOT NULL, cardname TEXT NOT NULL UNIQUE, othername TEXT NOT NULL,
  pervalue TEXT NOT NULL, accountdesc TEXT NOT NULL, amounts TEXT NOT NULL, ord INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS tu_data_products(
  id TEXT PRIMARY KEY, name TEXT NOT NULL, money INTEGER NOT NULL UNIQUE);
CREATE TABLE IF NOT EXISTS tu_records(
  order_id TEXT PRIMARY KEY, mobile TEXT NOT NULL, kind TEXT NOT NULL, account TEXT NOT NULL,
  product TEXT NOT NULL, quantity INTEGER NOT NULL, amount INTEGER NOT NULL, paid_at INTEGER NOT NULL);
)";

constexpr struct {
  const char *cardid, *cardname, *proare;
} kTuSeedTypes[] = {{"1001", "腾讯游戏", "QQ飞车、QQ点券"}, {"1002", "网易游戏", "梦幻西游、网易一卡通"}};

// typeId must be a cardid from kTuSeedTypes, or the game belongs to no listed type; the schema
// does not check this. A range in amounts may run downwards, as "100-1" does.
constexpr struct {
  const char *cardid, *typeId, *cardname, *othername, *pervalue, *accountdesc, *amounts;
} kTuSeedGames[] = {{"220612", "1001", "QQ飞车点券", "1元=100点券", "0.95", "QQ号", "1-100"},
                    {"220613", "1001", "腾讯Q点", "1元=10Q点", "1", "QQ号", "10,50,100"},
                    {"360101", "1002", "梦幻西游点卡", "9.9元/张", "9.9", "通行证账号", "1,5,10"},
                    {"360102", "1002", "网易一卡通", "19.9元/张", "19.9", "通行证账号", "100-1"}};

constexpr struct {
  const char *id, *name;
  int64_t money;
} kTuSeedData[] = {{"FP0010", "100M全国流量", 10},
                   {"FP0020", "300M全国流量", 20},
                   {"FP0030", "500M全国流量", 30},
                   {"FP0050", "1G全国流量", 50}};

// Columns: cardid, type_id, cardname, othername, pervalue, accountdesc, amounts.
constexpr const char* kTuGameColumns = "SELECT cardid, type_id, cardname, othername, pervalue, accountdesc, amounts "
                                       "FROM tu_games ";

Game gameFrom(Stmt& s) {
  return {s.text(0), s.text(1), s.text(2), s.text(3), s.text(4), s.text(5), s.text(6)};
}

std::optional<Game> gameNamedIn(Conn c, const std::string& cardname) {
  Stmt s(c, (std::string(kTuGameColumns) + "WHERE cardname = ?").c_str());
  s.bind(cardname);
  if (!s.row()) return std::nullopt;
  return gameFrom(s);
}

// Odd fen are refused, not rounded: 3000 finds the package priced 30, but 3050 finds none,
// although 3050 / 100 is also 30.
std::optional<DataProduct> dataProductPricedIn(Conn c, int64_t fen) {
  if (fen <= 0 || fen % 100 != 0) return std::nullopt;
  Stmt s(c, "SELECT id, name, money FROM tu_data_products WHERE money = ?");
  s.bind(fen / 100);
  if (!s.row()) return std::nullopt;
  return DataProduct{s.text(0), s.text(1), s.integer(2)};
}

bool recordIn(Conn c, const OrderRecord& order, const char* kind, const std::string& product, int64_t quantity,
              int64_t now) {
  // The amount stored is orderAmount, the figure the callbacks calculate with. A second record for
  // the same order fails on the primary key and returns false.
  return Stmt(c,
              "INSERT INTO tu_records(order_id, mobile, kind, account, product, quantity, amount, paid_at) "
              "VALUES(?,?,?,?,?,?,?,?)")
      .bind(order.orderId)
      .bind(order.mobile)
      .bind(kind)
      .bind(order.orderDesc)
      .bind(product)
      .bind(quantity)
      .bind(order.orderAmount)
      .bind(now)
      .run();
}

// One whole number of a quantity segment.
std::optional<int64_t> tuWhole(const std::string& text) {
  // This check must come first, since std::stoll throws on text without a number.
  if (!isDigits(text, 1, 9)) return std::nullopt;
  return std::stoll(text);
}

}  // namespace

// A pervalue of "0.95" gives 95 fen; whole fen let an order be tested for an exact multiple.
std::optional<int64_t> gameUnitFen(const Game& game) {
  return parseYuanText(game.pervalue);
}

// Tries each comma-separated segment until one fits: with "10,50,100", 50 fits the second and 20
// fits none. A segment that is not a number gives nullopt, which equals no quantity, so it is
// passed over.
bool gameSells(const Game& game, int64_t quantity) {
  if (quantity <= 0) return false;
  size_t start = 0;
  for (;;) {
    const size_t comma = game.amounts.find(',', start);
    const std::string segment =
        game.amounts.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    const size_t dash = segment.find('-');
    if (dash == std::string::npos) {
      if (tuWhole(segment) == quantity) return true;
    } else {
      // min and max make the direction irrelevant: "100-1" sells 1, 7 and 100 just as "1-100"
      // does.
      auto a = tuWhole(segment.substr(0, dash)), b = tuWhole(segment.substr(dash + 1));
      if (a && b && quantity >= std::min(*a, *b) && quantity <= std::max(*a, *b)) return true;
    }
    if (comma == std::string::npos) return false;
    start = comma + 1;
  }
}

TopUpStore::TopUpStore(SandboxDb& db) : db_(db) {}

bool TopUpStore::migrate(std::string* error) {
  if (!db_.exec(kTopUpSchema, error)) return false;
  return db_.transaction([&](Conn c) {
    // Runs on from types to games, which get 0 to 1 and 2 to 5. Only the order within each table
    // matters.
    int ord = 0;
    for (const auto& t : kTuSeedTypes)
      if (!Stmt(c, "INSERT OR IGNORE INTO tu_game_types(cardid, cardname, proare, ord) VALUES(?,?,?,?)")
               .bind(t.cardid)
               .bind(t.cardname)
               .bind(t.proare)
               .bind(ord++)
               .run())
        return false;
    for (const auto& g : kTuSeedGames)
      if (!Stmt(c,
                "INSERT OR IGNORE INTO tu_games(cardid, type_id, cardname, othername, pervalue, accountdesc, "
                "amounts, ord) VALUES(?,?,?,?,?,?,?,?)")
               .bind(g.cardid)
               .bind(g.typeId)
               .bind(g.cardname)
               .bind(g.othername)
               .bind(g.pervalue)
               .bind(g.accountdesc)
               .bind(g.amounts)
               .bind(ord++)
               .run())
        return false;
    // A package whose price is already in the table is skipped without an error too, because money
    // is UNIQUE.
    for (const auto& d : kTuSeedData)
      if (!Stmt(c, "INSERT OR IGNORE INTO tu_data_products(id, name, money) VALUES(?,?,?)")
               .bind(d.id)
               .bind(d.name)
               .bind(d.money)
               .run())
        return false;
    return true;
  });
}

const std::vector<int64_t>& TopUpStore::phoneFaceValues() {
  // Built on first use and kept until the program ends, so the returned reference stays valid.
  static const std::vector<int64_t> values = {10, 20, 30, 50, 100, 200, 300, 500};
  return values;
}

void TopUpStore::fulfilOrdersOf(PaymentStore& payments) {
  // The amount was checked when the order was made; it is checked again here, where the record
  // is written, so that a payment never delivers what its amount does not buy.
  payments.setFulfilment(kPhoneTopUpMerchant, [](Conn c, const OrderRecord& o, int64_t now) {
    const auto& faces = phoneFaceValues();
    // The remainder is tested because the division drops it: 5050 fen would otherwise pass as 50
    // yuan. 4000 fen is refused because 40 is not a face value.
    if (!isMobile(o.orderDesc) || o.orderAmount % 100 != 0 ||
        std::find(faces.begin(), faces.end(), o.orderAmount / 100) == faces.end())
      return false;
    return recordIn(c, o, kPhoneKind, "话费", o.orderAmount / 100, now);
  });
  // QQ coins: one coin a yuan.
  payments.setFulfilment(kQqCoinMerchant, [](Conn c, const OrderRecord& o, int64_t now) {
    return recordIn(c, o, kQqKind, "Q币", o.orderAmount / 100, now);
  });
  // Game cards: the remark names the game; the amount is a quantity it sells times its price.
  payments.setFulfilment(kGameCardMerchant, [](Conn c, const OrderRecord& o, int64_t now) {
    auto game = gameNamedIn(c, o.orderRemark);
    auto unit = game ? gameUnitFen(*game) : std::nullopt;
    // The tests run left to right, so a missing game or a zero price stops before the division. At
    // 95 fen a unit, 4750 fen is 50 units, which "1-100" allows; 1000 fen leaves a remainder of 50
    // and is refused.
    if (!unit || *unit <= 0 || o.orderAmount % *unit != 0 || !gameSells(*game, o.orderAmount / *unit))
      return false;
    return recordIn(c, o, kGameKind, game->cardid, o.orderAmount / *unit, now);
  });
  payments.setFulfilment(kDataTopUpMerchant, [](Conn c, const OrderRecord& o, int64_t now) {
    // The price alone picks the package: 3000 fen finds the one priced 30 yuan, recorded by name
    // with a quantity of 1.
    auto product = dataProductPricedIn(c, o.orderAmount);
    if (!product || !isMobile(o.orderDesc)) return false;
    return recordIn(c, o, kDataKind, product->name, 1, now);
  });
  // Points for the payer's own account, credited in the same transaction.
  payments.setFulfilment(kPointsMerchant, [](Conn c, const OrderRecord& o, int64_t now) {
    if (o.orderDesc != o.mobile || o.orderAmount <= 0) return false;
    // An id of 14 or more characters supplies its first eight and next six as two fields of the
    // move; a shorter one leaves both empty. Without the length test, substr(8, 6) would throw on
    // an id of fewer than eight characters. As for the points, 1000 fen gives 10000 hundredths,
    // which is 100 points.
    const bool stamped = o.orderId.size() >= 14;
    PointMove move{"积分充值", "01", o.orderAmount * kPointsPerFen, 0, stamped ? o.orderId.substr(0, 8) : "",
                   stamped ? o.orderId.substr(8, 6) : "", "2"};
    // The record is written first: if the order already has one, the insert fails and && keeps the
    // points from being credited twice.
    return recordIn(c, o, kPointsKind, "积分", o.orderAmount * kPointsPerFen, now) &&
           PointsStore::creditIn(c, o.mobile, std::move(move));
  });
}

std::vector<GameType> TopUpStore::gameTypes() {
  return db_.locked([&](Conn c) {
    std::vector<GameType> out;
    Stmt s(c, "SELECT cardid, cardname, proare FROM tu_game_types ORDER BY ord");
    while (s.row()) out.push_back({s.text(0), s.text(1), s.text(2)});
    return out;
  });
}

std::vector<Game> TopUpStore::games(const std::string& typeId) {
  return db_.locked([&](Conn c) {
    std::vector<Game> out;
    Stmt s(c, (std::string(kTuGameColumns) + "WHERE type_id = ? ORDER BY ord").c_str());
    s.bind(typeId);
    while (s.row()) out.push_back(gameFrom(s));
    return out;
  });
}

std::optional<Game> TopUpStore::gameNamed(const std::string& cardname) {
  return db_.locked([&](Conn c) { return gameNamedIn(c, cardname); });
}

std::vector<DataProduct> TopUpStore::dataProducts() {
  return db_.locked([&](Conn c) {
    std::vector<DataProduct> out;
    Stmt s(c, "SELECT id, name, money FROM tu_data_products ORDER BY money");
    while (s.row()) out.push_back({s.text(0), s.text(1), s.integer(2)});
    return out;
  });
}

// Takes fen, as orders do, although DataProduct::money is in yuan.
std::optional<DataProduct> TopUpStore::dataProductPriced(int64_t fen) {
  return db_.locked([&](Conn c) { return dataProductPricedIn(c, fen); });
}

std::vector<TopUpRecord> TopUpStore::records(const std::string& mobile, const std::string& kind, int page,
                                             int pageSize) {
  return db_.locked([&](Conn c) {
    std::vector<TopUpRecord> out;
    // order_id settles the order of records paid in the same second, so they do not change places
    // between pages.
    Stmt s(c,
           "SELECT order_id, kind, account, product, quantity, amount, paid_at FROM tu_records WHERE mobile = ? "
           "AND kind = ? ORDER BY paid_at DESC, order_id DESC LIMIT ? OFFSET ?");
    // Page 2 with 10 a page skips 20 rows. The cast widens page first, so the product is not
    // computed in int, where it could overflow.
    s.bind(mobile).bind(kind).bind(pageSize).bind(static_cast<int64_t>(page) * pageSize);
    while (s.row())
      out.push_back({s.text(0), s.text(1), s.text(2), s.text(3), s.integer(4), s.integer(5), s.integer(6)});
    return out;
  });
}

size_t TopUpStore::recordCount(const std::string& mobile, const std::string& kind) {
  return db_.locked([&](Conn c) {
    // Filters just as records does, so the count is the total its pages are cut from.
    Stmt s(c, "SELECT COUNT(*) FROM tu_records WHERE mobile = ? AND kind = ?");
    s.bind(mobile).bind(kind);
    return s.row() ? static_cast<size_t>(s.integer(0)) : size_t{0};
  });
}

}  // namespace lumo::sandbox
