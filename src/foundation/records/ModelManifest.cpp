/*
 * Turns a packaged app's XML manifest into a record: the file is read whole, the text of the
 * root's direct children is gathered by element name, and the fields are picked from that map.
 * Fields with a fallback take it when their element is absent, while the optional ones stay empty,
 * so absent and blank can be told apart. The start page's path is built later, on request, from
 * the folder and entry read here.
 */
#include "foundation/records/ModelManifest.h"

#include <map>

#include "foundation/protocol/XmlDocument.h"
#include "platform/core/UserDefaults.h"

namespace lumo {

std::shared_ptr<ModelManifest> ModelManifest::manifestWithXmlFile(const std::string& path) {
  auto bytes = platform::readFile(path);
  if (!bytes || bytes->empty()) return nullptr;
  // A manifest declaring a DTD reads as malformed (null): its entities could name outside files.
  auto doc = XmlDocument::parse(*bytes);
  if (!doc) return nullptr;
  std::map<std::string, std::string> values;  // a later element of the same name wins
  for (auto& node : doc->rootChildren()) values[node.name] = node.text;
  auto text = [&](const char* key, std::string fallback) {
    auto it = values.find(key);
    return it == values.end() ? fallback : it->second;
  };
  auto optional = [&](const char* key) -> std::optional<std::string> {
    auto it = values.find(key);
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
  auto m = std::make_shared<ModelManifest>();
  m->uid = text("uid", "");
  m->folder = text("folder", "");
  m->name = text("name", "");
  m->descriptor = text("descriptor", "0");
  m->version = text("version", "");
  m->usesSdk = optional("uses-sdk");
  m->usesFeature = optional("uses-feature");
  m->appType = text("app-type", "");
  m->requisite = optional("requisite");
  m->supportsScreens = optional("supportsScreens");
  m->icon = optional("icon");
  m->entry = optional("entry");
  // "/Manifest.xml" gives "/", since cutting at position 0 would leave nothing; "a/b/Manifest.xml"
  // gives "a/b", and a bare file name gives "".
  size_t slash = path.rfind('/');
  m->root = slash == std::string::npos ? std::string() : slash == 0 ? std::string("/") : path.substr(0, slash);
  return m;
}

std::optional<std::string> ModelManifest::fullEntryPath() const {
  if (!entry) return std::nullopt;
  return "apps/" + folder + "/www/" + *entry;
}

}  // namespace lumo
