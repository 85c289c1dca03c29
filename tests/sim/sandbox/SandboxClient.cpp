/*
 * Builds requests as signed XML, posts them over HTTPS and turns the answer into a Reply. A call
 * takes one time stamp, completes the fields, writes the document with the sign key in place,
 * swaps the key for a digest and posts the result as the form value requestXml. readReply()
 * flattens the returned XML into a map from name to text. login() stores phone and token, which
 * later calls put into their requests.
 */
#include "sim/sandbox/SandboxClient.h"

#include <httplib.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <signal.h>

#include <cctype>
#include <ctime>
#include <fstream>
#include <sstream>

#include "platform/crypto/Crypto.h"

namespace lumo::sandbox::test {

namespace pc = lumo::platform::crypto;

namespace {

// Raw tabs and newlines in an attribute would be read as spaces, so they become character
// references there. A carriage return is escaped in both modes, since XML parsers turn a raw one
// into a newline.
std::string escapeText(const std::string& s, bool attribute) {
  std::string out;
  for (char c : s) {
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
      case '\t':
        out += attribute ? "&#9;" : "\t";
        break;
      case '\n':
        out += attribute ? "&#10;" : "\n";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Unlike formEncode() it keeps "~" and writes a space as "+". The digest depends on each byte, so
// the two encoders can't stand in for each other.
std::string signEncode(const std::string& s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';  // "%20" becomes "+" in the sign input
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// The text to find must not be empty: an empty one matches at each position and the loop would not
// end.
std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    pos += to.size();
  }
  return text;
}

}  // namespace

// A space becomes "%20" and a plus "%2B", because form decoding reads a bare "+" as a space and
// would change the signed document.
std::string formEncode(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::optional<Deployment> Deployment::read(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::stringstream ss;
  ss << in.rdbuf();
  // With exceptions off, bad JSON gives a discarded value, which fails is_object() just as an
  // array or a number does.
  auto j = nlohmann::json::parse(ss.str(), nullptr, false);
  if (!j.is_object()) return std::nullopt;
  Deployment d;
  d.raw = j;
  // Missing keys fall back to empty values, but a key holding the wrong type still makes value()
  // throw.
  d.endpoints = j.value("endpoints", std::vector<std::string>{});
  d.contentServer = j.value("contentServer", "");
  d.caFile = j.value("caFile", "");
  d.signKey = j.value("signKey", "");
  d.userPasswordKey = j.value("userPasswordKey", "");
  d.cardPinKey = j.value("cardPinKey", "");
  return d;
}

// Any HTTP status counts as a reply; a body that is not XML keeps its text in body and leaves
// readable false.
Reply readReply(int status, const std::string& body) {
  Reply r;
  r.transportOk = true;
  r.status = status;
  r.body = body;
  xmlDoc* doc = xmlReadMemory(body.data(), static_cast<int>(body.size()), nullptr, "UTF-8",
                              XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!doc) return r;
  xmlNode* root = xmlDocGetRootElement(doc);
  if (root) {
    r.readable = true;
    for (xmlAttr* a = root->properties; a; a = a->next) {
      xmlChar* v = xmlNodeListGetString(doc, a->children, 1);
      r.fields[reinterpret_cast<const char*>(a->name)] = v ? reinterpret_cast<const char*>(v) : "";
      xmlFree(v);
    }
    // Elements are stored after the attributes, so an element replaces an attribute of the same
    // name.
    for (xmlNode* n = root->children; n; n = n->next) {
      if (n->type != XML_ELEMENT_NODE) continue;
      xmlChar* v = xmlNodeGetContent(n);
      r.fields[reinterpret_cast<const char*>(n->name)] = v ? reinterpret_cast<const char*>(v) : "";
      xmlFree(v);
    }
  }
  xmlFreeDoc(doc);
  // Bad JSON leaves a discarded value in data instead of throwing. Looking up with [] also adds an
  // empty dataType entry to fields when the reply had none.
  if (r.fields["dataType"] == "json") r.data = nlohmann::json::parse(r.fields["data"], nullptr, false);
  return r;
}

SandboxClient::SandboxClient(Deployment deployment) : deployment_(std::move(deployment)) {
  // A sandbox killed mid-request makes a write fail, not end the test program.
  ::signal(SIGPIPE, SIG_IGN);
}

// Drops fractions of a second: 2 January 2026, 03:04:05 local time gives "20260102" and "030405".
SandboxClient::Stamp SandboxClient::stamp() const {
  platform::WallTime t = now ? now() : platform::Clock::wallNow();
  std::time_t secs = std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
  std::tm tm{};
  localtime_r(&secs, &tm);
  char date[16], time[16];
  std::strftime(date, sizeof date, "%Y%m%d", &tm);
  std::strftime(time, sizeof time, "%H%M%S", &tm);
  return {date, time};
}

std::string SandboxClient::document(const std::string& op, const Fields& fields, const std::string& phoneAttr,
                                    const std::string& tokenAttr, const std::string& key) const {
  const std::pair<const char*, std::string> attrs[] = {{"application", op + ".Req"},
                                                       {"version", "1.0.0"},
                                                       {"osType", "17.0|Linux|test device"},
                                                       {"clientType", "01"},
                                                       {"appUser", "lumo"},
                                                       {"userIP", "127.0.0.1"},
                                                       {"mobileSerialNum", std::string(40, 'a')},
                                                       {"c_latitude", "31.230416"},
                                                       {"c_longitude", "121.473701"},
                                                       {"c_area", ""},
                                                       {"c_postcode", "|||"},
                                                       {"phone", phoneAttr},
                                                       {"token", tokenAttr}};
  std::string xml = "<Zoral";
  for (const auto& [name, value] : attrs)
    xml += std::string(" ") + name + "=\"" + escapeText(value, true) + "\"";
  xml += ">";
  for (const auto& [name, value] : fields)
    xml += "<" + name + ">" + escapeText(value, false) + "</" + name + ">";
  // The key goes in unescaped because sign() searches for exactly this text.
  xml += "<sign>" + key + "</sign></Zoral>";
  return xml;
}

// The MD5 digest covers the encoded document while the key still stands inside it. The key passed
// here must be the one document() wrote, otherwise nothing matches and the document comes back
// unsigned.
std::string SandboxClient::sign(const std::string& documentWithKey, const std::string& key) {
  std::string digest = pc::hexEncode(pc::md5(signEncode(documentWithKey)), true);
  return replaceAll(documentWithKey, "<sign>" + key + "</sign>", "<sign>" + digest + "</sign>");
}

// Encrypts eight zeros, the password's length in bytes, the password, date, time and phone as one
// text. A password of 9 bytes gets the length "09"; one of 100 would widen the field to three
// digits. A failed encryption gives an empty string.
std::string SandboxClient::passwordBlock(const std::string& password, const Stamp& s,
                                         const std::string& phoneText) const {
  char len[8];
  std::snprintf(len, sizeof len, "%02zu", password.size());
  std::string plain = "00000000" + std::string(len) + password + s.date + s.time + phoneText;
  auto block = pc::rsaPublicEncrypt(deployment_.userPasswordKey, pc::toBytes(plain));
  return block ? pc::hexEncode(*block, false) : "";
}

// Has no length field, unlike passwordBlock(), and is tied to one order by the id in front of the
// PIN.
std::string SandboxClient::pinBlock(const std::string& orderId, const std::string& pin,
                                    const Stamp& s) const {
  std::string plain = "FFFFFFFF" + orderId + pin + s.date + s.time;
  auto block = pc::rsaPublicEncrypt(deployment_.cardPinKey, pc::toBytes(plain));
  return block ? pc::hexEncode(*block, false) : "";
}

// The first serial is "000001". The counter is raised before use and sits behind a shared pointer,
// so a const client can still advance it.
std::string SandboxClient::nextSerial() const {
  char text[16];
  std::snprintf(text, sizeof text, "%06d", ++*serial_);
  return text;
}

Fields SandboxClient::prepare(Fields fields, const Stamp& s, const std::string& phoneAttr,
                              bool blocks) const {
  std::string orderId;
  for (const auto& [k, v] : fields)
    if (k == "orderId") orderId = v;
  if (blocks) {
    for (auto& [k, v] : fields) {
      // Encryption replaces the value in place, so callers pass plain passwords. The block uses
      // the stamp even when the caller sets another transDate.
      if (k == "password" || k == "newPassword") v = passwordBlock(v, s, phoneAttr);
      if (k == "cardPassword") v = pinBlock(orderId, v, s);
    }
  }
  bool hasDate = false;
  for (const auto& [k, v] : fields) hasDate = hasDate || k == "transDate";
  // transDate decides for both fields: a caller that sets it must set transTime too, as neither is
  // added then.
  if (!hasDate) {
    fields.emplace_back("transDate", s.date);
    fields.emplace_back("transTime", s.time);
  }
  bool hasSerial = false;
  for (const auto& [k, v] : fields) hasSerial = hasSerial || k == "transLogNo";
  // A caller can pass its own transLogNo to repeat an earlier serial on purpose.
  if (!hasSerial) fields.emplace_back("transLogNo", nextSerial());
  return fields;
}

Reply SandboxClient::postBody(const std::string& body, int endpointIndex) const {
  const std::string& url = deployment_.endpoints.at(static_cast<size_t>(endpointIndex));
  // "https://127.0.0.1:PORT/unifiedAction.do"
  size_t hostStart = url.find("://") + 3;
  size_t colon = url.find(':', hostStart);
  size_t slash = url.find('/', colon);
  httplib::SSLClient client(url.substr(hostStart, colon - hostStart),
                            std::stoi(url.substr(colon + 1, slash - colon - 1)));
  client.set_ca_cert_path(deployment_.caFile.c_str());
  client.enable_server_certificate_verification(true);
  client.set_connection_timeout(10, 0);
  client.set_read_timeout(30, 0);
  auto res = client.Post(url.substr(slash).c_str(), body, "application/x-www-form-urlencoded; charset=utf-8");
  // A failed connection, TLS check or read ends here with transportOk false and status 0.
  if (!res) return Reply{};
  return readReply(res->status, res->body);
}

Reply SandboxClient::callAs(const std::string& op, Fields fields, const std::string& phoneAttr,
                            const std::string& tokenAttr, bool blocks) const {
  // One stamp serves the password blocks and the date fields, so they can't fall on different
  // seconds.
  Stamp s = stamp();
  const std::string& key = deployment_.signKey;
  std::string doc = document(op, prepare(std::move(fields), s, phoneAttr, blocks), phoneAttr, tokenAttr, key);
  return postBody("requestXml=" + formEncode(sign(doc, key)), endpoint);
}

// Uses up a serial although nothing is sent. Posting the returned body twice repeats that serial,
// while building it again takes a new one.
std::string SandboxClient::requestBody(const std::string& op, Fields fields, bool blocks) const {
  Stamp s = stamp();
  const std::string& key = deployment_.signKey;
  return "requestXml=" + formEncode(sign(document(op, prepare(std::move(fields), s, phone, blocks), phone, token, key), key));
}

Reply SandboxClient::call(const std::string& op, Fields fields, bool blocks) const {
  return callAs(op, std::move(fields), phone, token, blocks);
}

// The given key is used for both the placeholder and the digest, so the document stays well formed
// and just its sign differs.
Reply SandboxClient::callWithKey(const std::string& op, Fields fields, const std::string& key) const {
  Stamp s = stamp();
  std::string doc = document(op, prepare(std::move(fields), s, phone, true), phone, token, key);
  return postBody("requestXml=" + formEncode(sign(doc, key)), endpoint);
}

// Sends the mobile number as the phone attribute, so the password block ends with it too. Unless
// the code is "0000", the client keeps its earlier phone and token.
Reply SandboxClient::login(const std::string& mobile, const std::string& password) {
  Reply r = callAs("UserLogin", {{"mobileNo", mobile}, {"password", password}}, mobile, "0000");
  if (r.code() == "0000") {
    phone = mobile;
    token = r["token"];
  }
  return r;
}

std::string tinyPng() {
  static const unsigned char png[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D,
                                      0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x02,
                                      0x08, 0x02, 0x00, 0x00, 0x00, 0xF0, 0xCA, 0xEA, 0x34, 0x00, 0x00, 0x00,
                                      0x0F, 0x49, 0x44, 0x41, 0x54, 0x78, 0xDA, 0x63, 0x60, 0x98, 0xFC, 0x1F,
                                      0x81, 0x90, 0x39, 0x00, 0x9B, 0x72, 0x0C, 0x91, 0x45, 0x67, 0x65, 0x01,
                                      0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
  // The length is passed because the data contains zero bytes, which would cut a C string short.
  return std::string(reinterpret_cast<const char*>(png), sizeof png);
}

}  // namespace lumo::sandbox::test
