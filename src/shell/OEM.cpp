#include "shell/OEM.h"

#include <memory>

#include "platform/core/Bundle.h"
#include "platform/core/Singletons.h"

namespace lumo {
namespace {

// Main thread only, as every user of the configuration; created without a lock.
std::unique_ptr<OEM>& instance() {
  static std::unique_ptr<OEM>* slot = [] {
    auto* p = new std::unique_ptr<OEM>();
    platform::Singletons::registerReset("OEM", [p] { p->reset(); });
    return p;
  }();
  return *slot;
}

}  // namespace

OEM::OEM() {
  auto list = platform::Bundle::plist("OEM");
  if (list && list->isDict()) data_ = std::move(*list);
}

OEM& OEM::shareInstance() {
  auto& slot = instance();
  if (!slot) slot = std::make_unique<OEM>();
  return *slot;
}

std::optional<std::string> OEM::valueFor(const std::string& key) {
  const platform::Value* v = shareInstance().data().find(key);
  // A value that is not a text answers no value: every caller reads it as a text, and a number or
  // list there would give a wrong text in a message, a call or a request.
  if (!v || !v->isString()) return std::nullopt;
  return v->asString();
}

platform::Value OEM::alldata() {
  return shareInstance().data();
}

bool OEM::editionHidesPayPurpose() {
  auto name = valueFor("englishName");
  if (!name) return false;
  for (const char* code : kEditionsWithoutPayPurpose)
    if (*name == code) return true;
  return false;
}

std::optional<std::string> OEM::editionWebUserAgent() {
  if (valueFor("englishName") != std::optional<std::string>(kEditionWithWebUserAgent)) return std::nullopt;
  return std::string(kEditionWebUserAgent);
}

}  // namespace lumo
