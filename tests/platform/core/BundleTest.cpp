/*
 * Checks how the bundle answers from a resource folder: its Info values, the search for a resource
 * by name, and the reading of property lists and JSON. The first tests use the app's own package
 * and its overrides. The others build a small folder under the temporary directory and point the
 * bundle at it, so they can add ties, links, broken files and changes on disk.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/core/Bundle.h"
#include "platform/core/Paths.h"
#include "platform/core/UserDefaults.h"
#include "support/LumoTest.h"

namespace lumo::platform {
namespace {

class BundleTest : public testing::LumoTest {};

TEST_F(BundleTest, InfoValuesComeFromThePackage) {
  EXPECT_EQ(Bundle::shortVersion(), "3.0.1");
  EXPECT_EQ(Bundle::identifier(), "com.lumo.pos");
  EXPECT_EQ(Bundle::displayName(), "Lumo");
  EXPECT_FALSE(Bundle::infoValue("CFBundleVersion").asString().empty());
  std::map<std::string, std::string> schemes;
  // Maps each URL type's name to its first scheme.
  for (const auto& type : Bundle::infoValue("CFBundleURLTypes").asArray())
    schemes[type.getString("CFBundleURLName")] = type["CFBundleURLSchemes"][0].asString();
  // Checked before the lookups below, because operator[] on a map adds an empty entry for a
  // missing key and would change the size.
  ASSERT_EQ(schemes.size(), 2u);
  EXPECT_FALSE(schemes["app"].empty());
  EXPECT_FALSE(schemes["sdk"].empty());
  EXPECT_NE(schemes["app"], schemes["sdk"]);
}

TEST_F(BundleTest, InfoOverridesLastUntilReset) {
  Bundle::overrideInfo("CFBundleShortVersionString", "9.9.9");
  // A null override hides the package's value instead of falling back to it, so the display name
  // reads as empty and not as "Lumo". Keys without an override, such as the identifier, still come
  // from the package.
  Bundle::overrideInfo("CFBundleDisplayName", Value());
  EXPECT_EQ(Bundle::shortVersion(), "9.9.9");
  EXPECT_EQ(Bundle::displayName(), "");
  EXPECT_EQ(Bundle::identifier(), "com.lumo.pos");
  Bundle::reset();
  EXPECT_EQ(Bundle::shortVersion(), "3.0.1");
}

class BundleFolderTest : public testing::LumoTest {
 protected:
  // The folders are made before the files that go into them, and the bundle is pointed at the
  // folder last, when it is complete. DataList.plist exists at two depths with different contents,
  // so a test can tell which one was found.
  void SetUp() override {
    LumoTest::SetUp();
    dir_ = Paths::join(Paths::tmp(), "pkg");
    Paths::ensureDir(dir_ + "/data/deeper");
    put("OEM.plist", Value::dict({{"englishName", "lumo"}}).toXmlPlist());
    // A binary property list can contain zero bytes, so the string is built from pointer and
    // length rather than as C text.
    put("data/DataList.plist", std::string(reinterpret_cast<const char*>(bin_.data()), bin_.size()));
    put("data/deeper/DataList.plist", Value::dict({{"which", "deeper"}}).toXmlPlist());
    put("data/Cities.json", R"([{"name":"北京"}])");
    put("Broken.json", "{");
    put("Broken.plist", "<plist><dict>");
    Bundle::setResourcesDir(dir_);
  }
  // Returns void because ASSERT_TRUE needs that in a helper. The target's folder must already
  // exist under dir_ in these tests.
  void put(const std::string& rel, const std::string& text) {
    ASSERT_TRUE(writeFileAtomically(Paths::join(dir_, rel), text, 0644));
  }
  std::string dir_;
  // Set by the member initializer, so it is ready before SetUp writes it out.
  Bytes bin_ = Value::dict({{"which", "data"}}).toBinaryPlist();
};

TEST_F(BundleFolderTest, FindsResourcesAtTheTopAndInSubFolders) {
  EXPECT_EQ(Bundle::resourcesDir(), dir_);
  EXPECT_EQ(Bundle::pathForResource("OEM", "plist"), dir_ + "/OEM.plist");
  // The extension may be given apart or already be part of the name; both find the same file.
  EXPECT_EQ(Bundle::pathForResource("OEM.plist", ""), dir_ + "/OEM.plist");
  EXPECT_EQ(Bundle::pathForResource("DataList", "plist"), dir_ + "/data/DataList.plist");  // shallowest wins
  // A name with folders in it picks the exact file, even where a plain name would find the
  // shallower one.
  EXPECT_EQ(Bundle::pathForResource("data/deeper/DataList", "plist"), dir_ + "/data/deeper/DataList.plist");
  EXPECT_EQ(Bundle::pathForResource("Missing", "plist"), "");
}

// Within one depth the first path wins; a linked file counts, a linked folder is not entered.
TEST_F(BundleFolderTest, SubFolderIndexTiesAndLinks) {
  // b is made and filled before a, so a winning the tie comes from the order of the paths and not
  // from the order of creation.
  Paths::ensureDir(dir_ + "/b");
  Paths::ensureDir(dir_ + "/a");
  put("b/Tie.txt", "b");
  put("a/Tie.txt", "a");
  const std::string outside = Paths::join(Paths::tmp(), "outside");
  Paths::ensureDir(outside);
  ASSERT_TRUE(writeFileAtomically(outside + "/Hidden.txt", "x"));
  // Hidden.txt can be reached only through this folder link, so finding it would mean that the
  // search had entered the link. The file link below is found under its own path, not its
  // target's.
  std::filesystem::create_directory_symlink(outside, dir_ + "/linked");
  std::filesystem::create_symlink(dir_ + "/data/Cities.json", dir_ + "/data/deeper/Alias.json");
  EXPECT_EQ(Bundle::pathForResource("Tie", "txt"), dir_ + "/a/Tie.txt");
  EXPECT_EQ(Bundle::pathForResource("Hidden", "txt"), "");
  EXPECT_EQ(Bundle::pathForResource("Alias", "json"), dir_ + "/data/deeper/Alias.json");
}

TEST_F(BundleFolderTest, RefusesNamesThatLeaveTheFolder) {
  // A real file just outside the folder, which "../secret" and "data/../../secret" would both
  // reach. An empty answer therefore means a refusal and not a missing file.
  const std::string outside = Paths::join(Paths::tmp(), "secret.plist");
  ASSERT_TRUE(writeFileAtomically(outside, "x"));
  // "./OEM" stays inside the folder and OEM.plist exists there, yet it is refused too: a dot
  // component is enough.
  for (const char* name : {"../secret", "data/../../secret", "/etc/passwd", "./OEM"}) {
    EXPECT_EQ(Bundle::pathForResource(name, "plist"), "") << name;
  }
}

TEST_F(BundleFolderTest, ReadsPlistAndJsonResources) {
  EXPECT_EQ(Bundle::plist("OEM")->getString("englishName"), "lumo");
  EXPECT_EQ(Bundle::plist("DataList")->getString("which"), "data");  // binary property list
  EXPECT_EQ((*Bundle::json("Cities"))[0].getString("name"), "北京");
  // Text that does not parse gives an empty result, the same as a missing file, so callers have to
  // test the result before using it.
  EXPECT_FALSE(Bundle::plist("Broken"));
  EXPECT_FALSE(Bundle::json("Broken"));
  EXPECT_FALSE(Bundle::json("Missing"));
  // No Info.plist in this folder: empty Info values rather than a failure.
  EXPECT_EQ(Bundle::shortVersion(), "");
}

// A property list once read is kept, but a file changed on disk (or a new folder) is read again.
TEST_F(BundleFolderTest, ReadsAChangedPlistAgain) {
  // This first read is what could be kept; the rewrite below must replace it.
  EXPECT_EQ(Bundle::plist("OEM")->getString("englishName"), "lumo");
  put("OEM.plist", Value::dict({{"englishName", "another name"}}).toXmlPlist());
  EXPECT_EQ(Bundle::plist("OEM")->getString("englishName"), "another name");
  put("Broken.plist", Value::dict({{"englishName", "mended"}}).toXmlPlist());
  EXPECT_EQ(Bundle::plist("Broken")->getString("englishName"), "mended");

  const std::string other = Paths::join(Paths::tmp(), "pkg2");
  Paths::ensureDir(other);
  ASSERT_TRUE(writeFileAtomically(Paths::join(other, "OEM.plist"),
                                  Value::dict({{"englishName", "other"}}).toXmlPlist(), 0644));
  // The new folder holds a file of the same name, so a kept list must not be matched by resource
  // name alone.
  Bundle::setResourcesDir(other);
  EXPECT_EQ(Bundle::plist("OEM")->getString("englishName"), "other");
}

}  // namespace
}  // namespace lumo::platform
