/*
 * Turns HTML into a JSON tree and splits, rebuilds and resolves URLs. Markup goes through libxml2,
 * loaded on first use, then a recursive copy into JSON, and finally a step that guarantees an html
 * root holding exactly a head and a body. Elements are objects with "t" for the tag, "a" for
 * attributes and "c" for children; text is a plain string. The URL half is independent of the
 * parser and works on strings alone.
 */
#include "platform/web/HtmlDocument.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cctype>
#include <vector>

#include "platform/core/SharedLibrary.h"
#include "platform/core/XmlErrors.h"

namespace lumo::platform::web {
namespace {

// libxml2's HTML parser is loaded by the first page parsed, not at the program's start: a program
// that shows no web page never loads it (nor the libraries it depends on).
struct HtmlLibrary {
  decltype(&::xmlInitParser) initParser;
  decltype(&::htmlReadMemory) readMemory;
  decltype(&::xmlDocGetRootElement) docGetRootElement;
  decltype(&::xmlNodeListGetString) nodeListGetString;
  decltype(&::xmlFreeDoc) freeDoc;
  xmlFreeFunc* free;  // a variable of the library
};

const HtmlLibrary* loadHtmlLibrary() {
  using platform::SharedLibrary;
  // All symbols must bind or the library counts as missing, so callers never meet a half-filled
  // table. The table is static because the returned pointer is kept for the rest of the run.
  void* h = SharedLibrary::open("libxml2.so.2");
  static HtmlLibrary x{};
  const bool ok = h && SharedLibrary::bind(h, "xmlInitParser", x.initParser) &&
                  SharedLibrary::bind(h, "htmlReadMemory", x.readMemory) &&
                  SharedLibrary::bind(h, "xmlDocGetRootElement", x.docGetRootElement) &&
                  SharedLibrary::bind(h, "xmlNodeListGetString", x.nodeListGetString) &&
                  SharedLibrary::bind(h, "xmlFreeDoc", x.freeDoc) && SharedLibrary::bind(h, "xmlFree", x.free);
  if (!ok) return nullptr;
  x.initParser();
  if (!platform::quietXmlErrors(h)) return nullptr;
  return &x;
}

// The loaded parser; null when it cannot be loaded (every page is then empty). Thread-safe.
const HtmlLibrary* htmlLib() {
  // The load is tried once; a failure is remembered and not retried.
  static const HtmlLibrary* library = loadHtmlLibrary();
  return library;
}

std::string lowerText(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

nlohmann::json nodeJson(xmlNode* node);

nlohmann::json childrenJson(xmlNode* first) {
  nlohmann::json out = nlohmann::json::array();
  for (xmlNode* c = first; c; c = c->next) {
    nlohmann::json j = nodeJson(c);
    // Null marks node types with no JSON form, such as comments, which are dropped. Empty text is
    // a string, not null, and stays.
    if (!j.is_null()) out.push_back(std::move(j));
  }
  return out;
}

// Copies a node and everything below it, so the result does not depend on the libxml2 document. <P
// CLASS="x">Hi</P> becomes {"t":"p","a":{"class":"x"},"c":["Hi"]}.
nlohmann::json nodeJson(xmlNode* node) {
  switch (node->type) {
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE: {
      const char* t = reinterpret_cast<const char*>(node->content);
      return std::string(t ? t : "");
    }
    case XML_ELEMENT_NODE: {
      nlohmann::json el;
      el["t"] = lowerText(reinterpret_cast<const char*>(node->name));
      nlohmann::json attrs = nlohmann::json::object();
      for (xmlAttr* a = node->properties; a; a = a->next) {
        // The library allocates this string, so it goes back through the library's own free
        // function once copied. An attribute without a value may give null, stored as "".
        xmlChar* v = htmlLib()->nodeListGetString(node->doc, a->children, 1);
        attrs[lowerText(reinterpret_cast<const char*>(a->name))] = v ? reinterpret_cast<const char*>(v) : "";
        if (v) (*htmlLib()->free)(v);
      }
      el["a"] = std::move(attrs);
      el["c"] = childrenJson(node->children);
      return el;
    }
    default:
      return nullptr;
  }
}

nlohmann::json element(const char* tag) {
  return {{"t", tag}, {"a", nlohmann::json::object()}, {"c", nlohmann::json::array()}};
}

htmlDocPtr readHtml(const std::string& html) {
  // Recovery keeps whatever can be read from broken markup, and NONET forbids network access while
  // parsing.
  int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET;
  const HtmlLibrary* x = htmlLib();
  return x ? x->readMemory(html.data(), static_cast<int>(html.size()), nullptr, "UTF-8", options) : nullptr;
}

// Makes sure the root is <html> with one <head> and one <body>, in that order.
nlohmann::json normalised(nlohmann::json root) {
  // A null root, from a failed or empty parse, becomes an empty page; any other root that is not
  // html is wrapped and ends up inside the body.
  if (!root.is_object() || root["t"] != "html") {
    nlohmann::json html = element("html");
    if (!root.is_null()) html["c"].push_back(std::move(root));
    root = std::move(html);
  }
  nlohmann::json head = nullptr, body = nullptr;
  nlohmann::json loose = nlohmann::json::array();
  // The first head and first body are kept. Other elements, including later heads and bodies, move
  // to the end of the body, and text directly under html is dropped.
  for (auto& c : root["c"]) {
    if (c.is_object() && c["t"] == "head" && head.is_null())
      head = c;
    else if (c.is_object() && c["t"] == "body" && body.is_null())
      body = c;
    else if (!c.is_string())
      loose.push_back(c);
  }
  if (head.is_null()) head = element("head");
  if (body.is_null()) body = element("body");
  for (auto& c : loose) body["c"].push_back(c);
  root["c"] = nlohmann::json::array({head, body});
  return root;
}

// Removes "." and ".." segments (RFC 3986, 5.2.4).
std::string removeDotSegments(const std::string& path) {
  std::vector<std::string> out;
  size_t i = 0;
  bool absolute = !path.empty() && path[0] == '/';
  std::string rest = absolute ? path.substr(1) : path;
  bool trailing = false;
  // "/a/b/../c/." leaves a and c, and its final dot sets trailing, giving "/a/c/". The <= lets a
  // path ending in a slash yield one last empty segment, so "a/" keeps its slash.
  while (i <= rest.size()) {
    size_t slash = rest.find('/', i);
    std::string seg = rest.substr(i, slash == std::string::npos ? std::string::npos : slash - i);
    bool last = slash == std::string::npos;
    if (seg == "..") {
      // With nothing left to remove, ".." is ignored, so a path cannot climb above its root.
      if (!out.empty()) out.pop_back();
      trailing = last;
    } else if (seg == ".") {
      trailing = last;
    } else {
      out.push_back(seg);
      trailing = false;
    }
    if (last) break;
    i = slash + 1;
  }
  std::string joined = absolute ? "/" : "";
  for (size_t k = 0; k < out.size(); ++k) {
    if (k) joined += "/";
    joined += out[k];
  }
  if (trailing && (joined.empty() || joined.back() != '/')) joined += "/";
  return joined;
}

}  // namespace

nlohmann::json HtmlDocument::parse(const std::string& html) {
  nlohmann::json root = nullptr;
  if (htmlDocPtr doc = readHtml(html)) {
    // The tree is copied before freeDoc releases the nodes it was read from.
    if (xmlNode* r = htmlLib()->docGetRootElement(doc)) root = nodeJson(r);
    htmlLib()->freeDoc(doc);
  }
  return normalised(std::move(root));
}

// Relies on parse placing head at index 0 and body at index 1. Head content comes first in the
// result, wherever it stood in the markup.
nlohmann::json HtmlDocument::parseFragment(const std::string& html) {
  nlohmann::json doc = parse("<html><body>" + html + "</body></html>");
  nlohmann::json out = nlohmann::json::array();
  // Markup that belongs in <head> (a <title>, a <style>) moves there while parsing; keep it.
  for (auto& c : doc["c"][0]["c"]) out.push_back(c);
  for (auto& c : doc["c"][1]["c"]) out.push_back(c);
  return out;
}

std::string WebUrl::schemeOf(const std::string& text) {
  size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0) return {};
  for (size_t i = 0; i < colon; ++i) {
    unsigned char c = text[i];
    bool ok = std::isalpha(c) || (i > 0 && (std::isdigit(c) || c == '+' || c == '-' || c == '.'));
    if (!ok) return {};
  }
  return lowerText(text.substr(0, colon));
}

std::optional<WebUrl> WebUrl::parse(const std::string& text) {
  WebUrl u;
  u.scheme = schemeOf(text);
  if (u.scheme.empty()) return std::nullopt;
  std::string rest = text.substr(u.scheme.size() + 1);
  // The fragment is cut before the query because a "?" after "#" belongs to the fragment:
  // "a:b?c#d?e" has query "c" and fragment "d?e".
  size_t hash = rest.find('#');
  if (hash != std::string::npos) {
    u.hasFragment = true;
    u.fragment = rest.substr(hash + 1);
    rest.resize(hash);
  }
  size_t q = rest.find('?');
  if (q != std::string::npos) {
    // The flag tells an empty query from none, so text() keeps a lone "?".
    u.hasQuery = true;
    u.query = rest.substr(q + 1);
    rest.resize(q);
  }
  if (rest.rfind("//", 0) == 0) {
    size_t slash = rest.find('/', 2);
    u.authority = lowerText(rest.substr(2, slash == std::string::npos ? std::string::npos : slash - 2));
    u.path = slash == std::string::npos ? "/" : rest.substr(slash);
  } else {
    u.path = rest;
  }
  return u;
}

std::string WebUrl::text() const {
  std::string out = scheme + ":";
  if (!authority.empty() || scheme == "file" || scheme == "http" || scheme == "https") out += "//" + authority;
  out += path;
  if (hasQuery) out += "?" + query;
  if (hasFragment) out += "#" + fragment;
  return out;
}

std::string WebUrl::origin() const {
  if (authority.empty()) return "null";
  return scheme + "://" + authority;
}

std::string WebUrl::host() const {
  // A bracketed IPv6 address contains colons, so it is cut at the bracket: "[::1]:8080" gives
  // "[::1]". An unclosed bracket gives an empty host.
  if (!authority.empty() && authority[0] == '[') return authority.substr(0, authority.find(']') + 1);
  return authority.substr(0, authority.find(':'));
}

// Starts from a copy of the base and overrides what ref supplies; the base's fragment is never
// inherited. A ref with its own scheme, or one met with an unusable base, is returned unchanged.
std::string WebUrl::resolve(const std::string& base, const std::string& ref) {
  if (!schemeOf(ref).empty()) return ref;
  auto b = parse(base);
  if (!b) return ref;
  WebUrl t = *b;
  t.hasFragment = false;
  t.fragment.clear();
  std::string r = ref;
  size_t hash = r.find('#');
  if (hash != std::string::npos) {
    t.hasFragment = true;
    t.fragment = r.substr(hash + 1);
    r.resize(hash);
  }
  if (r.rfind("//", 0) == 0) {
    auto full = parse(b->scheme + ":" + ref);
    return full ? full->text() : ref;
  }
  size_t q = r.find('?');
  std::string path = q == std::string::npos ? r : r.substr(0, q);
  if (q != std::string::npos) {
    t.hasQuery = true;
    t.query = r.substr(q + 1);
  } else if (!path.empty()) {
    t.hasQuery = false;
    t.query.clear();
  }
  if (!path.empty()) {
    if (path[0] == '/') {
      t.path = removeDotSegments(path);
    } else {
      // Keeps the base path up to its last slash: "/a/b" with "../c" becomes "/a/../c", then "/c".
      // A base path without a slash counts as "/".
      std::string dir = b->path.substr(0, b->path.rfind('/') + 1);
      if (dir.empty()) dir = "/";
      t.path = removeDotSegments(dir + path);
    }
  }
  return t.text();
}

}  // namespace lumo::platform::web
