#pragma once
// The swipe reader controller with a jack plugged in (nobody answers), a delegate that records
// every report as text, and helpers to read the frame played and to hand the engine a reply.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/audio/HeadsetJack.h"
#include "platform/core/Clock.h"
#include "readers/rivar/legacy/DUriredIzavorudez.h"
#include "readers/rivar/link/LinkTestSupport.h"
#include "support/LumoTest.h"

namespace lumo::testing {

class RecordingSwipeDelegate : public rivar::DUriredIzavorudezDelegate {
 public:
  void onGetFirmwareVersionCompleted(const std::string& v) override { add("firmware " + v); }
  void onGetKsnCompleted(const std::string& ksn) override { add("ksn " + ksn); }
  void onGetBatteryVoltageCompleted(const std::string& v) override { add("battery " + v); }
  void onWaitingForDevice() override { add("waitingForDevice"); }
  void onWaitingForCardSwipe() override { add("waitingForCardSwipe"); }
  void onCardSwipeDetected() override { add("cardSwipeDetected"); }
  void onDecodingStart() override { add("decodingStart"); }
  void onInterrupted() override { add("interrupted"); }
  void onIllegalStateError() override { add("illegalState"); }
  void onTimeout() override { add("timeout"); }
  void onDecodeError(int code) override { add("decodeError " + std::to_string(code)); }
  void onDecodeCompleted(const Value& card) override {
    record = card;
    add("decodeCompleted");
  }
  void onError(int code, const std::string& message) override {
    add("error " + std::to_string(code) + " " + message);
  }
  void onNoDeviceDetected() override { add("noDevice"); }
  void onDeviceUnplugged() override { add("unplugged"); }
  void onWaitingForPinEntry() override { add("waitingForPinEntry"); }
  void onPinEntryDetected(int event) override { add("pinEntry " + std::to_string(event)); }
  void onEPBDetected() override { add("epb"); }
  void onSetMasterKeyCompleted(bool ok) override { add(ok ? "masterKey yes" : "masterKey no"); }
  void onEncryptDataCompleted(const Value& result) override {
    record = result;
    add("encrypted");
  }
  void onApduResponseReceived(const std::string& hex) override { add("apdu " + hex); }
  void onBatchApduResponseReceived(const Value& answers) override {
    record = answers;
    add("batch");
  }
  void onReturnPinPadMappingFromZuVOZ(const std::string& hex) override { add("keyMap " + hex); }
  void onReturnEPBFromZuVOZ(const std::string& hex) override { add("pinBlock " + hex); }

  std::vector<std::string> take() {
    std::vector<std::string> out;
    out.swap(calls);
    return out;
  }
  std::vector<std::string> calls;
  Value record;

 private:
  void add(std::string call) { calls.push_back(std::move(call)); }
};

class SwipeControllerTest : public LumoTest {
 protected:
  using Calls = std::vector<std::string>;

  void SetUp() override {
    LumoTest::SetUp();
    jack = std::make_unique<platform::VirtualHeadsetJack>();
    jack->setPlugged(true);
    controller().setDelegate(&delegate);
  }
  void TearDown() override {
    controller().setDelegate(nullptr);
    jack.reset();
    LumoTest::TearDown();
  }
  static rivar::DUriredIzavorudez& controller() { return rivar::DUriredIzavorudez::sharedController(); }
  static rivar::GA_GenericAudioController& engine() {
    return rivar::GA_GenericAudioController::sharedController();
  }
  static void drain() { platform::Clock::runUntilIdle(); }

  // The parenthesised groups of the last frame played: command, length, payload, CRC (generic
  // frames: head, length, set ID, payload, CRC).
  static std::vector<std::string> sentGroups() { return frameGroups(engine().getDebugHexString_SendByte()); }
  // A C04 reply frame: command, length, payload, CRC-8.
  static Bytes c04(uint8_t cmd, const Bytes& payload) {
    return withCrc(cat(Bytes{cmd, static_cast<uint8_t>(payload.size())}, payload));
  }
  // The engine receives `raw` from the reader; then the reports are delivered.
  void reply(const Bytes& raw) {
    engine().validateSignalResult(static_cast<int>(raw.size()), raw, false);
    drain();
  }
  // Starts a swipe that the reader has accepted (state 2), reports taken.
  void swipeAccepted() {
    ASSERT_TRUE(controller().startRUzoved_dataInHex("3030", "000123"));
    reply(c04(0xF1, {0x01, 0x00}));
    ASSERT_EQ(delegate.take(), (Calls{"waitingForDevice", "waitingForCardSwipe"}));
  }

  RecordingSwipeDelegate delegate;
  std::unique_ptr<platform::VirtualHeadsetJack> jack;
};

}  // namespace lumo::testing
