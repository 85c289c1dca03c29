#pragma once
// The operator messages as the sandbox sees them: the posted request document (root `Zoral`,
// application "<op>.Req", one child per field, the `sign` child last) and the reply document
// (application "<op>.Rsp", flat fields as children, nested records as JSON in "data").
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumo::sandbox {

struct SandboxRequest {
  std::string xml;        // the document exactly as posted (the sign digest inside `sign`)
  std::string operation;  // application without ".Req"
  std::map<std::string, std::string> attributes;
  std::vector<std::pair<std::string, std::string>> fields;  // children except `sign`, in order
  std::string sign;                                         // text of the `sign` child

  const std::string* find(const std::string& name) const;
  std::string get(const std::string& name) const;  // empty when absent
  bool has(const std::string& name) const { return find(name) != nullptr; }
  std::string attribute(const std::string& name) const;
};

// Takes the "requestXml" field out of a form body and reads it. On failure `error` says why.
std::optional<SandboxRequest> parseRequestBody(std::string_view body, std::string* error = nullptr);
std::optional<SandboxRequest> parseRequestXml(std::string xml, std::string* error = nullptr);

// The request sign over `text` holding the sign key inside `sign`: MD5 (upper-case hex) of the
// percent-encoded text with every "%20" turned into "+".
std::string requestSign(std::string_view textWithKey);
// True when the request's `sign` is the sign of its document with the key put back in.
bool verifySign(const SandboxRequest& request, const std::string& signKey);

class SandboxReply {
 public:
  SandboxReply(std::string operation, std::string respCode, std::string respDesc);

  SandboxReply& set(const std::string& name, std::string value);
  // Nested records: "dataType" "json" and "data" holding this JSON object text.
  SandboxReply& setDataJson(std::string json);

  const std::string& operation() const { return operation_; }
  const std::string& respCode() const { return respCode_; }
  const std::string& respDesc() const { return respDesc_; }
  const std::string* field(const std::string& name) const;
  std::string toXml() const;
  // The reply as JSON text and back, to keep a reply and answer it again.
  std::string toJson() const;
  static std::optional<SandboxReply> fromJson(const std::string& text);

 private:
  std::string operation_;
  std::string respCode_;
  std::string respDesc_;
  std::vector<std::pair<std::string, std::string>> fields_;
  std::optional<std::string> data_;
};

}  // namespace lumo::sandbox
