// The XML library's own error reports stay off standard error on every thread, not only on the
// one that loaded it.
#include <gtest/gtest.h>

#include <thread>

#include "foundation/protocol/XmlDocument.h"
#include "support/LumoTest.h"

namespace lumo::testing {
namespace {

using XmlDocumentTest = LumoTest;

TEST_F(XmlDocumentTest, AFailedQueryPrintsNothingOnThisThreadOrAnother) {
  auto doc = XmlDocument::parse("<a><b>1</b></a>");
  ASSERT_TRUE(doc);
  ::testing::internal::CaptureStderr();
  const auto here = doc->select("//b[[");
  std::optional<std::vector<XmlNode>> there;
  std::thread([&] { there = doc->select("//b[["); }).join();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(here);
  EXPECT_FALSE(there);
  ASSERT_TRUE(doc->select("//b"));
  EXPECT_EQ(doc->select("//b")->size(), 1u);
}

}  // namespace
}  // namespace lumo::testing
