/*
 * Talks to a server on the loopback address byte by byte, over plain TCP or TLS. Giving open() a
 * CA file sets ssl_, and sending and reading then choose their path by it. Reading collects what
 * arrives until the line falls quiet or closes, so a caller can send any bytes, even a malformed
 * request, and look at the raw answer.
 */
#include "sim/sandbox/RawConnection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace lumo::sandbox::test {

std::unique_ptr<RawConnection> RawConnection::open(int port, const std::string& caFile) {
  // Sending to a peer that has closed must fail, not end the test program.
  ::signal(SIGPIPE, SIG_IGN);
  // Owned from the start, so each early return below frees what was opened so far through the
  // destructor.
  std::unique_ptr<RawConnection> c(new RawConnection());
  c->fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (c->fd_ < 0 || ::connect(c->fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return nullptr;
  // Ten seconds for a blocked send or receive; set before the handshake, so it limits the waits
  // there too.
  timeval tv{10, 0};
  ::setsockopt(c->fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  ::setsockopt(c->fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  if (caFile.empty()) return c;
  c->ctx_ = SSL_CTX_new(TLS_client_method());
  if (!c->ctx_ || SSL_CTX_load_verify_locations(c->ctx_, caFile.c_str(), nullptr) != 1) return nullptr;
  SSL_CTX_set_verify(c->ctx_, SSL_VERIFY_PEER, nullptr);
  c->ssl_ = SSL_new(c->ctx_);
  SSL_set_fd(c->ssl_, c->fd_);
  SSL_set1_host(c->ssl_, "127.0.0.1");
  if (SSL_connect(c->ssl_) != 1) return nullptr;
  return c;
}

RawConnection::~RawConnection() {
  if (ssl_) SSL_free(ssl_);
  if (ctx_) SSL_CTX_free(ctx_);
  // SSL_set_fd leaves the descriptor with the caller, so SSL_free does not close it.
  if (fd_ >= 0) ::close(fd_);
}

// One write may take only part of the data, so the loop drops what was taken and goes on. True
// means all was handed over, not that the peer read it.
bool RawConnection::send(std::string_view data) {
  while (!data.empty()) {
    int n = ssl_ ? SSL_write(ssl_, data.data(), static_cast<int>(data.size()))
                 : static_cast<int>(::send(fd_, data.data(), data.size(), MSG_NOSIGNAL));
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool RawConnection::readable(int ms) {
  // Bytes already decrypted are invisible to poll: a 16384-byte record read into a 4096-byte
  // buffer leaves 12288 waiting here.
  if (ssl_ && SSL_pending(ssl_) > 0) return true;
  pollfd p{fd_, POLLIN, 0};
  return ::poll(&p, 1, ms) > 0;
}

// The limit ms applies to each wait, not to the whole read.
std::string RawConnection::readAll(int ms) {
  std::string out;
  char buf[4096];
  while (readable(ms)) {
    int n = ssl_ ? SSL_read(ssl_, buf, sizeof buf) : static_cast<int>(::recv(fd_, buf, sizeof buf, 0));
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

// Each extra header must bring its own CRLF; only the blank line ending the head is added here.
std::string postHead(const std::string& extraHeaders) {
  return "POST /unifiedAction.do HTTP/1.1\r\nHost: 127.0.0.1\r\n"
         "Content-Type: application/x-www-form-urlencoded; charset=utf-8\r\n" +
         extraHeaders + "\r\n";
}

}  // namespace lumo::sandbox::test
