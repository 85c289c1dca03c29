/*
 * Turns a JSON settings file into one process-wide DeploymentSettings value. The path comes from
 * the arguments or the environment, the file's text passes through parse, and only a complete
 * result reaches install. Installed settings sit behind a mutex and are handed out as copies, so a
 * reader keeps a consistent set even if another install follows. Before the first install, and
 * after reset, readers get empty settings, which isInstalled tells apart from real ones.
 */
#include "foundation/protocol/Deployment.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <nlohmann/json.hpp>

#include "platform/core/Log.h"
#include "platform/core/Singletons.h"
#include "platform/core/UserDefaults.h"
#include "platform/net/HttpClient.h"

namespace lumo {
namespace {

// The mutex guards both other fields, so the flag and the settings change together.
struct State {
  std::mutex mutex;
  bool installed = false;
  DeploymentSettings settings;
};

// The object is allocated once and never deleted, so it stays usable while other static objects
// are being destroyed at exit. The registered callback comes back through state(), so it may run
// only after this initialiser has finished.
State& state() {
  static State* s = [] {
    auto* st = new State;
    platform::Singletons::registerReset("Deployment", [] { Deployment::reset(); });
    return st;
  }();
  return *s;
}

// On failure `out` is left as it was and the reason is written only when the caller passed a place
// for it. An empty text counts as present.
bool readText(const nlohmann::json& j, const char* key, std::string& out, std::string* error) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_string()) {
    if (error) *error = std::string("deployment key \"") + key + "\" missing or not a text";
    return false;
  }
  out = it->get<std::string>();
  return true;
}

// A bad element stops the loop with the earlier ones already in `out`, so the caller has to
// discard the result on false, as parse does by returning nullopt.
bool readTextArray(const nlohmann::json& j, const char* key, std::vector<std::string>& out,
                   std::string* error) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_array()) {
    if (error) *error = std::string("deployment key \"") + key + "\" missing or not an array";
    return false;
  }
  out.clear();
  for (const auto& e : *it) {
    if (!e.is_string()) {
      if (error) *error = std::string("deployment key \"") + key + "\" holds a value that is not a text";
      return false;
    }
    out.push_back(e.get<std::string>());
  }
  return true;
}

// An optional object of texts; false (with a reason) when present but of another shape.
bool readTextObject(const nlohmann::json& j, const char* key, std::map<std::string, std::string>& out,
                    std::string* error) {
  auto it = j.find(key);
  // An absent key is a success and leaves `out` as it was, which for parse means an empty map.
  if (it == j.end()) return true;
  if (!it->is_object()) {
    if (error) *error = std::string("deployment key \"") + key + "\" is not an object";
    return false;
  }
  for (auto& [name, value] : it->items()) {
    if (!value.is_string()) {
      if (error) *error = std::string("deployment key \"") + key + "\" holds a value that is not a text";
      return false;
    }
    out[name] = value.get<std::string>();
  }
  return true;
}

}  // namespace

std::optional<DeploymentSettings> Deployment::parse(std::string_view json, std::string* error) {
  // The last argument turns exceptions off: malformed text yields a discarded value, which the
  // next line tests, instead of throwing.
  nlohmann::json j = nlohmann::json::parse(json.begin(), json.end(), nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    if (error) *error = "deployment settings are not a JSON object";
    return std::nullopt;
  }
  DeploymentSettings s;
  // The chain stops at the first failure, so the reason names the first bad key in this order and
  // is not overwritten by a later one.
  if (!readTextArray(j, "endpoints", s.endpoints, error) ||
      !readText(j, "contentServer", s.contentServer, error) || !readText(j, "caFile", s.caFile, error) ||
      !readText(j, "signKey", s.signKey, error) ||
      !readText(j, "mallSignConstant", s.mallSignConstant, error) ||
      !readText(j, "userPasswordKey", s.userPasswordKey, error) ||
      !readText(j, "cardPinKey", s.cardPinKey, error) ||
      !readText(j, "noCardPayKey", s.noCardPayKey, error) ||
      !readTextArray(j, "partnerHosts", s.partnerHosts, error)) {
    return std::nullopt;
  }
  if (!readTextObject(j, "partnerSites", s.partnerSites, error) ||
      !readTextObject(j, "extraPayTypes", s.extraPayTypes, error))
    return std::nullopt;
  // Optional means the key may be absent, not that it may have any type: a key present with null
  // or a number still rejects the whole file.
  if (j.contains("partnerSalt") && !readText(j, "partnerSalt", s.partnerSalt, error)) return std::nullopt;
  // Each key is paired with the address of the field it fills, so another optional text needs one
  // more pair here, besides its line in toJson.
  for (auto [key, field] : {std::pair{"readerUpdateSite", &s.readerUpdateSite}, {"paymentHost", &s.paymentHost},
                             {"billSite", &s.billSite}})
    if (j.contains(key) && !readText(j, key, *field, error)) return std::nullopt;
  if (s.endpoints.size() != 3) {
    if (error) *error = "deployment key \"endpoints\" must hold three addresses";
    return std::nullopt;
  }
  return s;
}

std::optional<DeploymentSettings> Deployment::loadFile(const std::string& path, std::string* error) {
  auto text = platform::readFile(path);
  if (!text) {
    if (error) *error = "cannot read deployment settings file " + path;
    return std::nullopt;
  }
  return parse(*text, error);
}

// Required keys are written even when empty, because parse refuses a file without them. Optional
// ones are left out when empty, and parse reads their absence back as the same empty value.
std::string Deployment::toJson(const DeploymentSettings& s) {
  nlohmann::json j = {{"endpoints", s.endpoints},
                      {"contentServer", s.contentServer},
                      {"caFile", s.caFile},
                      {"signKey", s.signKey},
                      {"mallSignConstant", s.mallSignConstant},
                      {"userPasswordKey", s.userPasswordKey},
                      {"cardPinKey", s.cardPinKey},
                      {"noCardPayKey", s.noCardPayKey},
                      {"partnerHosts", s.partnerHosts}};
  if (!s.partnerSites.empty()) j["partnerSites"] = s.partnerSites;
  if (!s.partnerSalt.empty()) j["partnerSalt"] = s.partnerSalt;
  if (!s.extraPayTypes.empty()) j["extraPayTypes"] = s.extraPayTypes;
  if (!s.readerUpdateSite.empty()) j["readerUpdateSite"] = s.readerUpdateSite;
  if (!s.paymentHost.empty()) j["paymentHost"] = s.paymentHost;
  if (!s.billSite.empty()) j["billSite"] = s.billSite;
  return j.dump(2);
}

std::optional<std::string> Deployment::pathFromArguments(int argc, const char* const* argv) {
  static constexpr std::string_view kFlag = "--deployment";
  // Starts at 1 to skip the program name. The first usable flag wins, and the environment is
  // consulted only when the arguments name no file.
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i] ? argv[i] : "";
    // The separate form takes the next argument whatever it looks like. As the very last argument
    // the flag has no value and is passed over.
    if (arg == kFlag && i + 1 < argc && argv[i + 1]) return std::string(argv[i + 1]);
    // The flag has 12 characters, so at least 14 are needed for "=" and one character of path:
    // "--deployment=a" is accepted, "--deployment=" is not. Testing the character after the flag
    // keeps longer option names from matching.
    if (arg.size() > kFlag.size() + 1 && arg.substr(0, kFlag.size()) == kFlag && arg[kFlag.size()] == '=')
      return std::string(arg.substr(kFlag.size() + 1));
  }
  if (const char* env = std::getenv("LUMO_DEPLOYMENT"); env && *env) return std::string(env);
  return std::nullopt;
}

bool Deployment::loadFromArguments(int argc, const char* const* argv, std::string* error) {
  auto path = pathFromArguments(argc, argv);
  if (!path) {
    if (error) *error = "no deployment settings: pass --deployment FILE or set LUMO_DEPLOYMENT";
    return false;
  }
  // Installing comes last, so a file that cannot be read or parsed leaves the settings already in
  // force unchanged.
  auto settings = loadFile(*path, error);
  if (!settings) return false;
  install(std::move(*settings));
  return true;
}

void Deployment::install(DeploymentSettings settings) {
  // Copied before the move below, which leaves `settings` without reliable contents.
  std::string caFile = settings.caFile;
  {
    auto& st = state();
    std::lock_guard lock(st.mutex);
    st.settings = std::move(settings);
    st.installed = true;
  }
  // Called after the inner block has released the mutex, so the HTTP client's work never runs
  // under the settings lock.
  if (!caFile.empty()) platform::net::HttpClient::shared().addCaFile(caFile);
  LOG_INFO("Deployment", "deployment settings installed");
}

bool Deployment::isInstalled() {
  auto& st = state();
  std::lock_guard lock(st.mutex);
  return st.installed;
}

DeploymentSettings Deployment::current() {
  auto& st = state();
  std::lock_guard lock(st.mutex);
  return st.settings;
}

void Deployment::reset() {
  auto& st = state();
  std::lock_guard lock(st.mutex);
  st.settings = {};
  st.installed = false;
}

}  // namespace lumo
