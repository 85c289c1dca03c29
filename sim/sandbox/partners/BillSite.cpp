/*
 * Serves a demo water-bill site backed by the water_bills table. The entry page accepts one charge
 * type and region and leads to a lookup by bill number, which shows the amount due and a pay
 * button; paying flips the row's paid flag. That flag lives in the database, so it outlasts the
 * server object and isPaid can read it without a page request. migrate has to create the table
 * before bills are looked up, and baseUrl is filled only by a successful start.
 */
#include "sim/sandbox/partners/BillSite.h"

#include <optional>

#include "sim/sandbox/http/HtmlText.h"
#include "sim/sandbox/http/HttpServer.h"
#include "sim/sandbox/store/SandboxDb.h"

namespace lumo::sandbox {
namespace {

constexpr const char* kEntry = "/fare/ebppChargeEntering.htm";
// The query the client sends: water bills, province and city 北京 (GBK, percent-encoded twice;
// the server decodes it once).
constexpr const char* kBeijingOnce = "%B1%B1%BE%A9";

struct DemoBill {
  const char* number;
  const char* holder;
  int64_t fen;
};
// Amounts are in fen: 8650 is shown as 86.50.
constexpr DemoBill kDemoBills[] = {{"100001", "张*", 8650}, {"100002", "李*", 12000}, {"100003", "王*", 3275}};

// Integer arithmetic avoids rounding, and the two-digit padding keeps zeros: 3275 gives "32.75"
// and 12000 gives "120.00".
std::string yuanOf(int64_t fen) {
  char text[32];
  std::snprintf(text, sizeof text, "%lld.%02lld", static_cast<long long>(fen / 100), static_cast<long long>(fen % 100));
  return text;
}

// Besides filtering lookups, the digits-only rule is what lets showBill and payBill put the number
// into HTML and a form address without escaping.
bool billNumber(const std::string& s) {
  if (s.empty() || s.size() > 20) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// The title is escaped here, but the body is inserted as it is, so callers escape the stored text
// they put in it.
void sendPage(http::Response& res, const std::string& title, const std::string& body, int status = 200) {
  res.status = status;
  res.contentType = "text/html; charset=utf-8";
  res.body = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + http::htmlText(title) +
             "</title></head><body><div id=\"app-banner\">下载钱包客户端，缴费更方便</div>" + body + "</body></html>";
}

}  // namespace

struct BillSite::Impl {
  // Held by reference, so the database must outlive the site.
  SandboxDb& db;
  std::unique_ptr<http::Server> server;
  std::string base;

  struct Bill {
    std::string holder;
    int64_t fen = 0;
    bool paid = false;
  };
  // An empty result means there is no such bill; a paid bill is still returned, with its flag set.
  std::optional<Bill> bill(const std::string& no) {
    return db.locked([&](Conn c) -> std::optional<Bill> {
      Stmt s(c, "SELECT holder, amount_fen, paid FROM water_bills WHERE bill_no = ?");
      s.bind(no);
      if (!s.row()) return std::nullopt;
      return Bill{s.text(0), s.integer(1), s.integer(2) != 0};
    });
  }
  // True when this call paid it (an unpaid bill), false for a paid or unknown one.
  bool pay(const std::string& no) {
    return db.locked([&](Conn c) {
      // Testing and setting the flag in one statement means only one of several calls can pay a
      // bill: the others match no row and change nothing.
      Stmt s(c, "UPDATE water_bills SET paid = 1 WHERE bill_no = ? AND paid = 0");
      s.bind(no);
      s.run();
      // Read inside the same locked call, before another statement on the connection can replace
      // the count.
      return sqlite3_changes(c.db) == 1;
    });
  }

  void entry(const http::Request& req, http::Response& res) {
    // The parameter still carries one layer of percent-encoding after the server's decoding, so it
    // is compared with the encoded text rather than with the city's name.
    if (req.param("chargeType") != "water" || req.param("province") != kBeijingOnce ||
        req.param("city") != kBeijingOnce) {
      sendPage(res, "生活缴费", "<p id=\"unsupported\">暂不支持该地区的缴费业务</p>", 404);
      return;
    }
    sendPage(res, "北京水费",
             "<h1>北京水费</h1><form id=\"query\" method=\"get\" action=\"/fare/bill\">"
             "<input id=\"billNo\" name=\"billNo\" type=\"text\" placeholder=\"请输入缴费户号\">"
             "<button id=\"queryBtn\" type=\"submit\">查询</button></form>");
  }

  void showBill(const http::Request& req, http::Response& res) {
    const std::string no = req.param("billNo");
    // Malformed numbers skip the database and end in the same "not found" page as unknown ones.
    auto b = billNumber(no) ? bill(no) : std::nullopt;
    if (!b) {
      sendPage(res, "北京水费", "<p id=\"result\">未查询到欠费账单</p>");
      return;
    }
    std::string body = "<h1>北京水费</h1><p id=\"billNo\">户号：" + no + "</p><p id=\"holder\">户名：" +
                       http::htmlText(b->holder) + "</p>";
    // The form is offered only for an unpaid bill. Its action carries the number in the query,
    // which is where payBill reads it.
    if (b->paid)
      body += "<p id=\"result\">已缴清，无需缴费</p>";
    else
      body += "<p id=\"due\">应缴金额：" + yuanOf(b->fen) + "元</p><form id=\"payForm\" method=\"post\" action=\"/fare/pay?billNo=" +
              no + "\"><button id=\"payBtn\" type=\"submit\">立即缴费</button></form>";
    sendPage(res, "北京水费", body);
  }

  void payBill(const http::Request& req, http::Response& res) {
    const std::string no = req.param("billNo");
    // Catches malformed and unknown numbers first, because pay returns false for an unknown bill
    // just as it does for a paid one.
    if (!billNumber(no) || !bill(no)) {
      sendPage(res, "北京水费", "<p id=\"result\">未查询到欠费账单</p>", 404);
      return;
    }
    // The message follows what pay returns, not the earlier lookup, so a bill paid in between is
    // reported as already settled.
    sendPage(res, "北京水费",
             pay(no) ? "<p id=\"result\">缴费成功</p><p id=\"billNo\">户号：" + no + "</p>"
                     : "<p id=\"result\">该账单已缴清</p>");
  }
};

BillSite::BillSite(SandboxDb& db) : impl_(new Impl{db, nullptr, {}}) {}

// Stops the server while Impl still exists, since the route handlers use a raw pointer to it.
BillSite::~BillSite() { stop(); }

// Can run at every startup: the table is created only if absent, and INSERT OR IGNORE leaves
// existing demo rows alone, so a bill paid earlier stays paid.
bool BillSite::migrate(std::string* error) {
  if (!impl_->db.exec("CREATE TABLE IF NOT EXISTS water_bills(bill_no TEXT PRIMARY KEY, holder TEXT NOT NULL,"
                      " amount_fen INTEGER NOT NULL, paid INTEGER NOT NULL DEFAULT 0);",
                      error))
    return false;
  return impl_->db.locked([&](Conn c) {
    for (const auto& b : kDemoBills)
      Stmt(c, "INSERT OR IGNORE INTO water_bills(bill_no, holder, amount_fen) VALUES (?, ?, ?)")
          .bind(b.number)
          .bind(b.holder)
          .bind(b.fen)
          .run();
    return true;
  });
}

bool BillSite::start(const http::ServerOptions& options, std::string* error) {
  http::ServerOptions o = options;
  // Port 0 asks the system for a free port, so the address is known only after the start succeeds.
  o.port = 0;
  impl_->server = std::make_unique<http::Server>(o);
  Impl* impl = impl_.get();
  impl_->server->route("GET", kEntry, [impl](const http::Request& req, http::Response& res) { impl->entry(req, res); });
  impl_->server->route("GET", "/fare/bill",
                       [impl](const http::Request& req, http::Response& res) { impl->showBill(req, res); });
  impl_->server->route("POST", "/fare/pay",
                       [impl](const http::Request& req, http::Response& res) { impl->payBill(req, res); });
  if (!impl_->server->start(error)) return false;
  // Ends without a slash, as the site's paths begin with one.
  impl_->base = "https://" + o.host + ":" + std::to_string(impl_->server->port());
  return true;
}

// Does nothing when the server was never created, so the destructor can call it regardless.
void BillSite::stop() {
  if (impl_ && impl_->server) impl_->server->stop();
}

std::string BillSite::baseUrl() const { return impl_->base; }

// An unknown bill number counts as not paid.
bool BillSite::isPaid(const std::string& billNo) {
  auto b = impl_->bill(billNo);
  return b && b->paid;
}

}  // namespace lumo::sandbox
