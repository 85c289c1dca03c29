#pragma once
// A bare client connection to a loopback port, plain or TLS (verified with the sandbox's CA),
// for tests that must send a request byte by byte: slow senders, oversized and chunked bodies.
#include <memory>
#include <string>
#include <string_view>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace lumo::sandbox::test {

class RawConnection {
 public:
  // `caFile` empty: plain TCP.
  static std::unique_ptr<RawConnection> open(int port, const std::string& caFile = {});
  ~RawConnection();

  // False once the peer no longer takes bytes.
  bool send(std::string_view data);
  // True when bytes (or the end of the stream) can be read within `ms`.
  bool readable(int ms);
  // Reads until the peer closes or nothing arrives for `ms`.
  std::string readAll(int ms);

 private:
  RawConnection() = default;
  int fd_ = -1;
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
};

// "POST /unifiedAction.do" head with the given extra header lines (each ending in CRLF).
std::string postHead(const std::string& extraHeaders);

}  // namespace lumo::sandbox::test
