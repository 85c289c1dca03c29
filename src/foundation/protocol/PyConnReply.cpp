// Reading replies into response dictionaries (PyConn::parseRequest and friends).
#include <mutex>

#include "foundation/protocol/PyConn.h"
#include "foundation/protocol/UiHooks.h"
#include "foundation/protocol/XmlDocument.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/Singletons.h"

namespace lumo {

using platform::Value;

namespace {

// Later entries win when a name repeats, since each attribute is a plain assignment into the
// dictionary.
Value attributeDict(const XmlNode& node) {
  Value d = Value::dict();
  for (const auto& [k, v] : node.attributes) d[k] = v;
  return d;
}

// After each erase the search resumes at the same position, because the following text has moved
// up to it. Removing ".Rsp" from "Pay.Rsp.Rsp" leaves "Pay".
void removeAll(std::string& text, std::string_view what) {
  for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos))
    text.erase(pos, what.size());
}

// The first character picks the format: anything but "<" is read as JSON, the rest as XML. Decoded
// keys overwrite reply fields of the same name in "out". Data that does not parse, or JSON that is
// not a dictionary, leaves "out" as it was.
void mergeDecodedData(Value& out, const std::string& data) {
  if (!data.empty() && data.front() != '<') {
    auto json = Value::parseJson(data);
    if (json && json->isDict())
      for (const auto& [k, v] : json->asDict()) out[k] = v;
    return;
  }
  auto doc = XmlDocument::parse(data);
  if (!doc) return;
  Value decoded = Value::dict();
  auto results = doc->select("//result");
  if (results && !results->empty()) decoded["result"] = attributeDict(results->front());
  // Elements are keyed by name alone, so of two body children with one name the last stays, and a
  // body child called "result" replaces the entry set just above.
  if (auto body = doc->select("//body/*"))
    for (const auto& node : *body) decoded[node.name] = attributeDict(node);
  for (const auto& [k, v] : decoded.asDict()) out[k] = v;
}

struct ActionRegistry {
  std::mutex mutex;
  std::map<std::string, std::map<std::string, PyConn::ClassAction>> actions;
};

ActionRegistry& registry() {
  // Allocated once and never destroyed, so the registry stays usable while other static objects
  // are being torn down at exit.
  static ActionRegistry* r = new ActionRegistry;
  return *r;
}

}  // namespace

// Fields are layered, later ones winning: root attributes, then root children, then the decoded
// "data". A failure, an exception included, is reported through networkError and gives nullopt.
std::optional<Value> PyConn::parseReply(int status, std::string_view body) {
  try {
    if (status != 200) {
      networkError();
      return std::nullopt;
    }
    auto doc = XmlDocument::parse(body);
    if (!doc) {
      networkError();
      return std::nullopt;
    }
    Value out = Value::dict();
    XmlNode root = doc->root();
    for (const auto& [k, v] : root.attributes) out[k] = v;
    const Value& view = out;  // reads must not add keys
    std::string received = view["application"].asString();
    std::string application = received;
    removeAll(application, ".Rsp");
    if (out.contains("application")) out["application"] = application;
    // Element children only: stray text or a comment between the fields would otherwise be kept
    // as a field "text" or "comment", replacing a reply field of that name.
    for (const auto& child : doc->rootChildren()) out[child.name] = child.text;
    // The test uses the application name as received. "MallOrder.Rsp" is stored as "MallOrder" and
    // has its "data" decoded even when "dataType" is not "json".
    bool decode = view["dataType"].asString() == "json" || received.rfind("Mall", 0) == 0;
    if (decode && view["data"].isString()) mergeDecodedData(out, view["data"].asString());
    return out;
  } catch (...) {
    networkError();
    return std::nullopt;
  }
}

std::optional<Value> PyConn::parseRequest(const PyRequest& request) {
  return parseReply(request.responseStatusCode(), request.responseString());
}

void PyConn::networkError() {
  UiHooks::current().connectdFail(nullptr);
}

// Registering the same class and operation again replaces the earlier action. The names must be in
// the full form that decodeDictionary builds.
void PyConn::registerClassAction(const std::string& className, const std::string& operation,
                                 ClassAction action) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.actions[className][operation] = std::move(action);
}

std::optional<Value> PyConn::decodeDictionary(const Value& message) {
  std::string text = message["undefined"].asString();
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) return std::nullopt;
  auto dot = text.find('.');
  // The text splits at its first dot: "Order.list" looks up class "LumoOrder" and operation
  // "listAction:", while "Order.a.b" gives operation "a.bAction:".
  if (dot == std::string::npos) return std::nullopt;
  std::string className = "Lumo" + text.substr(0, dot);
  std::string operation = text.substr(dot + 1) + "Action:";
  ClassAction action;
  {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto cls = r.actions.find(className);
    if (cls == r.actions.end()) return std::nullopt;
    auto op = cls->second.find(operation);
    if (op == cls->second.end()) return std::nullopt;
    // The action is copied so that it can run after the lock is released; the mutex is not
    // recursive, and an action that registered another one would otherwise deadlock.
    action = op->second;
  }
  platform::NotificationCenter::defaultCenter().post(text, nullptr, message["data"]);
  return action(message["data"]);
}

// Makes an already finished request from a given status and body, with no network involved, which
// parseRequest can read like a received one.
std::shared_ptr<PyRequest> PyRequest::withReply(int status, std::string body, std::string application) {
  auto r = std::make_shared<PyRequest>();
  r->status_ = status;
  r->body_ = std::move(body);
  r->application_ = std::move(application);
  r->finished_ = true;
  return r;
}

}  // namespace lumo
