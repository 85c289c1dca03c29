#pragma once
// The partner sites the application shows in its bridge pages: lottery, e-shop, cinema and
// wealth, each its own HTTPS origin on loopback. Their pages talk to the application through
// `rqpay`; their orders live in the sandbox database and count as paid once the sandbox has
// applied a payment of the partner's merchant whose description is the order's number, for
// exactly its amount. The wealth site checks the application's signs (MD5 with the partner salt,
// over the date in Asia/Shanghai) and keeps the holdings bought. Every client holds that salt, so
// a sign made with it proves nothing: what the wealth site's result page trusts is its own ticket
// (HMAC-SHA256 under the sites' own secret, which no client is given), handed to the order's page
// with the order, and the payment the sandbox recorded. Beside them a foreign site (plain HTTP
// on 127.0.0.2, no partner host) whose page sends the application every bridge message and some
// garbage, as a hostile page would.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/Clock.h"

namespace lumo::sandbox {

class SandboxDb;

namespace http {
class Server;
struct ServerOptions;
}  // namespace http

class PartnerSites {
 public:
  // `salt`: the one the application signs with; `secret`: the sites' own. `now` gives the
  // sandbox's time (signs turn at midnight Asia/Shanghai).
  PartnerSites(SandboxDb& db, std::string salt, std::string secret, std::function<platform::WallTime()> now);
  ~PartnerSites();
  PartnerSites(const PartnerSites&) = delete;
  PartnerSites& operator=(const PartnerSites&) = delete;

  bool migrate(std::string* error);
  // Starts one server per kind with `options` (TLS), on ephemeral ports.
  bool start(const http::ServerOptions& options, std::string* error);
  void stop();
  // Kind -> base address ("https://127.0.0.1:PORT/").
  std::map<std::string, std::string> baseUrls() const;
  // The foreign site's page ("" when it could not start); never listed in the deployment.
  std::string foreignUrl() const;

  // The signs of the wealth partner.
  std::string userSign(const std::string& mobile) const;
  std::string loginSign(const std::string& mobile) const;
  std::string resultSign(const std::string& status, const std::string& orderNo) const;
  // The wealth site's own ticket for the result of one of its orders ("" without a secret).
  std::string resultTicket(const std::string& orderNo) const;

  // A partner order: number, kind, user, amount text as the page sends it, paid (by an operator
  // order of the partner's merchant naming it, for exactly its amount).
  bool isPaid(const std::string& kind, const std::string& orderNo);
  // Whether a merchant id is one of the partner sites'.
  static bool isPartnerMerchant(const std::string& merchantId);
  // The amount in fen of that merchant's partner order, or nullopt when there is none.
  std::optional<int64_t> orderAmountFen(const std::string& merchantId, const std::string& orderNo);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace lumo::sandbox
