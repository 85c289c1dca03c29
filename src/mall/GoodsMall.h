#pragma once
// What the goods mall screens work out without a screen: the goods record's texts (type, price,
// picture address), the buyer's selection shared by the shop lookup, the cart and the order
// screen (goods records with their counts, summed in 64 bits), the "commoditylist" it orders,
// the typed unit price of the add form, and the current order a goods order hands to payment.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/core/Value.h"

namespace lumo {

class ModelRQOrder;

class GoodsTexts {
 public:
  static constexpr const char* kPriceTooHigh = "商品单价不得高于20000.0元";
  static constexpr const char* kAmountTooLarge = "订单金额超出上限";
  static constexpr const char* kAmountInvalid = "订单金额有误";
  static constexpr int64_t kMostPriceFen = 2000000;  // 20000.0 yuan
  static constexpr const char* kPayMerchantId = "0002000002";
  static constexpr const char* kPayProductId = "0000000002";
  static constexpr const char* kPayName = "商品支付";

  // The leading whole number of a value: a number's integer part, a text's leading digits (blanks
  // skipped, an optional sign; none gives 0); one beyond 64 bits gives the nearest 64-bit bound.
  static int64_t integerValue(const platform::Value& v);
  // The leading decimal number of a value: a number as it is, a text's leading decimal number
  // (blanks skipped, an optional sign, a fraction and an exponent; none gives 0).
  static double decimalValue(const platform::Value& v);
  // "日用品", "大宗物品", "其他" for 1, 2, 3; "未知" otherwise.
  static std::string typeString(const platform::Value& type);
  // "￥19.99元" for 1999 fen (the record's "commodityprice"), its decimal value divided by 100.
  static std::string priceText(const platform::Value& priceFen);
  // The goods picture: `serviceBase` (ending in "?") then "id=ID&flag=0", the id URL-escaped.
  static std::string pictureUrl(const std::string& serviceBase, const platform::Value& id);

  // A unit price typed in yuan, as whole fen: the text's leading decimal number rounded to the
  // nearest fen ("19.99" gives 1999, "1.235" 124, "12元" 1200); above 20000.0 yuan the refusal's
  // text. Text without a number, or a negative one, gives 0 (refused when the form is sent).
  static std::variant<int64_t, std::string> priceEntry(const std::string& typed);

  // Fills the current order for paying goods order `orderNo` of `sellerPhone` by card with the
  // buyer's signature: false (nothing changed) when `amountFen` does not fit the order record.
  static bool fillHandOff(ModelRQOrder& order, const std::string& mobileNo, const std::string& sellerPhone,
                          int64_t amountFen, const std::string& orderNo);
};

// The buyer's selection: goods records (equal records are one goods) with their counts as text,
// in the order they were first picked.
class GoodsSelection {
 public:
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const platform::Value& record(size_t i) const { return entries_.at(i).first; }
  const std::string& count(size_t i) const { return entries_.at(i).second; }

  // One more piece of `record`.
  void add(const platform::Value& record);
  // The count a stepper set: 0 or less removes the goods.
  void setCount(size_t i, double value);
  void remove(size_t i);
  void clear() { entries_.clear(); }

  // Sum of the counts, and of count x unit price in fen.
  int64_t pieces() const;
  int64_t amountFen() const;
  // The "commoditylist" of the order: one object per goods with its id, name, type, description,
  // unit price (as received) and count (text).
  platform::Value commodityList() const;
  std::string commodityListText() const;

 private:
  std::vector<std::pair<platform::Value, std::string>> entries_;
};

}  // namespace lumo
