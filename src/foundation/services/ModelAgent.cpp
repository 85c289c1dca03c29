#include "foundation/services/ModelAgent.h"

#include <mutex>

#include "foundation/services/BaseRequest.h"
#include "platform/core/UserDefaults.h"

namespace lumo {

using platform::Value;

bool ModelAgent::replySucceeded(const Value& reply) {
  const Value* message = reply.find("message");
  if (!message || !message->isDict()) return false;
  const Value* code = message->find("resultCode");
  return code && code->isString() && code->asString() == "0000";
}

Value ModelAgent::withoutNulls(const Value& value) {
  if (value.isDict()) {
    Value out = Value::dict();
    for (const auto& [k, v] : value.asDict())
      if (!v.isNull()) out[k] = withoutNulls(v);
    return out;
  }
  if (value.isArray()) {
    Value out = Value::array();
    for (const auto& v : value.asArray())
      if (!v.isNull()) out.push(withoutNulls(v));
    return out;
  }
  return value;
}

void ModelAgent::newAgentInfo() {
  Value arguments = Value::dict();
  arguments["appuser"] = BaseRequest::editionEnglishName();
  arguments["verState"] = getAgentInfoVersion();
  BaseRequest::requestUrl(
      BaseRequest::contentServerUrl(kAgentPath), arguments, nullptr, [](const auto&) {},
      [](const std::optional<Value>& reply) {
        if (!reply || !replySucceeded(*reply)) return;
        setAgentInfo((*reply)["newsAgentInfo"]);
      });
}

Value ModelAgent::getAgentInfo() {
  std::lock_guard g(platform::ClassLock::of("ModelAgent"));
  Value info = platform::UserDefaults::standard().dictionary(kAgentInfoKey);
  return info.isDict() ? info : Value::dict();
}

std::string ModelAgent::getAgentInfoVersion() {
  const Value info = getAgentInfo();
  const Value* version = info.find("verState");
  // A "verState" that is no text or number has no version text to send back: counted as none.
  if (!version || !(version->isString() || version->isNumber())) return "0.0.0";
  return version->asString();
}

void ModelAgent::setAgentInfo(const Value& info) {
  std::lock_guard g(platform::ClassLock::of("ModelAgent"));
  auto& defaults = platform::UserDefaults::standard();
  // JSON nulls are dropped: the user defaults cannot keep them.
  if (info.isDict())
    defaults.set(kAgentInfoKey, withoutNulls(info));
  else  // no object: the cache goes, as a missing "newsAgentInfo" does (readers take only an object)
    defaults.remove(kAgentInfoKey);
  defaults.synchronize();
}

}  // namespace lumo
