/*
 * Makes one set of keys on first use, in a temporary folder held by a static object, and copies
 * its files into each folder a test asks for. Problems are recorded as test failures as well as
 * returned.
 */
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
    // mkdtemp writes the final name over the X's, so it needs a writable array; on failure dir
    // stays empty, which later copies check.
    if (const char* made = mkdtemp(tmpl)) dir = made;
    if (dir.empty() || !sandbox::SandboxKeys::loadOrCreate(dir))
      ADD_FAILURE() << "cannot make the key material";
  }
  ~KeyTemplate() {
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
};

const KeyTemplate& keyTemplate() {
  static const KeyTemplate keys;
  return keys;
}

}  // namespace

bool copySandboxKeys(const std::string& dir) {
  const KeyTemplate& keys = keyTemplate();
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (keys.dir.empty() || ec) {
    ADD_FAILURE() << "cannot copy the key material to " << dir;
    return false;
  }
  for (const auto& entry : fs::directory_iterator(keys.dir)) {
    // Files of the same name already in the target are replaced.
    fs::copy(entry.path(), fs::path(dir) / entry.path().filename(), fs::copy_options::overwrite_existing, ec);
    if (ec) {
      ADD_FAILURE() << "cannot copy " << entry.path() << " to " << dir << ": " << ec.message();
      return false;
    }
  }
  return true;
}

std::string makeSandboxDataDir(const std::string& prefix) {
  std::string tmpl = "/tmp/" + prefix + "-XXXXXX";
  const char* made = mkdtemp(tmpl.data());
  if (!made) {
    ADD_FAILURE() << "cannot make a data folder";
    return {};
  }
  const std::string dir = made;
  // If the copy fails the folder's name is still returned, with the failure recorded; only a
  // failed mkdtemp gives an empty string.
  copySandboxKeys(dir);
  return dir;
}

}  // namespace lumo::testing
