// Fuzzes the XML document layer: parsing, the root and its children, the queries the reply reader
// uses, and writing the root back out: what was read writes and reads back to the same root.
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/protocol/XmlDocument.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto doc = lumo::XmlDocument::parse(bytes);
  if (!doc) return 0;
  const lumo::XmlNode root = doc->root();
  const auto children = doc->rootChildren();
  (void)doc->select("//result");
  (void)doc->select("//body/*");

  // Names with a namespace prefix are written without their declarations: leave them out.
  auto plain = [](const std::string& name) { return name.find(':') == std::string::npos; };
  if (!plain(root.name)) return 0;
  lumo::XmlElement element{root.name, {}, {}};
  for (const auto& [k, v] : root.attributes) {
    if (!plain(k)) return 0;
    element.attributes.emplace_back(k, v);
  }
  for (const auto& child : children) {
    if (!plain(child.name)) return 0;
    element.children.emplace_back(child.name, child.text);
  }
  // The writer checks names by the older XML 1.0 rules and refuses some the parser takes (such
  // as "p\u02D6t"): that is all right; what it does write must read back.
  const std::string written = element.serialize();
  if (written.empty()) return 0;
  auto again = lumo::XmlDocument::parse(written);
  if (!again) __builtin_trap();
  const lumo::XmlNode root2 = again->root();
  if (root2.name != root.name || root2.attributes != root.attributes) __builtin_trap();
  const auto children2 = again->rootChildren();
  if (children2.size() != children.size()) __builtin_trap();
  for (size_t i = 0; i < children.size(); ++i)
    if (children2[i].name != children[i].name || children2[i].text != children[i].text) __builtin_trap();
  return 0;
}
