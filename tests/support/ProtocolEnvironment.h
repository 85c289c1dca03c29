#pragma once
// The protocol environment of the application tests: fixed device values, location, deployment
// keys and request layer configuration; the test's own signer, message readers and password-block
// reader (written apart from the code under test, so that a fault in one is not mirrored in the
// other); and reply elements as the operator sends them.
#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "foundation/protocol/Deployment.h"
#include "foundation/protocol/PyConn.h"
#include "foundation/protocol/RequestLocation.h"
#include "platform/core/Bundle.h"
#include "platform/core/Device.h"
#include "platform/core/UserDefaults.h"
#include "platform/crypto/Crypto.h"

namespace lumo::testing {

struct TestKeys {
  platform::crypto::RsaKeyPair user;
  platform::crypto::RsaKeyPair card;
};

inline const TestKeys& testKeys() {
  static const TestKeys keys = [] {
    TestKeys k;
    k.user = *platform::crypto::rsaGenerate(1024);
    k.card = *platform::crypto::rsaGenerate(1024);
    return k;
  }();
  return keys;
}

inline constexpr const char* kTestSignKey = "0123456789abcdef0123456789abcdef";
inline constexpr const char* kTestMallConstant = "4321WXYZ";
inline constexpr const char* kTestVendorId = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
inline constexpr const char* kTestBundleId = "com.lumo.pos";

inline DeploymentSettings testDeployment(std::vector<std::string> endpoints = {
                                             "https://127.0.0.1:1/unifiedAction.do",
                                             "https://127.0.0.1:2/unifiedAction.do",
                                             "https://127.0.0.1:3/unifiedAction.do"}) {
  DeploymentSettings s;
  s.endpoints = std::move(endpoints);
  s.contentServer = "http://127.0.0.1:4";
  s.signKey = kTestSignKey;
  s.mallSignConstant = kTestMallConstant;
  s.userPasswordKey = testKeys().user.publicPem;
  s.cardPinKey = testKeys().card.publicPem;
  s.noCardPayKey = "nocard";
  s.partnerHosts = {"127.0.0.1", "localhost"};
  return s;
}

// The device, location and configuration every protocol test starts from.
inline void installProtocolEnvironment(DeploymentSettings deployment = testDeployment()) {
  Deployment::install(std::move(deployment));
  PyConn::setAppUser("lumo");
  PyConn::setSignKey(kTestSignKey);
  PyConn::setClientVersion("2.1.0");
  platform::DeviceValues device;
  device.systemVersion = "7.1";
  device.model = "iPhone";
  device.name = "Li's iPhone-5.x (2)";
  device.vendorIdentifier = kTestVendorId;
  platform::Device::override(device);
  platform::Bundle::overrideInfo("CFBundleIdentifier", kTestBundleId);
  platform::UserDefaults::standard().set("IP_ADDRESS", "192.168.1.23");
  RequestLocation::setSource([] {
    return LocationTexts{"31.230416", "121.473701", "上海市黄浦区人民大道", "上海市|上海市|黄浦区|200001"};
  });
}

// Settings pointing at three addresses nothing listens on (tests of the application frame).
inline DeploymentSettings shellDeployment() {
  DeploymentSettings s;
  s.endpoints = {"https://lumo.test:5556/unifiedAction.do", "https://127.0.0.2:5556/unifiedAction.do",
                 "https://127.0.0.3:5556/unifiedAction.do"};
  s.contentServer = "http://127.0.0.1:1";
  s.signKey = "00112233445566778899aabbccddeeff";
  s.mallSignConstant = "M";
  s.noCardPayKey = "n";
  return s;
}

// The persistent device identifier the fixed device values give.
inline std::string testSerial() {
  return platform::crypto::hexEncode(platform::crypto::sha1(std::string(kTestVendorId) + kTestBundleId),
                                     false);
}

// The request sign as the server computes it: percent-encode every byte but A-Z a-z 0-9 - . _ ~,
// turn "%20" into "+", MD5, upper-case hexadecimal.
inline std::string serverSign(const std::string& textWithKey) {
  std::string enc;
  const char* hex = "0123456789ABCDEF";
  for (unsigned char c : textWithKey) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      enc += static_cast<char>(c);
    } else if (c == ' ') {
      enc += '+';
    } else {
      enc += '%';
      enc += hex[c >> 4];
      enc += hex[c & 15];
    }
  }
  return platform::crypto::hexEncode(platform::crypto::md5(enc), true);
}

// Checks a posted text's sign: the digest inside <sign> must be the server's sign of the text
// with the sign key in its place.
inline bool signIsValid(const std::string& posted, const std::string& key = kTestSignKey) {
  static const std::string kTail = "</sign></Zoral>";
  if (posted.size() < kTail.size() + 32 + 6 ||
      posted.compare(posted.size() - kTail.size(), kTail.size(), kTail) != 0)
    return false;
  size_t at = posted.size() - kTail.size() - 32;
  std::string digest = posted.substr(at, 32);
  if (posted.compare(at - 6, 6, "<sign>") != 0 ||
      digest.find_first_not_of("0123456789ABCDEF") != std::string::npos)
    return false;
  return serverSign(posted.substr(0, at) + key + posted.substr(at + 32)) == digest;
}

inline std::string replaceAll(std::string text, const std::string& what, const std::string& with) {
  for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + with.size()))
    text.replace(pos, what.size(), with);
  return text;
}

// The text of the first element `name` of a posted message.
inline std::optional<std::string> childText(const std::string& posted, const std::string& name) {
  auto open = "<" + name + ">";
  auto start = posted.find(open);
  if (start == std::string::npos) return std::nullopt;
  start += open.size();
  auto end = posted.find("</" + name + ">", start);
  if (end == std::string::npos) return std::nullopt;
  return posted.substr(start, end - start);
}

// The text of the first element `name` of a posted message, empty when there is none.
inline std::string fieldOf(const std::string& posted, const std::string& name) {
  return childText(posted, name).value_or("");
}

inline std::optional<std::string> attribute(const std::string& posted, const std::string& name) {
  std::string open = " " + name + "=\"";
  auto start = posted.find(open);
  if (start == std::string::npos) return std::nullopt;
  start += open.size();
  auto end = posted.find('"', start);
  if (end == std::string::npos) return std::nullopt;
  return posted.substr(start, end - start);
}

// Decrypts a password block (256 hexadecimal digits) with a private key.
inline std::optional<std::string> openBlock(const std::string& block, const std::string& privatePem) {
  auto bytes = platform::crypto::hexDecode(block);
  if (!bytes || bytes->size() != 128) return std::nullopt;
  auto plain = platform::crypto::rsaPrivateDecrypt(privatePem, *bytes);
  if (!plain) return std::nullopt;
  return platform::crypto::toString(*plain);
}

// The operation of a posted message ("UserLogin" of application="UserLogin.Req").
inline std::string operationOf(const std::string& posted) {
  std::string app = attribute(posted, "application").value_or("");
  return app.size() > 4 && app.ends_with(".Req") ? app.substr(0, app.size() - 4) : std::string();
}

// The password inside a posted password block: the block opens to ten digits of length, the
// password, then the sending date, time and number.
inline std::optional<std::string> passwordInBlock(const std::optional<std::string>& block) {
  if (!block) return std::nullopt;
  auto plain = openBlock(*block, testKeys().user.privatePem);
  if (!plain || plain->size() < 10) return std::nullopt;
  size_t length = std::stoul(plain->substr(0, 10));
  if (plain->size() < 10 + length) return std::nullopt;
  return plain->substr(10, length);
}

// A reply as the operator sends it: fields as elements.
inline std::string rsp(const std::string& application, const std::string& code, const std::string& desc,
                       const std::string& more = {}) {
  return "<Zoral application=\"" + application + ".Rsp\"><respCode>" + code + "</respCode><respDesc>" + desc +
         "</respDesc>" + more + "</Zoral>";
}

// A reply as the operator sends it: fields as JSON in "data".
inline std::string rspXml(const std::string& application, const std::string& dataJson) {
  return "<Zoral application=\"" + application + ".Rsp\" dataType=\"json\"><data>" + dataJson +
         "</data></Zoral>";
}

}  // namespace lumo::testing
