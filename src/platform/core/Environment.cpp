/*
 * Puts the process into a known state for a test, with a temporary home of its own, and removes
 * that home afterwards. The order of the steps matters: singletons are dropped, the run-time core
 * is reset, pending writes reach the old home, and only then is that home deleted and replaced.
 * The remaining settings are reset once the new home is in place.
 */
#include "platform/core/Environment.h"

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>

#include "platform/core/Bundle.h"
#include "platform/core/Device.h"
#include "platform/core/Log.h"
#include "platform/core/Paths.h"
#include "platform/core/RuntimeReset.h"
#include "platform/core/SecureRandom.h"
#include "platform/core/Singletons.h"
#include "platform/core/UserDefaults.h"

namespace lumo::platform {

namespace {

std::mutex& envMutex() {
  static std::mutex m;
  return m;
}

std::string& testHome() {
  static auto* home = new std::string();
  return *home;
}

std::string tempRoot() {
  const char* t = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  return t && *t ? t : "/tmp";
}

void removeTestHome() {
  std::string home;
  {
    std::lock_guard g(envMutex());
    // The swap takes the path and clears the setting in one step, so a second call finds nothing
    // to remove. The deletion then runs without the lock.
    home.swap(testHome());
  }
  if (home.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
}

}  // namespace

void Environment::setTimeZone(const std::string& tz) {
  ::setenv("TZ", tz.c_str(), 1);
  ::tzset();
}

void Environment::resetForTest(const EnvironmentOptions& options) {
  Log::resetForTest();
  // Drop the singletons first, while the run-time core they may talk to is still whole.
  Singletons::resetAll();
  resetRuntimeForTest(options.virtualClock, options.start);

  // The last test's changes reach its home before the home goes.
  UserDefaults::standard().synchronize();
  Device::finishWrites();
  removeTestHome();
  std::string pattern = Paths::join(tempRoot(), "lumo-test-XXXXXX");
  // mkdtemp replaces the X characters in place, so `pattern` holds the real path from here on.
  if (!::mkdtemp(pattern.data())) std::abort();  // no test can run without its own home
  {
    std::lock_guard g(envMutex());
    testHome() = pattern;
  }
  Paths::setHome(pattern);

  setTimeZone(options.timeZone);
  std::setlocale(LC_ALL, "C");

  setAtomicWriteFault(AtomicWriteFault::None);
  UserDefaults::standard().setWriteDelay(UserDefaults::kWriteDelay);
  UserDefaults::standard().reload();
  Device::reset();
  Bundle::reset();
  SecureRandom::setSource(nullptr);
}

void Environment::cleanup() {
  Singletons::resetAll();
  UserDefaults::standard().synchronize();
  // The identifier file is written on another thread; waiting keeps that write from meeting a
  // deleted folder.
  Device::finishWrites();
  removeTestHome();
}

}  // namespace lumo::platform
