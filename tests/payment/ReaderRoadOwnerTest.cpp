// The one owner of a detected reader's road, on the virtual clock: a generated table of every
// event at every moment for every model (scripted adapters in the real reader managers, each
// reporting its lost link as its family does; the order screen's road stood in for past the card
// read). Each cell: the one outcome the road's rule gives (the read ends once with its words, or
// the road ends once before its pay request leaves, or nothing is told), never two, no PIN screen
// left up, the reader forgotten once lost, and the next read of a reader detected again ends once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/records/ModelRQOrder.h"
#include "foundation/services/HeadsetAudioRoute.h"
#include "payment/PasswordInputViewController.h"
#include "payment/PaymentScreens.h"
#include "payment/RQPOSManager.h"
#include "payment/ReaderRoadOwner.h"
#include "platform/core/Clock.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/UI.h"
#include "readers/adapter/ReaderAdapters.h"
#include "support/AppTest.h"
#include "support/ScriptedReaderAdapter.h"
#include "tests/payment/ReaderManagerFixture.h"

namespace lumo::readroad {
namespace {

using namespace lumo::platform;
using testing::ScriptedReaderAdapter;
using Moment = ReaderRoadOwner::Moment;
using Event = ReaderRoadOwner::Event;

struct Model {
  const char* label;
  int posType;
  bool jack;
  bool pinOnPhone;
  // The words the family's read ends with when its link is lost (nullptr: the family's read hears
  // nothing of it), and how long after the loss they come.
  const char* lostWords;
  double wordsAfter;
};

const Model kModels[] = {
    {"swipe", 4, true, true, nullptr, 0},
    {"RuiYu", 5, true, true, nullptr, 0},
    {"Ovrin1", 1, true, true, nullptr, 0},
    {"Ovrin2", 2, true, false, nullptr, 0},
    {"IC", 6, true, true, nullptr, 0},
    {"R70", 25, false, false, "设备未连接", 0.05},
    {"ZF200", 23, false, false, "设备已断开", 0},
    {"OvrinBt", 24, false, false, "设备已断开", 0},
    {"M360", 21, false, false, "设备已断开", 0},
    {"M188", 22, false, true, "设备已断开", 0},
    // A family whose read hears nothing of its lost link: the owner's grace ends it.
    {"deaf", 21, false, false, nullptr, 0},
};

// The order screen's road past the card read.
class StandInRoad : public ReaderRoadOwner::Road {
 public:
  Moment at = Moment::NoReader;
  std::vector<std::string> ended;
  Moment roadMoment() const override { return at; }
  void endBeforeSending(const std::string& text) override {
    ended.push_back(text);
    at = Moment::NoReader;
  }
};

// What the person is told at `m` when `e` comes, by the road's rule (README, "What a person sees").
// Empty: nothing.
std::string toldAt(const Model& model, Moment m, Event e) {
  const bool lost = e == Event::LinkLost || e == Event::JackUnplugged;
  const char* lostText = e == Event::JackUnplugged ? "已取消" : "设备已断开";
  switch (m) {
    case Moment::CardRead:
      if (e == Event::Cancel) return "已取消";
      if (!lost) return {};
      return e == Event::LinkLost && model.lostWords ? model.lostWords : lostText;
    case Moment::PinOnPhone:
      if (e == Event::Cancel) return "已取消";
      return lost ? lostText : "";
    case Moment::Signing:
      return lost ? lostText : "";
    default:
      return {};
  }
}

class ReaderRoadOwnerTest : public testing::ReaderManagerFixture {
 protected:
  void TearDown() override {
    ReaderRoadOwner::shared().setRoad({});
    ReaderManagerFixture::TearDown();
  }
  static std::shared_ptr<RQPOSManager> facade() { return RQPOSManager::sharedRQPOSManager(); }
  void run(double seconds) {
    for (int i = 0; i < seconds * 20; ++i) Clock::advance(millis(50));
    driver.runUntilIdle();
  }
  // Closes every alert up, front first.
  void closeAlerts() {
    for (int i = 0; i < 10 && !driver.alerts().empty(); ++i) {
      const auto front = driver.alerts().back();
      if (front.buttons.empty() || !driver.press(front.buttons.front()).ok) break;
      driver.runUntilIdle();
    }
  }

  std::shared_ptr<ScriptedReaderAdapter> detect(const Model& m) {
    ReaderAdapters::reset();
    auto adapter = ScriptedReaderAdapter::install(m.posType);
    if (m.jack) route->plug();
    int got = -1;
    facade()->startDetect(m.posType, [&](int d) { got = d; });
    driver.runUntilIdle();
    EXPECT_EQ(got, m.posType);
    return adapter;
  }
  bool pinScreenUp() {
    auto* nav = dynamic_cast<NavigationController*>(window->rootViewController()->presentedViewController());
    return nav && nav->topViewController() &&
           nav->topViewController()->className() == "PasswordInputViewController";
  }
};

TEST_F(ReaderRoadOwnerTest, EveryEventAtEveryMomentOfEveryModelHasOneOutcome) {
  const Moment moments[] = {Moment::Idle,     Moment::CardRead,   Moment::PinOnPhone, Moment::Signing,
                            Moment::InFlight, Moment::Completing, Moment::Slip};
  for (const Model& m : kModels) {
    std::vector<Event> events{m.jack ? Event::JackUnplugged : Event::LinkLost, Event::Cancel, Event::Reply};
    if (!m.jack) events.push_back(Event::BluetoothOn);
    for (Moment at : moments) {
      if (at == Moment::PinOnPhone && !m.pinOnPhone) continue;
      for (Event e : events) {
        SCOPED_TRACE(std::string(m.label) + ": " + ReaderRoadOwner::nameOf(e) + " at " +
                     ReaderRoadOwner::nameOf(at));
        auto adapter = detect(m);
        auto road = std::make_shared<StandInRoad>();
        ReaderRoadOwner::shared().setRoad(road);
        struct Heard {
          std::vector<std::string> ends;
          int results = 0;
        } heard;
        bool reading = false;
        if (at == Moment::CardRead || at == Moment::PinOnPhone) {
          adapter->onGetCardData = [&](ScriptedReaderAdapter& a) {
            a.waitForCard();
            if (at == Moment::PinOnPhone) a.cardRead("FF0011");
          };
          facade()->getCardData(
              [&](const std::string& text, int state) {
                if (state == 2) heard.ends.push_back(text);
              },
              [&](const std::string& text, const std::optional<std::string>&, bool ok) {
                ++heard.results;
                if (!ok) heard.ends.push_back(text);
              });
          driver.runUntilIdle();
          reading = true;
        } else {
          road->at = at;
        }
        ASSERT_EQ(ReaderRoadOwner::shared().moment(), at);
        ASSERT_EQ(pinScreenUp(), at == Moment::PinOnPhone);
        closeAlerts();

        switch (e) {
          case Event::LinkLost:
            // As the family reports it: its read's own end (if it has words), then the lost serial.
            if (reading && at == Moment::CardRead && m.lostWords && m.wordsAfter == 0)
              adapter->didPOSStateTypeChange(2, m.lostWords);
            adapter->didGetKsnFaield("设备已断开");
            if (reading && at == Moment::CardRead && m.lostWords && m.wordsAfter > 0) {
              run(m.wordsAfter);
              adapter->didPOSStateTypeChange(2, m.lostWords);
            }
            break;
          case Event::JackUnplugged:
            route->unplug();
            break;
          case Event::BluetoothOn:
            ReaderRoadOwner::shared().told(Event::BluetoothOn);
            break;
          case Event::Cancel:
            if (reading)
              facade()->cancelSwipeAction();
            else
              ReaderRoadOwner::shared().told(Event::Cancel);
            break;
          case Event::Reply:
            ReaderRoadOwner::shared().told(Event::Reply);
            break;
        }
        run(ReaderRoadOwner::kFamilyGraceSeconds + 1);

        const std::string told = toldAt(m, at, e);
        std::vector<std::string> tellings = heard.ends;
        tellings.insert(tellings.end(), road->ended.begin(), road->ended.end());
        for (const auto& alert : driver.alerts()) tellings.push_back(alert.title);
        if (told.empty())
          EXPECT_TRUE(tellings.empty()) << ::testing::PrintToString(tellings);
        else
          EXPECT_EQ(tellings, std::vector<std::string>{told});
        EXPECT_LE(heard.results, 1);
        // The PIN screen goes with the read it served, and stays while the read goes on.
        EXPECT_EQ(pinScreenUp(), at == Moment::PinOnPhone && told.empty());
        const bool lost = e == Event::LinkLost || e == Event::JackUnplugged;
        if (lost) {
          EXPECT_FALSE(facade()->detected());
        }
        // A read that went on (nothing ended it) is left to the next one.
        if (reading && heard.ends.empty()) facade()->cancelSwipeAction();
        ReaderRoadOwner::shared().setRoad({});
        if (m.jack) route->unplug();
        driver.runUntilIdle();

        // The next payment: the reader detected again reads once.
        auto again = detect(m);
        again->onGetCardData = [](ScriptedReaderAdapter& a) { a.cardRead("FF0022", "000000"); };
        std::vector<std::string> results;
        facade()->getCardData([](const std::string&, int) {},
                              [&](const std::string& d, const std::optional<std::string>&, bool ok) {
                                results.push_back(ok ? d : "fail:" + d);
                              });
        run(0.1);
        EXPECT_EQ(results, std::vector<std::string>{"FF0022"});
        if (m.jack) route->unplug();
        driver.runUntilIdle();
        closeAlerts();
      }
    }
  }
}

// The families' own lost-link alerts give way to the road of a detected reader: none over the
// outcome, none over nothing; a reader never detected (a connect that failed) keeps its own.
TEST_F(ReaderRoadOwnerTest, AFamilysOwnLostLinkAlertGivesWayToTheRoadOfADetectedReader) {
  auto adapter = detect(kModels[6]);  // ZF200
  EXPECT_TRUE(AudioBaseManager::roadTellsLoss(23));
  EXPECT_FALSE(AudioBaseManager::roadTellsLoss(25));
  adapter->didGetKsnFaield("设备已断开");
  driver.runUntilIdle();
  // Lost, and no detection since: the same loss's later reports still belong to the road.
  EXPECT_FALSE(facade()->detected());
  EXPECT_TRUE(AudioBaseManager::roadTellsLoss(23));
  // A new detection that fails: its reader was never the road's.
  adapter->serialAnswer = ScriptedReaderAdapter::SerialAnswer::Failure;
  facade()->startDetect(23, [](int) {});
  driver.runUntilIdle();
  EXPECT_FALSE(AudioBaseManager::roadTellsLoss(23));
}

}  // namespace
}  // namespace lumo::readroad
