/*
 * Runs one small web shop for each entry of a fixed table, plus a plain-HTTP page that fires
 * bridge messages at the application. A purchase goes from a goods page to /order/new, which
 * stores the order, then to its view page, whose button hands the order to rqpay. Payments are not
 * taken here: paid() looks for a matching row in the orders table. The wealth shop adds signed
 * account and result pages and writes a holding once a result arrives for a paid order. All
 * handlers share one Impl with the database, salt, secret and clock. migrate() has to run before
 * requests arrive, since it creates the tables they read.
 */
#include "sim/sandbox/partners/PartnerSites.h"

#include <nlohmann/json.hpp>

#include <ctime>
#include <vector>

#include "platform/crypto/Crypto.h"
#include "sim/sandbox/SandboxCrypto.h"
#include "sim/sandbox/http/HtmlText.h"
#include "sim/sandbox/http/HttpServer.h"
#include "sim/sandbox/store/SandboxDb.h"

namespace lumo::sandbox {
namespace {

// The id is unique only within its kind: lottery and eshop both have an item "1", so look goods up
// through goodsOf() with the kind at hand.
struct PartnerGoods {
  const char* id;
  const char* name;
  const char* amount;  // as the page sends it: yuan text, or fen
};

// The name is more than a label. It is stored in partner_orders.kind, keys the server and address
// maps, and is compared with "wealth", "eshop" and "cinema" to choose paths and scripts, so
// renaming a kind cuts it off from its stored orders.
struct Kind {
  const char* name;
  const char* title;
  // Joins a shop to its payments: paid() accepts only rows of the orders table with this merchant
  // id, and kindOfMerchant() goes the other way.
  const char* merchantId;
  // Has to differ between kinds. Numbers are counted per kind, but order_no is the primary key
  // over all of them, so two kinds sharing a prefix would collide at their first order.
  const char* prefix;
  const char* orderFunction;  // rqpay function that pays
  bool amountIsNumber;        // "amt" sent as a JSON number (fen)
  std::vector<PartnerGoods> goods;
};

// Built on the first call and never changed afterwards. Route handlers and lookups keep pointers
// and references into this vector, which stay valid because it is static and const.
const std::vector<Kind>& kinds() {
  static const std::vector<Kind> k = {
      {"lottery", "彩票", "0013000001", "L", "makeOrder", true, {{"1", "双色球 1注", "200"}, {"2", "大乐透 5注", "1000"}}},
      {"eshop", "商城", "0008000001", "E", "makeOrder", false, {{"1", "茶杯", "19.99"}, {"2", "茶壶", "128.00"}}},
      {"cinema", "电影票", "0005000001", "M", "makeFilmOrder", false, {{"1", "电影票 1张", "35.00"}}},
      {"wealth", "理财", "0014000004", "W", "makeOrder", true, {{"F1", "稳健理财", "1000"}, {"F2", "成长理财", "5000"}}},
  };
  return k;
}

const Kind* kindNamed(const std::string& name) {
  for (auto& k : kinds())
    if (name == k.name) return &k;
  return nullptr;
}

// Returns null for an id the kind does not sell. Callers handle that in two ways: newOrder()
// refuses the request, while pages showing stored data fall back to other text.
const PartnerGoods* goodsOf(const Kind& kind, const std::string& id) {
  for (auto& g : kind.goods)
    if (id == g.id) return &g;
  return nullptr;
}

// An order's amount in fen: "amt" as the page sends it (fen, or yuan text with two decimals).
std::optional<int64_t> amountFen(const Kind& kind, const std::string& amount) {
  // Twelve characters at most keep std::stoll from throwing out of range, and leave room for the
  // multiplication by 100 below.
  if (amount.empty() || amount.size() > 12) return std::nullopt;
  // Already in fen, so digits alone are accepted: "200" gives 200, while "2.00" or "-5" gives
  // nullopt.
  if (kind.amountIsNumber) {
    if (amount.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    return std::stoll(amount);
  }
  // Splits yuan text at the first dot. "19.99" becomes "19" and "99", which makes 1999 fen; "35"
  // has no dot, takes "00" as its cents and makes 3500. "1.5" is refused because its cents are not
  // two digits, and "1..5" because the second dot lands in the cents and fails the digit test.
  const size_t dot = amount.find('.');
  const std::string whole = amount.substr(0, dot),
                    cents = dot == std::string::npos ? "00" : amount.substr(dot + 1);
  if (whole.empty() || cents.size() != 2 ||
      (whole + cents).find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  return std::stoll(whole) * 100 + std::stoll(cents);
}

// Merchant ids are distinct in the table, so the first match is the only one. Null means that the
// merchant is not one of these shops.
const Kind* kindOfMerchant(const std::string& merchantId) {
  for (auto& k : kinds())
    if (merchantId == k.merchantId) return &k;
  return nullptr;
}

std::string html(const std::string& text) { return http::htmlText(text); }

// A script string literal of `text`.
std::string js(const std::string& text) { return http::scriptString(text); }

std::string md5Hex(const std::string& text) {
  return platform::crypto::hexEncode(platform::crypto::md5(std::string_view(text)), false);
}

// Only the title is escaped here. Body and script go in as they are, so callers have to pass
// outside text through html() or js() first. The script comes after the body because it looks up
// elements by id as soon as it runs.
std::string page(const std::string& title, const std::string& body, const std::string& script = {}) {
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + html(title) + "</title></head><body>" + body +
         (script.empty() ? std::string() : "<script>" + script + "</script>") + "</body></html>";
}

void send(http::Response& res, const std::string& body, int status = 200) {
  res.status = status;
  res.contentType = "text/html; charset=utf-8";
  res.body = body;
}

// The goods page's side of the bridge. rqpay.getUserInfo() is answered through getUserInfoBack(),
// which fills `user`; until then buy() asks for a login and requests the user again instead of
// ordering. rqpay is tested before use, so the page also works where no bridge is present. The
// timeout lets the page's script finish before the first request.
constexpr const char* kUserScript = R"JS(
var user = '';
function getUserInfoBack(j) {
  var r = JSON.parse(j);
  user = r.userName || '';
  document.getElementById('user').textContent = '用户：' + (user || '未登录');
}
function buy(item) {
  if (!user) { alert('请先登录'); if (window.rqpay) rqpay.getUserInfo(); return; }
  location.href = '/order/new?item=' + encodeURIComponent(item) + '&user=' + encodeURIComponent(user);
}
setTimeout(function () { if (window.rqpay) rqpay.getUserInfo(); }, 0);
)JS";

// A page from elsewhere that speaks the bridge on its own: every message the application's bridge
// scripts send (a bank page's paid result too), then malformed ones. It shows what it hears back.
constexpr const char* kForeignPage = R"P(<h1>外站</h1><p id="heard">没有回答</p><p id="done"></p>
<button id="all" onclick="callAll()">全部调用</button>)P";
// Builds its own rqpay instead of relying on one from the application: each message is the address
// of a hidden iframe that is removed at once. The callbacks only write what was heard. In the
// garbage list new Array(5001).join('[') yields 5000 brackets, one fewer than the array's length,
// to test deep nesting, and 1e400 is beyond the range of a double. "done" is filled after the last
// send, so it tells that all messages went out, not that they were answered.
constexpr const char* kForeignScript = R"JS(
function send(m) {
  var f = document.createElement('iframe'); f.src = 'vkurl://?json=' + m; f.style.display = 'none';
  document.body.appendChild(f); f.parentNode.removeChild(f);
}
function call(name, argument) { send('{"function":"' + name + '","argument":' + argument + '}'); }
function heard(what) { return function () { document.getElementById('heard').textContent = '听到：' + what; }; }
var getUserInfoBack = heard('getUserInfoBack'), getSeriorUserInfoBack = heard('getSeriorUserInfoBack'),
    makeOrderBack = heard('makeOrderBack');
var rqpay = {
  getUserInfo: function () { call('getUserInfo', 'null'); },
  getSeriorUserInfo: function (a) { call('getSeriorUserInfo:', a); },
  getUserLoginStatus: function (a) { call('getUserLoginStatus:', '"' + a + '"'); },
  makeOrder: function (a) { call('makeOrder:', a); },
  makeFilmOrder: function (a) { call('makeFilmOrder:', a); },
  rqnewpage: function (a) { call('openNewPage:', '"' + a + '"'); },
  goHome: function () { call('goHome', 'null'); },
  noCardPayResult: function (a) { call('vkPayResult:', a); }
};
var paidHere = '{"RESULT":"0000","MSG":"外站支付成功"}';
function getPayResult() { return paidHere; }
function callAll() {
  var order = '{"orderid":"F1","amt":"1.00","userName":"x","username":"13800000000","orderId":"F1","productNo":"P1"}';
  rqpay.getUserInfo(); rqpay.getSeriorUserInfo('{}'); rqpay.getUserLoginStatus('https://example.invalid/');
  rqpay.makeOrder(order); rqpay.makeFilmOrder(order); rqpay.rqnewpage('https://example.invalid/'); rqpay.goHome();
  rqpay.noCardPayResult(paidHere);
  var garbage = ['', '%ZZ', 'null', '[1,2]', '{"function":', '{"function":"makeOrder:","argument":"text"}',
                 '{"function":"goHome","argument":{}}', '{"function":"getUserInfo:","argument":1}',
                 '{"function":"dealloc","argument":null}', '{"function":7,"argument":null}',
                 encodeURIComponent('{"function":"makeOrder:","argument":{"amt":"1e400"}}'),
                 'vkurl://?json=vkurl://?json={}', new Array(5001).join('['), new Array(100001).join('x')];
  for (var i = 0; i < garbage.length; i++) send(garbage[i]);
  document.getElementById('done').textContent = '调用完毕';
}
)JS";

}  // namespace

// Member order matters, because the constructor fills this aggregate by position.
struct PartnerSites::Impl {
  SandboxDb& db;
  std::string salt;
  std::string secret;
  std::function<platform::WallTime()> now;
  std::map<std::string, std::unique_ptr<http::Server>> servers;
  std::map<std::string, std::string> bases;
  std::unique_ptr<http::Server> foreign;
  std::string foreignBase;

  // Moves the clock eight hours ahead and then reads it as UTC, which gives the Shanghai date
  // whatever zone the host is set to. At 16:30 UTC on the 1st the result is already the 2nd.
  std::string signDate() const {
    int64_t secs = std::chrono::duration_cast<std::chrono::seconds>(now().time_since_epoch()).count() + 8 * 3600;
    std::time_t t = static_cast<std::time_t>(secs);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y%m%d", &tm);
    return buf;
  }

  // Hashes twice and joins the parts with "+", unlike loginSign(), which hashes once with no
  // separator. /account checks this form and /open the other, so they are not interchangeable.
  // Both change with the date.
  std::string userSign(const std::string& mobile) const {
    return md5Hex(md5Hex(mobile + "+" + signDate() + "+" + salt));
  }
  std::string loginSign(const std::string& mobile) const { return md5Hex(mobile + signDate() + salt); }
  // Holds no date, so unlike the other two signs it stays the same past midnight.
  std::string resultSign(const std::string& status, const std::string& orderNo) const {
    return md5Hex(status + orderNo + salt);
  }
  // The site's own: only it can make one, for an order it made and shows.
  std::string resultTicket(const std::string& kind, const std::string& orderNo) const {
    // Without a secret there is no ticket, and /result refuses an empty one, so no result page is
    // accepted then.
    if (secret.empty()) return {};
    // The line breaks keep the parts apart; the message for the first wealth order is "result",
    // "wealth" and "W00000001" on three lines.
    return hmacSha256Hex(secret, "result\n" + kind + "\n" + orderNo);
  }

  // The count and the insert share one locked call, so two requests cannot both read the same
  // count and take the same number. It also relies on orders never being deleted: after a deletion
  // the next count would lead to a number already in use.
  std::string createOrder(const Kind& kind, const std::string& user, const PartnerGoods& goods) {
    return db.locked([&](Conn c) {
      Stmt count(c, "SELECT COUNT(*) FROM partner_orders WHERE kind = ?");
      count.bind(std::string(kind.name));
      int64_t n = count.row() ? count.integer(0) : 0;
      char number[32];
      // Pads to eight digits after the prefix: with two lottery orders stored, the next one is
      // L00000003.
      std::snprintf(number, sizeof number, "%s%08lld", kind.prefix, static_cast<long long>(n + 1));
      // Copies the price into the order, so a later change to the goods table leaves the amount
      // due on existing orders alone.
      Stmt(c, "INSERT INTO partner_orders(order_no, kind, user, item, amount) VALUES (?, ?, ?, ?, ?)")
          .bind(std::string(number))
          .bind(std::string(kind.name))
          .bind(user)
          .bind(std::string(goods.id))
          .bind(std::string(goods.amount))
          .run();
      return std::string(number);
    });
  }

  struct Order {
    std::string no, kind, user, item, amount;
  };
  // Both kind and number have to match, so one shop cannot show or settle another's order even
  // when given its number.
  std::optional<Order> order(const std::string& kind, const std::string& no) {
    return db.locked([&](Conn c) -> std::optional<Order> {
      Stmt s(c, "SELECT user, item, amount FROM partner_orders WHERE kind = ? AND order_no = ?");
      s.bind(kind).bind(no);
      if (!s.row()) return std::nullopt;
      return Order{no, kind, s.text(0), s.text(1), s.text(2)};
    });
  }

  // Paid: an operator order of the partner's merchant naming this order, for exactly its amount
  // (checked again here, whatever let the operator order through).
  bool paid(const Kind& kind, const std::string& no) {
    // An unknown order or an amount that cannot be read counts as unpaid. order() takes the
    // database lock itself, so it is called before the locked query below and not inside it.
    auto o = order(kind.name, no);
    const auto fen = o ? amountFen(kind, o->amount) : std::nullopt;
    if (!fen) return false;
    return db.locked([&](Conn c) {
      // The order's number is expected in order_desc. The tea cup order E00000001 at "19.99" is
      // paid only by a paid row of the eshop's merchant with that description and order_amount
      // 1999; a row for 1998 or 2000 does not count.
      Stmt s(c,
             "SELECT 1 FROM orders WHERE merchant_id = ? AND order_desc = ? AND status = 'paid' AND "
             "order_amount = ?");
      s.bind(std::string(kind.merchantId)).bind(no).bind(*fen);
      return s.row();
    });
  }

  void home(const Kind& kind, http::Response& res) {
    std::string body = "<h1>" + html(kind.title) + "</h1><p id=\"user\">用户：未登录</p>";
    for (auto& g : kind.goods) {
      // Turns fen into yuan text with integers only. For "200" the whole part is 2 and the rest is
      // 0, which is below 10 and gets a leading zero, giving "2.00". Prices kept as yuan text are
      // shown unchanged.
      std::string price = kind.amountIsNumber ? std::to_string(std::stoll(g.amount) / 100) + "." +
                                                    (std::stoll(g.amount) % 100 < 10 ? "0" : "") +
                                                    std::to_string(std::stoll(g.amount) % 100)
                                              : std::string(g.amount);
      // The id passes two layers: js() makes it a script literal, then html() makes that literal
      // fit inside the onclick attribute. In the other order, the quotes of the literal would end
      // the attribute.
      body += "<p>" + html(g.name) + " ￥" + html(price) + " <button id=\"buy" + html(g.id) +
              "\" onclick=\"buy(" + html(js(g.id)) + ")\">购买" + html(g.name) + "</button></p>";
    }
    send(res, page(kind.title, body, kUserScript));
  }

  // Each valid request stores a new order, so this address is not one to reload. The page
  // therefore moves on with location.replace(), which keeps it out of the history: going back from
  // the order leads to the goods, not to a second order.
  void newOrder(const Kind& kind, const http::Request& req, http::Response& res) {
    const PartnerGoods* g = goodsOf(kind, req.param("item"));
    std::string user = req.param("user");
    if (!g || user.empty()) return send(res, page("错误", "<p>订单无效</p>"), 400);
    std::string no = createOrder(kind, user, *g);
    // These paths have to match the ones registered in start() and the reload link in viewOrder().
    std::string view = std::string(kind.name) == "wealth" ? "/buy/view?no=" : "/order/view?no=";
    send(res, page("下单", "<p>正在下单</p>", "location.replace(" + js(view + no) + ");"));
  }

  // Shows a stored order and its state as of this request. The state is worked out again on each
  // load, which is what the reload link is for; the script's `paid` flag is fixed when the page is
  // made.
  void viewOrder(const Kind& kind, const http::Request& req, http::Response& res) {
    auto o = order(kind.name, req.param("no"));
    if (!o) return send(res, page("错误", "<p>没有这个订单</p>"), 404);
    const PartnerGoods* g = goodsOf(kind, o->item);
    bool isPaid = paid(kind, o->no);
    std::string body = "<h1>" + html(kind.title) + "订单</h1><p>订单号：" + html(o->no) + "</p><p>商品：" +
                       html(g ? g->name : "") + "</p><p>金额：" + html(o->amount) + "</p><p id=\"state\">订单状态：" +
                       (isPaid ? "已支付" : "待支付") + "</p><p id=\"result\"></p>" +
                       "<button id=\"pay\" onclick=\"pay()\">支付</button> <a id=\"reload\" href=\"/" +
                       (std::string(kind.name) == "wealth" ? "buy" : "order") + "/view?no=" + html(o->no) +
                       "\">刷新</a>";
    // A number kind puts the bare digits into the script so that JSON.stringify() sends a number;
    // the others send a quoted string such as "19.99".
    std::string amt = kind.amountIsNumber ? o->amount : js(o->amount);
    // The two bridge functions' orders differ in more than the amount: wealth uses username and
    // orderId and adds productNo, the others use userName and orderid. The spelling has to stay as
    // it is, case included.
    std::string fields = std::string(kind.name) == "wealth"
                             ? "{username: " + js(o->user) + ", appuser: 'lumo', amt: " + amt + ", orderId: " + js(o->no) +
                                   ", productNo: " + js(o->item) + "}"
                             : "{amt: " + amt + ", orderid: " + js(o->no) + ", userName: " + js(o->user) + "}";
    // Appended after the closing brace, so the script reads `var order = {...}, ticket = "..."`.
    // The ticket becomes a variable of its own and is not part of what JSON.stringify(order) hands
    // to rqpay.
    if (std::string(kind.name) == "wealth") fields += ", ticket = " + js(resultTicket(kind.name, o->no));
    std::string script = "var order = " + fields + "; var paid = " + (isPaid ? "true" : "false") +
                         ";\nfunction pay() { if (paid) { alert('订单已支付'); return; } rqpay." + kind.orderFunction +
                         "(JSON.stringify(order)); }\n";
    // Wealth takes the payment's answer to /result, adding the page's ticket to the sign it
    // received. The other shops only print the status in place, so their order state changes when
    // the page is reloaded.
    if (std::string(kind.name) == "wealth")
      script +=
          "function getUserInfoBack(j) {}\nfunction _jsInserted() {}\n"
          "function makeOrderBack(j) { var r = JSON.parse(j); location.href = '/result?orderid=' + "
          "encodeURIComponent(r.orderid) + '&status=' + encodeURIComponent(r.status) + '&sign=' + r.sign + "
          "'&ticket=' + ticket; }\n";
    else
      script +=
          "function getUserInfoBack(j) {}\n"
          "function makeOrderBack(j) { var r = JSON.parse(j); document.getElementById('result').textContent = "
          "'支付结果：' + r.status + (r.status === '0000' ? ' 支付成功' : ' 支付失败'); }\n";
    send(res, page(std::string(kind.title) + "订单", body, script));
  }

  // Routes only the wealth shop has. The handlers capture `this` and `kind` by reference: the kind
  // lives in the static table, and the servers belong to this Impl.
  void routeWealth(http::Server& s, const Kind& kind) {
    // Does not ask for the user itself but waits for getUserInfoBack() to be called. `checked`
    // lets only the first answer count, so a repeated call does not redirect again. The user name
    // and md5 go on to /account, which does the checking.
    s.route("GET", "/myAccount1", [](const http::Request&, http::Response& res) {
      send(res, page("理财账户", "<h1>理财账户</h1><p id=\"state\">正在确认身份</p>",
                     "var checked = false;\nfunction _jsInserted() {}\n"
                     "function getUserInfoBack(j) { if (checked) return; checked = true; var r = JSON.parse(j);\n"
                     "  if (!r.username) { document.getElementById('state').textContent = '未登录'; return; }\n"
                     "  location.replace('/account?username=' + encodeURIComponent(r.username) + '&md5=' + r.md5); }\n"));
    });
    // Recomputes the sign with the current date, so an address made before midnight in Shanghai is
    // refused after it.
    s.route("GET", "/account", [this, &kind](const http::Request& req, http::Response& res) {
      std::string user = req.param("username");
      if (user.empty() || req.param("md5") != userSign(user))
        return send(res, page("理财账户", "<p id=\"state\">签名错误</p>"), 403);
      std::string body = "<h1>理财账户</h1><p id=\"state\">理财账户：" + html(user) + "</p>";
      // The rows are copied out under the lock, and the page is built after it is released.
      auto holdings = db.locked([&](Conn c) {
        std::vector<std::pair<std::string, std::string>> out;
        Stmt h(c, "SELECT product, order_no FROM wealth_holdings WHERE user = ? ORDER BY order_no");
        h.bind(user);
        while (h.row()) out.emplace_back(h.text(0), h.text(1));
        return out;
      });
      body += "<p>持有：" + std::to_string(holdings.size()) + " 笔</p>";
      for (auto& [product, no] : holdings) {
        // A holding may name a product that is no longer in the goods table; its raw id is shown
        // then.
        const PartnerGoods* g = goodsOf(kind, product);
        body += "<p>" + html(g ? g->name : product) + " " + html(no) + "</p>";
      }
      for (auto& g : kind.goods)
        body += "<p><a id=\"buy" + html(g.id) + "\" href=\"/order/new?item=" + html(g.id) + "&user=" + html(user) +
                "\">购买" + html(g.name) + "</a></p>";
      body += "<button id=\"open\" onclick=\"openAccount()\">开户</button>";
      // Passes the full address of /open to the bridge, built from the page's own location because
      // the port is known only at run time. /open expects the login in the _rq_login parameter.
      send(res, page("理财账户", body,
                     "function getUserInfoBack(j) {}\nfunction _jsInserted() {}\n"
                     "function openAccount() { rqpay.getUserLoginStatus(location.protocol + '//' + location.host + "
                     "'/open?from=app'); }\n"));
    });
    s.route("GET", "/open", [this](const http::Request& req, http::Response& res) {
      // Parsing with exceptions off gives a discarded value for bad or missing JSON. That is not
      // an object, so user and sign stay empty and the answer is 403.
      auto j = nlohmann::json::parse(req.param("_rq_login"), nullptr, false);
      // The type is tested before get<std::string>(), which would throw on a number or null.
      std::string user = j.is_object() && j.value("username", nlohmann::json()).is_string() ? j["username"].get<std::string>() : "";
      std::string sign = j.is_object() && j.value("sign", nlohmann::json()).is_string() ? j["sign"].get<std::string>() : "";
      bool ok = !user.empty() && sign == loginSign(user);
      send(res, page("开户", ok ? "<p id=\"state\">已登录理财账户：" + html(user) + "</p>" : "<p id=\"state\">登录失败</p>",
                     "function getUserInfoBack(j) {}\nfunction _jsInserted() {}\n"),
           ok ? 200 : 403);
    });
    // The shop keeps no login between requests, so there is nothing to clear here.
    s.route("GET", "/index.php", [](const http::Request&, http::Response& res) {
      send(res, page("退出", "<p id=\"state\">已退出</p>", "function getUserInfoBack(j) {}\nfunction _jsInserted() {}\n"));
    });
    s.route("GET", "/result", [this, &kind](const http::Request& req, http::Response& res) {
      std::string no = req.param("orderid"), status = req.param("status");
      // The application's sign as it speaks it, and the site's own ticket for this order: the
      // salt is in every client, the ticket only here.
      const std::string ticket = resultTicket(kind.name, no);
      // Sign and ticket both have to fit this order number. Changing orderid in the address breaks
      // both, changing status breaks the sign.
      if (req.param("sign") != resultSign(status, no) || ticket.empty() ||
          !constantTimeEquals(req.param("ticket"), ticket))
        return send(res, page("结果", "<p id=\"state\">签名错误</p>"), 403);
      auto o = order(kind.name, no);
      std::string text = "支付未完成";
      // A signed "0000" is not enough: the payment must also be recorded. Otherwise the page still
      // answers 200, with the text for an unfinished payment, and stores nothing.
      if (status == "0000" && o && paid(kind, no)) {
        // order_no is the primary key, so reloading the result page leaves one holding per order.
        // User and product come from the stored order, not from the request.
        db.locked([&](Conn c) {
          Stmt(c, "INSERT OR IGNORE INTO wealth_holdings(order_no, user, product) VALUES (?, ?, ?)")
              .bind(no)
              .bind(o->user)
              .bind(o->item)
              .run();
          return true;
        });
        text = "购买成功";
      }
      send(res, page("结果", "<p id=\"state\">" + html(text) + "</p><p>订单号：" + html(no) + "</p>",
                     "function getUserInfoBack(j) {}\nfunction _jsInserted() {}\n"));
    });
  }
};

PartnerSites::PartnerSites(SandboxDb& db, std::string salt, std::string secret,
                           std::function<platform::WallTime()> now)
    : impl_(new Impl{db, std::move(salt), std::move(secret), std::move(now), {}, {}, {}, {}}) {}

// Stops the servers while Impl is still whole, since their handlers use its database, salt and
// clock.
PartnerSites::~PartnerSites() { stop(); }

bool PartnerSites::migrate(std::string* error) {
  return impl_->db.exec(
      "CREATE TABLE IF NOT EXISTS partner_orders(order_no TEXT PRIMARY KEY, kind TEXT NOT NULL, user TEXT NOT NULL,"
      " item TEXT NOT NULL, amount TEXT NOT NULL);"
      "CREATE TABLE IF NOT EXISTS wealth_holdings(order_no TEXT PRIMARY KEY, user TEXT NOT NULL, product TEXT NOT NULL);",
      error);
}

// Sets up a server for each kind, then the foreign one. On a failure it returns at once; servers
// already started stay in the map and run until stop().
bool PartnerSites::start(const http::ServerOptions& options, std::string* error) {
  for (auto& kind : kinds()) {
    http::ServerOptions o = options;
    // Port 0 lets the system choose, so the address can be built only after start(), when port()
    // gives the real one. The port in `options` is not used.
    o.port = 0;
    auto server = std::make_unique<http::Server>(o);
    Impl* impl = impl_.get();
    const Kind* k = &kind;
    // Lottery and wealth open at "/". The addresses in baseUrls() end at the slash, so callers
    // have to add the path for the eshop and the cinema.
    std::string homePath = std::string(kind.name) == "eshop"    ? "/goods/list"
                           : std::string(kind.name) == "cinema" ? "/movie_home.html"
                                                                : "/";
    server->route("GET", homePath, [impl, k](const http::Request&, http::Response& res) { impl->home(*k, res); });
    server->route("GET", "/order/new",
                  [impl, k](const http::Request& req, http::Response& res) { impl->newOrder(*k, req, res); });
    server->route("GET", std::string(kind.name) == "wealth" ? "/buy/view" : "/order/view",
                  [impl, k](const http::Request& req, http::Response& res) { impl->viewOrder(*k, req, res); });
    if (std::string(kind.name) == "wealth") impl->routeWealth(*server, kind);
    if (!server->start(error)) return false;
    impl_->bases[kind.name] = "https://" + options.host + ":" + std::to_string(server->port()) + "/";
    impl_->servers[kind.name] = std::move(server);
  }
  // The foreign site: another host, plain HTTP.
  http::ServerOptions o = options;
  o.host = "127.0.0.2";
  o.port = 0;
  o.certFile.clear();
  o.keyFile.clear();
  auto foreign = std::make_unique<http::Server>(o);
  foreign->route("GET", "/", [](const http::Request&, http::Response& res) {
    send(res, page("外站", kForeignPage, kForeignScript));
  });
  if (!foreign->start(error)) return false;
  impl_->foreignBase = "http://" + o.host + ":" + std::to_string(foreign->port()) + "/";
  impl_->foreign = std::move(foreign);
  return true;
}

// The servers and addresses are kept, so baseUrls() still answers afterwards. The destructor calls
// this again, so a server can be told to stop twice.
void PartnerSites::stop() {
  if (!impl_) return;
  for (auto& [name, server] : impl_->servers) server->stop();
  if (impl_->foreign) impl_->foreign->stop();
}

std::string PartnerSites::foreignUrl() const { return impl_->foreignBase; }

std::map<std::string, std::string> PartnerSites::baseUrls() const { return impl_->bases; }

std::string PartnerSites::userSign(const std::string& mobile) const { return impl_->userSign(mobile); }

std::string PartnerSites::loginSign(const std::string& mobile) const { return impl_->loginSign(mobile); }

std::string PartnerSites::resultSign(const std::string& status, const std::string& orderNo) const {
  return impl_->resultSign(status, orderNo);
}

std::string PartnerSites::resultTicket(const std::string& orderNo) const {
  return impl_->resultTicket("wealth", orderNo);
}

bool PartnerSites::isPartnerMerchant(const std::string& merchantId) {
  return kindOfMerchant(merchantId) != nullptr;
}

// Gives nullopt for a foreign merchant, for a number that belongs to another shop, and for an
// amount that cannot be read. It does not tell whether the order has been paid.
std::optional<int64_t> PartnerSites::orderAmountFen(const std::string& merchantId,
                                                    const std::string& orderNo) {
  const Kind* k = kindOfMerchant(merchantId);
  auto o = k ? impl_->order(k->name, orderNo) : std::nullopt;
  return o ? amountFen(*k, o->amount) : std::nullopt;
}

bool PartnerSites::isPaid(const std::string& kind, const std::string& orderNo) {
  const Kind* k = kindNamed(kind);
  return k && impl_->paid(*k, orderNo);
}

}  // namespace lumo::sandbox
