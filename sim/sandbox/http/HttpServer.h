#pragma once
// A small HTTP/1.1 server for the sandbox's endpoints, content server and admin interface, on
// plain TCP or TLS 1.2 and later. One thread per connection up to a connection limit, and a
// smaller one per client address. A connection waiting for a request's first byte is idle: it
// ends after the idle time-out, and a new connection over either limit takes the place of the
// oldest idle one of the client holding the most (its own first), so that one client holding
// idle connections cannot shut out others; with no idle one to drop, the new connection is
// closed at once. Each request has a deadline for its whole head and one for its whole body, so
// slow senders are cut off instead of holding a worker; bodies, chunked or not, are refused with
// 413 as soon as they pass the cap, before they are read in full.
//
//   http::Server server(options);
//   server.route("POST", "/unifiedAction.do", [](const http::Request& q, http::Response& r) {...});
//   server.start(&error);  // listens; server.port() is the bound port
//   server.stop();         // ends every connection and waits for their threads
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/sandbox/http/HttpMessage.h"

namespace lumo::sandbox::http {

struct ServerOptions {
  std::string host = "127.0.0.1";
  int port = 0;                  // 0: ephemeral
  std::string certFile, keyFile;  // both set: TLS
  size_t maxBody = 4 * 1024 * 1024;
  int headDeadlineMs = 10000;  // request line and header fields, from the first byte awaited
  int bodyDeadlineMs = 30000;  // the whole body, from the end of the head
  int writeDeadlineMs = 30000;
  size_t maxConnections = 512;
  size_t maxConnectionsPerClient = 64;  // per client IPv4 address
  int idleTimeoutMs = 5000;             // waiting for a request's first byte (or the handshake's)
  size_t maxRequestsPerConnection = 100;
};

class Server {
 public:
  using Handler = std::function<void(const Request&, Response&)>;

  explicit Server(ServerOptions options);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Exact path, or every path that starts with `prefix`.
  void route(const std::string& method, const std::string& path, Handler handler);
  void routePrefix(const std::string& method, const std::string& prefix, Handler handler);

  bool start(std::string* error = nullptr);
  void stop();
  int port() const { return port_; }
  size_t activeConnections() const;  // those not dropped to make room
  size_t queuedConnections() const;  // connected and not accepted yet

 private:
  struct Route {
    std::string method, path;
    bool prefix;
    Handler handler;
  };
  struct Tls;

  struct Connection {
    uint32_t client = 0;  // peer IPv4 address
    bool idle = true;
    bool dropped = false;  // shut down to make room; no longer counted
    uint64_t idleSince = 0;
  };

  void acceptLoop();
  bool admitLocked(uint32_t client);
  void setIdle(int fd, bool idle);
  void serve(int fd);
  void dispatch(const Request& request, Response& response) const;

  ServerOptions options_;
  std::vector<Route> routes_;
  std::unique_ptr<Tls> tls_;
  int listenFd_ = -1;
  int wakeFd_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::condition_variable idle_;
  std::map<int, Connection> active_;
  std::map<uint64_t, std::thread> threads_;  // connection threads not joined yet
  std::vector<uint64_t> endedThreads_;         // of those, the ones whose connection has ended
  uint64_t threadCount_ = 0;
  std::map<uint32_t, size_t> perClient_;  // connections counted per client
  size_t dropped_ = 0;                    // shut down, not yet ended
  uint64_t idleTick_ = 0;                 // orders idle connections by age
};

}  // namespace lumo::sandbox::http
