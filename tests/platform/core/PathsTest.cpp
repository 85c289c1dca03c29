/*
 * Checks where the app's folders lie, how paths are joined and which file names are accepted. Each
 * folder is derived from a home directory that comes from an explicit setting or, without one,
 * from an environment variable. The tests work below the fixture's temporary home, so the test
 * that changes the home has to put it back.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "platform/core/Paths.h"
#include "support/LumoTest.h"

namespace lumo::platform {
namespace {

class PathsTest : public testing::LumoTest {};

TEST_F(PathsTest, FoldersLiveUnderTheHomeAndAreCreatedPrivate) {
  const std::string home = Paths::home();
  const std::pair<std::string, std::string> folders[] = {
      {Paths::documents(), "Documents"},       {Paths::caches(), "Library/Caches"},
      {Paths::library(), "Library"},           {Paths::preferences(), "Library/Preferences"},
      {Paths::appCrash(), "Library/appCrash"}, {Paths::tmp(), "tmp"},
  };
  for (const auto& [path, rel] : folders) {
    SCOPED_TRACE(rel);
    EXPECT_EQ(path, home + "/" + rel);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // Masks the group and other bits: mode 0700 gives 0, while 0750 would leave 0050 and fail.
    EXPECT_EQ(st.st_mode & 0077, 0u);
  }
}

TEST_F(PathsTest, HomeComesFromTheSettingThenTheEnvironment) {
  const std::string testHome = Paths::home();
  const std::string fromEnv = Paths::join(testHome, "env-home");
  ::setenv("LUMO_HOME", fromEnv.c_str(), 1);
  // An empty string clears the explicit setting, which would otherwise win over the variable.
  Paths::setHome("");
  EXPECT_EQ(Paths::home(), fromEnv);
  EXPECT_EQ(Paths::documents(), fromEnv + "/Documents");
  ::unsetenv("LUMO_HOME");
  // The fixture's home is set again, so later lookups do not stay on the directory made here.
  Paths::setHome(testHome);
  EXPECT_EQ(Paths::home(), testHome);
}

TEST_F(PathsTest, Join) {
  // Exactly one slash ends up between the parts however many of them bring one, and an empty part
  // adds none.
  const std::tuple<std::string, std::string, std::string> cases[] = {
      {"a", "b", "a/b"},   {"a/", "b", "a/b"}, {"a", "/b", "a/b"},
      {"a/", "/b", "a/b"}, {"", "b", "b"},     {"a", "", "a"},
  };
  for (const auto& [a, b, joined] : cases) EXPECT_EQ(Paths::join(a, b), joined) << a << " + " << b;
}

TEST_F(PathsTest, EnsureDirCreatesParentsAndRefusesFiles) {
  const std::string deep = Paths::join(Paths::home(), "x/y/z");
  EXPECT_TRUE(Paths::ensureDir(deep));
  // The second call finds the directory in place, which counts as success.
  EXPECT_TRUE(Paths::ensureDir(deep));
  const std::string file = Paths::join(Paths::home(), "file");
  FILE* f = std::fopen(file.c_str(), "w");
  ASSERT_TRUE(f);
  std::fclose(f);
  EXPECT_FALSE(Paths::ensureDir(file));
  // A plain file cannot be a parent, so creating below it must fail as well.
  EXPECT_FALSE(Paths::ensureDir(Paths::join(file, "below")));
  EXPECT_FALSE(Paths::ensureDir(""));
}

TEST_F(PathsTest, SafeFileNames) {
  // Names are accepted by character: separators of both kinds, spaces and non-ASCII text are
  // refused, as are the two dot names. The length given for the embedded null keeps all three
  // characters; a plain literal would end at "a" and pass. 255 bytes is the longest accepted.
  const std::pair<std::string, bool> cases[] = {
      {"head.png", true},
      {"photo_01-a@2x.jpg", true},
      {"a+b", true},
      {"", false},
      {".", false},
      {"..", false},
      {"../etc/passwd", false},
      {"a/b", false},
      {"a\\b", false},
      {std::string("a\0b", 3), false},
      {"name with space", false},
      {"头像.png", false},
      {std::string(255, 'a'), true},
      {std::string(256, 'a'), false},
  };
  for (const auto& [name, safe] : cases) EXPECT_EQ(Paths::isSafeFileName(name), safe) << name;
}

}  // namespace
}  // namespace lumo::platform
