/*
 * Runs the users' shops, their goods and the goods orders. An order keeps its own copy of each
 * line's name, type, description and price, so later changes to the goods do not reach it.
 * Cancelling and paying are single UPDATEs that name the state they leave, and the change count
 * tells whether the order matched; once one of them has succeeded, the other finds nothing to
 * change. Paying works on the caller's connection, so that it belongs to the payment's
 * transaction.
 */
#include "sim/sandbox/store/MallStore.h"

#include <cstdio>

namespace lumo::sandbox {

namespace {

// The unique mobile is what limits a user to one shop, and ownShop relies on it. An order's number
// may be NULL because placeOrder inserts the row before it can form the number; SQLite lets a
// unique column hold several NULLs.
const char* kMallSchema = R"SQL(
CREATE TABLE IF NOT EXISTS mall_shops(
  shop_id INTEGER PRIMARY KEY AUTOINCREMENT, mobile TEXT NOT NULL UNIQUE, name TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS mall_goods(
  goods_id INTEGER PRIMARY KEY AUTOINCREMENT, shop_id INTEGER NOT NULL, name TEXT NOT NULL, type INTEGER NOT NULL,
  price INTEGER NOT NULL, descri TEXT NOT NULL, picture BLOB NOT NULL, on_sale INTEGER NOT NULL DEFAULT 1);
CREATE INDEX IF NOT EXISTS mall_goods_by_shop ON mall_goods(shop_id, on_sale);
CREATE TABLE IF NOT EXISTS mall_orders(
  seq INTEGER PRIMARY KEY AUTOINCREMENT, order_no TEXT UNIQUE, buyer TEXT NOT NULL, seller TEXT NOT NULL,
  count INTEGER NOT NULL, amount INTEGER NOT NULL, state INTEGER NOT NULL, order_date TEXT NOT NULL,
  order_time TEXT NOT NULL, pay_date TEXT NOT NULL DEFAULT '', pay_time TEXT NOT NULL DEFAULT '');
CREATE INDEX IF NOT EXISTS mall_orders_by_buyer ON mall_orders(buyer);
CREATE INDEX IF NOT EXISTS mall_orders_by_seller ON mall_orders(seller);
CREATE TABLE IF NOT EXISTS mall_order_lines(
  order_no TEXT NOT NULL, line INTEGER NOT NULL, goods_id INTEGER NOT NULL, name TEXT NOT NULL, type INTEGER NOT NULL,
  descri TEXT NOT NULL, price INTEGER NOT NULL, count INTEGER NOT NULL, PRIMARY KEY(order_no, line));
)SQL";

// readGoods and readMallOrder read by position, so a column added or moved in these lists must be
// moved there too.
constexpr const char* kGoodsColumns = "goods_id, shop_id, name, type, price, descri";
constexpr const char* kMallOrderColumns =
    "order_no, buyer, seller, count, amount, state, order_date, order_time, pay_date, pay_time";

Goods readGoods(Stmt& s) {
  return {s.integer(0), s.integer(1), s.text(2), static_cast<int>(s.integer(3)), s.integer(4), s.text(5)};
}

GoodsOrder readMallOrder(Stmt& s) {
  GoodsOrder o;
  o.orderNo = s.text(0);
  o.buyer = s.text(1);
  o.seller = s.text(2);
  o.count = s.integer(3);
  o.amountFen = s.integer(4);
  o.state = static_cast<int>(s.integer(5));
  o.orderDate = s.text(6);
  o.orderTime = s.text(7);
  o.payDate = s.text(8);
  o.payTime = s.text(9);
  return o;
}

}  // namespace

MallStore::MallStore(SandboxDb& db) : db_(db) {}

bool MallStore::migrate(std::string* error) { return db_.exec(kMallSchema, error); }

// Takes the connection so that it can run inside a locked callback, as ownShop needs right after
// its insert.
std::optional<Shop> MallStore::shopIn(Conn c, const std::string& mobile) {
  Stmt s(c, "SELECT shop_id, mobile, name FROM mall_shops WHERE mobile = ?");
  s.bind(mobile);
  if (!s.row()) return std::nullopt;
  return Shop{s.integer(0), s.text(1), s.text(2)};
}

Shop MallStore::ownShop(const std::string& mobile, const std::string& defaultName) {
  return db_.locked([&](Conn c) {
    // With a shop already there the insert is ignored and its name stays, so the default name
    // counts only the first time. If no row can be read, the caller gets a Shop with id 0.
    Stmt(c, "INSERT OR IGNORE INTO mall_shops(mobile, name) VALUES(?, ?)").bind(mobile).bind(defaultName).run();
    return shopIn(c, mobile).value_or(Shop{});
  });
}

std::optional<Shop> MallStore::shopOf(const std::string& mobile) {
  return db_.locked([&](Conn c) { return shopIn(c, mobile); });
}

bool MallStore::renameShop(const std::string& mobile, const std::string& name) {
  return db_.locked([&](Conn c) {
    return Stmt(c, "UPDATE mall_shops SET name = ? WHERE mobile = ?").bind(name).bind(mobile).run() &&
           changes(c) == 1;
  });
}

std::vector<Goods> MallStore::goods(int64_t shopId) {
  return db_.locked([&](Conn c) {
    std::vector<Goods> out;
    // The picture is left out of the columns so that a listing does not load every image;
    // picture() fetches one by id.
    Stmt s(c, (std::string("SELECT ") + kGoodsColumns +
               " FROM mall_goods WHERE shop_id = ? AND on_sale = 1 ORDER BY goods_id")
                  .c_str());
    s.bind(shopId);
    while (s.row()) out.push_back(readGoods(s));
    return out;
  });
}

std::optional<Goods> MallStore::goodsOnSale(int64_t id) {
  return db_.locked([&](Conn c) -> std::optional<Goods> {
    Stmt s(c, (std::string("SELECT ") + kGoodsColumns + " FROM mall_goods WHERE goods_id = ? AND on_sale = 1").c_str());
    s.bind(id);
    if (!s.row()) return std::nullopt;
    return readGoods(s);
  });
}

std::optional<int64_t> MallStore::addGoods(const Goods& g, const Bytes& jpeg) {
  return db_.locked([&](Conn c) -> std::optional<int64_t> {
    // on_sale is not given, so the goods go on sale at once by the column's default.
    if (!Stmt(c, "INSERT INTO mall_goods(shop_id, name, type, price, descri, picture) VALUES(?,?,?,?,?,?)")
             .bind(g.shopId)
             .bind(g.name)
             .bind(g.type)
             .bind(g.priceFen)
             .bind(g.descri)
             .bind(jpeg)
             .run())
      return std::nullopt;
    // Read within the same callback, because a later insert on this connection would change it.
    return sqlite3_last_insert_rowid(c.db);
  });
}

std::optional<Bytes> MallStore::picture(int64_t id) {
  return db_.locked([&](Conn c) -> std::optional<Bytes> {
    Stmt s(c, "SELECT picture FROM mall_goods WHERE goods_id = ?");
    s.bind(id);
    if (!s.row()) return std::nullopt;
    return s.blob(0);
  });
}

bool MallStore::removeGoods(const std::string& mobile, int64_t id) {
  return db_.locked([&](Conn c) {
    // Ownership is checked in the statement itself: a user without a shop makes the subquery NULL,
    // which equals no shop_id. A second removal matches nothing and returns false, as on_sale is
    // already 0.
    return Stmt(c,
                "UPDATE mall_goods SET on_sale = 0 WHERE goods_id = ? AND on_sale = 1 AND shop_id = "
                "(SELECT shop_id FROM mall_shops WHERE mobile = ?)")
               .bind(id)
               .bind(mobile)
               .run() &&
           changes(c) == 1;
  });
}

std::optional<std::string> MallStore::placeOrder(const std::string& buyer, const std::string& seller,
                                                 const std::vector<GoodsOrderLine>& lines, int64_t amountFen,
                                                 const std::string& date, const std::string& time) {
  std::string orderNo;
  int64_t count = 0;
  // Counts pieces, not lines: two of one item and three of another give 5. The amount, in
  // contrast, is stored as passed and not summed from the lines.
  for (const auto& l : lines) count += l.count;
  bool ok = db_.transaction([&](Conn c) {
    if (!Stmt(c,
              "INSERT INTO mall_orders(buyer, seller, count, amount, state, order_date, order_time) "
              "VALUES(?,?,?,?,?,?,?)")
             .bind(buyer)
             .bind(seller)
             .bind(count)
             .bind(amountFen)
             .bind(kGoodsOrderPlaced)
             .bind(date)
             .bind(time)
             .run())
      return false;
    // Has to be taken before the line inserts, which set a new last rowid.
    const int64_t seq = sqlite3_last_insert_rowid(c.db);
    char number[32];
    // Date "20240105" and seq 42 give "G20240105000042". Seq 1000042 has the same six digits,
    // which is fine on another date; on the same date the unique column refuses the number and the
    // order fails.
    std::snprintf(number, sizeof number, "%06lld", static_cast<long long>(seq % 1000000));
    orderNo = "G" + date + number;
    if (!Stmt(c, "UPDATE mall_orders SET order_no = ? WHERE seq = ?").bind(orderNo).bind(seq).run()) return false;
    // Numbers the lines from 0 in the order given, which lines() sorts by to return them the same
    // way.
    int line = 0;
    for (const auto& l : lines)
      if (!Stmt(c,
                "INSERT INTO mall_order_lines(order_no, line, goods_id, name, type, descri, price, count) "
                "VALUES(?,?,?,?,?,?,?,?)")
               .bind(orderNo)
               .bind(line++)
               .bind(l.commodityId)
               .bind(l.name)
               .bind(l.type)
               .bind(l.descri)
               .bind(l.priceFen)
               .bind(l.count)
               .run())
        return false;
    return true;
  });
  // orderNo may already be filled when a later insert fails, so only the transaction's result
  // decides.
  if (!ok) return std::nullopt;
  return orderNo;
}

std::vector<GoodsOrder> MallStore::orders(const std::string& mobile, bool asSeller) {
  return db_.locked([&](Conn c) {
    std::vector<GoodsOrder> out;
    // The spliced column is one of two literals, and the mobile is bound. Sorting by seq gives the
    // order of placing, which the order numbers cannot, since their digits wrap.
    Stmt s(c, (std::string("SELECT ") + kMallOrderColumns + " FROM mall_orders WHERE " +
               (asSeller ? "seller" : "buyer") + " = ? ORDER BY seq DESC")
                  .c_str());
    s.bind(mobile);
    while (s.row()) out.push_back(readMallOrder(s));
    return out;
  });
}

std::optional<GoodsOrder> MallStore::order(const std::string& orderNo) {
  return db_.locked([&](Conn c) -> std::optional<GoodsOrder> {
    Stmt s(c, (std::string("SELECT ") + kMallOrderColumns + " FROM mall_orders WHERE order_no = ?").c_str());
    s.bind(orderNo);
    if (!s.row()) return std::nullopt;
    return readMallOrder(s);
  });
}

std::vector<GoodsOrderLine> MallStore::lines(const std::string& orderNo) {
  return db_.locked([&](Conn c) {
    std::vector<GoodsOrderLine> out;
    Stmt s(c,
           "SELECT goods_id, name, type, descri, price, count FROM mall_order_lines WHERE order_no = ? ORDER BY line");
    s.bind(orderNo);
    while (s.row())
      out.push_back({s.integer(0), s.text(1), static_cast<int>(s.integer(2)), s.text(3), s.integer(4), s.integer(5)});
    return out;
  });
}

bool MallStore::cancel(const std::string& orderNo, const std::string& buyer) {
  return db_.locked([&](Conn c) {
    // An order that is unknown, someone else's, paid or already cancelled matches no row, so all
    // these cases come back as the same false.
    return Stmt(c, "UPDATE mall_orders SET state = ? WHERE order_no = ? AND buyer = ? AND state = ?")
               .bind(kGoodsOrderCancelled)
               .bind(orderNo)
               .bind(buyer)
               .bind(kGoodsOrderPlaced)
               .run() &&
           changes(c) == 1;
  });
}

bool MallStore::payIn(Conn c, const std::string& orderNo, const std::string& buyer, const std::string& seller,
                      int64_t amountFen, const std::string& date, const std::string& time) {
  // Checking and paying in one statement leaves no gap between them. A different amount or seller
  // matches nothing, and a second payment finds state 3 instead of 2, so it returns false and
  // keeps the first pay date and time. False does not say which condition failed.
  return Stmt(c,
              "UPDATE mall_orders SET state = ?, pay_date = ?, pay_time = ? WHERE order_no = ? AND buyer = ? AND "
              "seller = ? AND amount = ? AND state = ?")
             .bind(kGoodsOrderPaid)
             .bind(date)
             .bind(time)
             .bind(orderNo)
             .bind(buyer)
             .bind(seller)
             .bind(amountFen)
             .bind(kGoodsOrderPlaced)
             .run() &&
         changes(c) == 1;
}

}  // namespace lumo::sandbox
