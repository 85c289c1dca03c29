/*
 * Turns the bytes of an HTTP request into a Request and works out how its body is to be read. The
 * order is parseHead on the text before the blank line, bodyFraming on its result, then, for a
 * chunked body, ChunkedDecoder::feed with each new piece of input while it answers NeedMore. The
 * first two refuse with nullopt and an HTTP status, while the decoder reports a state and keeps
 * its place between calls. Header names are lower-cased on parsing, and the lookups by name rely
 * on that.
 */
#include "sim/sandbox/http/HttpMessage.h"

#include "sim/sandbox/SandboxCrypto.h"

namespace lumo::sandbox::http {

namespace {

constexpr size_t kMaxTarget = 8192;
constexpr size_t kMaxHeaders = 100;
constexpr size_t kMaxChunkLine = 1024;

bool isTokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  for (char t : std::string_view("!#$%&'*+-.^_`|~"))
    if (c == t) return true;
  return false;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::optional<Request> fail(int* status, int code) {
  if (status) *status = code;
  return std::nullopt;
}

// Splits at '&', then at the first '=', and decodes only afterwards, so an encoded separator stays
// inside its name or value. "a=1&&b" gives (a, 1) and (b, empty): empty pairs are skipped and a
// missing '=' means an empty value.
bool parseQuery(std::string_view text, std::vector<std::pair<std::string, std::string>>& out) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('&', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view pair = text.substr(pos, end - pos);
    if (!pair.empty()) {
      size_t eq = pair.find('=');
      auto key = formDecode(pair.substr(0, eq));
      auto value = eq == std::string_view::npos ? std::optional<std::string>("") : formDecode(pair.substr(eq + 1));
      if (!key || !value) return false;
      out.emplace_back(std::move(*key), std::move(*value));
    }
    pos = end + 1;
  }
  return true;
}

}  // namespace

std::string Request::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (k == name) return v;
  return {};
}

// Tells an absent field from one carried with an empty value; header() returns an empty string for
// both.
bool Request::hasHeader(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (k == name) return true;
  return false;
}

std::string Request::param(std::string_view name) const {
  for (const auto& [k, v] : query)
    if (k == name) return v;
  return {};
}

const char* reasonPhrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return "Unknown";
  }
}

// The parsing works on views into `head`, but what goes into the Request is copied, so the caller
// may erase its buffer afterwards.
std::optional<Request> parseHead(std::string_view head, int* status) {
  Request r;
  size_t lineEnd = head.find("\r\n");
  std::string_view line = head.substr(0, lineEnd);
  std::string_view rest = lineEnd == std::string_view::npos ? std::string_view() : head.substr(lineEnd + 2);

  // Request line: METHOD SP target SP HTTP/1.x
  size_t sp1 = line.find(' ');
  // npos + 1 would wrap to 0 and search from the start again, so a missing first space is passed
  // on as npos.
  size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  if (sp1 == std::string_view::npos || sp2 == std::string_view::npos || sp1 == 0) return fail(status, 400);
  std::string_view method = line.substr(0, sp1);
  std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  // Any further space lands in the version: "GET /a b HTTP/1.1" gives "b HTTP/1.1" here and is
  // refused with 400.
  std::string_view version = line.substr(sp2 + 1);
  for (char c : method)
    if (!isTokenChar(c)) return fail(status, 400);
  if (target.empty() || target.front() != '/') return fail(status, 400);
  if (target.size() > kMaxTarget) return fail(status, 414);
  // The cast keeps bytes from 0x80 up from comparing as negative where char is signed; they pass
  // this check.
  for (char c : target)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return fail(status, 400);
  if (version == "HTTP/1.1") {
    r.http11 = true;
  } else if (version == "HTTP/1.0") {
    r.http11 = false;
  } else if (version.substr(0, 5) == "HTTP/") {
    return fail(status, 505);
  } else {
    return fail(status, 400);
  }
  r.method = std::string(method);
  r.target = std::string(target);
  size_t q = target.find('?');
  // The routes are plain ASCII paths, matched as sent.
  r.path = std::string(target.substr(0, q));
  if (q != std::string_view::npos && !parseQuery(target.substr(q + 1), r.query)) return fail(status, 400);

  // Header fields: name ":" value, no folding.
  while (!rest.empty()) {
    // The last field has no CRLF behind it, so `end` is npos there and substr takes all that is
    // left.
    size_t end = rest.find("\r\n");
    std::string_view field = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
    size_t colon = field.find(':');
    if (colon == std::string_view::npos || colon == 0) return fail(status, 400);
    std::string_view name = field.substr(0, colon);
    // Blanks are not token characters, so "Host : x" is refused rather than trimmed, as is a
    // folded line that contains a colon.
    for (char c : name)
      if (!isTokenChar(c)) return fail(status, 400);
    std::string_view value = trim(field.substr(colon + 1));
    // Lines are split at CRLF only, so a lone CR or LF may still be inside a value; it is refused
    // here.
    for (char c : value)
      if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F) return fail(status, 400);
    if (r.headers.size() >= kMaxHeaders) return fail(status, 431);
    r.headers.emplace_back(lower(name), std::string(value));
  }
  if (r.http11 && !r.hasHeader("host")) return fail(status, 400);
  return r;
}

std::optional<BodyFraming> bodyFraming(const Request& request, int* status) {
  auto failed = [&](int code) -> std::optional<BodyFraming> {
    if (status) *status = code;
    return std::nullopt;
  };
  int lengths = 0, encodings = 0;
  std::string length, encoding;
  for (const auto& [k, v] : request.headers) {
    if (k == "content-length") {
      ++lengths;
      length = v;
    } else if (k == "transfer-encoding") {
      ++encodings;
      encoding = lower(v);
    }
  }
  // Both framings, or either of them twice, could be read two ways: refused.
  if ((lengths && encodings) || lengths > 1 || encodings > 1) return failed(400);
  BodyFraming f;
  if (encodings) {
    // The whole value is compared, so a list such as "gzip, chunked" gets 501 too.
    if (encoding != "chunked") return failed(501);
    f.kind = BodyFraming::Chunked;
    return f;
  }
  if (lengths) {
    // Eighteen digits fit in 64 bits, so with the digit check below std::stoull cannot throw.
    if (length.empty() || length.size() > 18) return failed(400);
    for (char c : length)
      if (c < '0' || c > '9') return failed(400);
    f.kind = BodyFraming::Length;
    f.length = std::stoull(length);
  }
  return f;
}

// Runs Size, Data, DataEnd and back to Size for each chunk; a chunk of size 0 leads to Trailer,
// whose empty line ends the body. "4\r\nWiki\r\n0\r\n\r\n" appends "Wiki" and consumes 14 bytes.
// Bytes decoded before a refusal stay in `out`.
ChunkedDecoder::State ChunkedDecoder::feed(std::string_view input, std::string& out, size_t* consumed) {
  size_t i = 0;
  auto done = [&](State s) {
    if (consumed) *consumed = i;
    return s;
  };
  while (i < input.size()) {
    switch (phase_) {
      case Phase::Size:
      case Phase::DataEnd:
      case Phase::Trailer: {
        // A line can be cut anywhere between two calls, even between CR and LF. So only the LF is
        // searched for, line_ gathers the pieces, and the CR is checked once the line is whole.
        size_t nl = input.find('\n', i);
        size_t take = (nl == std::string_view::npos ? input.size() : nl + 1) - i;
        line_.append(input.substr(i, take));
        i += take;
        // Tested before the missing newline is, so a line that never ends is refused instead of
        // growing with each call.
        if (line_.size() > kMaxChunkLine) return done(State::Malformed);
        if (nl == std::string_view::npos) return done(State::NeedMore);
        if (line_.size() < 2 || line_[line_.size() - 2] != '\r') return done(State::Malformed);
        std::string_view text(line_.data(), line_.size() - 2);
        if (phase_ == Phase::DataEnd) {
          if (!text.empty()) return done(State::Malformed);
          phase_ = Phase::Size;
        } else if (phase_ == Phase::Trailer) {
          if (text.empty()) {
            line_.clear();
            // The phase and total_ are not reset, so each body needs a decoder of its own.
            return done(State::Done);
          }
        } else {
          // chunk-size [; extensions]
          size_t semi = text.find(';');
          std::string_view digits = text.substr(0, semi);
          // Fifteen hexadecimal digits are 60 bits, so the sum below cannot overflow.
          if (digits.empty() || digits.size() > 15) return done(State::Malformed);
          uint64_t size = 0;
          for (char c : digits) {
            int d = hexDigitValue(c);
            if (d < 0) return done(State::Malformed);
            size = size * 16 + static_cast<uint64_t>(d);
          }
          // total_ never passes cap_, so the subtraction cannot wrap. With a cap of 10 and 6 bytes
          // decoded, a chunk of 5 is refused on its size line, before its data is read.
          if (size > cap_ - total_) return done(State::TooLarge);
          remaining_ = size;
          phase_ = size == 0 ? Phase::Trailer : Phase::Data;
        }
        line_.clear();
        break;
      }
      case Phase::Data: {
        // remaining_ is above zero whenever this phase is entered, so each pass moves `i` forward.
        size_t take = static_cast<size_t>(std::min<uint64_t>(remaining_, input.size() - i));
        out.append(input.substr(i, take));
        total_ += take;
        remaining_ -= take;
        i += take;
        if (remaining_ == 0) phase_ = Phase::DataEnd;
        break;
      }
    }
  }
  return done(State::NeedMore);
}

}  // namespace lumo::sandbox::http
