// The reader manager facade and the audio-jack and Bluetooth managers driving scripted adapters:
// detection and the stored reader type, the transaction serial, the failure table of the managers,
// the PIN typed on the phone, cancelling and unplugging, reports from reader threads, printing
// and the Bluetooth scan.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "foundation/records/ModelRQOrder.h"
#include "foundation/records/TransLogo.h"
#include "foundation/services/HeadsetAudioRoute.h"
#include "payment/BluetoothPower.h"
#include "payment/POSAudioManager.h"
#include "payment/POSBTManager.h"
#include "payment/PaymentScreens.h"
#include "payment/RQPOSManager.h"
#include "payment/SelectPOSViewController.h"
#include "platform/core/RunLoop.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/UI.h"
#include "readers/adapter/ReaderAdapters.h"
#include "support/AppTest.h"
#include "support/ScriptedReaderAdapter.h"
#include "tests/payment/ReaderManagerFixture.h"

namespace lumo {
namespace {

using namespace lumo::platform;
using testing::ScriptedReaderAdapter;

// What a read's two callbacks heard.
struct ReadLog {
  // Message and state code are kept in the order heard, so comparing the whole vector also catches
  // a report that came twice. In the tests below code 1 comes with "请刷卡" and code 2 with the text
  // of a read that has ended.
  std::vector<std::pair<std::string, int>> states;
  std::vector<std::string> results;  // "ok:DATA:PIN" or "fail:MESSAGE"
  POSBaseManager::StatesCallback onState() {
    // The callback keeps a bare pointer to this log, so the log must stay where it is and outlive
    // any read that may still report to it.
    return [this](const std::string& m, int s) { states.emplace_back(m, s); };
  }
  POSBaseManager::CardDataCallback onData() {
    return [this](const std::string& d, const std::optional<std::string>& pin, bool ok) {
      // A missing PIN is written as "-", which keeps it apart from an empty one. Data "FF0011"
      // with PIN "000000" becomes "ok:FF0011:000000"; a failure drops the PIN and keeps the
      // message.
      results.push_back(ok ? "ok:" + d + ":" + pin.value_or("-") : "fail:" + d);
    };
  }
  POSBaseManager::CardNumberCallback onNumber() {
    // The flag means the opposite of the one in onData: here true is a failure, there true is a
    // success.
    return [this](const std::string& n, bool failed) { results.push_back((failed ? "fail:" : "ok:") + n); };
  }
};

// Adds the steps most tests begin with and two probes of the screen to the shared set-up.
// Detection results arrive through callbacks, screens are read from the window, and the test
// driver runs the main loop.
class ReaderManagerTest : public testing::ReaderManagerFixture {
 protected:
  // Asking for the facade is a step in itself: tests that call it without using the result do so
  // to start its handling of the jack.
  std::shared_ptr<RQPOSManager> facade() { return RQPOSManager::sharedRQPOSManager(); }
  // A reader of `code` in the jack, detected.
  std::shared_ptr<ScriptedReaderAdapter> detected(int code) {
    // The adapter is registered and the jack filled before detection starts. With an empty jack
    // the detection would stay pending, and without an adapter it would end with 0.
    auto adapter = ScriptedReaderAdapter::install(code);
    route->plug();
    // -1 means the callback has not run yet, which 0 could not say because 0 is the answer of a
    // failed detection.
    int got = -1;
    facade()->startDetect(code, [&](int d) { got = d; });
    driver.runUntilIdle();
    // EXPECT is used because the fatal ASSERT macros need a function returning void, and this one
    // returns the adapter. A failed detection is recorded, but the test body still runs.
    EXPECT_EQ(got, code);
    return adapter;
  }
  // The chooser counts as shown only when the root screen presents a navigation controller with
  // the chooser on top. With nothing presented the cast of a null pointer gives null, so the
  // answer is false.
  bool chooserShown() {
    auto* presented = window->rootViewController()->presentedViewController();
    auto* nav = dynamic_cast<NavigationController*>(presented);
    return nav && dynamic_cast<SelectPOSViewController*>(nav->topViewController());
  }
  // Lists the driver's alerts in its order, as "title/message", or as the bare title when the
  // message is empty.
  std::vector<std::string> alertTitles() {
    std::vector<std::string> out;
    for (auto& a : driver.alerts()) out.push_back(a.title + (a.message.empty() ? "" : "/" + a.message));
    return out;
  }
};

// ---------------------------------------------------------------------------------------------
// Facade: serials and the stored reader type

TEST_F(ReaderManagerTest, TransactionSerialsCountUpZeroPaddedAndNeverWrap) {
  // Six digits are the least width, not a limit: 41 gives "000042", while 999999 gives the seven
  // digits of "1000000" instead of starting over. No stored value counts as zero.
  struct Case {
    std::optional<int64_t> stored;
    const char* next;
  } cases[] = {{std::nullopt, "000001"}, {41, "000042"}, {999998, "999999"}, {999999, "1000000"}};
  // The cases share one process, so serials reserved for an earlier case must give way once the
  // stored counter is changed. After the first case hands out 1, storing 41 has to give 42 and not
  // 2.
  for (const auto& c : cases) {
    auto& defaults = UserDefaults::standard();
    if (c.stored)
      defaults.set("Trans_Logo", *c.stored);
    else
      defaults.remove("Trans_Logo");
    EXPECT_EQ(RQPOSManager::getTransLogo(), c.next);
    // The stored counter covers the serial handed out (serials are reserved in blocks).
    EXPECT_GE(defaults.integer("Trans_Logo"), std::stoll(c.next));
    // The counter may run ahead of the serial, but by less than two blocks. After a stored 41 it
    // must lie between 42 and 41 + 2 * kBlock.
    EXPECT_LT(defaults.integer("Trans_Logo"), std::stoll(c.next) + 2 * TransLogo::kBlock);
  }
}

TEST_F(ReaderManagerTest, SerialsTakenAtOnceOnSeveralThreadsAreAllDifferent) {
  // The vector gets its four elements before the threads start, so the references they hold stay
  // valid. Each thread fills its own element, which leaves the serial source as the only thing
  // they share.
  std::vector<std::vector<std::string>> taken(4);
  std::vector<std::thread> threads;
  for (auto& mine : taken)
    threads.emplace_back([&mine] {
      for (int i = 0; i < 25; ++i) mine.push_back(RQPOSManager::getTransLogo());
    });
  for (auto& t : threads) t.join();
  std::set<std::string> all;
  for (auto& mine : taken) all.insert(mine.begin(), mine.end());
  // A set drops duplicates, so four threads with 25 serials each reach 100 entries only if no
  // serial was given twice.
  EXPECT_EQ(all.size(), 100u);
  EXPECT_GE(UserDefaults::standard().integer("Trans_Logo"), 100);
}

TEST_F(ReaderManagerTest, DetectionStoresTheCodeTheReaderReports) {
  auto ovrin = ScriptedReaderAdapter::install(2);
  ovrin->reportedType = 3;  // the extended-mode reader turns out to have a printer
  route->plug();
  int got = -1;
  facade()->startDetect(2, [&](int d) { got = d; });
  EXPECT_EQ(got, 3);
  // Code 2 is asked for its serial with getExtKsn, where the other audio tests here count getKsn.
  EXPECT_EQ(ovrin->count("getExtKsn"), 1u);
  // Both the stored type and the current type follow the reader's own report of 3, not the 2 that
  // was asked for.
  EXPECT_EQ(RQPOSManager::getUserPOSType(), 3);
  EXPECT_EQ(facade()->currentPOSType(), 3);
}

// The detected type is on disk without waiting for the defaults' collecting time (made long here),
// and without the detection waiting for the disk: the writer thread writes it at once.
TEST_F(ReaderManagerTest, TheDetectedTypeGoesToDiskAtOnce) {
  // The delay is far longer than the five seconds waited below, so a write seen in that time
  // cannot be the ordinary delayed one.
  UserDefaults::standard().setWriteDelay(std::chrono::seconds(30));
  auto reader = ScriptedReaderAdapter::install(6);
  route->plug();
  int got = -1;
  facade()->startDetect(6, [&](int d) { got = d; });
  ASSERT_EQ(got, 6);
  // Taken after the detection, so the count includes its change to the stored type. The write is
  // done once the writer's own count has caught up with this one.
  const uint64_t changes = UserDefaults::standard().changes();
  // The writer is a thread of its own on the real clock: its write is waited for, within bounds.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // The loop ends on the write or on the deadline without telling which; the check after it
  // decides the result.
  while (UserDefaults::standard().writtenChanges() < changes && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_GE(UserDefaults::standard().writtenChanges(), changes);
}

TEST_F(ReaderManagerTest, FailedDetectionKeepsTheStoredTypeAndLeavesNoReader) {
  // A type is stored first so that a failed detection that overwrote it with its 0 would be
  // noticed.
  RQPOSManager::setUserPOSType(4);
  auto reader = ScriptedReaderAdapter::install(4);
  reader->serialAnswer = ScriptedReaderAdapter::SerialAnswer::Failure;
  route->plug();
  driver.runUntilIdle();
  int got = -1;
  facade()->startDetect(4, [&](int d) { got = d; });
  EXPECT_EQ(got, 0);
  EXPECT_EQ(RQPOSManager::getUserPOSType(), 4);
  EXPECT_EQ(facade()->currentPOSType(), 0);
}

TEST_F(ReaderManagerTest, ACodeWithoutAdapterFailsDetectionAtOnce) {
  route->plug();
  int got = -1;
  facade()->startDetect(5, [&](int d) { got = d; });
  // The run loop has not been driven since the request, so the failure came from within the call
  // itself.
  EXPECT_EQ(got, 0);
  // Unknown audio codes are asked as the IC-card reader, which has no adapter either.
  got = -1;
  facade()->startDetect(9, [&](int d) { got = d; });
  EXPECT_EQ(got, 0);
}

TEST_F(ReaderManagerTest, CodesWithoutAnAdapterOfTheirOwnAreDetectedAsTheICCardReader) {
  auto ic = ScriptedReaderAdapter::install(6);
  route->plug();
  // The jack stays filled through the loop, so the second and third codes are asked while 6 is
  // already the detected type, and they must still answer 6.
  for (int code : {0, 7, 20}) {
    int got = -1;
    facade()->startDetect(code, [&](int d) { got = d; });
    EXPECT_EQ(got, 6) << code;
  }
  EXPECT_EQ(RQPOSManager::getUserPOSType(), 6);
}

TEST_F(ReaderManagerTest, PluggingInDetectsTheStoredAudioReaderOrTheDefault) {
  // Nothing stored and a stored 25 both lead to code 6, while a stored 4 is asked as it is. Only
  // the expected adapter is registered in each case, so asking another code would leave its count
  // at zero.
  struct Case {
    std::optional<int> stored;
    int detects;
  } cases[] = {{std::nullopt, 6}, {25, 6}, {4, 4}};
  for (const auto& c : cases) {
    ReaderAdapters::reset();
    auto reader = ScriptedReaderAdapter::install(c.detects);
    if (c.stored)
      RQPOSManager::setUserPOSType(*c.stored);
    else
      UserDefaults::standard().remove("POS_Type");
    // The facade has to exist before the plug event, as it is what starts the detection.
    facade();
    route->plug();
    driver.runUntilIdle();
    // Exactly one request: plugging in must not start a second detection of the same reader.
    EXPECT_EQ(reader->count("getKsn"), 1u) << c.detects;
    EXPECT_EQ(RQPOSManager::getUserPOSType(), c.detects);
    // Emptying the jack gives the next case a real plug event to react to.
    route->unplug();
    driver.runUntilIdle();
  }
}

TEST_F(ReaderManagerTest, AReaderAlreadyInTheJackIsDetectedWhenTheFacadeStarts) {
  auto ic = ScriptedReaderAdapter::install(6);
  route->plug();
  facade();
  // Nothing drives the run loop here, so the facade looked at the jack while it was being created
  // and did not wait for an event.
  EXPECT_EQ(ic->count("getKsn"), 1u);
  EXPECT_EQ(RQPOSManager::getUserPOSType(), 6);
}

TEST_F(ReaderManagerTest, HeadsetEventsAreIgnoredWhileABluetoothReaderIsLinked) {
  for (int code : {21, 24}) {
    ReaderAdapters::reset();
    auto bt = ScriptedReaderAdapter::install(code);
    // The audio adapter is registered for both codes. Without it a count of zero would not show
    // that the plug event was ignored.
    auto audio = ScriptedReaderAdapter::install(6);
    int got = -1;
    facade()->startDetect(code, [&](int d) { got = d; });
    ASSERT_EQ(got, code);
    route->plug();
    driver.runUntilIdle();
    // 24 never counts as linked: its plug event detects the audio reader.
    EXPECT_EQ(audio->count("getKsn"), code == 24 ? 1u : 0u) << code;
    route->unplug();
    driver.runUntilIdle();
  }
}

// ---------------------------------------------------------------------------------------------
// The managers' failure table

TEST_F(ReaderManagerTest, LinkDownShowsItsAlertAndKeepsTheDetectionPending) {
  ScriptedReaderAdapter::install(4);
  ScriptedReaderAdapter::install(21);
  int got = -1;
  facade()->startDetect(4, [&](int d) { got = d; });  // nothing in the jack
  // The callback was not called with a failure: an empty jack leaves the request waiting, and the
  // alert tells the person what to do.
  EXPECT_EQ(got, -1);
  EXPECT_TRUE(POSAudioManager::sharedPOSAudioManager()->hasPendingDetection());
  BluetoothPower::setOn(false);
  facade()->startDetect(21, [&](int d) { got = d; });
  EXPECT_EQ(got, -1);
  POSBTManager::sharedPOSBLManager()->scanBtDevice(21, [](const auto&) {});
  // One alert for each of the three calls, in order: the audio detection, the Bluetooth detection
  // and the scan. The scan checks the Bluetooth switch for itself.
  EXPECT_EQ(alertTitles(), (std::vector<std::string>{"请插入设备", "请开启蓝牙开关", "请开启蓝牙开关"}));
}

TEST_F(ReaderManagerTest, AReadBeforeAnyDetectionShowsTheChooserAndDropsTheRequest) {
  ScriptedReaderAdapter::install(4);
  ReadLog log;
  bool callbacksGone = false;
  // The deleter runs when the last copy of the pointer goes away. One copy sits inside the state
  // callback, so the flag shows whether the manager let go of that callback or kept the read for
  // later.
  auto sentinel = std::shared_ptr<int>(new int, [&](int* p) {
    delete p;
    callbacksGone = true;
  });
  facade()->getCardData([&log, sentinel](const std::string& m, int s) { log.onState()(m, s); }, log.onData());
  // The test's own copy has to go first, or the deleter could not run even after the manager
  // dropped the callback.
  sentinel.reset();
  EXPECT_TRUE(chooserShown());
  EXPECT_TRUE(callbacksGone);
  EXPECT_TRUE(log.states.empty());
  EXPECT_TRUE(log.results.empty());
}

TEST_F(ReaderManagerTest, SerialFailuresAnswerTheOperationThatAsked) {
  auto reader = detected(4);
  // The failure is scripted only after detection has succeeded, so it hits the serial request and
  // not the detection.
  reader->serialAnswer = ScriptedReaderAdapter::SerialAnswer::Failure;
  std::vector<std::string> serial;
  facade()->getPsamNumber(
      [&](const std::string& s, bool failed) { serial.push_back(s + (failed ? "!" : "")); });
  EXPECT_EQ(serial, std::vector<std::string>{"PSAM卡号获取失败!"});  // not the adapter's own text
  reader->serialAnswer = ScriptedReaderAdapter::SerialAnswer::Serial;
  facade()->startDetect(4, [](int) {});
  facade()->getPsamNumber(
      [&](const std::string& s, bool failed) { serial.push_back(s + (failed ? "!" : "")); });
  EXPECT_EQ(serial.back(), reader->serial);
}

TEST_F(ReaderManagerTest, ReadsEndWithTheReadersFailureText) {
  auto reader = detected(4);
  ReadLog log;
  // The reader reports success here; it is the manager that turns the short number into a failure.
  reader->onGetCardNo = [](ScriptedReaderAdapter& a) { a.didGetCardNo("62226001"); };  // 8 characters
  facade()->getCardNumber(log.onState(), log.onNumber());
  reader->onGetCardData = [](ScriptedReaderAdapter& a) { a.didGetCardDataFaield("刷卡失败"); };
  facade()->getCardData(log.onState(), log.onData());
  // The two failures get their text from different places: a number that is too short gets the
  // manager's fixed message, a failed card read passes on the reader's own words.
  EXPECT_EQ(log.results, (std::vector<std::string>{"fail:获取卡号失败，请重试", "fail:刷卡失败"}));
}

// The other side of the limit checked above: eight characters fail, nine are accepted.
TEST_F(ReaderManagerTest, ACardNumberOfNineCharactersIsRead) {
  auto reader = detected(4);
  ReadLog log;
  reader->onGetCardNo = [](ScriptedReaderAdapter& a) { a.didGetCardNo("622260011"); };
  facade()->getCardNumber(log.onState(), log.onNumber());
  EXPECT_EQ(log.results, std::vector<std::string>{"ok:622260011"});
}

// A reader that reports a type no adapter serves: reads end at once, asking the person to reconnect.
TEST_F(ReaderManagerTest, ReadsOnATypeWithoutAdapterEndAtOnce) {
  struct Case {
    const char* name;
    std::function<void(RQPOSManager&, ReadLog&)> read;
  } cases[] = {
      {"card number", [](RQPOSManager& f, ReadLog& log) { f.getCardNumber(log.onState(), log.onNumber()); }},
      {"card data", [](RQPOSManager& f, ReadLog& log) { f.getCardData(log.onState(), log.onData()); }},
  };
  auto reader = ScriptedReaderAdapter::install(6);
  // The adapter is registered under 6 but reports 9, so the manager ends up with a current type
  // for which no adapter can be found.
  reader->reportedType = 9;
  route->plug();
  facade()->startDetect(6, [](int) {});
  driver.runUntilIdle();
  ASSERT_EQ(POSAudioManager::sharedPOSAudioManager()->currentPOSType(), 9);
  for (const auto& c : cases) {
    ReadLog log;
    c.read(*facade(), log);
    EXPECT_EQ(log.results, std::vector<std::string>{"fail:请重新连接刷卡器"}) << c.name;
    EXPECT_TRUE(log.states.empty()) << c.name;
  }
  // The reads must not fall back to the adapter that did the detection, although it is still
  // registered.
  EXPECT_EQ(reader->count("getCardNo") + reader->count("getCardData"), 0u);
}

TEST_F(ReaderManagerTest, ReaderWithoutPinGetsItTypedOnThePhoneAndKeypadReadersDoNot) {
  auto reader = detected(4);
  ReadLog log;
  reader->onGetCardData = [](ScriptedReaderAdapter& a) { a.cardRead("FF0011", "000000"); };
  facade()->getCardData(log.onState(), log.onData());
  EXPECT_EQ(log.results, std::vector<std::string>{"ok:FF0011:000000"});
  // The reader delivered a PIN with the card, so no entry screen may appear on the phone.
  EXPECT_EQ(window->rootViewController()->presentedViewController(), nullptr);

  // Without a PIN the result is held back until one is typed. The card data "FF0022" then goes out
  // together with the "123456" from the phone.
  reader->onGetCardData = [](ScriptedReaderAdapter& a) { a.cardRead("FF0022"); };
  facade()->getCardData(log.onState(), log.onData());
  ASSERT_NE(window->rootViewController()->presentedViewController(), nullptr);
  ASSERT_TRUE(driver.type("psdTextField", "123456"));
  ASSERT_TRUE(driver.tap("完成"));
  EXPECT_EQ(log.results.back(), "ok:FF0022:123456");

  // The script still returns a card without a PIN, so the entry opens again. Its cancel button
  // ends the read through the result callback, whereas cancelSwipeAction ends one through the
  // state callback.
  facade()->getCardData(log.onState(), log.onData());
  ASSERT_TRUE(driver.tap("取消"));
  EXPECT_EQ(log.results.back(), "fail:已取消");
  EXPECT_EQ(log.results.size(), 3u);
}

TEST_F(ReaderManagerTest, ASecondReadReplacesTheFirstWhoseCallbacksStaySilent) {
  auto reader = detected(4);
  // With no script the reader stays silent, so the first read is still open when the second one
  // starts.
  reader->onGetCardData = nullptr;
  ReadLog first, second;
  facade()->getCardData(first.onState(), first.onData());
  facade()->getCardData(second.onState(), second.onData());
  reader->cardRead("FF0033", "000000");
  EXPECT_TRUE(first.results.empty());
  EXPECT_EQ(second.results, std::vector<std::string>{"ok:FF0033:000000"});
}

// A caller that reads again from the result of its failed read (a retry) gets the new read's end.
TEST_F(ReaderManagerTest, AReadStartedFromAFailedReadsResultKeepsItsCallbacks) {
  using Again = std::function<void(const std::string&)>;
  struct Case {
    const char* name;
    std::function<void(RQPOSManager&, Again)> read;  // the first read, whose result calls `again`
    std::function<void(ScriptedReaderAdapter&)> fail;
  } cases[] = {
      {"card data",
       [](RQPOSManager& f, Again again) {
         // No state callback is given, so a read has to work with only its result callback.
         f.getCardData(nullptr,
                       [again](const std::string& d, const std::optional<std::string>&, bool) { again(d); });
       },
       [](ScriptedReaderAdapter& a) { a.didGetCardDataFaield("刷卡失败"); }},
      {"card number",
       [](RQPOSManager& f, Again again) {
         f.getCardNumber(nullptr, [again](const std::string& n, bool) { again(n); });
       },
       [](ScriptedReaderAdapter& a) { a.didGetCardNoFaield("刷卡失败"); }},
  };
  auto reader = detected(4);
  reader->onGetCardData = nullptr;
  reader->onGetCardNo = nullptr;
  for (const auto& c : cases) {
    std::vector<std::string> first;
    ReadLog retry;
    // The retry starts while the failed read's result callback is still running. The manager must
    // therefore let go of the old read before calling it; clearing the callbacks afterwards would
    // wipe those of the retry.
    c.read(*facade(), [&](const std::string& message) {
      first.push_back(message);
      facade()->getCardData(retry.onState(), retry.onData());
    });
    c.fail(*reader);
    // Makes the reader report "请刷卡" with state 1 by hand, since its script was removed. That
    // report and the card after it must reach the retry and not the read that failed.
    reader->waitForCard();
    reader->cardRead("FF0066", "000000");
    driver.runUntilIdle();
    EXPECT_EQ(first, std::vector<std::string>{"刷卡失败"}) << c.name;
    EXPECT_EQ(retry.states, (std::vector<std::pair<std::string, int>>{{"请刷卡", 1}})) << c.name;
    EXPECT_EQ(retry.results, std::vector<std::string>{"ok:FF0066:000000"}) << c.name;
  }
}

// A cancelled read ends once with "已取消", whatever the reader reports afterwards.
TEST_F(ReaderManagerTest, ACancelledReadEndsOnceAndIgnoresTheReadersLaterReports) {
  // The cases differ in when the reader speaks: onStop runs while the cancel is being carried out,
  // later runs after it has returned. Either may be empty, which means the reader says nothing
  // then.
  struct Case {
    const char* name;
    std::function<void(ScriptedReaderAdapter&)> onStop;  // what the reader says when stopped
    std::function<void(ScriptedReaderAdapter&)> later;   // and what it sends afterwards
  } cases[] = {
      {"quiet", nullptr, [](ScriptedReaderAdapter& a) { a.cardRead("FF0044", "000000"); }},
      {"stop reported", [](ScriptedReaderAdapter& a) { a.didPOSStateTypeChange(2, "中断，已取消"); },
       [](ScriptedReaderAdapter& a) { a.didGetCardDataFaield("中断，已取消"); }},
      {"card after stop", [](ScriptedReaderAdapter& a) { a.cardRead("FF0055"); }, nullptr},
  };
  auto reader = detected(4);
  for (const auto& c : cases) {
    ReadLog log;
    reader->onStopSwipe = c.onStop;
    facade()->getCardData(log.onState(), log.onData());
    facade()->cancelSwipeAction();
    if (c.later) c.later(*reader);
    driver.runUntilIdle();
    // The last text is the manager's "已取消" and not the reader's "中断，已取消", and it comes once even
    // when the reader also reports the stop.
    EXPECT_EQ(log.states, (std::vector<std::pair<std::string, int>>{{"请刷卡", 1}, {"已取消", 2}})) << c.name;
    EXPECT_TRUE(log.results.empty()) << c.name;
    // Matters most for the card that arrives without a PIN during the stop: it must not open the
    // PIN entry for a read that was cancelled.
    EXPECT_EQ(window->rootViewController()->presentedViewController(), nullptr) << c.name;
  }
}

TEST_F(ReaderManagerTest, ACancelAfterASerialRequestStopsTheReaderAndLeavesTheCardReadItsCallbacks) {
  auto reader = detected(4);
  ReadLog log;
  facade()->getCardData(log.onState(), log.onData());
  facade()->getPsamNumber([](const std::string&, bool) {});  // the step is the serial read now
  facade()->cancelSwipeAction();
  // The cancel still reaches the reader, but because the current step is the serial request it
  // does not end the card read.
  EXPECT_EQ(reader->count("stopSwipe"), 1u);
  reader->didPOSStateTypeChange(1, "请刷卡");
  reader->cardRead("FF0088", "000000");
  // The first "请刷卡" came when the read began, the second was sent by hand after the cancel. Both
  // arrive, so the callbacks of the read are still in place.
  EXPECT_EQ(log.states, (std::vector<std::pair<std::string, int>>{{"请刷卡", 1}, {"请刷卡", 1}}));
  EXPECT_EQ(log.results, std::vector<std::string>{"ok:FF0088:000000"});
}

TEST_F(ReaderManagerTest, CancelDuringThePinEntryClosesItAndTheReadEndsOnce) {
  auto reader = detected(4);
  reader->onGetCardData = [](ScriptedReaderAdapter& a) { a.cardRead("FF0066"); };
  ReadLog log;
  facade()->getCardData(log.onState(), log.onData());
  ASSERT_NE(window->rootViewController()->presentedViewController(), nullptr);
  facade()->cancelSwipeAction();
  // The entry is gone as soon as the cancel returns, without driving the run loop.
  EXPECT_EQ(window->rootViewController()->presentedViewController(), nullptr);
  EXPECT_EQ(log.states.back(), (std::pair<std::string, int>{"已取消", 2}));
  EXPECT_TRUE(log.results.empty());
}

TEST_F(ReaderManagerTest, TheReaderEndingAReadEndsItOnce) {
  auto reader = detected(4);
  ReadLog log;
  facade()->getCardData(log.onState(), log.onData());
  // State 2 from the reader ends the read by itself. The failure sent next belongs to a read that
  // is over, so the result callback stays silent and the caller hears of one end.
  reader->didPOSStateTypeChange(2, "超时，请重试");
  reader->didGetCardDataFaield("超时，请重试");
  EXPECT_EQ(log.states.back(), (std::pair<std::string, int>{"超时，请重试", 2}));
  EXPECT_TRUE(log.results.empty());
}

TEST_F(ReaderManagerTest, PullingTheReaderOutCancelsTheReadAndForgetsTheDetection) {
  auto reader = detected(4);
  ReadLog log;
  facade()->getCardData(log.onState(), log.onData());
  route->unplug();
  driver.runUntilIdle();
  // The card is sent after the unplug event has been handled, so the read is already cancelled and
  // the data must be dropped.
  reader->cardRead("FF0077", "000000");
  EXPECT_EQ(log.states.back(), (std::pair<std::string, int>{"已取消", 2}));
  EXPECT_TRUE(log.results.empty());
  EXPECT_FALSE(POSAudioManager::sharedPOSAudioManager()->detected());
  EXPECT_EQ(reader->count("stopSwipe"), 1u);
}

TEST_F(ReaderManagerTest, PullingTheReaderOutClosesTheChooser) {
  ScriptedReaderAdapter::install(4);
  facade()->getCardData([](const std::string&, int) {}, [](const std::string&, const auto&, bool) {});
  ASSERT_TRUE(chooserShown());
  route->plug();
  route->unplug();
  driver.runUntilIdle();
  EXPECT_FALSE(chooserShown());
}

// The chooser a read brought up closes when the reader plugged in answers; a reader that does not
// answer leaves it open, with nothing else on screen, and the stored type as it was.
TEST_F(ReaderManagerTest, PluggingInClosesTheChooserOnlyWhenTheReaderAnswers) {
  struct Case {
    ScriptedReaderAdapter::SerialAnswer answer;
    bool chooserStays;
    int stored;
  } cases[] = {{ScriptedReaderAdapter::SerialAnswer::Serial, false, 6},
               {ScriptedReaderAdapter::SerialAnswer::Failure, true, 4}};
  for (const auto& c : cases) {
    ReaderAdapters::reset();
    // The stored 4 decides which adapter the plug event asks. A reader that answers changes it to
    // the reported 6; one that fails leaves it at 4.
    RQPOSManager::setUserPOSType(4);
    auto swipe = ScriptedReaderAdapter::install(4);
    swipe->reportedType = 6;  // the reader in the jack turns out to be the IC-card reader
    swipe->serialAnswer = c.answer;
    facade()->getCardData([](const std::string&, int) {}, [](const std::string&, const auto&, bool) {});
    ASSERT_TRUE(chooserShown());
    route->plug();
    driver.runUntilIdle();
    EXPECT_EQ(chooserShown(), c.chooserStays) << c.stored;
    // A detection started by the jack fails without an alert, unlike one the person picked from
    // the chooser.
    EXPECT_TRUE(driver.alerts().empty()) << c.stored;
    EXPECT_EQ(RQPOSManager::getUserPOSType(), c.stored);
    EXPECT_EQ(facade()->currentPOSType(), c.chooserStays ? 0 : 6);
    route->unplug();
    driver.runUntilIdle();
  }
}

// The owner of the jack's detection: a family that never answers its serial request (it dropped
// it) still ends the detection at the bound, as a failure: the chooser's one alert for a row, the
// terminal's note for the jack's own; nothing is held for ever, and a late serial changes nothing.
TEST_F(ReaderManagerTest, AJackDetectionNobodyAnswersEndsAtItsBound) {
  // The same silent reader is tried twice: once with a row picked by the person, once with the
  // jack's own detection alone. Only the way the failure is shown should differ.
  for (bool fromTheRow : {true, false}) {
    ReaderAdapters::reset();
    RQPOSManager::setUserPOSType(4);
    auto swipe = ScriptedReaderAdapter::install(4);
    swipe->serialAnswer = ScriptedReaderAdapter::SerialAnswer::Silent;
    facade()->getCardData([](const std::string&, int) {}, [](const std::string&, const auto&, bool) {});
    ASSERT_TRUE(chooserShown());
    route->plug();
    driver.runUntilIdle();
    if (fromTheRow) {
      ASSERT_TRUE(driver.selectRow(1, 0).ok);
    }
    driver.runUntilIdle();
    auto audio = POSAudioManager::sharedPOSAudioManager();
    ASSERT_TRUE(audio->detectionRunning()) << fromTheRow;
    // Stops half a second before the bound, where the detection must still run. The next step of
    // one second lands half a second past it.
    driver.advance(POSAudioManager::detectionBoundSeconds(4) - 0.5);
    EXPECT_TRUE(audio->detectionRunning()) << fromTheRow;
    driver.advance(1);
    EXPECT_FALSE(audio->detectionRunning()) << fromTheRow;
    EXPECT_EQ(audio->lastDetectionEnd(), POSAudioManager::DetectionEnd::OutOfTime);
    EXPECT_EQ(alertTitles().size(), fromTheRow ? 1u : 0u) << fromTheRow;
    // Only the jack's own detection leaves its reader type here; one joined by a row reports
    // through the alert instead and leaves 0.
    EXPECT_EQ(RQPOSManager::jackDetectionFoundNone(), fromTheRow ? 0 : 4);
    EXPECT_TRUE(chooserShown());
    // Its adapter handed the line over; a serial it still sends is not taken.
    EXPECT_EQ(swipe->posDelegate(), nullptr);
    swipe->didGetKsn("FFFF9876543210E00001");
    driver.runUntilIdle();
    EXPECT_FALSE(audio->detected());
    // The number of alerts is read once, before the first press, because pressing the button is
    // meant to remove them.
    for (size_t i = alertTitles().size(); i > 0; --i) ASSERT_TRUE(driver.press("确定").ok);
    route->unplug();
    driver.runUntilIdle();
    // The chooser outlives a failed detection, so it is closed by hand to let the next round start
    // from the bare root screen.
    if (chooserShown()) window->rootViewController()->dismissViewControllerAnimated(false);
    driver.runUntilIdle();
  }
}

// A row of the reader type the jack is detecting joins that detection (the reader hears one
// serial request); a row of another type withdraws it before its own request.
TEST_F(ReaderManagerTest, ARowPickedDuringTheJacksDetectionJoinsOrWithdrawsIt) {
  // Row 0 is the type 4 the jack is already asking, row 1 is type 5, so the two rows cover joining
  // and withdrawing.
  for (int row : {0, 1}) {
    ReaderAdapters::reset();
    RQPOSManager::setUserPOSType(4);
    auto swipe = ScriptedReaderAdapter::install(4);
    auto ruiyu = ScriptedReaderAdapter::install(5);
    swipe->serialAnswer = ScriptedReaderAdapter::SerialAnswer::Silent;
    facade()->getCardData([](const std::string&, int) {}, [](const std::string&, const auto&, bool) {});
    route->plug();
    driver.runUntilIdle();
    ASSERT_EQ(swipe->count("getKsn"), 1u);
    ASSERT_TRUE(driver.selectRow(1, row).ok);
    driver.runUntilIdle();
    // The count stays at one for both rows: joining does not repeat the request, and the other row
    // asks its own adapter.
    EXPECT_EQ(swipe->count("getKsn"), 1u) << row;
    EXPECT_EQ(ruiyu->count("getKsn"), row == 1 ? 1u : 0u) << row;
    // A withdrawn detection takes the manager off the adapter, so a late serial has nobody to go
    // to. A joined one must keep it, or the answer would be lost.
    EXPECT_EQ(swipe->posDelegate() == nullptr, row == 1) << row;
    route->unplug();
    driver.runUntilIdle();
    EXPECT_FALSE(POSAudioManager::sharedPOSAudioManager()->detectionRunning()) << row;
    for (size_t i = alertTitles().size(); i > 0; --i) ASSERT_TRUE(driver.press("确定").ok);
    if (chooserShown()) window->rootViewController()->dismissViewControllerAnimated(false);
    driver.runUntilIdle();
  }
}

TEST_F(ReaderManagerTest, ReportsFromAReaderThreadAreHandledOnTheMainThread) {
  auto reader = detected(4);
  // Without a script the read reports nothing on the main thread, so what is recorded below comes
  // from the reader thread's two calls alone.
  reader->onGetCardData = nullptr;
  std::vector<bool> onMain;
  facade()->getCardData(
      [&](const std::string&, int) { onMain.push_back(RunLoop::isMainThread()); },
      [&](const std::string&, const auto&, bool) { onMain.push_back(RunLoop::isMainThread()); });
  std::thread readerThread([&] {
    reader->waitForCard();
    reader->cardRead("FF0088", "000000");
  });
  // Joining before the check means both reports have been made and the vector can be read without
  // a race. They wait for the run loop, which has not been driven yet.
  readerThread.join();
  EXPECT_TRUE(onMain.empty());  // nothing touched the manager off the main thread
  driver.runUntilIdle();
  EXPECT_EQ(onMain, (std::vector<bool>{true, true}));
}

TEST_F(ReaderManagerTest, DetectingTheSameReaderAgainAnswersAtOnceAndAsksItsSerialAgain) {
  auto reader = detected(4);
  reader->serialAnswer = ScriptedReaderAdapter::SerialAnswer::Silent;
  int got = -1;
  facade()->startDetect(4, [&](int d) { got = d; });
  // The reader is silent now, so this answer rests on the earlier detection and not on a new
  // serial.
  EXPECT_EQ(got, 4);
  // One request came from detected() and one from the repeated call.
  EXPECT_EQ(reader->count("getKsn"), 2u);
  // Until the reader answers again, a read brings up the chooser.
  facade()->getCardData([](const std::string&, int) {}, [](const std::string&, const auto&, bool) {});
  EXPECT_TRUE(chooserShown());
}

TEST_F(ReaderManagerTest, PrintingHappensOnlyOnTheReaderWithPrinter) {
  struct Case {
    int code;
    const char* text;
    const char* printed;  // nullptr: nothing printed
  } cases[] = {{3, "商户,金额,时间", "print:商户|金额|时间:2"}, {3, "", nullptr}, {4, "商户,金额", nullptr}};
  for (const auto& c : cases) {
    ReaderAdapters::reset();
    auto reader = detected(c.code);
    // For code 4 a reader with a printer is registered as well, though not detected. The text must
    // not be sent to it just because it could print.
    auto printer = c.code == 3 ? reader : ScriptedReaderAdapter::install(3);
    facade()->posPrint(c.text);
    auto prints = std::count_if(printer->calls.begin(), printer->calls.end(),
                                [](const std::string& s) { return s.rfind("print:", 0) == 0; });
    if (c.printed) {
      // The commas separate the fields, so three fields reach the printer. The empty text in the
      // next case must not reach it at all.
      EXPECT_EQ(printer->calls.back(), c.printed);
    } else {
      EXPECT_EQ(prints, 0) << c.code << " " << c.text;
    }
    route->unplug();
    driver.runUntilIdle();
  }
}

TEST_F(ReaderManagerTest, TheHostResultReachesOnlyReadersThatTakeIt) {
  for (int code : {4, 6, 21}) {
    ReaderAdapters::reset();
    auto reader = detected(code);
    facade()->posPaySucceed(true, "交易成功");
    // The success flag appears as 1 in the recorded call. Code 4 takes no host result, while 6 and
    // the Bluetooth reader 21 each get it once.
    EXPECT_EQ(reader->count("posPaySucceed:1:交易成功"), code == 4 ? 0u : 1u) << code;
    route->unplug();
    driver.runUntilIdle();
  }
}

TEST_F(ReaderManagerTest, ScanningForAnotherBluetoothReaderSwitchesTheAdapter) {
  auto pinPad = ScriptedReaderAdapter::install(21);
  auto m188 = ScriptedReaderAdapter::install(22);
  m188->devicesFound = {std::make_shared<testing::ScriptedDevice>("M188-01")};
  // Linking 21 first gives the scan an adapter to switch away from.
  facade()->startDetect(21, [](int) {});
  std::vector<std::string> found;
  POSBTManager::sharedPOSBLManager()->scanBtDevice(22, [&](const std::vector<BTFoundDeviceRef>& devices) {
    for (auto& d : devices) found.push_back(d->name());
  });
  // The last thing the old adapter hears is the removal of its listener, so its later reports
  // cannot mix with those of the new one.
  EXPECT_EQ(pinPad->calls.back(), "listener-");
  EXPECT_EQ(m188->count("scan"), 1u);
  EXPECT_EQ(found, std::vector<std::string>{"M188-01"});
  // The scan alone makes 22 the current type; no detection of that reader has run.
  EXPECT_EQ(POSBTManager::sharedPOSBLManager()->currentPOSType(), 22);
}

}  // namespace
}  // namespace lumo
