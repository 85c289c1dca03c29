#include "support/SandboxDataDir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "sim/sandbox/SandboxKeys.h"

namespace lumo::testing {

namespace fs = std::filesystem;

namespace {

// Key material shared by all tests of the program, removed when the program ends.
struct KeyTemplate {
  std::string dir;
  KeyTemplate() {
    char tmpl[] = "/tmp/lumo-sandbox-keys-XXXXXX";
    if (const char* made = mkdtemp(tmpl)) dir = made;
    if (dir.empty() || !sandbox::SandboxKeys::loadOrCreate(dir)) ADD_FAILURE() << "cannot make the key material";
  }
  ~KeyTemplate() {
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
};

}  // namespace

std::string makeSandboxDataDir(const std::string& prefix) {
  static const KeyTemplate keys;
  std::string tmpl = "/tmp/" + prefix + "-XXXXXX";
  const char* made = mkdtemp(tmpl.data());
  if (!made) {
    ADD_FAILURE() << "cannot make a data folder";
    return {};
  }
  std::string dir = made;
  for (const auto& entry : fs::directory_iterator(keys.dir))
    fs::copy(entry.path(), fs::path(dir) / entry.path().filename());
  return dir;
}

}  // namespace lumo::testing
