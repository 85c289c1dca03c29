#include "sim/sandbox/http/HttpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace lumo::sandbox::http {

namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr size_t kMaxHead = 64 * 1024;
constexpr size_t kReadChunk = 16 * 1024;
// After a refusal the server stops sending and reads (and drops) what is still arriving for a
// short while, so that the peer can read the refusal before the connection is reset.
constexpr size_t kLingerBytes = 256 * 1024;
constexpr int kLingerMs = 300;

struct Deadline {
  SteadyClock::time_point at;
  static Deadline in(int ms) { return {SteadyClock::now() + std::chrono::milliseconds(ms)}; }
  int remainingMs() const {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(at - SteadyClock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(left);
  }
};

// Waits until the socket is ready for `events` or the deadline passes.
bool waitFor(int fd, short events, const Deadline& d) {
  while (true) {
    int ms = d.remainingMs();
    if (ms == 0) return false;
    pollfd p{fd, events, 0};
    int n = ::poll(&p, 1, ms);
    if (n > 0) return true;
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) return false;
    return false;
  }
}

// A connection's byte stream, plain or TLS, on a non-blocking socket with deadlines.
class Channel {
 public:
  Channel(int fd, SSL* ssl) : fd_(fd), ssl_(ssl) {}
  ~Channel() {
    if (ssl_) {
      SSL_shutdown(ssl_);
      SSL_free(ssl_);
    }
  }

  bool handshake(const Deadline& d) {
    if (!ssl_) return true;
    while (true) {
      ERR_clear_error();
      int r = SSL_accept(ssl_);
      if (r == 1) return true;
      int e = SSL_get_error(ssl_, r);
      if (e == SSL_ERROR_WANT_READ ? !waitFor(fd_, POLLIN, d) : e == SSL_ERROR_WANT_WRITE ? !waitFor(fd_, POLLOUT, d) : true)
        return false;
    }
  }

  // Bytes read (> 0), 0 at the end of the stream, -1 on an error or when the deadline passed.
  ssize_t read(char* buf, size_t n, const Deadline& d) {
    while (true) {
      if (ssl_) {
        ERR_clear_error();
        int r = SSL_read(ssl_, buf, static_cast<int>(n));
        if (r > 0) return r;
        int e = SSL_get_error(ssl_, r);
        if (e == SSL_ERROR_ZERO_RETURN) return 0;
        if (e == SSL_ERROR_WANT_READ) {
          if (!waitFor(fd_, POLLIN, d)) return -1;
        } else if (e == SSL_ERROR_WANT_WRITE) {
          if (!waitFor(fd_, POLLOUT, d)) return -1;
        } else {
          return -1;
        }
      } else {
        ssize_t r = ::recv(fd_, buf, n, 0);
        if (r >= 0) return r;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
        if (!waitFor(fd_, POLLIN, d)) return -1;
      }
    }
  }

  // Bytes already decrypted and waiting in the TLS layer.
  bool pending() const { return ssl_ && SSL_pending(ssl_) > 0; }

  void lingerClose() {
    if (ssl_) {
      SSL_shutdown(ssl_);
      SSL_free(ssl_);
      ssl_ = nullptr;
    }
    ::shutdown(fd_, SHUT_WR);
    Deadline d = Deadline::in(kLingerMs);
    char sink[4096];
    for (size_t dropped = 0; dropped < kLingerBytes && waitFor(fd_, POLLIN, d);) {
      ssize_t n = ::recv(fd_, sink, sizeof sink, 0);
      if (n <= 0) break;
      dropped += static_cast<size_t>(n);
    }
  }

  bool write(std::string_view data, const Deadline& d) {
    while (!data.empty()) {
      if (ssl_) {
        ERR_clear_error();
        int r = SSL_write(ssl_, data.data(), static_cast<int>(std::min<size_t>(data.size(), 1 << 20)));
        if (r > 0) {
          data.remove_prefix(static_cast<size_t>(r));
          continue;
        }
        int e = SSL_get_error(ssl_, r);
        if (e == SSL_ERROR_WANT_READ ? !waitFor(fd_, POLLIN, d) : e == SSL_ERROR_WANT_WRITE ? !waitFor(fd_, POLLOUT, d) : true)
          return false;
      } else {
        ssize_t r = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
        if (r > 0) {
          data.remove_prefix(static_cast<size_t>(r));
          continue;
        }
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
        if (!waitFor(fd_, POLLOUT, d)) return false;
      }
    }
    return true;
  }

 private:
  int fd_;
  SSL* ssl_;
};

std::string statusHead(int status, const std::string& contentType, size_t length, bool keepAlive) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reasonPhrase(status) + "\r\n";
  if (!contentType.empty()) head += "Content-Type: " + contentType + "\r\n";
  head += "Content-Length: " + std::to_string(length) + "\r\n";
  head += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
  return head + "\r\n";
}

// A short answer for a request that cannot be served; the connection closes after it.
void refuse(Channel& ch, int status, int writeMs) {
  std::string body = std::to_string(status) + " " + reasonPhrase(status) + "\n";
  if (ch.write(statusHead(status, "text/plain; charset=UTF-8", body.size(), false) + body, Deadline::in(writeMs)))
    ch.lingerClose();
}

// Sends a response that asks to be sent slowly (Response::trickle) until its end, a failed write
// or the server stopping.
void trickle(Channel& ch, const Response& response, const std::atomic<bool>& stopping, int writeMs) {
  const bool chunked = response.trickle == Response::Trickle::ChunkedEndless;
  std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + reasonPhrase(response.status) + "\r\n";
  if (!response.contentType.empty()) head += "Content-Type: " + response.contentType + "\r\n";
  head += chunked ? "Transfer-Encoding: chunked\r\n" : "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
  head += "Connection: close\r\n\r\n";
  if (!ch.write(head, Deadline::in(writeMs)) || response.body.empty()) return;
  const int interval = std::max(1, response.trickleMillis);
  for (size_t sent = 0; chunked || sent < response.body.size(); ++sent) {
    const char byte = response.body[sent % response.body.size()];
    const std::string piece = chunked ? std::string("1\r\n") + byte + "\r\n" : std::string(1, byte);
    if (!ch.write(piece, Deadline::in(writeMs))) return;
    // Waits in short slices, so that stop() is never held up by a byte's wait.
    for (int waited = 0; waited < interval; waited += 50) {
      if (stopping) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min(50, interval - waited)));
    }
  }
}

bool wantsKeepAlive(const Request& r) {
  std::string c = r.header("connection");
  for (char& ch : c)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  if (c.find("close") != std::string::npos) return false;
  return r.http11 || c.find("keep-alive") != std::string::npos;
}

}  // namespace

struct Server::Tls {
  SSL_CTX* ctx = nullptr;
  ~Tls() { SSL_CTX_free(ctx); }
};

Server::Server(ServerOptions options) : options_(std::move(options)) {}

Server::~Server() {
  stop();
}

void Server::route(const std::string& method, const std::string& path, Handler handler) {
  routes_.push_back({method, path, false, std::move(handler)});
}

void Server::routePrefix(const std::string& method, const std::string& prefix, Handler handler) {
  routes_.push_back({method, prefix, true, std::move(handler)});
}

bool Server::start(std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    if (listenFd_ >= 0) ::close(listenFd_);
    listenFd_ = -1;
    return false;
  };
  if (!options_.certFile.empty()) {
    tls_ = std::make_unique<Tls>();
    tls_->ctx = SSL_CTX_new(TLS_server_method());
    if (!tls_->ctx || SSL_CTX_set_min_proto_version(tls_->ctx, TLS1_2_VERSION) != 1 ||
        SSL_CTX_use_certificate_chain_file(tls_->ctx, options_.certFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(tls_->ctx, options_.keyFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(tls_->ctx) != 1)
      return fail("cannot load the server certificate");
    SSL_CTX_set_mode(tls_->ctx, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // No session resumption: no tickets to send after each handshake.
    SSL_CTX_set_num_tickets(tls_->ctx, 0);
    SSL_CTX_set_session_cache_mode(tls_->ctx, SSL_SESS_CACHE_OFF);
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(options_.port));
  if (::inet_pton(AF_INET, options_.host.c_str(), &addr.sin_addr) != 1) return fail("not an IPv4 address: " + options_.host);
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) return fail("cannot make a socket");
  int one = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd_, 1024) != 0)
    return fail("cannot listen on port " + std::to_string(options_.port));
  socklen_t len = sizeof addr;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ < 0) return fail("cannot make an event descriptor");
  acceptor_ = std::thread([this] { acceptLoop(); });
  return true;
}

void Server::stop() {
  if (stopping_.exchange(true)) return;
  if (wakeFd_ >= 0) {
    uint64_t one = 1;
    ssize_t ignored = ::write(wakeFd_, &one, sizeof one);
    (void)ignored;
  }
  if (acceptor_.joinable()) acceptor_.join();
  std::unique_lock lock(mutex_);
  // Wakes every connection waiting for bytes; each ends and removes itself.
  for (const auto& [fd, connection] : active_) ::shutdown(fd, SHUT_RDWR);
  idle_.wait(lock, [this] { return active_.empty(); });
  std::map<uint64_t, std::thread> threads = std::move(threads_);
  threads_.clear();
  endedThreads_.clear();
  lock.unlock();
  for (auto& [id, thread] : threads) thread.join();
  if (listenFd_ >= 0) ::close(listenFd_);
  if (wakeFd_ >= 0) ::close(wakeFd_);
  listenFd_ = wakeFd_ = -1;
}

size_t Server::activeConnections() const {
  std::lock_guard lock(mutex_);
  return active_.size() - dropped_;
}

size_t Server::queuedConnections() const {
  // For a listening socket the system reports the length of its accept queue as "unacked".
  tcp_info info{};
  socklen_t length = sizeof info;
  if (listenFd_ < 0 || ::getsockopt(listenFd_, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return 0;
  return info.tcpi_unacked;
}

bool Server::admitLocked(uint32_t client) {
  const bool clientFull = perClient_[client] >= options_.maxConnectionsPerClient;
  const bool serverFull = active_.size() - dropped_ >= options_.maxConnections;
  if (!clientFull && !serverFull) return true;
  // Room is made by dropping an idle connection: the client's own when it is at its limit, else
  // the oldest idle one of the client holding the most. A connection still marked idle whose
  // bytes have come (its thread has not run yet, as on a busy machine while a flood of
  // connections is accepted) is a client at work, not idle: it is passed over.
  for (;;) {
    auto victim = active_.end();
    for (auto it = active_.begin(); it != active_.end(); ++it) {
      const Connection& c = it->second;
      if (!c.idle || c.dropped || (clientFull && c.client != client)) continue;
      if (victim == active_.end()) {
        victim = it;
        continue;
      }
      const size_t held = perClient_[c.client], victimHeld = perClient_[victim->second.client];
      if (held > victimHeld || (held == victimHeld && c.idleSince < victim->second.idleSince)) victim = it;
    }
    if (victim == active_.end()) return false;
    char peek;
    if (::recv(victim->first, &peek, 1, MSG_PEEK | MSG_DONTWAIT) > 0) {
      victim->second.idle = false;
      continue;
    }
    victim->second.dropped = true;
    ++dropped_;
    --perClient_[victim->second.client];
    ::shutdown(victim->first, SHUT_RDWR);
    return true;
  }
}

void Server::setIdle(int fd, bool idle) {
  std::lock_guard lock(mutex_);
  auto it = active_.find(fd);
  if (it == active_.end()) return;
  it->second.idle = idle;
  if (idle) it->second.idleSince = ++idleTick_;
}

void Server::acceptLoop() {
  while (!stopping_) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
    if (fds[1].revents) break;
    if (!(fds[0].revents & POLLIN)) continue;
    while (true) {
      sockaddr_in peer{};
      socklen_t peerLength = sizeof peer;
      int fd =
          ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &peerLength, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) break;
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      const uint32_t client = peer.sin_family == AF_INET ? ntohl(peer.sin_addr.s_addr) : 0;
      std::lock_guard lock(mutex_);
      if (stopping_ || !admitLocked(client)) {
        ::close(fd);  // over the limit: shed at once rather than queue behind slow peers
        continue;
      }
      active_[fd] = Connection{client, true, false, ++idleTick_};
      ++perClient_[client];
      // Connection threads are joined, never left to end on their own: one still exiting (its
      // thread-local state being torn down) when the server is gone, or the process ends, races
      // whatever runs then.
      for (const uint64_t id : endedThreads_) {
        auto ended = threads_.find(id);
        if (ended == threads_.end()) continue;
        ended->second.join();
        threads_.erase(ended);
      }
      endedThreads_.clear();
      const uint64_t id = ++threadCount_;
      threads_[id] = std::thread([this, fd, id] {
        serve(fd);
        std::lock_guard ended(mutex_);
        endedThreads_.push_back(id);
      });
    }
  }
}

void Server::serve(int fd) {
  // A peer that goes away makes writes fail with EPIPE instead of signalling the process (TLS
  // writes cannot ask for that per call).
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  {
    SSL* ssl = nullptr;
    if (tls_) {
      ssl = SSL_new(tls_->ctx);
      if (ssl) SSL_set_fd(ssl, fd);
    }
    Channel ch(fd, ssl);
    // Waits idle for the first byte; false when none came within the idle time-out (or the
    // connection was dropped to make room).
    auto awaitFirstByte = [&] {
      setIdle(fd, true);
      const bool ready = waitFor(fd, POLLIN, Deadline::in(options_.idleTimeoutMs));
      setIdle(fd, false);
      return ready;
    };
    if (!tls_ || ssl) {
      std::string buffer;
      bool open = awaitFirstByte() && ch.handshake(Deadline::in(options_.headDeadlineMs));
      for (size_t served = 0; open && !stopping_ && served < options_.maxRequestsPerConnection; ++served) {
        if (buffer.empty() && !ch.pending() && !awaitFirstByte()) break;
        // The head, within its deadline.
        Deadline headDeadline = Deadline::in(options_.headDeadlineMs);
        size_t headEnd;
        char chunk[kReadChunk];
        while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
          if (buffer.size() > kMaxHead) {
            refuse(ch, 431, options_.writeDeadlineMs);
            open = false;
            break;
          }
          ssize_t n = ch.read(chunk, sizeof chunk, headDeadline);
          if (n <= 0) {
            // A request begun and not finished in time is told so; an idle connection just ends.
            if (n < 0 && !buffer.empty() && headDeadline.remainingMs() == 0) refuse(ch, 408, options_.writeDeadlineMs);
            open = false;
            break;
          }
          buffer.append(chunk, static_cast<size_t>(n));
          // Blank lines before a request line are allowed.
          while (buffer.compare(0, 2, "\r\n") == 0) buffer.erase(0, 2);
        }
        if (!open) break;
        int status = 400;
        auto request = parseHead(std::string_view(buffer).substr(0, headEnd), &status);
        auto framing = request ? bodyFraming(*request, &status) : std::nullopt;
        if (!request || !framing) {
          refuse(ch, status, options_.writeDeadlineMs);
          break;
        }
        buffer.erase(0, headEnd + 4);
        if (framing->kind == BodyFraming::Length && framing->length > options_.maxBody) {
          refuse(ch, 413, options_.writeDeadlineMs);
          break;
        }
        if (framing->kind != BodyFraming::None && request->header("expect") == "100-continue")
          ch.write("HTTP/1.1 100 Continue\r\n\r\n", Deadline::in(options_.writeDeadlineMs));

        // The body, within its deadline and cap.
        Deadline bodyDeadline = Deadline::in(options_.bodyDeadlineMs);
        int bodyStatus = 0;
        if (framing->kind == BodyFraming::Length) {
          size_t want = static_cast<size_t>(framing->length);
          while (buffer.size() < want) {
            ssize_t n = ch.read(chunk, sizeof chunk, bodyDeadline);
            if (n <= 0) {
              bodyStatus = bodyDeadline.remainingMs() == 0 ? 408 : -1;
              break;
            }
            buffer.append(chunk, static_cast<size_t>(n));
          }
          if (bodyStatus == 0) {
            request->body = buffer.substr(0, want);
            buffer.erase(0, want);
          }
        } else if (framing->kind == BodyFraming::Chunked) {
          ChunkedDecoder decoder(options_.maxBody);
          std::string pending = std::move(buffer);
          buffer.clear();
          while (true) {
            size_t used = 0;
            auto state = decoder.feed(pending, request->body, &used);
            if (state == ChunkedDecoder::State::Done) {
              buffer = pending.substr(used);
              break;
            }
            if (state == ChunkedDecoder::State::TooLarge) {
              bodyStatus = 413;
              break;
            }
            if (state == ChunkedDecoder::State::Malformed) {
              bodyStatus = 400;
              break;
            }
            ssize_t n = ch.read(chunk, sizeof chunk, bodyDeadline);
            if (n <= 0) {
              bodyStatus = bodyDeadline.remainingMs() == 0 ? 408 : -1;
              break;
            }
            pending.assign(chunk, static_cast<size_t>(n));
          }
        }
        if (bodyStatus != 0) {
          if (bodyStatus > 0) refuse(ch, bodyStatus, options_.writeDeadlineMs);
          break;
        }

        Response response;
        dispatch(*request, response);
        bool keepAlive = wantsKeepAlive(*request) && !response.abortAfterHeaders && !stopping_ &&
                         served + 1 < options_.maxRequestsPerConnection;
        Deadline writeDeadline = Deadline::in(options_.writeDeadlineMs);
        if (response.closeSilently) break;
        if (response.trickle != Response::Trickle::None) {
          trickle(ch, response, stopping_, options_.writeDeadlineMs);
          break;
        }
        if (response.abortAfterHeaders) {
          ch.write(statusHead(response.status, response.contentType, response.body.size() + 1, false), writeDeadline);
          break;
        }
        if (!ch.write(statusHead(response.status, response.contentType, response.body.size(), keepAlive) + response.body,
                      writeDeadline) ||
            !keepAlive)
          break;
      }
    }
  }
  std::lock_guard lock(mutex_);
  ::close(fd);
  if (auto it = active_.find(fd); it != active_.end()) {
    if (it->second.dropped) {
      --dropped_;
    } else if (--perClient_[it->second.client] == 0) {
      perClient_.erase(it->second.client);
    }
    active_.erase(it);
  }
  if (active_.empty()) idle_.notify_all();
}

void Server::dispatch(const Request& request, Response& response) const {
  bool pathKnown = false;
  for (const auto& r : routes_) {
    bool match = r.prefix ? request.path.compare(0, r.path.size(), r.path) == 0 : request.path == r.path;
    if (!match) continue;
    pathKnown = true;
    if (r.method != request.method) continue;
    try {
      r.handler(request, response);
    } catch (...) {
      response = Response{};
      response.status = 500;
    }
    return;
  }
  response.status = pathKnown ? 405 : 404;
}

}  // namespace lumo::sandbox::http
