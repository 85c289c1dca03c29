/*
 * Reads the client's signed XML requests and writes the replies. parseRequestBody finds the form
 * field and passes its decoded text to parseRequestXml, which splits it into operation,
 * attributes, fields and sign and keeps the exact text. verifySign needs that text to recompute
 * the sign, and parsing alone does not check it. A SandboxReply collects ordered fields and is
 * rendered as XML for the client, or as JSON that fromJson can turn back into a reply.
 */
#include "sim/sandbox/SandboxMessage.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cctype>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>

#include "platform/core/SharedLibrary.h"
#include "platform/core/XmlErrors.h"
#include "sim/sandbox/SandboxCrypto.h"

namespace lumo::sandbox {

namespace {

constexpr const char* kRoot = "Zoral";
constexpr std::string_view kReqSuffix = ".Req";

void initXml() {
  static std::once_flag once;
  std::call_once(once, [] {
    xmlInitParser();
    // Its own error reports (printed on standard error, over the console) are switched off on
    // every thread.
    platform::quietXmlErrors(platform::SharedLibrary::open("libxml2.so.2"));
  });
}

// Gathers the text of the node and everything below it, so nested elements are flattened into one
// value. libxml2 allocates the copy, which has to be released here.
std::string nodeText(xmlNode* node) {
  xmlChar* content = xmlNodeGetContent(node);
  std::string out = content ? reinterpret_cast<const char*>(content) : "";
  xmlFree(content);
  return out;
}

std::string fail(std::string* error, const char* why) {
  if (error) *error = why;
  return {};
}

}  // namespace

// The pointer leads into the request's own fields and is good only while they stay unchanged. Use
// it instead of get where an absent field must be told from an empty one.
const std::string* SandboxRequest::find(const std::string& name) const {
  for (const auto& [key, value] : fields)
    if (key == name) return &value;
  return nullptr;
}

std::string SandboxRequest::get(const std::string& name) const {
  const std::string* v = find(name);
  return v ? *v : std::string();
}

std::string SandboxRequest::attribute(const std::string& name) const {
  auto it = attributes.find(name);
  return it == attributes.end() ? std::string() : it->second;
}

std::optional<SandboxRequest> parseRequestBody(std::string_view body, std::string* error) {
  size_t pos = 0;
  while (pos <= body.size()) {
    size_t end = body.find('&', pos);
    if (end == std::string_view::npos) end = body.size();
    std::string_view pair = body.substr(pos, end - pos);
    size_t eq = pair.find('=');
    // Pairs without "=" and names that do not decode are skipped. The first requestXml field
    // decides the result, and any later one is not looked at.
    if (eq != std::string_view::npos) {
      auto key = formDecode(pair.substr(0, eq));
      if (key && *key == "requestXml") {
        auto value = formDecode(pair.substr(eq + 1));
        if (!value) {
          fail(error, "requestXml is not form-encoded");
          return std::nullopt;
        }
        return parseRequestXml(std::move(*value), error);
      }
    }
    pos = end + 1;
  }
  fail(error, "no requestXml field");
  return std::nullopt;
}

std::optional<SandboxRequest> parseRequestXml(std::string xml, std::string* error) {
  initXml();
  // xmlReadMemory takes its length as an int, so a larger size could not be passed on intact.
  if (xml.empty() || xml.size() > static_cast<size_t>(INT32_MAX)) {
    fail(error, "empty document");
    return std::nullopt;
  }
  // No network, no entity substitution; documents with a DTD are refused below.
  std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc(
      xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, "UTF-8",
                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
      &xmlFreeDoc);
  if (!doc) {
    fail(error, "not a well-formed document");
    return std::nullopt;
  }
  if (doc->intSubset || doc->extSubset) {
    fail(error, "document type declarations are not accepted");
    return std::nullopt;
  }
  xmlNode* root = xmlDocGetRootElement(doc.get());
  if (!root || std::string_view(reinterpret_cast<const char*>(root->name)) != kRoot) {
    fail(error, "root element is not Zoral");
    return std::nullopt;
  }
  SandboxRequest req;
  for (xmlAttr* a = root->properties; a; a = a->next) {
    // The returned string is allocated by libxml2 and may be null for an empty attribute, which is
    // stored as "".
    xmlChar* v = xmlNodeListGetString(doc.get(), a->children, 1);
    req.attributes[reinterpret_cast<const char*>(a->name)] = v ? reinterpret_cast<const char*>(v) : "";
    xmlFree(v);
  }
  std::string application = req.attribute("application");
  // The "<=" demands at least one character before the suffix: "Login.Req" gives the operation
  // "Login", while ".Req" alone is refused.
  if (application.size() <= kReqSuffix.size() ||
      application.compare(application.size() - kReqSuffix.size(), kReqSuffix.size(), kReqSuffix) != 0) {
    fail(error, "application does not end in .Req");
    return std::nullopt;
  }
  req.operation = application.substr(0, application.size() - kReqSuffix.size());
  std::set<std::string> seen;
  bool haveSign = false;
  for (xmlNode* n = root->children; n; n = n->next) {
    if (n->type != XML_ELEMENT_NODE) continue;
    std::string name = reinterpret_cast<const char*>(n->name);
    // The sign goes through the same set, so a second sign is refused too. With unique names, find
    // has just one possible answer for each field.
    if (!seen.insert(name).second) {
      fail(error, "a field appears twice");
      return std::nullopt;
    }
    if (name == "sign") {
      req.sign = nodeText(n);
      haveSign = true;
    } else {
      req.fields.emplace_back(name, nodeText(n));
    }
  }
  if (!haveSign) {
    fail(error, "no sign");
    return std::nullopt;
  }
  // The received text is kept byte for byte because the sign covers it; writing the parsed
  // document out again could change quotes or white space and so the digest.
  req.xml = std::move(xml);
  return req;
}

std::string requestSign(std::string_view textWithKey) {
  std::string encoded = percentEncodeForSign(textWithKey);
  std::string plussed;
  plussed.reserve(encoded.size());
  for (size_t i = 0; i < encoded.size();) {
    // Matches only real spaces, since a percent sign in the text was already encoded as "%25". "a
    // b+c" becomes "a%20b%2Bc" and then "a+b%2Bc".
    if (encoded.compare(i, 3, "%20") == 0) {
      plussed.push_back('+');
      i += 3;
    } else {
      plussed.push_back(encoded[i++]);
    }
  }
  return md5Hex(plussed);
}

// The sender computes the digest with the key standing in the sign element and then puts the
// digest in its place. This reverses the swap on the raw text and computes the digest again.
bool verifySign(const SandboxRequest& request, const std::string& signKey) {
  if (request.sign.size() != 32 || !isHex(request.sign) || signKey.empty()) return false;
  // Built with the digest in the case it arrived in, because it has to match the raw text
  // literally. A sign element written any other way, such as with a space inside its tag, is not
  // found and the request fails.
  const std::string withDigest = "<sign>" + request.sign + "</sign>";
  const std::string withKey = "<sign>" + signKey + "</sign>";
  std::string text;
  text.reserve(request.xml.size());
  size_t pos = 0;
  bool replaced = false;
  while (true) {
    size_t at = request.xml.find(withDigest, pos);
    if (at == std::string::npos) break;
    text.append(request.xml, pos, at - pos);
    text += withKey;
    // Continuing behind the replaced element means that the inserted key is not searched.
    pos = at + withDigest.size();
    replaced = true;
  }
  if (!replaced) return false;
  text.append(request.xml, pos, std::string::npos);
  std::string expected = requestSign(text);
  std::string given = request.sign;
  // requestSign returns upper case, so raising the given digest lets a lower-case one match as
  // well.
  for (char& c : given) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return constantTimeEquals(expected, given);
}

SandboxReply::SandboxReply(std::string operation, std::string respCode, std::string respDesc)
    : operation_(std::move(operation)), respCode_(std::move(respCode)), respDesc_(std::move(respDesc)) {}

// Replacing a value keeps the field's original position, so the XML order is the order in which
// names were first set.
SandboxReply& SandboxReply::set(const std::string& name, std::string value) {
  for (auto& [key, v] : fields_) {
    if (key == name) {
      v = std::move(value);
      return *this;
    }
  }
  fields_.emplace_back(name, std::move(value));
  return *this;
}

// The text is stored without being parsed; toXml carries it as the escaped text of one "data"
// element, marked by dataType.
SandboxReply& SandboxReply::setDataJson(std::string json) {
  data_ = std::move(json);
  return *this;
}

const std::string* SandboxReply::field(const std::string& name) const {
  for (const auto& [key, v] : fields_)
    if (key == name) return &v;
  return nullptr;
}

std::string SandboxReply::toXml() const {
  initXml();
  std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc(xmlNewDoc(BAD_CAST "1.0"), &xmlFreeDoc);
  xmlNode* root = xmlNewNode(nullptr, BAD_CAST kRoot);
  // From here the document owns the root and its children, so freeing the document releases them
  // all.
  xmlDocSetRootElement(doc.get(), root);
  std::string application = operation_ + ".Rsp";
  xmlNewProp(root, BAD_CAST "application", BAD_CAST application.c_str());
  auto child = [&](const std::string& name, const std::string& value) {
    // xmlNewTextChild escapes "&" and "<" in the value, whereas xmlNewChild would read an
    // ampersand as the start of an entity reference.
    xmlNewTextChild(root, nullptr, BAD_CAST name.c_str(), BAD_CAST value.c_str());
  };
  child("respCode", respCode_);
  child("respDesc", respDesc_);
  for (const auto& [name, value] : fields_) child(name, value);
  if (data_) {
    child("dataType", "json");
    child("data", *data_);
  }
  xmlChar* buffer = nullptr;
  int size = 0;
  xmlDocDumpFormatMemoryEnc(doc.get(), &buffer, &size, "UTF-8", 0);
  std::string out =
      buffer ? std::string(reinterpret_cast<const char*>(buffer), static_cast<size_t>(size)) : "";
  xmlFree(buffer);
  return out;
}

std::string SandboxReply::toJson() const {
  nlohmann::json fields = nlohmann::json::array();
  // Fields are written as [name, value] pairs in an array, because a JSON object would sort them
  // by name and lose their order.
  for (const auto& [name, value] : fields_) fields.push_back({name, value});
  nlohmann::json j = {{"operation", operation_}, {"respCode", respCode_}, {"respDesc", respDesc_}, {"fields", fields}};
  if (data_) j["data"] = *data_;
  // Bytes that are not valid UTF-8 are replaced, where the default handler would throw.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<SandboxReply> SandboxReply::fromJson(const std::string& text) {
  auto j = nlohmann::json::parse(text, nullptr, false);
  // Text that is not JSON yields a discarded value, which is not an object, so it is refused here
  // as well.
  if (!j.is_object() || !j.contains("operation") || !j["operation"].is_string() || !j.contains("fields") ||
      !j["fields"].is_array())
    return std::nullopt;
  SandboxReply reply(j["operation"].get<std::string>(), j.value("respCode", ""), j.value("respDesc", ""));
  for (const auto& f : j["fields"]) {
    if (!f.is_array() || f.size() != 2 || !f[0].is_string() || !f[1].is_string()) return std::nullopt;
    // Appends directly instead of calling set, which keeps the pairs exactly as they were stored.
    reply.fields_.emplace_back(f[0].get<std::string>(), f[1].get<std::string>());
  }
  if (j.contains("data") && j["data"].is_string()) reply.data_ = j["data"].get<std::string>();
  return reply;
}

}  // namespace lumo::sandbox
