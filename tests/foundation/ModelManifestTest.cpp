/*
 * Checks how a manifest XML file becomes a ModelManifest record, and which files are refused. Each
 * test writes its text to the same Manifest.xml in the temporary directory and loads it back by
 * path, so a later write replaces the earlier one. An unreadable file yields no record, whereas a
 * readable one without an entry yields a record with no entry path.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "foundation/records/ModelManifest.h"
#include "platform/core/Paths.h"
#include "support/LumoTest.h"

namespace lumo::testing {
namespace {

class ModelManifestTest : public LumoTest {
 protected:
  std::string write(const std::string& text) {
    std::string path = platform::Paths::join(platform::Paths::tmp(), "Manifest.xml");
    // The unnamed stream is closed at the end of this statement, so the text is on disk before the
    // path is returned.
    std::ofstream(path) << text;
    return path;
  }
};

TEST_F(ModelManifestTest, ReadsFieldsWithTheirDefaults) {
  // The later entry replaces old.html, and text inside nested tags is joined on, giving
  // index.html. Element names are case-sensitive, so Uid does not fill uid.
  auto path = write(R"(<?xml version="1.0"?><widget id="ignored">
      <folder>demo</folder><entry>old.html</entry><!-- note --><entry>index<b>.html</b></entry>
      <name>Demo</name><Uid>case counts</Uid></widget>)");
  auto m = ModelManifest::manifestWithXmlFile(path);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->fullEntryPath(), "apps/demo/www/index.html");
  EXPECT_EQ(m->name, "Demo");
  EXPECT_EQ(m->uid, "");
  EXPECT_EQ(m->descriptor, "0");
  EXPECT_FALSE(m->icon);
  EXPECT_EQ(m->root, platform::Paths::tmp());
}

TEST_F(ModelManifestTest, UnreadableFilesGiveNothing) {
  // The last text is well formed but pulls a local file in through an external entity; it must be
  // refused, not expanded.
  for (std::string text :
       {std::string(), std::string("<a><b></a>"), std::string("not xml"),
        std::string("<!DOCTYPE m [<!ENTITY e SYSTEM \"file:///etc/hostname\">]><m><folder>&e;</folder>"
                    "<entry>index.html</entry></m>")}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(ModelManifest::manifestWithXmlFile(write(text)));
  }
  EXPECT_FALSE(ModelManifest::manifestWithXmlFile("/no/such/Manifest.xml"));
  auto noEntry = ModelManifest::manifestWithXmlFile(write("<m><folder>demo</folder></m>"));
  ASSERT_TRUE(noEntry);
  EXPECT_FALSE(noEntry->fullEntryPath());
}

}  // namespace
}  // namespace lumo::testing
