/*
 * Drives serial and global queues from the test thread and checks where and when their work runs.
 * Delayed work and main-loop work wait until the test moves the virtual clock or drains it, while
 * serial work is collected through sync or the queue's destructor. Results come back through
 * locals captured by reference, so each test has to let its tasks finish before those locals go
 * away.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/core/Condition.h"
#include "platform/core/Dispatch.h"
#include "platform/core/RunLoop.h"
#include "support/LumoTest.h"

namespace lumo::platform {
namespace {

class DispatchTest : public testing::LumoTest {};

TEST_F(DispatchTest, SerialQueueRunsInOrderOnItsOwnThread) {
  std::vector<int> order;  // touched only by the queue, read after sync
  std::set<std::thread::id> threads;
  {
    // The queue lives in an inner scope while the vectors it fills live outside, so its destructor
    // finishes the last task before they are read.
    SerialQueue q("serial");
    EXPECT_EQ(q.label(), "serial");
    for (int i = 0; i < 20; ++i)
      q.async([&, i] {
        order.push_back(i);
        threads.insert(std::this_thread::get_id());
      });
    bool inlineOnQueue = false;
    q.sync([&] {
      EXPECT_TRUE(q.isCurrent());
      q.sync([&] { inlineOnQueue = true; });  // re-entrant sync runs inline
    });
    EXPECT_TRUE(inlineOnQueue);
    EXPECT_FALSE(q.isCurrent());
    q.async([&] { order.push_back(100); });
  }  // the destructor lets queued work finish
  // 20 numbered entries plus the final 100 make 21.
  ASSERT_EQ(order.size(), 21u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(order[i], i);
  EXPECT_EQ(order.back(), 100);
  EXPECT_EQ(threads.size(), 1u);
  EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

TEST_F(DispatchTest, DelayedWorkRunsOnVirtualTime) {
  SerialQueue q("serial");
  std::atomic<int> serial{0};
  std::atomic<int> global{0};
  bool onMain = false;
  // The deadlines are 2, 3 and 1 seconds, out of order, so each one-second step below may release
  // just one of them.
  q.asyncAfter(seconds(2), [&] { serial = 1; });
  GlobalQueue::asyncAfter(seconds(3), [&] { global = 1; });
  GlobalQueue::mainAsyncAfter(seconds(1), [&] { onMain = RunLoop::isMainThread(); });
  Clock::advance(seconds(1));
  EXPECT_TRUE(onMain);
  EXPECT_EQ(serial.load(), 0);
  Clock::advance(seconds(1));
  EXPECT_EQ(serial.load(), 1);
  EXPECT_EQ(global.load(), 0);
  Clock::advance(seconds(1));
  EXPECT_EQ(global.load(), 1);
}

TEST_F(DispatchTest, GlobalQueueRunsConcurrentlyOffMain) {
  // Two tasks that each wait for the other can only finish on different threads.
  Event a;
  Event b;
  std::atomic<int> done{0};
  // Run one after the other, the first task would time out without counting and the loop below
  // would never see 2.
  GlobalQueue::async([&] {
    a.signal();
    if (b.waitForRealTime(seconds(10))) ++done;
  });
  GlobalQueue::async([&] {
    b.signal();
    if (a.waitForRealTime(seconds(10))) ++done;
  });
  std::atomic<bool> offMain{false};
  GlobalQueue::async([&] { offMain = !RunLoop::isMainThread(); });
  while (done.load() < 2) Clock::runUntilIdle();
  // Reaching 2 says nothing about the third task, so the queue is drained again before its flag is
  // read.
  Clock::runUntilIdle();
  EXPECT_TRUE(offMain.load());
}

TEST_F(DispatchTest, MainAsyncWaitsForTheMainLoop) {
  bool ran = false;
  GlobalQueue::mainAsync([&] { ran = true; });
  EXPECT_FALSE(ran);
  Clock::runUntilIdle();
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace lumo::platform
