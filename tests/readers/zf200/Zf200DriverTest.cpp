// The ZF200 driver against the simulated ZF200 reader on the radio: connection, the state rule
// and guarded operations, the device information, the main-key import, the display, the echo,
// a silent reader and a link drop during a command. Commands run on a worker; replies come on
// the main loop; time moves only on the virtual clock.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>

#include "platform/ble/Radio.h"
#include "platform/core/Clock.h"
#include "platform/core/RunLoop.h"
#include "platform/crypto/Crypto.h"
#include "readers/zf200/ArqTestSupport.h"
#include "readers/zf200/DataTransmitImp.h"
#include "readers/zf200/DeviceAbout.h"
#include "readers/zf200/MposMain.h"
#include "readers/zf200/Zf200Constants.h"
#include "readers/zf200/arq/ArqMisc.h"
#include "sim/readers/ReaderFile.h"
#include "sim/readers/zf200/SimZf200Reader.h"
#include "sim/sandbox/cards/NewReaderFile.h"
#include "sim/sandbox/cards/SessionKeyBlocks.h"
#include "support/CallLog.h"
#include "support/LumoTest.h"

namespace lumo::zf200 {
namespace {

using platform::Clock;
using Calls = std::vector<std::string>;

class Listener : public MposMainListener, public testing::CallLog {
 public:
  void onDeviceConnected() override { add("connected"); }
  void onDeviceDisConnected() override { add("disconnected"); }
  void onFindDevice(const PeripheralRef& p) override {
    std::lock_guard g(m);
    found = p;
  }
  void onFinishFindDevice() override {}
  void onRqenvError(int code, const std::string& message) override {
    add("error " + std::to_string(code) + " " + message);
  }
  void onGetTrackData(const std::string& data, const std::string& no) override {
    {
      std::lock_guard g(m);
      cardData = data;
    }
    add("track data " + no);
  }
  void onBackCardNo(const std::string& no) override { add("card no " + no); }
  void onTransStatusChange(int s) override { add("status " + std::to_string(s)); }
  void onInitDeviceComplate(bool ok) override { add(std::string("init ") + (ok ? "yes" : "no")); }
  void onBackCancelFLot() override { add("cancelled"); }
  std::mutex m;
  PeripheralRef found;
  std::string cardData;
};

class Zf200Driver : public testing::LumoTest {
 protected:
  void SetUp() override {
    LumoTest::SetUp();
    auto file = sim::ReaderFile::parse(sandbox::newReaderFileJson());
    ASSERT_TRUE(file);
    entry = *file->reader("zf200");
    cards = file->cards;
    auto identity = sim::ArqReaderIdentity::fromEntry(entry);
    ASSERT_TRUE(identity);
    reader = std::make_shared<sim::SimZf200Reader>("ZF200M-01", *identity, file->cards);
    platform::ble::SimPeripheralOptions options;
    options.mtu = 48;
    platform::ble::Radio::shared()->add("ZF200M-01", reader, options);
    worker = std::make_unique<platform::RunLoopThread>("zf200-worker");
    driver = MposMain::getMposMain(&listener);
    connect(initialiseOnConnect);
  }
  bool initialiseOnConnect = true;
  void TearDown() override {
    worker.reset();
    driver->setMposMainListener(nullptr);
    driver.reset();
    LumoTest::TearDown();
  }
  // Runs `command` on the worker until it returns (the clock moves only as far as it must).
  template <class F>
  auto run(F command) {
    using T = decltype(command());
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto value = std::make_shared<T>();
    worker->loop().post([=]() mutable {
      *value = command();
      done->store(true);
    });
    for (int i = 0; i < 10000 && !done->load(); ++i) Clock::advanceToNext();
    Clock::runUntilIdle();
    EXPECT_TRUE(done->load()) << "the command still waits";
    return *value;
  }
  void connect(bool initialise = true) {
    driver->startScanDevice();
    Clock::advance(platform::seconds(1));
    ASSERT_TRUE(listener.found);
    driver->conectionDevice(listener.found);
    Clock::advance(platform::seconds(1));
    ASSERT_EQ(listener.take(), Calls{"connected"});
    ASSERT_EQ(driver->deviceStatus(), 1);
    if (initialise) {
      ASSERT_EQ(run([&] { return initialiseReader(); }), 1);
    }
  }
  int initialiseReader() { return driver->finishInitDevice("E2561046779752638587", "1279148396208030", "welcome"); }
  size_t requests() const { return reader->arq().requests().size(); }
  // Moves the clock in small steps until `done` holds (at most `seconds`).
  template <class P>
  bool until(P done, double seconds = 30) {
    for (int i = 0; i < seconds * 20 && !done(); ++i) Clock::advance(platform::millis(50));
    return done();
  }
  // Until the reader asks for keys (with `text` on its screen).
  bool keysAsked(const std::string& text = "") {
    return until(
        [&] { return reader->arq().waitsForKeys() && reader->screen().find(text) != std::string::npos; });
  }
  void typePin(const std::string& pin) {
    std::vector<std::string> keys;
    for (char c : pin) keys.emplace_back(1, c);
    keys.emplace_back("enter");
    reader->keypad(keys);
  }
  // Swipes the good card, confirms its number on the reader and types `pin`; false when the reader
  // stops asking for keys on the way.
  bool swipeConfirmAndTypePin(const std::string& pin) {
    reader->swipe("good", {});
    if (!keysAsked("请确认卡号")) return false;
    reader->keypad({"enter"});
    if (!keysAsked("输入密码")) return false;
    typePin(pin);
    return true;
  }
  bool heard(const std::string& line) {
    for (const auto& l : listener.take()) heardLines.push_back(l);
    return std::find(heardLines.begin(), heardLines.end(), line) != heardLines.end();
  }
  Calls heardLines;
  std::string cardData() {
    std::lock_guard g(listener.m);
    return listener.cardData;
  }
  // The card data as the sandbox opens it for this serial.
  sandbox::CardDecode opened(const std::string& data, const std::string& serial) {
    auto file = sim::ReaderFile::parse(sandbox::newReaderFileJson());
    file->readers = {entry};
    file->cards = cards;  // their keys make the chip's cryptograms
    return sandbox::decodeSessionKeyBlock(data, *file, serial, "zf200", sandbox::SessionKeyMacIdentity::AsCarried);
  }

  sim::ReaderEntry entry;
  std::vector<sim::TestCard> cards;
  std::shared_ptr<sim::SimZf200Reader> reader;
  std::unique_ptr<platform::RunLoopThread> worker;
  Listener listener;
  std::shared_ptr<MposMain> driver;
};

TEST(Zf200ChipRecordFields, SequenceNumberAndExpiry) {
  const struct {
    const char* in;
    const char* out;
  } sequences[] = {{"01", "001"}, {"1", "001"}, {"", "000"}, {"012", "000"}};
  for (const auto& c : sequences) EXPECT_EQ(FlogCardImpl::createPanSer(c.in), c.out) << c.in;
  const struct {
    const char* in;
    const char* out;
  } expiries[] = {{"271231", "2712"}, {"27123", "2712"}, {"2712", "2712"}, {"271", "271"}};
  for (const auto& c : expiries) EXPECT_EQ(FlogCardImpl::processExpDate(c.in), c.out) << c.in;
  // The encryption factor: the random part, FF, the serial's first six digits in BCD (a serial
  // that grew past six digits included, as the host rebuilds it).
  const struct {
    const char* serial;
    const char* factor;
  } factors[] = {{"000042", "12345678FF000042"}, {"1234567", "12345678FF123456"}};
  for (const auto& c : factors)
    EXPECT_EQ(dataToHexString(FlogCardImpl::factor({0x12, 0x34, 0x56, 0x78}, c.serial)), c.factor)
        << c.serial;
}

TEST_F(Zf200Driver, DeviceInformationIsReadOncePerConnection) {
  auto info = run([&] { return driver->getDeviceInfo(); });
  ASSERT_TRUE(info);
  EXPECT_EQ(info->psam, entry.psam);
  EXPECT_EQ(info->termid, entry.raw.getString("terminalId"));
  EXPECT_EQ(info->myAppVersion, sim::SimZf200Reader::kVersion);
  EXPECT_EQ(info->mySoftVersion, "01050B");
  EXPECT_EQ(info->needUpdate, 0);
  EXPECT_EQ(driver->deviceStatus(), 1);
  const size_t sent = requests();
  EXPECT_TRUE(run([&] { return driver->getDeviceInfo(); }));
  EXPECT_EQ(requests(), sent);  // the kept record
  EXPECT_EQ(run([&] { return driver->getFlotDeviceInfo(); }), info->termid + info->psam);
  EXPECT_TRUE(run([&] { return driver->isNewVersion(); }));  // 1.5.11 against 1.5.8
  // After a disconnection the record is read again.
  platform::ble::Radio::shared()->dropLink("ZF200M-01");
  Clock::advance(platform::seconds(1));
  EXPECT_EQ(listener.take(), Calls{"disconnected"});
  EXPECT_EQ(driver->deviceStatus(), 0);
  // The released driver is replaced by a new one in state 0.
  auto next = MposMain::getMposMain(&listener);
  EXPECT_NE(next, driver);
  EXPECT_EQ(next->deviceStatus(), 0);
  // A late release by a holder of the old driver leaves the new one shared.
  driver->releaseDevice();
  EXPECT_EQ(MposMain::getMposMain(&listener), next);
  driver = next;
  connect();
  EXPECT_TRUE(run([&] { return driver->getDeviceInfo(); }));
  EXPECT_GT(requests(), sent);
}

TEST_F(Zf200Driver, StateRuleAndGuard) {
  const struct {
    int from, to;
    bool connection;
    int after;
  } rules[] = {{0, 1, false, 0}, {0, 2, false, 0}, {0, 1, true, 1}, {1, 2, false, 2}, {2, 1, false, 1}, {2, 0, false, 0}};
  for (const auto& r : rules) {
    SCOPED_TRACE(std::to_string(r.from) + "->" + std::to_string(r.to));
    driver->reSetDeviceState(0, false);
    if (r.from) driver->reSetDeviceState(r.from, true);
    driver->reSetDeviceState(r.to, r.connection);
    EXPECT_EQ(driver->deviceStatus(), r.after);
  }
  // Busy: guarded operations refuse without a word to the reader.
  driver->reSetDeviceState(2, true);
  const size_t sent = requests();
  EXPECT_FALSE(run([&] { return driver->getDeviceInfo(); }));
  EXPECT_EQ(run([&] { return driver->resetMasterKey("00112233445566778899AABBCCDDEEFF"); }), -1);
  EXPECT_EQ(run([&] { return driver->sendNullContent(1000); }), -1);
  EXPECT_EQ(requests(), sent);
  EXPECT_EQ(listener.take(), (Calls{"error -1 设备未连接或者设备处于操作中", "error -1 设备未连接或者设备处于操作中",
                                    "error -1 device status errr  device not onconection or is buy"}));
  EXPECT_EQ(driver->deviceStatus(), 2);
  // While one guarded operation waits for the reader, another is refused at once.
  driver->reSetDeviceState(1, true);
  listener.take();
  reader->arq().failNext(sim::SimArqReader::Fault::Late, platform::seconds(2));
  auto first = std::make_shared<std::atomic<bool>>(false);
  worker->loop().post([this, first] { first->store(driver->getDeviceInfo().has_value()); });
  Clock::advance(platform::millis(100));
  EXPECT_EQ(driver->deviceStatus(), 2);
  const size_t before = requests();
  EXPECT_EQ(driver->resetMasterKey("00112233445566778899AABBCCDDEEFF"), -1);
  EXPECT_EQ(requests(), before);
  for (int i = 0; i < 1000 && !first->load(); ++i) Clock::advanceToNext();
  Clock::runUntilIdle();
  EXPECT_TRUE(first->load());
  EXPECT_EQ(listener.take(), Calls{"error -1 设备未连接或者设备处于操作中"});
  EXPECT_EQ(driver->deviceStatus(), 1);
}

TEST_F(Zf200Driver, MainKeyImportSelectsTheGroup) {
  const std::string key = "00112233445566778899AABBCCDDEEFF";
  EXPECT_EQ(run([&] { return driver->resetMasterKey(key); }), 1);
  EXPECT_TRUE(driver->selectKeyStutus());
  EXPECT_EQ(driver->deviceStatus(), 1);
  // The reader was given the key encrypted under its transport key.
  const auto stored = reader->arq().key(constants::kKeyFile, constants::kKeyGroup);
  ASSERT_TRUE(stored);
  const auto expected = platform::crypto::desEcbEncrypt(*platform::crypto::hexDecode(constants::kMainKeyTransportKey),
                                                        *platform::crypto::hexDecode(key));
  EXPECT_EQ(*stored, *expected);
  EXPECT_TRUE(listener.take().empty());
}

TEST_F(Zf200Driver, FailuresReportTheirTexts) {
  // A reader that does not answer: the device information read times out on the virtual clock.
  for (int i = 0; i < 3; ++i) reader->arq().failNext(sim::SimArqReader::Fault::Silence);
  const auto t0 = Clock::now();
  EXPECT_FALSE(run([&] { return driver->getDeviceInfo(); }));
  EXPECT_GE(Clock::now() - t0, platform::seconds(3));
  EXPECT_EQ(listener.take(), Calls{"error 1 设备初始化失败=-1"});
  EXPECT_EQ(driver->deviceStatus(), 1);
  // The card flow's device information from a silent reader: two reads, each ending at its first
  // unanswered request, then none.
  for (int i = 0; i < 4; ++i) reader->arq().failNext(sim::SimArqReader::Fault::Silence);
  const size_t before = requests();
  EXPECT_FALSE(run([&] { return driver->getFlotDeviceInfo(); }));
  const auto tried = reader->arq().requests();
  Calls kinds;
  for (size_t i = before; i < tried.size(); ++i)
    kinds.push_back(testing::hex(Bytes(tried[i].begin(), tried[i].begin() + 2)));
  EXPECT_EQ(kinds, (Calls{"0B 03", "0B 08", "0B 03", "0B 08"}));
  EXPECT_TRUE(listener.take().empty());
  for (int i = 0; i < 3; ++i) reader->arq().failNext(sim::SimArqReader::Fault::Silence);
  // A refused key selection is reported with its code.
  EXPECT_LT(run([&] { return driver->selectKeyGroup(); }), 0);
  const Calls selection = listener.take();
  ASSERT_EQ(selection.size(), 1u);
  EXPECT_EQ(selection[0].rfind("error -", 0), 0u);
  EXPECT_NE(selection[0].find("选择密钥错误: -"), std::string::npos);
  // Silence then a link drop: the waiting command ends at once, the state stays 0.
  reader->arq().failNext(sim::SimArqReader::Fault::Silence);
  auto done = std::make_shared<std::atomic<bool>>(false);
  worker->loop().post([&, done] {
    driver->getDeviceInfo();
    done->store(true);
  });
  Clock::advance(platform::millis(500));
  EXPECT_FALSE(done->load());
  platform::ble::Radio::shared()->dropLink("ZF200M-01");
  // The wait in progress ends at once; the next command of the sequence goes nowhere and ends
  // with its own time-out.
  const auto dropped = Clock::now();
  for (int i = 0; i < 500 && !done->load(); ++i) Clock::advance(platform::millis(10));
  EXPECT_TRUE(done->load());
  EXPECT_LE(Clock::now() - dropped, platform::seconds(4));
  EXPECT_EQ(driver->deviceStatus(), 0);
  const Calls end = listener.take();
  EXPECT_NE(std::find(end.begin(), end.end(), "disconnected"), end.end());
}

// A refused key selection before a read: selectKeyGroup's own report, then the read's own.
TEST_F(Zf200Driver, ARefusedKeySelectionIsReportedByTheRead) {
  const struct {
    const char* name;
    std::function<int()> op;
    Calls reports;
  } cases[] = {
      {"selection", [&] { return driver->selectKeyGroup(); }, {"error -3005 选择密钥错误: -3005"}},
      {"card number",
       [&] { return driver->getTextPan(); },
       {"error -3005 选择密钥错误: -3005", "error -3005 选择密钥错误-3005"}},
      {"card read",
       [&] { return driver->startPos("20261213000000000600", "000600", "1.00", 2); },
       {"error -3005 选择密钥错误: -3005", "error -3005 选择密钥错误: -3005"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    listener.take();
    reader->arq().answerNextWith(0x8305);
    EXPECT_EQ(run(c.op), -3005);
    EXPECT_EQ(listener.take(), c.reports);
    EXPECT_FALSE(driver->selectKeyStutus());
    EXPECT_EQ(driver->deviceStatus(), 1);
  }
}

TEST_F(Zf200Driver, DisplayAndEcho) {
  EXPECT_EQ(run([&] { return driver->sendNullContent(1000); }), 0);
  EXPECT_EQ(run([&] { return driver->lcdString(0, 10, "交易成功"); }), 0);
  EXPECT_NE(reader->screen().find("交易成功"), std::string::npos);
  // A reader newer than 1.5.8 shows its own idle screen only.
  EXPECT_EQ(run([&] { return driver->showMainView(); }), 0);
  EXPECT_EQ(reader->arq().requests().back()[0], 0x01);
  EXPECT_EQ(reader->arq().requests().back()[1], 0x0A);

  // With no reader the display and the echo answer at once and send nothing.
  platform::ble::Radio::shared()->dropLink("ZF200M-01");
  Clock::advance(platform::seconds(1));
  ASSERT_EQ(driver->deviceStatus(), 0);
  listener.take();
  const size_t sent = requests();
  const struct {
    const char* what;
    std::function<int()> op;
    int result;
  } unlinked[] = {
      {"text", [&] { return driver->lcdString(0, 10, "交易成功"); }, -1},
      {"idle screen", [&] { return driver->showMainView(); }, 0},
      {"light", [&] { return driver->setCreenLight(1); }, -1},
      {"echo", [&] { return driver->sendNullContent(1000); }, -1},
  };
  for (const auto& c : unlinked) EXPECT_EQ(run(c.op), c.result) << c.what;
  EXPECT_EQ(requests(), sent);
  EXPECT_EQ(listener.take(), Calls{"error -1 device status errr  device not onconection or is buy"});
}

// The reader's application version decides its idle screen: newer than 1.5.8 its own, else the
// driver's three lines. A version that is not UTF-8 counts as new only while no record is kept.
TEST_F(Zf200Driver, IdleScreenByVersion) {
  const struct {
    std::string version;
    bool newWhenRead, newWithRecord;
  } cases[] = {{"ZF200M_V1.5.7", false, false},
               {"ZF200M_V1.5.8", false, false},
               {"\xff\xfe", true, false},
               {sim::SimZf200Reader::kVersion, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    reader->arq().setVersion(c.version);
    driver->setMDevice(std::nullopt);
    EXPECT_EQ(run([&] { return driver->isNewVersion(); }), c.newWhenRead);
    ASSERT_TRUE(driver->mDevice());
    EXPECT_EQ(driver->mDevice()->needUpdate, c.version == "\xff\xfe" ? 1 : 0);
    EXPECT_EQ(run([&] { return driver->isNewVersion(); }), c.newWithRecord);
    const size_t before = requests();
    EXPECT_EQ(run([&] { return driver->showMainView(); }), 0);
    const auto sent = reader->arq().requests();
    Calls lines;  // y and text of every line written
    bool desk = false;
    for (size_t i = before; i < sent.size(); ++i) {
      const Bytes& r = sent[i];
      desk |= r[0] == 0x01 && r[1] == 0x0A;
      if (r[0] == 0x01 && r[1] == 0x07)
        lines.push_back(std::to_string(r[5]) + " " + std::string(r.begin() + 8, r.end()));
    }
    EXPECT_EQ(desk, c.newWithRecord);
    Calls expected;
    if (!c.newWithRecord)
      expected = {"10 " + toGb18030("欢迎使用云帆万里"),
                  "27 " + toGb18030("蓝牙名:ZF200M-" + entry.psam.substr(8, 7)),
                  "41 " + toGb18030(Tool::formatDate())};
    EXPECT_EQ(lines, expected);
  }
}

// A stripe payment on the reader: swipe, card number shown, PIN on the reader's keypad, the
// record built under fresh factors, which the host opens with the reader's main key and serial.
TEST_F(Zf200Driver, StripeReadGivesARecordTheHostOpens) {
  const std::string orderId = "20261213000000000077", serial = "000042";
  EXPECT_EQ(run([&] { return driver->startPos(orderId, serial, "12.50", 2); }), 1);
  EXPECT_TRUE(driver->selectKeyStutus());
  EXPECT_EQ(driver->deviceStatus(), 2);
  // A guarded operation during the read is refused, and so is a start of the card flow itself,
  // which changes nothing of the running read.
  EXPECT_EQ(run([&] { return driver->startPos(orderId, serial, "12.50", 2); }), -1);
  EXPECT_EQ(FlogCardImpl::getFlotCardCtr(driver).startFlotCard(2, "0.0", "000000", std::string(34, '0'), true), -1);
  ASSERT_TRUE(until([&] { return reader->screen().find("请刷磁条卡或者插IC卡") != std::string::npos; }));
  reader->swipe("good", {});
  const std::string pan = "6222600110012345678";
  ASSERT_TRUE(until([&] { return heard("card no " + pan); }));
  EXPECT_EQ(driver->deviceStatus(), 2);  // the card number of a payment read does not end it
  EXPECT_NE(reader->screen().find("请确认卡号"), std::string::npos);
  ASSERT_TRUE(keysAsked("请确认卡号"));
  reader->keypad({"enter"});
  ASSERT_TRUE(keysAsked("输入密码"));
  typePin("123456");
  ASSERT_TRUE(until([&] { return heard("status 5"); }));
  EXPECT_EQ(heardLines, (Calls{"error -1 设备未连接或者设备处于操作中", "card no " + pan, "status 2", "status 3", "track data " + pan, "status 5"}));
  EXPECT_EQ(driver->deviceStatus(), 1);
  const std::string data = cardData();
  ASSERT_EQ(data.substr(0, 4), "FB00");
  sandbox::CardDecode d = opened(data, serial);
  ASSERT_EQ(d.result, sandbox::CardDecode::Result::Decoded) << d.reason;
  EXPECT_EQ(d.card.pan, pan);
  EXPECT_EQ(d.card.pin, "123456");
  EXPECT_TRUE(d.card.boundTo(orderId, serial));
  EXPECT_FALSE(d.card.boundTo("20261213000000000078", serial));
  // The host's answer for a stripe card is only shown: no second EMV phase, even with field 55 data.
  const size_t before = requests();
  EXPECT_EQ(run([&] { return driver->sendPayResult(true, "交易成功", Bytes(4, 0x91), 4); }), 1);
  const auto sent = reader->arq().requests();
  EXPECT_EQ(std::count_if(sent.begin() + static_cast<long>(before), sent.end(),
                          [](const Bytes& r) { return r[0] == 0xE0; }),
            0);
  EXPECT_NE(reader->screen().find("交易成功"), std::string::npos);
}

// The tracks a stripe read encrypts: track 2 (37 characters here) filled with "F" to 48, track 3 to
// a multiple of 16; their byte counts lead the record and the host finds track 2 where they say.
TEST_F(Zf200Driver, StripeTracksAreFilledToWholeBlocks) {
  const std::string track2 = "6222600110012345678D30121010000000000";
  std::string track3 = "996222600110012345678D";
  track3.resize(104, '0');
  const struct {
    std::string track3;
    std::string filled;
    uint8_t t3;
  } cases[] = {{"", "", 0x00}, {track3, track3 + "FFFFFFFF", 0x38}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.track3.size());
    heardLines.clear();
    reader->arq().setTrack3(c.track3);
    const std::string serial = "00070" + std::to_string(++n);
    const size_t before = requests();
    ASSERT_EQ(run([&] { return driver->startPos("20261213000000000700", serial, "1.00", 2); }), 1);
    ASSERT_TRUE(until([&] { return reader->screen().find("请刷磁条卡或者插IC卡") != std::string::npos; }));
    ASSERT_TRUE(swipeConfirmAndTypePin("123456"));
    ASSERT_TRUE(until([&] { return heard("status 5"); }));
    // The track encryption: key index 1, BCD length, the filled tracks.
    const auto sent = reader->arq().requests();
    auto enc = std::find_if(sent.begin() + static_cast<long>(before), sent.end(),
                            [](const Bytes& r) { return r[0] == 0x06 && r[1] == 0x0A; });
    ASSERT_NE(enc, sent.end());
    const Bytes plain = stringToHexData(track2 + "FFFFFFFFFFF" + c.filled);
    ASSERT_GE(enc->size(), 7 + plain.size());
    EXPECT_EQ(Bytes(enc->begin() + 7, enc->begin() + 7 + static_cast<long>(plain.size())), plain);
    const std::string data = cardData();
    const Bytes record = stringToHexData(data.substr(8));
    ASSERT_GT(record.size(), 3u);
    EXPECT_EQ(record[1], 0x18);
    EXPECT_EQ(record[2], c.t3);
    auto block = sandbox::parseSessionKeyBlock(data);
    ASSERT_TRUE(block);
    EXPECT_EQ(block->track2Bytes, 24u);
    EXPECT_EQ(block->data.size(), 24u + c.t3);
    sandbox::CardDecode d = opened(data, serial);
    EXPECT_EQ(d.result, sandbox::CardDecode::Result::Decoded) << d.reason;
  }
}

// The MAC input of a stripe record: encrypted tracks, their random part, PIN block, its random
// part, device information and order id, then zero bytes to a multiple of 8 (none when it is one).
TEST_F(Zf200Driver, MacInputIsFilledWithZerosToWholeBlocks) {
  size_t orderLength = 20;
  bool sawWhole = false, sawFilled = false;
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(orderLength);
    heardLines.clear();
    const std::string orderId(orderLength, '7');
    const size_t before = requests();
    ASSERT_EQ(run([&] { return driver->startPos(orderId, "00090" + std::to_string(pass), "1.00", 2); }), 1);
    ASSERT_TRUE(until([&] { return reader->screen().find("请刷磁条卡或者插IC卡") != std::string::npos; }));
    ASSERT_TRUE(swipeConfirmAndTypePin("123456"));
    ASSERT_TRUE(until([&] { return heard("status 5"); }));
    const Bytes record = stringToHexData(cardData().substr(8));
    ASSERT_GT(record.size(), 6u);
    const size_t d = record[4], n = record[5];
    const size_t e = record.size() - 6 - 4 - d - n - 1 - 8 - 4 - 4 - 4 - 4;
    const auto at = [&](size_t from, size_t count) {
      return Bytes(record.begin() + static_cast<long>(from),
                   record.begin() + static_cast<long>(from + count));
    };
    Bytes expected = at(6, e + 4);  // encrypted tracks and their random part
    const size_t pin = 6 + e + 4 + d + n + 1;
    const Bytes pinAndRandom = at(pin, 8 + 4);
    expected.insert(expected.end(), pinAndRandom.begin(), pinAndRandom.end());
    const Bytes device = at(6 + e + 4, d);
    expected.insert(expected.end(), device.begin(), device.end());
    expected.insert(expected.end(), orderId.begin(), orderId.end());
    const size_t fill = (8 - expected.size() % 8) % 8;
    (fill == 0 ? sawWhole : sawFilled) = true;
    expected.resize(expected.size() + fill, 0x00);
    const auto sent = reader->arq().requests();
    auto mac = std::find_if(sent.begin() + static_cast<long>(before), sent.end(),
                            [](const Bytes& r) { return r[0] == 0x06 && r[1] == 0x09; });
    ASSERT_NE(mac, sent.end());
    const Bytes& m = *mac;
    ASSERT_GE(m.size(), 7u);
    const size_t length = (m[5] >> 4) * 1000 + (m[5] & 0x0F) * 100 + (m[6] >> 4) * 10 + (m[6] & 0x0F);
    EXPECT_EQ(length, expected.size());
    ASSERT_GE(m.size(), 7 + expected.size());
    EXPECT_EQ(Bytes(mac->begin() + 7, mac->begin() + 7 + static_cast<long>(expected.size())), expected);
    // The next order id makes the input a whole number of blocks, or one byte past it.
    orderLength += fill == 0 ? 1 : fill;
  }
  EXPECT_TRUE(sawWhole);
  EXPECT_TRUE(sawFilled);
}

// Reads that end without a record: each reports once, ends the loop with status 5 and leaves the
// driver idle; nothing is delivered after a stop.
TEST_F(Zf200Driver, ReadsThatEndWithoutARecord) {
  const std::string pan = "6222600110012345678";
  struct Case {
    const char* name;
    std::function<void()> act;  // after the card number is shown
    Calls reports;              // besides the card number and statuses 2 and 3
  };
  const Case cases[] = {
      {"ESC at the card number", [&] { reader->keypad({"esc"}); }, {"error -100 用户取消刷卡"}},
      {"PIN entry cancelled on the reader",
       [&] {
         reader->keypad({"enter"});
         ASSERT_TRUE(keysAsked("输入密码"));
         reader->keypad({"esc"});
       },
       {"status 2", "error -3003 加密密码错误"}},
      {"track encryption refused",
       [&] {
         reader->arq().answerNextWith(0x8301);
         reader->keypad({"enter"});
       },
       {"error -3001 error:-3001"}},
      {"user stop refused once the card is read, the second honoured; the PIN then goes nowhere",
       [&] {
         reader->keypad({"enter"});
         ASSERT_TRUE(until([&] { return heard("status 2"); }));
         EXPECT_EQ(driver->cancelWaitForCard(), 1);
         EXPECT_EQ(driver->cancelWaitForCard(), 1);
         ASSERT_TRUE(keysAsked("输入密码"));
         typePin("123456");
       },
       {"status 2", "cancelled"}},
      {"user stop honoured at the second try, then ESC at the PIN: the stop's cancel stands",
       [&] {
         reader->keypad({"enter"});
         ASSERT_TRUE(until([&] { return heard("status 2"); }));
         EXPECT_EQ(driver->cancelWaitForCard(), 1);
         EXPECT_EQ(driver->cancelWaitForCard(), 1);
         ASSERT_TRUE(keysAsked("输入密码"));
         reader->keypad({"esc"});
       },
       {"status 2", "cancelled"}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    heardLines.clear();
    listener.take();
    const std::string serial = "00010" + std::to_string(++n);
    ASSERT_EQ(run([&] { return driver->startPos("20261213000000000100", serial, "1.00", 2); }), 1);
    ASSERT_TRUE(until([&] { return reader->screen().find("请刷磁条卡或者插IC卡") != std::string::npos; }));
    reader->swipe("good", {});
    ASSERT_TRUE(until([&] { return heard("card no " + pan); }));
    ASSERT_TRUE(keysAsked("请确认卡号"));
    c.act();
    ASSERT_TRUE(until([&] { return heard("status 5"); }));
    Calls expected = {"card no " + pan};
    expected.insert(expected.end(), c.reports.begin(), c.reports.end());
    expected.push_back("status 5");
    EXPECT_EQ(heardLines, expected);
    EXPECT_EQ(driver->deviceStatus(), 1);
    Clock::advance(platform::seconds(10));
    EXPECT_TRUE(listener.take().empty());
  }
  // A user stop while the reader waits for a card: the stop screen, then the cancel report, at
  // once (not after the reader's 15 s card time-out); the next read starts.
  heardLines.clear();
  ASSERT_EQ(run([&] { return driver->startPos("20261213000000000101", "000200", "1.00", 2); }), 1);
  ASSERT_TRUE(until([&] { return reader->screen().find("请刷磁条卡或者插IC卡") != std::string::npos; }));
  const auto stoppedAt = Clock::now();
  EXPECT_EQ(driver->cancelWaitForCard(), 1);
  ASSERT_TRUE(until([&] { return heard("status 5"); }));
  EXPECT_LT(Clock::now() - stoppedAt, platform::seconds(5));
  EXPECT_EQ(heardLines, (Calls{"cancelled", "status 5"}));
  EXPECT_NE(reader->screen().find("用户停止刷卡"), std::string::npos);
  EXPECT_EQ(driver->deviceStatus(), 1);
}

// A reader that refuses one of the record's encryptions: the step's text with the reader's result,
// the read stopped (status 5), no record, the driver idle.
TEST_F(Zf200Driver, ARefusedEncryptionEndsTheReadWithItsText) {
  reader->arq().setChipPin(false);
  const std::string pan = "6222600110012345678";
  const struct {
    const char* name;
    bool chip;
    uint8_t id;
    int pass;
    const char* text;
  } cases[] = {
      {"chip data", true, 0x0A, 0, "加密ICC错误"},
      {"chip card number", true, 0x0A, 1, "卡号加密错误"},
      {"chip MAC", true, 0x09, 0, "加密MAC错误"},
      {"stripe MAC", false, 0x09, 0, "加密MAC错误"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    heardLines.clear();
    listener.take();
    reader->remove();
    reader->arq().refuseNext(0x06, c.id, 0x8301, c.pass);
    const std::string serial = "00080" + std::to_string(++n);
    ASSERT_EQ(run([&] { return driver->startPos("20261213000000000800", serial, "1.00", 2); }), 1);
    ASSERT_TRUE(until([&] { return reader->screen().find("请刷磁条卡或者插IC卡") != std::string::npos; }));
    if (c.chip) {
      reader->insert("good", {});
    } else {
      ASSERT_TRUE(swipeConfirmAndTypePin("123456"));
    }
    ASSERT_TRUE(until([&] { return heard("status 5"); }));
    Calls expected = {"card no " + pan};
    if (!c.chip) expected.insert(expected.end(), {"status 2", "status 3"});
    expected.push_back(std::string("error -3001 ") + c.text + "-3001");
    expected.push_back("status 5");
    EXPECT_EQ(heardLines, expected);
    EXPECT_EQ(driver->deviceStatus(), 1);
  }
  EXPECT_TRUE(cardData().empty());
}

// A chip read: the chip step on insertion, a record the host opens (no PIN taken by this reader's
// kernel: eight zero bytes, never an earlier card's block), and a refused payment answered to the
// card with "05".
TEST_F(Zf200Driver, ChipReadAndARefusedPayment) {
  reader->arq().setChipPin(false);
  const std::string orderId = "20261213000000000088", serial = "000043";
  ASSERT_EQ(run([&] { return driver->startPos(orderId, serial, "12.50", 2); }), 1);
  ASSERT_TRUE(until([&] { return reader->screen().find("请刷磁条卡或者插IC卡") != std::string::npos; }));
  reader->insert("good", {});
  const std::string pan = "6222600110012345678";
  ASSERT_TRUE(until([&] { return heard("status 5"); }));
  EXPECT_EQ(heardLines, (Calls{"card no " + pan, "track data " + pan, "status 5"}));
  const std::string data = cardData();
  ASSERT_EQ(data.substr(0, 4), "FA00");
  auto block = sandbox::parseSessionKeyBlock(data);
  ASSERT_TRUE(block);
  EXPECT_EQ(block->pinBlock, Bytes(8, 0x00));
  EXPECT_EQ(std::string(block->sequence.begin(), block->sequence.end()), "001");
  sandbox::CardDecode d = opened(data, serial);
  ASSERT_EQ(d.result, sandbox::CardDecode::Result::Decoded) << d.reason;
  EXPECT_EQ(d.card.pan, pan);
  EXPECT_EQ(d.card.expiry, "3012");
  EXPECT_EQ(d.card.pin, "");
  EXPECT_TRUE(d.card.boundTo(orderId, serial));
  // Its field 55 holds the amount of the read under the card's verified cryptogram.
  EXPECT_EQ(d.card.chipAmountFen, 1250);
  EXPECT_EQ(run([&] { return driver->sendPayResult(false, "交易失败", Bytes(4, 0x91), 4); }), 1);
  // The second EMV phase carries the authorisation response "05".
  const auto requests = reader->arq().requests();
  auto last = std::find_if(requests.rbegin(), requests.rend(), [](const Bytes& r) { return r[0] == 0xE0 && r[1] == 0x01; });
  ASSERT_NE(last, requests.rend());
  EXPECT_EQ((*last)[4 + 26], '0');
  EXPECT_EQ((*last)[4 + 27], '5');
  EXPECT_NE(reader->screen().find("交易失败"), std::string::npos);
}

// A chip slot status without a card (bit 0 of its first byte clear) starts nothing; the loop waits
// for the card again and its next status starts the chip transaction.
TEST_F(Zf200Driver, AnEmptySlotStatusStartsNoChipTransaction) {
  reader->arq().setChipPin(false);
  ASSERT_EQ(run([&] { return driver->startPos("20261213000000000090", "000045", "12.50", 2); }), 1);
  ASSERT_TRUE(until([&] { return reader->screen().find("请刷磁条卡或者插IC卡") != std::string::npos; }));
  ASSERT_TRUE(until([&] { return reader->arq().requests().back()[0] == 0x03; }));  // the card wait
  const size_t before = requests();
  reader->arq().answerNextWith(0, {0x00, 0x00, 0x00, 0x00, 0x01});  // the status after the insertion
  reader->insert("good", {});
  ASSERT_TRUE(until([&] { return heard("status 5"); }));
  EXPECT_EQ(heardLines, (Calls{"card no 6222600110012345678", "track data 6222600110012345678", "status 5"}));
  const auto sent = reader->arq().requests();
  Calls kinds;
  for (size_t i = before; i < sent.size(); ++i) {
    const Bytes& r = sent[i];
    if (r[0] == 0x03 || r[0] == 0x04 || (r[0] == 0xE0 && r[1] == 0x01))
      kinds.push_back(testing::hex(Bytes(r.begin(), r.begin() + 2)));
  }
  ASSERT_GE(kinds.size(), 4u);
  EXPECT_EQ(Calls(kinds.begin(), kinds.begin() + 4), (Calls{"04 01", "03 01", "04 01", "E0 01"}));
}

// ESC on the reader while its chip kernel asks for the PIN cancels the read as ESC does at every
// other wait of the reader: -100 "用户取消刷卡", no record.
TEST_F(Zf200Driver, ACancelAtTheChipPinIsTheCardholdersCancel) {
  ASSERT_EQ(run([&] { return driver->startPos("20261213000000000089", "000044", "12.50", 2); }), 1);
  ASSERT_TRUE(until([&] { return reader->screen().find("请刷磁条卡或者插IC卡") != std::string::npos; }));
  reader->insert("good", {});
  ASSERT_TRUE(keysAsked());
  reader->keypad({"esc"});
  ASSERT_TRUE(until([&] { return heard("status 5"); }));
  EXPECT_EQ(heardLines, (Calls{"error -100 用户取消刷卡", "status 5"}));
  EXPECT_TRUE(cardData().empty());
  EXPECT_EQ(driver->deviceStatus(), 1);
}

// An error report stops the reader's EMV processing while the read holds its EMV library, which a
// stripe card drops only once its record step is done: ESC at the stripe-only question of a chip
// card, and ESC at a stripe card's number.
TEST_F(Zf200Driver, AnErrorBeforeTheStripeRecordStopsTheEmvProcessing) {
  const struct {
    const char* card;
    const char* question;
  } cases[] = {{"chip", "纯磁条卡"}, {"good", "请确认卡号"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.card);
    heardLines.clear();
    const size_t sent = reader->arq().requests().size();
    ASSERT_EQ(run([&] { return driver->startPos("20261213000000000090", "000045", "1.00", 2); }), 1);
    ASSERT_TRUE(until([&] { return reader->screen().find("请刷磁条卡或者插IC卡") != std::string::npos; }));
    reader->swipe(c.card, {});
    ASSERT_TRUE(keysAsked(c.question));
    reader->keypad({"esc"});
    ASSERT_TRUE(until([&] { return heard("status 5"); }));
    EXPECT_NE(std::find(heardLines.begin(), heardLines.end(), "error -100 用户取消刷卡"), heardLines.end());
    const auto requests = reader->arq().requests();
    const bool stopped = std::any_of(requests.begin() + static_cast<std::ptrdiff_t>(sent), requests.end(),
                                     [](const Bytes& r) { return r[0] == 0xE0 && r[1] == 0x02; });
    EXPECT_TRUE(stopped);
    EXPECT_EQ(driver->deviceStatus(), 1);
  }
}

// The key the cardholder presses at the reader's questions: after a swipe the reader could not read
// ("刷卡失败…", up to 6 s) ESC cancels and any other key asks for the card again; Enter at the
// stripe-only question of a swiped chip card goes on as a stripe card.
TEST_F(Zf200Driver, KeysAtTheReadersQuestions) {
  const std::string good = "6222600110012345678", chip = "6222600110023456789";
  const struct {
    const char* name;
    std::function<void()> act;  // from the card prompt on
    Calls reports;
  } cases[] = {
      {"ESC after a failed swipe",
       [&] {
         reader->arq().refuseNext(0x03, 0x01, 0x0305);  // track 2 unreadable
         ASSERT_TRUE(keysAsked("刷卡失败，请按'确认'键后重新刷卡")) << reader->screen();
         reader->keypad({"esc"});
       },
       {"error -100 用户取消刷卡"}},
      {"another key after a failed swipe",
       [&] {
         reader->arq().refuseNext(0x03, 0x01, 0x0305);
         ASSERT_TRUE(keysAsked("刷卡失败，请按'确认'键后重新刷卡")) << reader->screen();
         reader->keypad({"1"});
         ASSERT_TRUE(
             until([&] { return reader->screen().find("请刷磁条卡或者插IC卡") != std::string::npos; }));
         ASSERT_TRUE(swipeConfirmAndTypePin("123456"));
       },
       {"card no " + good, "status 2", "status 3", "track data " + good}},
      {"Enter at the stripe-only question",
       [&] {
         reader->swipe("chip", {});
         ASSERT_TRUE(keysAsked("纯磁条卡"));
         reader->keypad({"enter"});
         ASSERT_TRUE(keysAsked("请确认卡号"));
         reader->keypad({"enter"});
         ASSERT_TRUE(keysAsked("输入密码"));
         typePin("123456");
       },
       {"card no " + chip, "status 2", "status 3", "track data " + chip}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    heardLines.clear();
    listener.take();
    ASSERT_EQ(run([&] { return driver->startPos("20261213000000000092", "000047", "1.00", 2); }), 1);
    ASSERT_TRUE(until([&] { return reader->screen().find("请刷磁条卡或者插IC卡") != std::string::npos; }));
    c.act();
    ASSERT_TRUE(until([&] { return heard("status 5"); }));
    Calls expected = c.reports;
    expected.push_back("status 5");
    EXPECT_EQ(heardLines, expected);
    EXPECT_EQ(driver->deviceStatus(), 1);
  }
}

// A chip card swiped, and a key other than Enter or ESC at the stripe-only question: the read asks
// for the chip once more and goes on as a chip read when the card is inserted.
TEST_F(Zf200Driver, AnotherKeyAtTheStripeOnlyQuestionWaitsForTheChip) {
  const std::string pan = "6222600110023456789";
  ASSERT_EQ(run([&] { return driver->startPos("20261213000000000091", "000046", "1.00", 2); }), 1);
  ASSERT_TRUE(until([&] { return reader->screen().find("请刷磁条卡或者插IC卡") != std::string::npos; }));
  reader->swipe("chip", {});
  ASSERT_TRUE(keysAsked("纯磁条卡"));
  reader->keypad({"1"});
  ASSERT_TRUE(until([&] { return reader->screen().find("请刷磁条卡或者插IC卡") != std::string::npos; }));
  EXPECT_TRUE(listener.take().empty());
  reader->insert("chip", {});
  ASSERT_TRUE(keysAsked());
  typePin("123456");
  ASSERT_TRUE(until([&] { return heard("status 5"); }));
  EXPECT_EQ(heardLines, (Calls{"card no " + pan, "track data " + pan, "status 5"}));
  EXPECT_EQ(cardData().substr(0, 4), "FA00");
}

// Keys pressed while the reader asks for none go nowhere, as on a real PIN pad: keys typed after
// the confirming enter, before the PIN is asked, do not join the PIN; keys typed while the reader
// shows "正在交易中" do not answer the next card's PIN, which is asked for and typed.
TEST_F(Zf200Driver, KeysTypedWhileNoneIsAskedAreDropped) {
  const std::string pan = "6222600110012345678";
  ASSERT_EQ(run([&] { return driver->startPos("20261213000000000090", "000045", "12.50", 2); }), 1);
  ASSERT_TRUE(until([&] { return reader->screen().find("请刷磁条卡或者插IC卡") != std::string::npos; }));
  reader->swipe("good", {});
  ASSERT_TRUE(keysAsked("请确认卡号"));
  reader->keypad({"enter", "9", "9", "enter"});
  ASSERT_TRUE(keysAsked("输入密码"));
  typePin("123456");
  ASSERT_TRUE(until([&] { return heard("status 5"); }));
  EXPECT_NE(reader->screen().find("正在交易中"), std::string::npos) << reader->screen();
  sandbox::CardDecode d = opened(cardData(), "000045");
  ASSERT_EQ(d.result, sandbox::CardDecode::Result::Decoded) << d.reason;
  EXPECT_EQ(d.card.pin, "123456");

  // While the host answers, the cardholder types on: a PIN, enter, ESC.
  typePin("654321");
  reader->keypad({"enter", "esc"});
  Clock::advance(platform::seconds(5));
  heardLines.clear();
  listener.take();
  ASSERT_EQ(run([&] { return driver->startPos("20261213000000000091", "000046", "12.50", 2); }), 1);
  ASSERT_TRUE(until([&] { return reader->screen().find("请刷磁条卡或者插IC卡") != std::string::npos; }));
  reader->insert("good", {});
  // The kernel waits for this card's PIN.
  ASSERT_TRUE(keysAsked()) << reader->screen();
  Clock::advance(platform::seconds(5));
  EXPECT_TRUE(heardLines.empty() && listener.take().empty());
  typePin("123456");
  ASSERT_TRUE(until([&] { return heard("status 5"); }));
  EXPECT_EQ(heardLines, (Calls{"card no " + pan, "track data " + pan, "status 5"}));
  d = opened(cardData(), "000046");
  ASSERT_EQ(d.result, sandbox::CardDecode::Result::Decoded) << d.reason;
  EXPECT_EQ(d.card.pin, "123456");
}

// The enter that confirms the card number, pressed at each moment of the stripe read: before the
// reader asks (it goes nowhere; the confirmation runs out after 5 s and the PIN is asked), while it
// asks, and once the confirmation ran out (the PIN entry has it: an entry under 4 digits is not a
// PIN, the reader keeps asking). The PIN typed then pays with a record the host opens.
TEST_F(Zf200Driver, TheConfirmingEnterAtEachMomentOfTheReadLeavesThePinToTheCardholder) {
  const std::string pan = "6222600110012345678";
  const struct {
    const char* name;
    std::function<void()> act;  // from the swipe to the PIN asked for
    const char* pin;
  } cases[] = {
      {"before the card number is asked",
       [&] {
         reader->keypad({"enter"});
         ASSERT_TRUE(keysAsked("输入密码"));
       },
       "123456"},
      {"while the card number is asked",
       [&] {
         ASSERT_TRUE(keysAsked("请确认卡号"));
         reader->keypad({"enter"});
         ASSERT_TRUE(keysAsked("输入密码"));
       },
       "123456"},
      {"a digit instead of enter: only ESC cancels, any other key confirms",
       [&] {
         ASSERT_TRUE(keysAsked("请确认卡号"));
         const auto pressed = Clock::now();
         reader->keypad({"7"});
         ASSERT_TRUE(keysAsked("输入密码"));
         EXPECT_LT(Clock::now() - pressed, platform::seconds(2));
       },
       "123456"},
      {"after the confirmation ran out",
       [&] {
         ASSERT_TRUE(keysAsked("请确认卡号"));
         Clock::advance(platform::seconds(6));
         ASSERT_TRUE(keysAsked("输入密码"));
         reader->keypad({"enter"});
         Clock::advance(platform::seconds(1));
         EXPECT_TRUE(keysAsked("输入密码"));
       },
       "123456"},
      {"a PIN of two digits entered first",
       [&] {
         ASSERT_TRUE(keysAsked("请确认卡号"));
         reader->keypad({"enter"});
         ASSERT_TRUE(keysAsked("输入密码"));
         reader->keypad({"1", "2", "enter"});
         Clock::advance(platform::seconds(1));
         EXPECT_TRUE(keysAsked("输入密码"));
       },
       "3456"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    heardLines.clear();
    listener.take();
    const std::string serial = "00030" + std::to_string(++n);
    ASSERT_EQ(run([&] { return driver->startPos("20261213000000000300", serial, "12.34", 2); }), 1);
    ASSERT_TRUE(until([&] { return reader->screen().find("请刷磁条卡或者插IC卡") != std::string::npos; }));
    reader->swipe("good", {});
    c.act();
    typePin(c.pin);
    ASSERT_TRUE(until([&] { return heard("status 5"); }));
    EXPECT_EQ(heardLines, (Calls{"card no " + pan, "status 2", "status 3", "track data " + pan, "status 5"}));
    sandbox::CardDecode d = opened(cardData(), serial);
    ASSERT_EQ(d.result, sandbox::CardDecode::Result::Decoded) << d.reason;
    EXPECT_EQ(d.card.pin, "123456");
    EXPECT_EQ(driver->deviceStatus(), 1);
  }
}

// Card-number-only reads: the number on the reader's screen and to the listener, no record, no PIN.
TEST_F(Zf200Driver, CardNumberOnlyReads) {
  const std::string pan = "6222600110012345678";
  for (bool chip : {false, true}) {
    SCOPED_TRACE(chip ? "chip" : "stripe");
    heardLines.clear();
    reader->remove();
    const size_t before = requests();
    ASSERT_EQ(run([&] { return driver->getTextPan(); }), 1);
    // The first read of the connection selects key group (0, 0), the second does not.
    const auto selected = reader->arq().requests();
    EXPECT_EQ(std::count_if(selected.begin() + static_cast<long>(before), selected.end(),
                            [](const Bytes& r) { return r[0] == 0x0A && r[1] == 0x05; }),
              chip ? 0 : 1);
    ASSERT_TRUE(until([&] { return reader->screen().find("获取卡号") != std::string::npos; }));
    if (chip)
      reader->insert("good", {});
    else
      reader->swipe("good", {});
    ASSERT_TRUE(until([&] { return heard("status 5"); }));
    EXPECT_EQ(heardLines, (Calls{"card no " + pan, "status 5"}));
    EXPECT_NE(reader->screen().find(pan), std::string::npos);
    EXPECT_EQ(driver->deviceStatus(), 1);
    if (chip) {
      // The kernel runs EMV sequence 1 without a PIN parameter, and is stopped with (0, 1).
      const auto sent = reader->arq().requests();
      auto start = std::find_if(sent.rbegin(), sent.rend(),
                                [](const Bytes& r) { return r[0] == 0xE0 && r[1] == 0x01; });
      ASSERT_NE(start, sent.rend());
      EXPECT_EQ(start->size(), 4u + 34u);
      EXPECT_EQ((*start)[4 + 2], 0x01);
      EXPECT_EQ(testing::hex(sent.back()), "E0 02 00 02 00 01");
    }
  }
}

// A start whose EMV library cannot be initialised returns the reader's code and reports it; the
// loop never ran, so no status 5 follows, and the next read starts.
TEST_F(Zf200Driver, AStartWhoseEmvLibraryFailsReportsIt) {
  ASSERT_GE(run([&] { return driver->selectKeyGroup(); }), 0);
  listener.take();
  reader->arq().answerNextWith(0x8301);
  EXPECT_EQ(run([&] { return driver->startPos("20261213000000000500", "000500", "1.00", 2); }), -4);
  Clock::advance(platform::seconds(20));
  EXPECT_EQ(listener.take(), Calls{"error -4 evm 加载error "});
  const auto sent = reader->arq().requests();
  auto init =
      std::find_if(sent.rbegin(), sent.rend(), [](const Bytes& r) { return r[0] == 0xE2 && r[1] == 0x01; });
  ASSERT_TRUE(init != sent.rend() && init != sent.rbegin());
  EXPECT_EQ(testing::hex(*std::prev(init)), "E0 02 00 02 00 00");  // the EMV processing is stopped
  EXPECT_NE(reader->screen().find("-4:evm 加载error "), std::string::npos) << reader->screen();
  EXPECT_EQ(driver->deviceStatus(), 1);
  EXPECT_EQ(run([&] { return driver->startPos("20261213000000000501", "000501", "1.00", 2); }), 1);
  ASSERT_TRUE(until([&] { return reader->screen().find("请刷磁条卡或者插IC卡") != std::string::npos; }));
  EXPECT_EQ(driver->cancelWaitForCard(), 1);
  ASSERT_TRUE(until([&] { return heard("status 5"); }));
}

// A text on the reader's dialog screen: up to 13 characters without a line feed on line 2, a longer
// one or one with a line feed on line 1.
TEST_F(Zf200Driver, DialogLineOfAText) {
  const struct {
    std::string text;
    size_t line;
  } cases[] = {{"交易成功", 2},
               {"一二三四五六七八九十一二三", 2},
               {"一二三四五六七八九十一二三四", 1},
               {"一二三四五六七八九十一二\U0001F4B3", 1},  // 13 characters, the last one two units
               {"交易\n成功", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_EQ(run([&] { return driver->sendPayResult(true, c.text, {}, 0); }), 1);
    const auto lines = reader->arq().display();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[c.line], c.text);
    EXPECT_EQ(lines[3 - c.line], "");
    EXPECT_EQ(lines[3], "");
  }
}

// The card prompt of a read on the reader's screen: a dialog on a reader newer than 1.5.8 (title,
// the amount on line 1 when above 0, the prompt on line 2), else the title between blanks at y 10
// and the amount text above the prompt at y 26.
TEST_F(Zf200Driver, CardPromptOnTheReadersScreen) {
  const std::string prompt = "请刷磁条卡或者插IC卡";
  const struct {
    const char* name;
    std::string version;
    std::function<int()> start;
    Calls screen;  // the dialog's title and three lines, or the y and text of each line written
  } cases[] = {
      {"payment",
       sim::SimZf200Reader::kVersion,
       [&] { return driver->startPos("20261213000000000700", "000700", "12.50", 2); },
       {"消费", "金额:12.50", prompt, ""}},
      {"balance enquiry",
       sim::SimZf200Reader::kVersion,
       [&] { return driver->startPos("20261213000000000701", "000701", "0.00", 4); },
       {"查询余额", "", prompt, ""}},
      {"card number", sim::SimZf200Reader::kVersion, [&] { return driver->getTextPan(); }, {"获取卡号", "", prompt, ""}},
      {"payment, old reader",
       "ZF200M_V1.5.7",
       [&] { return driver->startPos("20261213000000000702", "000702", "12.50", 2); },
       {"10 " + toGb18030("        消费      "), "26 " + toGb18030("交易金额:12.50\n\n" + prompt)}},
      {"card number, old reader",
       "ZF200M_V1.5.7",
       [&] { return driver->getTextPan(); },
       {"10 " + toGb18030("        获取卡号      "), "26 " + toGb18030(prompt)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    heardLines.clear();
    reader->arq().setVersion(c.version);
    driver->setMDevice(std::nullopt);
    ASSERT_TRUE(run([&] { return driver->getDeviceInfo(); }));
    const size_t before = requests();
    ASSERT_EQ(run(c.start), 1);
    ASSERT_TRUE(until([&] { return reader->arq().requests().back()[0] == 0x03; }));  // the card wait
    Calls screen;
    const bool dialog = c.version == sim::SimZf200Reader::kVersion;
    if (dialog) {
      screen = reader->arq().display();
    } else {
      const auto sent = reader->arq().requests();
      for (size_t i = before; i < sent.size(); ++i)
        if (sent[i][0] == 0x01 && sent[i][1] == 0x07)
          screen.push_back(std::to_string(sent[i][5]) + " " + std::string(sent[i].begin() + 8, sent[i].end()));
    }
    EXPECT_EQ(screen, c.screen);
    EXPECT_EQ(driver->cancelWaitForCard(), 1);
    ASSERT_TRUE(until([&] { return heard("status 5"); }));
  }
}

class Zf200FreshReader : public Zf200Driver {
 protected:
  void SetUp() override {
    initialiseOnConnect = false;
    Zf200Driver::SetUp();
  }
};

// The first connection downloads configuration, 10 AIDs and 23 CA keys (21 distinct), in that
// order; a second initialisation finds the kernel ready and sends nothing.
TEST_F(Zf200FreshReader, ParametersDownloadOnceAndStopAtTheFirstRefusal) {
  // Without parameters the kernel does not start, and no read can begin.
  EXPECT_LT(run([&] { return driver->startPos("20261213000000000100", "000100", "1.00", 2); }), 0);
  listener.take();
  // The fourth AID refused: exactly four sent, the failure reported.
  auto done = std::make_shared<std::atomic<int>>(0);
  worker->loop().post([this, done] { done->store(initialiseReader() == 1 ? 1 : 2); });
  for (int i = 0; i < 10000 && reader->arq().aidCount() < 3; ++i) Clock::advanceToNext();
  reader->arq().answerNextWith(0x0001);
  ASSERT_TRUE(until([&] { return done->load() != 0; }));
  EXPECT_EQ(done->load(), 2);
  EXPECT_EQ(reader->arq().aidCount(), 3u);  // the fourth was sent and refused
  size_t aidRequests = 0;
  for (const auto& r : reader->arq().requests()) aidRequests += r[0] == 0xE1 && r[1] == 0x03;
  EXPECT_EQ(aidRequests, 4u);
  EXPECT_EQ(listener.take(), Calls{"error -7 aid配置失败错误-7"});
  EXPECT_EQ(driver->deviceStatus(), 1);
  // The whole download.
  EXPECT_EQ(run([&] { return initialiseReader(); }), 1);
  EXPECT_EQ(reader->arq().capkUpdates(), 23u);
  EXPECT_EQ(reader->arq().capkCount(), 21u);
  const size_t sent = requests();
  EXPECT_EQ(run([&] { return initialiseReader(); }), 1);
  EXPECT_EQ(requests(), sent + 1);  // only the kernel start
  EXPECT_TRUE(listener.take().empty());
  // A CA key whose check value is not its own is refused.
  Bytes wrong = stringToHexData(DeviceAbout::capkTable()[0]);
  wrong.back() ^= 0x01;
  EXPECT_EQ(run([&] { return ArqEmvFile(DataTransmitImp::sharedInstance()).emvCapkUpdate(wrong); }), -6);
  EXPECT_EQ(reader->arq().capkUpdates(), 23u);
}

// A command sequence that fails part way reports the failing step's text with its result and leaves
// the driver idle; the initialisation adds "init no" where its kernel or configuration failed.
TEST_F(Zf200FreshReader, SequenceFailuresReportTheirTexts) {
  const std::function<int()> init = [&] { return initialiseReader(); };
  const std::function<int()> mainKey = [&] {
    return driver->resetMasterKey("00112233445566778899AABBCCDDEEFF");
  };
  const struct {
    const char* name;
    std::function<int()> op;
    uint8_t type, id;  // the refused request; 0, 0: the first request goes unanswered
    const char* text;
    bool reportsMinusOne, initNo;
  } cases[] = {
      {"kernel silent", init, 0, 0, "emv初始化错误", false, true},
      {"configuration refused", init, 0xE1, 0x01, "初始化EMV配置错误", false, true},
      {"CA key refused", init, 0xE1, 0x06, "emv配置失败错误", false, false},
      {"main key encryption refused", mainKey, 0x06, 0x03, "密钥加密失败", true, false},
      {"main key import refused", mainKey, 0x0A, 0x03, "导入主密钥失败", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    listener.take();
    if (c.type)
      reader->arq().refuseNext(c.type, c.id, 0x0001);
    else
      reader->arq().failNext(sim::SimArqReader::Fault::Silence);
    const int r = run(c.op);
    EXPECT_LT(r, 0);
    Calls expected = {"error " + std::to_string(c.reportsMinusOne ? -1 : r) + " " + c.text +
                      std::to_string(r)};
    if (c.initNo) expected.push_back("init no");
    EXPECT_EQ(listener.take(), expected);
    EXPECT_EQ(driver->deviceStatus(), 1);
  }
}

TEST(Zf200Parameters, TablesAreWellFormed) {
  const auto aids = DeviceAbout::aidTable();
  ASSERT_EQ(aids.size(), 10u);
  for (const auto& a : aids) {
    SCOPED_TRACE(a.substr(0, 20));
    EXPECT_EQ(a.size() / 2, a.substr(6, 10) == "A000000333" ? 112u : 75u);
  }
  const auto capks = DeviceAbout::capkTable();
  ASSERT_EQ(capks.size(), 23u);
  std::set<std::string> distinct;
  const char* order[] = {"A00000006509", "A00000006512", "A00000006514", "A00000033301", "A00000033302",
                         "A00000033303", "A00000033304", "A00000033308", "A00000033309", "A0000003330A",
                         "A0000003330B", "A00000000301", "A00000000307", "A00000000403", "A00000000308",
                         "A00000000404", "A00000000309", "A00000000405", "A00000000363", "A00000000406",
                         "A00000000463", "A00000000403", "A00000000308"};
  for (size_t i = 0; i < capks.size(); ++i) {
    const Bytes b = stringToHexData(capks[i]);
    SCOPED_TRACE(i);
    // 9F06 05 RID 9F22 01 index DF05 08 date DF06 01 01 DF07 01 01 DF02 81 n modulus DF04 01 03 DF03 14 hash
    const std::string rid = dataToHexString(Bytes(b.begin() + 3, b.begin() + 8));
    const std::string index = dataToHexString(Bytes(b.begin() + 11, b.begin() + 12));
    EXPECT_EQ(rid + index, order[i]);
    const size_t n = b[12 + 11 + 4 + 4 + 3];
    const size_t modAt = 12 + 11 + 4 + 4 + 4;
    const Bytes modulus(b.begin() + static_cast<long>(modAt), b.begin() + static_cast<long>(modAt + n));
    Bytes keyData = Bytes(b.begin() + 3, b.begin() + 8);
    keyData.push_back(b[11]);
    keyData.insert(keyData.end(), modulus.begin(), modulus.end());
    keyData.push_back(0x03);
    const Bytes check(b.end() - 20, b.end());
    EXPECT_EQ(check, platform::crypto::sha1(keyData));
    distinct.insert(rid + index);
  }
  EXPECT_EQ(distinct.size(), 21u);
}

TEST(Zf200CardData, StringIsPrefixByteCountAndRecord) {
  const std::string record(120, 'A');
  EXPECT_EQ(MposMain::cardDataString(record, 1), "FA00003C" + record);
  EXPECT_EQ(MposMain::cardDataString(record, 2), "FB00003C" + record);
  EXPECT_EQ(MposMain::cardDataString("", 2), "FB000000");
}

// The reader's EMV results after a chip start: what the reader shows, whether its EMV processing is
// stopped, and how the read goes on (results that do not end it wait for a card until stopped).
TEST_F(Zf200Driver, EmvResultsOfAChipStart) {
  auto bcd = [](long v) {
    Bytes b(4);
    for (int i = 3; i >= 0; --i, v /= 100)
      b[static_cast<size_t>(i)] = static_cast<uint8_t>((v % 100 / 10) << 4 | v % 10);
    return b;
  };
  const std::string stopped = "cancelled";
  const struct {
    int transRet, result;
    std::string screen;
    bool emvStopped;
    std::string report;
  } cases[] = {
      {13, 0, "交易接受\n", false, stopped},
      {14, 0, "交易拒绝\n", true, stopped},
      {-14, 0, "请刷磁条卡或者插IC卡", true, stopped},  // chip only from now on
      {1, 0, "请刷磁条卡或者插IC卡", false, stopped},
      {7, 5, "请刷磁条卡或者插IC卡", false, stopped},
      {7, -2115, "交易中止\n(卡片未生效) ret=-2115", true, "error -2115 交易中止\n(卡片未生效) ret=-2115"},
      {7, -2116, "交易中止\n(卡片已过期) ret=-2116", true, "error -2116 交易中止\n(卡片已过期) ret=-2116"},
      {7, -2003, "交易中止\n(预处理失败) ret=-2003", true, "error -2003 交易中止\n(预处理失败) ret=-2003"},
      {7, -2006, ErrorCode::showErrorMsg(-2006), true, "error -2006 " + ErrorCode::showErrorMsg(-2006)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.transRet) + " " + std::to_string(c.result));
    heardLines.clear();
    listener.take();
    ASSERT_EQ(run([&] { return driver->startPos("20261213000000000400", "000400", "12.50", 2); }), 1);
    ASSERT_TRUE(until([&] { return reader->screen().find("请刷磁条卡或者插IC卡") != std::string::npos; }));
    reader->insert("good", {});
    auto last = [&] { return reader->arq().requests().back()[0]; };
    for (int i = 0; i < 10000 && last() != 0x04; ++i)
      Clock::advance(platform::millis(1));  // chip slot status
    Bytes payload = bcd(c.transRet + 10000), result = bcd(c.result + 10000);
    payload.insert(payload.end(), result.begin(), result.end());
    payload.insert(payload.end(), {0, 0, 0, 0, 0, 0});
    reader->arq().answerNextWith(0, payload);
    const size_t before = requests();
    for (int i = 0; i < 10000 && last() != 0xE0; ++i) Clock::advance(platform::millis(1));  // the EMV start
    reader->remove();
    Clock::advance(platform::seconds(1));
    EXPECT_NE(reader->screen().find(c.screen), std::string::npos) << reader->screen();
    if (c.report == stopped) {
      driver->cancelWaitForCard();  // refused once the chip transaction started
      driver->cancelWaitForCard();
    }
    ASSERT_TRUE(until([&] { return heard("status 5"); }));
    EXPECT_EQ(heardLines, (Calls{c.report, "status 5"}));
    const auto sent = reader->arq().requests();
    EXPECT_EQ(std::count_if(sent.begin() + static_cast<long>(before), sent.end(),
                            [](const Bytes& r) { return r[0] == 0xE0 && r[1] == 0x02; }),
              c.emvStopped ? 1 : 0);
    EXPECT_EQ(driver->deviceStatus(), 1);
  }
}

}  // namespace
}  // namespace lumo::zf200
