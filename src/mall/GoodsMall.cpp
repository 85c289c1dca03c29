#include "mall/GoodsMall.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "foundation/records/ModelRQOrder.h"
#include "foundation/services/Utilities.h"
#include "platform/net/HttpClient.h"

namespace lumo {

using platform::Value;

int64_t GoodsTexts::integerValue(const Value& v) {
  if (v.isInt()) return v.asInt();
  // A value too large for 64 bits saturates: read as 0 a price would drop out of the order's amount.
  if (v.isReal()) {
    const double d = v.asReal();
    if (std::isnan(d)) return 0;
    if (std::fabs(d) > 9e18) return d < 0 ? INT64_MIN : INT64_MAX;
    return static_cast<int64_t>(d);
  }
  if (!v.isString()) return 0;
  return lumo::integerValue(v.asString());
}

double GoodsTexts::decimalValue(const Value& v) {
  if (v.isNumber()) return v.asReal();
  if (!v.isString()) return 0;
  // Only the matched number is read (no "inf", "nan" or hexadecimal); one too large to hold is 0.
  const double d = std::strtod(std::string(leadingDecimalNumber(v.asString())).c_str(), nullptr);
  return std::isfinite(d) ? d : 0;
}

std::string GoodsTexts::typeString(const Value& type) {
  switch (integerValue(type)) {
    case 1:
      return "日用品";
    case 2:
      return "大宗物品";
    case 3:
      return "其他";
    default:
      return "未知";
  }
}

std::string GoodsTexts::priceText(const Value& priceFen) {
  char text[400];  // "%0.2f" of the largest double fits
  std::snprintf(text, sizeof text, "￥%0.2f元", decimalValue(priceFen) / 100.0);
  return text;
}

std::string GoodsTexts::pictureUrl(const std::string& serviceBase, const Value& id) {
  // The id comes from the server: escaped, it cannot add parameters of its own to the address.
  return serviceBase + "id=" + platform::net::HttpClient::urlEncode(id.asString()) + "&flag=0";
}

std::variant<int64_t, std::string> GoodsTexts::priceEntry(const std::string& typed) {
  // The leading decimal number of the text, read digit by digit (no floating point); what follows
  // it is ignored and a text without one gives 0.
  size_t i = typed.find_first_not_of(' ');
  if (i == std::string::npos) return int64_t{0};
  // A negative price would be sent as one: it is kept as 0, which the form refuses when sending.
  if (typed[i] == '-') return int64_t{0};
  if (typed[i] == '+') ++i;
  int64_t yuan = 0;
  bool digits = false, tooHigh = false;
  for (; i < typed.size() && typed[i] >= '0' && typed[i] <= '9'; ++i) {
    digits = true;
    if (!tooHigh) yuan = yuan * 10 + (typed[i] - '0');
    if (yuan * 100 > kMostPriceFen) tooHigh = true;
  }
  int64_t fen = 0;
  bool fractionAboveZero = false;
  if (i < typed.size() && typed[i] == '.') {
    ++i;
    for (int place = 0; i < typed.size() && typed[i] >= '0' && typed[i] <= '9'; ++i, ++place) {
      digits = true;
      const int d = typed[i] - '0';
      if (d != 0) fractionAboveZero = true;
      if (place < 2)
        fen = fen * 10 + d;
      else if (place == 2 && d >= 5)
        fen += 1;  // rounded to the nearest fen
      if (place == 0 && (i + 1 >= typed.size() || typed[i + 1] < '0' || typed[i + 1] > '9')) fen *= 10;
    }
  }
  if (!digits) return int64_t{0};
  if (tooHigh || (yuan * 100 == kMostPriceFen && fractionAboveZero)) return std::string(kPriceTooHigh);
  return yuan * 100 + fen;
}

bool GoodsTexts::fillHandOff(ModelRQOrder& order, const std::string& mobileNo, const std::string& sellerPhone,
                             int64_t amountFen, const std::string& orderNo) {
  // The order record's amounts travel as signed 32-bit fen; a total of no fen or less is no card payment.
  if (amountFen <= 0 || amountFen > INT32_MAX) return false;
  order.orderType = 1;
  order.mobileNo = mobileNo;
  order.merchantName = kPayName;
  order.merchantId = kPayMerchantId;
  order.productId = kPayProductId;
  order.orderAmount = amountFen;
  order.realAmount = amountFen;
  order.orderDesc = sellerPhone;
  order.orderRemark = kPayName;
  order.cardPayType = "01";
  order.c2corderid = orderNo;
  order.needHandsign = true;
  order.payTypeDics = Value::dict({{"0000000", "刷卡支付"}});
  return true;
}

void GoodsSelection::add(const Value& record) {
  for (auto& [r, count] : entries_)
    if (r == record) {
      count = std::to_string(GoodsTexts::integerValue(Value(count)) + 1);
      return;
    }
  entries_.emplace_back(record, "1");
}

void GoodsSelection::setCount(size_t i, double value) {
  if (i >= entries_.size()) return;  // a row no longer in the selection: reading it would crash
  if (!(value > 0)) {
    remove(i);
    return;
  }
  char text[32];
  // At most 10^9 pieces: a longer count text would read back as no whole number (0 pieces).
  std::snprintf(text, sizeof text, "%0.0f", std::min(value, 1e9));
  entries_[i].second = text;
}

void GoodsSelection::remove(size_t i) {
  // A row no longer in the selection: erasing past the end would corrupt memory.
  if (i < entries_.size()) entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
}

int64_t GoodsSelection::pieces() const {
  // Saturates instead of wrapping, as the amount does.
  int64_t n = 0;
  for (const auto& [record, count] : entries_)
    if (__builtin_add_overflow(n, GoodsTexts::integerValue(Value(count)), &n)) return INT64_MAX;
  return n;
}

int64_t GoodsSelection::amountFen() const {
  // Saturates instead of wrapping: an amount this large is refused before it is sent.
  int64_t fen = 0;
  for (const auto& [record, count] : entries_) {
    int64_t line = 0;
    if (__builtin_mul_overflow(GoodsTexts::integerValue(Value(count)),
                               GoodsTexts::integerValue(record["commodityprice"]), &line) ||
        __builtin_add_overflow(fen, line, &fen))
      return INT64_MAX;
  }
  return fen;
}

Value GoodsSelection::commodityList() const {
  // A value the record lacks leaves out only its own member.
  static const std::pair<const char*, const char*> kMembers[] = {{"commodityid", "id"},
                                                                 {"commodityname", "commodityname"},
                                                                 {"commoditytype", "commoditytype"},
                                                                 {"commoditydescri", "commoditydescri"},
                                                                 {"commodityprice", "commodityprice"}};
  Value list = Value::array();
  for (const auto& [record, count] : entries_) {
    Value line = Value::dict();
    for (const auto& [member, field] : kMembers)
      if (!record[field].isNull()) line[member] = record[field];
    line["count"] = count;
    list.mutableArray().push_back(std::move(line));
  }
  return list;
}

std::string GoodsSelection::commodityListText() const {
  return commodityList().toJsonString(true);
}

}  // namespace lumo
