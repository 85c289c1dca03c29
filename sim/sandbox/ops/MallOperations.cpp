// Mall domain: the goods mall (gift packets register from their own file). Shops (one per
// verified user, made at its owner's first look), goods with their JPEG pictures, goods orders
// whose amount the sandbox works out from its own prices, their lists and detail, and the
// buyer's cancel. A card payment naming a goods order pays it inside the payment's own
// transaction (goodsOrderPayment). Refusals the screens show travel as the inner "code" and
// "value" of the JSON "data".
#include <algorithm>
#include <climits>
#include <nlohmann/json.hpp>

#include "platform/crypto/Crypto.h"
#include "platform/media/ImageCodec.h"
#include "sim/sandbox/ops/FieldChecks.h"
#include "sim/sandbox/ops/Operation.h"
#include "sim/sandbox/store/SandboxStore.h"

namespace lumo::sandbox {

using json = nlohmann::json;

namespace {

// Sent inside "data" by mallRefuse under a successful outer code; a refusal that must be the
// reply's own code is a codes::Code instead.
struct MallRefusal {
  const char* code;
  const char* value;
};
constexpr MallRefusal kMallNotVerified{"0101", "请先完成实名认证"};
constexpr MallRefusal kMallNoShop{"0102", "该用户尚未开通店铺"};
constexpr MallRefusal kMallNotYourShop{"0103", "只能在自己的店铺添加商品"};
constexpr MallRefusal kMallBadName{"0104", "商品名称不能为空且不超过10个字"};
constexpr MallRefusal kMallBadType{"0105", "商品类型错误"};
constexpr MallRefusal kMallBadPrice{"0106", "商品单价须在0.01元至20000.00元之间"};
constexpr MallRefusal kMallBadDescription{"0107", "请输入详细描述"};
constexpr MallRefusal kMallBadPicture{"0108", "商品图片须为不大于200×200的JPEG图片"};
constexpr MallRefusal kMallNotYourGoods{"0109", "商品不存在或不属于您的店铺"};
constexpr MallRefusal kMallOwnShop{"0110", "不能购买自己店铺的商品"};
constexpr MallRefusal kMallBadList{"0111", "商品信息有误，请重新选择"};
constexpr MallRefusal kMallGoodsGone{"0112", "商品已下架，请重新选择"};
constexpr MallRefusal kMallAmountDiffers{"0113", "订单金额不符，请重新下单"};
constexpr MallRefusal kMallTooMuch{"0114", "订单金额超出上限"};
constexpr MallRefusal kMallBadShopName{"0115", "店铺名称不能为空且不超过20个字"};
constexpr MallRefusal kMallNotBuyer{"0116", "买家信息不符"};
// These two are outer codes: updateOrder passes one to refuse(), and goodsOrderPayment returns the
// other to its caller.
constexpr codes::Code kMallCannotCancel{"0117", "只能取消待支付的订单"};
constexpr codes::Code kMallOrderCancelled{"0118", "订单已取消"};

// Prices and totals are whole fen throughout, so sums and comparisons are exact.
constexpr int64_t kMallMaxPriceFen = 2000000;  // 20000.00 yuan
constexpr int64_t kMallMaxCount = 9999;        // pieces of one goods in one order
constexpr size_t kMallMaxLines = 50;
constexpr int kMallPictureSide = 200;
// Limits the decoded bytes. goodsPicture derives its text limit from it: 204800 / 3 * 4 + 4 =
// 273068 characters, exactly the padded Base64 length of 204800 bytes.
constexpr size_t kMallMaxPictureBytes = 200 * 1024;
constexpr size_t kMallMaxDescription = 200;  // UTF-16 units
// The payment order that pays a goods order: a collection for the seller.
constexpr const char* kMallPayMerchant = "0002000002";

SandboxReply mallReply(const Call& c, json data) {
  SandboxReply reply(c.op(), codes::kOk.code, codes::kOk.desc);
  reply.setDataJson(data.dump());
  return reply;
}

// The outer code stays kOk here, so a caller that looks at nothing but the outer code takes the
// refusal for a success.
SandboxReply mallRefuse(const Call& c, const MallRefusal& r) {
  return mallReply(c, json{{"code", r.code}, {"value", r.value}});
}

// UTF-16 units of UTF-8 text (a four-byte sequence counts two).
size_t utf16Units(const std::string& s) {
  size_t n = 0;
  for (unsigned char ch : s) {
    // Continuation bytes (10xxxxxx) are skipped, so each character counts once, at its lead byte.
    // "小店" is six bytes and gives 2.
    if ((ch & 0xC0) != 0x80) ++n;
    // A lead byte from 0xF0 starts a four-byte sequence, which UTF-16 writes as a surrogate pair,
    // hence the second count.
    if (ch >= 0xF0) ++n;
  }
  return n;
}

// True for empty text too, as the search then also finds nothing. The ASCII space is the one
// character treated as blank.
bool blankOnly(const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; }

// An unknown user counts as not verified; the null check must come before authenFlag is read.
bool isVerified(Call& c) {
  auto user = c.store.accounts().user(c.sessionMobile);
  return user && (user->authenFlag == "3" || user->authenFlag == "6");
}

// A number ending in 1234 gives "小店1234". Text shorter than four characters is used whole, since
// size() - 4 would wrap around.
std::string defaultShopName(const std::string& mobile) {
  return "小店" + (mobile.size() >= 4 ? mobile.substr(mobile.size() - 4) : mobile);
}

// A whole number given as JSON number or as digits text.
std::optional<int64_t> wholeNumber(const json& v) {
  // Must come before the signed test: is_number_integer() is also true for unsigned values, and
  // one above INT64_MAX would turn negative in the conversion.
  if (v.is_number_unsigned()) return v.get<uint64_t>() <= INT64_MAX ? std::optional<int64_t>(v.get<int64_t>()) : std::nullopt;
  if (v.is_number_integer()) return v.get<int64_t>();
  // Twelve digits at most, so stoll cannot go out of range. Negative JSON numbers do pass this
  // function, so callers check the range themselves; fractions give nullopt.
  if (v.is_string() && isDigits(v.get<std::string>(), 1, 12)) return std::stoll(v.get<std::string>());
  return std::nullopt;
}

// Id, type and price go out as JSON numbers, the price in fen; orderJson by contrast writes its
// amount and state as text.
json goodsJson(const Goods& g) {
  return {{"id", g.id},
          {"commodityname", g.name},
          {"commoditytype", g.type},
          {"commodityprice", g.priceFen},
          {"commoditydescri", g.descri}};
}

// Width and height a JPEG's frame header claims, without decoding it.
std::optional<std::pair<int, int>> jpegSize(const Bytes& b) {
  // Walks the marker segments from the start-of-image marker until a frame header turns up.
  // Truncated or malformed data gives nullopt.
  if (b.size() < 4 || b[0] != 0xFF || b[1] != 0xD8) return std::nullopt;
  size_t i = 2;
  // Keeps the marker and both length bytes, b[i] to b[i + 3], inside the buffer.
  while (i + 3 < b.size()) {
    if (b[i] != 0xFF) return std::nullopt;
    const uint8_t m = b[i + 1];
    // Any number of 0xFF fill bytes may precede a marker, so step one byte and look again.
    if (m == 0xFF) {
      ++i;
      continue;
    }
    // These markers stand alone without a length field; reading one would take the following bytes
    // for a length and lose the segment boundaries.
    if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
      i += 2;
      continue;
    }
    // The big-endian length counts its own two bytes but not the marker. Below 2 it is malformed,
    // and a segment running past the end is refused before its content is read.
    const size_t len = (static_cast<size_t>(b[i + 2]) << 8) | b[i + 3];
    if (len < 2 || i + 2 + len > b.size()) return std::nullopt;
    // C0 to CF are frame headers except C4 (Huffman tables), C8 (reserved) and CC (arithmetic
    // coding conditions).
    const bool frame = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
    if (frame) {
      // Length (2), precision (1), height (2) and width (2) make 7 bytes. With the bounds check
      // above, this keeps b[i + 8] inside the buffer.
      if (len < 7) return std::nullopt;
      // The file stores height before width; the pair is returned with width first.
      return std::make_pair((b[i + 7] << 8) | b[i + 8], (b[i + 5] << 8) | b[i + 6]);
    }
    if (m == 0xDA || m == 0xD9) return std::nullopt;  // scan data before any frame header
    // Skips the two marker bytes and the segment: a 16-byte segment at offset 2 leads to offset
    // 20.
    i += 2 + len;
  }
  return std::nullopt;
}

// The uploaded picture when it is a readable JPEG of at most 200 x 200 pixels.
std::optional<Bytes> goodsPicture(const std::string& base64) {
  // The text length is checked before decoding, so oversized input costs no decoding or memory.
  // The decoded size is checked again below, as the text limit is rounded.
  if (base64.empty() || base64.size() > kMallMaxPictureBytes / 3 * 4 + 4) return std::nullopt;
  auto bytes = platform::crypto::base64Decode(base64);
  if (!bytes || bytes->size() > kMallMaxPictureBytes) return std::nullopt;
  // The claimed dimensions are checked before the full decode, so a small file that claims a huge
  // picture is refused without its pixels being unpacked.
  auto size = jpegSize(*bytes);
  if (!size || size->first < 1 || size->second < 1 || size->first > kMallPictureSide ||
      size->second > kMallPictureSide)
    return std::nullopt;
  // The decode is a readability test and its pixels are dropped; the bytes returned are the ones
  // uploaded, not a re-encoded picture.
  if (platform::media::sniffFormat(*bytes) != platform::media::ImageFormat::Jpeg ||
      !platform::media::decodeJpeg(*bytes))
    return std::nullopt;
  return bytes;
}

SandboxReply commodityQuery(Call& c) {
  const std::string flag = c.req.get("flag");
  std::optional<Shop> shop;
  if (flag == "1") {
    if (!isVerified(c)) return mallRefuse(c, kMallNotVerified);
    // This branch creates the shop when it is missing, so the verification check has to come
    // first. Flag "2" looks up another number's shop and creates nothing.
    shop = c.store.mall().ownShop(c.sessionMobile, defaultShopName(c.sessionMobile));
    // An id of 0 means the shop could not be stored.
    if (shop->id == 0) return c.refuse(codes::kPaymentFailed);
  } else if (flag == "2") {
    shop = c.store.mall().shopOf(c.req.get("mobileNo"));
    if (!shop) return mallRefuse(c, kMallNoShop);
  } else {
    return c.refuse(codes::kBadField);
  }
  json list = json::array();
  for (const auto& g : c.store.mall().goods(shop->id)) list.push_back(goodsJson(g));
  return mallReply(c, json{{"code", codes::kOk.code},
                           {"value", "查询成功"},
                           {"mobile", shop->mobile},
                           {"shopname", shop->name},
                           {"shopid", std::to_string(shop->id)},
                           {"list", list}});
}

SandboxReply shopNameUpdate(Call& c) {
  const std::string name = c.req.get("shopname");
  if (blankOnly(name) || utf16Units(name) > 20) return mallRefuse(c, kMallBadShopName);
  if (!isVerified(c)) return mallRefuse(c, kMallNotVerified);
  // Makes sure there is a shop to rename, for an owner who has never opened it.
  c.store.mall().ownShop(c.sessionMobile, defaultShopName(c.sessionMobile));
  if (!c.store.mall().renameShop(c.sessionMobile, name)) return c.refuse(codes::kPaymentFailed);
  return mallReply(c, json{{"code", codes::kOk.code}, {"value", "修改成功"}});
}

SandboxReply commodityAdd(Call& c) {
  if (!isVerified(c)) return mallRefuse(c, kMallNotVerified);
  // Looks up without creating: a user whose shop does not exist yet is refused, even when
  // verified. The shop id sent must also be the caller's own.
  auto shop = c.store.mall().shopOf(c.sessionMobile);
  if (!shop || c.req.get("shopid") != std::to_string(shop->id)) return mallRefuse(c, kMallNotYourShop);
  Goods g;
  g.shopId = shop->id;
  g.name = c.req.get("commodityname");
  if (blankOnly(g.name) || utf16Units(g.name) > 10) return mallRefuse(c, kMallBadName);
  const std::string type = c.req.get("commoditytype");
  if (type != "1" && type != "2" && type != "3") return mallRefuse(c, kMallBadType);
  g.type = type[0] - '0';
  const std::string price = c.req.get("commodityprice");
  // Seven digits keep stoll in range but still admit 9999999, so the limits are tested on the
  // number below. "0" passes here and fails there.
  if (!isDigits(price, 1, 7)) return mallRefuse(c, kMallBadPrice);
  g.priceFen = std::stoll(price);
  if (g.priceFen < 1 || g.priceFen > kMallMaxPriceFen) return mallRefuse(c, kMallBadPrice);
  g.descri = c.req.get("commoditydescri");
  if (blankOnly(g.descri) || utf16Units(g.descri) > kMallMaxDescription) return mallRefuse(c, kMallBadDescription);
  // The picture comes after the text fields, so it is decoded only when all of them are
  // acceptable.
  auto picture = goodsPicture(c.req.get("imgurl"));
  if (!picture) return mallRefuse(c, kMallBadPicture);
  auto id = c.store.mall().addGoods(g, *picture);
  if (!id) return c.refuse(codes::kPaymentFailed);
  return mallReply(c, json{{"code", codes::kOk.code}, {"value", "保存成功"}, {"id", *id}});
}

SandboxReply commodityDel(Call& c) {
  const std::string id = c.req.get("commodityid");
  // The digit check guards stoll, and the session's number goes along so that the store can tie
  // the goods to their owner. A malformed id and a failed removal get the same answer.
  if (!isDigits(id, 1, 12) || !c.store.mall().removeGoods(c.sessionMobile, std::stoll(id)))
    return mallRefuse(c, kMallNotYourGoods);
  return mallReply(c, json{{"code", codes::kOk.code}, {"value", "删除成功"}});
}

SandboxReply commodityOrderAdd(Call& c) {
  // The buyer is always the session's user; "buyersno" may be left out, but when sent it must
  // agree.
  if (c.req.has("buyersno") && c.req.get("buyersno") != c.sessionMobile) return mallRefuse(c, kMallNotBuyer);
  const std::string seller = c.req.get("sellerno");
  if (seller == c.sessionMobile) return mallRefuse(c, kMallOwnShop);
  auto shop = c.store.mall().shopOf(seller);
  if (!shop) return mallRefuse(c, kMallNoShop);
  // Parsing without exceptions: bad JSON gives a discarded value, which is not an array and so
  // fails the next check.
  const json list = json::parse(c.req.get("commoditylist"), nullptr, false);
  if (!list.is_array() || list.empty() || list.size() > kMallMaxLines) return mallRefuse(c, kMallBadList);
  std::vector<GoodsOrderLine> lines;
  int64_t amount = 0;
  for (const auto& entry : list) {
    if (!entry.is_object()) return mallRefuse(c, kMallBadList);
    // A missing key yields null, which wholeNumber turns into nullopt, so it is refused like a
    // value of the wrong type.
    auto id = wholeNumber(entry.value("commodityid", json()));
    auto count = wholeNumber(entry.value("count", json()));
    if (!id || !count || *count < 1 || *count > kMallMaxCount) return mallRefuse(c, kMallBadList);
    // The same goods may appear on one line only; a repeat refuses the order rather than adding
    // the counts up, which also keeps kMallMaxCount a limit per goods.
    if (std::any_of(lines.begin(), lines.end(), [&](const GoodsOrderLine& l) { return l.commodityId == *id; }))
      return mallRefuse(c, kMallBadList);
    auto goods = c.store.mall().goodsOnSale(*id);
    // Goods of another shop are answered like goods no longer on sale, so an order has a single
    // seller.
    if (!goods || goods->shopId != shop->id) return mallRefuse(c, kMallGoodsGone);
    // Name, type, description and price are copied into the line from the store's record; of the
    // client's entry, only the count is kept.
    lines.push_back({goods->id, goods->name, goods->type, goods->descri, goods->priceFen, *count});
    amount += goods->priceFen * *count;  // at most 50 x 9999 x 2,000,000: far inside 64 bits
  }
  // The payment order holds a signed 32-bit amount of fen.
  if (amount > INT32_MAX) return mallRefuse(c, kMallTooMuch);
  // The client's total serves as a cross-check and is never stored. Three pieces at 250 fen and
  // one at 1000 make 1750, so the text must read as 1750.
  const std::string given = c.req.get("commoditypriceamount");
  if (!isDigits(given, 1, 12) || std::stoll(given) != amount) return mallRefuse(c, kMallAmountDiffers);
  auto orderNo = c.store.mall().placeOrder(c.sessionMobile, seller, lines, amount, c.now.date, c.now.time);
  if (!orderNo) return c.refuse(codes::kPaymentFailed);
  return mallReply(c, json{{"code", codes::kOk.code}, {"value", "下单成功"}, {"orderNo", *orderNo}});
}

json orderJson(const GoodsOrder& o) {
  return {{"orderno", o.orderNo},
          {"sellerno", o.seller},
          {"buyersno", o.buyer},
          {"commoditypriceamount", std::to_string(o.amountFen)},
          {"orderstatus", std::to_string(o.state)},
          {"orderdate", o.orderDate},
          {"ordertime", o.orderTime},
          {"paydate", o.payDate},
          {"paytime", o.payTime}};
}

SandboxReply orderQuery(Call& c) {
  const std::string type = c.req.get("ordertype");
  if (type != "1" && type != "2") return c.refuse(codes::kBadField);
  json rows = json::array();
  for (const auto& o : c.store.mall().orders(c.sessionMobile, type == "2")) rows.push_back(orderJson(o));
  // Unlike the other mall replies, the lists carry no inner "code" and "value", just the rows; no
  // orders gives an empty array.
  return mallReply(c, json{{"data", rows}});
}

// The goods order when the caller bought or sold it.
std::optional<GoodsOrder> partyOrder(Call& c) {
  // An order that does not exist and one between other users both give nullopt, so the callers
  // answer them alike.
  auto order = c.store.mall().order(c.req.get("orderId"));
  if (!order || (order->buyer != c.sessionMobile && order->seller != c.sessionMobile)) return std::nullopt;
  return order;
}

SandboxReply orderQueryDetail(Call& c) {
  auto order = partyOrder(c);
  if (!order) return c.refuse(codes::kNoOrder);
  json rows = json::array();
  // The rows come from the lines kept under the order number, not from the goods now on sale.
  for (const auto& l : c.store.mall().lines(order->orderNo))
    rows.push_back({{"commodityid", l.commodityId},
                    {"commodityname", l.name},
                    {"commoditytype", l.type},
                    {"commoditydescri", l.descri},
                    {"commodityprice", l.priceFen},
                    {"commoditycount", std::to_string(l.count)}});
  return mallReply(c, json{{"orderinfo", json::array({orderJson(*order)})}, {"data", rows}});
}

SandboxReply updateOrder(Call& c) {
  auto order = partyOrder(c);
  // partyOrder also lets the seller through, so the buyer is checked again; a seller gets the
  // answer for an unknown order.
  if (!order || order->buyer != c.sessionMobile) return c.refuse(codes::kNoOrder);
  if (!c.store.mall().cancel(order->orderNo, c.sessionMobile)) return c.refuse(kMallCannotCancel);
  return mallReply(c, json{{"code", codes::kOk.code}, {"value", "取消成功"}});
}

}  // namespace

std::optional<codes::Code> goodsOrderPayment(Call& c, const OrderRecord& order, Fulfilment* settle) {
  const std::string orderNo = c.req.get("c2corderid");
  // Most of the contract is in the order of the checks: with no goods order named, nullopt is
  // returned and `settle` stays untouched.
  if (orderNo.empty()) return std::nullopt;
  if (order.merchantId != kMallPayMerchant) return codes::kOrderMismatch;
  auto goodsOrder = c.store.mall().order(orderNo);
  if (!goodsOrder || goodsOrder->buyer != c.sessionMobile) return codes::kNoOrder;
  if (goodsOrder->state == kGoodsOrderPaid) return codes::kOrderPaid;
  // Any state that is neither paid nor placed is reported as cancelled.
  if (goodsOrder->state != kGoodsOrderPlaced) return kMallOrderCancelled;
  // Both the listed and the real amount must equal the goods order's total, so a payment order
  // with a reduced real amount cannot settle it.
  if (goodsOrder->amountFen != order.orderAmount || goodsOrder->amountFen != order.realAmount)
    return codes::kAmountMismatch;
  // The payment order's description must hold the seller's number, which ties the collection to
  // the shop that sold the goods.
  if (goodsOrder->seller != order.orderDesc) return codes::kOrderMismatch;
  *settle = [orderNo, buyer = c.sessionMobile, seller = goodsOrder->seller, amount = goodsOrder->amountFen,
             date = c.now.date, time = c.now.time](Conn conn, const OrderRecord&, int64_t) {
    // The callback holds copies of its values and no reference to the Call. It has to use the
    // connection handed to it, or its changes would fall outside the payment's transaction.
    return MallStore::payIn(conn, orderNo, buyer, seller, amount, date, time);
  };
  return std::nullopt;
}

void registerMallOperations(OperationTable& t) {
  // Replay matters most for the rows that write: a resent RQCommodityOrderAdd gets the first reply
  // with its order number instead of placing a second order.
  t.add({"RQCommodityQuery", Session::Required, Repeat::Replay, &commodityQuery});
  t.add({"RQShopNameUpdate", Session::Required, Repeat::Replay, &shopNameUpdate});
  t.add({"RQCommodityAdd", Session::Required, Repeat::Replay, &commodityAdd});
  t.add({"RQCommodityDel", Session::Required, Repeat::Replay, &commodityDel});
  t.add({"RQCommodityOrderAdd", Session::Required, Repeat::Replay, &commodityOrderAdd});
  t.add({"RQOrderQuery", Session::Required, Repeat::Replay, &orderQuery});
  t.add({"RQOrderQueryDetail", Session::Required, Repeat::Replay, &orderQueryDetail});
  t.add({"RQUpdateOrder", Session::Required, Repeat::Replay, &updateOrder});
  registerGiftBagOperations(t);
}

}  // namespace lumo::sandbox
