// The RuiYu library against the simulated reader on the virtual jack, on the virtual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/AudioSession.h"
#include "platform/core/Clock.h"
#include "platform/core/Paths.h"
#include "platform/core/UserDefaults.h"
#include "platform/crypto/Crypto.h"
#include "readers/ruiyu/SwiperCtrl.h"
#include "sim/readers/ruiyu/RuiYuCardCrypto.h"
#include "sim/readers/ruiyu/RuiYuLineCode.h"
#include "sim/readers/ruiyu/SimRuiYuReader.h"
#include "support/LumoTest.h"

namespace lumo::ruiyu {
namespace {

using platform::Clock;
using platform::seconds;
using sim::SimRuiYuReader;

struct Events : SwiperListener {
  std::vector<std::string> log;
  int detected = -1;
  std::string ksn;
  int trackStatus = -1;
  std::string pan, record;
  int panStatus = -1;
  std::string cardNumber;
  int timeouts = 0;
  std::vector<int> states;
  void onPlugged() override { log.push_back("plugged"); }
  void onUnplugged() override { log.push_back("unplugged"); }
  void onDetectedComplete(int status, const std::string& tsn, const std::string& battery) override {
    detected = status;
    ksn = tsn;
    log.push_back("detected " + std::to_string(status) + " " + battery);
  }
  void onGetTrackInfoComplete(int status, const std::string& p, const std::string& r) override {
    trackStatus = status;
    pan = p;
    record = r;
    log.push_back("track " + std::to_string(status));
  }
  void onStatusChange(int state) override { states.push_back(state); }
  void onEncryptPinComplete(int, const std::string&, const std::string&) override {}
  void onInitialComplete(int) override {}
  void onGetPanComplete(int status, const std::string& p) override {
    panStatus = status;
    cardNumber = p;
    log.push_back("pan " + std::to_string(status));
  }
  int stateAtTimeout = -1;  // the last state reported before onTimeout
  void onTimeout() override {
    ++timeouts;
    stateAtTimeout = states.empty() ? -1 : states.back();
    log.push_back("timeout");
  }
};

sim::RuiYuReaderIdentity identity() {
  return {"ruiyu",
          {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0},
          std::vector<uint8_t>(16, 0x11),
          std::vector<uint8_t>(16, 0x22)};
}

std::vector<sim::TestCard> cards() {
  sim::TestCard good;
  good.id = "good";
  good.pan = "6222600110012345678";
  good.expiry = "3012";
  good.serviceCode = "101";
  return {good};
}

std::string iniPath() {
  return platform::Paths::join(platform::Paths::documents(), "poseey.ini");
}

class RuiYuControllerTest : public lumo::testing::LumoTest {
 protected:
  void SetUp() override {
    LumoTest::SetUp();
    reader_ = std::make_unique<SimRuiYuReader>(identity(), cards());
    reader_->jack().setToPhone({0.6, 30, 500});
    reader_->jack().setDrift(0.02);
    swiper_ = std::make_unique<SwiperCtrl>();
    swiper_->setDetectTimeout(6);
    swiper_->setSwiperCtrlListener(&events_);
  }
  void TearDown() override {
    swiper_.reset();
    reader_.reset();
    LumoTest::TearDown();
  }
  void rememberIndex(int index) {
    const char b = static_cast<char>(index);
    ASSERT_TRUE(platform::writeFileAtomically(iniPath(), std::string_view(&b, 1)));
  }
  void plug() {
    reader_->plug();
    Clock::advance(platform::millis(10));
  }
  // Plugs in and runs the boot exchange to its end.
  void connect() {
    plug();
    swiper_->startConn();
    for (int i = 0; i < 100 && events_.detected < 0; ++i) Clock::advance(platform::millis(100));
    ASSERT_EQ(events_.detected, 0);
  }
  size_t commandsWithCode(uint8_t code) {
    size_t n = 0;
    for (const auto& c : reader_->receivedCommands()) n += c.size() > 3 && c[3] == code;
    return n;
  }

  Events events_;
  std::unique_ptr<SimRuiYuReader> reader_;
  std::unique_ptr<SwiperCtrl> swiper_;
};

TEST_F(RuiYuControllerTest, CalibratesOnceThenBootsAndRemembersTheSetting) {
  connect();
  EXPECT_EQ(reader_->calibrationsAnswered(), 1);
  EXPECT_EQ(events_.ksn, "123456789ABCDEF0");
  EXPECT_EQ(swiper_->getBattery(), "90");
  EXPECT_EQ(swiper_->getHwVersion(), 102);
  EXPECT_EQ(swiper_->getSfVersion(), 210);
  EXPECT_EQ(swiper_->getSwiperState(), SwiperCtrl::kStateIdle);
  auto ini = platform::readFile(iniPath());
  ASSERT_TRUE(ini);
  EXPECT_EQ(ini->size(), 1u);
  EXPECT_EQ(platform::AudioSession::shared().applicationMusicPlayerVolume(), 0.8f);
  // Serial numbers: the first command 2; after its reply the next gets 5.
  EXPECT_EQ(AtCmd::getAtCmd().serialNo(), 3);

  // As after a restart with the reader in the jack: the library starts calibrating, finds the
  // reader at set-up and the remembered setting, and boots at once.
  swiper_.reset();
  AtCmd::getAtCmd().setIsFirstCali(true);
  PoseeyCtrl::getPoseeyCtrl().setPoseeyFlag(false);
  swiper_ = std::make_unique<SwiperCtrl>();
  swiper_->setSwiperCtrlListener(&events_);
  EXPECT_FALSE(AtCmd::getAtCmd().isFirstCali());
  events_.detected = -1;
  swiper_->startConn();
  Clock::advance(seconds(0.9));  // a calibration alone listens for a second
  EXPECT_EQ(events_.detected, 0);
  EXPECT_EQ(reader_->calibrationsAnswered(), 1);
}

TEST_F(RuiYuControllerTest, EncryptedReadGivesARecordBoundToTheOrder) {
  connect();
  ASSERT_EQ(swiper_->startSwipe("20261213010203", "004711"), 0);
  EXPECT_EQ(swiper_->startSwipe("20261213010203", "004711"), -1);  // busy
  Clock::advance(seconds(1.5));
  ASSERT_TRUE(reader_->isWaitingForCard());
  EXPECT_EQ(events_.states.back(), SwiperCtrl::kStateBusy);
  EXPECT_EQ(reader_->swipe("good"), SimRuiYuReader::Outcome::Sent);
  for (int i = 0; i < 30 && events_.trackStatus < 0; ++i) Clock::advance(platform::millis(100));
  ASSERT_EQ(events_.trackStatus, 0);
  EXPECT_EQ(events_.pan, "622260*********5678");
  EXPECT_EQ(AtCmd::getAtCmd().serialNo(), 6);  // the card read went out as 5
  // The command carried the payload.
  const auto cmds = reader_->receivedCommands();
  const auto& read = cmds.back();
  ASSERT_EQ(read.size(), 26u);
  EXPECT_EQ(std::vector<uint8_t>(read.begin() + 3, read.begin() + 6),
            (std::vector<uint8_t>{0x03, 0x02, 0xFD}));
  EXPECT_EQ(std::vector<uint8_t>(read.begin() + 22, read.begin() + 25),
            (std::vector<uint8_t>{0x00, 0x47, 0x11}));
  EXPECT_EQ(read[6 + 14], 0);  // a 14-character order id is zero-filled to 16 bytes

  // The record: 00 00 N, track-2 block 24, the KSN twice, the tracks decrypt to the card.
  const auto bytes = *platform::crypto::hexDecode(events_.record);
  ASSERT_EQ(bytes.size(), static_cast<size_t>(bytes[2]) + 3);
  EXPECT_EQ(bytes[4], 24);
  EXPECT_EQ(bytes[5], 0);
  EXPECT_EQ(bytes[8], 19);  // P
  const size_t e = 24;
  EXPECT_EQ(bytes[2], 40 + e + 19);
  const std::vector<uint8_t> tracks(bytes.begin() + 9, bytes.begin() + 9 + e);
  const std::vector<uint8_t> random(bytes.begin() + 9 + e, bytes.begin() + 13 + e);
  auto plain = sim::RuiYuCardCrypto::decryptTrack(tracks, std::vector<uint8_t>(16, 0x11), random);
  ASSERT_TRUE(plain);
  EXPECT_EQ(sim::RuiYuCardCrypto::unpackTrack(*plain), "6222600110012345678=30121010000000000");
  EXPECT_EQ(swiper_->getSwiperState(), SwiperCtrl::kStateIdle);
}

TEST_F(RuiYuControllerTest, SilentReaderIsAskedSixTimesThenGivenUp) {
  rememberIndex(0);  // no calibration
  reader_->setFault(SimRuiYuReader::Fault::Silent);
  plug();
  swiper_->startConn();
  Clock::advance(seconds(5.9));
  EXPECT_EQ(events_.detected, -1);
  Clock::advance(seconds(0.2));
  EXPECT_EQ(events_.detected, 255);
  EXPECT_EQ(events_.log.back(), "detected 255 00");
  EXPECT_EQ(events_.ksn, "");             // no PSAM number: no KSN text
  EXPECT_EQ(commandsWithCode(0x00), 6u);  // at 0, 1, 2 and again at 3, 4, 5 s
  EXPECT_EQ(swiper_->getSwiperState(), SwiperCtrl::kStateWaiting);
  EXPECT_FALSE(swiper_->getKsn());
  EXPECT_TRUE(swiper_->isDetected());
  Clock::advance(seconds(3));
  EXPECT_EQ(commandsWithCode(0x00), 6u);  // nothing after the give-up
}

TEST_F(RuiYuControllerTest, AdaptionIndexWrapsFromTwelveToZero) {
  rememberIndex(12);
  reader_->setFault(SimRuiYuReader::Fault::Silent);
  plug();
  swiper_->startConn();
  EXPECT_EQ(PoseeyCtrl::getPoseeyCtrl().recvAutoAdapterVolumeIndex(), 12);
  Clock::advance(seconds(3.1));
  EXPECT_EQ(PoseeyCtrl::getPoseeyCtrl().recvAutoAdapterVolumeIndex(), 0);
  // An index out of range in the file is not taken (calibration stays on).
  rememberIndex(40);
  PoseeyCtrl::getPoseeyCtrl().setRecvAutoAdapterVolumeIndex(3);
  AtCmd::getAtCmd().setIsFirstCali(true);
  PoseeyCtrl::getPoseeyCtrl().readAutoAdapter();
  EXPECT_EQ(PoseeyCtrl::getPoseeyCtrl().recvAutoAdapterVolumeIndex(), 3);
  EXPECT_TRUE(AtCmd::getAtCmd().isFirstCali());
}

TEST_F(RuiYuControllerTest, CardReadTimerCancelsAndReportsTimeout) {
  connect();
  ASSERT_EQ(swiper_->startSwipe("ORDER", "000001"), 0);
  Clock::advance(seconds(29.9));
  EXPECT_EQ(events_.timeouts, 0);
  Clock::advance(seconds(0.2));  // 30 s: the cancel goes out
  EXPECT_EQ(events_.timeouts, 0);
  Clock::advance(seconds(0.3));  // its report 0.3 s later
  EXPECT_EQ(events_.timeouts, 1);
  EXPECT_EQ(events_.stateAtTimeout, SwiperCtrl::kStateIdle);  // idle is reported first
  EXPECT_EQ(events_.trackStatus, -1);
  EXPECT_EQ(swiper_->getSwiperState(), SwiperCtrl::kStateIdle);
  EXPECT_FALSE(reader_->isWaitingForCard());
  EXPECT_EQ(commandsWithCode(0xFE), 1u);
}

// Faults during a card read: each ends the read with a failure status, nothing reported as card
// data, and the next read works.
TEST_F(RuiYuControllerTest, FaultsEndTheReadAndTheNextReadWorks) {
  const struct {
    SimRuiYuReader::Fault fault;
    int status;  // -1: no report (the read ends by its timer)
  } cases[] = {{SimRuiYuReader::Fault::BadLrc, 254},
               {SimRuiYuReader::Fault::Garbled, 254},
               {SimRuiYuReader::Fault::NoData, 20},
               {SimRuiYuReader::Fault::WrongSerial, -1}};
  connect();
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.fault));
    events_.trackStatus = -1;
    events_.timeouts = 0;
    ASSERT_EQ(swiper_->startSwipe("ORDER", "000001"), 0);
    Clock::advance(seconds(1.5));
    reader_->setFault(c.fault);
    ASSERT_EQ(reader_->swipe("good"), SimRuiYuReader::Outcome::Sent);
    Clock::advance(seconds(3));
    EXPECT_EQ(events_.trackStatus, c.status);
    EXPECT_TRUE(events_.record.empty());
    if (c.status == -1) {
      Clock::advance(seconds(28));
      EXPECT_EQ(events_.timeouts, 1);
    }
    reader_->setFault(SimRuiYuReader::Fault::None);
    if (swiper_->getSwiperState() == SwiperCtrl::kStateBusy) {
      swiper_->stop();
      Clock::advance(seconds(0.5));
    }
    {
      std::string st;
      for (int x : events_.states) st += std::to_string(x);
      for (auto& l : events_.log) st += " " + l;
      ASSERT_EQ(swiper_->getSwiperState(), SwiperCtrl::kStateIdle) << st;
    }
    events_.trackStatus = -1;
    ASSERT_EQ(swiper_->startSwipe("ORDER", "000002"), 0);
    Clock::advance(seconds(1.5));
    ASSERT_EQ(reader_->swipe("good"), SimRuiYuReader::Outcome::Sent);
    for (int i = 0; i < 30 && events_.trackStatus < 0; ++i) Clock::advance(platform::millis(100));
    EXPECT_EQ(events_.trackStatus, 0);
    EXPECT_FALSE(events_.record.empty());
    events_.record.clear();
  }
}

TEST_F(RuiYuControllerTest, UnplugMidReadRestoresVolumeAndNeedsNoCalibrationAgain) {
  platform::AudioSession::shared().setApplicationMusicPlayerVolume(0.3f);
  connect();
  EXPECT_EQ(platform::AudioSession::shared().applicationMusicPlayerVolume(), 0.8f);
  ASSERT_EQ(swiper_->startSwipe("ORDER", "000001"), 0);
  Clock::advance(seconds(1.5));
  reader_->unplug();
  Clock::advance(seconds(0.1));
  EXPECT_EQ(platform::AudioSession::shared().applicationMusicPlayerVolume(), 0.3f);
  EXPECT_EQ(swiper_->getSwiperState(), SwiperCtrl::kStateWaiting);
  EXPECT_EQ(events_.log.back(), "unplugged");
  EXPECT_FALSE(AtCmd::getAtCmd().isFirstCali());
  // Another device pulled out with no reader in the jack leaves the person's volume as it is.
  platform::AudioSession::shared().setApplicationMusicPlayerVolume(0.5f);
  platform::AudioSession::shared().announceRouteChange(platform::RouteChangeReason::OldDeviceUnavailable);
  Clock::advance(platform::millis(10));
  EXPECT_EQ(platform::AudioSession::shared().applicationMusicPlayerVolume(), 0.5f);
  EXPECT_EQ(swiper_->startSwipe("ORDER", "000001"), -1);
  const size_t logged = events_.log.size();
  swiper_->stop();  // no reader: no cancel is queued or sent
  EXPECT_EQ(AtCmd::getAtCmd().getPoseeyCmdCount(), 0u);
  Clock::advance(seconds(40));
  EXPECT_EQ(events_.log.size(), logged);
  EXPECT_EQ(events_.trackStatus, -1);  // nothing paid, nothing reported

  // Plugged in again: boots without calibrating, and reads.
  events_.detected = -1;
  connect();
  EXPECT_EQ(reader_->calibrationsAnswered(), 1);
  ASSERT_EQ(swiper_->startSwipe("ORDER", "000003"), 0);
  Clock::advance(seconds(1.5));
  ASSERT_EQ(reader_->swipe("good"), SimRuiYuReader::Outcome::Sent);
  Clock::advance(seconds(2));
  EXPECT_EQ(events_.trackStatus, 0);
}

// Route changes other than a plug-in or an unplug leave the reader, the link and the volume alone.
TEST_F(RuiYuControllerTest, OtherRouteChangesChangeNothing) {
  connect();
  const size_t logged = events_.log.size();
  for (auto reason : {platform::RouteChangeReason::CategoryChange, platform::RouteChangeReason::Override,
                      platform::RouteChangeReason::Unknown}) {
    SCOPED_TRACE(static_cast<int>(reason));
    platform::AudioSession::shared().announceRouteChange(reason);
    Clock::advance(platform::millis(10));
    EXPECT_TRUE(PoseeyCtrl::getPoseeyCtrl().getPoseeyFlag());
    EXPECT_EQ(platform::AudioSession::shared().applicationMusicPlayerVolume(), 0.8f);
    EXPECT_EQ(events_.log.size(), logged);
  }
  ASSERT_EQ(swiper_->startSwipe("ORDER", "000001"), 0);
  Clock::advance(seconds(1.5));
  ASSERT_EQ(reader_->swipe("good"), SimRuiYuReader::Outcome::Sent);
  Clock::advance(seconds(2));
  EXPECT_EQ(events_.trackStatus, 0);
}

TEST_F(RuiYuControllerTest, ReaderPluggedBeforeStartIsFoundOnAnyHeadsetRoute) {
  swiper_.reset();
  reader_->plug();  // route "HeadsetInOut" before the library looks
  Clock::advance(platform::millis(10));
  swiper_ = std::make_unique<SwiperCtrl>();
  swiper_->setSwiperCtrlListener(&events_);
  EXPECT_TRUE(PoseeyCtrl::getPoseeyCtrl().getPoseeyFlag());
  EXPECT_EQ(events_.log.back(), "plugged");
  EXPECT_EQ(swiper_->getKsn(), "");  // detecting, no boot report yet
  // Set again: the route listener is not added twice.
  swiper_->setSwiperCtrlListener(&events_);
  EXPECT_EQ(platform::AudioSession::shared().listenerCount(platform::AudioSessionProperty::AudioRouteChange),
            1u);
}

TEST_F(RuiYuControllerTest, CommandQueueSerialsAndAdmission) {
  AtCmd& at = AtCmd::getAtCmd();
  at.clearAllCmd();
  const struct {
    uint8_t start;
    uint8_t next;
  } serials[] = {{0, 2}, {3, 5}, {6, 8}, {254, 1}, {253, 255}};
  for (const auto& s : serials) {
    // plusSerial steps by two and never gives 0.
    while (at.serialNo() != s.start) {
      if ((at.serialNo() ^ s.start) & 1)
        at.execNextCmd();  // one up (nothing queued, nothing sent)
      else
        at.plusSerial();
    }
    EXPECT_EQ(at.plusSerial(), s.next);
  }
  // A second command offered while one is outstanding is dropped; a cancel replaces it.
  at.clearAllCmd();
  at.audioLevelCmd(30);
  at.getPanCmd();
  EXPECT_EQ(at.getPoseeyCmdCount(), 1u);
  at.stopSwiper();
  EXPECT_EQ(at.getPoseeyCmdCount(), 1u);
  EXPECT_EQ(at.cmdAt(0).data[0], 0xFE);
  // A reply to serial 255 carries serial 0.
  at.clearAllCmd();
  while (at.serialNo() != 253) (at.serialNo() & 1) ? static_cast<void>(at.plusSerial()) : at.execNextCmd();
  const PoseeyCmd_T sent = at.getPanCmd();
  ASSERT_EQ(sent.Serial, 255);
  const std::vector<uint8_t> reply = SimRuiYuReader::frame(255, 0x03, 0x00, {0x02, '1', '2'});
  EXPECT_EQ(reply[1], 0);
  at.parseAtCmd(reply.data(), static_cast<uint16_t>(reply.size()));
  EXPECT_EQ(at.getPoseeyCmdCount(), 0u);
  // updateTKeyCmd: 37 bytes, LEN 0x21.
  uint8_t k1[16], k2[16];
  std::fill(k1, k1 + 16, 0xA1);
  std::fill(k2, k2 + 16, 0xB2);
  const PoseeyCmd_T tkey = at.updateTKeyCmd(k1, k2);
  EXPECT_EQ(tkey.len, 0x21);
  EXPECT_EQ(tkey.data[0], 0x07);
  EXPECT_EQ(tkey.data[16], 0xA1);
  EXPECT_EQ(tkey.data[17], 0xB2);
  // While calibrating, a reply on the line is not heard as one: the command stays outstanding.
  // Once commanding, the same reply answers it, although it carries another command code.
  at.clearAllCmd();
  const PoseeyCmd_T status = at.getPoseeyStatusCmd();
  EXPECT_EQ(status.data[1], 0x01);  // the read frequency stays 8000
  const std::vector<uint8_t> otherCode = SimRuiYuReader::frame(status.Serial, 0x0C, 0x00, {0x00});
  // The reply with silence around it, the first `count` samples in blocks of 1024 (a decoder
  // hearing it as commanding has the frame by 8192 samples).
  auto hear = [&at](const std::vector<uint8_t>& frame, size_t count) {
    std::vector<int16_t> line(3000, 0);
    const auto coded = sim::encodeRuiYuReply(frame);
    line.insert(line.end(), coded.begin(), coded.end());
    line.resize(std::max(line.size(), count), 0);
    for (size_t i = 0; i < count; i += 1024)
      at.readComplete(line.data() + i, static_cast<uint32_t>(std::min<size_t>(1024, count - i)));
  };
  at.startAudioCalibrate();
  hear(otherCode, 8192);
  ASSERT_TRUE(at.isFirstCali());
  EXPECT_EQ(at.getPoseeyCmdCount(), 1u);
  at.setIsFirstCali(false);
  hear(otherCode, 8192);
  EXPECT_EQ(at.getPoseeyCmdCount(), 0u);
  // A frame over 68 bytes is refused.
  std::vector<uint8_t> big(70, 1);
  at.clearAllCmd();
  EXPECT_EQ(at.initialCmd(big.data(), 70).head, 0);
  EXPECT_EQ(at.getPoseeyCmdCount(), 0u);
  // Handed to the queue directly, such a card read is dropped unsent, not left in card-read mode.
  PoseeyCmd_T longRead;
  longRead.head = 0x9B;
  longRead.len = 70;
  longRead.data[0] = 0x03;
  at.done(longRead);
  EXPECT_EQ(at.getPoseeyCmdCount(), 0u);
  EXPECT_FALSE(at.decoder().cardRead);
  at.clearAllCmd();
}

// Hostile replies at the command layer: a LEN past the data (FF, one past), a frame longer than
// the demodulator's 151 bytes, a 64 KB run, a wrong head, serial or LRC. Each is refused before
// anything reads it: the command stays outstanding, awaiting its real reply.
TEST_F(RuiYuControllerTest, HostileRepliesAreNotTakenForTheAnswer) {
  AtCmd& at = AtCmd::getAtCmd();
  auto withLrc = [](std::vector<uint8_t> f) {
    uint8_t x = 0;
    for (size_t i = 0; i + 1 < f.size(); ++i) x ^= f[i];
    f.back() = x;
    return f;
  };
  at.clearAllCmd();
  const uint8_t serial = at.getPanCmd().Serial;
  const std::vector<uint8_t> good = SimRuiYuReader::frame(serial, 0x03, 0x00, {0x02, '1', '2'});
  auto changed = [&](size_t at, uint8_t value, bool fixLrc = true) {
    std::vector<uint8_t> f = good;
    f[at] = value;
    return fixLrc ? withLrc(f) : f;
  };
  std::vector<uint8_t> overlong = {AtCmd::kReplyHead, good[1], 148};
  overlong.resize(152, 0x31);
  const struct {
    const char* name;
    std::vector<uint8_t> frame;
  } cases[] = {
      {"LEN FF", changed(2, 0xFF)},
      {"LEN one past the data", changed(2, static_cast<uint8_t>(good[2] + 1))},
      {"LEN one short", changed(2, static_cast<uint8_t>(good[2] - 1))},
      {"152 bytes", withLrc(overlong)},
      {"64 KB", withLrc(std::vector<uint8_t>(0xFFFF, AtCmd::kReplyHead))},
      {"the command head", changed(0, AtCmd::kCmdHead)},
      {"another serial", changed(1, static_cast<uint8_t>(good[1] + 2))},
      {"a wrong LRC", changed(good.size() - 1, static_cast<uint8_t>(good.back() ^ 0x01), false)},
      {"a frame of the LRC alone", {0x00}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    at.parseAtCmd(c.frame.data(), static_cast<uint16_t>(c.frame.size()));
    EXPECT_EQ(at.getPoseeyCmdCount(), 1u);
  }
  at.parseAtCmd(good.data(), static_cast<uint16_t>(good.size()));
  EXPECT_EQ(at.getPoseeyCmdCount(), 0u);  // the real reply still answers it
  at.clearAllCmd();
}

TEST_F(RuiYuControllerTest, RecordAndPayloadTables) {
  EXPECT_EQ(
      SwiperCtrl::swipePayload("ORDER", "004711"),
      (std::vector<uint8_t>{'O', 'R', 'D', 'E', 'R', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x47, 0x11}));
  EXPECT_EQ(SwiperCtrl::swipePayload("0123456789ABCDEFGH", "0a4X11")[16], 0x0A);
  EXPECT_EQ(SwiperCtrl::swipePayload("0123456789ABCDEFGH", "0a4X11")[17], 0x00);
  const struct {
    int length;
    bool track3;
    int block;
  } blocks[] = {{37, false, 24}, {104, true, 56}, {31, false, 24}, {0, true, 0}};
  for (const auto& b : blocks) EXPECT_EQ(SwiperCtrl::trackBlockLength(b.length, b.track3), b.block);

  uint8_t expiry[2] = {0x30, 0x12}, masked[20] = {}, r4[4] = {1, 2, 3, 4};
  std::fill(masked, masked + 16, '5');
  std::vector<uint8_t> tracks(64, 0xEE);
  const std::string record = SwiperCtrl::encryptedTrackRecord(37, 104, expiry, masked, r4, r4, r4,
                                                              tracks.data(), 64, "123456789ABCDEF0");
  EXPECT_EQ(record.size(), 246u);
  EXPECT_EQ(record.substr(0, 6), "000078");  // N = 120
  EXPECT_TRUE(SwiperCtrl::encryptedTrackRecord(37, 104, expiry, masked, r4, r4, r4, tracks.data(), 198,
                                               "123456789ABCDEF0")
                  .empty());  // E + P = 214
}

// Replies whose fields run past their LEN end as status 20; a card number over 20 bytes is refused;
// a boot reply cut short is reported with what it holds.
TEST_F(RuiYuControllerTest, ShortRepliesEndAsNoData) {
  connect();
  PoseeyCtrl& ctrl = PoseeyCtrl::getPoseeyCtrl();
  auto deliver = [&](const std::vector<uint8_t>& f) {
    PoseeyCmd_T r;
    r.head = f[0];
    r.Serial = f[1];
    r.len = f[2];
    for (size_t i = 3; i < f.size(); ++i) r.data[i - 3] = f[i];
    ctrl.cmdRspDelegate(r);
  };
  ASSERT_EQ(swiper_->startSwipe("ORDER", "000001"), 0);
  deliver(SimRuiYuReader::frame(1, 0x03, 0x00, {40, 1, 2, 3}));  // claims 40 bytes, has 3
  EXPECT_EQ(events_.trackStatus, 20);
  ASSERT_EQ(swiper_->startSwipe("ORDER", "000001"), 0);
  deliver(SimRuiYuReader::frame(1, 0x03, 0x00, {0x00}));
  EXPECT_EQ(events_.trackStatus, 20);
  ASSERT_EQ(swiper_->startSwipe("ORDER", "000001"), 0);
  deliver(SimRuiYuReader::frame(1, 0x03, 0x01, {0x00}));  // a reader error without data
  EXPECT_EQ(events_.trackStatus, 20);
  swiper_->stop();
  Clock::advance(seconds(0.5));
  ASSERT_EQ(swiper_->getPan(), 0);
  std::vector<uint8_t> longPan = {21};
  longPan.insert(longPan.end(), 21, '6');
  deliver(SimRuiYuReader::frame(1, 0x03, 0x00, longPan));
  EXPECT_EQ(events_.panStatus, 20);
  EXPECT_TRUE(events_.cardNumber.empty());
  // A boot reply of LEN 15 (versions cut off) with a reader error is still reported with its
  // data, and still remembers the adaption index; the LRC is not read as a version.
  events_.detected = -1;
  std::remove(iniPath().c_str());
  std::vector<uint8_t> boot = {0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 42, 0x01, 0x02};
  deliver(SimRuiYuReader::frame(1, 0x00, 0x05, boot));
  EXPECT_EQ(events_.detected, 5);
  EXPECT_EQ(events_.ksn, "0102030405060708");
  EXPECT_EQ(events_.log.back(), "detected 5 42");
  EXPECT_TRUE(platform::readFile(iniPath()).has_value());
  EXPECT_EQ(swiper_->getSwiperState(), SwiperCtrl::kStateWaiting);

  // What the controller hands its card-number delegate: the reader's status with the number it
  // sent, but never a length past the 20-byte field (a link failure's 0xA5).
  struct PanSeen : GetPanDelegate {
    int status = -1, len = -1;
    std::string number;
    void getPanCallback(uint8_t st, const uint8_t* pan, uint8_t n) override {
      status = st;
      len = n;
      number.assign(reinterpret_cast<const char*>(pan), n);
    }
  } seen;
  GetPanDelegate* kept = ctrl.getPanDelegate;
  ctrl.getPanDelegate = &seen;
  ctrl.setMsrType(1);
  const struct {
    uint8_t status;
    std::vector<uint8_t> data;
    int wantStatus, wantLen;
    const char* wantNumber;
  } panRows[] = {
      {0x01, {3, '6', '2', '2'}, 0x01, 3, "622"}, {0xFE, {0xA5, '6', '2', '2'}, 0xFE, 0, ""},
      {0x00, {0xA5, '6', '2', '2'}, 20, 0, ""},   {0x00, {0}, 20, 0, ""},
      {0x00, {3, '6', '2', '2'}, 0, 3, "622"},
  };
  for (const auto& r : panRows) {
    SCOPED_TRACE(r.status);
    deliver(SimRuiYuReader::frame(1, 0x03, r.status, r.data));
    EXPECT_EQ(seen.status, r.wantStatus);
    EXPECT_EQ(seen.len, r.wantLen);
    EXPECT_EQ(seen.number, r.wantNumber);
  }
  ctrl.getPanDelegate = kept;

  // The PIN held for the RSA path is wiped once the key reply has come.
  const uint8_t pin[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ctrl.setPinDesBefore(pin);
  deliver(SimRuiYuReader::frame(1, 0x0E, 0x00, std::vector<uint8_t>(64, 0x33)));
  EXPECT_EQ(std::vector<uint8_t>(ctrl.getPinDesBefore(), ctrl.getPinDesBefore() + 8), std::vector<uint8_t>(8, 0));
}

// The diagnostic recording: each call appends its samples to the file in Documents.
struct RuiYuPcmFile : lumo::testing::LumoTest {};

TEST_F(RuiYuPcmFile, WritePcmFileAppends) {
  const std::string path = platform::Paths::join(platform::Paths::documents(), AtCmd::kPcmFile);
  const uint16_t first[] = {0x0102, 0xA0B0};
  const uint16_t second[] = {0xFFFF};
  ASSERT_TRUE(AtCmd::writePcmFile(first, 2));
  EXPECT_EQ(platform::readFile(path)->size(), 4u);
  ASSERT_TRUE(AtCmd::writePcmFile(second, 1));
  ASSERT_TRUE(AtCmd::writePcmFile(nullptr, 0));
  const std::string bytes = *platform::readFile(path);
  ASSERT_EQ(bytes.size(), 6u);
  uint16_t back[3];
  std::memcpy(back, bytes.data(), 6);
  EXPECT_EQ(back[0], 0x0102);
  EXPECT_EQ(back[1], 0xA0B0);
  EXPECT_EQ(back[2], 0xFFFF);
  EXPECT_FALSE(AtCmd::writePcmFile(nullptr, 3));
}

}  // namespace
}  // namespace lumo::ruiyu
