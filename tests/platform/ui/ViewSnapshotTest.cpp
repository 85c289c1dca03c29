// A picture of views: what the drawing libraries print of themselves (a text they cannot lay
// out) stays off standard error.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/ui/Label.h"
#include "platform/ui/ViewSnapshot.h"
#include "support/LumoTest.h"

namespace lumo::platform {
namespace {

using ViewSnapshotTest = testing::LumoTest;

TEST_F(ViewSnapshotTest, ATextTheLibrariesCannotLayOutPrintsNothing) {
  View page(Rect(0, 0, 200, 60));
  auto label = std::make_shared<Label>(Rect(0, 0, 200, 30));
  label->setText(std::string("商户 \xff\xfe 名称"));  // not UTF-8, as a careless server might send it
  page.addSubview(label);
  ::testing::internal::CaptureStderr();
  const auto picture = ViewSnapshot::render(page, 1.0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  if (!picture) GTEST_SKIP() << "the drawing libraries are not installed";
  EXPECT_EQ(picture->width, 200);
}

}  // namespace
}  // namespace lumo::platform
