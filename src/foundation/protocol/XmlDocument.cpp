#include "foundation/protocol/XmlDocument.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>
#include <libxml/xpath.h>

namespace lumo {
namespace {

const xmlChar* X(const std::string& s) {
  return reinterpret_cast<const xmlChar*>(s.c_str());
}
std::string S(const xmlChar* s) {
  return s ? std::string(reinterpret_cast<const char*>(s)) : std::string();
}

bool validName(const std::string& name) {
  return !name.empty() && xmlValidateNCName(X(name), 0) == 0;
}

// libxml2 reports errors through a global handler; keep its console quiet.
void silentErrors(void*, const char*, ...) {}
void silentStructured(void*, xmlErrorPtr) {}

struct QuietErrors {
  QuietErrors() {
    xmlSetGenericErrorFunc(nullptr, silentErrors);
    xmlSetStructuredErrorFunc(nullptr, silentStructured);
  }
};

void ensureInit() {
  static QuietErrors once = (xmlInitParser(), QuietErrors());
  (void)once;
}

XmlNode toNode(xmlNodePtr node) {
  XmlNode n;
  n.name = S(node->name);
  for (xmlAttrPtr a = node->properties; a; a = a->next) {
    xmlChar* v = xmlNodeListGetString(node->doc, a->children, 1);
    n.attributes.emplace_back(S(a->name), S(v));
    if (v) xmlFree(v);
  }
  xmlChar* content = xmlNodeGetContent(node);
  n.text = S(content);
  if (content) xmlFree(content);
  return n;
}

}  // namespace

std::string XmlElement::serialize() const {
  ensureInit();
  if (!validName(name)) return {};
  for (const auto& [k, v] : attributes)
    if (!validName(k)) return {};
  for (const auto& [k, v] : children)
    if (!validName(k)) return {};

  xmlDocPtr doc = xmlNewDoc(X("1.0"));
  doc->encoding = xmlStrdup(X("UTF-8"));  // attributes keep non-ASCII characters as UTF-8
  xmlNodePtr root = xmlNewNode(nullptr, X(name));
  xmlDocSetRootElement(doc, root);
  for (const auto& [k, v] : attributes) xmlNewProp(root, X(k), X(v));
  for (const auto& [k, v] : children) {
    xmlNodePtr child = xmlNewChild(root, nullptr, X(k), nullptr);
    if (!v.empty()) xmlNodeAddContentLen(child, X(v), static_cast<int>(v.size()));
  }
  std::string out;
  xmlBufferPtr buf = xmlBufferCreate();
  xmlSaveCtxtPtr ctx = xmlSaveToBuffer(buf, "UTF-8", XML_SAVE_NO_DECL | XML_SAVE_NO_EMPTY | XML_SAVE_AS_XML);
  if (ctx) {
    xmlSaveTree(ctx, root);
    xmlSaveClose(ctx);
    out.assign(reinterpret_cast<const char*>(xmlBufferContent(buf)), xmlBufferLength(buf));
  }
  xmlBufferFree(buf);
  xmlFreeDoc(doc);
  return out;
}

struct XmlDocument::Impl {
  xmlDocPtr doc = nullptr;
  ~Impl() {
    if (doc) xmlFreeDoc(doc);
  }
};

XmlDocument::XmlDocument(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
XmlDocument::XmlDocument(XmlDocument&&) noexcept = default;
XmlDocument& XmlDocument::operator=(XmlDocument&&) noexcept = default;
XmlDocument::~XmlDocument() = default;

std::optional<XmlDocument> XmlDocument::parse(std::string_view bytes) {
  ensureInit();
  if (bytes.empty() || bytes.size() > static_cast<size_t>(INT32_MAX)) return std::nullopt;
  int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
  xmlDocPtr doc = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr, options);
  if (!doc) return std::nullopt;
  if (doc->intSubset || doc->extSubset || !xmlDocGetRootElement(doc)) {
    xmlFreeDoc(doc);
    return std::nullopt;
  }
  auto impl = std::make_unique<Impl>();
  impl->doc = doc;
  return XmlDocument(std::move(impl));
}

XmlNode XmlDocument::root() const {
  return toNode(xmlDocGetRootElement(impl_->doc));
}

std::vector<XmlNode> XmlDocument::rootChildren() const {
  std::vector<XmlNode> out;
  for (xmlNodePtr c = xmlDocGetRootElement(impl_->doc)->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE) out.push_back(toNode(c));
  return out;
}

std::optional<std::vector<XmlNode>> XmlDocument::select(const std::string& xpath) const {
  xmlXPathContextPtr ctx = xmlXPathNewContext(impl_->doc);
  if (!ctx) return std::nullopt;
  xmlXPathObjectPtr result = xmlXPathEvalExpression(X(xpath), ctx);
  std::optional<std::vector<XmlNode>> out;
  if (result) {
    out.emplace();
    if (result->type == XPATH_NODESET && result->nodesetval) {
      for (int i = 0; i < result->nodesetval->nodeNr; ++i) {
        xmlNodePtr n = result->nodesetval->nodeTab[i];
        if (n && n->type == XML_ELEMENT_NODE) out->push_back(toNode(n));
      }
    }
    xmlXPathFreeObject(result);
  }
  xmlXPathFreeContext(ctx);
  return out;
}

}  // namespace lumo
