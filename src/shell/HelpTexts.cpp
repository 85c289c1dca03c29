#include "shell/HelpTexts.h"

#include "platform/core/UserDefaults.h"

namespace lumo {

using platform::UserDefaults;
using platform::Value;

namespace {

constexpr const char* kHelpTableKey = "HelpInfoList";
constexpr const char* kHelpTableVersionKey = "HelpInfoListVersion";
constexpr const char* kHelpTablePhoneKey = "HelpInfoListPhone";

}  // namespace

Value HelpTexts::request() {
  const Value version = UserDefaults::standard().object(kHelpTableVersionKey);
  const std::string asked = version.isString() && !version.asString().empty() ? version.asString() : "0.0.0";
  return Value::dict({{"application", "GetUserInstruction"}, {"instrVersion", asked}});
}

void HelpTexts::store(const Value& reply) {
  auto& defaults = UserDefaults::standard();
  Value table = defaults.dictionary(kHelpTableKey);
  if (!table.isDict()) table = Value::dict();
  const Value& bean = reply["resultBean"];
  // A reply without the list changes no text; anything but a list (a lone record too) is dropped:
  // walking it as records would read the wrong values or fail.
  if (!bean.isNull() && !bean.isArray()) return;
  const Value records = bean.isArray() ? bean : Value::array();
  for (const auto& record : records.asArray()) {
    if (!record.isDict()) return;
    const Value* code = record.find("instrCode");
    const Value* content = record.find("instrContent");
    // A record without its code or text spoils the whole reply: the stored table stays.
    if (!code || code->isNull() || !content || content->isNull()) return;
    table[code->asString()] = content->asString();
  }
  defaults.set(kHelpTableKey, table);
  const Value& summary = reply["summary"];
  const Value* version = summary.find("version");
  if (version && !version->isNull())
    defaults.set(kHelpTableVersionKey, version->asString());
  else
    defaults.remove(kHelpTableVersionKey);
  const Value* phone = summary.find("appPhone");
  if (phone && !phone->isNull() && !phone->asString().empty())
    defaults.set(kHelpTablePhoneKey, phone->asString());
  defaults.synchronize();
}

}  // namespace lumo
