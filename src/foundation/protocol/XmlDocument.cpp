/*
 * Writes small XML elements and reads XML documents, reaching libxml2 through function pointers
 * found at run time. Writing first tries a path made of plain string operations and turns to the
 * library only when a name or text falls outside its limits. Parsing keeps the library's tree
 * behind the document object, and the reading methods copy names, attributes and text out of it,
 * so their results outlive the document. All library use goes through one table that is filled
 * once per process; when that fails, parsing yields nullopt and writing by the library yields an
 * empty string.
 */
#include "foundation/protocol/XmlDocument.h"

#include <dlfcn.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>
#include <libxml/xpath.h>

#include "platform/core/Log.h"
#include "platform/core/XmlErrors.h"

namespace lumo {
namespace {

// libxml2 (with the Unicode and compression libraries it needs) is loaded by the first document
// parsed (or built with unusual names or characters), not at the program's start.
struct XmlLibrary {
  decltype(&::xmlValidateNCName) validateNCName;
  decltype(&::xmlInitParser) initParser;
  decltype(&::xmlNodeListGetString) nodeListGetString;
  decltype(&::xmlNodeGetContent) nodeGetContent;
  // The symbol is a variable holding a function pointer, so the lookup yields the address of that
  // variable and callers must dereference it: (*x.free)(p).
  xmlFreeFunc* free;  // a variable of the library
  decltype(&::xmlNewDoc) newDoc;
  decltype(&::xmlStrdup) strdup;
  decltype(&::xmlNewNode) newNode;
  decltype(&::xmlDocSetRootElement) docSetRootElement;
  decltype(&::xmlNewProp) newProp;
  decltype(&::xmlNewChild) newChild;
  decltype(&::xmlNodeAddContentLen) nodeAddContentLen;
  decltype(&::xmlBufferCreate) bufferCreate;
  decltype(&::xmlSaveToBuffer) saveToBuffer;
  decltype(&::xmlSaveTree) saveTree;
  decltype(&::xmlSaveClose) saveClose;
  decltype(&::xmlBufferContent) bufferContent;
  decltype(&::xmlBufferLength) bufferLength;
  decltype(&::xmlBufferFree) bufferFree;
  decltype(&::xmlFreeDoc) freeDoc;
  decltype(&::xmlReadMemory) readMemory;
  decltype(&::xmlDocGetRootElement) docGetRootElement;
  decltype(&::xmlXPathNewContext) xpathNewContext;
  decltype(&::xmlXPathEvalExpression) xpathEvalExpression;
  decltype(&::xmlXPathFreeObject) xpathFreeObject;
  decltype(&::xmlXPathFreeContext) xpathFreeContext;
};

// F is deduced from the slot, so the untyped address takes the exact type declared in the table. A
// missing symbol leaves the slot null and returns false, which ends the && chain in loadLibrary().
template <class F>
bool bind(void* handle, const char* name, F& slot) {
  slot = reinterpret_cast<F>(dlsym(handle, name));
  return slot != nullptr;
}

// Fills the table and returns it only when it is complete, so users never test single slots for
// null. The handle is not closed on any path, because the stored pointers are valid only while the
// library stays mapped.
const XmlLibrary* loadLibrary() {
  void* h = dlopen("libxml2.so.2", RTLD_NOW | RTLD_LOCAL);
  static XmlLibrary x{};
  const bool ok =
      h && bind(h, "xmlValidateNCName", x.validateNCName) && bind(h, "xmlInitParser", x.initParser) &&
      bind(h, "xmlNodeListGetString", x.nodeListGetString) && bind(h, "xmlNodeGetContent", x.nodeGetContent) &&
      bind(h, "xmlFree", x.free) && bind(h, "xmlNewDoc", x.newDoc) && bind(h, "xmlStrdup", x.strdup) &&
      bind(h, "xmlNewNode", x.newNode) && bind(h, "xmlDocSetRootElement", x.docSetRootElement) &&
      bind(h, "xmlNewProp", x.newProp) && bind(h, "xmlNewChild", x.newChild) &&
      bind(h, "xmlNodeAddContentLen", x.nodeAddContentLen) && bind(h, "xmlBufferCreate", x.bufferCreate) &&
      bind(h, "xmlSaveToBuffer", x.saveToBuffer) && bind(h, "xmlSaveTree", x.saveTree) &&
      bind(h, "xmlSaveClose", x.saveClose) && bind(h, "xmlBufferContent", x.bufferContent) &&
      bind(h, "xmlBufferLength", x.bufferLength) && bind(h, "xmlBufferFree", x.bufferFree) &&
      bind(h, "xmlFreeDoc", x.freeDoc) && bind(h, "xmlReadMemory", x.readMemory) &&
      bind(h, "xmlDocGetRootElement", x.docGetRootElement) && bind(h, "xmlXPathNewContext", x.xpathNewContext) &&
      bind(h, "xmlXPathEvalExpression", x.xpathEvalExpression) &&
      bind(h, "xmlXPathFreeObject", x.xpathFreeObject) && bind(h, "xmlXPathFreeContext", x.xpathFreeContext);
  if (!ok) {
    const char* why = dlerror();
    LOG_WARN("Xml", "cannot load libxml2: {}", why ? why : "a function is missing");
    return nullptr;
  }
  // Sets up the library's global state before another thread can use the table: concurrent callers
  // wait in xml() until this function has returned.
  x.initParser();
  // Its errors go nowhere on any thread: a document that does not parse is told by the result.
  if (!platform::quietXmlErrors(h)) {
    LOG_WARN("Xml", "cannot load libxml2: its error handlers cannot be set");
    return nullptr;
  }
  return &x;
}

// The loaded library; null when it cannot be loaded (nothing is built or parsed then).
const XmlLibrary* xml() {
  // A function-local static is initialised once even when threads race, so preload() on a helper
  // thread and a first parse elsewhere share one load. A failure is remembered as null and not
  // tried again.
  static const XmlLibrary* library = loadLibrary();
  return library;
}

// The result points into the string's own buffer, so it is valid only while that string lives
// unchanged. A temporary lasts to the end of the full expression, long enough for a call that
// copies its argument.
const xmlChar* X(const std::string& s) {
  return reinterpret_cast<const xmlChar*>(s.c_str());
}
// Copies up to the terminating zero; null becomes an empty string, which is how a missing value
// reads in an XmlNode.
std::string S(const xmlChar* s) {
  return s ? std::string(reinterpret_cast<const char*>(s)) : std::string();
}

// The library's validator returns 0 for a valid name. An NCName has no colon, so "a:b" is refused
// while "é" is accepted.
bool validName(const XmlLibrary& x, const std::string& name) {
  return !name.empty() && x.validateNCName(X(name), 0) == 0;
}

// Copies a node into plain strings, so nothing in the result points into the tree. For
// <a><b>1</b><c>2</c></a> the text of a is "12", since the content of all descendants is joined.
// The name is the local one, without a namespace prefix.
XmlNode toNode(const XmlLibrary& x, xmlNodePtr node) {
  XmlNode n;
  n.name = S(node->name);
  for (xmlAttrPtr a = node->properties; a; a = a->next) {
    // An attribute's value is a list of child nodes; the 1 asks for entity references to be
    // replaced by their text. The returned string belongs to the caller and must go back through
    // the library's own free function.
    xmlChar* v = x.nodeListGetString(node->doc, a->children, 1);
    n.attributes.emplace_back(S(a->name), S(v));
    if (v) (*x.free)(v);
  }
  xmlChar* content = x.nodeGetContent(node);
  n.text = S(content);
  if (content) (*x.free)(content);
  return n;
}

}  // namespace

void XmlDocument::preload() {
  xml();
}

namespace {

// The common case, written without the library: names of ASCII name characters, texts of valid
// UTF-8 without control characters other than tab, line feed and carriage return. The output is
// what libxml2 writes for them (the library handles every other element).
bool asciiName(const std::string& name) {
  if (name.empty()) return false;
  const auto letter = [](unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (!letter(static_cast<unsigned char>(name[0]))) return false;
  for (unsigned char c : name)
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '.' && c != '-') return false;
  return true;
}

// Decides whether the text can be written byte for byte apart from escapes. It decodes each
// multi-byte sequence to check it: C3 A9 gives n = 2, then 3 from the first byte, then 3 << 6 |
// 0x29 = 0xE9, which is accepted.
bool plainText(const std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
      ++i;
      continue;
    }
    // A whole, shortest-form UTF-8 sequence of a scalar value.
    const size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
    // Refuses stray continuation bytes (n is 0), the lead bytes C0 and C1 that could only start
    // overlong forms, leads above F4, and a sequence cut off by the end of the text. The length
    // test must come before the loop that reads the following bytes.
    if (n == 0 || c > 0xF4 || c < 0xC2 || i + n > text.size()) return false;
    uint32_t cp = c & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
      const auto d = static_cast<unsigned char>(text[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = cp << 6 | (d & 0x3F);
    }
    // Refuses overlong forms, values past the Unicode range and surrogates. ED A0 80 decodes to
    // 0xD800 and is refused; F4 90 80 80 decodes to 0x110000 and is refused too.
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += n;
  }
  return true;
}

// Works byte by byte, which is sound for UTF-8 because the bytes of a multi-byte character are
// 0x80 or above and match no case here. Line breaks and tabs in attributes need references, since
// a parser would otherwise turn them into spaces; a raw carriage return would be read back as a
// line feed.
void appendEscaped(std::string& out, const std::string& text, bool attribute) {
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '\r':
        out += "&#13;";
        break;
      case '"':
        out += attribute ? "&quot;" : "\"";
        break;
      case '\n':
        out += attribute ? "&#10;" : "\n";
        break;
      case '\t':
        out += attribute ? "&#9;" : "\t";
        break;
      default:
        out += c;
    }
  }
}

// Checks all names and values before writing, so one unsuitable item sends the whole element to
// the library. Element r with attribute a holding 1"2 and an empty child c becomes <r
// a="1&quot;2"><c></c></r>.
std::optional<std::string> serializePlain(const XmlElement& e) {
  if (!asciiName(e.name)) return std::nullopt;
  for (const auto& list : {&e.attributes, &e.children})
    for (const auto& [k, v] : *list)
      if (!asciiName(k) || !plainText(v)) return std::nullopt;
  std::string out = "<" + e.name;
  for (const auto& [k, v] : e.attributes) {
    out += " " + k + "=\"";
    appendEscaped(out, v, true);
    out += "\"";
  }
  out += ">";
  for (const auto& [k, v] : e.children) {
    out += "<" + k + ">";
    appendEscaped(out, v, false);
    out += "</" + k + ">";
  }
  out += "</" + e.name + ">";
  return out;
}

}  // namespace

std::string XmlElement::serialize() const {
  if (auto plain = serializePlain(*this)) return *plain;
  const XmlLibrary* lib = xml();
  if (!lib) return {};
  const XmlLibrary& x = *lib;
  if (!validName(x, name)) return {};
  for (const auto& [k, v] : attributes)
    if (!validName(x, k)) return {};
  for (const auto& [k, v] : children)
    if (!validName(x, k)) return {};

  xmlDocPtr doc = x.newDoc(X("1.0"));
  // The document owns this string and frees it with itself, so it must come from the library's
  // allocator.
  doc->encoding = x.strdup(X("UTF-8"));  // attributes keep non-ASCII characters as UTF-8
  xmlNodePtr root = x.newNode(nullptr, X(name));
  x.docSetRootElement(doc, root);
  for (const auto& [k, v] : attributes) x.newProp(root, X(k), X(v));
  for (const auto& [k, v] : children) {
    // The child is made without content because this call would parse content for entity
    // references, and a bare & would be misread. The text is added afterwards as raw characters,
    // which the writer escapes.
    xmlNodePtr child = x.newChild(root, nullptr, X(k), nullptr);
    if (!v.empty()) x.nodeAddContentLen(child, X(v), static_cast<int>(v.size()));
  }
  std::string out;
  xmlBufferPtr buf = x.bufferCreate();
  xmlSaveCtxtPtr ctx = x.saveToBuffer(buf, "UTF-8", XML_SAVE_NO_DECL | XML_SAVE_NO_EMPTY | XML_SAVE_AS_XML);
  if (ctx) {
    x.saveTree(ctx, root);
    // Closing flushes the pending output into the buffer, so the buffer may be read only after
    // this call.
    x.saveClose(ctx);
    out.assign(reinterpret_cast<const char*>(x.bufferContent(buf)), x.bufferLength(buf));
  }
  x.bufferFree(buf);
  x.freeDoc(doc);
  return out;
}

// Owns the tree. A non-null doc comes only from parse(), which needs the library, so xml() cannot
// be null in the destructor.
struct XmlDocument::Impl {
  xmlDocPtr doc = nullptr;
  ~Impl() {
    if (doc) xml()->freeDoc(doc);
  }
};

XmlDocument::XmlDocument(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// The moves and the destructor are defined here, where Impl is complete, as unique_ptr needs that
// to delete it. A moved-from document has a null impl_ and may only be assigned to or destroyed.
XmlDocument::XmlDocument(XmlDocument&&) noexcept = default;
XmlDocument& XmlDocument::operator=(XmlDocument&&) noexcept = default;
XmlDocument::~XmlDocument() = default;

std::optional<XmlDocument> XmlDocument::parse(std::string_view bytes) {
  const XmlLibrary* x = xml();
  if (!x) return std::nullopt;
  // The library takes the length as an int, so larger input is refused before the cast could
  // change its value.
  if (bytes.empty() || bytes.size() > static_cast<size_t>(INT32_MAX)) return std::nullopt;
  // Blank text between elements is dropped, so the text content of an element holding elements
  // is the text of its descendants alone, however the document is indented.
  int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOBLANKS;
  xmlDocPtr doc = x->readMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr, options);
  if (!doc) return std::nullopt;
  // A declared DTD is refused: its entities could pull in outside files or expand without bound
  // (unsafe input); no reply or manifest of this system declares one.
  if (doc->intSubset || doc->extSubset || !x->docGetRootElement(doc)) {
    x->freeDoc(doc);
    return std::nullopt;
  }
  auto impl = std::make_unique<Impl>();
  impl->doc = doc;
  return XmlDocument(std::move(impl));
}

// A document exists only when the library was loaded.
XmlNode XmlDocument::root() const {
  const XmlLibrary& x = *xml();
  return toNode(x, x.docGetRootElement(impl_->doc));
}

// Looks at direct children only; comments, processing instructions and text nodes are passed over.
// A root without children gives an empty list.
std::vector<XmlNode> XmlDocument::rootChildren() const {
  const XmlLibrary& x = *xml();
  std::vector<XmlNode> out;
  for (xmlNodePtr c = x.docGetRootElement(impl_->doc)->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE) out.push_back(toNode(x, c));
  return out;
}

// Nullopt means the expression could not be evaluated; a valid one that matches nothing, or that
// yields a number or string, gives an empty list. No namespace prefixes are registered, so a
// prefixed name such as p:item fails.
std::optional<std::vector<XmlNode>> XmlDocument::select(const std::string& xpath) const {
  const XmlLibrary& x = *xml();
  xmlXPathContextPtr ctx = x.xpathNewContext(impl_->doc);
  if (!ctx) return std::nullopt;
  xmlXPathObjectPtr result = x.xpathEvalExpression(X(xpath), ctx);
  std::optional<std::vector<XmlNode>> out;
  if (result) {
    out.emplace();
    if (result->type == XPATH_NODESET && result->nodesetval) {
      for (int i = 0; i < result->nodesetval->nodeNr; ++i) {
        xmlNodePtr n = result->nodesetval->nodeTab[i];
        // An expression may also select attributes or text nodes, which lack the fields toNode()
        // reads, so these are skipped.
        if (n && n->type == XML_ELEMENT_NODE) out->push_back(toNode(x, n));
      }
    }
    x.xpathFreeObject(result);
  }
  x.xpathFreeContext(ctx);
  return out;
}

}  // namespace lumo
