// Test entry: the test thread is the main thread. Tests that do not use the LumoTest fixture
// still run in a clean environment with a temporary home, never in the user's own.
#include <gtest/gtest.h>

#include "platform/core/Environment.h"
#include "platform/core/RunLoop.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  lumo::platform::RunLoop::setMainThread();
  lumo::platform::Environment::resetForTest();
  int result = RUN_ALL_TESTS();
  lumo::platform::Environment::cleanup();
  return result;
}
