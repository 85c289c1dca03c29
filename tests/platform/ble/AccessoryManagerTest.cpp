// The classic-radio stand-in: paired accessories announced, a session's writes and answers in
// order after the link time on the virtual clock, and what removal and a dropped link close.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "platform/ble/AccessoryManager.h"
#include "platform/core/Clock.h"
#include "support/LumoTest.h"

namespace lumo::platform::ble {
namespace {

using Calls = std::vector<std::string>;

std::string text(const Bytes& b) {
  return std::string(b.begin(), b.end());
}

// Answers every write with "re:" and the write.
class EchoAccessory : public SimAccessory {
 public:
  std::vector<std::string> protocolStrings() const override { return {"com.test.echo", "com.test.other"}; }
  void onSessionOpened() override { events.push_back("opened"); }
  void onSessionClosed() override { events.push_back("closed"); }
  void onReceive(const Bytes& data) override {
    events.push_back("got " + text(data));
    const std::string answer = "re:" + text(data);
    send(Bytes(answer.begin(), answer.end()));
  }
  Calls events;
};

class AccessoryTest : public testing::LumoTest {
 protected:
  void SetUp() override {
    LumoTest::SetUp();
    manager = AccessoryManager::shared();
    auto l = std::make_shared<AccessoryManager::Listener>();
    l->connected = [this](const std::string& n) { heard.push_back("connected " + n); };
    l->disconnected = [this](const std::string& n) { heard.push_back("disconnected " + n); };
    l->sessionOpened = [this](const std::string& n) { heard.push_back("session " + n); };
    l->sessionFailed = [this](const std::string& n) { heard.push_back("failed " + n); };
    l->received = [this](const std::string& n, const Bytes& d) { heard.push_back(n + ": " + text(d)); };
    manager->setListener(l);
    echo = std::make_shared<EchoAccessory>();
  }
  static void settle(double s = 0.1) { Clock::advance(seconds(s)); }
  Calls take() {
    Calls out;
    out.swap(heard);
    return out;
  }
  std::shared_ptr<AccessoryManager> manager;
  std::shared_ptr<EchoAccessory> echo;
  Calls heard;
};

TEST_F(AccessoryTest, SessionCarriesWritesAndAnswersInOrder) {
  ASSERT_TRUE(manager->add("E1", echo));
  EXPECT_TRUE(take().empty());  // announced after the link time
  settle();
  EXPECT_EQ(take(), Calls{"connected E1"});
  ASSERT_EQ(manager->connectedAccessories().size(), 1u);
  EXPECT_FALSE(manager->write("E1", {'x'}));  // no session yet
  ASSERT_TRUE(manager->openSession("E1", "com.test.other"));
  settle();
  EXPECT_EQ(take(), Calls{"session E1"});
  EXPECT_TRUE(manager->isSessionOpen("E1"));
  for (const char* w : {"a", "bb", "ccc"}) ASSERT_TRUE(manager->write("E1", Bytes(w, w + std::strlen(w))));
  settle();
  EXPECT_EQ(echo->events, (Calls{"opened", "got a", "got bb", "got ccc"}));
  settle();
  EXPECT_EQ(take(), (Calls{"E1: re:a", "E1: re:bb", "E1: re:ccc"}));
}

TEST_F(AccessoryTest, RefusalsAndWhatEndsASession) {
  const struct {
    const char* what;
    std::function<bool()> act;
  } refused[] = {
      {"no name", [&] { return manager->add("", echo); }},
      {"no accessory", [&] { return manager->add("E0", nullptr); }},
      {"unknown accessory", [&] { return manager->openSession("nobody", ""); }},
      {"protocol it does not speak", [&] { return manager->openSession("E1", "com.test.none"); }},
      {"removing one not there", [&] { return manager->remove("nobody"); }},
  };
  manager->add("E1", echo);
  settle();
  take();
  for (const auto& r : refused) EXPECT_FALSE(r.act()) << r.what;

  // A dropped link closes the session; the accessory is connected again, without a session.
  manager->openSession("E1", "");
  settle();
  manager->write("E1", {'q'});  // in flight when the link drops: lost
  ASSERT_TRUE(manager->dropLink("E1"));
  settle(0.5);
  EXPECT_EQ(take(), (Calls{"session E1", "disconnected E1", "connected E1"}));
  EXPECT_EQ(echo->events, (Calls{"opened", "closed"}));
  EXPECT_FALSE(manager->isSessionOpen("E1"));
  EXPECT_FALSE(echo->send({'z'}));

  // A session asked for just before the accessory goes away fails.
  manager->openSession("E1", "");
  manager->remove("E1");
  settle();
  EXPECT_EQ(take(), (Calls{"failed E1", "disconnected E1"}));
  EXPECT_TRUE(manager->connectedAccessories().empty());
}

}  // namespace
}  // namespace lumo::platform::ble
