#include "platform/net/HttpClient.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/core/BackgroundWork.h"
#include "platform/core/Bundle.h"
#include "platform/core/Device.h"
#include "platform/core/Log.h"
#include "platform/core/RunLoop.h"
#include "platform/core/SharedLibrary.h"
#include "platform/core/Singletons.h"
#include "platform/core/UserDefaults.h"  // readFile
#include "platform/net/CurlLibrary.h"

namespace lumo::platform::net {

struct ConnectionAges;

namespace {

constexpr const char* kTag = "net";
constexpr Duration kStandardTimeout = std::chrono::seconds(60);
// The system's trusted certificates, one file each, found by the hash of their subject name.
constexpr const char* kSystemCaFolder = "/etc/ssl/certs";
// Limits on what a peer may make us hold.
constexpr size_t kMaxBodyBytes = 64u << 20;
constexpr size_t kMaxHeaderBytes = 1u << 20;
constexpr long kMaxRedirects = 5;
// A kept connection idle this long is not used again: the operator's servers close one idle for
// 5 s, and a request sent just as the server closes its connection is sent a second time.
constexpr Duration kStandardIdleLimit = std::chrono::seconds(4);
// Idle connections kept at most (over all origins): the endpoints', the content server's and a
// few more.
constexpr long kConnectionPool = 16;

// LUMO_FRESH_CONNECTIONS=1: every POST on a connection of its own (the behaviour before
// connections were kept), to compare against.
bool keepByDefault() {
  const char* fresh = std::getenv("LUMO_FRESH_CONNECTIONS");
  return !(fresh && std::string(fresh) == "1");
}

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// "scheme://host:port" of a URL (the pool's key), lower-case; the URL itself when it has no "://".
std::string originOf(const std::string& url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string::npos) return url;
  return lower(url.substr(0, url.find_first_of("/?#", scheme + 3)));
}

std::string trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

// Base64 without line breaks (as in a PEM block, once its white space is gone); nullopt when it is
// not valid base64.
std::optional<std::vector<unsigned char>> base64Bytes(const std::string& text) {
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  std::vector<unsigned char> out(text.size() / 4 * 3);
  const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  // The padding characters decode to zero bytes that are not part of the data.
  size_t padding = 0;
  for (size_t i = text.size(); i > 0 && text[i - 1] == '=' && padding < 2; --i) ++padding;
  out.resize(static_cast<size_t>(n) - padding);
  return out;
}

// The certificate blocks of a PEM text whose contents are DER structures (one SEQUENCE filling the
// block), written back as clean PEM. A quick check that parses no certificate, so that adding a CA
// costs nothing at start; OpenSSL reads the certificates when a transfer needs them.
std::string certificateBlocks(const std::string& pem) {
  static const std::string kBegin = "-----BEGIN CERTIFICATE-----", kEnd = "-----END CERTIFICATE-----";
  std::string out;
  for (size_t at = pem.find(kBegin); at != std::string::npos; at = pem.find(kBegin, at)) {
    const size_t body = at + kBegin.size();
    const size_t end = pem.find(kEnd, body);
    if (end == std::string::npos) break;
    at = end + kEnd.size();
    std::string text;
    for (size_t i = body; i < end; ++i)
      if (!std::isspace(static_cast<unsigned char>(pem[i]))) text += pem[i];
    const auto der = base64Bytes(text);
    if (!der || der->size() < 2 || (*der)[0] != 0x30) continue;
    // The outer length: short form, or long form in 1-4 bytes.
    size_t length = (*der)[1], header = 2;
    if (length & 0x80) {
      const size_t bytes = length & 0x7F;
      if (bytes == 0 || bytes > 4 || der->size() < 2 + bytes) continue;
      length = 0;
      for (size_t k = 0; k < bytes; ++k) length = length << 8 | (*der)[2 + k];
      header += bytes;
    }
    if (header + length != der->size()) continue;
    out += kBegin + "\n";
    for (size_t i = 0; i < text.size(); i += 64) out += text.substr(i, 64) + "\n";
    out += kEnd + "\n";
  }
  return out;
}

// The trusted certificates added besides the system store, read once per change of the set and
// added to the trust store of every connection made under it (no file is read nor parsed per
// connection). Shared by the transfers that use it, so a change does not free them under a
// transfer still connecting.
class ExtraCas {
 public:
  explicit ExtraCas(const std::string& pem) {
    BIO* in = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    if (!in) return;
    while (X509* cert = PEM_read_bio_X509(in, nullptr, nullptr, nullptr)) certs_.push_back(cert);
    BIO_free(in);
    ERR_clear_error();  // the end of the text shows up as an error
  }
  ~ExtraCas() {
    for (X509* cert : certs_) X509_free(cert);
  }
  ExtraCas(const ExtraCas&) = delete;
  ExtraCas& operator=(const ExtraCas&) = delete;

  bool empty() const { return certs_.empty(); }

  // libcurl's hook on a new connection's TLS context, called once it has set up the system store.
  static CURLcode addTo(CURL*, void* sslContext, void* self) {
    const auto certStore = sslCertStore();
    X509_STORE* store = certStore ? certStore(static_cast<SSL_CTX*>(sslContext)) : nullptr;
    if (!store) return CURLE_SSL_CERTPROBLEM;
    for (X509* cert : static_cast<const ExtraCas*>(self)->certs_) {
      // Takes a reference; a certificate the store holds already is not an error.
      if (X509_STORE_add_cert(store, cert) != 1) {
        ERR_clear_error();
        return CURLE_SSL_CERTPROBLEM;
      }
    }
    return CURLE_OK;
  }

 private:
  // libssl's look-up of a context's trust store. libssl is libcurl's, loaded with it (this hook
  // runs inside a transfer): the program itself does not link it, so that it is not loaded at start.
  static decltype(&::SSL_CTX_get_cert_store) sslCertStore() {
    static const auto lookUp = [] {
      decltype(&::SSL_CTX_get_cert_store) f = nullptr;
      if (void* ssl = SharedLibrary::open("libssl.so.3"))
        SharedLibrary::bind(ssl, "SSL_CTX_get_cert_store", f);
      return f;
    }();
    return lookUp;
  }

  std::vector<X509*> certs_;
};

HttpErrorKind classify(CURLcode rc) {
  switch (rc) {
    case CURLE_OPERATION_TIMEDOUT:
      return HttpErrorKind::TimedOut;
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return HttpErrorKind::ConnectionFailed;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_USE_SSL_FAILED:
      return HttpErrorKind::TlsFailed;
    default:
      return HttpErrorKind::Other;
  }
}

struct Outcome {
  bool ok = false;
  HttpResponse response;
  HttpError error;
};

// One transfer as the network thread sees it. Described by send(), then owned by the network
// thread, which makes the libcurl handle for it.
struct Transfer {
  RequestId id = 0;
  const CurlLibrary* curl = nullptr;
  CURL* easy = nullptr;
  curl_slist* headerList = nullptr;
  bool post = false;
  bool counted = false;  // by ConnectionAges, until it ends
  // Which taking of a connection was this transfer's (ConnectionAges::onConnectionTaken).
  ConnectionAges* ages = nullptr;
  uint64_t takenAs = 0;
  std::string origin;
  // Set on the network thread when it is added: a new connection, closed after the reply (no
  // reuse), and how long a pooled connection may have been idle to be used (whole seconds).
  bool freshConnection = false;
  bool forbidReuse = false;
  long maxIdleSeconds = 3;
  std::string body;
  std::string url;
  std::vector<std::string> headerLines;
  long timeoutMs = 0;
  std::string agent;
  HttpResponse response;
  size_t headerBytes = 0;
  size_t maxBody = kMaxBodyBytes;
  bool tooLarge = false;
  // Counted as work outside the run loops while it exists, so that waiting for it on the main loop
  // under the virtual clock does not move time past it.
  bool external = false;
  bool background = false;  // counted as background work instead (HttpRequest::background)
  char errorBuffer[CURL_ERROR_SIZE] = {};
  // The extra CAs its connection trusts (kept while the handle exists).
  std::shared_ptr<const ExtraCas> extraCas;

  ~Transfer() {
    if (external) {
      if (background)
        BackgroundWork::end();
      else
        Clock::endExternalWork();
    }
    if (easy) curl->easy_cleanup(easy);
    if (headerList) curl->slist_free_all(headerList);
  }
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  if (t->response.body.size() + n > t->maxBody) {
    t->tooLarge = true;
    return 0;  // aborts the transfer
  }
  t->response.body.append(data, n);
  return n;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  t->headerBytes += n;
  if (t->headerBytes > kMaxHeaderBytes) {
    t->tooLarge = true;
    return 0;
  }
  std::string line(data, n);
  if (line.rfind("HTTP/", 0) == 0) {
    // A new status line (after a redirect or an interim reply): headers start again.
    t->response.headers.clear();
    return n;
  }
  auto colon = line.find(':');
  if (colon == std::string::npos || colon == 0) return n;
  std::string name = lower(trim(line.substr(0, colon)));
  std::string value = trim(line.substr(colon + 1));
  auto [it, inserted] = t->response.headers.emplace(name, value);
  if (!inserted) it->second += ", " + value;
  return n;
}

std::string timeoutKey(RequestId id) {
  return "timeout:" + std::to_string(id);
}

}  // namespace

const char* toString(HttpErrorKind kind) {
  switch (kind) {
    case HttpErrorKind::ConnectionFailed:
      return "ConnectionFailed";
    case HttpErrorKind::TimedOut:
      return "TimedOut";
    case HttpErrorKind::TlsFailed:
      return "TlsFailed";
    case HttpErrorKind::Cancelled:
      return "Cancelled";
    case HttpErrorKind::Other:
      return "Other";
    case HttpErrorKind::ReplyLost:
      return "ReplyLost";
  }
  return "Other";
}

// State shared by the client, its network thread and the tasks posted to delivering loops. Tasks
// hold it by shared pointer, so a task that runs late (or after the client is gone) finds its
// request missing and does nothing.
struct Core {
  struct Pending {
    RunLoop* loop = nullptr;
    HttpClient::OnReply onReply;
    HttpClient::OnFailure onFailure;
  };
  struct Command {
    enum Kind { Add, Remove, Reset } kind = Add;
    RequestId id = 0;
    std::unique_ptr<Transfer> transfer;
  };

  mutable std::mutex mutex;
  std::map<RequestId, Pending> pending;
  HttpClient::InProcessServer inProcessServer;
  std::deque<Command> commands;
  bool stopping = false;
  Duration defaultTimeout = kStandardTimeout;
  std::string userAgent;
  bool keepConnections = keepByDefault();
  Duration idleLimit = kStandardIdleLimit;
  uint64_t connectionsOpened = 0;
  // Extra CA certificates (clean PEM) and a count of their changes. The network thread reads them
  // when the first transfer after a change needs them (TlsState).
  std::string extraCaPem;
  uint64_t caGeneration = 0;
  int wakeFd = -1;

  Core() { wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC); }
  ~Core() {
    if (wakeFd >= 0) close(wakeFd);
  }

  void wake() const {
    uint64_t one = 1;
    if (wakeFd >= 0) {
      [[maybe_unused]] auto n = write(wakeFd, &one, sizeof one);
    }
  }

  void push(Command c) {
    {
      std::lock_guard lock(mutex);
      commands.push_back(std::move(c));
    }
    wake();
  }

  // Takes the request out of the pending table; nullopt when it ended or was cancelled.
  std::optional<Pending> take(RequestId id) {
    std::lock_guard lock(mutex);
    auto it = pending.find(id);
    if (it == pending.end()) return std::nullopt;
    Pending p = std::move(it->second);
    pending.erase(it);
    return p;
  }

  // Runs on the delivering loop.
  static void deliver(const std::shared_ptr<Core>& core, RequestId id, const Outcome& outcome) {
    auto p = core->take(id);
    if (!p) return;
    p->loop->cancel(core.get(), timeoutKey(id));
    if (outcome.ok) {
      if (p->onReply) p->onReply(outcome.response);
    } else if (p->onFailure) {
      p->onFailure(outcome.error);
    }
  }

  // Runs on the delivering loop when the platform clock reaches the request's time-out.
  static void timeOut(const std::shared_ptr<Core>& core, RequestId id) {
    auto p = core->take(id);
    if (!p) return;
    core->push(Command{Command::Remove, id, nullptr});
    LOG_INFO(kTag, "request {} timed out", id);
    if (p->onFailure) p->onFailure(HttpError{HttpErrorKind::TimedOut, "request timed out"});
  }

  // Network thread: hands a finished transfer to its loop, unless it was cancelled.
  void finish(std::shared_ptr<Core> self, Transfer& t, CURLcode rc) {
    Outcome outcome;
    long status = 0;
    if (rc == CURLE_OK) t.curl->easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
    if (rc == CURLE_OK && t.post && status >= 300 && status < 400) {
      outcome.error = HttpError{HttpErrorKind::Other, "redirect refused (" + std::to_string(status) + ")"};
      LOG_WARN(kTag, "request {} answered by a redirect ({}): refused", t.id, status);
    } else if (rc == CURLE_OK) {
      char* effective = nullptr;
      t.curl->easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &effective);
      outcome.ok = true;
      outcome.response = std::move(t.response);
      outcome.response.status = static_cast<int>(status);
      outcome.response.url = effective ? effective : t.url;
    } else {
      outcome.error.kind = t.tooLarge ? HttpErrorKind::Other : classify(rc);
      if (t.post && !t.tooLarge && outcome.error.kind != HttpErrorKind::TimedOut && t.curl) {
        // A POST whose bytes went out (on the first connection or, after libcurl sent it again on
        // a new one, on either) may have been acted on: its outcome is unknown, not a failure.
        long sent = 0;
        t.curl->easy_getinfo(t.easy, CURLINFO_REQUEST_SIZE, &sent);
        if (sent > 0 || outcome.error.kind == HttpErrorKind::ConnectionFailed) {
          const bool beforeSending =
              sent == 0 && (rc == CURLE_COULDNT_CONNECT || rc == CURLE_COULDNT_RESOLVE_HOST ||
                            rc == CURLE_COULDNT_RESOLVE_PROXY);
          if (!beforeSending) outcome.error.kind = HttpErrorKind::ReplyLost;
        }
      }
      outcome.error.message = t.tooLarge         ? std::string("reply too large")
                              : t.errorBuffer[0] ? std::string(t.errorBuffer)
                              : t.curl           ? std::string(t.curl->easy_strerror(rc))
                                                 : std::string("the HTTP library is not available");
      LOG_INFO(kTag, "request {} failed: {} ({})", t.id, toString(outcome.error.kind), outcome.error.message);
    }
    std::lock_guard lock(mutex);
    auto it = pending.find(t.id);
    if (it == pending.end()) return;
    // Posted under the lock: a cancel() that returns has either removed the request before this
    // point or will find it and make the posted task do nothing.
    it->second.loop->post(
        [self = std::move(self), id = t.id, outcome = std::move(outcome)] { deliver(self, id, outcome); });
  }
};

namespace {

// The request's time-out on the platform clock, on the delivering loop.
void scheduleTimeout(const std::shared_ptr<Core>& core, RequestId id, RunLoop* loop, Duration timeout) {
  auto schedule = [core, id, loop, timeout] {
    {
      std::lock_guard lock(core->mutex);
      if (!core->pending.count(id)) return;
    }
    loop->postDelayed(
        timeout, [core, id] { Core::timeOut(core, id); }, core.get(), timeoutKey(id));
  };
  if (loop->threadId() == std::this_thread::get_id())
    schedule();
  else
    loop->post(schedule);
}

}  // namespace

// Network thread: the trusted certificates and the TLS session cache of the transfers.
//
// Trusted certificates: the system's certificate folder, where OpenSSL finds a CA by the hash of
// its subject name when a chain is verified (the system's bundle of some 140 certificates is never
// read, only the one CA a server's chain needs), and the extra certificates, read once by the
// first transfer after they change and handed to each new connection's trust store in memory.
//
// TLS sessions and DNS answers are shared by all transfers, so a new connection to a server resumes
// the last session instead of making a full handshake. Sessions are kept per set of trusted
// certificates: after a change no session made under the old trust is resumed. A share still used
// by transfers in flight is released once they end.
struct TlsState {
  const CurlLibrary* curl = nullptr;
  uint64_t generation = ~uint64_t{0};
  std::shared_ptr<const ExtraCas> extraCas;
  CURLSH* share = nullptr;
  std::vector<CURLSH*> retired;

  void apply(Core& core, Transfer& t) {
    uint64_t current;
    std::string pem;
    {
      std::lock_guard lock(core.mutex);
      current = core.caGeneration;
      if (current != generation) pem = core.extraCaPem;
    }
    if (current != generation || !share) {
      generation = current;
      extraCas.reset();
      if (!pem.empty()) {
        extraCas = std::make_shared<const ExtraCas>(pem);
        if (extraCas->empty()) LOG_WARN(kTag, "the extra CA certificates cannot be read");
      }
      if (share) retired.push_back(share);
      share = curl->share_init();
      if (share) {
        curl->share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        curl->share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
      }
      releaseRetired();
    }
    CURL* easy = t.easy;
    curl->easy_setopt(easy, CURLOPT_CAINFO, static_cast<const char*>(nullptr));
    curl->easy_setopt(easy, CURLOPT_CAPATH, kSystemCaFolder);
    if (extraCas && !extraCas->empty()) {
      t.extraCas = extraCas;
      curl->easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &ExtraCas::addTo);
      curl->easy_setopt(easy, CURLOPT_SSL_CTX_DATA, t.extraCas.get());
    }
    if (share) curl->easy_setopt(easy, CURLOPT_SHARE, share);
  }

  // Frees the shares no transfer uses any more.
  void releaseRetired() {
    std::erase_if(retired, [this](CURLSH* s) { return curl->share_cleanup(s) == CURLSHE_OK; });
  }

  // Every transfer has been removed.
  void reset() {
    if (share) retired.push_back(share);
    share = nullptr;
    extraCas.reset();
    generation = ~uint64_t{0};
    if (curl) releaseRetired();
  }
};

// Network thread: when a transfer may ride a kept connection. libcurl keeps a finished transfer's
// connection and gives it to the next transfer to the same origin; it drops one idle for the idle
// limit by its own real-time count (whole seconds). The same limit holds here on the platform
// clock, per connection: each kept connection's idle time is known (from the transfer that left
// it until the pre-request hook of the next one that takes it), and one idle for the limit is shut
// before a transfer starts, so that libcurl finds it closed and drops it. Only that one: the
// others, healthy and within the limit, stay and are taken before any connection is opened. A
// request to an origin idle for the limit (every connection to it as old) takes a fresh connection
// at once. Under the real clock these are libcurl's own rules; under the virtual clock they are the
// ones that hold, so that tests can move time past the limit.
struct ConnectionAges {
  struct Origin {
    MonoTime lastEnded{};
    int running = 0;
    bool used = false;
  };
  std::map<std::string, Origin> origins;
  // Kept connections no transfer uses, by socket: their two ends (addresses and ports) and since
  // when they are idle.
  struct Idle {
    std::string ends;
    MonoTime since{};
  };
  std::map<curl_socket_t, Idle> idle;
  // The latest taking of each connection (by its two ends), counted.
  std::map<std::string, uint64_t> taken;
  uint64_t takings = 0;

  static std::string endsOf(const char* primaryIp, long primaryPort, const char* localIp, long localPort) {
    return std::string(primaryIp ? primaryIp : "") + " " + std::to_string(primaryPort) + " " +
           (localIp ? localIp : "") + " " + std::to_string(localPort);
  }

  // libcurl's pre-request hook: the transfer's connection, kept or new, is about to carry it.
  static int onConnectionTaken(void* transfer, char* primaryIp, char* localIp, int primaryPort,
                               int localPort) {
    auto* t = static_cast<Transfer*>(transfer);
    ConnectionAges& self = *t->ages;
    const std::string ends = endsOf(primaryIp, primaryPort, localIp, localPort);
    std::erase_if(self.idle, [&](const auto& e) { return e.second.ends == ends; });
    t->takenAs = self.taken[ends] = ++self.takings;
    return CURL_PREREQFUNC_OK;
  }

  // libcurl's socket closer (the socket of a connection it drops, or of a connect attempt).
  static int onClose(void* self, curl_socket_t fd) {
    static_cast<ConnectionAges*>(self)->idle.erase(fd);
    return close(fd);
  }

  void attach(Transfer& t) {
    t.curl->easy_setopt(t.easy, CURLOPT_PREREQFUNCTION, &ConnectionAges::onConnectionTaken);
    t.ages = this;
    t.curl->easy_setopt(t.easy, CURLOPT_PREREQDATA, &t);
    t.curl->easy_setopt(t.easy, CURLOPT_CLOSESOCKETFUNCTION, &ConnectionAges::onClose);
    t.curl->easy_setopt(t.easy, CURLOPT_CLOSESOCKETDATA, this);
  }

  // Shuts (both ways) every kept connection idle for `limit` or longer: when libcurl next looks for
  // a connection to the origin, it finds that one closed and drops it.
  void retireIdle(Duration limit) {
    const MonoTime now = Clock::now();
    for (auto it = idle.begin(); it != idle.end();) {
      if (now - it->second.since >= limit) {
        shutdown(it->first, SHUT_RDWR);
        it = idle.erase(it);
      } else {
        ++it;
      }
    }
  }

  void decide(Core& core, Transfer& t) {
    bool keep;
    Duration limit;
    {
      std::lock_guard lock(core.mutex);
      keep = core.keepConnections;
      limit = core.idleLimit;
    }
    retireIdle(limit);
    auto& o = origins[t.origin];
    if (!keep && t.post) {
      t.freshConnection = t.forbidReuse = true;
    } else if (o.used && o.running == 0 && Clock::now() - o.lastEnded >= limit) {
      t.freshConnection = true;
    }
    t.maxIdleSeconds = std::max<long>(
        0L, static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) - 1);
    ++o.running;
    o.used = true;
    t.counted = true;
  }

  // A transfer is over (`finished`: libcurl ended it; otherwise it is taken out while running, and
  // its connection is closed with it).
  void ended(Core& core, Transfer& t, bool finished = false) {
    if (!t.counted) return;
    t.counted = false;
    auto it = origins.find(t.origin);
    if (it == origins.end()) return;
    --it->second.running;
    it->second.lastEnded = Clock::now();
    long connects = 0;
    if (t.easy && t.curl->easy_getinfo(t.easy, CURLINFO_NUM_CONNECTS, &connects) == CURLE_OK &&
        connects > 0) {
      std::lock_guard lock(core.mutex);
      core.connectionsOpened += static_cast<uint64_t>(connects);
    }
    // Its connection, when libcurl kept it and no other transfer took it since (in the same turn
    // of libcurl's), is idle from now on.
    if (!finished || !t.easy) return;
    char* primaryIp = nullptr;
    char* localIp = nullptr;
    long primaryPort = 0, localPort = 0;
    t.curl->easy_getinfo(t.easy, CURLINFO_PRIMARY_IP, &primaryIp);
    t.curl->easy_getinfo(t.easy, CURLINFO_PRIMARY_PORT, &primaryPort);
    t.curl->easy_getinfo(t.easy, CURLINFO_LOCAL_IP, &localIp);
    t.curl->easy_getinfo(t.easy, CURLINFO_LOCAL_PORT, &localPort);
    std::string ends = endsOf(primaryIp, primaryPort, localIp, localPort);
    auto taking = taken.find(ends);
    if (taking == taken.end() || taking->second != t.takenAs) return;
    taken.erase(taking);
    curl_socket_t fd = CURL_SOCKET_BAD;
    if (t.curl->easy_getinfo(t.easy, CURLINFO_ACTIVESOCKET, &fd) != CURLE_OK || fd == CURL_SOCKET_BAD) return;
    idle[fd] = Idle{std::move(ends), Clock::now()};
  }
};

struct HttpClient::Impl {
  std::shared_ptr<Core> core = std::make_shared<Core>();
  std::atomic<RequestId> nextId{1};
  std::once_flag threadStarted;
  std::atomic<bool> threadAsked{false};
  std::thread thread;

  void startThread() {
    std::call_once(threadStarted, [this] { thread = std::thread([core = core] { networkLoop(core); }); });
  }

  // The network thread (which loads libcurl and its libraries) is started by a task on the loop of
  // the first request, not inside send(): a program's first screen, which sends requests while it
  // is built, is not slowed down by that load.
  void askForThread(RunLoop* loop) {
    if (loop->threadId() != std::this_thread::get_id()) {
      startThread();  // a loop of another thread: no telling when it runs
      return;
    }
    if (threadAsked.exchange(true)) return;
    loop->post([this] { startThread(); });
  }

  // A multi handle whose pool keeps kConnectionPool idle connections. libcurl's own bound is four
  // per transfer running, so once a wave of requests had ended it would close the connections
  // opened ahead before the requests they were opened for arrive.
  static CURLM* newMulti(const CurlLibrary* curl) {
    CURLM* multi = curl ? curl->multi_init() : nullptr;
    if (multi) curl->multi_setopt(multi, CURLMOPT_MAXCONNECTS, kConnectionPool);
    return multi;
  }

  static void networkLoop(std::shared_ptr<Core> core) {
    // libcurl is loaded here, by the first transfer, off the thread that asked for it.
    const CurlLibrary* curl = CurlLibrary::get();
    CURLM* multi = newMulti(curl);
    TlsState tls;
    tls.curl = curl;
    ConnectionAges ages;
    // Kept connections were made under the trusted certificates of one generation: after a change
    // none of them is used again. The pool is dropped once no transfer runs; until then new
    // transfers get connections of their own that are not kept.
    uint64_t poolGeneration = 0;
    bool poolStale = false;
    auto renewPool = [&] {
      curl->multi_cleanup(multi);
      multi = newMulti(curl);
      poolStale = false;
    };
    std::map<RequestId, std::unique_ptr<Transfer>> active;
    auto removeAll = [&] {
      for (auto& [id, t] : active) curl->multi_remove_handle(multi, t->easy);
      active.clear();
    };
    while (true) {
      std::deque<Core::Command> commands;
      {
        std::lock_guard lock(core->mutex);
        if (core->stopping) break;
        commands.swap(core->commands);
      }
      for (auto& c : commands) {
        switch (c.kind) {
          case Core::Command::Add: {
            RequestId id = c.transfer->id;
            {
              std::lock_guard lock(core->mutex);
              if (!core->pending.count(id)) break;  // cancelled before it started
            }
            ages.decide(*core, *c.transfer);
            {
              std::lock_guard lock(core->mutex);
              if (core->caGeneration != poolGeneration) {
                poolGeneration = core->caGeneration;
                poolStale = true;
              }
            }
            if (poolStale && multi && active.empty()) renewPool();
            if (poolStale) c.transfer->freshConnection = c.transfer->forbidReuse = true;
            if (!multi || !prepare(*curl, *c.transfer)) {
              ages.ended(*core, *c.transfer);
              core->finish(core, *c.transfer, CURLE_FAILED_INIT);
              break;
            }
            tls.apply(*core, *c.transfer);
            ages.attach(*c.transfer);
            if (curl->multi_add_handle(multi, c.transfer->easy) != CURLM_OK) {
              ages.ended(*core, *c.transfer);
              core->finish(core, *c.transfer, CURLE_FAILED_INIT);
              break;
            }
            active[id] = std::move(c.transfer);
            break;
          }
          case Core::Command::Remove: {
            auto it = active.find(c.id);
            if (it != active.end()) {
              ages.ended(*core, *it->second);
              curl->multi_remove_handle(multi, it->second->easy);
              active.erase(it);
            }
            break;
          }
          case Core::Command::Reset:
            // Drops every transfer and the connection and TLS session caches.
            if (!multi) break;
            removeAll();
            curl->multi_cleanup(multi);
            multi = newMulti(curl);
            tls.reset();
            ages = ConnectionAges{};
            break;
        }
      }
      if (!multi) {
        // Without libcurl every transfer has failed above; wait for the next command.
        pollfd p{core->wakeFd, POLLIN, 0};
        poll(&p, 1, 1000);
        uint64_t drained = 0;
        [[maybe_unused]] auto n = read(core->wakeFd, &drained, sizeof drained);
        continue;
      }
      int running = 0;
      curl->multi_perform(multi, &running);
      int left = 0;
      while (CURLMsg* msg = curl->multi_info_read(multi, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        CURL* easy = msg->easy_handle;
        CURLcode rc = msg->data.result;
        Transfer* t = nullptr;
        curl->easy_getinfo(easy, CURLINFO_PRIVATE, reinterpret_cast<char**>(&t));
        if (!t) {
          curl->multi_remove_handle(multi, easy);
          continue;
        }
        RequestId id = t->id;
        {
          long connects = 0, localPort = 0;
          curl->easy_getinfo(easy, CURLINFO_NUM_CONNECTS, &connects);
          curl->easy_getinfo(easy, CURLINFO_LOCAL_PORT, &localPort);
          LOG_DEBUG(kTag, "request {} ended ({}) on {} connection, local port {}", id, static_cast<int>(rc),
                    connects > 0 ? "a new" : "a kept", localPort);
        }
        // While the handle is still in the pool's multi handle: its kept connection is found there.
        ages.ended(*core, *t, true);
        curl->multi_remove_handle(multi, easy);
        core->finish(core, *t, rc);
        active.erase(id);
        if (poolStale && active.empty()) renewPool();
        tls.releaseRetired();
      }
      curl_waitfd wait{};
      wait.fd = core->wakeFd;
      wait.events = CURL_WAIT_POLLIN;
      curl->multi_poll(multi, &wait, 1, 1000, nullptr);
      uint64_t drained = 0;
      [[maybe_unused]] auto n = read(core->wakeFd, &drained, sizeof drained);
    }
    if (multi) {
      removeAll();
      curl->multi_cleanup(multi);
      tls.reset();
    }
  }

  std::string defaultUserAgent() {
    std::string name = Bundle::displayName();
    if (name.empty()) name = "Lumo";
    std::string version = Bundle::shortVersion();
    const auto& device = Device::values();
    std::string agent = name;
    if (!version.empty()) agent += "/" + version;
    agent += " (" + device.model + "; " + device.systemName + " " + device.systemVersion + ")";
    return agent;
  }

  // Checks what send() was given and takes it into the transfer; on error returns the failure to
  // report. No libcurl call: the handle is made on the network thread.
  static std::optional<HttpError> describe(Transfer& t, const HttpRequest& request, Duration timeout,
                                           const std::string& agent) {
    std::string method = lower(request.method);
    if (method != "get" && method != "post") return HttpError{HttpErrorKind::Other, "unsupported method"};
    t.url = request.url;
    t.origin = originOf(request.url);
    t.post = method == "post";
    for (const auto& [name, value] : request.headers) {
      if (name.find_first_of("\r\n:") != std::string::npos ||
          value.find_first_of("\r\n") != std::string::npos)
        return HttpError{HttpErrorKind::Other, "invalid header"};
      t.headerLines.push_back(name + ": " + value);
    }
    if (t.post) t.body = request.body;
    t.timeoutMs = std::max<long>(
        1L, static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count()));
    t.agent = agent;
    return std::nullopt;
  }

  // Network thread: builds the libcurl handle of a described transfer; false when it cannot.
  static bool prepare(const CurlLibrary& c, Transfer& t) {
    t.curl = &c;
    t.easy = c.easy_init();
    if (!t.easy) return false;
    CURL* e = t.easy;
    c.easy_setopt(e, CURLOPT_URL, t.url.c_str());
    c.easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    c.easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Only a GET follows redirects (see the POST branch below).
    c.easy_setopt(e, CURLOPT_FOLLOWLOCATION, t.post ? 0L : 1L);
    c.easy_setopt(e, CURLOPT_MAXREDIRS, kMaxRedirects);
    c.easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    c.easy_setopt(e, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
    // Validation of the server's chain and host name: always on. The trusted certificates are set
    // by TlsState::apply.
    c.easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    c.easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    // TLS 1.2 at least, whatever the system's TLS configuration allows.
    c.easy_setopt(e, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    c.easy_setopt(e, CURLOPT_TIMEOUT_MS, t.timeoutMs);
    c.easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "gzip");
    c.easy_setopt(e, CURLOPT_USERAGENT, t.agent.c_str());
    t.headerList = c.slist_append(t.headerList, "Expect:");
    for (const auto& line : t.headerLines) t.headerList = c.slist_append(t.headerList, line.c_str());
    c.easy_setopt(e, CURLOPT_HTTPHEADER, t.headerList);
    // Kept connections (see the header): libcurl checks the idle time in whole seconds and uses a
    // connection idle for less than one more, so 3 keeps every use under 4 s.
    c.easy_setopt(e, CURLOPT_MAXAGE_CONN, t.maxIdleSeconds);
    c.easy_setopt(e, CURLOPT_FRESH_CONNECT, t.freshConnection ? 1L : 0L);
    c.easy_setopt(e, CURLOPT_FORBID_REUSE, t.forbidReuse ? 1L : 0L);
    if (t.post) {
      c.easy_setopt(e, CURLOPT_POST, 1L);
      c.easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.body.size()));
      c.easy_setopt(e, CURLOPT_POSTFIELDS, t.body.data());
      // A POST may move money. When it rides a kept connection that the server closes as it is
      // sent, libcurl sends the same bytes again on a new connection; the server's duplicate
      // check answers that copy with the first one's reply (applied once). When no whole reply
      // comes, the failure is ReplyLost (finish()): its outcome must be asked for.
      // Nor is its body sent, signed fields and password blocks included, wherever a redirect
      // points (another host, plain HTTP): the redirect itself is the failure (finish()).
    } else {
      c.easy_setopt(e, CURLOPT_HTTPGET, 1L);
    }
    c.easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
    c.easy_setopt(e, CURLOPT_WRITEDATA, &t);
    c.easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeader);
    c.easy_setopt(e, CURLOPT_HEADERDATA, &t);
    c.easy_setopt(e, CURLOPT_PRIVATE, &t);
    c.easy_setopt(e, CURLOPT_ERRORBUFFER, t.errorBuffer);
    return true;
  }

  bool addPem(const std::string& pem) {
    // Only checked here; the certificates are read when a transfer needs them (TlsState).
    std::string clean = certificateBlocks(pem);
    if (clean.empty()) return false;
    std::lock_guard lock(core->mutex);
    core->extraCaPem += clean;
    ++core->caGeneration;
    return true;
  }

  // mutex held
  void forgetExtraCas() {
    core->extraCaPem.clear();
    ++core->caGeneration;
  }

  // Removes every request; with `touchLoops` also cancels the platform-clock time-outs that were
  // scheduled on the calling thread's loop.
  void cancelEverything(bool touchLoops) {
    std::map<RequestId, Core::Pending> dropped;
    {
      std::lock_guard lock(core->mutex);
      dropped.swap(core->pending);
      for (const auto& [id, p] : dropped)
        core->commands.push_back(Core::Command{Core::Command::Remove, id, nullptr});
    }
    core->wake();
    if (touchLoops) {
      for (const auto& [id, p] : dropped)
        if (p.loop->threadId() == std::this_thread::get_id()) p.loop->cancel(core.get(), timeoutKey(id));
    }
    // The callbacks (and what they hold) are released here, outside the lock.
  }
};

HttpClient::HttpClient() : impl_(std::make_unique<Impl>()) {}

HttpClient::~HttpClient() {
  std::map<RequestId, Core::Pending> dropped;
  {
    std::lock_guard lock(impl_->core->mutex);
    impl_->core->stopping = true;
    dropped.swap(impl_->core->pending);
  }
  impl_->core->wake();
  if (impl_->thread.joinable()) impl_->thread.join();
}

HttpClient& HttpClient::shared() {
  static HttpClient client;
  static std::atomic<bool> registered{false};
  if (!registered.exchange(true)) {
    Singletons::registerReset("net.HttpClient", [] {
      registered = false;
      client.resetForTest();
    });
  }
  return client;
}

void HttpClient::resetForTest() {
  // The task that would have started the network thread may be dropped with the loops' work.
  if (!impl_->thread.joinable()) impl_->threadAsked = false;
  // Loops may have been replaced by the same reset: their queued work is dropped there, and the
  // tasks left behind find no request.
  impl_->cancelEverything(false);
  impl_->core->push(Core::Command{Core::Command::Reset, 0, nullptr});
  std::lock_guard lock(impl_->core->mutex);
  impl_->core->defaultTimeout = kStandardTimeout;
  impl_->core->userAgent.clear();
  impl_->core->inProcessServer = nullptr;
  impl_->core->keepConnections = keepByDefault();
  impl_->core->idleLimit = kStandardIdleLimit;
  impl_->core->connectionsOpened = 0;
  impl_->forgetExtraCas();
}

void HttpClient::setDefaultTimeout(Duration d) {
  std::lock_guard lock(impl_->core->mutex);
  impl_->core->defaultTimeout = d > Duration::zero() ? d : kStandardTimeout;
}

Duration HttpClient::defaultTimeout() const {
  std::lock_guard lock(impl_->core->mutex);
  return impl_->core->defaultTimeout;
}

bool HttpClient::addCaFile(const std::string& path) {
  auto text = readFile(path);
  if (!text || !impl_->addPem(*text)) {
    LOG_WARN(kTag, "no CA certificate could be read from {}", path);
    return false;
  }
  return true;
}

bool HttpClient::addCaPem(const std::string& pem) {
  return impl_->addPem(pem);
}

void HttpClient::clearCaFiles() {
  std::lock_guard lock(impl_->core->mutex);
  impl_->forgetExtraCas();  // transfers in flight keep the ones they started with
}

void HttpClient::setUserAgent(const std::string& userAgent) {
  std::lock_guard lock(impl_->core->mutex);
  impl_->core->userAgent = userAgent;
}

std::string HttpClient::userAgent() const {
  std::string agent;
  {
    std::lock_guard lock(impl_->core->mutex);
    agent = impl_->core->userAgent;
  }
  return agent.empty() ? impl_->defaultUserAgent() : agent;
}

void HttpClient::useInProcessServer(InProcessServer server) {
  std::lock_guard lock(impl_->core->mutex);
  impl_->core->inProcessServer = std::move(server);
}

RequestId HttpClient::send(HttpRequest request, OnReply onReply, OnFailure onFailure) {
  auto& core = impl_->core;
  RequestId id = impl_->nextId.fetch_add(1);
  RunLoop* loop = request.callbackLoop ? request.callbackLoop : &RunLoop::current();

  Duration timeout;
  std::string agent;
  InProcessServer inProcess;
  auto transfer = std::make_unique<Transfer>();
  transfer->id = id;
  if (request.maxBodyBytes > 0) transfer->maxBody = std::min(request.maxBodyBytes, kMaxBodyBytes);
  const size_t maxBody = transfer->maxBody;
  {
    std::lock_guard lock(core->mutex);
    timeout = request.timeout > Duration::zero() ? request.timeout : core->defaultTimeout;
    agent = core->userAgent;
    inProcess = core->inProcessServer;
  }
  if (agent.empty()) agent = impl_->defaultUserAgent();
  auto problem = Impl::describe(*transfer, request, timeout, agent);

  {
    std::lock_guard lock(core->mutex);
    core->pending[id] = Core::Pending{loop, std::move(onReply), std::move(onFailure)};
  }
  if (!problem && inProcess) {
    // Answered in process: the time-out still runs on the platform clock.
    scheduleTimeout(core, id, loop, timeout);
    auto answered = std::make_shared<std::atomic<bool>>(false);
    std::weak_ptr<Core> weakCore = core;
    const std::string url = request.url;
    auto ask = [inProcess, request, weakCore, id, loop, url, answered, maxBody] {
      inProcess(request, [weakCore, id, loop, url, answered,
                          maxBody](std::variant<HttpResponse, HttpError> result) {
        auto core = weakCore.lock();
        if (!core || answered->exchange(true)) return;
        Outcome outcome;
        if (auto* response = std::get_if<HttpResponse>(&result);
            response && response->body.size() > maxBody) {
          outcome.error = HttpError{HttpErrorKind::Other, "reply too large"};
        } else if (response) {
          outcome.ok = true;
          outcome.response = std::move(*response);
          if (outcome.response.url.empty()) outcome.response.url = url;
        } else {
          outcome.error = std::get<HttpError>(result);
        }
        std::lock_guard lock(core->mutex);
        if (core->pending.count(id))
          loop->post([core, id, outcome = std::move(outcome)] { Core::deliver(core, id, outcome); });
      });
    };
    // Held back by the start gate as a transfer over the network is.
    if (request.startGate)
      request.startGate(std::move(ask));
    else
      ask();
    return id;
  }
  if (problem) {
    // Reported asynchronously like every other failure, never from inside send().
    LOG_INFO(kTag, "request {} not started: {}", id, problem->message);
    Outcome outcome;
    outcome.error = *problem;
    loop->post([core, id, outcome] { Core::deliver(core, id, outcome); });
    return id;
  }

  scheduleTimeout(core, id, loop, timeout);

  LOG_DEBUG(kTag, "request {} {} {}", id, request.method, request.url.substr(0, request.url.find('?')));
  if (request.background)
    BackgroundWork::begin();
  else
    Clock::beginExternalWork();
  transfer->external = true;
  transfer->background = request.background;
  impl_->askForThread(loop);
  if (!request.startGate) {
    core->push(Core::Command{Core::Command::Add, id, std::move(transfer)});
    return id;
  }
  auto held = std::make_shared<std::unique_ptr<Transfer>>(std::move(transfer));
  request.startGate([core, id, held] {
    if (*held) core->push(Core::Command{Core::Command::Add, id, std::move(*held)});
  });
  return id;
}

void HttpClient::setKeepConnections(bool keep) {
  std::lock_guard lock(impl_->core->mutex);
  impl_->core->keepConnections = keep;
}

bool HttpClient::keepConnections() const {
  std::lock_guard lock(impl_->core->mutex);
  return impl_->core->keepConnections;
}

void HttpClient::setConnectionIdleLimit(Duration limit) {
  std::lock_guard lock(impl_->core->mutex);
  impl_->core->idleLimit = std::max<Duration>(limit, std::chrono::seconds(1));
}

Duration HttpClient::connectionIdleLimit() const {
  std::lock_guard lock(impl_->core->mutex);
  return impl_->core->idleLimit;
}

uint64_t HttpClient::connectionsOpened() const {
  std::lock_guard lock(impl_->core->mutex);
  return impl_->core->connectionsOpened;
}

void HttpClient::preconnect(const std::string& url, int count) {
  {
    std::lock_guard lock(impl_->core->mutex);
    if (!impl_->core->keepConnections || impl_->core->inProcessServer) return;
  }
  // Small GETs started together: each takes an idle connection when there is one, else opens one.
  for (int i = 0; i < std::min(count, 8); ++i) {
    HttpRequest request;
    request.url = url;
    request.timeout = std::chrono::seconds(10);
    request.callbackLoop = &RunLoop::main();
    send(
        std::move(request), [](const HttpResponse&) {},
        [](const HttpError& error) { LOG_DEBUG(kTag, "connection opened ahead failed: {}", error.message); });
  }
}

RequestId HttpClient::postForm(const std::string& url,
                               const std::vector<std::pair<std::string, std::string>>& fields,
                               OnReply onReply, OnFailure onFailure, Duration timeout,
                               std::function<void(std::function<void()> start)> startGate) {
  HttpRequest request;
  request.method = "POST";
  request.url = url;
  request.timeout = timeout;
  request.startGate = std::move(startGate);
  request.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded; charset=utf-8");
  for (const auto& [name, value] : fields) {
    if (!request.body.empty()) request.body += '&';
    request.body += urlEncode(name) + "=" + urlEncode(value);
  }
  return send(std::move(request), std::move(onReply), std::move(onFailure));
}

RequestId HttpClient::get(const std::string& url, OnReply onReply, OnFailure onFailure, Duration timeout) {
  HttpRequest request;
  request.url = url;
  request.timeout = timeout;
  return send(std::move(request), std::move(onReply), std::move(onFailure));
}

void HttpClient::cancel(RequestId id) {
  auto& core = impl_->core;
  auto p = core->take(id);
  if (!p) return;
  core->push(Core::Command{Core::Command::Remove, id, nullptr});
  if (p->loop->threadId() == std::this_thread::get_id()) p->loop->cancel(core.get(), timeoutKey(id));
}

void HttpClient::cancelAll() {
  impl_->cancelEverything(true);
}

size_t HttpClient::inFlight() const {
  std::lock_guard lock(impl_->core->mutex);
  return impl_->core->pending.size();
}

namespace {
constexpr char kHex[] = "0123456789ABCDEF";

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

template <typename Keep>
std::string encodeKeeping(std::string_view text, const Keep& keep) {
  std::string out;
  out.reserve(text.size() * 3);
  for (unsigned char c : text) {
    if (keep(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}
}  // namespace

std::string HttpClient::percentEncode(std::string_view text, const std::function<bool(unsigned char)>& keep) {
  return encodeKeeping(text, keep);
}

std::string HttpClient::percentEncode(std::string_view text, std::string_view kept) {
  // Every request body goes through here: one look-up per byte.
  std::array<bool, 256> keep{};
  for (int c = 0; c < 256; ++c)
    keep[c] = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  for (char c : kept)
    if (c != 0) keep[static_cast<unsigned char>(c)] = true;
  return encodeKeeping(text, [&keep](unsigned char c) { return keep[c]; });
}

std::string HttpClient::urlEncode(const std::string& text) {
  return percentEncode(text, "-._");
}

std::string HttpClient::urlDecode(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::string HttpClient::escapeUrl(const std::string& text) {
  static const std::string kUnsafe = "\"<>\\^`{|}";
  return encodeKeeping(text, [](unsigned char c) {
    return c > 0x20 && c < 0x7F && kUnsafe.find(static_cast<char>(c)) == std::string::npos;
  });
}

}  // namespace lumo::platform::net
