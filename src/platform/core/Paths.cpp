/*
 * Works out where the application's data lives and creates its folders on demand. The folder
 * getters resolve the home on each call, so a new home takes effect at the next call, while paths
 * already handed out keep the old root. A home set in code wins over the environment.
 */
#include "platform/core/Paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

namespace lumo::platform {

namespace {

std::mutex& homeMutex() {
  static std::mutex m;
  return m;
}

std::string& homeSetting() {
  static std::string home;
  return home;
}

// A variable that is set but empty is passed over like an unset one. The last resort carries the
// user id, so that users on one machine get different folders.
std::string defaultHome() {
  if (const char* env = std::getenv("LUMO_HOME"); env && *env) return env;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return Paths::join(xdg, "lumo");
  if (const char* h = std::getenv("HOME"); h && *h) return Paths::join(h, ".local/share/lumo");
  return "/tmp/lumo-" + std::to_string(getuid());
}

std::string folder(const std::string& rel) {
  std::string p = Paths::join(Paths::home(), rel);
  // The result is not checked: the path is returned even when the folder could not be made.
  Paths::ensureDir(p);
  return p;
}

}  // namespace

std::string Paths::homeRoot() {
  std::string h;
  {
    std::lock_guard g(homeMutex());
    h = homeSetting();
  }
  // An empty setting means none, so setHome("") goes back to the environment.
  return h.empty() ? defaultHome() : h;
}

std::string Paths::home() {
  std::string h = homeRoot();
  ensureDir(h);
  return h;
}

void Paths::setHome(const std::string& root) {
  std::lock_guard g(homeMutex());
  homeSetting() = root;
}

std::string Paths::documents() {
  return folder("Documents");
}
std::string Paths::caches() {
  return folder("Library/Caches");
}
std::string Paths::library() {
  return folder("Library");
}
std::string Paths::preferences() {
  return folder("Library/Preferences");
}
std::string Paths::appCrash() {
  return folder("Library/appCrash");
}
std::string Paths::tmp() {
  return folder("tmp");
}

std::string Paths::join(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  bool aSlash = a.back() == '/';
  bool bSlash = b.front() == '/';
  // Exactly one slash remains at the seam: "a/" and "/b" give "a/b". A leading slash in `b` does
  // not make it replace `a`.
  if (aSlash && bSlash) return a + b.substr(1);
  if (aSlash || bSlash) return a + b;
  return a + "/" + b;
}

bool Paths::ensureDir(const std::string& path) {
  if (path.empty()) return false;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  // Create each missing parent in turn.
  for (size_t pos = 1; pos <= path.size(); ++pos) {
    // Cuts only at a slash or the end: "/a/b" tries "/a", then "/a/b". Starting at 1 passes over
    // the root slash.
    if (pos != path.size() && path[pos] != '/') continue;
    std::string part = path.substr(0, pos);
    // EEXIST is accepted because a parent may exist already or another thread may have just made
    // it. It could also be a plain file, so the final stat decides.
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Paths::isSafeFileName(const std::string& name) {
  if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
  // Bytes are compared as ASCII, so a name with any non-ASCII UTF-8 letter is refused.
  for (unsigned char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
              c == '_' || c == '-' || c == '@' || c == '+';
    if (!ok) return false;
  }
  return true;
}

}  // namespace lumo::platform
