// Fuzzes the web view's reading of pages and addresses: the HTML tree (whole documents and
// fragments) always comes out as an html element with head and body that serialises as JSON, and
// resolving a reference against a page's address never fails. The first byte splits the rest
// into a base address and a reference.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/web/HtmlDocument.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  using lumo::platform::web::HtmlDocument;
  using lumo::platform::web::WebUrl;
  auto tree = HtmlDocument::parse(rest);
  if (!tree.is_object() || tree["t"] != "html" || tree["c"].size() != 2 || tree["c"][0]["t"] != "head" ||
      tree["c"][1]["t"] != "body")
    __builtin_trap();
  (void)tree.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  auto fragment = HtmlDocument::parseFragment(rest);
  if (!fragment.is_array()) __builtin_trap();
  size_t cut = data[0] % (rest.size() + 1);
  std::string base = "https://a.test/" + rest.substr(0, cut);
  auto resolved = WebUrl::resolve(base, rest.substr(cut));
  if (auto u = WebUrl::parse(resolved)) (void)u->origin();
  return 0;
}
