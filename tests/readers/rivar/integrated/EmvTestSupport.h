#pragma once
// The integrated reader controller on a recording link: what it sends is kept as short text
// ("8000" a command, "8000 R" its resend, "ACK 1/2" and "NACK 6 1/2" channel blocks, "RSP 8103"
// a response ACK, "INIT", "TONES"), what it reports is kept as text ("onError 55 <message>",
// "onReturnCheckCardResult 36"), and the reader's frames are handed to it as the link engine
// would hand them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/core/RunLoop.h"
#include "readers/rivar/integrated/EmvDeviceController.h"
#include "readers/rivar/integrated/EmvDeviceLink.h"
#include "readers/rivar/link/GA_DataUtility.h"
#include "sim/readers/integrated/SilentEmvLink.h"
#include "support/LumoTest.h"

namespace lumo::testing {

class RecordingEmvLink : public sim::SilentEmvLink {
 public:
  void setClientCode(int code, const Value& options) override {
    clientCode = code;
    clientOptions = options;
  }
  void sendAudioRecord(const Value& r) override { record(r); }
  void sendBTv2Record(const Value& r) override { record(r); }
  void sendBTv4Record(const Value& r) override { record(r); }
  void sendAudioInit(const Bytes& b) override { init(b); }
  void sendBTv2Init(const Bytes& b) override { init(b); }
  void sendBTv4Init(const Bytes& b) override { init(b); }
  void playTwoTones(double, double, double, double) override { sent("TONES"); }
  void setOutputFrequency(int hz) override { outputHz = hz; }
  double getSignalPlayingTime() const override { return playTime; }
  bool isAllowMicrophoneUsage() override { return microphoneAllowed; }
  void stopAudio() override { ++audioStops; }
  void scanBTv4(const std::vector<std::string>&, int) override { ++scans; }
  bool isConnectedBTv4Device() const override { return btConnected; }
  PeripheralRef getConnectedPeripheral() const override { return connectedPeripheral; }
  bool isCBCentralManagerStatePoweredOff() const override { return btOff; }
  bool isBluetoothUnsupported() const override { return btUnsupported; }
  void connectBTv4(const PeripheralRef&, int connectTimeout, int) override {
    sent("CONNECT " + std::to_string(connectTimeout));
  }
  void disconnectBTv4() override { sent("DISCONNECT"); }
  // No reader is known by any identifier here: the lookups are only recorded.
  std::optional<std::vector<PeripheralRef>> retrievePeripheralsWithUUID(const std::string& uuid) override {
    retrieved.push_back(uuid);
    return std::nullopt;
  }

  std::vector<std::string> take() {
    std::vector<std::string> out;
    out.swap(sends);
    return out;
  }

  std::vector<std::string> sends;
  std::vector<Value> records;  // every channel send record, in order
  Bytes initData;               // the data of the last Init sent
  int clientCode = 0;
  Value clientOptions;
  int outputHz = 0;
  double playTime = 0.0;  // seconds the last frame built takes to play
  bool microphoneAllowed = true;
  int audioStops = 0;
  int scans = 0;
  bool btConnected = false;
  PeripheralRef connectedPeripheral;
  bool btOff = false;
  bool btUnsupported = false;
  std::vector<std::string> retrieved;

 private:
  void sent(std::string s) {
    sends.push_back(std::move(s));
    SilentEmvLink::sent();
  }
  void init(const Bytes& data) {
    initData = data;
    sent("INIT");
  }
  void record(const Value& r) {
    records.push_back(r);
    const std::string id = r.getString("apiCommandID");
    const int w = static_cast<int>(r.getInt("currentBlockIndex"));
    const int b = static_cast<int>(r.getInt("maxBlockIndex"));
    const int status = static_cast<int>(r.getInt("intChannelStatus"));
    const std::string blocks = " " + std::to_string(w) + "/" + std::to_string(b);
    if (id.empty())
      sent(status == 0 ? "ACK" + blocks : "NACK " + std::to_string(status) + blocks);
    else if (r.getString("apiCommandName").find("HostAck_") == 0)
      sent("RSP " + id);
    else
      sent(id + (b > 0 ? blocks : "") + (r.getBool("isResend") ? " R" : ""));
  }
};

class RecordingEmvDelegate : public rivar::EmvDeviceControllerDelegate {
 public:
  void onEmvDeviceGenericCallback(const Value& record) override {
    records.push_back(record);
    std::string name = record.getString(rivar::kKey_Wrapper_CallbackName);
    if (name.rfind("PS_", 0) == 0) name = name.substr(3);
    if (!name.empty() && name.back() == ':') name.pop_back();
    std::string text = name;
    if (const Value* e = record.find(rivar::kKey_Wrapper_EnumValue1))
      text += " " + std::to_string(e->asInt());
    if (const Value* s = record.find(rivar::kKey_Wrapper_StringData1)) text += " " + s->asString();
    calls.push_back(text);
  }
  std::vector<std::string> take() {
    std::vector<std::string> out;
    out.swap(calls);
    return out;
  }
  std::vector<std::string> calls;
  std::vector<Value> records;
};

class EmvControllerTest : public LumoTest {
 protected:
  using Calls = std::vector<std::string>;
  using Value = platform::Value;
  using Bytes = std::vector<uint8_t>;

  void SetUp() override {
    LumoTest::SetUp();
    controller = std::make_unique<rivar::EmvDeviceController>(link);
    controller->setDelegate(&delegate);
    controller->setCallbackType("Generic");
    controller->startAudio();
  }
  void TearDown() override {
    controller.reset();
    LumoTest::TearDown();
  }
  rivar::EmvDevice_CmdTempData& temp() { return controller->objCmdTempData(); }
  static void advance(double secs) { platform::Clock::advance(platform::seconds(secs)); }
  static void drain() { platform::Clock::runUntilIdle(); }
  // A reader already identified as new firmware taking blocks of `blockSize` bytes.
  void identified(int blockSize = 256) {
    temp().deviceProductDict[rivar::kKey_deviceProductDict_deviceProductID] = "05";
    temp().deviceProductDict[rivar::kKey_deviceProductDict_FirmwareMaxReceiveBlockSize] = blockSize;
  }
  static Bytes hex(const std::string& text) { return rivar::GA_DataUtility::hexStringToBytes(text); }
  // An API command frame: ID, status, length, data, CRC-8.
  static Bytes apiFrame(const std::string& id, const std::string& dataHex, uint8_t status = 0x00) {
    const Bytes data = hex(dataHex);
    Bytes f = hex(id);
    f.push_back(status);
    f.push_back(static_cast<uint8_t>(data.size() >> 8));
    f.push_back(static_cast<uint8_t>(data.size() & 0xFF));
    f.insert(f.end(), data.begin(), data.end());
    f.push_back(rivar::GA_DataUtility::CalculateCrc8(f));
    return f;
  }
  // The channel receive record of one block, as the link engine builds it.
  static Value block(const Bytes& channelData, int w = 0, int b = 0, int status = 0, bool resend = false) {
    Bytes whole{static_cast<uint8_t>(status | (resend ? 0x40 : 0)), static_cast<uint8_t>(b << 4 | w),
                static_cast<uint8_t>(channelData.size() >> 8),
                static_cast<uint8_t>(channelData.size() & 0xFF)};
    whole.insert(whole.end(), channelData.begin(), channelData.end());
    whole.push_back(rivar::GA_DataUtility::CalculateCrc8(whole));
    return Value::dict({{"channelData", channelData},
                        {"channelDataLength", static_cast<int>(channelData.size())},
                        {"channelStatus", status},
                        {"currentBlockIndex", w},
                        {"maxBlockIndex", b},
                        {"isResend", resend},
                        {"wholeReceivedData", whole}});
  }
  // A reply in one block; the events it schedules are delivered.
  void reply(const std::string& id, const std::string& dataHex = "", uint8_t status = 0x00,
             bool resend = false) {
    receive(block(apiFrame(id, dataHex, status), 0, 0, 0, resend));
  }
  void receive(const Value& record) {
    controller->onDataReceived(record);
    advance(0.2);
  }
  void readerAck(int w, int b) { receive(block({}, w, b, 0)); }
  void readerNack(int status, int w = 0, int b = 0) { receive(block({}, w, b, status)); }

  RecordingEmvLink link;
  RecordingEmvDelegate delegate;
  std::unique_ptr<rivar::EmvDeviceController> controller;
};

// The controller on the link engine (the jack or the radios the test sets up), reporting to a
// delegate of type D; the virtual clock is moved by `settle`.
template <class D>
class EngineEmvTest : public LumoTest {
 protected:
  using Calls = std::vector<std::string>;
  using Value = platform::Value;

  void SetUp() override {
    LumoTest::SetUp();
    controller = std::make_unique<rivar::EmvDeviceController>(rivar::engineLink());
    controller->setDelegate(&delegate);
    controller->setCallbackType("Generic");
  }
  void TearDown() override {
    controller->setDelegate(nullptr);
    controller.reset();
    LumoTest::TearDown();
  }
  static void settle(double s = 1.0) { platform::Clock::advance(platform::seconds(s)); }

  D delegate;
  std::unique_ptr<rivar::EmvDeviceController> controller;
};

}  // namespace lumo::testing
