#pragma once
// A small document layer over libxml2: build an element with attributes and children and write
// it in the server's compact form; parse reply bytes and read the root, its children and the
// results of XPath queries. Blank text between elements is not kept. Parsing never loads external resources and refuses documents that
// declare a document type. libxml2 is loaded by the first document parsed; elements of ASCII names
// and ordinary text are written without it.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumo {

// An element to be written.
struct XmlElement {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;  // written in this order
  std::vector<std::pair<std::string, std::string>> children;    // text children, in this order

  // No declaration, no indentation, empty elements as start and end tag, predefined entities for
  // & < > (and " in attributes), character references for carriage return (and tab and line feed
  // in attributes), other characters as UTF-8. Empty when a name is not a valid XML name.
  std::string serialize() const;
};

// A node found in a parsed document.
struct XmlNode {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;  // document order
  std::string text;                                             // concatenated text content
};

class XmlDocument {
 public:
  // Loads libxml2 now (a helper thread may do it at start, off the main thread).
  static void preload();

  // nullopt when the bytes are not a well-formed document (empty included) or declare a DTD.
  static std::optional<XmlDocument> parse(std::string_view bytes);

  XmlDocument(XmlDocument&&) noexcept;
  XmlDocument& operator=(XmlDocument&&) noexcept;
  ~XmlDocument();

  XmlNode root() const;
  // Element children of the root, in document order (whitespace between elements is dropped).
  std::vector<XmlNode> rootChildren() const;
  // Elements selected by an XPath expression; nullopt when the expression fails.
  std::optional<std::vector<XmlNode>> select(const std::string& xpath) const;

 private:
  struct Impl;
  explicit XmlDocument(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace lumo
