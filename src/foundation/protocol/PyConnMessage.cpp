// Building and signing the server message (PyConn::buildMessage).
#include <set>

#include "foundation/protocol/Deployment.h"
#include "foundation/protocol/DeviceIdentity.h"
#include "foundation/protocol/GlobalInfo.h"
#include "foundation/protocol/PyConn.h"
#include "foundation/protocol/RequestLocation.h"
#include "foundation/protocol/StringEncodings.h"
#include "foundation/protocol/XmlDocument.h"
#include "foundation/records/ModelUserInfo.h"
#include "foundation/records/TransLogo.h"
#include "foundation/services/DateText.h"
#include "platform/core/Bundle.h"
#include "platform/core/Clock.h"
#include "platform/core/Device.h"
#include "platform/core/UserDefaults.h"

namespace lumo {

using platform::Value;

namespace {

using Params = std::map<std::string, std::string>;

std::optional<std::string> take(Params& p, const std::string& key) {
  auto it = p.find(key);
  if (it == p.end()) return std::nullopt;
  std::string v = std::move(it->second);
  p.erase(it);
  return v;
}

std::string cleanedDeviceName(const std::string& name) {
  static constexpr std::string_view kRemoved = "!$&'()*+,-./:;=?@_~%#[]";
  std::string out;
  for (char c : name)
    if (kRemoved.find(c) == std::string_view::npos) out.push_back(c);
  return out;
}

std::string clientType() {
  std::string id = platform::Bundle::identifier();
  if (id == kPartnerBundleIdentifier) return "03";
  if (id.find(kInternalBuildMarker) != std::string::npos) return "04";
  return "01";
}

// The card field of a card PIN block: the last 16 characters, or left-padded with "0" to 16.
std::string cardField(const std::string& card) {
  if (card.size() > 16) return card.substr(card.size() - 16);
  return std::string(16 - card.size(), '0') + card;
}

// The phone and token attributes: the given "phone" and "token" of a request carrying "token",
// else the logged-in user's "mobileNo" and "token", else "0000" and "0000".
struct PhoneAndToken {
  std::string phone, token;
};
PhoneAndToken phoneAndToken(const std::optional<std::string>& token,
                            const std::optional<std::string>& phone) {
  if (token) return {phone.value_or(""), *token};
  if (auto mobile = ModelUserInfo::valueOfUserInfoDicForKey("mobileNo");
      ModelUserInfo::userDidLogin() && mobile) {
    auto userToken = ModelUserInfo::valueOfUserInfoDicForKey("token");
    return {mobile->asString(), userToken ? userToken->asString() : ""};
  }
  return {"0000", "0000"};
}

// The phone text that ends a user password block is the message's phone attribute, which the
// server reads the block against: the "phone" given beside "token", else the logged-in user's
// "mobileNo", else "0000" (a "phone" without "token" is a plain field). A "token" given without a
// "phone" leaves the attribute empty; the block then ends with the logged-in number or "0000".
std::string passwordPhone(const std::optional<std::string>& phone) {
  return phone ? *phone : phoneAndToken(std::nullopt, std::nullopt).phone;
}

void applyMallVariant(Params& p, const std::string& version, const std::string& uuid) {
  Params mall{{"version", version}, {"osType", "01"}, {"uuid", uuid}};
  std::vector<std::string> signedFields;
  if (auto list = take(p, "sign")) {
    size_t start = 0;
    while (start <= list->size()) {
      size_t end = list->find(',', start);
      if (end == std::string::npos) end = list->size();
      if (end > start) signedFields.push_back(list->substr(start, end - start));
      start = end + 1;
    }
  }
  std::string input = version + "01" + uuid;
  for (const auto& field : signedFields) {
    auto it = p.find(field);
    input +=
        UrlEncoding::encodeurl(it == p.end() ? std::string() : it->second);  // a missing field signs as empty
  }
  input += Deployment::current().mallSignConstant;
  p["sign"] = GlobalInfo::MD5(input);
  for (const auto& [k, v] : p) mall[k] = v;
  Value record = Value::dict();
  for (const auto& [k, v] : mall) record[k] = v;
  p["parameter"] = UrlEncoding::urlEncodedString(record);
  p["token"] = "0003";
  p.erase("sign");
  for (const auto& field : signedFields) p.erase(field);
}

}  // namespace

std::string PyConn::signOf(std::string_view serialised) {
  std::string encoded = OAURLEncodingAdditions::URLEncodedString(serialised);
  std::string plus;
  plus.reserve(encoded.size());
  for (size_t i = 0; i < encoded.size(); ++i) {
    if (encoded.compare(i, 3, "%20") == 0) {
      plus.push_back('+');
      i += 2;
    } else {
      plus.push_back(encoded[i]);
    }
  }
  return GlobalInfo::MD5(plus);
}

std::string PyConn::phoneText(const Value& param) {
  auto given = [&](const char* key) -> std::optional<std::string> {
    const Value* v = param.isDict() ? param.find(key) : nullptr;
    if (!v) return std::nullopt;
    return v->asString();
  };
  return passwordPhone(given("token") ? given("phone") : std::nullopt);
}

ServerMessage PyConn::buildMessage(const Value& param) {
  ServerMessage message;
  Params p;
  for (const auto& [k, v] : param.asDict()) {
    // Numbers and yes/no values (a hybrid page's JSON) are written as their text (fault mended: a
    // number in a text's place stopped the build); nothing else has a text, an empty value included.
    if (!v.isString() && !v.isNumber() && !v.isBool()) {
      message.refusal = "parameter \"" + k + "\" is not a text";
      return message;
    }
    p[k] = v.asString();
  }

  // 1-2: device description and the first eleven attributes.
  const auto& device = platform::Device::values();
  std::string osType = device.systemVersion + "|" + device.model + "|" + cleanedDeviceName(device.name);
  std::string version = clientVersion();
  std::string uuid = DeviceIdentity::mobileSerialNum();
  LocationTexts location = RequestLocation::current();
  message.application = take(p, "application").value_or("");
  XmlElement root;
  root.name = GlobalInfo::xmlRoot();
  root.attributes = {{"application", message.application + ".Req"},
                     {"version", version},
                     {"osType", osType},
                     {"clientType", clientType()},
                     {"appUser", appUser()},
                     {"userIP", platform::UserDefaults::standard().string("IP_ADDRESS")},
                     {"mobileSerialNum", uuid},
                     {"c_latitude", location.latitudeStr},
                     {"c_longitude", location.longitudeStr},
                     {"c_area", location.address},
                     {"c_postcode", location.postalCode}};

  // 3: the busy text is the layer's, never sent.
  message.busyText = take(p, "obj_loading");

  // 4: mall operations.
  bool mall = message.application.rfind("Mall", 0) == 0;
  if (mall) {
    // A mall operation takes no block kind: a password field would travel in clear inside
    // "parameter", so such a request is refused.
    for (const char* secret : {"password", "newPassword", "cardPassword"}) {
      if (p.count(secret)) {
        message.refusal = std::string("\"") + secret + "\" would be sent in clear";
        return message;
      }
    }
    applyMallVariant(p, version, uuid);
  }

  // 5: phone and token.
  auto givenToken = take(p, "token");
  const auto givenPhone = givenToken ? take(p, "phone") : std::nullopt;
  const auto [phone, token] = phoneAndToken(givenToken, givenPhone);
  const std::string blockPhone = passwordPhone(givenPhone);
  root.attributes.emplace_back("phone", phone);
  root.attributes.emplace_back("token", token);

  // 6: date, time and serial.
  // Kept when the caller gives both (fault mended: a cash-out resent after no reply with a fresh
  // date and time would be a second request to the server, paid twice).
  if (!p.count("transDate") || !p.count("transTime")) {
    // One reading of the clock for both: two readings across midnight would give the old date
    // with the new day's time (a stamp a day early, and a password block made with it).
    auto now = platform::Clock::wallNow();
    p["transDate"] = DateText::format(now, "yyyyMMdd");
    p["transTime"] = DateText::format(now, "HHmmss");
  }
  const std::string transDate = p["transDate"];
  const std::string transTime = p["transTime"];
  if (!p.count("transLogNo")) p["transLogNo"] = TransLogo::getTransLogo();

  // 7: password blocks.
  std::set<std::string> encrypted;
  auto block = [&](const std::string& field, std::string blockText) {
    // No block (a plain text over 117 bytes): the request is refused rather than sent with the
    // empty text in the field's place, which the server cannot read and would answer as a wrong
    // password or store as none; the forms refuse such passwords first (passwordBlockProblem).
    if (blockText.empty()) {
      message.refusal = "the block of \"" + field + "\" cannot be made";
      return false;
    }
    p[field] = std::move(blockText);
    encrypted.insert(field);
    return true;
  };
  auto encodetype = p.find("encodetype");
  if (encodetype != p.end() && encodetype->second == "userpassword") {
    for (const char* field : {"password", "newPassword"}) {
      auto it = p.find(field);
      if (it == p.end()) continue;
      const std::string plain = GlobalInfo::userPasswordPlain(it->second, transDate, transTime, blockPhone);
      if (!block(field, GlobalInfo::EnCodeRegistPassword(plain))) return message;
    }
    p.erase("encodetype");
  }
  if (p.count("cardPassword")) {
    auto kind = p.find("encodetype");
    if (kind != p.end() && kind->second == "cardpassword") {
      // The card text of a read card; a card known only by its number (a prepaid card) uses that.
      std::string card = !p.count("cardNo")    ? std::string()
                         : p.count("cardInfo") ? p["cardInfo"]
                                               : p["cardNo"];
      std::string plain = "FFFFFFFF" + cardField(card) + p["cardPassword"] + transDate + transTime;
      if (!block("cardPassword", GlobalInfo::EnCodeCardPassword(plain))) return message;
      p.erase("encodetype");
    }
    kind = p.find("encodetype");
    if (kind != p.end() && kind->second == "bankpassword") {
      std::string orderId = p.count("orderId") ? p["orderId"] : std::string();
      std::string plain = "FFFFFFFF" + orderId + p["cardPassword"] + transDate + transTime;
      if (!block("cardPassword", GlobalInfo::EnCodeCardPassword(plain))) return message;
      p.erase("encodetype");
    }
  }
  // A secret field that no block kind covered would travel in clear.
  for (const char* secret : {"password", "newPassword", "cardPassword"}) {
    if (p.count(secret) && !encrypted.count(secret)) {
      message.refusal = std::string("\"") + secret + "\" would be sent in clear";
      return message;
    }
  }

  // 8-10: children, sign, serialise and sign. The parameters are a dictionary, so they go out in its
  // enumeration order (ours is by key), whatever order a screen lists them in; the server reads
  // fields by name.
  for (const auto& [k, v] : p) root.children.emplace_back(k, v);
  std::string key = signKey();
  root.children.emplace_back("sign", key);
  std::string withKey = root.serialize();
  if (withKey.empty()) {
    message.refusal = "a parameter name is not a valid element name";
    return message;
  }
  // Every "<sign>key</sign>" of the text takes the digest: a child of that name given by the
  // caller with the key as its value would otherwise carry the key itself to the server.
  // The key is looked for as the text holds it: escaped as any child's value is.
  const std::string wrapped = XmlElement{"s", {}, {{"sign", key}}}.serialize();
  const std::string keyElement = wrapped.substr(3, wrapped.size() - 7);
  const std::string digestElement = "<sign>" + signOf(withKey) + "</sign>";
  message.text.reserve(withKey.size());
  for (size_t pos = 0;;) {
    size_t at = withKey.find(keyElement, pos);
    message.text.append(withKey, pos, at == std::string::npos ? std::string::npos : at - pos);
    if (at == std::string::npos) break;
    message.text += digestElement;
    pos = at + keyElement.size();
  }
  return message;
}

}  // namespace lumo
