/*
 * Checks the process-wide state that each test starts from and that a reset brings back: clock,
 * time zone, home directory, defaults, device and bundle values, random source and write faults.
 * The main test dirties these one by one, resets, and then reads each back. The singleton tests
 * cover the reset callbacks themselves. Callbacks registered here capture locals, so each test
 * replaces its own before it returns.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <ctime>
#include <filesystem>

#include "platform/core/Bundle.h"
#include "platform/core/Clock.h"
#include "platform/core/Device.h"
#include "platform/core/Environment.h"
#include "platform/core/Log.h"
#include "platform/core/Paths.h"
#include "platform/core/SecureRandom.h"
#include "platform/core/Singletons.h"
#include "platform/core/UserDefaults.h"
#include "support/LumoTest.h"

namespace lumo::platform {
namespace {

namespace fs = std::filesystem;

class EnvironmentTest : public testing::LumoTest {};

// Formats in the process time zone through localtime_r, so the text shows the zone in force as
// well as the instant. Fractions of a second are dropped.
std::string localTime(WallTime t) {
  std::time_t secs = std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
  std::tm tm{};
  localtime_r(&secs, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

TEST_F(EnvironmentTest, StartsAtAFixedInstantInShanghai) {
  EXPECT_TRUE(Clock::isVirtual());
  EXPECT_EQ(Clock::wallNow(), EnvironmentOptions{}.start);
  EXPECT_EQ(localTime(Clock::wallNow()), "2026-01-15 10:30:00");
  EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
  if (!std::getenv("LUMO_LOG")) {
    EXPECT_FALSE(Log::enabled(LogLevel::Error));
  }
}

TEST_F(EnvironmentTest, ResetIsolatesTheNextTest) {
  // Kept as a copy, because after the reset Paths::home() names another directory.
  const std::string oldHome = Paths::home();
  UserDefaults::standard().set("UserInfoDic", Value::dict({{"a", 1}, {"b", 2}, {"c", 3}}));
  ASSERT_TRUE(writeFileAtomically(Paths::join(Paths::documents(), "serverDataList.plist"), "x"));
  Bundle::overrideInfo("CFBundleShortVersionString", "0.0.1");
  DeviceValues dv;
  dv.systemVersion = "1.0";
  Device::override(dv);
  // A constant source makes a leftover visible: if it survived the reset, the bytes(8) check below
  // would get eight zeros.
  SecureRandom::setSource([](uint8_t* out, size_t n) { std::fill(out, out + n, 0); });
  // Set only after the plist write above, which has to succeed.
  setAtomicWriteFault(AtomicWriteFault::Rename);
  Environment::setTimeZone("UTC");
  int dropped = 0;
  Singletons::registerReset("EnvironmentTest.counter", [&dropped] { ++dropped; });
  Clock::advance(seconds(30));

  EnvironmentOptions later;
  later.start = EnvironmentOptions{}.start + std::chrono::hours(24);
  Environment::resetForTest(later);

  EXPECT_EQ(dropped, 1);
  EXPECT_NE(Paths::home(), oldHome);
  EXPECT_FALSE(fs::exists(oldHome));
  EXPECT_FALSE(UserDefaults::standard().contains("UserInfoDic"));
  EXPECT_FALSE(fs::exists(Paths::join(Paths::documents(), "serverDataList.plist")));
  EXPECT_EQ(Bundle::shortVersion(), "3.0.1");
  EXPECT_EQ(Device::values().systemVersion, DeviceValues{}.systemVersion);
  EXPECT_NE(SecureRandom::bytes(8), Bytes(8, 0));
  UserDefaults::standard().set("k", 1);  // the write fault is gone
  EXPECT_TRUE(UserDefaults::standard().synchronize());
  EXPECT_EQ(Clock::wallNow(), later.start);
  // 24 hours after the default start reads 10:30 on the next day. The 30 seconds advanced before
  // are gone, and so is the UTC setting, under which this would read 02:30.
  EXPECT_EQ(localTime(Clock::wallNow()), "2026-01-16 10:30:00");
  // Replaces the callback that refers to the local counter, which a later reset would otherwise
  // write to after this function has returned.
  Singletons::registerReset("EnvironmentTest.counter", [] {});
}

TEST_F(EnvironmentTest, CleanupRemovesTheTemporaryHome) {
  const std::string home = Paths::home();
  ASSERT_TRUE(fs::exists(home));
  Environment::cleanup();
  EXPECT_FALSE(fs::exists(home));
  // The cleanup above removed the home, so the environment is built again for whatever runs next
  // in this process.
  Environment::resetForTest();
}

TEST(SingletonsTest, ResetsRunNewestFirstAndReRegistrationMovesToTheEnd) {
  std::string order;
  Singletons::registerReset("S.a", [&] { order += "a"; });
  Singletons::registerReset("S.b", [&] { order += "b"; });
  Singletons::registerReset("S.c", [&] { order += "c"; });
  // Registering S.a again replaces its callback and makes it the newest. The order becomes b, c,
  // A, which runs backwards as "Acb"; the first lambda for S.a is not called.
  Singletons::registerReset("S.a", [&] { order += "A"; });
  Singletons::resetAll();
  EXPECT_EQ(order.substr(0, 3), "Acb");
  for (const char* name : {"S.a", "S.b", "S.c"}) Singletons::registerReset(name, nullptr);
}

TEST(SingletonsTest, AResetMayRegisterAnotherSingleton) {
  int inner = 0;
  // The outer callback registers another one while the resets are being run. Whether the inner one
  // already runs in that same pass is left open, hence the second pass and the check for at least
  // one call.
  Singletons::registerReset("S.outer", [&] { Singletons::registerReset("S.inner", [&] { ++inner; }); });
  Singletons::resetAll();
  Singletons::resetAll();
  EXPECT_GE(inner, 1);
  Singletons::registerReset("S.outer", nullptr);
  Singletons::registerReset("S.inner", nullptr);
}

}  // namespace
}  // namespace lumo::platform
