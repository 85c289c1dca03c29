#pragma once
// The wallet company's utility-bill site, as the application's bill page shows it: its own HTTPS
// origin on loopback, the entry page at /fare/ebppChargeEntering.htm (water bills of Beijing only),
// a bill number that shows the amount due, and paying it. Bills live in the sandbox database,
// so a bill paid stays paid after a restart.
#include <memory>
#include <string>

namespace lumo::sandbox {

class SandboxDb;

namespace http {
class Server;
struct ServerOptions;
}  // namespace http

class BillSite {
 public:
  explicit BillSite(SandboxDb& db);
  ~BillSite();
  BillSite(const BillSite&) = delete;
  BillSite& operator=(const BillSite&) = delete;

  // Creates the bill table and the demo bills (once).
  bool migrate(std::string* error);
  bool start(const http::ServerOptions& options, std::string* error);
  void stop();
  // "https://HOST:PORT" (no path).
  std::string baseUrl() const;
  // Whether the bill of that number is paid (false for an unknown one).
  bool isPaid(const std::string& billNo);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace lumo::sandbox
