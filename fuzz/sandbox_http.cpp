// Fuzzes the sandbox's HTTP request reading: the request head, the body framing and the chunked
// body decoder fed in pieces (the first byte picks the piece size).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "sim/sandbox/http/HttpMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lumo::sandbox::http;
  if (size < 1) return 0;
  const size_t piece = 1 + data[0] % 64;
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t end = input.find("\r\n\r\n");
  int status = 0;
  auto request = parseHead(input.substr(0, end), &status);
  if (request) {
    (void)request->header("host");
    (void)request->param("id");
    (void)bodyFraming(*request, &status);
  }
  std::string_view body = end == std::string_view::npos ? input : input.substr(end + 4);
  ChunkedDecoder decoder(4096);
  std::string out;
  while (!body.empty()) {
    size_t used = 0;
    std::string_view part = body.substr(0, piece);
    if (decoder.feed(part, out, &used) != ChunkedDecoder::State::NeedMore) break;
    body.remove_prefix(part.size());
  }
  if (out.size() > 4096) __builtin_trap();
  return 0;
}
