// The kinds of simulated device the radio can make by name, some registered only when first
// needed.
#include <gtest/gtest.h>

#include <algorithm>

#include "sim/readers/SimLinkReader.h"
#include "sim/readers/SimRadioKinds.h"
#include "support/LumoTest.h"

namespace lumo::sim {
namespace {

using SimRadioKindsTest = lumo::testing::LumoTest;

bool listed(const std::string& kind) {
  const auto all = SimRadioKinds::list();
  return std::any_of(all.begin(), all.end(), [&](const auto& k) { return k.first == kind; });
}

TEST_F(SimRadioKindsTest, KindsAddedLaterAreRegisteredOnceWhenFirstNeeded) {
  int runs = 0;
  SimRadioKinds::addLater([&] {
    ++runs;
    SimRadioKinds::add("later-a", "a kind from a file", [] { return std::make_shared<SimLinkReader>(); });
  });
  SimRadioKinds::addLater([&] {
    ++runs;
    SimRadioKinds::add("later-b", "another", [] { return std::make_shared<SimLinkReader>(); });
  });
  EXPECT_EQ(runs, 0);

  // Making a device runs them: a kind added later can be made at the first attempt.
  EXPECT_NE(SimRadioKinds::make("later-b"), nullptr);
  EXPECT_EQ(runs, 2);
  EXPECT_TRUE(listed("later-a"));
  EXPECT_TRUE(listed("later-b"));
  EXPECT_EQ(SimRadioKinds::list().front().first, SimRadioKinds::kDefaultKind);
  EXPECT_EQ(SimRadioKinds::make("no-such-kind"), nullptr);
  EXPECT_EQ(runs, 2);

  // Listing alone runs one added after that.
  SimRadioKinds::addLater([&] {
    ++runs;
    SimRadioKinds::add("later-c", "a third", [] { return std::make_shared<SimLinkReader>(); });
  });
  EXPECT_TRUE(listed("later-c"));
  EXPECT_EQ(runs, 3);
}

}  // namespace
}  // namespace lumo::sim
