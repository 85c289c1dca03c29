#pragma once
// The goods mall: one shop per user (made at the owner's first look at it), the goods on sale
// with their pictures, and goods orders with their lines. An order is placed in state 2, paid
// (3, with its pay date and time) inside the payment's own transaction, or cancelled (4) by its
// buyer while unpaid. Goods taken off sale stay on file, so old orders keep their pictures.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/sandbox/store/SandboxDb.h"

namespace lumo::sandbox {

inline constexpr int kGoodsOrderPlaced = 2;
inline constexpr int kGoodsOrderPaid = 3;
inline constexpr int kGoodsOrderCancelled = 4;

struct Shop {
  int64_t id = 0;
  std::string mobile;
  std::string name;
};

struct Goods {
  int64_t id = 0;
  int64_t shopId = 0;
  std::string name;
  int type = 1;
  int64_t priceFen = 0;
  std::string descri;
};

struct GoodsOrderLine {
  int64_t commodityId = 0;
  std::string name;
  int type = 1;
  std::string descri;
  int64_t priceFen = 0;
  int64_t count = 0;
};

struct GoodsOrder {
  std::string orderNo, buyer, seller;
  int64_t count = 0, amountFen = 0;
  int state = kGoodsOrderPlaced;
  std::string orderDate, orderTime, payDate, payTime;  // yyyyMMdd, HHmmss
};

class MallStore {
 public:
  explicit MallStore(SandboxDb& db);
  bool migrate(std::string* error);

  // The user's shop, made (named `defaultName`) when the user has none yet.
  Shop ownShop(const std::string& mobile, const std::string& defaultName);
  std::optional<Shop> shopOf(const std::string& mobile);
  bool renameShop(const std::string& mobile, const std::string& name);

  // Goods on sale in the shop, oldest first.
  std::vector<Goods> goods(int64_t shopId);
  std::optional<Goods> goodsOnSale(int64_t id);
  std::optional<int64_t> addGoods(const Goods& goods, const Bytes& jpeg);
  // The picture of any goods ever listed (also one taken off sale).
  std::optional<Bytes> picture(int64_t id);
  // Takes the goods off sale when it is in `mobile`'s shop; false otherwise.
  bool removeGoods(const std::string& mobile, int64_t id);

  // Places an order of the lines in state 2; its number.
  std::optional<std::string> placeOrder(const std::string& buyer, const std::string& seller,
                                        const std::vector<GoodsOrderLine>& lines, int64_t amountFen,
                                        const std::string& date, const std::string& time);
  // Orders bought (or, `asSeller`, sold) by `mobile`, newest first.
  std::vector<GoodsOrder> orders(const std::string& mobile, bool asSeller);
  std::optional<GoodsOrder> order(const std::string& orderNo);
  std::vector<GoodsOrderLine> lines(const std::string& orderNo);
  // The buyer cancels an unpaid order; false when it is not the buyer's or not in state 2.
  bool cancel(const std::string& orderNo, const std::string& buyer);
  // Paid inside a payment's transaction: true only when the order is `buyer`'s, in state 2, of
  // `amountFen` and sold by `seller`; it becomes 3 with the pay date and time.
  static bool payIn(Conn c, const std::string& orderNo, const std::string& buyer, const std::string& seller,
                    int64_t amountFen, const std::string& date, const std::string& time);

 private:
  static std::optional<Shop> shopIn(Conn c, const std::string& mobile);
  SandboxDb& db_;
};

}  // namespace lumo::sandbox
