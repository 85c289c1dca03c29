/*
 * Serves a small payment site where a shop order is paid with a card number and password. pageFor
 * ties an order to a random reference and returns its address; a GET on /pay shows the form or the
 * paid page, and a POST runs the Charge callback and keeps the result. The stored result decides
 * which page appears, so a paid order is not charged again from its page. Pages and references
 * live only in memory, under one mutex. start must succeed before pageFor gives an address.
 */
#include "sim/sandbox/partners/BankPages.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>

#include "platform/core/SecureRandom.h"
#include "platform/crypto/Crypto.h"
#include "sim/sandbox/SandboxCrypto.h"
#include "sim/sandbox/http/HtmlText.h"
#include "sim/sandbox/http/HttpServer.h"
#include "sim/sandbox/ops/Operation.h"

namespace lumo::sandbox {
namespace {

constexpr const char* kBankTitle = "网上银行支付";

// Body and script go in as they are, so callers must escape any outside text first.
std::string bankPage(const std::string& body, const std::string& script) {
  return std::string("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>") + kBankTitle +
         "</title></head><body><h1>" + kBankTitle + "</h1>" + body + "<script>" + script +
         "</script></body></html>";
}

void sendBankPage(http::Response& res, const std::string& body, int status = 200) {
  res.status = status;
  res.contentType = "text/html; charset=utf-8";
  res.body = body;
}

}  // namespace

// The mutex guards the two maps. The callback, the server and the base address are set outside it,
// during construction and start.
struct BankPages::Impl {
  struct Page {
    std::string orderId, mobile, amountText;
    std::string result;  // the page result as JSON text, once paid
  };

  Charge charge;
  std::unique_ptr<http::Server> server;
  std::string base;
  std::mutex mutex;
  std::map<std::string, Page> pages;              // by reference
  std::map<std::string, std::string> references;  // order -> reference

  // Returns a copy, so a handler can render it or run a charge without holding the lock.
  std::optional<Page> page(const std::string& reference) {
    std::lock_guard lock(mutex);
    auto it = pages.find(reference);
    if (it == pages.end()) return std::nullopt;
    return it->second;
  }

  // Shown first with an empty error and again after a refused charge with its reason. The card
  // number and password are not filled back in.
  std::string form(const std::string& reference, const Page& p, const std::string& error) {
    const std::string body =
        "<p id=\"order\">订单号：" + http::htmlText(p.orderId) + "</p><p id=\"amount\">支付金额：￥" +
        http::htmlText(p.amountText) +
        "</p><form method=\"post\" action=\"/pay\"><input type=\"hidden\" name=\"ref\" value=\"" +
        http::htmlText(reference) +
        "\"><input id=\"cardNo\" name=\"cardNo\" placeholder=\"银行卡号\"><input id=\"password\" "
        "name=\"password\" "
        "type=\"password\" placeholder=\"银行卡密码\"><button id=\"pay\" "
        "type=\"submit\">确认支付</button></form>"
        "<p id=\"error\">" +
        http::htmlText(error) + "</p>";
    return bankPage(body, "function getPayResult() { return ''; }\n");
  }

  // The paid page: tells the application once its bridge is there, and answers getPayResult().
  static std::string result(const Page& p) {
    const std::string body =
        "<p id=\"state\">支付成功</p><p id=\"order\">订单号：" + http::htmlText(p.orderId) + "</p>";
    // The script calls the bridge once it finds it, trying up to 50 times at 100 ms intervals, so
    // it gives up after about 4.9 seconds. getPayResult keeps answering after that.
    return bankPage(body,
                    "var payResult = " + http::scriptString(p.result) +
                        ";\nfunction getPayResult() { return payResult; }\n"
                        "var tries = 0;\n"
                        "function tell() {\n"
                        "  if (window.rqpay && rqpay.noCardPayResult) rqpay.noCardPayResult(payResult);\n"
                        "  else if (++tries < 50) setTimeout(tell, 100);\n"
                        "}\n"
                        "setTimeout(tell, 0);\n");
  }

  void show(const http::Request& req, http::Response& res) {
    const std::string reference = req.param("ref");
    auto p = page(reference);
    if (!p) return sendBankPage(res, bankPage("<p id=\"error\">没有这个支付页面</p>", ""), 404);
    sendBankPage(res, p->result.empty() ? form(reference, *p, "") : result(*p));
  }

  void pay(const http::Request& req, http::Response& res) {
    const std::string reference = formField(req.body, "ref");
    auto p = page(reference);
    if (!p) return sendBankPage(res, bankPage("<p id=\"error\">没有这个支付页面</p>", ""), 404);
    // Reloading or resending a paid form ends here, with the stored result instead of a second
    // charge.
    if (!p->result.empty()) return sendBankPage(res, result(*p));
    std::string pan = formField(req.body, "cardNo");
    std::string password = formField(req.body, "password");
    // Card numbers are often typed in groups, so spaces are removed before the charge.
    pan.erase(std::remove(pan.begin(), pan.end(), ' '), pan.end());
    // Runs without the mutex, so other pages can be served meanwhile. Without a callback, a
    // default BankPageCharge is used.
    BankPageCharge charged = charge ? charge(p->orderId, p->mobile, pan, password) : BankPageCharge{};
    // Placed before the branch so that the password text is wiped on both the paid and the refused
    // path.
    platform::crypto::wipe(password);
    if (!charged.paid)
      return sendBankPage(res, form(reference, *p, charged.message.empty() ? "支付失败" : charged.message));
    {
      std::lock_guard lock(mutex);
      auto& kept = pages[reference];
      // A non-empty result is what marks the page as paid. The copy in p is refreshed next,
      // because the reply is rendered from it.
      kept.result = nlohmann::json{{"RESULT", "0000"}, {"MSG", charged.message}}.dump();
      p = kept;
    }
    sendBankPage(res, result(*p));
  }
};

BankPages::BankPages(Charge charge) : impl_(new Impl) {
  impl_->charge = std::move(charge);
}

// The route handlers hold a raw pointer to Impl, so the server is stopped before Impl is
// destroyed.
BankPages::~BankPages() {
  stop();
}

bool BankPages::start(const http::ServerOptions& options, std::string* error) {
  http::ServerOptions o = options;
  // The caller's options stay untouched; port 0 lets the system choose a free port, which is read
  // back after the start.
  o.port = 0;
  impl_->server = std::make_unique<http::Server>(o);
  Impl* impl = impl_.get();
  impl_->server->route("GET", "/pay",
                       [impl](const http::Request& req, http::Response& res) { impl->show(req, res); });
  impl_->server->route("POST", "/pay",
                       [impl](const http::Request& req, http::Response& res) { impl->pay(req, res); });
  if (!impl_->server->start(error)) return false;
  const bool tls = !o.certFile.empty() && !o.keyFile.empty();
  impl_->base = std::string(tls ? "https" : "http") + "://" + o.host + ":" +
                std::to_string(impl_->server->port()) + "/";
  return true;
}

// The null checks let this run before start or after a failed one; the destructor calls it again
// in any case.
void BankPages::stop() {
  if (impl_ && impl_->server) impl_->server->stop();
}

std::string BankPages::baseUrl() const {
  return impl_->base;
}

std::string BankPages::pageFor(const std::string& orderId, const std::string& mobile, int64_t amountFen) {
  if (impl_->base.empty()) return {};
  std::lock_guard lock(impl_->mutex);
  // A known order keeps its first page: the mobile and amount passed on later calls are ignored.
  auto known = impl_->references.find(orderId);
  std::string reference;
  if (known != impl_->references.end()) {
    reference = known->second;
  } else {
    // Sixteen random bytes become 32 hex characters, which cannot be derived from the order
    // number.
    reference = platform::crypto::hexEncode(platform::SecureRandom::bytes(16), false);
    impl_->references[orderId] = reference;
    impl_->pages[reference] = Impl::Page{orderId, mobile, yuanText(amountFen), {}};
  }
  return impl_->base + "pay?ref=" + reference;
}

}  // namespace lumo::sandbox
