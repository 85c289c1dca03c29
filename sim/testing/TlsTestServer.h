#pragma once
// A loopback HTTPS (or plain HTTP) server for tests, on an ephemeral port, running on threads of
// its own. Handlers are registered per path and answer with a status and a body, or drop the
// connection without a reply, or hang until the server stops, or answer after a real delay.
//
//   lumo::sim::TlsTestServer server;                 // new CA + certificate for 127.0.0.1/localhost
//   server.handle("/api", [](const lumo::sim::TestRequest& r) {
//     return lumo::sim::TestReply::text(200, "hello " + r.field("name"));
//   });
//   ASSERT_TRUE(server.start());
//   HttpClient::shared().addCaPem(server.ca().certPem);   // or addCaFile(server.writeCaFile(dir))
//   HttpClient::shared().postForm(server.url("/api"), {{"name", "x"}}, ...);
//
// Handlers run on the server's worker threads: guard what they share with the test. Requests are
// also recorded (requests()); each arrival also posts an empty task to the main loop, so a test
// waiting there (RunLoop::main().runUntil) for requestCount() sees it at once. The destructor
// stops the server and releases hanging handlers.
//
// Under the virtual clock, a request to a handler that hangs stays in flight until the client's
// time-out: advance the clock (Clock::advance) to reach it, rather than waiting on the main loop.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/crypto/Certificates.h"

namespace lumo::sim {

struct TestRequest {
  std::string method;                          // "GET", "POST"
  std::string path;                            // without the query
  std::map<std::string, std::string> headers;  // names lower-case
  std::string body;                            // raw body
  // Query parameters and, for an application/x-www-form-urlencoded body, form fields; decoded
  // ("+" and %XX). A repeated name keeps its first value.
  std::map<std::string, std::string> query;
  std::map<std::string, std::string> fields;
  // The client's port of the connection the request came on (which connection carried it).
  int peerPort = 0;

  std::string field(const std::string& name) const;   // empty when absent
  std::string header(const std::string& name) const;  // any case; empty when absent
};

struct TestReply {
  enum class Action {
    Respond,  // send status, headers and body (after `delay`)
    Drop,     // close the connection without any reply (after `delay`)
    Hang,     // never answer; released (connection closed) when the server stops
  };
  Action action = Action::Respond;
  int status = 200;
  std::string body;
  std::string contentType = "text/plain; charset=utf-8";
  std::vector<std::pair<std::string, std::string>> headers;
  std::chrono::milliseconds delay{0};  // real time; cut short when the server stops

  static TestReply text(int status, std::string body);
  static TestReply json(std::string body, int status = 200);
  static TestReply xml(std::string body, int status = 200);
  static TestReply drop();
  static TestReply hang();
};

using TestHandler = std::function<TestReply(const TestRequest&)>;

class TlsTestServer {
 public:
  struct Options {
    bool tls = true;
    std::string host = "127.0.0.1";  // address the server listens on
    // Names the server's certificate carries (subjectAltName).
    std::vector<std::string> dnsNames{"localhost"};
    std::vector<std::string> ipAddresses{"127.0.0.1"};
    // Keep connections open between requests (false: every reply closes its connection, which
    // keeps stop() quick).
    bool keepAlive = false;
    // A kept connection idle this long (real time) is closed by the server.
    int keepAliveSeconds = 1;
    // Non-zero: the highest TLS version offered (an OpenSSL version constant, e.g. TLS1_1_VERSION),
    // with the weak ciphers such old versions need allowed.
    int maxTlsVersion = 0;
  };

  // Generates its own CA and server certificate.
  TlsTestServer();
  explicit TlsTestServer(Options options);
  // Uses the given CA for its certificate (several servers trusted through one CA).
  TlsTestServer(const platform::crypto::CertificateAuthority& ca, Options options);
  ~TlsTestServer();
  TlsTestServer(const TlsTestServer&) = delete;
  TlsTestServer& operator=(const TlsTestServer&) = delete;

  // Registers the handler of an exact path (any method). Safe while running.
  void handle(const std::string& path, TestHandler handler);
  // Handler for paths without one (default: 404 "not found").
  void setFallback(TestHandler handler);

  // Binds an ephemeral port and starts serving; false on failure (certificates, bind).
  bool start();
  // Stops serving, releases hanging and delayed handlers, joins the threads. Idempotent.
  void stop();
  bool running() const;

  int port() const;
  // "https://127.0.0.1:PORT" (or http://); with `host` the given host name instead (such as
  // "localhost", or a name the certificate does not carry).
  std::string baseUrl(const std::string& host = {}) const;
  std::string url(const std::string& path, const std::string& host = {}) const;

  const platform::crypto::CertificateAuthority& ca() const;
  // Writes the CA certificate (PEM, never the key) into `dir` as "test-ca-PORT.pem"; returns the
  // path, empty on failure.
  std::string writeCaFile(const std::string& dir) const;
  // Writes `pem` to `path`; false on failure.
  static bool writePemFile(const std::string& path, const std::string& pem);

  std::vector<TestRequest> requests() const;
  size_t requestCount() const;
  void clearRequests();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace lumo::sim
