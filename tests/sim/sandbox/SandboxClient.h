#pragma once
// A small client for the sandbox tests, written apart from the sandbox and from the application's
// request layer: it builds the request document by hand, signs it, makes password and PIN blocks
// with the public keys of the deployment file, posts over HTTPS with the sandbox's CA and reads
// the reply document.
#include <functional>
#include <atomic>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/Clock.h"

namespace lumo::sandbox::test {

using Fields = std::vector<std::pair<std::string, std::string>>;

struct Deployment {
  std::vector<std::string> endpoints;
  std::string contentServer;
  std::string caFile;
  std::string signKey;
  std::string userPasswordKey;
  std::string cardPinKey;
  nlohmann::json raw;
  static std::optional<Deployment> read(const std::string& path);
};

struct Reply {
  bool transportOk = false;  // false: no reply at all
  int status = 0;
  std::string body;
  bool readable = false;  // the body is an XML document
  std::map<std::string, std::string> fields;
  nlohmann::json data;  // decoded "data" when dataType is "json"

  std::string operator[](const std::string& name) const {
    auto it = fields.find(name);
    return it == fields.end() ? std::string() : it->second;
  }
  std::string code() const { return (*this)["respCode"]; }
};

class SandboxClient {
 public:
  explicit SandboxClient(Deployment deployment);

  // Date and time of requests: local texts of this clock (the platform clock by default).
  std::function<platform::WallTime()> now;
  int endpoint = 0;
  std::string phone = "0000";
  std::string token = "0000";
  // The transaction serial of the next request; copies of a client share it, so that every
  // request they send is a new one to the sandbox's duplicate check.
  std::string nextSerial() const;
  // Goes on counting from another client's serial (a client of a restarted sandbox).
  void continueSerialOf(const SandboxClient& other) { serial_ = other.serial_; }

  struct Stamp {
    std::string date, time;
  };
  Stamp stamp() const;

  // The request document with the sign key inside `sign`, attributes in the client's order.
  std::string document(const std::string& op, const Fields& fields, const std::string& phoneAttr,
                       const std::string& tokenAttr, const std::string& key) const;
  // Replaces the key inside `sign` by the request sign.
  static std::string sign(const std::string& documentWithKey, const std::string& key);
  std::string passwordBlock(const std::string& password, const Stamp& s, const std::string& phoneText) const;
  std::string pinBlock(const std::string& orderId, const std::string& pin, const Stamp& s) const;

  // The signed form body of a request, as call() would post it.
  std::string requestBody(const std::string& op, Fields fields, bool blocks = true) const;
  // Posts a whole request body to the endpoint.
  Reply postBody(const std::string& body, int endpointIndex) const;
  // Builds, signs and posts. Fields named "password" or "newPassword" are put into password blocks
  // when `blocks` is set; "cardPassword" into a PIN block with the request's "orderId".
  Reply call(const std::string& op, Fields fields, bool blocks = true) const;
  Reply callAs(const std::string& op, Fields fields, const std::string& phoneAttr,
               const std::string& tokenAttr, bool blocks = true) const;
  // Signs with another key (a wrong sign).
  Reply callWithKey(const std::string& op, Fields fields, const std::string& key) const;

  // UserLogin; keeps phone and token on success.
  Reply login(const std::string& mobile, const std::string& password);

  const Deployment& deployment() const { return deployment_; }

 private:
  Fields prepare(Fields fields, const Stamp& s, const std::string& phoneAttr, bool blocks) const;
  Deployment deployment_;
  std::shared_ptr<std::atomic<int>> serial_ = std::make_shared<std::atomic<int>>(0);
};

Reply readReply(int status, const std::string& body);
std::string formEncode(const std::string& text);
// A small PNG of the given size (valid signature, IHDR, IDAT, IEND).
std::string tinyPng();

}  // namespace lumo::sandbox::test
