/*
 * Keeps the catalogue, the staged purchases and the issued goods of two shops in SQLite tables.
 * migrate has to run first, as it creates and seeds the tables; fulfilOrdersOf then hooks the two
 * issuing functions into the payment store. stage records what an order is to buy. When that order
 * is paid, the hook reads the staged row back, checks it against order and product, writes the
 * goods and deletes the row. The query methods read under the database lock, while the issuing
 * functions use the connection the payment hands them.
 */
#include "sim/sandbox/store/GiftCardStore.h"

#include "platform/crypto/Crypto.h"
#include "sim/sandbox/SandboxCrypto.h"

namespace lumo::sandbox {

namespace {

// Both shops share gc_staged, keyed by order id, but their issued goods go to separate tables. The
// primary key on biz_track_no holds an order to one purchase row or one voucher, and the CHECK on
// stock backs up the guard in issueGiftCardsIn. Cards have rows of their own because one purchase
// can hold several.
constexpr const char* kGiftSchema = R"(
CREATE TABLE IF NOT EXISTS gc_products(
  code TEXT NOT NULL, card_id TEXT NOT NULL, name TEXT NOT NULL, amounts TEXT NOT NULL,
  price_text TEXT NOT NULL, price_fen INTEGER NOT NULL, stock INTEGER NOT NULL CHECK(stock >= 0),
  PRIMARY KEY(code, card_id));
CREATE TABLE IF NOT EXISTS gc_staged(
  order_id TEXT PRIMARY KEY, mobile TEXT NOT NULL, code TEXT NOT NULL, card_id TEXT NOT NULL,
  quantity INTEGER NOT NULL, ysdate TEXT NOT NULL, ystime TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS gc_purchases(
  biz_track_no TEXT PRIMARY KEY, mobile TEXT NOT NULL, code TEXT NOT NULL, card_id TEXT NOT NULL,
  card_name TEXT NOT NULL, quantity INTEGER NOT NULL, amount INTEGER NOT NULL, ysdate TEXT NOT NULL,
  ystime TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS gc_cards(
  card_no TEXT PRIMARY KEY, biz_track_no TEXT NOT NULL, password TEXT NOT NULL, expire_time TEXT NOT NULL,
  seq INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS vc_products(
  product_no TEXT PRIMARY KEY, product_type TEXT NOT NULL, name TEXT NOT NULL, unit_text TEXT NOT NULL,
  unit_fen INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS vc_vouchers(
  biz_track_no TEXT PRIMARY KEY, mobile TEXT NOT NULL, product_no TEXT NOT NULL, product_type TEXT NOT NULL,
  amount INTEGER NOT NULL, card_no TEXT NOT NULL UNIQUE, card_pass TEXT NOT NULL, ysdate TEXT NOT NULL,
  ystime TEXT NOT NULL);
)";

// priceFen is what an order is checked against and priceText is the same price as text, so change
// them together: "1,000.50" goes with 100050. amounts has to keep the form giftAmountRange reads.
struct GcSeedProduct {
  const char* code;
  const char* cardId;
  const char* name;
  const char* amounts;
  const char* priceText;
  int64_t priceFen;
  int64_t stock;
};
// Prices in yuan may group by ","; every fraction counts.
constexpr GcSeedProduct kGcSeedProducts[] = {
    {"6523", "101", "京东E卡100元", "1-10", "98.50", 9850, 50},
    {"6523", "102", "京东E卡1000元", "1-5", "1,000.50", 100050, 10},
    {"6523", "103", "京东E卡50元", "1-10", "49.90", 4990, 3},
    {"6522", "201", "苏宁电子礼品卡100元", "1-10", "99.00", 9900, 50},
    {"6520", "301", "携程任我行200元", "1-5", "198.00", 19800, 20},
    {"6521", "401", "携程任我游500元", "1-5", "495.00", 49500, 20},
    {"6505", "501", "国美红券100元", "1-20", "97.00", 9700, 50},
    {"6503", "601", "1号店礼品卡100元", "1-10", "96.50", 9650, 50},
    {"zhongliang", "701", "中粮我买卡100元", "1-10", "95.00", 9500, 50},
    {"weipinhui", "801", "唯品会礼品卡100元", "1-10", "97.50", 9750, 50},
};

// issueVoucherIn compares unitFen with the order's amount; unitText is the same price in yuan, so
// "49.5" goes with 4950.
struct GcSeedVoucher {
  const char* productNo;
  const char* type;
  const char* name;
  const char* unitText;
  int64_t unitFen;
};
constexpr GcSeedVoucher kGcSeedVouchers[] = {
    {"JD0050", "JD", "京东电子券50元", "49.5", 4950},   {"JD0100", "JD", "京东电子券100元", "99", 9900},
    {"TC0020", "TC", "天猫购物券20元", "19.9", 1990},   {"YHD0030", "YHD", "1号店电子券30元", "29.5", 2950},
    {"CT0100", "CTRIP", "携程电子券100元", "98", 9800},
};

// Cards stay valid three years from the day they were bought ("yyyy-MM-dd").
std::string gcExpiry(const std::string& ysdate) {
  // Turns "20240315" into "2027-03-15". Text of another length gives an empty expiry, which a NOT
  // NULL column still accepts. The year must be digits, because stoi throws on text that holds no
  // number.
  if (ysdate.size() != 8) return {};
  return std::to_string(std::stoi(ysdate.substr(0, 4)) + 3) + "-" + ysdate.substr(4, 2) + "-" +
         ysdate.substr(6, 2);
}

// Voucher passwords: letters and digits.
std::string gcVoucherPassword() {
  // Letters and digits alternate, so the password is twelve characters long: six pairs such as
  // "K4".
  std::string out;
  const std::string letters = randomUpperLetters(6), digits = randomDigits(6);
  for (size_t i = 0; i < 6; ++i) {
    out.push_back(letters[i]);
    out.push_back(digits[i]);
  }
  return out;
}

// Runs on the payment's connection for both issuing functions. No row means that nothing was
// staged or that the order was already issued, since issuing deletes the row; both callers refuse
// the order then.
std::optional<GiftStaged> gcStagedIn(Conn c, const std::string& orderId) {
  Stmt s(c, "SELECT mobile, code, card_id, quantity, ysdate, ystime FROM gc_staged WHERE order_id = ?");
  s.bind(orderId);
  if (!s.row()) return std::nullopt;
  return GiftStaged{orderId, s.text(0), s.text(1), s.text(2), s.integer(3), s.text(4), s.text(5)};
}

// Columns are read by position into an aggregate, so the column list of kGcProductSelect, these
// indexes and the field order of GiftProduct must change together.
GiftProduct gcProductFrom(Stmt& s) {
  return {s.text(0), s.text(1), s.text(2), s.text(3), s.text(4), s.integer(5), s.integer(6)};
}

// Stops before WHERE, so each query adds its whole condition.
constexpr const char* kGcProductSelect =
    "SELECT code, card_id, name, amounts, price_text, price_fen, stock FROM gc_products";
// Already filters by mobile: appended text must start with AND, and mobile is the first value to
// bind. This keeps both purchase lookups within one user's rows.
constexpr const char* kGcPurchaseSelect =
    "SELECT biz_track_no, mobile, code, card_id, card_name, quantity, amount, ysdate, ystime FROM "
    "gc_purchases "
    "WHERE mobile = ? ";
constexpr const char* kGcVoucherProductSelect =
    "SELECT product_no, product_type, name, unit_text, unit_fen FROM vc_products WHERE ";

GiftPurchase gcPurchaseFrom(Stmt& s) {
  return {s.text(0),    s.text(1),    s.text(2), s.text(3), s.text(4),
          s.integer(5), s.integer(6), s.text(7), s.text(8)};
}

VoucherProduct gcVoucherProductFrom(Stmt& s) {
  return {s.text(0), s.text(1), s.text(2), s.text(3), s.integer(4)};
}

}  // namespace

// Splits at the first dash and takes nothing but digits on either side: "1-10" gives {1, 10},
// while "-5", "1-2-3" and "1 - 10" give nullopt. The numbers come back as written, without a check
// of which is larger.
std::optional<std::pair<int64_t, int64_t>> giftAmountRange(const std::string& amounts) {
  const size_t dash = amounts.find('-');
  if (dash == std::string::npos) return std::nullopt;
  const auto number = [](const std::string& t) -> std::optional<int64_t> {
    // The limit of six digits keeps stoll far from overflow, and the digit test keeps out signs,
    // blanks and text on which it would throw.
    if (t.empty() || t.size() > 6 || t.find_first_not_of("0123456789") != std::string::npos)
      return std::nullopt;
    return std::stoll(t);
  };
  auto low = number(amounts.substr(0, dash)), high = number(amounts.substr(dash + 1));
  if (!low || !high) return std::nullopt;
  return std::pair{*low, *high};
}

GiftCardStore::GiftCardStore(SandboxDb& db) : db_(db) {}

// Can be repeated on a database in use. INSERT OR IGNORE leaves a row whose key exists as it is,
// so a new seed entry reaches an old database, but a changed price or name of an existing entry
// does not.
bool GiftCardStore::migrate(std::string* error) {
  if (!db_.exec(kGiftSchema, error)) return false;
  return db_.transaction([&](Conn c) {
    for (const auto& p : kGcSeedProducts)
      if (!Stmt(c,
                "INSERT OR IGNORE INTO gc_products(code, card_id, name, amounts, price_text, price_fen, "
                "stock) "
                "VALUES(?,?,?,?,?,?,?)")
               .bind(p.code)
               .bind(p.cardId)
               .bind(p.name)
               .bind(p.amounts)
               .bind(p.priceText)
               .bind(p.priceFen)
               .bind(p.stock)
               .run())
        return false;
    for (const auto& v : kGcSeedVouchers)
      if (!Stmt(c,
                "INSERT OR IGNORE INTO vc_products(product_no, product_type, name, unit_text, unit_fen) "
                "VALUES(?,?,?,?,?)")
               .bind(v.productNo)
               .bind(v.type)
               .bind(v.name)
               .bind(v.unitText)
               .bind(v.unitFen)
               .run())
        return false;
    return true;
  });
}

// The merchant number selects the issuing function. The lambdas capture nothing and write through
// the connection they are given, so the goods are part of the payment's transaction and the hooks
// don't depend on this object's lifetime.
void GiftCardStore::fulfilOrdersOf(PaymentStore& payments) {
  payments.setFulfilment(kGiftShopMerchant, [](Conn c, const OrderRecord& order, int64_t) {
    return issueGiftCardsIn(c, order);
  });
  payments.setFulfilment(kVoucherShopMerchant,
                         [](Conn c, const OrderRecord& order, int64_t) { return issueVoucherIn(c, order); });
}

// An unknown kind gives an empty list, and a sold-out product stays listed with stock 0. card_id
// is text, so the sorting is by characters.
std::vector<GiftProduct> GiftCardStore::products(const std::string& code) {
  return db_.locked([&](Conn c) {
    std::vector<GiftProduct> out;
    Stmt s(c, (std::string(kGcProductSelect) + " WHERE code = ? ORDER BY card_id").c_str());
    s.bind(code);
    while (s.row()) out.push_back(gcProductFrom(s));
    return out;
  });
}

std::optional<GiftProduct> GiftCardStore::product(const std::string& code, const std::string& cardId) {
  return db_.locked([&](Conn c) -> std::optional<GiftProduct> {
    Stmt s(c, (std::string(kGcProductSelect) + " WHERE code = ? AND card_id = ?").c_str());
    s.bind(code).bind(cardId);
    if (!s.row()) return std::nullopt;
    return gcProductFrom(s);
  });
}

// Stock isn't looked at, so a kind that is sold out is still known.
bool GiftCardStore::knowsKind(const std::string& code) {
  return db_.locked([&](Conn c) {
    Stmt s(c, "SELECT 1 FROM gc_products WHERE code = ? LIMIT 1");
    s.bind(code);
    return s.row();
  });
}

// Checks and reserves nothing. Price and stock are compared when the order is paid, so other
// purchases may take the stock in between.
bool GiftCardStore::stage(const GiftStaged& g) {
  return db_.locked([&](Conn c) {
    return Stmt(c,
                "INSERT OR REPLACE INTO gc_staged(order_id, mobile, code, card_id, quantity, ysdate, ystime) "
                "VALUES(?,?,?,?,?,?,?)")
        .bind(g.orderId)
        .bind(g.mobile)
        .bind(g.code)
        .bind(g.cardId)
        .bind(g.quantity)
        .bind(g.date)
        .bind(g.time)
        .run();
  });
}

// Checks, takes the stock, records the purchase, makes the cards and then clears the staged row. A
// late step can fail after earlier ones have written, so the caller must roll the transaction back
// on false.
bool GiftCardStore::issueGiftCardsIn(Conn c, const OrderRecord& order) {
  auto staged = gcStagedIn(c, order.orderId);
  // A quantity of zero or less would pass the stock test below, and a negative one would turn the
  // subtraction from the stock into an addition.
  if (!staged || staged->mobile != order.mobile || staged->quantity <= 0) return false;
  Stmt p(c, "SELECT name, price_fen, stock FROM gc_products WHERE code = ? AND card_id = ?");
  p.bind(staged->code).bind(staged->cardId);
  if (!p.row()) return false;
  const std::string name = p.text(0);
  // Three of card "103" need an order of 4990 * 3 = 14970 fen and bring its seeded stock of 3 down
  // to 0, so the next purchase is refused. A price changed since staging no longer matches and is
  // refused too.
  const int64_t price = p.integer(1), stock = p.integer(2);
  // The price of what is bought now must be what the order charges.
  if (stock < staged->quantity || price * staged->quantity != order.orderAmount) return false;
  // An UPDATE that matches no row still succeeds, so the count of changed rows is what shows that
  // the stock was taken.
  if (!Stmt(c, "UPDATE gc_products SET stock = stock - ? WHERE code = ? AND card_id = ? AND stock >= ?")
           .bind(staged->quantity)
           .bind(staged->code)
           .bind(staged->cardId)
           .bind(staged->quantity)
           .run() ||
      changes(c) != 1)
    return false;
  // The order id serves as the serial number. Card name and amount are copied, so the record stays
  // as bought when the catalogue changes; date and time are the staged ones, which purchase()
  // later has to match.
  if (!Stmt(c,
            "INSERT INTO gc_purchases(biz_track_no, mobile, code, card_id, card_name, quantity, amount, "
            "ysdate, "
            "ystime) VALUES(?,?,?,?,?,?,?,?,?)")
           .bind(order.orderId)
           .bind(order.mobile)
           .bind(staged->code)
           .bind(staged->cardId)
           .bind(name)
           .bind(staged->quantity)
           .bind(order.orderAmount)
           .bind(staged->date)
           .bind(staged->time)
           .run())
    return false;
  // The cards of one purchase share an expiry, and seq counts from 0 so that cardsOf can list them
  // in the order made. A random number that is already taken breaks the primary key and fails the
  // whole issue.
  const std::string expiry = gcExpiry(staged->date);
  for (int64_t i = 0; i < staged->quantity; ++i)
    if (!Stmt(c, "INSERT INTO gc_cards(card_no, biz_track_no, password, expire_time, seq) VALUES(?,?,?,?,?)")
             .bind("88" + randomDigits(14))
             .bind(order.orderId)
             .bind(randomDigits(8))
             .bind(expiry)
             .bind(i)
             .run())
      return false;
  return Stmt(c, "DELETE FROM gc_staged WHERE order_id = ?").bind(order.orderId).run();
}

// The order itself names the goods here: orderDesc is the product number and orderRemark the
// product type. The staged row ties the order to its user and supplies date and time; its quantity
// isn't read, as an order gives one voucher.
bool GiftCardStore::issueVoucherIn(Conn c, const OrderRecord& order) {
  auto staged = gcStagedIn(c, order.orderId);
  if (!staged || staged->mobile != order.mobile) return false;
  Stmt p(c, "SELECT product_type, unit_fen FROM vc_products WHERE product_no = ?");
  p.bind(order.orderDesc);
  // An order for "JD0050" must carry the type "JD" and charge exactly 4950 fen.
  if (!p.row() || p.text(0) != order.orderRemark || p.integer(1) != order.orderAmount) return false;
  // The password is stored in base64, sixteen characters for its twelve, and vouchers() returns it
  // in that form. The staged row is deleted only after the insert has succeeded.
  return Stmt(c,
              "INSERT INTO vc_vouchers(biz_track_no, mobile, product_no, product_type, amount, card_no, "
              "card_pass, "
              "ysdate, ystime) VALUES(?,?,?,?,?,?,?,?,?)")
             .bind(order.orderId)
             .bind(order.mobile)
             .bind(order.orderDesc)
             .bind(order.orderRemark)
             .bind(order.orderAmount)
             .bind("66" + randomDigits(14))
             .bind(platform::crypto::base64Encode(gcVoucherPassword()))
             .bind(staged->date)
             .bind(staged->time)
             .run() &&
         Stmt(c, "DELETE FROM gc_staged WHERE order_id = ?").bind(order.orderId).run();
}

// Dates are compared as text, which follows the calendar because yyyyMMdd has a fixed width. The
// newest come first, and the serial settles ties within a second.
std::vector<GiftPurchase> GiftCardStore::purchases(const std::string& mobile, const std::string& code,
                                                   const std::string& fromDate, const std::string& toDate) {
  return db_.locked([&](Conn c) {
    std::vector<GiftPurchase> out;
    Stmt s(
        c,
        (std::string(kGcPurchaseSelect) +
         "AND code = ? AND ysdate >= ? AND ysdate <= ? ORDER BY ysdate DESC, ystime DESC, biz_track_no DESC")
            .c_str());
    s.bind(mobile).bind(code).bind(fromDate).bind(toDate);
    while (s.row()) out.push_back(gcPurchaseFrom(s));
    return out;
  });
}

std::optional<GiftPurchase> GiftCardStore::purchase(const std::string& mobile, const std::string& bizTrackNo,
                                                    const std::string& ysdate, const std::string& ystime) {
  return db_.locked([&](Conn c) -> std::optional<GiftPurchase> {
    Stmt s(c,
           (std::string(kGcPurchaseSelect) + "AND biz_track_no = ? AND ysdate = ? AND ystime = ?").c_str());
    s.bind(mobile).bind(bizTrackNo).bind(ysdate).bind(ystime);
    if (!s.row()) return std::nullopt;
    return gcPurchaseFrom(s);
  });
}

// Searches by serial alone, without the user, so whose purchase it is has to be settled before,
// for instance through purchase().
std::vector<GiftCardIssued> GiftCardStore::cardsOf(const std::string& bizTrackNo) {
  return db_.locked([&](Conn c) {
    std::vector<GiftCardIssued> out;
    Stmt s(c, "SELECT card_no, password, expire_time FROM gc_cards WHERE biz_track_no = ? ORDER BY seq");
    s.bind(bizTrackNo);
    while (s.row()) out.push_back({s.text(0), s.text(1), s.text(2)});
    return out;
  });
}

std::vector<VoucherProduct> GiftCardStore::voucherProducts(const std::string& productType) {
  return db_.locked([&](Conn c) {
    std::vector<VoucherProduct> out;
    Stmt s(c, (std::string(kGcVoucherProductSelect) + "product_type = ? ORDER BY product_no").c_str());
    s.bind(productType);
    while (s.row()) out.push_back(gcVoucherProductFrom(s));
    return out;
  });
}

std::optional<VoucherProduct> GiftCardStore::voucherProduct(const std::string& productNo) {
  return db_.locked([&](Conn c) -> std::optional<VoucherProduct> {
    Stmt s(c, (std::string(kGcVoucherProductSelect) + "product_no = ?").c_str());
    s.bind(productNo);
    if (!s.row()) return std::nullopt;
    return gcVoucherProductFrom(s);
  });
}

// The SELECT names card_no and card_pass before amount, unlike the table, because the rows fill
// VoucherIssued by position.
std::vector<VoucherIssued> GiftCardStore::vouchers(const std::string& mobile, const std::string& productType,
                                                   const std::string& fromDate, const std::string& toDate) {
  return db_.locked([&](Conn c) {
    std::vector<VoucherIssued> out;
    Stmt s(
        c,
        "SELECT biz_track_no, mobile, product_no, product_type, card_no, card_pass, amount, ysdate, ystime "
        "FROM vc_vouchers WHERE mobile = ? AND product_type = ? AND ysdate >= ? AND ysdate <= ? "
        "ORDER BY ysdate DESC, ystime DESC, biz_track_no DESC");
    s.bind(mobile).bind(productType).bind(fromDate).bind(toDate);
    while (s.row())
      out.push_back({s.text(0), s.text(1), s.text(2), s.text(3), s.text(4), s.text(5), s.integer(6),
                     s.text(7), s.text(8)});
    return out;
  });
}

}  // namespace lumo::sandbox
