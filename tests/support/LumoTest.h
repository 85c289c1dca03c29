#pragma once
// Base fixture: every test starts in a clean process environment (fresh home, empty defaults,
// singletons dropped, virtual clock, Asia/Shanghai).
#include <gtest/gtest.h>

#include "platform/core/Environment.h"

namespace lumo::testing {

class LumoTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::Environment::resetForTest(options()); }
  void TearDown() override { platform::Environment::cleanup(); }
  virtual platform::EnvironmentOptions options() const { return {}; }
};

}  // namespace lumo::testing
