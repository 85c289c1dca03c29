#pragma once
// The bank's payment pages of card payments without a reader: an HTTPS origin of its own on
// loopback, one page per order (its address names a random reference, never the order). The page
// takes a test card's number and password, charges the order once and then tells the application
// the result through `rqpay.noCardPayResult`; its `getPayResult()` returns the same text ("" while
// nothing is paid). A refused charge (unknown card, wrong password, paid elsewhere) stays on the
// form with the reason. Nothing typed on the page is logged.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace lumo::sandbox {

namespace http {
struct ServerOptions;
}  // namespace http

struct BankPageCharge;

class BankPages {
 public:
  // Charges a user's order with a card number and its password.
  using Charge = std::function<BankPageCharge(const std::string& orderId, const std::string& mobile,
                                              const std::string& pan, const std::string& password)>;

  explicit BankPages(Charge charge);
  ~BankPages();
  BankPages(const BankPages&) = delete;
  BankPages& operator=(const BankPages&) = delete;

  // Starts the site with `options` (TLS) on an ephemeral port.
  bool start(const http::ServerOptions& options, std::string* error);
  void stop();
  // "https://HOST:PORT/" ("" before start).
  std::string baseUrl() const;
  // The page of a user's order: the same address every time it is asked for.
  std::string pageFor(const std::string& orderId, const std::string& mobile, int64_t amountFen);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace lumo::sandbox
