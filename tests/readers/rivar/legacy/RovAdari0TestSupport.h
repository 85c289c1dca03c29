/*
 * Lets a test play both ends of the conversation with the controller. Commands go out through the
 * shared controller and engine and are read back as hex groups of the last frame or as identifiers
 * from the history. Replies are built as byte frames, handed to the engine and followed by a run
 * of the main loop, after which the controller's reports lie in the delegate as short texts.
 * Controller and engine are shared instances, so each test has to attach its own delegate and jack
 * and remove them again.
 */
#pragma once
// The old-firmware EMV reader controller with a jack plugged in (nobody answers unless a test
// plugs a simulated reader), a delegate that records every report as text, and helpers to read
// what was played and to hand the engine a reply from the reader.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/audio/HeadsetJack.h"
#include "platform/core/Clock.h"
#include "readers/rivar/legacy/DuvOride0Vuvazazedo.h"
#include "readers/rivar/link/LinkTestSupport.h"
#include "support/LumoTest.h"

namespace lumo::testing {

// Turns each callback into one line of text, so a test can compare a whole sequence of reports,
// order included, with a list of strings. Structured results are too long for that: the line gives
// a number or a name, and the value itself goes into record.
class RecordingRovDelegate : public rivar::DuvOride0VuvazazedoDelegate {
 public:
  void onRovAdari0BatteryLow(int s) override { add("batteryLow " + std::to_string(s)); }
  void onRovAdari0WaitingForCard() override { add("waitingForCard"); }
  void onRovAdari0ReturnCheckCardResult(int result, const Value& card) override {
    record = card;
    add("checkCard " + std::to_string(result));
  }
  void onRovAdari0ReturnCancelCheckCardResult(bool ok) override { add(std::string("cancelCheckCard ") + yn(ok)); }
  void onRovAdari0ReturnBatchData(const std::string& t) override { add("batchData " + t); }
  void onRovAdari0ReturnTransactionLog(const std::string& t) override { add("transactionLog " + t); }
  void onRovAdari0ReturnTransactionResult(int result, const Value& data) override {
    record = data;
    add("transactionResult " + std::to_string(result));
  }
  void onRovAdari0ReturnDeviceInfo(const Value& info) override {
    record = info;
    add("deviceInfo");
  }
  void onRovAdari0ReturnEmvCardNumber(const std::string& n) override { add("emvCardNumber " + n); }
  void onRovAdari0ReturnReversalData(const std::string& t) override { add("reversalData " + t); }
  void onRovAdari0ReturnKsn(const Value& ksns) override {
    record = ksns;
    add("ksn");
  }
  // Names are added in the order received, each after a blank: two applications A and B give
  // "selectApplication A B", an empty list just the first word.
  void onRovAdari0RequestSelectApplication(const std::vector<std::string>& names) override {
    std::string text = "selectApplication";
    for (const auto& n : names) text += " " + n;
    add(text);
  }
  void onRovAdari0RequestSetAmount() override { add("requestSetAmount"); }
  void onRovAdari0RequestPinEntry() override { add("requestPinEntry"); }
  void onRovAdari0RequestCheckServerConnectivity() override { add("requestConnectivity"); }
  void onRovAdari0RequestOnlineProcess(const std::string& t) override { add("onlineProcess " + t); }
  void onRovAdari0RequestAdviceProcess(const std::string& t) override { add("advice " + t); }
  void onRovAdari0RequestReferProcess(const std::string& t) override { add("referral " + t); }
  void onRovAdari0RequestTerminalTime() override { add("requestTerminalTime"); }
  void onRovAdari0RequestFinalConfirm() override { add("requestFinalConfirm"); }
  void onRovAdari0RequestDisplayText(int m) override { add("display " + std::to_string(m)); }
  void onRovAdari0RequestClearDisplay() override { add("clearDisplay"); }
  // The blank after the number is written even if the message is empty, and expected texts must
  // have it too.
  void onRovAdari0Error(int type, const std::string& message) override {
    add("error " + std::to_string(type) + " " + message);
  }
  void onRovAdari0Interrupted() override { add("interrupted"); }
  void onRovAdari0NoDeviceDetected() override { add("noDevice"); }
  void onRovAdari0DevicePlugged() override { add("plugged"); }
  void onRovAdari0DeviceUnplugged() override { add("unplugged"); }
  // Fields are joined without marking empty ones, so a failure with empty texts and 0 reads
  // "powerOnIcc NO", three blanks and 0.
  void onRovAdari0ReturnPowerOnIccResult(bool ok, const std::string& ksn, const std::string& atr, int n) override {
    add(std::string("powerOnIcc ") + yn(ok) + " " + ksn + " " + atr + " " + std::to_string(n));
  }
  void onRovAdari0ReturnPowerOffIccResult(bool ok) override { add(std::string("powerOffIcc ") + yn(ok)); }
  void onRovAdari0ReturnApduResult(bool ok, const std::string& apdu, int n) override {
    add(std::string("apdu ") + yn(ok) + " " + apdu + " " + std::to_string(n));
  }
  void onRovAdari0ReturnApduResultWithPkcs7Padding(bool ok, const std::string& apdu) override {
    add(std::string("apduPkcs7 ") + yn(ok) + " " + apdu);
  }
  void onRovAdari0ReturnPowerOnNfcResult(bool ok, const std::string& r, int n) override {
    add(std::string("powerOnNfc ") + yn(ok) + " " + r + " " + std::to_string(n));
  }
  void onRovAdari0ReturnPowerOffNfcResult(bool ok) override { add(std::string("powerOffNfc ") + yn(ok)); }
  void onRovAdari0ReturnNfcDataResult(int result, const std::string& d, int n) override {
    add("nfcData " + std::to_string(result) + " " + d + " " + std::to_string(n));
  }
  void onRovAdari0ReturnFelicaCardDataResult(int result, const std::string& d) override {
    add("felica " + std::to_string(result) + " " + d);
  }
  void onRovAdari0ReturnEmvCardDataResult(const std::string& t) override { add("emvCardData " + t); }
  void onRovAdari0DeviceHere(bool here) override { add(std::string("deviceHere ") + yn(here)); }
  void onRovAdari0ReturnEncryptPinResult(const std::string& block, const std::string& ksn) override {
    add("encryptPin " + block + " " + ksn);
  }
  void onRovAdari0ReturnEncryptDataResult(const std::string& result, const std::string& ksn) override {
    add("encryptData " + result + " " + ksn);
  }
  void onRovAdari0ReturnReadTerminalSettingResult(int r, const std::string& v) override {
    add("readSetting " + std::to_string(r) + " " + v);
  }
  void onRovAdari0ReturnUpdateTerminalSettingResult(int r) override { add("updateSetting " + std::to_string(r)); }
  void onRovAdari0RequestVerifyID(const std::string& d) override { add("verifyID " + d); }
  void onRovAdari0ReturnZuvozExchangeApduResult(const std::string& a) override { add("exchange " + a); }
  void onRovAdari0ReturnZuvozBatchExchangeApduResult(const Value& answers) override {
    record = answers;
    add("batchExchange " + std::to_string(answers.size()));
  }
  void onRovAdari0ReturnCAPKList(const std::vector<rivar::CAPK>& keys) override {
    add("capkList " + std::to_string(keys.size()));
  }
  // A missing key is written as "none", which keeps it apart from a key whose location is empty.
  void onRovAdari0ReturnCAPKDetail(const std::optional<rivar::CAPK>& key) override {
    add("capkDetail " + (key ? key->location : std::string("none")));
  }
  void onRovAdari0ReturnCAPKLocation(const std::string& l) override { add("capkLocation " + l); }
  void onRovAdari0ReturnUpdateCAPKResult(bool ok) override { add(std::string("updateCapk ") + yn(ok)); }
  void onRovAdari0ReturnEmvReportList(const Value& reports) override {
    record = reports;
    add("emvReportList " + std::to_string(reports.size()));
  }
  void onRovAdari0ReturnEmvReport(const std::string& r) override { add("emvReport " + r); }

  // Hands over the calls recorded so far and leaves the list empty, so each comparison covers only
  // what came since the last one. record is not cleared and still holds the value of an earlier
  // report.
  std::vector<std::string> take() {
    std::vector<std::string> out;
    out.swap(calls);
    return out;
  }
  std::vector<std::string> calls;
  // The value of the latest report that carried a dictionary or list; the next such report
  // overwrites it, so it must be read before more replies are handed in.
  Value record;

 private:
  static const char* yn(bool b) { return b ? "YES" : "NO"; }
  void add(std::string call) { calls.push_back(std::move(call)); }
};

// Base fixture for tests of the controller. Since the controller outlives each test, SetUp and
// TearDown mirror each other, and a derived fixture that overrides them has to call both.
class RovControllerTest : public LumoTest {
 protected:
  using Calls = std::vector<std::string>;
  using Value = platform::Value;

  void SetUp() override {
    LumoTest::SetUp();
    jack = std::make_unique<platform::VirtualHeadsetJack>();
    // The jack is plugged and the delegate set before the audio starts, so the start finds a
    // reader connected and anything it reports is recorded.
    jack->setPlugged(true);
    controller().setDelegate(&delegate);
    controller().startAudio();
  }
  void TearDown() override {
    // The delegate is a member of the fixture while the controller lives on, so the pointer must
    // be taken back before the fixture is destroyed. Doing it first also means that removing the
    // jack finds no one to report to.
    controller().setDelegate(nullptr);
    jack.reset();
    LumoTest::TearDown();
  }
  static rivar::DuvOride0Vuvazazedo& controller() { return rivar::DuvOride0Vuvazazedo::sharedController(); }
  static rivar::RovAdari0_CmdTempData& temp() { return controller().objCmdTempData(); }
  static rivar::GA_GenericAudioController& engine() {
    return rivar::GA_GenericAudioController::sharedController();
  }
  // Moves the platform's clock by a given span, so tests do not wait in real time. Use it, and not
  // drain, where the state before a later timer matters: drain runs on until nothing is left to
  // do.
  static void advance(double secs) { platform::Clock::advance(platform::seconds(secs)); }
  static void drain() { platform::Clock::runUntilIdle(); }

  // The groups of the last frame played: command, length, data, CRC (command, data, CRC for an
  // acknowledgement).
  static std::vector<std::string> sentGroups() { return frameGroups(engine().getDebugHexString_SendByte()); }
  // The data of the last command played, upper-case hex.
  static std::string sentData() {
    const auto g = sentGroups();
    // An acknowledgement has only three groups, and its third one is the CRC. Asking for four
    // keeps that from being returned as data; the result is then empty.
    return g.size() >= 4 ? g[2] : std::string();
  }
  // Identifiers of what the phone played since the history was last cleared (repeats included).
  static std::vector<int> sentIds() {
    std::vector<int> ids;
    const Value h = engine().commandHistory();
    // Without a recorded history the value is not an array, which counts as nothing played.
    if (!h.isArray()) return ids;
    for (const Value& e : h.asArray())
      if (!e.getBool("isReceived")) ids.push_back(static_cast<int>(e.getInt("cCmdID")));
    return ids;
  }
  // A reply frame of the reader: identifier, flag, length (2 bytes), data, CRC-8.
  static Bytes frame(uint8_t cmd, const Bytes& data, uint8_t flag = 0x00) {
    return withCrc(cat(Bytes{cmd, flag, static_cast<uint8_t>(data.size() >> 8), static_cast<uint8_t>(data.size())},
                       data));
  }
  // Acknowledgements start with F1, followed by the command they answer and a status; they have no
  // flag or length.
  static Bytes ackFrame(uint8_t cmd, uint8_t status) { return withCrc(Bytes{0xF1, cmd, status}); }
  // The engine receives `raw` from the reader; then the main loop runs what it posted.
  static void receive(const Bytes& raw) {
    engine().validateSignalResult(static_cast<int>(raw.size()), raw, false);
    drain();
  }
  // Power-on and encrypt-data answers end in a check byte over their data, which the engine takes off.
  void reply(uint8_t cmd, const Bytes& data, uint8_t flag = 0x00) {
    // The check byte is added to the data before the frame is built, so the frame's length
    // includes it: one data byte for 27 gives length 0002. Empty data gets none, as there is
    // nothing to compute it over.
    const bool checked = (cmd == 0x27 || cmd == 0x43) && !data.empty();
    receive(frame(cmd, checked ? cat(data, Bytes{rivar::GA_getSpecialCheckByte(data)}) : data, flag));
  }
  void ack(uint8_t cmd, uint8_t status = 0x00) { receive(ackFrame(cmd, status)); }
  // The reader has acknowledged start-EMV (0x87): messages of the transaction pass the gate.
  void startedEmv() {
    controller().startEmv_terminalTime(33, "261213120000");
    // The start command has to be played before its acknowledgement arrives, so the clock is moved
    // on in between.
    advance(0.2);
    ack(0x87);
    // Drops the reports made up to here, so a test's first take holds only what its own messages
    // caused.
    delegate.take();
  }

  RecordingRovDelegate delegate;
  std::unique_ptr<platform::VirtualHeadsetJack> jack;
};

}  // namespace lumo::testing
