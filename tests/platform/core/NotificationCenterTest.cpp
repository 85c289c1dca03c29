/*
 * Checks how the shared notification center picks observers, in what order it calls them and on
 * which thread. Observers append to a list in the fixture, and since a post calls them before it
 * returns, the list can be compared right after it. They are removed by token, by owner and name,
 * or by owner alone. Adding and removing from inside an observer is covered too.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/core/NotificationCenter.h"
#include "platform/core/RunLoop.h"
#include "support/LumoTest.h"

namespace lumo::platform {
namespace {

class NotificationTest : public testing::LumoTest {
 protected:
  NotificationCenter& center = NotificationCenter::defaultCenter();
  std::vector<std::string> seen;
  NotificationCenter::Observer record(std::string tag) {
    // The tag is copied, but the list is reached through this, so the observer must not be called
    // once the fixture is gone.
    return [this, tag](const Notification& n) { seen.push_back(tag + ":" + n.name); };
  }
};

TEST_F(NotificationTest, DeliversByNameAndSenderInOrderOfAdding) {
  int senderA = 0;
  int senderB = 0;
  center.addObserver(this, "kNotif_SignalStart_AE", record("any-sender"));
  // With a sender given, the observer hears only posts whose sender is that same address. The one
  // above gave none and hears them all, and the empty name below matches every name.
  center.addObserver(this, "kNotif_SignalStart_AE", record("from-a"), &senderA);
  center.addObserver(this, "", record("every-name"));
  center.addObserver(this, "kNotif_SignalEnd_AE", record("end"));

  center.post("kNotif_SignalStart_AE", &senderA);
  // The sender differs now, so "from-a" is skipped and this post adds two entries to the three
  // before.
  center.post("kNotif_SignalStart_AE", &senderB);
  EXPECT_EQ(seen,
            (std::vector<std::string>{"any-sender:kNotif_SignalStart_AE", "from-a:kNotif_SignalStart_AE",
                                      "every-name:kNotif_SignalStart_AE", "any-sender:kNotif_SignalStart_AE",
                                      "every-name:kNotif_SignalStart_AE"}));
}

TEST_F(NotificationTest, CarriesUserInfo) {
  std::string route;
  center.addObserver(this, "route", [&](const Notification& n) { route = n.userInfo["name"].asString(); });
  center.post("route", nullptr, Value::dict({{"name", "Headphones"}}));
  EXPECT_EQ(route, "Headphones");
}

TEST_F(NotificationTest, RemovalByTokenOwnerAndName) {
  int other = 0;
  auto token = center.addObserver(this, "a", record("t"));
  center.addObserver(this, "a", record("owner-a"));
  center.addObserver(this, "b", record("owner-b"));
  center.addObserver(&other, "a", record("other"));

  // A token takes out a single registration: "owner-a" has the same owner and name and stays.
  center.removeObserver(token);
  center.post("a");
  EXPECT_EQ(seen, (std::vector<std::string>{"owner-a:a", "other:a"}));

  seen.clear();
  // Needs both owner and name to match, so this owner's "b" and the other owner's "a" remain.
  center.removeObserver(this, "a");
  center.post("a");
  center.post("b");
  EXPECT_EQ(seen, (std::vector<std::string>{"other:a", "owner-b:b"}));

  seen.clear();
  center.removeObserver(this);
  // Removing by owner left the other owner's observer in place; the reset clears that one.
  center.reset();
  center.post("a");
  center.post("b");
  EXPECT_TRUE(seen.empty());
}

TEST_F(NotificationTest, ObserverRemovedDuringDeliveryIsNotCalled) {
  NotificationCenter::Token second = 0;
  center.addObserver(this, "x", [&](const Notification&) {
    seen.push_back("first");
    // The token is read through the reference when the observer runs, after the assignment below
    // has filled it in.
    center.removeObserver(second);
    center.addObserver(this, "x", record("added-during"));
  });
  second = center.addObserver(this, "x", record("second"));
  center.post("x");
  EXPECT_EQ(seen, (std::vector<std::string>{"first"}));
  seen.clear();
  // This post runs the observer added during the first one, and adds another that again has to
  // wait. That is why "added-during" shows up once here.
  center.post("x");
  EXPECT_EQ(seen, (std::vector<std::string>{"first", "added-during:x"}));
}

TEST_F(NotificationTest, ObserversRunOnThePostingThread) {
  std::thread::id observedOn;
  center.addObserver(this, "n", [&](const Notification&) { observedOn = std::this_thread::get_id(); });
  RunLoopThread worker("poster");
  // Waits for the task to end, so the thread id can be read without a lock.
  worker.loop().perform([&] { center.post("n"); }, true);
  EXPECT_EQ(observedOn, worker.loop().threadId());
}

}  // namespace
}  // namespace lumo::platform
