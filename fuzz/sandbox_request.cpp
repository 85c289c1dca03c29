// Fuzzes the sandbox's reading of a posted request: the form body, the request document inside
// it, the sign check and the reply written back.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "sim/sandbox/SandboxMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lumo::sandbox;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // The input as a whole form body, and as the bare document.
  for (auto request : {parseRequestBody(input), parseRequestXml(std::string(input))}) {
    if (!request) continue;
    (void)verifySign(*request, "0123456789abcdef0123456789abcdef");
    SandboxReply reply(request->operation, "0000", request->get("orderDesc"));
    for (const auto& [name, value] : request->fields) reply.set(name, value);
    (void)SandboxReply::fromJson(reply.toJson());
    (void)reply.toXml();
  }
  (void)SandboxReply::fromJson(std::string(input));
  return 0;
}
