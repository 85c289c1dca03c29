#pragma once
// The sandbox operator server: three HTTPS endpoints serving "/unifiedAction.do" (so the client's
// fail-over can be exercised), an HTTPS content server, and a small admin interface, all on
// loopback (sim/sandbox/http). State lives in SQLite in its data folder; on first start it makes its keys and
// certificates and seeds a demo user. Every start writes the client's deployment settings file.
//
//   SandboxOptions o;
//   o.dataDir = dir;            // ports 0: ephemeral
//   o.smsCode = "123456";
//   auto sandbox = Sandbox::start(o, &error);
//   sandbox->deploymentPath();  // hand to the client
#include <array>
#include <map>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Clock.h"

namespace lumo::sim {
class ReaderFile;
}

namespace lumo::sandbox {

class SandboxStore;
class PartnerSites;
class BillSite;
struct BillPicture;
class FaultTable;
class RequestLog;
struct SandboxKeys;

struct SandboxOptions {
  std::string dataDir;  // empty: defaultDataDir()
  std::string host = "127.0.0.1";
  std::array<int, 3> endpointPorts{0, 0, 0};  // 0: ephemeral
  int contentPort = 0;
  int adminPort = 0;
  // The salt the application signs its answers to the wealth partner with (handed to the client
  // in the deployment file, so every client knows it).
  std::string partnerSalt = "pofdrunx";
  // The partner sites' own secret, which no client is given: empty, the one made at the first
  // start and kept in the data folder (partner.key).
  std::string partnerSecret;
  // Pay types (code -> label) the client offers besides an order's own, written to the
  // deployment file; the lumo-sandbox program lists them with --extra-pay-types.
  std::map<std::string, std::string> extraPayTypes;
  // Banks added to the bank list (id, name) at each start, for tests: a name as a broken or
  // hostile server could send it (control characters and all).
  std::vector<std::pair<std::string, std::string>> extraBanks;
  std::string smsCode;  // fixed SMS code; empty: six random digits each time
  int passwordIterations = 100000;
  int64_t timeSkewSeconds = 600;  // < 0: transDate and transTime are not checked
  int64_t sessionIdleSeconds = 1800;
  int64_t smsLifetimeSeconds = 600;
  int pageSize = 10;
  // Earlier trades of the demo user, seeded at its first start before its opening top-up (a
  // history long enough to page through); one a day back from yesterday.
  int historyTrades = 0;
  int64_t trainOrderLifetimeSeconds = 1800;  // an unpaid train order then expires
  // Guards of a server on a network; loose under `make run`, set by the tests that exercise
  // them. Connections: each request's head and body must arrive within their deadlines (real
  // time), bodies of every framing and content type are capped, and each server holds at most
  // maxConnections at once, maxConnectionsPerClient of one client address; a connection idle
  // for idleTimeoutMs ends, and an idle one makes room for a new one over either limit.
  int headDeadlineMs = 10000;
  int bodyDeadlineMs = 30000;
  size_t maxBodyBytes = 4 * 1024 * 1024;
  size_t maxConnections = 512;
  size_t maxConnectionsPerClient = 64;
  int idleTimeoutMs = 5000;
  // SMS codes per number: at most one per smsIntervalSeconds and smsPerHour an hour (0: no
  // limit; the lumo-sandbox program starts with 60 s and 10). Wrong passwords: lockOutFailures
  // in a row lock the account lockOutSeconds (0: never). Both count on the sandbox's clock (`now`).
  int64_t smsIntervalSeconds = 0;
  int smsPerHour = 0;
  int lockOutFailures = 5;
  int64_t lockOutSeconds = 900;
  std::optional<int> utcOffsetSeconds;  // the clients' time zone; default the local one
  std::string demoMobile = "13800138000";
  std::string demoPassword;                 // empty: made at first start
  // The second seeded verified user, whose shop sells goods (same password as the demo user's
  // at first start).
  std::string mallSellerMobile = "13500135000";
  bool console = false;                     // events (SMS codes, start) also on standard output
  // The content server sends the home pictures one byte a second, as a stalling server does: with
  // their length ("length"), or chunked without end ("chunked"); empty: at once.
  std::string slowHomePictures;
  std::function<platform::WallTime()> now;  // default: the platform clock
};

struct DemoUser {
  std::string mobileNo;
  std::string password;  // empty once the user has changed it
};

class Sandbox {
 public:
  static std::unique_ptr<Sandbox> start(const SandboxOptions& options, std::string* error = nullptr);
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  // Stops serving; waiting delayed replies are released. Called by the destructor.
  void stop();

  std::array<int, 3> endpointPorts() const;
  // Connections endpoint `index` holds now, and those connected to it that it has not accepted yet.
  size_t endpointConnections(int index) const;
  size_t endpointQueuedConnections(int index) const;
  int contentPort() const;
  int adminPort() const;
  std::vector<std::string> endpointUrls() const;  // https://127.0.0.1:PORT/unifiedAction.do
  std::string contentServerUrl() const;           // https://127.0.0.1:PORT
  std::string adminUrl() const;
  // Partner kind -> base address of its site.
  std::map<std::string, std::string> partnerSites() const;
  PartnerSites& partners();
  // The wallet company's utility-bill site (its own origin).
  BillSite& bills();
  // The utility bills' bar-code pictures drawn into the data folder at start.
  const std::vector<BillPicture>& billPictures() const;
  const std::string& dataDir() const;
  const std::string& deploymentPath() const;
  // The test cards and simulated readers (readers.json, named in the deployment file).
  const std::string& readerFilePath() const;
  const sim::ReaderFile& readerFile() const;
  const SandboxKeys& keys() const;
  DemoUser demoUser() const;
  // The seeded seller of the goods mall (password empty once changed).
  DemoUser mallSeller() const;

  SandboxStore& store();
  FaultTable& faults();
  RequestLog& requestLog();

  // $XDG_DATA_HOME/lumo-sandbox, else ~/.local/share/lumo-sandbox.
  static std::string defaultDataDir();

  struct Impl;

 private:
  explicit Sandbox(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace lumo::sandbox
