/*
 * Runs an HTTP or HTTPS server inside the test process, records what it receives and answers from
 * handlers the test supplies. start prepares the certificate, binds a free port and leaves the
 * accept loop to a thread of its own; requests then pass through Impl::serve, which logs them,
 * picks a handler by path and carries out its reply, including replies that stall or cut the
 * connection. Impl's mutex guards what the test and the server's threads share: handlers, log and
 * the stopping flag. stop wakes stalled replies and shuts open connections, so that joining the
 * thread doesn't have to wait for clients.
 */
#include "sim/testing/TlsTestServer.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <thread>

#include "platform/core/RunLoop.h"
#include "platform/net/HttpClient.h"

namespace lumo::sim {

namespace {

using platform::net::HttpClient;

// The cast to unsigned char matters: tolower is undefined for negative values, which bytes above
// 127 are where char is signed.
std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// "a=1&&b&a=2" gives a = "1" and b = "": empty pieces are skipped, a name without = gets an empty
// value, and emplace keeps the first of repeated names. Splitting comes before decoding, so an
// escaped & or = inside a value stays part of it.
void parsePairs(const std::string& text, std::map<std::string, std::string>& out) {
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t amp = text.find('&', pos);
    if (amp == std::string::npos) amp = text.size();
    std::string pair = text.substr(pos, amp - pos);
    if (!pair.empty()) {
      size_t eq = pair.find('=');
      std::string name = HttpClient::urlDecode(pair.substr(0, eq));
      std::string value =
          eq == std::string::npos ? std::string() : HttpClient::urlDecode(pair.substr(eq + 1));
      out.emplace(std::move(name), std::move(value));
    }
    pos = amp + 1;
  }
}

// Gives -1 for descriptors that aren't IP sockets, which lets shutdownConnections try it on
// whatever the process has open.
int localPort(int fd) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return -1;
  if (addr.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
  if (addr.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
  return -1;
}

int peerPort(int fd) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return -1;
  if (addr.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
  if (addr.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
  return -1;
}

// Shuts down (without closing: the server still owns the descriptors) the accepted connections
// of the server on `port`; only the one from `peer` when peer > 0.
void shutdownConnections(int port, int peer) {
  // Relies on Linux's /proc; where the directory can't be opened, nothing is shut down.
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return;
  std::vector<int> fds;
  while (dirent* entry = readdir(dir)) {
    char* end = nullptr;
    long fd = std::strtol(entry->d_name, &end, 10);
    // Skips "." and "..", which aren't numbers. The descriptors are gathered first and tested
    // after closedir, so the directory isn't being read while its entries are worked on.
    if (end != entry->d_name && *end == '\0') fds.push_back(static_cast<int>(fd));
  }
  closedir(dir);
  for (int fd : fds) {
    // A client in this same process has the server's port as its remote port, not its local one,
    // so its end of the connection is left alone.
    if (localPort(fd) != port) continue;
    int remote = peerPort(fd);
    if (remote <= 0) continue;  // the listening socket
    if (peer > 0 && remote != peer) continue;
    shutdown(fd, SHUT_RDWR);
  }
}

// Key generation is the slow part of starting a server: a certificate for the same CA and names
// is made once per process.
std::optional<platform::crypto::ServerCertificate> serverCertificate(
    const platform::crypto::CertificateAuthority& ca, const std::vector<std::string>& dns,
    const std::vector<std::string>& ips) {
  static std::mutex mutex;
  static std::map<std::string, platform::crypto::ServerCertificate> made;
  std::string key = ca.certPem;
  for (const auto& n : dns) key += "\nDNS:" + n;
  for (const auto& n : ips) key += "\nIP:" + n;
  // Held while the certificate is made, so two servers starting at once with the same key don't
  // both generate it. A failure isn't stored, and the next start tries again.
  std::lock_guard lock(mutex);
  if (auto it = made.find(key); it != made.end()) return it->second;
  auto cert = platform::crypto::makeServerCertificate(ca, "Lumo Test Server", dns, ips);
  if (cert) made.emplace(key, *cert);
  return cert;
}

}  // namespace

// A missing field and an empty one both give an empty string; `fields` itself tells them apart.
std::string TestRequest::field(const std::string& name) const {
  auto it = fields.find(name);
  return it == fields.end() ? std::string() : it->second;
}

// The name may be given in any case, since convert stores the header names in lower case.
std::string TestRequest::header(const std::string& name) const {
  auto it = headers.find(lower(name));
  return it == headers.end() ? std::string() : it->second;
}

TestReply TestReply::text(int status, std::string body) {
  TestReply r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

TestReply TestReply::json(std::string body, int status) {
  TestReply r = text(status, std::move(body));
  r.contentType = "application/json; charset=utf-8";
  return r;
}

TestReply TestReply::xml(std::string body, int status) {
  TestReply r = text(status, std::move(body));
  r.contentType = "text/xml; charset=utf-8";
  return r;
}

// Needs no status or body, because serve cuts the connection before it would read them.
TestReply TestReply::drop() {
  TestReply r;
  r.action = Action::Drop;
  return r;
}

TestReply TestReply::hang() {
  TestReply r;
  r.action = Action::Hang;
  return r;
}

// The mutex covers stopping, handlers, fallback and log. server, thread and port are changed by
// start and stop without it, so those two calls belong on one thread.
struct TlsTestServer::Impl {
  Options options;
  platform::crypto::CertificateAuthority ca;
  std::optional<platform::crypto::ServerCertificate> certificate;
  bool caOk = false;

  mutable std::mutex mutex;
  std::condition_variable released;
  bool stopping = false;
  std::map<std::string, TestHandler> handlers;
  TestHandler fallback;
  std::vector<TestRequest> log;

  std::unique_ptr<httplib::Server> server;
  std::thread thread;
  std::atomic<bool> listenEnded{false};
  int port = -1;

  // Copies all it needs, since httplib's request is gone once the reply is sent while the log
  // lives on. Of repeated headers the first is kept.
  TestRequest convert(const httplib::Request& req) {
    TestRequest r;
    r.method = req.method;
    r.path = req.path;
    for (const auto& [name, value] : req.headers) r.headers.emplace(lower(name), value);
    r.body = req.body;
    r.peerPort = req.remote_port;
    auto q = req.target.find('?');
    if (q != std::string::npos) parsePairs(req.target.substr(q + 1), r.query);
    // Compares just the beginning, so "application/x-www-form-urlencoded; charset=UTF-8" is parsed
    // too.
    if (lower(r.header("content-type")).rfind("application/x-www-form-urlencoded", 0) == 0)
      parsePairs(req.body, r.fields);
    return r;
  }

  // Waits until the server stops or `delay` passes; true when it stopped.
  bool waitStop(std::optional<std::chrono::milliseconds> delay) {
    std::unique_lock lock(mutex);
    if (!delay) {
      // The predicate guards against spurious wake-ups, and also returns at once when stop was
      // called before the wait began.
      released.wait(lock, [&] { return stopping; });
      return true;
    }
    return released.wait_for(lock, *delay, [&] { return stopping; });
  }

  // A TLS request gives access to its socket through the SSL object. A plain one is found by the
  // client's port, which sets it apart from other connections to this server.
  void drop(const httplib::Request& req) {
    if (req.ssl) {
      int fd = SSL_get_fd(req.ssl);
      if (fd >= 0) shutdown(fd, SHUT_RDWR);
    } else {
      shutdownConnections(port, req.remote_port);
    }
  }

  void serve(const httplib::Request& req, httplib::Response& res) {
    TestRequest request = convert(req);
    // The handler is copied under the lock and called outside it, so it may itself call handle()
    // or requestCount() without deadlock, and a slow one doesn't block other requests. The request
    // is logged before the main loop is woken, or a waiting test could look too early.
    TestHandler handler;
    {
      std::lock_guard lock(mutex);
      log.push_back(request);
      auto it = handlers.find(request.path);
      handler = it != handlers.end() ? it->second : fallback;
    }
    // A test waiting on the main loop for requestCount() looks again.
    platform::RunLoop::main().post([] {});
    TestReply reply = handler ? handler(request) : TestReply::text(404, "not found");
    bool stopped = false;
    // Hang ignores the delay and lasts until stop. A Drop with a delay waits first and then cuts
    // the connection.
    if (reply.action == TestReply::Action::Hang)
      stopped = waitStop(std::nullopt);
    else if (reply.delay.count() > 0)
      stopped = waitStop(reply.delay);
    // A delayed reply interrupted by stop is cut off as well, not sent early. The 500 merely
    // completes the response object, as the socket is shut down by then.
    if (stopped || reply.action != TestReply::Action::Respond) {
      drop(req);
      res.status = 500;
      return;
    }
    res.status = reply.status;
    for (const auto& [name, value] : reply.headers) res.set_header(name, value);
    res.set_content(reply.body, reply.contentType);
  }
};

TlsTestServer::TlsTestServer() : TlsTestServer(Options{}) {}

// A failure to make the CA is remembered in caOk and reported by start, and only when TLS is on.
TlsTestServer::TlsTestServer(Options options) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
  if (auto ca = platform::crypto::makeCertificateAuthority("Lumo Test CA")) {
    impl_->ca = std::move(*ca);
    impl_->caOk = true;
  }
}

// Lets several servers share one CA, so a client that trusts it accepts them all.
TlsTestServer::TlsTestServer(const platform::crypto::CertificateAuthority& ca, Options options)
    : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
  impl_->ca = ca;
  impl_->caOk = true;
}

// The accept thread and the route lambdas use Impl through raw pointers and references, so they
// must have ended before impl_ is destroyed.
TlsTestServer::~TlsTestServer() {
  stop();
}

void TlsTestServer::handle(const std::string& path, TestHandler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->handlers[path] = std::move(handler);
}

void TlsTestServer::setFallback(TestHandler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->fallback = std::move(handler);
}

bool TlsTestServer::start() {
  auto& d = *impl_;
  // Calling start on a running server changes nothing and reports success.
  if (d.server) return d.port > 0;
  // A peer that goes away while a reply is written must not end the process.
  signal(SIGPIPE, SIG_IGN);
  if (d.options.tls) {
    if (!d.caOk) return false;
    d.certificate = serverCertificate(d.ca, d.options.dnsNames, d.options.ipAddresses);
    if (!d.certificate) return false;
    // These BIOs read straight from the strings without copying, so d.certificate must stay
    // unchanged until both PEM reads are done. The free calls below accept null, which is why a
    // failed step needs no cleanup of its own.
    BIO* certBio =
        BIO_new_mem_buf(d.certificate->certPem.data(), static_cast<int>(d.certificate->certPem.size()));
    BIO* keyBio =
        BIO_new_mem_buf(d.certificate->keyPem.data(), static_cast<int>(d.certificate->keyPem.size()));
    X509* cert = certBio ? PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr) : nullptr;
    EVP_PKEY* key = keyBio ? PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(certBio);
    BIO_free(keyBio);
    if (cert && key) d.server = std::make_unique<httplib::SSLServer>(cert, key);
    X509_free(cert);  // the server's context holds its own references
    EVP_PKEY_free(key);
    if (!d.server) return false;
    // A limit is set for tests of old protocol versions. OpenSSL's usual security level rejects
    // what TLS 1.0 and 1.1 need, so the level goes down to 0 along with the lowest version
    // allowed.
    if (d.options.maxTlsVersion != 0) {
      SSL_CTX* ctx = static_cast<httplib::SSLServer*>(d.server.get())->ssl_context();
      if (!ctx || SSL_CTX_set_min_proto_version(ctx, TLS1_VERSION) != 1 ||
          SSL_CTX_set_max_proto_version(ctx, d.options.maxTlsVersion) != 1 ||
          SSL_CTX_set_cipher_list(ctx, "DEFAULT@SECLEVEL=0") != 1)
        return false;
      SSL_CTX_set_security_level(ctx, 0);
    }
  } else {
    d.server = std::make_unique<httplib::Server>();
  }
  if (!d.server->is_valid()) {
    d.server.reset();
    return false;
  }
  // A maximum of 1 closes the connection after a single request, which is how keep-alive is turned
  // off. A time-out of 0 seconds is raised to 1.
  d.server->set_keep_alive_max_count(d.options.keepAlive ? 1000 : 1);
  d.server->set_keep_alive_timeout(std::max(1, d.options.keepAliveSeconds));
  d.server->set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    res.status = 500;
    res.set_content("handler failed", "text/plain");
  });
  auto serve = [impl = impl_.get()](const httplib::Request& req, httplib::Response& res) {
    impl->serve(req, res);
  };
  // Routes match any path because serve does the real lookup; that way handlers can be added or
  // replaced while the server runs.
  d.server->Get(".*", serve);
  d.server->Post(".*", serve);
  d.server->Put(".*", serve);
  d.server->Delete(".*", serve);
  d.server->Patch(".*", serve);
  // Binding happens before the thread starts, so the port is known when start returns and is set
  // before a request can read it.
  d.port = d.server->bind_to_any_port(d.options.host);
  if (d.port <= 0) {
    d.server.reset();
    d.port = -1;
    return false;
  }
  {
    std::lock_guard lock(d.mutex);
    // Cleared so that the server can be started again after a stop; otherwise delayed and hanging
    // replies would be dropped at once.
    d.stopping = false;
  }
  httplib::Server* s = d.server.get();
  d.listenEnded = false;
  d.thread = std::thread([s, &ended = d.listenEnded] {
    s->listen_after_bind();
    ended = true;
  });
  // stop() only takes effect once the accept loop runs.
  while (!s->is_running() && !d.listenEnded) std::this_thread::yield();
  return true;
}

// Handlers and log survive, and port() keeps the last port. Don't call this from a handler: the
// join waits for the accept thread, which waits for its workers, among them the caller.
void TlsTestServer::stop() {
  auto& d = *impl_;
  if (!d.server) return;
  {
    // Setting the flag under the mutex keeps a reply that has just tested it, and is about to
    // sleep, from missing the notification.
    std::lock_guard lock(d.mutex);
    d.stopping = true;
  }
  d.released.notify_all();
  d.server->stop();
  // Idle kept-alive connections would hold the workers until their time-out.
  shutdownConnections(d.port, 0);
  // The thread works on the raw server pointer, so it has to be joined before the server is reset.
  if (d.thread.joinable()) d.thread.join();
  d.server.reset();
}

bool TlsTestServer::running() const {
  return impl_->server && impl_->server->is_running();
}

int TlsTestServer::port() const {
  return impl_->port;
}

std::string TlsTestServer::baseUrl(const std::string& host) const {
  std::string h = host.empty() ? impl_->options.host : host;
  if (h.find(':') != std::string::npos) h = "[" + h + "]";
  return std::string(impl_->options.tls ? "https://" : "http://") + h + ":" + std::to_string(impl_->port);
}

std::string TlsTestServer::url(const std::string& path, const std::string& host) const {
  return baseUrl(host) + path;
}

const platform::crypto::CertificateAuthority& TlsTestServer::ca() const {
  return impl_->ca;
}

bool TlsTestServer::writePemFile(const std::string& path, const std::string& pem) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out << pem;
  // Flushing here brings a write error, such as a full disk, into the result instead of losing it
  // when the stream is destroyed.
  return static_cast<bool>(out.flush());
}

// The port in the name keeps servers running side by side from overwriting each other's file, so
// call this after start. An empty result means the write failed.
std::string TlsTestServer::writeCaFile(const std::string& dir) const {
  std::string path = dir + "/test-ca-" + std::to_string(impl_->port) + ".pem";
  return writePemFile(path, impl_->ca.certPem) ? path : std::string();
}

// Returns a copy, so the caller can walk through it while new requests are still being logged.
std::vector<TestRequest> TlsTestServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->log;
}

size_t TlsTestServer::requestCount() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->log.size();
}

// Empties the log but leaves handlers and open connections as they are, so a test can count afresh
// from here.
void TlsTestServer::clearRequests() {
  std::lock_guard lock(impl_->mutex);
  impl_->log.clear();
}

}  // namespace lumo::sim
