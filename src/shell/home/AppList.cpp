#include "shell/home/AppList.h"

#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "foundation/services/PlistReader.h"
#include "platform/core/Bundle.h"
#include "platform/core/Device.h"
#include "platform/core/Log.h"
#include "platform/core/Paths.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/Window.h"

namespace lumo {

using platform::Value;

namespace {
constexpr const char* kTag = "AppList";

Value recordsOf(const Value& list) {
  Value out = Value::array();
  // A list entry that is not a record would end the process where a tile reads its keys.
  for (const auto& item : list.asArray())
    if (item.isDict()) out.push(item);
  return out;
}
}  // namespace

std::string AppList::homeListPath() {
  return platform::Paths::join(platform::Paths::caches(), kHomeListFile);
}

bool AppList::ensureHomeList() {
  const std::string path = homeListPath();
  std::error_code ec;
  if (std::filesystem::exists(path, ec)) {
    // A list copied by an earlier version kept the package file's mode.
    std::filesystem::permissions(
        path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ec);
    return true;
  }
  const std::string source = platform::Bundle::pathForResource(kHomeListFile, "");
  if (source.empty()) {
    LOG_WARN(kTag, "the package has no default home list");
    return false;
  }
  // Written like every other file of the home folder (atomically, owner only), never copied with
  // the package file's mode; not synced: it is a copy of the package's, made again if lost.
  std::ifstream in(source, std::ios::binary);
  std::stringstream contents;
  contents << in.rdbuf();
  if (!in) {
    LOG_WARN(kTag, "the default home list was not read");
    return false;
  }
  platform::Paths::ensureDir(platform::Paths::caches());
  if (platform::writeFileAtomically(path, contents.str(), 0600, /*durable=*/false)) return true;
  LOG_WARN(kTag, "the default home list was not written");
  return false;
}

Value AppList::readHomeList() {
  auto list = Value::readPlistFile(homeListPath());
  if (!list || !list->isArray()) return Value::array();
  return recordsOf(*list);
}

bool AppList::writeHomeList(const Value& items) {
  platform::Paths::ensureDir(platform::Paths::caches());
  Value list = items.isArray() ? items : Value::array();
  return platform::writeFileAtomically(homeListPath(), list.toXmlPlist(), 0600);
}

Value AppList::catalogue() {
  Value out = Value::array();
  Value groups = PlistReader::getDictionary(kCatalogueName, kCatalogueName);
  for (const auto& group : groups.asArray())
    for (const auto& item : group.asArray())
      // An entry that is not a record would end the process where its tile reads its keys.
      if (item.isDict()) out.push(item);
  return out;
}

GridGeometry GridGeometry::current() {
  const double width = platform::Screen::bounds().width();
  const bool tablet = platform::Device::values().model.rfind("iPad", 0) == 0;
  GridGeometry g;
  // At least one column: a screen narrower than a tile would give none, and the side would divide by 0.
  g.columns = std::max(1, static_cast<int>(std::floor(width / (tablet ? 160.0 : 80.0))));
  g.side = width / g.columns;
  return g;
}

int MenuItem::intValue(const Value& item, const std::string& key) {
  const Value* v = item.find(key);
  if (!v) return 0;
  if (v->isNumber()) return static_cast<int>(v->asInt());
  // Integer text: the leading number, as screens read it.
  const std::string text = v->asString();
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  long long n = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && n < 1000000000; ++i)
    n = n * 10 + (text[i] - '0');
  // Past the integer range the text reads as the range's end, never as a wrapped number.
  if (n > INT_MAX) return negative ? INT_MIN : INT_MAX;
  return static_cast<int>(negative ? -n : n);
}

std::optional<std::string> MenuItem::title(const Value& item) {
  const Value* v = item.find("title");
  return v && v->isString() ? std::optional(v->asString()) : std::nullopt;
}

std::optional<std::string> MenuItem::url(const Value& item) {
  const Value* v = item.find("url");
  return v && v->isString() ? std::optional(v->asString()) : std::nullopt;
}

std::optional<std::string> MenuItem::application(const Value& item) {
  const Value* v = item.find("application");
  return v && v->isString() ? std::optional(v->asString()) : std::nullopt;
}

}  // namespace lumo
