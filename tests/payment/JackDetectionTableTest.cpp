// Every reader of the headset jack, every event a person meets on the jack's road up to the card
// read, at every moment of it: the table is generated (model × event × moment), not picked by hand.
// Models: the swipe reader, RuiYu, the Ovrin audio readers (types 1 to 3), the IC reader and the
// old-firmware EMV and keypad readers behind the jack (both chosen as the IC reader). Events: the
// reader pulled out; pulled out and plugged back; the reader silent; another row picked in the
// chooser (where the chooser is open). Moments: plugged (the jack's own detection of the reader
// used last, just started), detecting (its row picked in the chooser, under way), detected (the
// chooser closed), reading the card (a card read waiting at the reader).
//
// What each cell must show:
//  - a detection ends once: detected, or failed (a row's one alert "设备连接失败…", nothing on
//    screen for the jack's own detection), never detected once the reader is out of the jack;
//  - within its bound (the owner's, from the detection's start; pulled out: at once), and no
//    detection left under way after it;
//  - nothing after that for as long as the longest bound (no late alert, no late detection);
//  - afterwards the reader is found again: plugged back, its detection ends detected; left in the
//    chooser, its own row detects it.
// In process, on the virtual clock, with the real reader families and the simulated readers on the
// virtual jack; one test suite per model, so that CTest runs the models side by side.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "foundation/records/ModelRQOrder.h"
#include "foundation/services/AudioSessionHeadsetRoute.h"
#include "foundation/services/HeadsetAudioRoute.h"
#include "foundation/services/HeadsetListener.h"
#include "payment/POSAudioManager.h"
#include "payment/PaymentScreens.h"
#include "payment/RQPOSManager.h"
#include "payment/SelectPOSViewController.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/UI.h"
#include "sim/readers/ReaderFile.h"
#include "sim/readers/SimSwipeReader.h"
#include "sim/readers/integrated/SimEmvReader.h"
#include "sim/readers/legacy/SimDiviRod0Reader.h"
#include "sim/readers/legacy/SimRovAdari0Reader.h"
#include "sim/readers/ovrin/SimOvrinAudioReader.h"
#include "sim/readers/ruiyu/SimRuiYuReader.h"
#include "sim/sandbox/cards/NewReaderFile.h"
#include "support/AppTest.h"

namespace lumo {
namespace {

using namespace lumo::platform;

constexpr const char* kDetectFailed = "设备连接失败，请选择您所使用的设备类型后重试";

// A simulated reader on the virtual jack, whatever its family.
struct JackReader {
  std::function<void()> plug, unplug;
  std::function<void(bool)> silent;
};

struct Model {
  const char* label;
  const char* name;  // in the reader file
  int row;           // its row in the chooser's audio section
  int type;          // the reader type its detection reports
  int otherRow;      // a row of another family
};

const Model kModels[] = {
    {"Swipe", "swipe", 0, 4, 1},         {"RuiYu", "ruiyu", 1, 5, 0},       {"Ovrin1", "ovrin1", 2, 1, 4},
    {"Ovrin2", "ovrin2", 3, 2, 0},       {"Ovrin3", "ovrin3", 3, 3, 4},     {"Ic", "ic", 4, 6, 0},
    {"RovAdari0", "rovadari0", 4, 6, 0}, {"DiviRod0", "divirod0", 4, 6, 1},
};

enum class Event { Unplugged, PluggedBack, Silent, OtherRow };
enum class Moment { Plugged, Detecting, Detected, Reading };

const char* eventName(Event e) {
  switch (e) {
    case Event::Unplugged:
      return "Unplugged";
    case Event::PluggedBack:
      return "UnpluggedAndPluggedBack";
    case Event::Silent:
      return "Silent";
    case Event::OtherRow:
      return "AnotherRow";
  }
  return "";
}
const char* momentName(Moment m) {
  switch (m) {
    case Moment::Plugged:
      return "Plugged";
    case Moment::Detecting:
      return "Detecting";
    case Moment::Detected:
      return "Detected";
    case Moment::Reading:
      return "ReadingTheCard";
  }
  return "";
}

struct Cell {
  Model model;
  Event event;
  Moment moment;
};

void PrintTo(const Cell& c, std::ostream* os) {
  *os << c.model.label << " " << eventName(c.event) << " " << momentName(c.moment);
}

// The generated table: every event at every moment where it can happen (another row only while
// the chooser is open; a silent reader only while it is being detected: once detected, a silence
// is the card read's to end).
std::vector<Cell> cellsOf(const Model& model) {
  std::vector<Cell> cells;
  for (Event e : {Event::Unplugged, Event::PluggedBack, Event::Silent, Event::OtherRow})
    for (Moment m : {Moment::Plugged, Moment::Detecting, Moment::Detected, Moment::Reading}) {
      const bool chooserOpen = m == Moment::Plugged || m == Moment::Detecting;
      if ((e == Event::OtherRow || e == Event::Silent) && !chooserOpen) continue;
      cells.push_back({model, e, m});
    }
  return cells;
}

class JackDetectionTable : public testing::AppTest, public ::testing::WithParamInterface<Cell> {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    HeadsetAudioRoute::install(std::make_shared<AudioSessionHeadsetRoute>());
    registerPaymentScreens();
    window_ = UiDriver::showRoot(std::make_shared<ViewController>());
    auto order = ModelRQOrder::shareModelOrder();
    order->setOrderId(std::string("2015"));
    std::string error;
    file_ = sim::ReaderFile::parse(sandbox::newReaderFileJson(), &error);
    ASSERT_TRUE(file_) << error;
    ASSERT_NO_FATAL_FAILURE(makeReader(GetParam().model.name));
  }
  void TearDown() override {
    reader_.unplug();
    driver.runUntilIdle();
    holder_.reset();
    AppTest::TearDown();
  }

  void makeReader(const std::string& name) {
    std::string problem;
    if (name == "ic") {
      auto r = std::make_shared<sim::SimEmvReader>(*sim::SimEmvReader::identityFor("ic", &*file_));
      reader_ = {[r] { r->plugIntoJack(); }, [r] { r->unplugFromJack(); },
                 [r](bool on) { r->setSilent(on); }};
      holder_ = r;
      return;
    }
    if (name == "divirod0" || name == "rovadari0") {
      std::optional<sim::RovAdari0Identity> identity;
      if (name == "divirod0") {
        identity = sim::SimDiviRod0Reader::identityFrom(*file_->reader("divirod0"));
        if (identity) identity->name = "divirod0";
      } else {
        identity = sim::RovAdari0Identity::fromEntry(*file_->reader(name), &problem);
      }
      ASSERT_TRUE(identity) << problem;
      auto r = std::make_shared<sim::SimRovAdari0Reader>(*identity, file_->cards);
      reader_ = {[r] { r->plug(); }, [r] { r->unplug(); }, [r](bool on) { r->setSilent(on); }};
      holder_ = r;
      return;
    }
    const sim::ReaderEntry* entry = file_->reader(name);
    ASSERT_NE(entry, nullptr) << name;
    if (entry->family == sim::SimSwipeReader::kFamily) {
      auto identity = sim::SwipeReaderIdentity::fromEntry(*entry, &problem);
      ASSERT_TRUE(identity) << problem;
      auto r = std::make_shared<sim::SimSwipeReader>(*identity, file_->cards);
      reader_ = {[r] { r->plug(); }, [r] { r->unplug(); }, [r](bool on) { r->setSilent(on); }};
      holder_ = r;
    } else if (entry->family == sim::SimRuiYuReader::kFamily) {
      auto identity = sim::RuiYuReaderIdentity::fromEntry(*entry, &problem);
      ASSERT_TRUE(identity) << problem;
      auto r = std::make_shared<sim::SimRuiYuReader>(*identity, file_->cards);
      reader_ = {[r] { r->plug(); }, [r] { r->unplug(); },
                 [r](bool on) {
                   r->setFault(on ? sim::SimRuiYuReader::Fault::Silent : sim::SimRuiYuReader::Fault::None);
                 }};
      holder_ = r;
    } else {
      auto identity = sim::OvrinReaderIdentity::fromEntry(*entry, &problem);
      ASSERT_TRUE(identity) << problem;
      auto r = std::make_shared<sim::SimOvrinAudioReader>(*identity, file_->cards);
      reader_ = {[r] { r->plug(); }, [r] { r->unplug(); }, [r](bool on) { r->setSilent(on); }};
      holder_ = r;
    }
  }

  std::shared_ptr<RQPOSManager> facade() { return RQPOSManager::sharedRQPOSManager(); }
  std::shared_ptr<POSAudioManager> audio() { return POSAudioManager::sharedPOSAudioManager(); }
  bool chooserShown() {
    auto* presented = window_->rootViewController()->presentedViewController();
    auto* nav = dynamic_cast<NavigationController*>(presented);
    return nav && dynamic_cast<SelectPOSViewController*>(nav->topViewController());
  }
  // Every failure alert shown, those answered included.
  size_t failureAlerts() {
    size_t n = answered_;
    for (const auto& a : driver.alerts()) n += a.title == kDetectFailed;
    return n;
  }
  bool readerDetected() {
    const Model& m = GetParam().model;
    return audio()->detected() && audio()->currentPOSType() == m.type &&
           RQPOSManager::getUserPOSType() == m.type;
  }
  // Lets the virtual clock run, a tenth of a second at a time, until `done` (at most `seconds`).
  bool run(const std::function<bool()>& done, double seconds) {
    for (double t = 0; t < seconds; t += 0.1) {
      if (done()) return true;
      driver.advance(0.1);
      driver.runUntilIdle();
    }
    return done();
  }
  void wait(double seconds) {
    run([] { return false; }, seconds);
  }
  // A card read, which brings the chooser while nothing is detected.
  void read() {
    facade()->getCardData([this](const std::string& m, int s) { states_.emplace_back(m, s); },
                          [this](const std::string& d, const std::optional<std::string>&, bool ok) {
                            results_.push_back((ok ? "ok:" : "fail:") + d);
                          });
    driver.runUntilIdle();
  }
  double bound() const { return POSAudioManager::detectionBoundSeconds(GetParam().model.type); }
  // The reader's own row picked, and detected: the chooser closes.
  void pickTheReader() {
    while (driver.frontAlert()) {
      answered_ += driver.alerts().back().title == kDetectFailed;
      ASSERT_TRUE(driver.press("确定").ok);
      driver.runUntilIdle();
    }
    ASSERT_TRUE(driver.selectRow(1, GetParam().model.row).ok) << driver.screenText();
    ASSERT_TRUE(run([&] { return !audio()->detectionRunning(); }, bound() + 1)) << "still detecting";
    ASSERT_TRUE(readerDetected()) << driver.screenText();
    ASSERT_TRUE(run([&] { return !chooserShown(); }, 1));
  }

  // Brings the road to the cell's moment.
  void toTheMoment() {
    const Cell& c = GetParam();
    // The reader used last is this one: plugging it in starts its own detection.
    RQPOSManager::setUserPOSType(c.model.type);
    read();
    ASSERT_TRUE(chooserShown());
    reader_.plug();
    driver.runUntilIdle();
    ASSERT_TRUE(audio()->detectionRunning());
    // A reader that answers within a moment would answer before a silence that came later: it
    // goes silent as its detection starts.
    const auto silentNow = [&] {
      if (c.event == Event::Silent) reader_.silent(true);
    };
    if (c.moment == Moment::Plugged) {
      silentNow();
      return wait(0.3);
    }
    // The row picked at once: the jack's own detection is withdrawn for it.
    ASSERT_TRUE(driver.selectRow(1, c.model.row).ok) << driver.screenText();
    driver.runUntilIdle();
    if (c.moment == Moment::Detecting) {
      ASSERT_TRUE(audio()->detectionRunning());
      silentNow();
      return wait(0.3);
    }
    ASSERT_TRUE(run([&] { return !audio()->detectionRunning(); }, bound() + 1));
    ASSERT_TRUE(readerDetected()) << driver.screenText();
    ASSERT_TRUE(run([&] { return !chooserShown(); }, 1));
    if (c.moment == Moment::Reading) {
      read();
      wait(2);
      ASSERT_TRUE(audio()->hasPendingCardRead());
    }
  }

  // The jack's own detection of the reader used last, once it is plugged in: it ends within its
  // bound, detected, and the chooser closes (were it not, its row would find it).
  void foundAfterThePlug() {
    driver.runUntilIdle();
    ASSERT_TRUE(audio()->detectionRunning());
    ASSERT_TRUE(run([&] { return !audio()->detectionRunning(); }, bound() + 0.5)) << "never ends";
    // A reader plugged back is a fresh one: the jack's own detection finds it (the swipe reader
    // pulled out during a command once answered nothing after the plug, and only its row found it).
    EXPECT_TRUE(readerDetected()) << "the jack's own detection did not find the reader plugged back";
    if (!readerDetected()) {
      ASSERT_TRUE(chooserShown() || (read(), chooserShown())) << driver.screenText();
      ASSERT_NO_FATAL_FAILURE(pickTheReader());
    }
    EXPECT_TRUE(readerDetected()) << driver.screenText();
    EXPECT_TRUE(run([&] { return !chooserShown(); }, 1));
  }

  // Nothing more for as long as the longest bound: no late alert, no late detection.
  void nothingAfter(size_t alerts, bool detected) {
    wait(15);
    EXPECT_EQ(failureAlerts(), alerts) << driver.screenText();
    EXPECT_EQ(readerDetected(), detected);
    EXPECT_FALSE(audio()->detectionRunning());
  }

  std::optional<sim::ReaderFile> file_;
  JackReader reader_;
  std::shared_ptr<void> holder_;
  std::shared_ptr<Window> window_;
  std::vector<std::pair<std::string, int>> states_;
  std::vector<std::string> results_;
  size_t answered_ = 0;
};

TEST_P(JackDetectionTable, EndsOnceWithinItsBoundAndFindsTheReaderAfterwards) {
  const Cell& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(toTheMoment());
  const bool chooserOpen = c.moment == Moment::Plugged || c.moment == Moment::Detecting;
  const size_t rowAlert = c.moment == Moment::Detecting ? 1 : 0;
  switch (c.event) {
    case Event::Unplugged:
    case Event::PluggedBack: {
      reader_.unplug();
      driver.runUntilIdle();
      // Pulled out: whatever ran ends at once, never as detected.
      EXPECT_FALSE(audio()->detectionRunning());
      EXPECT_FALSE(audio()->detected());
      EXPECT_EQ(failureAlerts(), rowAlert) << driver.screenText();
      // A detection's failure leaves the chooser open; with none under way it closes.
      EXPECT_EQ(chooserShown(), chooserOpen) << driver.screenText();
      if (c.moment == Moment::Plugged) {
        EXPECT_TRUE(RQPOSManager::jackDetectionPulledOut());
      }
      if (c.moment == Moment::Reading) {
        ASSERT_EQ(states_.size() > 0 ? states_.back().second : 0, 2);
        EXPECT_TRUE(results_.empty());
      }
      if (c.event == Event::Unplugged) {
        ASSERT_NO_FATAL_FAILURE(nothingAfter(rowAlert, false));
        if (!chooserOpen) return;
        // Plugged in again later: the jack's own detection ends within its bound, and the reader
        // is found (by it, or from its row).
        reader_.plug();
        ASSERT_NO_FATAL_FAILURE(foundAfterThePlug());
        return;
      }
      wait(0.5);
      reader_.plug();
      ASSERT_NO_FATAL_FAILURE(foundAfterThePlug());
      ASSERT_NO_FATAL_FAILURE(nothingAfter(failureAlerts(), true));
      return;
    }
    case Event::Silent: {
      // The detection fails within its bound: the row's one alert, nothing for the jack's own.
      ASSERT_TRUE(run([&] { return !audio()->detectionRunning(); }, bound() + 0.5)) << "never ends";
      EXPECT_FALSE(audio()->detected());
      EXPECT_EQ(failureAlerts(), rowAlert) << driver.screenText();
      EXPECT_TRUE(chooserShown());
      ASSERT_NO_FATAL_FAILURE(nothingAfter(rowAlert, false));
      reader_.silent(false);
      ASSERT_NO_FATAL_FAILURE(pickTheReader());
      return;
    }
    case Event::OtherRow: {
      ASSERT_TRUE(driver.selectRow(1, c.model.otherRow).ok) << driver.screenText();
      driver.runUntilIdle();
      // The detection under way is withdrawn without a word; the other row's fails once.
      EXPECT_EQ(failureAlerts(), 0u);
      ASSERT_TRUE(run([&] { return !audio()->detectionRunning(); }, bound() + 1)) << "never ends";
      EXPECT_EQ(failureAlerts(), 1u) << driver.screenText();
      EXPECT_TRUE(chooserShown());
      ASSERT_NO_FATAL_FAILURE(nothingAfter(1, false));
      ASSERT_NO_FATAL_FAILURE(pickTheReader());
      EXPECT_EQ(failureAlerts(), 1u);
      return;
    }
  }
}

std::string cellName(const ::testing::TestParamInfo<Cell>& info) {
  return std::string(eventName(info.param.event)) + "At" + momentName(info.param.moment);
}

INSTANTIATE_TEST_SUITE_P(Swipe, JackDetectionTable, ::testing::ValuesIn(cellsOf(kModels[0])), cellName);
INSTANTIATE_TEST_SUITE_P(RuiYu, JackDetectionTable, ::testing::ValuesIn(cellsOf(kModels[1])), cellName);
INSTANTIATE_TEST_SUITE_P(Ovrin1, JackDetectionTable, ::testing::ValuesIn(cellsOf(kModels[2])), cellName);
INSTANTIATE_TEST_SUITE_P(Ovrin2, JackDetectionTable, ::testing::ValuesIn(cellsOf(kModels[3])), cellName);
INSTANTIATE_TEST_SUITE_P(Ovrin3, JackDetectionTable, ::testing::ValuesIn(cellsOf(kModels[4])), cellName);
INSTANTIATE_TEST_SUITE_P(Ic, JackDetectionTable, ::testing::ValuesIn(cellsOf(kModels[5])), cellName);
INSTANTIATE_TEST_SUITE_P(RovAdari0, JackDetectionTable, ::testing::ValuesIn(cellsOf(kModels[6])), cellName);
INSTANTIATE_TEST_SUITE_P(DiviRod0, JackDetectionTable, ::testing::ValuesIn(cellsOf(kModels[7])), cellName);

}  // namespace
}  // namespace lumo
