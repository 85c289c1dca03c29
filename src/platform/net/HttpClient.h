#pragma once
// Asynchronous HTTP over libcurl, on a network thread of its own (multi interface). Callbacks
// arrive on the run loop that started the request (the main loop as a rule), or on the loop the
// request names. Certificate validation is always on (chain and host name); extra CA bundles may
// be added besides the system store. A connection refused, a time-out and a TLS failure are
// failures; any HTTP status is a reply, except that a POST never follows a redirect: a 3xx
// answering a POST fails the request (Other) and nothing is sent where it points. A GET follows
// redirects (at most five, http and https only).
//
// Exactly one of onReply / onFailure runs per request, unless the request is cancelled first:
// after cancel(id) (called on the delivering loop) neither runs. The callbacks are released
// (destroyed) once the request has ended or was cancelled.
//
// Connections: HTTP/1.1 keep-alive. A finished transfer leaves its connection open and the next
// request to the same origin (scheme, host, port) rides it; GETs and POSTs alike. An idle kept
// connection is taken before one is opened. A connection is never used again once it has been idle
// for the connection idle limit (4 s, below the 5 s after which the operator's servers close an
// idle connection): counted in real time by libcurl (whole seconds, so at most 3.99 s) and on the
// platform clock per connection (that one is closed, and only that one: a request that waits long
// for its reply leaves the other kept connections as they are). When the server closes a kept
// connection just as a request goes out on it, libcurl sends that same request once more on a new
// connection, the same bytes: the server's duplicate check (same sender, date, time and serial)
// answers a repeat with the first request's reply and applies it once. TLS sessions and DNS answers
// are shared by all transfers, so a new connection resumes its TLS session. preconnect() opens
// connections ahead when requests are known to come.
// setKeepConnections(false) (or LUMO_FRESH_CONNECTIONS=1 in the environment at start) gives every
// POST a connection of its own again, closed after its reply.
//
// Time-outs: the request's time-out (or the default, 60 s) is enforced by libcurl in real time
// and also on the platform clock: a delayed call on the delivering loop ends the request with
// TimedOut. Under the virtual clock (tests), advancing time past a request's time-out therefore
// fails it, whether or not the server would still answer. Each transfer in flight counts as work
// outside the run loops (Clock::beginExternalWork; a `background` one as BackgroundWork), so a
// test waiting on the main loop (RunLoop::main().runUntil) waits in real time, not moving time.
//
// Process-wide reset (Singletons::resetAll, done by Environment::resetForTest) cancels every
// request, so no callback of an earlier test reaches a later one, and restores the defaults.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/core/Clock.h"

namespace lumo::platform {
class RunLoop;
}

namespace lumo::platform::net {

struct HttpResponse {
  int status = 0;
  std::map<std::string, std::string> headers;  // names lower-case; repeated headers joined with ", "
  std::string body;                            // decoded (gzip is undone)
  std::string url;                             // effective URL (after a GET's redirects)
};

// ConnectionFailed: refused, unreachable, or (a GET) the connection closed without a whole reply.
// TimedOut: the request's time-out passed. TlsFailed: handshake or certificate (chain, host name).
// Cancelled: never reported by this client (cancel() reports nothing); for callers' own use.
// ReplyLost: a POST went out, wholly or in part, and no whole reply came back (the connection
// broke or closed after sending): the server may have acted on it, so its outcome is unknown and
// must be asked for, never assumed and never sent again blindly. A POST that failed before any
// byte of it left (refused, unreachable, TLS) is ConnectionFailed or TlsFailed: nothing arrived.
// Other: bad URL or scheme, unsupported method, reply over the size limit, a redirect answering a
// POST, anything else.
enum class HttpErrorKind { ConnectionFailed, TimedOut, TlsFailed, Cancelled, Other, ReplyLost };

struct HttpError {
  HttpErrorKind kind = HttpErrorKind::Other;
  std::string message;
};

const char* toString(HttpErrorKind kind);

struct HttpRequest {
  std::string method = "GET";  // "GET" or "POST"
  std::string url;             // http or https only; other schemes fail with Other
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;     // raw body for POST
  Duration timeout{0};  // 0: the client's default time-out
  // The largest reply body taken (0: the client's own bound of 64 MB): a longer reply is not read
  // further and fails with Other ("reply too large").
  size_t maxBodyBytes = 0;
  // Loop the callbacks run on; null: the loop of the thread calling send(). A caller on a thread
  // whose loop does not run (a pool worker) must name one, as a rule &RunLoop::main().
  RunLoop* callbackLoop = nullptr;
  // When set, the request is in flight at once (counted, cancellable, its time-out running) but
  // its transfer starts only when the gate calls `start` (once, from any thread). The request layer
  // holds a request back this way until its serial may leave the process.
  std::function<void(std::function<void()> start)> startGate;
  // A transfer nobody waits for (a picture for a view): counted as background work instead
  // (platform/core/BackgroundWork.h): the terminal's settle does not wait for it; a wait on the
  // virtual clock still lets it end first, as any transfer.
  bool background = false;
};

using RequestId = uint64_t;

class HttpClient {
 public:
  using OnReply = std::function<void(const HttpResponse&)>;
  using OnFailure = std::function<void(const HttpError&)>;

  static HttpClient& shared();

  // Default time-out for requests that give none (60 s unless set).
  void setDefaultTimeout(Duration d);
  Duration defaultTimeout() const;
  // Adds a PEM CA bundle trusted besides the system store. The file is read now; false when it
  // cannot be read or holds no certificate.
  bool addCaFile(const std::string& path);
  // The same with the PEM text itself.
  bool addCaPem(const std::string& pem);
  void clearCaFiles();
  // "User-Agent" sent with every request; by default made from the application's name and
  // version, the device model and the system.
  void setUserAgent(const std::string& userAgent);
  std::string userAgent() const;

  // An in-process stand-in for the network, for tests of screens that need no sockets or TLS:
  // while one is installed, every request goes to it instead of out. It answers through `answer`
  // (a response or a failure) at once or later, from any thread, once; a request it never answers
  // runs into its time-out. The answer reaches the callbacks as a network outcome does: later, on
  // the request's loop. Requests already out are not affected; the process-wide reset removes it.
  using Answer = std::function<void(std::variant<HttpResponse, HttpError>)>;
  using InProcessServer = std::function<void(const HttpRequest& request, Answer answer)>;
  void useInProcessServer(InProcessServer server);

  // Connection reuse (see above); on by default unless LUMO_FRESH_CONNECTIONS=1 was set at start.
  void setKeepConnections(bool keep);
  bool keepConnections() const;
  // How long a kept connection may stay idle before it is dropped (default 4 s; at least 1 s).
  void setConnectionIdleLimit(Duration limit);
  Duration connectionIdleLimit() const;
  // Opens up to `count` connections to the origin of `url` ahead of requests known to come, with a
  // small GET to `url` each (its reply is thrown away; a failure is only logged). Connections
  // already idle in the pool count. Nothing happens while connections are not kept, nor under an
  // in-process server.
  void preconnect(const std::string& url, int count);
  // Requests that went out on a connection opened for them (for tests and benchmarks).
  uint64_t connectionsOpened() const;

  // Starts the request at once (the very first one once its loop runs: the network thread starts
  // from a task there); returns its id (never 0). Thread-safe.
  RequestId send(HttpRequest request, OnReply onReply, OnFailure onFailure);
  // Form POST: fields URL-encoded (urlEncode) as application/x-www-form-urlencoded; charset=utf-8.
  RequestId postForm(const std::string& url, const std::vector<std::pair<std::string, std::string>>& fields,
                     OnReply onReply, OnFailure onFailure, Duration timeout = Duration{0},
                     std::function<void(std::function<void()> start)> startGate = nullptr);
  RequestId get(const std::string& url, OnReply onReply, OnFailure onFailure, Duration timeout = Duration{0});
  // Cancels: neither callback is called afterwards (when called on the delivering loop; from
  // another thread a callback already running finishes). Unknown or ended ids are ignored.
  void cancel(RequestId id);
  void cancelAll();
  size_t inFlight() const;

  // The one percent-encoder: every byte `keep` refuses becomes "%XX" (upper-case hexadecimal).
  static std::string percentEncode(std::string_view text, const std::function<bool(unsigned char)>& keep);
  // The same keeping ASCII letters and digits and the characters of `kept`.
  static std::string percentEncode(std::string_view text, std::string_view kept);
  // Percent-encoding as a form field value: every byte except letters, digits and "-._" as %XX
  // (upper-case), so a space is "%20".
  static std::string urlEncode(const std::string& text);
  // Reverses urlEncode and form encoding: "%XX" decoded, "+" read as a space; a malformed "%"
  // sequence is kept as it is.
  static std::string urlDecode(const std::string& text);
  // Escapes the characters that may not appear in a URL (space, non-ASCII bytes, quotes, "<>",
  // "\\", "^", "`", "{|}", controls) as %XX; keeps everything else, reserved characters such as
  // "?&=/:#%" included.
  static std::string escapeUrl(const std::string& text);

  HttpClient();
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

 private:
  void resetForTest();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace lumo::platform::net
