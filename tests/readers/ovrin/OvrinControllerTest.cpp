// The Ovrin audio controller against the simulated readers on the virtual jack, on the virtual
// clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/audio/HeadsetJack.h"
#include "platform/core/Clock.h"
#include "platform/core/Paths.h"
#include "platform/core/RunLoop.h"
#include "platform/core/UserDefaults.h"
#include "platform/core/Value.h"
#include "platform/crypto/Crypto.h"
#include "readers/ovrin/TwoToneModem.h"
#include "readers/ovrin/adapter/AudioOvrin.h"
#include "readers/ovrin/vcom.h"
#include "sim/readers/ovrin/OvrinCardCrypto.h"
#include "sim/readers/ovrin/SimOvrinAudioReader.h"
#include "support/LumoTest.h"
#include "tests/readers/ovrin/OvrinLineHelpers.h"

namespace lumo::ovrin {
namespace {

using platform::Clock;
using platform::seconds;
using sim::SimOvrinAudioReader;

struct Events : RUzovedStateChangedListener {
  std::vector<std::string> log;
  std::string ksn;
  std::vector<CardReadResult> cards;
  std::vector<ParsedReply> records;
  std::vector<int> statuses;
  std::vector<int> errors;
  bool offMain = false;  // a record reached the listener off the main thread
  void note(const std::string& s) { log.push_back(s); }
  void onDevicePlugged() override { note("plugged"); }
  void onDeviceUnPlugged() override { note("unplugged"); }
  void onWaitingForDevice() override {}
  void onNoDeviceDetected() override {}
  void onWaitingForCardSwipe() override { note("waiting 93"); }
  void onWaitingForCardSwipeForZiVira() override { note("waiting"); }
  void secondReturnDataFromZiVira() override { note("block"); }
  void onCardSwipeDetected() override {}
  void onDecodingStart() override {}
  void onICcardInput() override {}
  void onError(int code, const std::string&) override {
    errors.push_back(code);
    note("error " + std::to_string(code));
  }
  void onDeviceReady() override {}
  void onInterrupted() override {}
  void onTimeout() override { note("timeout"); }
  void onGetKsnCompleted(const std::string& k) override { ksn = k; }
  void onGetKsnAndVersionCompleted(const std::vector<std::string>&) override {
    note("ksn");
    if (auto next = std::exchange(onKsn, nullptr)) next();
  }
  std::function<void()> onKsn;  // run once, inside the serial report
  void onDecodeCompleted(const CardReadResult& r) override {
    cards.push_back(r);
    note("card");
  }
  void onDecodeDrror(const std::string&) override {}
  void dataArrive(const ParsedReply* record, int status) override {
    if (!platform::RunLoop::isMainThread()) offMain = true;
    statuses.push_back(status);
    if (record) records.push_back(*record);
    note("data " + std::to_string(status) + (record ? " " + record->codeText() : ""));
  }
  void onMicInOut(int) override {}
  void EmvOperationWaitiing() override { note("emv waiting"); }
  void onDeviceKind(int) override {}
  void onLoadParam(const std::string&) override {}
  void onICResponse(int, const std::string&, const std::string&) override {}
};

sim::OvrinReaderIdentity identity(int type) {
  sim::OvrinReaderIdentity id;
  id.name = "ovrin" + std::to_string(type);
  id.type = type;
  id.serial = {0x20, 0x26, 0x12, 0x13, 0x00, 0x00, 0x00, 0x27};
  id.ksn = {0xFF, 0xFF, 0x98, 0x76, 0x54, 0x32, 0x10, 0xE0, 0x00, 0x01};
  id.psam = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  id.hardwareSerial = {0x01, 0x02, static_cast<uint8_t>(type == 3 ? 0x17 : 0x16), 4, 5, 6, 7, 8, 9, 10};
  id.trackKey = std::vector<uint8_t>(16, 0x31);
  id.pinKey = std::vector<uint8_t>(16, 0x42);
  id.macKey = std::vector<uint8_t>(16, 0x53);
  id.linkMacKey = {0x3c, 0x6e, 0x81, 0xb4, 0x7a, 0x05, 0xf9, 0xe2};
  return id;
}

std::vector<sim::TestCard> cards() {
  sim::TestCard good;
  good.id = "good";
  good.pan = "6222600110012345678";
  good.expiry = "3012";
  good.serviceCode = "101";
  good.pin = "123456";
  return {good};
}

class OvrinControllerTest : public lumo::testing::LumoTest {
 protected:
  void start(int type) {
    reader_ = std::make_unique<SimOvrinAudioReader>(identity(type), cards());
    reader_->jack().setToPhone({0.6, 30, 500});
    reader_->jack().setDrift(0.02);
    reader_->plug();
    Clock::advance(platform::millis(10));
    v().setEventListener(&events_);
    v().open();
    v().setMode(type == 1 ? 0 : 1, 0);
  }
  // The reader's bytes as they reach the 4000 bit/s receive path, with a quiet lead and tail.
  static void hear4k(const testline::Bytes& bytes) {
    ToneEncoder enc(true);
    auto samples = enc.GetPlayData(bytes.data(), bytes.size());
    samples.insert(samples.begin(), 800, 0);
    samples.insert(samples.end(), 4000, 0);
    v().receiveBlock(samples);
  }
  // A reply packet, framed, heard that way.
  static void hearReply4k(const testline::Bytes& packet) { hear4k(testline::replyFrame(packet)); }
  void TearDown() override {
    vcom::getInstance().setEventListener(nullptr);
    reader_.reset();
    LumoTest::TearDown();
  }
  static vcom& v() { return vcom::getInstance(); }
  // Runs until `done` or `limit` of virtual time.
  template <typename F>
  bool runUntil(F done, double limit = 10) {
    for (double t = 0; t < limit && !done(); t += 0.1) Clock::advance(platform::millis(100));
    return done();
  }

  Events events_;
  std::unique_ptr<SimOvrinAudioReader> reader_;
};

TEST_F(OvrinControllerTest, Type1SerialAndTrackBlockRoundTrip) {
  start(1);
  ASSERT_EQ(v().Request_GetKsn(), 0);
  v().StartRec();
  ASSERT_TRUE(runUntil([&] { return !events_.ksn.empty(); }));
  EXPECT_EQ(events_.ksn.size(), 36u);
  EXPECT_EQ(events_.ksn.substr(4, 16), "2026121300000027");
  EXPECT_FALSE(v().isBusy());
  EXPECT_FALSE(v().isRecording());

  const std::vector<uint8_t> order = sim::OvrinCardCrypto::orderData("20261213000042");
  ASSERT_EQ(v().startDetector(0x0B, {0x00, 0x47, 0x11}, order, 15), 0);
  v().StartRec();
  ASSERT_TRUE(runUntil([&] { return reader_->isWaitingForCard(); }));
  ASSERT_TRUE(runUntil([&] { return !events_.log.empty() && events_.log.back() == "waiting"; }));
  EXPECT_TRUE(reader_->swipe("good", {}).ok);
  ASSERT_TRUE(runUntil([&] { return !events_.cards.empty(); }));
  const auto& r = events_.cards[0];
  EXPECT_EQ(r.cardNumber, "6222600110012345678");
  EXPECT_EQ(r.expiryDate, "3012");
  EXPECT_EQ(r.randomNumber, "004711");
  EXPECT_EQ(r.ksn, "FFFF9876543210E00001");
  EXPECT_EQ(r.mac.size(), 16u);
  auto block = platform::crypto::hexDecode(r.encTracks);
  ASSERT_TRUE(block);
  EXPECT_EQ(sim::OvrinCardCrypto::decryptTrack(*block, std::vector<uint8_t>(16, 0x31)),
            "6222600110012345678=30121010000000000");
  EXPECT_FALSE(v().isBusy());
}

// A reader on the 4000 bit/s line: it times the command it hears and answers it with `reply`.
struct FourKilohertzReader : platform::JackPeer {
  explicit FourKilohertzReader(const testline::Bytes& packet) {
    ToneEncoder enc(true);
    const testline::Bytes frame = testline::replyFrame(packet);
    reply = testline::padded(testline::line(enc.GetPlayData(frame.data(), frame.size()), 44100.0 / 32000, 0,
                                            0, 1.0, std::numeric_limits<double>::infinity()),
                             800, 4000);
    jack.connect(this);
  }
  ~FourKilohertzReader() override {
    jack.setPlugged(false);
    jack.connect(nullptr);
  }
  void process(const int16_t* in, int16_t* out, size_t n) override {
    for (size_t i = 0; i < n; ++i, ++now) {
      if (std::abs(in[i]) > 2000) {
        if (!first) first = now;
        last = now;
      }
      // Answered once the command has been quiet for 50 ms.
      const bool answering = first && now - *last > 2205 && at < reply.size();
      out[i] = answering ? reply[at++] : 0;
    }
  }
  platform::VirtualHeadsetJack jack;
  std::vector<int16_t> reply;
  size_t at = 0;
  uint64_t now = 0;
  std::optional<uint64_t> first, last;
};

// With the 4 kHz switch on, the command is played and the answer recorded at 32000 Hz, whatever
// the modes were set to afterwards.
TEST_F(OvrinControllerTest, TheFourKilohertzSwitchOutranksTheModes) {
  const struct { int sendMode, recvMode; } cases[] = {{0, 0}, {1, 0}, {1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sendMode * 10 + c.recvMode);
    FourKilohertzReader peer({0x00, 0x02, 0x93, 0x00, 0x00, 0x06, 0x00, 0x01, 0xE1, 0x01, 0xB1, 0x00});
    peer.jack.setPlugged(true);
    Clock::advance(platform::millis(10));
    events_.records.clear();
    v().setEventListener(&events_);
    v().open();
    v().setF2F4k(1);
    v().setMode(c.sendMode, c.recvMode);
    ASSERT_EQ(v().Request_ExtCtrlConOper(1, 1, 1, 1, 0x1F, {0x01}, {'5'}, std::vector<uint8_t>(16, 0x31), 30),
              0);
    v().StartRec();
    EXPECT_TRUE(runUntil([&] { return !events_.records.empty(); }));
    // The command lasted its samples at 32000 Hz (at 16000 Hz it would last twice as long).
    ASSERT_TRUE(peer.first);
    const double heard = static_cast<double>(*peer.last - *peer.first) / 44100;
    EXPECT_NEAR(heard, static_cast<double>(v().playedSamples().size()) / 32000, 0.01);
    v().close();
  }
}

// A listener that sends its next command on the serial report (the reader manager releases a
// read that waited for the serial): that command is answered, not ended with the serial's reply.
TEST_F(OvrinControllerTest, ACommandSentOnTheSerialReportGoesOn) {
  start(1);
  int resent = -1;
  events_.onKsn = [&] {
    resent = v().Request_GetKsn();
    v().StartRec();
  };
  ASSERT_EQ(v().Request_GetKsn(), 0);
  v().StartRec();
  ASSERT_TRUE(runUntil([&] { return std::count(events_.log.begin(), events_.log.end(), "ksn") == 2; }));
  EXPECT_EQ(resent, 0);
  EXPECT_FALSE(v().isBusy());
}

TEST_F(OvrinControllerTest, Type3ExtendedSerialAmountReadAndPrint) {
  start(3);
  ASSERT_EQ(v().Request_GetExtKsn(), 0);
  v().StartRec();
  ASSERT_TRUE(runUntil([&] { return !events_.records.empty(); }));
  EXPECT_EQ(events_.records[0].codeText(), "0280");
  EXPECT_EQ(events_.records[0].psamNo.hex(), "1122334455667788");
  EXPECT_EQ(events_.records[0].hardwareSerial.hex().substr(0, 6), "010217");
  // The command went out in FSK with its MAC.
  ASSERT_FALSE(reader_->receivedCommands().empty());

  ASSERT_EQ(v().Request_ExtCtrlConOper(1, 1, 1, 1, 0x1F, {0x00, 0x47, 0x11}, {'1', '2', '3', '4'},
                                       sim::OvrinCardCrypto::orderData("20261213000042"), 60),
            0);
  v().StartRec();
  ASSERT_TRUE(runUntil([&] { return reader_->isWaitingForCard(); }));
  ASSERT_TRUE(runUntil([&] { return events_.log.back() == "waiting 93"; }));
  EXPECT_NE(reader_->screen().find("12.34"), std::string::npos);
  EXPECT_TRUE(reader_->swipe("good", {}).ok);
  EXPECT_TRUE(reader_->pin("123456").ok);
  ASSERT_TRUE(runUntil([&] { return events_.records.size() == 2; }));
  const auto& rec = events_.records[1];
  EXPECT_EQ(rec.codeText(), "0293");
  EXPECT_EQ(rec.status, 0);
  EXPECT_EQ(rec.psamNo.hex(), "1122334455667788");
  EXPECT_EQ(rec.encPin.len, 8);
  EXPECT_EQ(sim::OvrinCardCrypto::openPinBlock(
                std::vector<uint8_t>(rec.encPin.bytes.begin(), rec.encPin.bytes.begin() + 8),
                "6222600110012345678", std::vector<uint8_t>(16, 0x42)),
            "123456");

  // A receipt of three packages, asked for one by one.
  std::vector<std::string> lines;
  for (int i = 0; i < 8; ++i) lines.push_back("00第" + std::to_string(i) + "行" + std::string(60, '-'));
  ASSERT_EQ(v().rmPrint2(lines, 2), 0);
  v().StartRec();
  ASSERT_TRUE(runUntil([&] { return events_.records.size() == 3; }, 20));
  EXPECT_EQ(events_.records[2].codeText(), "0B01");
  EXPECT_EQ(events_.records[2].status, 0);
  // Both copies asked for.
  ASSERT_EQ(reader_->receipts().size(), 2u);
  EXPECT_NE(reader_->receipts()[0].find("第7行"), std::string::npos);
  EXPECT_EQ(reader_->receipts()[1], reader_->receipts()[0]);
  EXPECT_EQ(v().requests().printJob().packages.size(), 3u);
}

TEST_F(OvrinControllerTest, EveryFailureEndsTheCommandOnce) {
  const struct {
    const char* name;
    SimOvrinAudioReader::Fault fault;
    bool swipe;
    std::string last;  // the listener's last event
  } cases[] = {
      {"silent reader: reply timer", SimOvrinAudioReader::Fault::Silent, false, "data -3"},
      {"bad check byte: reply timer", SimOvrinAudioReader::Fault::BadCheckByte, false, "data -3"},
      {"card unreadable", SimOvrinAudioReader::Fault::CardUnreadable, true, "data 0 0293"},
      {"user quit: a record with status 10 only", SimOvrinAudioReader::Fault::UserQuit, true, "data 0 0000"},
      {"reader time-out", SimOvrinAudioReader::Fault::ReaderTimeout, true, "timeout"},
      {"unknown command", SimOvrinAudioReader::Fault::UnknownCommand, false, "data 0 0293"},
  };
  start(2);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    events_.log.clear();
    reader_->setFault(c.fault);
    ASSERT_EQ(v().Request_ExtCtrlConOper(1, 1, 1, 1, 0x1F, {0x01}, {'5'}, std::vector<uint8_t>(16, 0x31), 4),
              0);
    v().StartRec();
    if (c.swipe) {
      ASSERT_TRUE(runUntil([&] { return reader_->isWaitingForCard(); }));
      reader_->swipe("good", {});
      if (reader_->isWaitingForPin()) reader_->pin("123456");
    }
    EXPECT_TRUE(runUntil([&] { return !v().isBusy(); }, 20));
    Clock::advance(seconds(10));  // nothing more comes
    ASSERT_FALSE(events_.log.empty());
    EXPECT_EQ(events_.log.back(), c.last);
    EXPECT_FALSE(v().hasReplyTimer());
    reader_->setFault(SimOvrinAudioReader::Fault::None);
  }
  // The reader's own time-out: nothing swiped.
  events_.log.clear();
  ASSERT_EQ(v().Request_ExtCtrlConOper(1, 1, 1, 1, 0x1F, {0x01}, {'5'}, std::vector<uint8_t>(16, 0x31), 3),
            0);
  v().StartRec();
  EXPECT_TRUE(runUntil([&] { return !v().isBusy(); }, 20));
  EXPECT_EQ(events_.log.back(), "timeout");
  // Cancelled on the reader: 0x0A reaches the listener as a record with status 10.
  events_.log.clear();
  ASSERT_EQ(v().Request_ExtCtrlConOper(1, 1, 1, 1, 0x1F, {0x01}, {'5'}, std::vector<uint8_t>(16, 0x31), 30),
            0);
  v().StartRec();
  ASSERT_TRUE(runUntil([&] { return reader_->isWaitingForCard(); }));
  reader_->swipe("good", {});
  EXPECT_TRUE(reader_->cancelPin().ok);
  EXPECT_TRUE(runUntil([&] { return !v().isBusy(); }));
  EXPECT_EQ(events_.records.back().status, 10);
  // Unplugged mid-read: ended once with the headset error; later replies are not there.
  events_.log.clear();
  ASSERT_EQ(v().Request_ExtCtrlConOper(1, 1, 1, 1, 0x1F, {0x01}, {'5'}, std::vector<uint8_t>(16, 0x31), 30),
            0);
  v().StartRec();
  ASSERT_TRUE(runUntil([&] { return reader_->isWaitingForCard(); }));
  reader_->unplug();
  Clock::advance(seconds(40));
  EXPECT_FALSE(v().isBusy());
  EXPECT_EQ(std::count(events_.log.begin(), events_.log.end(), "error -2"), 1);
  // Without a headset nothing is played.
  EXPECT_EQ(v().Request_GetExtKsn(), -1);
  EXPECT_EQ(events_.statuses.back(), -2);
}

// A command the reader does not carry comes back as its refusal: a record with the status, at once.
TEST_F(OvrinControllerTest, ARefusedCommandReachesTheListenerWithItsStatus) {
  const struct {
    const char* name;
    std::function<int()> call;
    std::string last;
  } cases[] = {
      {"vendor and terminal id", [] { return v().Request_VT(); }, "data 0 0212"},
      {"track and PAN block", [] { return v().Request_GetDes(1, 2, {3}, 9); }, "data 0 0207"},
  };
  start(2);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    events_.log.clear();
    ASSERT_EQ(c.call(), 0);
    v().StartRec();
    EXPECT_TRUE(runUntil([&] { return !v().isBusy(); }, 3));
    ASSERT_FALSE(events_.log.empty());
    EXPECT_EQ(events_.log.back(), c.last);
    EXPECT_EQ(events_.records.back().status, 0xF2);
  }
}

// Replies on the 4000 bit/s line reach the parser through the receive path: a reply followed by
// stray bytes in the same burst ends where its length says, so the card data carries nothing of
// them.
TEST_F(OvrinControllerTest, FourKilohertzReplyEndsWhereItsLengthSays) {
  start(2);
  v().setF2F4k(1);
  ASSERT_EQ(v().Request_ExtCtrlConOper(1, 1, 1, 1, 0x1F, {0x01}, {'5'}, std::vector<uint8_t>(16, 0x31), 30),
            0);
  const testline::Bytes packet = {0x00, 0x02, 0x93, 0x00, 0x00, 0x06, 0x00, 0x01, 0xE1, 0x01, 0xB1, 0x00};
  const testline::Bytes frame = testline::replyFrame(packet);
  testline::Bytes trailing = frame;
  trailing.insert(trailing.end(), {0x5A, 0xC3, 0x7E});
  hear4k(trailing);
  ASSERT_EQ(events_.records.size(), 1u);
  const ParsedReply& rec = events_.records[0];
  EXPECT_EQ(rec.raw.len, static_cast<int>(frame.size()));
  EXPECT_EQ(rec.encTrack.hex(), "e1");
  EXPECT_EQ(rec.encPin.hex(), "b1");
  EXPECT_EQ(AudioOvrin::keypadCardData(2, rec), "FE0000060001E101B100");
  EXPECT_FALSE(v().isBusy());
}

// A print acknowledgement asking for a package the job does not have ends the job at once with
// the print failure (-4), once: nothing is sent, no later answer or timer reports it again.
TEST_F(OvrinControllerTest, APrintPackageTheJobDoesNotHaveEndsTheJobOnce) {
  start(3);
  v().setF2F4k(1);
  const struct {
    const char* name;
    uint8_t asked;  // package asked for (high nibble) and total (low nibble)
  } cases[] = {
      {"a package past the job, more to come", 0x56},
      {"the last package, past the job", 0x33},
      {"package 0 of more", 0x03},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    events_.log.clear();
    const std::vector<std::string> lines(3, "00" + std::string(78, '-'));  // two packages
    ASSERT_EQ(v().rmPrint2(lines, 1), 0);
    ASSERT_EQ(v().requests().printJob().packages.size(), 2u);
    const std::vector<int16_t> played = v().playedSamples();  // package 1
    const testline::Bytes ack = {0x00, 0x0B, 0x01, 0x00, 0x00, 0x01, c.asked};
    hearReply4k(ack);
    EXPECT_EQ(events_.log, std::vector<std::string>{"data -4"});
    EXPECT_FALSE(v().isBusy());
    EXPECT_EQ(v().playedSamples(), played);  // no package went out after it
    hearReply4k(ack);
    Clock::advance(seconds(26));  // past the package's 25 s
    EXPECT_EQ(events_.log, std::vector<std::string>{"data -4"});
  }
}

// In communication mode 2 (4000 bit/s both ways) the card transaction is answered with the
// encrypted block: "working on the card" keeps the command waiting under a fresh timer, the block
// is reported through the card-read callback once.
TEST_F(OvrinControllerTest, EncryptedBlockInCommunicationModeTwo) {
  start(1);
  v().setCommmunicatinMode(2);
  EXPECT_TRUE(v().isF2F4k());
  EXPECT_EQ(v().getSendMode(), 0);
  ASSERT_EQ(v().stat_ZedAverir(1, 1, 1, 1, {0x42, 0x3A, 0x77, 0x00}, {0x00, 0x01, 0x23}, {'1'}, {'o'}, 30,
                               Transactioninfo()),
            0);
  events_.log.clear();
  hearReply4k({0x00, 0x02, 0xA0, 0x80, 0x00, 0x00});  // waiting for a card: on this line always "swipe"
  EXPECT_EQ(events_.log, std::vector<std::string>{"waiting 93"});
  events_.log.clear();
  hearReply4k({0x00, 0x02, 0xA0, 0x84, 0x00, 0x00});
  EXPECT_EQ(events_.log, std::vector<std::string>{"emv waiting"});
  EXPECT_TRUE(v().isBusy());
  Clock::advance(seconds(34));  // the first timer (30 s) was replaced
  EXPECT_TRUE(v().isBusy());
  testline::Bytes data = {0x29, 0, 0, 0, 0x00, 24 + 4};  // random of 7 - 3 bytes, track lengths, no PAN block
  data.insert(data.end(), 24, 0xE1);
  data.insert(data.end(), {0xA1, 0xA2, 0xA3, 0xA4, 0, 37, 0, '3', '0', '1', '2', 4, '6', '2', '2', '2', 10});
  data.insert(data.end(), 10, 0x77);
  testline::Bytes packet = {0x00, 0x02, 0xA0, 0x00, 0x00, static_cast<uint8_t>(data.size())};
  packet.insert(packet.end(), data.begin(), data.end());
  hearReply4k(packet);
  EXPECT_EQ(events_.log, (std::vector<std::string>{"emv waiting", "card", "block"}));
  ASSERT_EQ(events_.cards.size(), 1u);
  EXPECT_EQ(events_.cards[0].randomNumber, "A1A2A3A4");
  EXPECT_EQ(events_.cards[0].ksn, "77777777777777777777");
  EXPECT_FALSE(v().isBusy());
  Clock::advance(seconds(60));
  EXPECT_EQ(events_.log.size(), 3u);
}

// A reader that answers "working on the card" again and again does not hold the read open for
// ever: the command ends, as a time-out, after its own 30 s and three waits of 35 s.
TEST_F(OvrinControllerTest, RepeatedWaitingAnswersEndAtTheCommandsLastMoment) {
  start(1);
  v().setCommmunicatinMode(2);
  ASSERT_EQ(v().stat_ZedAverir(1, 1, 1, 1, {0x42, 0x3A, 0x77, 0x00}, {0x00, 0x01, 0x23}, {'1'}, {'o'}, 30,
                               Transactioninfo()),
            0);
  events_.log.clear();
  int waits = 0;
  while (v().isBusy() && waits < 10) {
    Clock::advance(seconds(29));
    if (!v().isBusy()) break;
    hearReply4k({0x00, 0x02, 0xA0, 0x84, 0x00, 0x00});
    ++waits;
  }
  EXPECT_FALSE(v().isBusy());
  // 30 + 3 × 35 = 135 s: the answers at 29, 58, 87 and 116 s each give a fresh timer, the last
  // one only up to 135 s.
  EXPECT_EQ(waits, 4);
  ASSERT_FALSE(events_.log.empty());
  EXPECT_EQ(events_.log.back(), "timeout");
}

// Every command of the controller is one call that builds its packet and plays it: the reader hears
// the packet, and the command waits for its reply.
TEST_F(OvrinControllerTest, EveryCommandIsOneCall) {
  start(2);
  reader_->setFault(SimOvrinAudioReader::Fault::Silent);
  const testline::Bytes k(8, 0x11);
  const struct {
    const char* name;
    std::function<int()> call;
    std::string head;  // 00 CLASS SUB TIMEOUT of the packet heard
  } cases[] = {
      {"f2f serial", [] { return v().f2f_getksn(); }, "00020000"},
      {"random", [] { return v().Request_GetRandom(8); }, "00020204"},
      {"vendor and terminal", [] { return v().Request_VT(); }, "00021204"},
      {"renew vendor", [] { return v().Request_ReNewVT({1}, {2}); }, "00021104"},
      {"renew keys", [&] { return v().Request_ReNewKey(0, k, {}, {}); }, "00021004"},
      {"battery", [] { return v().Request_BatLevel(); }, "00090804"},
      {"repeat", [] { return v().Request_ReTrans(); }, "00090904"},
      {"printer state", [] { return v().Request_PrtState(); }, "000b0004"},
      {"cash box", [] { return v().cashboxControl(7); }, "000b0207"},
      {"plain track", [] { return v().Request_GetTrackPlaintext(20); }, "00030114"},
      {"DES", [] { return v().Request_GetDes(1, 2, {3}, 9); }, "00020709"},
      {"PIN", [&] { return v().Request_GetPin(1, 2, {'1'}, {3}, k, 9); }, "00020509"},
      {"MAC", [&] { return v().Request_GetMac(1, 2, {3}, k); }, "00020604"},
      {"check MAC", [&] { return v().Request_CheckMac(1, 2, {3}, k); }, "00020604"},
      {"check MAC 2", [&] { return v().Request_CheckMac2(1, 2, {3}, k, k); }, "00020604"},
      {"check MAC ex", [&] { return v().Request_CheckMacEx(1, 2, {3}, k, k); }, "00020604"},
      {"user input", [] { return v().Get_Userinput(1, 9, 4, 6, 1, {3}, {'t'}); }, "00028709"},
      {"card read", [] { return v().Request_ConOper(1, {3}, {'1'}, {4}, 9); }, "00020809"},
      {"extended card read", [] { return v().Request_ExtConOper(1, {3}, {'1'}, {4}, 9); }, "00028809"},
      {"encrypt", [] { return v().Request_DataEnc(1, 9, 2, {3}, {4}); }, "00020409"},
      {"print package", [] { return v().Request_PrtData(1, 1, 1, {0x41}); }, "000b0119"},
      {"display", [] { return v().display("请刷卡", 9); }, "000d0009"},
      {"f2f card read", [] { return v().f2f_getMiWenCiKa(0x0B, 9, {3}, {4}); }, "00020309"},
      {"pass-through", [] { return v().Request_ThroughOrders(1, 2, {3}, 9); }, "0002ff09"},
      {"device kind", [] { return v().getTerminalType(); }, "00091b03"},
      {"terminal parameters", [] { return v().UpdateTerminalParameters(0, 1, {0x31}, 9); }, "00092209"},
      {"second issuance",
       [] {
         return v().secondIssuance({1, 2}, {3}, 9);
       },
       "00092309"},
      {"card transaction",
       [] {
         return v().stat_ZedAverir(1, 1, 1, 1, {0, 0, 0, 0}, {1}, {'1'}, {2}, 9, Transactioninfo());
       },
       "0002a009"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t heard = reader_->receivedCommands().size();
    ASSERT_EQ(c.call(), 0);
    EXPECT_TRUE(v().isBusy());
    ASSERT_TRUE(runUntil([&] { return reader_->receivedCommands().size() > heard; }, 5));
    EXPECT_EQ(BinToHex(reader_->receivedCommands().back()).substr(0, 8), c.head);
    v().abandonCommand();
  }
}

// The player, the volume and the reading operations on the last frame received.
TEST_F(OvrinControllerTest, PlayerVolumeAndLastFrame) {
  start(1);
  for (int percent : {0, 35, 57, 100}) {
    vcom::setVloumn(percent);
    EXPECT_EQ(vcom::getVloumn(), percent);
  }
  const std::vector<int16_t> tone(2000, 1200);
  v().playVocBuf(tone.data(), tone.size());
  EXPECT_EQ(v().playedSamples(), tone);
  EXPECT_FALSE(v().isBusy());  // no command, no reply timer
  EXPECT_FALSE(v().hasReplyTimer());
  v().pausePlayQueue();
  v().stopPlayQueue();
  // A playback ends by itself; its last buffer is played whole (1470 bytes), silent after the end.
  AQPlayer player;
  ASSERT_EQ(player.StartQueue(tone, 16000), 0);
  Clock::advance(seconds(1));
  EXPECT_TRUE(player.isDone());
  EXPECT_EQ(player.samplesPlayed(), 3u * AQPlayer::kBufferSamples);
  // A playback shorter than one buffer is done only once it has played.
  ASSERT_EQ(player.StartQueue(std::vector<int16_t>(500, 1200), 16000), 0);
  EXPECT_FALSE(player.isDone());
  Clock::advance(seconds(1));
  EXPECT_TRUE(player.isDone());
  // 0.2 s of recording, 0.2 taken in single precision: 1601 and 6401 frames of 2 bytes.
  EXPECT_EQ(AQRecorder::ComputeRecordBufferSize(8000), 3202u);
  EXPECT_EQ(AQRecorder::ComputeRecordBufferSize(32000), 12802u);
  vcom::HexPrint(reinterpret_cast<const uint8_t*>("ab"), 2);

  EXPECT_EQ(v().GetKsnRetData(), "");
  ASSERT_EQ(v().Request_GetKsn(), 0);
  v().StartRec();
  ASSERT_TRUE(runUntil([&] { return !events_.ksn.empty(); }));
  const auto frame = v().retdata();
  ASSERT_GT(frame.size(), 25u);
  EXPECT_EQ(v().GetKsnRetData(), BinToHex(frame));
  testline::Bytes psam, serial;
  EXPECT_TRUE(v().GetExtKsnRetData(psam, serial));
  EXPECT_EQ(psam, testline::Bytes(frame.begin() + 9, frame.begin() + 17));
  const auto& zeroed = v().SetNullToRetData();
  EXPECT_EQ(std::count(zeroed.begin(), zeroed.begin() + 25, 0), 25);
  EXPECT_EQ(zeroed.size(), frame.size());
  // A new serial request forgets the last serial reply.
  reader_->setFault(SimOvrinAudioReader::Fault::Silent);
  ASSERT_EQ(v().Request_GetKsn(), 0);
  EXPECT_EQ(v().GetKsnRetData(), "");
}

// The debug switch's diagnostic: the MAC of a 02 06 reply is kept in "mac.plist" in Documents,
// under "mac_Value"; with the switch off (as the application leaves it) nothing is written.
TEST_F(OvrinControllerTest, TheDebugSwitchKeepsTheLastMacInDocuments) {
  const std::string path = platform::Paths::join(platform::Paths::documents(), vcom::kMacFile);
  const auto reply = testline::replyFrame({0x00, 0x02, 0x06, 0x00, 0x00, 0x08, 1, 2, 3, 4, 5, 6, 0xAB, 0xCD});
  ParsedReply r;
  v().ParseResult(reply.data(), reply.size(), r);
  EXPECT_FALSE(platform::readFile(path));
  v().setDebug(1);
  v().ParseResult(reply.data(), reply.size(), r);
  v().setDebug(0);
  const auto list = platform::Value::readPlistFile(path);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->getString("mac_Value"), "010203040506abcd");
}

// The MAC switch: an FSK command carries the link MAC only while it is on. The reader checks the
// MAC, so a command without it goes unanswered and ends by its reply timer.
TEST_F(OvrinControllerTest, TheLinkMacFollowsItsSwitch) {
  start(2);
  EXPECT_EQ(v().getMac(), 1);
  size_t withMac = 0;
  for (int mac : {1, 0, 1}) {
    SCOPED_TRACE(mac);
    v().setMac(mac);
    const size_t heard = reader_->receivedCommands().size();
    const size_t answered = events_.records.size();
    ASSERT_EQ(v().Request_GetExtKsn(), 0);
    v().StartRec();
    ASSERT_TRUE(runUntil([&] { return !v().isBusy(); }, 10));
    if (mac) {
      EXPECT_EQ(reader_->receivedCommands().size(), heard + 1);
      ASSERT_EQ(events_.records.size(), answered + 1);
      EXPECT_EQ(events_.records.back().codeText(), "0280");
      withMac = v().playedSamples().size();
    } else {
      EXPECT_EQ(reader_->receivedCommands().size(), heard);
      EXPECT_EQ(events_.records.size(), answered);
      EXPECT_EQ(events_.statuses.back(), -3);
      // Four bytes (40 line bits at 1200 bit/s, 16000 samples a second) fewer.
      EXPECT_NEAR(static_cast<double>(withMac - v().playedSamples().size()), 40 * 16000.0 / 1200, 1);
    }
  }
}

// Commands play on the controller's own thread, the same one each time; the reader hears them
// and the replies reach the listener on the main thread.
TEST_F(OvrinControllerTest, CommandsPlayOnTheControllersOwnThread) {
  start(2);
  EXPECT_EQ(v().lastPlayThread(), std::thread::id());
  std::thread::id player;
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(v().Request_GetExtKsn(), 0);
    v().StartRec();
    ASSERT_TRUE(runUntil([&] { return events_.records.size() == static_cast<size_t>(i + 1); }));
    EXPECT_NE(v().lastPlayThread(), std::thread::id());
    EXPECT_NE(v().lastPlayThread(), std::this_thread::get_id());
    if (i == 1) {
      EXPECT_EQ(v().lastPlayThread(), player);
    }
    player = v().lastPlayThread();
  }
  EXPECT_FALSE(events_.offMain);
}

// The first route event only notes the headset; later ones report plugging and unplugging.
TEST_F(OvrinControllerTest, RouteChangesAfterTheFirstAreReported) {
  reader_ = std::make_unique<SimOvrinAudioReader>(identity(2), cards());
  v().setEventListener(&events_);
  v().open();
  v().open();  // opened again: each route change is still reported once
  EXPECT_EQ(events_.log, (std::vector<std::string>{"unplugged", "unplugged"}));
  events_.log.clear();
  reader_->plug();
  Clock::advance(platform::millis(10));
  EXPECT_EQ(events_.log, std::vector<std::string>{});
  EXPECT_EQ(v().Request_GetExtKsn(), 0);  // the headset is known all the same
  v().abandonCommand();
  reader_->unplug();
  Clock::advance(platform::millis(10));
  reader_->plug();
  Clock::advance(platform::millis(10));
  EXPECT_EQ(events_.log, (std::vector<std::string>{"unplugged", "plugged"}));
}

TEST_F(OvrinControllerTest, ReplyTimerFollowsTheTimeoutByte) {
  start(2);
  reader_->setFault(SimOvrinAudioReader::Fault::Silent);
  ASSERT_EQ(v().playCmd("0003001e0000"), 0);  // TIMEOUT 30 s
  Clock::advance(seconds(29.9));
  EXPECT_TRUE(v().isBusy());
  Clock::advance(seconds(0.2));
  EXPECT_FALSE(v().isBusy());
  EXPECT_EQ(events_.statuses.back(), -3);
  // A serial request's time-out is the KSN error, once; the next time-out is data -3 again.
  ASSERT_EQ(v().Request_GetKsn(), 0);
  Clock::advance(seconds(3.1));
  EXPECT_EQ(events_.errors.back(), -3);
  ASSERT_EQ(v().playCmd("000300000000"), 0);  // TIMEOUT 0: at once
  Clock::advance(platform::millis(1));
  EXPECT_EQ(events_.statuses.back(), -3);
  EXPECT_EQ(std::count(events_.errors.begin(), events_.errors.end(), -3), 1);
}

}  // namespace
}  // namespace lumo::ovrin
