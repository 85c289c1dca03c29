// Fuzzes the request layer's reading of operator-server replies: the document, its attributes and
// children, and the nested "data" (JSON, or XML whose "result" and "body" records are merged).
// The first byte picks the shape: the rest as the whole reply, or as the "data" text of a reply
// that asks for it to be decoded as JSON or (a mall reply) as XML.
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/protocol/PyConn.h"

namespace {
std::string escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string body;
  switch (data[0] % 3) {
    case 0:
      body = rest;
      break;
    case 1:
      body = "<Zoral application=\"GetX.Rsp\" dataType=\"json\"><respCode>0000</respCode><data>" + escaped(rest) +
             "</data></Zoral>";
      break;
    default:
      body = "<Zoral application=\"MallX.Rsp\"><respCode>0000</respCode><data>" + escaped(rest) + "</data></Zoral>";
      break;
  }
  const auto reply = lumo::PyConn::parseReply(200, body);
  if (reply && !reply->isDict()) __builtin_trap();
  return 0;
}
