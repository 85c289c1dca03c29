#pragma once
// Reading HTML into the small tree the web view's script layer builds its document from, and the
// address arithmetic of the web view (resolving a link against its page, origins, query texts).
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace lumo::platform::web {

struct HtmlDocument {
  // The tree of `html` as JSON: an element is {"t": tag (lower case), "a": {name: value},
  // "c": [children]}, a text node is a JSON string. Comments and processing instructions are left
  // out. Malformed markup is repaired the way the HTML parser does; bytes that are not UTF-8 are
  // read as Latin-1 by the parser. Always an "html" element with "head" and "body" children.
  static nlohmann::json parse(const std::string& html);
  // A fragment (innerHTML): the children it gives, as a JSON array of nodes.
  static nlohmann::json parseFragment(const std::string& html);
};

// A parsed absolute address: scheme "://" authority path ["?" query] ["#" fragment].
struct WebUrl {
  std::string scheme;     // lower case
  std::string authority;  // host[:port], lower case; empty for file: addresses
  std::string path;       // begins with "/" (or is empty for opaque addresses)
  std::string query;      // without "?"
  std::string fragment;   // without "#"
  bool hasQuery = false;
  bool hasFragment = false;

  static std::optional<WebUrl> parse(const std::string& text);
  // `ref` resolved against the absolute `base` (RFC 3986, section 5.2); an absolute `ref` is kept.
  static std::string resolve(const std::string& base, const std::string& ref);
  std::string text() const;
  // scheme "://" authority; "null" for addresses without one (file:, about:, data:).
  std::string origin() const;
  std::string host() const;  // authority without the port
  // The scheme of a text ("" when there is none), lower case.
  static std::string schemeOf(const std::string& text);
};

}  // namespace lumo::platform::web
