#pragma once
// HTTP/1.1 request reading for the sandbox's servers, apart from sockets so that it can be
// tested and fuzzed alone: the request head (request line and header fields) and the body
// framing (Content-Length or chunked), each with a size cap.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumo::sandbox::http {

struct Request {
  std::string method;
  std::string target;  // as sent
  std::string path;    // target without the query
  std::vector<std::pair<std::string, std::string>> query;    // decoded
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  bool http11 = true;
  std::string body;

  // First header field of that (lower-case) name; empty when absent.
  std::string header(std::string_view name) const;
  bool hasHeader(std::string_view name) const;
  // First query parameter of that name; empty when absent.
  std::string param(std::string_view name) const;
};

struct Response {
  int status = 200;
  std::string contentType;
  std::string body;
  // Announce a body, then close the connection without it: the client sees a broken transfer.
  bool abortAfterHeaders = false;
  // Close the connection without a byte of reply (as a server closing a kept connection when the
  // request arrives).
  bool closeSilently = false;
  // Send the body slowly, one byte every `trickleMillis` (> 0), as a stalling server does: with its
  // Content-Length (Length), or chunked in one-byte chunks that never end (ChunkedEndless: the body
  // is sent over and over, the last chunk never comes). The connection closes after it.
  enum class Trickle { None, Length, ChunkedEndless } trickle = Trickle::None;
  int trickleMillis = 1000;
};

const char* reasonPhrase(int status);

// How the body of a request is framed, read from its head.
struct BodyFraming {
  enum Kind { None, Length, Chunked } kind = None;
  uint64_t length = 0;
};

// Reads a whole request head (everything before the blank line, without it). On failure the
// status to answer (400, 414, 431, 501, 505) is in `status`.
std::optional<Request> parseHead(std::string_view head, int* status);
// The body framing of a parsed head; nullopt (status 400 or 501) when it is ambiguous or unknown.
std::optional<BodyFraming> bodyFraming(const Request& request, int* status);

// Decodes a chunked body as it arrives, refusing it once it grows past `cap` bytes.
class ChunkedDecoder {
 public:
  enum class State { NeedMore, Done, TooLarge, Malformed };
  explicit ChunkedDecoder(size_t cap) : cap_(cap) {}
  // Consumes input; decoded bytes are appended to `out`. After Done, `consumed` tells how much
  // of the last input belonged to the body.
  State feed(std::string_view input, std::string& out, size_t* consumed = nullptr);

 private:
  enum class Phase { Size, Data, DataEnd, Trailer };
  Phase phase_ = Phase::Size;
  size_t cap_;
  size_t total_ = 0;
  uint64_t remaining_ = 0;
  std::string line_;
};

}  // namespace lumo::sandbox::http
