// Test entry: the test thread is the main thread.
#include <gtest/gtest.h>

#include "platform/core/RunLoop.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  lumo::platform::RunLoop::setMainThread();
  return RUN_ALL_TESTS();
}
