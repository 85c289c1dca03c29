#pragma once
// A TCP relay on loopback that makes a link as slow as a phone's: every byte is held for a fixed
// one-way delay in each direction, and a new connection's first bytes wait one more round trip
// (the TCP handshake a phone pays before it may send). Bytes are relayed as they are (TLS passes
// through untouched). One thread; at most kMaxConnections pairs at a time; it stops when destroyed
// or, at the latest, after kLifetime, by itself.
//
//   DelayProxy proxy(targetPort, std::chrono::milliseconds(50));
//   proxy.start();  // then connect to 127.0.0.1:proxy.port()
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <list>
#include <string>
#include <thread>
#include <vector>

namespace lumo::bench {

class DelayProxy {
 public:
  using Time = std::chrono::steady_clock::time_point;
  static constexpr size_t kMaxConnections = 256;
  static constexpr std::chrono::minutes kLifetime{60};

  DelayProxy(int targetPort, std::chrono::milliseconds oneWay) : target_(targetPort), oneWay_(oneWay) {}
  ~DelayProxy() { stop(); }
  DelayProxy(const DelayProxy&) = delete;
  DelayProxy& operator=(const DelayProxy&) = delete;

  bool start() {
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listen_ < 0) return false;
    int one = 1;
    setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listen_, 64) != 0 ||
        getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      return false;
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { run(); });
    return true;
  }

  void stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    for (auto& p : pairs_) p.closeAll();
    pairs_.clear();
    if (listen_ >= 0) close(std::exchange(listen_, -1));
  }

  int port() const { return port_; }
  // Connections accepted so far.
  size_t connections() const { return accepted_; }

 private:
  struct Chunk {
    Time due;
    std::string data;  // empty: the sender's end (relayed as a half close)
  };
  struct Direction {
    int from = -1, to = -1;
    std::deque<Chunk> queue;
    Time lastDue{};
    bool readEnded = false;  // nothing more is read from `from`
    bool delivered = false;  // the end has been passed on
  };
  struct Pair {
    Direction up, down;  // client to server, server to client
    Time open;           // when the client may first send (after the handshake's round trip)
    void closeAll() {
      if (up.from >= 0) close(std::exchange(up.from, -1));
      if (up.to >= 0) close(std::exchange(up.to, -1));
      down.from = down.to = -1;
    }
    bool finished() const { return up.delivered && down.delivered; }
  };

  static void noDelay(int fd) {
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }

  void accept() {
    for (;;) {
      const int client = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      if (pairs_.size() >= kMaxConnections) {
        close(client);
        continue;
      }
      const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(static_cast<uint16_t>(target_));
      if (server < 0 || connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (server >= 0) close(server);
        close(client);
        continue;
      }
      noDelay(client);
      noDelay(server);
      ++accepted_;
      Pair p;
      p.up.from = client;
      p.up.to = server;
      p.down.from = server;
      p.down.to = client;
      p.open = std::chrono::steady_clock::now() + 2 * oneWay_;
      pairs_.push_back(std::move(p));
    }
  }

  // Reads what `d.from` has and queues it, due a one-way delay later (and not before `earliest`).
  void read(Direction& d, Time earliest) {
    char buf[65536];
    const ssize_t n = ::read(d.from, buf, sizeof buf);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    const Time now = std::chrono::steady_clock::now();
    Time due = std::max({now, earliest}) + oneWay_;
    due = std::max(due, d.lastDue);
    d.lastDue = due;
    if (n <= 0) {
      d.readEnded = true;
      d.queue.push_back(Chunk{due, {}});
    } else {
      d.queue.push_back(Chunk{due, std::string(buf, static_cast<size_t>(n))});
    }
  }

  void deliver(Direction& d, Time now) {
    while (!d.queue.empty() && d.queue.front().due <= now) {
      Chunk& c = d.queue.front();
      if (c.data.empty()) {
        shutdown(d.to, SHUT_WR);
        d.delivered = true;
        d.queue.clear();
        return;
      }
      // Loopback takes a whole reply at once; a peer that stopped reading ends its direction.
      size_t at = 0;
      while (at < c.data.size()) {
        const ssize_t n = ::send(d.to, c.data.data() + at, c.data.size() - at, MSG_NOSIGNAL);
        if (n <= 0) {
          d.delivered = d.readEnded = true;
          d.queue.clear();
          return;
        }
        at += static_cast<size_t>(n);
      }
      d.queue.pop_front();
    }
  }

  void run() {
    const Time end = std::chrono::steady_clock::now() + kLifetime;
    while (!stopping_ && std::chrono::steady_clock::now() < end) {
      std::vector<pollfd> fds{{listen_, POLLIN, 0}};
      std::vector<std::pair<Pair*, Direction*>> owners{{nullptr, nullptr}};
      Time next = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
      for (auto& p : pairs_) {
        for (Direction* d : {&p.up, &p.down}) {
          if (!d->readEnded) {
            fds.push_back({d->from, POLLIN, 0});
            owners.emplace_back(&p, d);
          }
          if (!d->queue.empty()) next = std::min(next, d->queue.front().due);
        }
      }
      const auto wait =
          std::chrono::duration_cast<std::chrono::milliseconds>(next - std::chrono::steady_clock::now());
      poll(fds.data(), fds.size(), static_cast<int>(std::max<int64_t>(0, wait.count())));
      if (fds[0].revents & POLLIN) accept();
      for (size_t i = 1; i < fds.size(); ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        auto [p, d] = owners[i];
        read(*d, d == &p->up ? p->open : Time{});
      }
      const Time now = std::chrono::steady_clock::now();
      for (auto it = pairs_.begin(); it != pairs_.end();) {
        deliver(it->up, now);
        deliver(it->down, now);
        if (it->finished()) {
          it->closeAll();
          it = pairs_.erase(it);
        } else {
          ++it;
        }
      }
    }
  }

  int target_;
  std::chrono::milliseconds oneWay_;
  int listen_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<size_t> accepted_{0};
  std::list<Pair> pairs_;
  std::thread thread_;
};

}  // namespace lumo::bench
