#include "platform/core/Bundle.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/core/Log.h"
#include "platform/core/Paths.h"
#include "platform/core/UserDefaults.h"

#ifndef LUMO_SOURCE_DIR
#define LUMO_SOURCE_DIR "."
#endif

namespace lumo::platform {

namespace fs = std::filesystem;

namespace {

struct State {
  std::recursive_mutex mutex;
  std::string dirSetting;
  std::string dir;  // resolved
  bool indexed = false;
  std::map<std::string, std::string> index;  // file name -> path (first found, sorted walk)
  bool infoLoaded = false;
  Value info;
  Value::Dict overrides;
  // Property lists read so far, kept while the file's size and change time stay the same (every
  // request reads OEM.plist for its edition name).
  struct ReadList {
    std::uintmax_t size = 0;
    fs::file_time_type changed;
    std::optional<Value> value;
  };
  std::map<std::string, ReadList> plists;
};

State& state() {
  static auto* s = new State();  // never destroyed
  return *s;
}

bool isDir(const std::string& p) {
  std::error_code ec;
  return !p.empty() && fs::is_directory(p, ec);
}

std::string executableDir() {
  std::error_code ec;
  auto exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return exe.parent_path().string();
}

std::string resolveDir(const std::string& setting) {
  if (!setting.empty()) return setting;
  if (const char* env = std::getenv("LUMO_RESOURCES"); env && *env) return env;
  std::string exeDir = executableDir();
  if (!exeDir.empty()) {
    for (const char* rel : {"resources", "../resources", "../share/lumo/resources"}) {
      fs::path p = fs::path(exeDir) / rel;
      if (isDir(p.string())) return fs::weakly_canonical(p).string();
    }
  }
  return (fs::path(LUMO_SOURCE_DIR) / "resources").string();
}

// A relative resource name: no absolute path, no "." or ".." part, no NUL.
bool isSafeRelative(const std::string& name) {
  if (name.empty() || name.front() == '/' || name.find('\0') != std::string::npos) return false;
  for (size_t start = 0; start <= name.size();) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    const std::string_view part(name.data() + start, end - start);
    if (part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

// Resources in sub-folders are found by file name too, as in a flattened application package:
// the shallower file wins, then the one first by path. Walked with readdir, whose entries carry
// their type (the first screen asks for a picture the package does not have, so this runs before
// it is drawn); symbolic links count as the file they name, and are not followed into folders.
void buildIndexLocked(State& s) {
  s.index.clear();
  s.indexed = true;
  struct File {
    size_t depth;
    fs::path path;
  };
  std::vector<File> files;
  std::vector<std::pair<std::string, size_t>> folders{{s.dir, 1}};
  while (!folders.empty()) {
    auto [folder, depth] = std::move(folders.back());
    folders.pop_back();
    DIR* d = ::opendir(folder.c_str());
    if (!d) continue;
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      std::string path = Paths::join(folder, name);
      unsigned char type = e->d_type;
      struct stat st {};
      if (type == DT_UNKNOWN) {  // a file system that does not say
        if (::lstat(path.c_str(), &st) != 0) continue;
        type = S_ISDIR(st.st_mode)   ? DT_DIR
               : S_ISLNK(st.st_mode) ? DT_LNK
               : S_ISREG(st.st_mode) ? DT_REG
                                     : DT_UNKNOWN;
      }
      if (type == DT_LNK) type = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
      const bool regular = type == DT_REG, folderEntry = type == DT_DIR;
      if (folderEntry)
        folders.emplace_back(std::move(path), depth + 1);
      else if (regular)
        files.push_back({depth, fs::path(std::move(path))});
    }
    ::closedir(d);
  }
  std::sort(files.begin(), files.end(), [](const File& a, const File& b) {
    return a.depth != b.depth ? a.depth < b.depth : a.path < b.path;
  });
  for (const auto& f : files) s.index.emplace(f.path.filename().string(), f.path.string());
}

std::string& resolvedDirLocked(State& s) {
  if (s.dir.empty()) s.dir = resolveDir(s.dirSetting);
  return s.dir;
}

std::string fileName(const std::string& name, const std::string& ext) {
  if (ext.empty()) return name;
  std::string suffix = "." + ext;
  if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
    return name;
  return name + suffix;
}

}  // namespace

std::string Bundle::resourcesDir() {
  auto& s = state();
  std::lock_guard g(s.mutex);
  return resolvedDirLocked(s);
}

void Bundle::setResourcesDir(const std::string& dir) {
  auto& s = state();
  std::lock_guard g(s.mutex);
  s.dirSetting = dir;
  s.dir.clear();
  s.indexed = false;
  s.infoLoaded = false;
  s.plists.clear();
}

std::string Bundle::pathForResource(const std::string& name, const std::string& ext) {
  std::string file = fileName(name, ext);
  if (!isSafeRelative(file)) return {};
  auto& s = state();
  std::lock_guard g(s.mutex);
  const std::string& dir = resolvedDirLocked(s);
  // Asked for often (every picture of a screen, in each of its scales), mostly for names that are
  // not at the top: one stat, no path objects.
  const std::string direct = Paths::join(dir, file);
  struct stat st {};
  if (::stat(direct.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return direct;
  if (file.find('/') != std::string::npos) return {};
  if (!s.indexed) buildIndexLocked(s);
  auto it = s.index.find(file);
  return it == s.index.end() ? std::string() : it->second;
}

std::optional<Value> Bundle::plist(const std::string& name) {
  std::string p = pathForResource(name, "plist");
  if (p.empty()) return std::nullopt;
  std::error_code sizeError, timeError;
  const auto size = fs::file_size(p, sizeError);
  const auto changed = fs::last_write_time(p, timeError);
  const bool stamped = !sizeError && !timeError;
  auto& s = state();
  if (stamped) {
    std::lock_guard g(s.mutex);
    auto it = s.plists.find(p);
    if (it != s.plists.end() && it->second.size == size && it->second.changed == changed) return it->second.value;
  }
  auto v = Value::readPlistFile(p);
  if (!v) LOG_WARN("Bundle", "unreadable property list {}", name);
  if (stamped) {
    std::lock_guard g(s.mutex);
    s.plists[p] = State::ReadList{size, changed, v};
  }
  return v;
}

std::optional<Value> Bundle::json(const std::string& name) {
  std::string p = pathForResource(name, "json");
  if (p.empty()) return std::nullopt;
  auto text = readFile(p);
  if (!text) return std::nullopt;
  auto v = Value::parseJson(*text);
  if (!v) LOG_WARN("Bundle", "unreadable JSON {}", name);
  return v;
}

const Value& Bundle::info() {
  auto& s = state();
  std::lock_guard g(s.mutex);
  if (!s.infoLoaded) {
    s.infoLoaded = true;
    std::string p = fs::path(resolvedDirLocked(s)) / "Info.plist";
    auto v = Value::readPlistFile(p);
    s.info = v && v->isDict() ? std::move(*v) : Value(Value::Dict{});
    for (const auto& [k, v2] : s.overrides) {
      if (v2.isNull())
        s.info.erase(k);
      else
        s.info[k] = v2;
    }
  }
  return s.info;
}

Value Bundle::infoValue(const std::string& key) {
  auto& s = state();
  std::lock_guard g(s.mutex);
  return info()[key];
}

std::string Bundle::shortVersion() {
  return infoValue("CFBundleShortVersionString").asString();
}
std::string Bundle::identifier() {
  return infoValue("CFBundleIdentifier").asString();
}
std::string Bundle::displayName() {
  return infoValue("CFBundleDisplayName").asString();
}

void Bundle::overrideInfo(const std::string& key, Value value) {
  auto& s = state();
  std::lock_guard g(s.mutex);
  s.overrides[key] = std::move(value);
  s.infoLoaded = false;
}

void Bundle::reset() {
  auto& s = state();
  std::lock_guard g(s.mutex);
  s.dirSetting.clear();
  s.dir.clear();
  s.indexed = false;
  s.index.clear();
  s.overrides.clear();
  s.infoLoaded = false;
  s.plists.clear();
  s.info = Value();
}

}  // namespace lumo::platform
