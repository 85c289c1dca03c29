// Load on the sandbox operator server: 200 connections held open at once over the three HTTPS
// endpoints on loopback, each sending signed requests one after another (version checks,
// balance enquiries, orders and card payments) for a bounded time, then requests per second,
// latency percentiles and every request that was not answered. Stops by itself. Every request is
// one the sandbox accepts: a card payment carries chip data an integrated reader of the sandbox's
// reader file makes for that order and serial, each with a KSN of its own.
//
//   bench_sandbox_load [SECONDS] [CONNECTIONS] [SKEW]   (defaults 60, 200 and the sandbox's 600 s;
//                                                       LUMO_LOAD_SECONDS too)
//
// Every minute (and at the end) it prints the process's resident memory (the sandbox runs in it),
// the rows of the duplicate table and the size of the request log: a long run shows them flat
// once the duplicate window (the time skew SKEW) has passed.
#include <httplib.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/crypto/Crypto.h"
#include "readers/rivar/link/GA_DUKPTServer.h"
#include "sim/readers/integrated/EmvCardBlock.h"
#include "sim/sandbox/Sandbox.h"
#include "sim/sandbox/SandboxCrypto.h"
#include "sim/sandbox/SandboxKeys.h"
#include "sim/sandbox/SandboxMessage.h"
#include "sim/sandbox/ops/Operation.h"
#include "sim/sandbox/store/SandboxStore.h"

namespace {

namespace fs = std::filesystem;
namespace pc = lumo::platform::crypto;
using namespace lumo::sandbox;
using SteadyClock = std::chrono::steady_clock;

constexpr const char* kDemo = "13800138000";
constexpr const char* kPassword = "Load#2026";

std::string xmlEscape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '"') out += "&quot;";
    else out += c;
  }
  return out;
}

struct Shared {
  std::string signKey;
  std::string passwordKey;
  std::string pinKey;
  std::atomic<int> serial{0};
  std::atomic<uint32_t> ksnCounter{0};  // the integrated reader's transactions (21 bits)
  std::string token;
  std::mutex mutex;
  std::map<std::string, long> misses;  // what came back instead of an answer, by kind
  void miss(const std::string& what) {
    std::lock_guard lock(mutex);
    ++misses[what];
  }
};

// One keep-alive connection to one endpoint and the requests it signs.
class Client {
 public:
  Client(const std::string& url, const std::string& caFile, Shared& shared) : shared_(shared) {
    size_t hostStart = url.find("://") + 3;
    size_t colon = url.find(':', hostStart);
    size_t slash = url.find('/', colon);
    http_ = std::make_unique<httplib::SSLClient>(url.substr(hostStart, colon - hostStart),
                                                 std::stoi(url.substr(colon + 1, slash - colon - 1)));
    path_ = url.substr(slash);
    http_->set_ca_cert_path(caFile.c_str());
    http_->enable_server_certificate_verification(true);
    http_->set_keep_alive(true);
    // Without it each request on a kept-alive connection waits out the peer's delayed ACK
    // (about 40 ms): the figure would be the client's stall, not the server's work.
    http_->set_tcp_nodelay(true);
    http_->set_read_timeout(30, 0);
  }

  std::string nextSerial() {
    char serial[16];
    std::snprintf(serial, sizeof serial, "%06d", ++shared_.serial % 1000000);
    return serial;
  }

  // The reply's respCode and named field, or nothing when no reply came.
  std::optional<std::pair<std::string, std::string>> call(const std::string& op,
                                                         std::vector<std::pair<std::string, std::string>> fields,
                                                         const std::string& want = "") {
    LocalStamp s = localStamp(lumo::platform::WallTime(std::chrono::system_clock::now().time_since_epoch()), {});
    std::string serial;
    for (const auto& [k, v] : fields)
      if (k == "transLogNo") serial = v;
    if (serial.empty()) serial = nextSerial();
    const std::string phone = kDemo;
    std::string token = shared_.token.empty() ? "0000" : shared_.token;
    std::string orderId;
    for (const auto& [k, v] : fields)
      if (k == "orderId") orderId = v;
    for (auto& [k, v] : fields) {
      if (k == "password") {
        char len[8];
        std::snprintf(len, sizeof len, "%02zu", v.size());
        v = pc::hexEncode(*pc::rsaPublicEncrypt(shared_.passwordKey, pc::toBytes("00000000" + std::string(len) + v +
                                                                                  s.date + s.time + phone)),
                          false);
      }
      if (k == "cardPassword")
        v = pc::hexEncode(*pc::rsaPublicEncrypt(shared_.pinKey, pc::toBytes("FFFFFFFF" + orderId + v + s.date + s.time)),
                          false);
    }
    fields.emplace_back("transDate", s.date);
    fields.emplace_back("transTime", s.time);
    if (std::none_of(fields.begin(), fields.end(), [](const auto& f) { return f.first == "transLogNo"; }))
      fields.emplace_back("transLogNo", serial);
    std::string xml = "<Zoral application=\"" + op + ".Req\" version=\"1.0.0\" clientType=\"01\" appUser=\"lumo\" " +
                      "mobileSerialNum=\"load\" phone=\"" + phone + "\" token=\"" + token + "\">";
    for (const auto& [k, v] : fields) xml += "<" + k + ">" + xmlEscape(v) + "</" + k + ">";
    xml += "<sign>" + shared_.signKey + "</sign></Zoral>";
    const std::string digest = requestSign(xml);
    xml.replace(xml.find("<sign>") + 6, shared_.signKey.size(), digest);
    auto res = http_->Post(path_.c_str(), "requestXml=" + percentEncodeForSign(xml), "application/x-www-form-urlencoded");
    if (!res || res->status != 200) {
      shared_.miss(op + (res ? " HTTP " + std::to_string(res->status) : " " + httplib::to_string(res.error())));
      return std::nullopt;
    }
    if (field(res->body, "respCode") != "0000") shared_.miss(op + " " + field(res->body, "respCode"));
    return std::make_pair(field(res->body, "respCode"), want.empty() ? "" : field(res->body, want));
  }

 private:
  static std::string field(const std::string& body, const std::string& name) {
    size_t a = body.find("<" + name + ">");
    if (a == std::string::npos) return {};
    a += name.size() + 2;
    size_t b = body.find("</" + name + ">", a);
    return b == std::string::npos ? std::string() : body.substr(a, b - a);
  }

  Shared& shared_;
  std::unique_ptr<httplib::SSLClient> http_;
  std::string path_;
};

// Chip card data of the sandbox's integrated reader "ic" with its chip card, for `fen` of order
// `orderId` and payment serial `serial`; `transaction` is the KSN's counter (one per payment).
std::string chipCardInfo(const lumo::sim::ReaderFile& file, const std::string& orderId,
                         const std::string& serial, int64_t fen, uint32_t transaction) {
  namespace emvcard = lumo::sim::emvcard;
  const lumo::sim::ReaderEntry* entry = file.reader("ic");
  const lumo::sim::TestCard* card = file.card("chip");
  if (!entry || !card) return {};
  auto ksn = *emvcard::bytesOf(entry->ksn);
  ksn[7] = static_cast<uint8_t>((ksn[7] & 0xE0) | ((transaction >> 16) & 0x1F));
  ksn[8] = static_cast<uint8_t>(transaction >> 8);
  ksn[9] = static_cast<uint8_t>(transaction);
  emvcard::ChipInput in;
  in.ipek = *lumo::rivar::GA_DUKPTServer::GetIPEK(ksn, *emvcard::bytesOf(entry->raw.getString("bdk")));
  in.ksn = ksn;
  const std::string amount = std::to_string(fen);
  in.amount = *emvcard::bytesOf(std::string(12 - amount.size(), '0') + amount);
  in.currency = {0x01, 0x56};
  // The order id as the phone hands it to the reader: each character's code minus 18.
  std::string digits;
  for (unsigned char c : orderId) digits += std::to_string(static_cast<int>(c) - 18);
  in.orderId = *emvcard::bytesOf(digits);
  in.unpredictable = *emvcard::bytesOf(serial);
  return "FC" + emvcard::hex(emvcard::chipBlock(*card, in));
}

long residentKb() {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  long kb = 0;
  while (std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "VmRSS: %ld kB", &kb) == 1) break;
  std::fclose(f);
  return kb;
}

uintmax_t logBytes(const std::string& dir) {
  uintmax_t total = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.path().filename().string().rfind("requests.log", 0) == 0) total += e.file_size(ec);
  return total;
}

double percentile(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return 0;
  size_t i = static_cast<size_t>(p / 100.0 * static_cast<double>(sorted.size() - 1) + 0.5);
  return sorted[std::min(i, sorted.size() - 1)];
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  int seconds = 60;
  if (const char* env = std::getenv("LUMO_LOAD_SECONDS")) seconds = std::atoi(env);
  if (argc > 1) seconds = std::atoi(argv[1]);
  int connections = argc > 2 ? std::atoi(argv[2]) : 200;
  const int skew = argc > 3 ? std::atoi(argv[3]) : 600;
  if (seconds <= 0 || connections <= 0 || skew <= 0) {
    std::fprintf(stderr, "usage: bench_sandbox_load [SECONDS] [CONNECTIONS] [SKEW]\n");
    return 2;
  }

  char tmpl[] = "/tmp/lumo-sandbox-load-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  SandboxOptions o;
  o.dataDir = dir;
  o.passwordIterations = 1000;
  o.demoPassword = kPassword;
  // Every connection comes from this one address: the per-address share must hold them all.
  o.maxConnections = static_cast<size_t>(connections) + 64;
  o.maxConnectionsPerClient = o.maxConnections;
  o.timeSkewSeconds = skew;
  std::string error;
  auto sandbox = Sandbox::start(o, &error);
  if (!sandbox) {
    std::fprintf(stderr, "cannot start the sandbox: %s\n", error.c_str());
    return 1;
  }
  Shared shared;
  shared.signKey = sandbox->keys().signKey;
  shared.passwordKey = sandbox->keys().userPasswordPublic;
  shared.pinKey = sandbox->keys().cardPinPublic;
  const auto urls = sandbox->endpointUrls();
  {
    Client login(urls[0], sandbox->keys().caFile, shared);
    auto r = login.call("UserLogin", {{"mobileNo", kDemo}, {"password", kPassword}}, "token");
    if (!r || r->first != "0000") {
      std::fprintf(stderr, "login failed\n");
      return 1;
    }
    shared.token = r->second;
  }

  std::atomic<bool> stop{false};
  std::atomic<long> failed{0};
  std::mutex mutex;
  std::vector<double> latencies;  // ms
  std::vector<std::thread> workers;
  for (int i = 0; i < connections; ++i) {
    workers.emplace_back([&, i] {
      Client c(urls[static_cast<size_t>(i) % urls.size()], sandbox->keys().caFile, shared);
      std::vector<double> mine;
      auto timed = [&](auto&& send) {
        const auto start = SteadyClock::now();
        bool ok = send();
        mine.push_back(std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count());
        if (!ok) ++failed;
        return ok;
      };
      for (int n = 0; !stop; ++n) {
        switch (n % 4) {
          case 0:
            timed([&] { auto r = c.call("ClientUpdate2", {}); return r && r->first == "0000"; });
            break;
          case 1:
            timed([&] { auto r = c.call("TorvaAcctEnquiry", {{"mobileNo", kDemo}}); return r && r->first == "0000"; });
            break;
          default: {
            std::string orderId;
            bool ok = timed([&] {
              auto r = c.call("RequestOrder", {{"merchantId", "0003000001"}, {"mobileNo", kDemo}, {"orderAmt", "100"}},
                              "orderId");
              if (r) orderId = r->second;
              return r && r->first == "0000";
            });
            if (ok) {
              // The card data is made before the clock starts: a reader's work, not the server's.
              const std::string serial = c.nextSerial();
              const std::string cardInfo =
                  chipCardInfo(sandbox->readerFile(), orderId, serial, 100, ++shared.ksnCounter);
              timed([&] {
                auto r = c.call("TorvaCardPay", {{"mobileNo", kDemo},
                                                 {"cardInfo", cardInfo},
                                                 {"cardPassword", "123456"},
                                                 {"merchantId", "0003000001"},
                                                 {"orderAmt", "100"},
                                                 {"orderId", orderId},
                                                 {"transLogNo", serial}});
                return r && r->first == "0000";
              });
            }
            ++n;
          }
        }
      }
      std::lock_guard lock(mutex);
      latencies.insert(latencies.end(), mine.begin(), mine.end());
    });
  }
  const auto start = SteadyClock::now();
  const auto report = [&](double at) {
    std::printf("  at %4.0f s: resident %.1f MiB, duplicate table %lld rows, request logs %.1f MiB\n", at,
                residentKb() / 1024.0, static_cast<long long>(sandbox->store().requests().count()),
                static_cast<double>(logBytes(dir)) / (1024.0 * 1024.0));
    std::fflush(stdout);
  };
  report(0);
  for (int at = 60; at < seconds; at += 60) {
    std::this_thread::sleep_until(start + std::chrono::seconds(at));
    report(at);
  }
  std::this_thread::sleep_until(start + std::chrono::seconds(seconds));
  report(seconds);
  stop = true;
  for (auto& t : workers) t.join();
  const double elapsed = std::chrono::duration<double>(SteadyClock::now() - start).count();
  sandbox->stop();
  sandbox.reset();
  fs::remove_all(dir);

  std::sort(latencies.begin(), latencies.end());
  std::printf("sandbox load: %d connections for %.1f s\n", connections, elapsed);
  std::printf("  requests        %zu\n", latencies.size());
  std::printf("  requests/s      %.0f\n", static_cast<double>(latencies.size()) / elapsed);
  std::printf("  latency ms      p50 %.1f  p90 %.1f  p99 %.1f  p99.9 %.1f  max %.1f\n", percentile(latencies, 50),
              percentile(latencies, 90), percentile(latencies, 99), percentile(latencies, 99.9),
              latencies.empty() ? 0.0 : latencies.back());
  std::printf("  not answered    %ld\n", failed.load());
  for (const auto& [what, count] : shared.misses) std::printf("    %-24s %ld\n", what.c_str(), count);
  return failed == 0 ? 0 : 1;
}
