#include "readers/r70/adapter/BTR70.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "platform/core/Log.h"
#include "platform/core/RunLoop.h"
#include "platform/ui/AlertView.h"
#include "readers/adapter/ReaderAdapters.h"

namespace lumo {

namespace {

constexpr const char* kPsamFailed = "PSAM卡号获取失败";
constexpr const char* kCardNoFailed = "获取卡号失败，请重试";
constexpr const char* kDisconnected = "设备已断开";
constexpr const char* kConnectTimeout = "连接超时";
constexpr const char* kBluetoothOff = "请开启蓝牙开关";
constexpr size_t kPsamLength = 16;
constexpr size_t kShortestCardNo = 9;

// A reader the scan found, handed back when the user picks it.
class R70FoundDevice : public BTFoundDevice {
 public:
  explicit R70FoundDevice(r70::PeripheralRef p) : peripheral(std::move(p)) {}
  std::string name() const override { return peripheral->name(); }
  std::string identifier() const override { return peripheral->identifier(); }
  r70::PeripheralRef peripheral;
};

}  // namespace

std::shared_ptr<BTR70> BTR70::sharedAudioPosInstance() {
  static auto* instance = new std::shared_ptr<BTR70>(std::make_shared<BTR70>(Token{}));
  return *instance;
}

void BTR70::registerAdapter() {
  ReaderAdapters::registerAdapter(kPosType,
                                  [] { return std::shared_ptr<AudioBaseManager>(sharedAudioPosInstance()); });
}

std::shared_ptr<r70::RQEMV> BTR70::rqemv() {
  return r70::RQEMV::sharedRQEMV();
}

BTR70::BTR70(Token) : BTBaseManager(kPosType) {
  initBTR70();
}

void BTR70::initBTR70() {
  // The reader type (25) is the base's, given above. The library is not kept in a field but asked
  // for at each use (rqemv): the platform's singleton reset replaces it, a kept one drove the old.
  rqemv()->setDelegate(this);
}

BTR70::~BTR70() = default;

// Reports reach the screens on the main loop: the library calls back from its own threads, and the
// screens and the reader manager are main-thread objects.
void BTR70::onMain(std::function<void(BTR70&)> work) {
  onMainAs<BTR70>(std::move(work));
}

void BTR70::setListener(std::shared_ptr<VKPOSDelegate> listener) {
  if (listener) {
    rqemv()->setDelegate(this);
  } else {
    rqemv()->setDelegate(nullptr);
    rqemv()->stopScanBT();
  }
  AudioBaseManager::setListener(std::move(listener));
}

void BTR70::scanNewDevices() {
  // A new request after Bluetooth came back: its "not connected" reports are news again.
  radioOff_ = false;
  failureTold_ = false;
  std::weak_ptr<AudioBaseManager> weak = weak_from_this();
  platform::RunLoop::main().postDelayed(platform::millis(500), [weak] {
    auto self = std::static_pointer_cast<BTR70>(weak.lock());
    if (self) self->scanDevice_();
  });
}

void BTR70::scanDevice_() {
  rqemv()->stopScanBT();
  rqemv()->scanBTDevice(kScanSeconds);
}

// The library's identity, card-number and card operations block until the reader answers: run on
// the main loop they would stop every screen while the reader waits for a card or a PIN.
void BTR70::onWorker(std::function<void(r70::RQEMV&)> operation) {
  auto lib = rqemv();
  worker_.async([lib, operation = std::move(operation)] { operation(*lib); });
}

void BTR70::getKsn_() {
  // A new request after Bluetooth came back: its "not connected" reports are news again.
  radioOff_ = false;
  failureTold_ = false;
  const uint64_t ask = ++serialAsk_;
  serialOpen_ = true;
  serialGivenUp_ = false;
  // A reader that stops answering during its connect would leave the detection waiting for ever:
  // unanswered after kSerialAnswerSeconds it is given up (link withdrawn, the serial failure told).
  std::weak_ptr<AudioBaseManager> weak = weak_from_this();
  platform::RunLoop::main().postDelayed(platform::seconds(kSerialAnswerSeconds), [weak, ask] {
    if (auto self = std::static_pointer_cast<BTR70>(weak.lock())) self->serialUnanswered(ask);
  });
  onWorker([](r70::RQEMV& lib) { lib.getDeviceInfo(); });
}

bool BTR70::closeSerial() {
  const bool open = serialOpen_;
  serialOpen_ = false;
  return open;
}

void BTR70::serialUnanswered(uint64_t ask) {
  // Answered in time, or a later request is waiting: failing now would fail a live serial request.
  if (!serialOpen_ || ask != serialAsk_) return;
  serialOpen_ = false;
  serialGivenUp_ = true;
  LOG_INFO("BTR70", "the reader did not answer its serial request: its link is withdrawn");
  setIsConnected(false);
  givenUp_ = true;
  rqemv()->disconnectBT();
  didGetKsnFaield(kPsamFailed);
  isBTNotConnect();
}

void BTR70::getCardNo() {
  getCardNo_();
}

void BTR70::getCardNo_() {
  ++readsRunning_;
  onWorker([this](r70::RQEMV& lib) {
    lib.getCardNumber();
    readReturned();
  });
}

void BTR70::readReturned() {
  onMain([](BTR70& self) { --self.readsRunning_; });
}

void BTR70::getCardData() {
  getCardData_();
}

void BTR70::getCardData_() {
  startGetCardData();
}

void BTR70::startGetCardData() {
  const OrderFacts order = currentOrder();
  const int type = transactTypeFor(order.orderType);
  ++readsRunning_;
  onWorker([this, order, type](r70::RQEMV& lib) {
    lib.startPOS(order.orderId, order.transLogo, static_cast<int>(order.realAmount), type);
    readReturned();
  });
}

void BTR70::stopSwipe() {
  stopSwipe_();
}

void BTR70::stopSwipe_() {
  rqemv()->cancelWaitForCard();
}

bool BTR70::canConnect(const BTFoundDeviceRef& device, std::string* why) const {
  if (std::dynamic_pointer_cast<R70FoundDevice>(device)) return true;
  if (why) *why = "a device of another family's scan: no R70 peripheral to connect";
  return false;
}

void BTR70::connectBT_Peripheral(const BTFoundDeviceRef& device) {
  auto found = std::dynamic_pointer_cast<R70FoundDevice>(device);
  // A device another reader's scan found has no R70 peripheral to connect.
  if (!found) return;
  // Marks the connect under way: a link lost or Bluetooth off before its serial fails it once.
  connectOpen_ = true;
  givenUp_ = false;
  radioOff_ = false;
  failureTold_ = false;
  rqemv()->connectBT(found->peripheral, kConnectSeconds);
}

void BTR70::withdrawConnect() {
  connectOpen_ = false;
  // A serial answer of the withdrawn link would mark a reader connected that is not.
  if (closeSerial()) serialGivenUp_ = true;
  givenUp_ = true;  // the link's closing, if one was up, reports nothing
  rqemv()->withdrawConnect();
}

void BTR70::stopScan_() {
  rqemv()->stopScanBT();
}

void BTR70::disConnect_() {
  stopScan_();
  didGetKsnFaield(kDisconnected);
}

void BTR70::posConnectCancel() {
  stopScan_();
  closeSearchWin();
}

void BTR70::posDidConnect() {
  stopScan_();
  getKsn_();
  closeSearchWin();
}

std::string BTR70::cardData(const char* prefix, const std::string& block) {
  std::string data = std::string(prefix) + block;
  std::transform(data.begin(), data.end(), data.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return data;
}

bool BTR70::isR70Name(const std::string& name) {
  std::string upper = name;
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return upper.rfind("R70", 0) == 0 || upper.rfind("SPPLE", 0) == 0;
}

// ---- library reports ----
// Every report below goes out on the main loop (onMain), not on the library's thread: the reader
// manager and the screens are main-thread objects, and a report from the library's thread raced them.

void BTR70::onRQEMVBatteryLow(int level) {
  onMain([level](BTR70&) {
    std::string title = level == 0   ? "电量低"
                        : level == 1 ? "电量极低"
                                     : "batteryStatus==" + std::to_string(level);
    platform::AlertView::make(title, "为了不影响您的正常使用，请将设备充电后使用", nullptr, "确定")->show();
  });
}

void BTR70::onRQEMVReturnDeviceInfo(const platform::Value& info) {
  std::string psam = info.getString("psamNo");
  onMain([psam](BTR70& self) {
    // The late answer of a request given up is not reported: the reader was told as failed and its
    // link withdrawn, so a serial now would mark a reader connected that is not.
    if (!self.closeSerial() && self.serialGivenUp_) return;
    if (psam.size() == kPsamLength)
      self.didGetKsn(psam);
    else
      self.didGetKsnFaield(kPsamFailed);
  });
}

void BTR70::onRQCardNumber(const std::string& cardNo) {
  onMain([cardNo](BTR70& self) {
    if (cardNo.size() >= kShortestCardNo)
      self.didGetCardNo(cardNo);
    else
      self.didGetCardNoFaield(kCardNoFailed);
  });
}

void BTR70::onRQEMVICData(const platform::Value& data) {
  std::string card = cardData("FA00", data.getString("encIC"));
  onMain([card](BTR70& self) { self.didGetCardData_password(card, std::string(kPassword)); });
}

void BTR70::onRQEMVTrackData(const platform::Value& data) {
  std::string card = cardData("FB00", data.getString("encTrack"));
  onMain([card](BTR70& self) { self.didGetCardData_password(card, std::string(kPassword)); });
}

void BTR70::onRQEMVWaitingForCard() {
  onMain([](BTR70& self) { self.didPOSStateTypeChange(1, "请插卡或刷卡"); });
}

void BTR70::onRQEMVPOSCancel(bool) {
  onMain([](BTR70& self) { self.didPOSStateTypeChange(2, "已取消"); });
}

void BTR70::onRQEMVDeviceNotConnect() {
  onMain([](BTR70& self) {
    // The connect Bluetooth off ended has failed once and been told: the library finding its link
    // gone afterwards brings no scan screen over the chooser's alert.
    if (self.radioOff_ && !self.connectOpen_ && !self.serialOpen_ && self.readsRunning_ == 0) return;
    // A connect the reader's preparation failed (its link withdrawn) ends the serial request it
    // was for; a serial request that found no link waits for the reader picked on the scan screen.
    self.closeSerial();
    if (std::exchange(self.connectOpen_, false)) self.didGetKsnFaield(kDisconnected);
    self.isBTNotConnect();
  });
}

void BTR70::onRQEMVError(int code, const std::string&) {
  const char* message = nullptr;
  switch (code) {
    case 5:
      message = "超时";
      break;
    case 12:
      message = "数据校验错误";
      break;
    // Busy (1), not sent (10) and not yet allowed (11) end the read too: told nothing, the
    // payment screen stayed on its card wait for good.
    case 1:
    case 10:
    case 11:
    case 13:
      message = "数据获取失败";
      break;
    case 14:
      // A read the lost link ended ends on the screen too; the scan window offers the reader again.
      // Not all of onRQEMVDeviceNotConnect: a request finding no link does not end a connect picked
      // meanwhile (still running), and it comes after a Bluetooth power-off only with a request open.
      onMain([](BTR70& self) {
        if (self.readsRunning_ > 0) self.didPOSStateTypeChange(2, "设备未连接");
        // A serial request that found no link waits for the reader picked on the scan screen.
        self.closeSerial();
        self.isBTNotConnect();
      });
      return;
    default:
      return;
  }
  onMain([message](BTR70& self) { self.didPOSStateTypeChange(2, message); });
}

void BTR70::onRQEMVBTFindNewPeripheral(const r70::PeripheralRef& peripheral, const platform::Value&, int) {
  if (!peripheral || peripheral->name().empty() || !isR70Name(peripheral->name())) return;
  BTFoundDeviceRef device = std::make_shared<R70FoundDevice>(peripheral);
  onMain([device](BTR70& self) { self.didFineNewDevices({device}); });
}

void BTR70::onRQEMVBTConnected(const r70::PeripheralRef&) {
  onMain([](BTR70& self) {
    self.connectOpen_ = false;
    self.stopScan_();
    self.isBTConnected();
  });
}

void BTR70::onRQEMVBTDisconnected() {
  onMain([](BTR70& self) {
    // Nothing asked of the lost link runs on (the serial request put off after it came up); the
    // failure below ends the connect if one was under way.
    const bool connectEnded = self.linkLost();
    self.setIsConnected(false);
    self.connectOpen_ = false;
    self.closeSerial();
    // The link of a reader given up closes without a second failure.
    if (std::exchange(self.givenUp_, false)) {
      self.stopScan_();
    } else {
      self.disConnect_();
      if (connectEnded) self.failureTold_ = true;
    }
  });
}

void BTR70::onRQEMVBTScanTimeout() {
  onMain([](BTR70& self) { self.stopScan_(); });
}

void BTR70::onRQEMVBTConnectTimeout() {
  onMain([](BTR70& self) {
    self.connectOpen_ = false;
    self.didGetKsnFaield(kConnectTimeout);
  });
}

void BTR70::onRQEMVBluetoothPowerOff() {
  onMain([](BTR70& self) {
    self.radioOff_ = true;
    // What the radio going off ends that the person sees: the scan screen, or the reader connected.
    const bool scanOpen = self.searchWin() != nullptr;
    const bool wasConnected = self.AudioBaseManager::isConnected();
    // A connect picked on the scan screen that had not given the serial yet (its link up or not).
    const bool connectEnded = self.linkLost();
    self.setIsConnected(false);
    // A card read the radio ended ends on the screen with the reason, and that is all the person
    // is told: no alert of the adapter's over it (nor the read's "设备未连接" that follows as the
    // library finds the link gone, which comes after the read's end).
    const bool reading = self.readsRunning_ > 0;
    if (reading) self.didPOSStateTypeChange(2, kBluetoothOff);
    // With no link, no connect and no serial request (the scan screen searching), nothing was
    // lost: the scan screen closes and the alert alone tells why; the detection that opened it
    // stays pending, as one started with Bluetooth off does.
    const bool connecting = self.connectOpen_ || connectEnded;
    // The library's connect is given up with the radio: left pending, it linked the reader behind
    // the next connect's back once Bluetooth was on again, and that connect failed.
    if (connecting) self.withdrawConnect();
    const bool asking = self.closeSerial();
    const bool linked = connecting || asking;
    // The reader connected (detected, no read running: at the signature, say) lost its link with
    // the radio too: told as a lost link, as `ble drop` is, so that its road ends before a payment
    // goes without it. Before, the reader stayed "connected" and the payment went on.
    if (linked || reading || wasConnected)
      self.disConnect_();
    else
      self.stopScan_();
    self.posConnectCancel();
    // A connect or a serial request that the radio ended fails once, and whoever waited for it
    // tells it (the chooser's "设备连接失败…"): the adapter's alert over it told one event twice.
    // With nothing of the reader's left (its connect ended and told, its scan screen closed),
    // Bluetooth going off again ends nothing: told each time, the alerts stacked over the
    // connect's one outcome. A detected reader's road tells its loss itself (nothing once the pay
    // request has gone).
    // So too when a lost link had just ended the connect picked on this scan screen (its failure
    // told, nothing picked since): the scan screen closes with the radio, and the chooser's alert
    // stays the one thing told (the link dropped and Bluetooth off at once showed two stacked).
    const bool failureTold = std::exchange(self.failureTold_, false);
    if (!reading && !connecting && !asking && !failureTold && (scanOpen || wasConnected) &&
        !roadTellsLoss(self.currentPosType()))
      platform::AlertView::make(kBluetoothOff, "", nullptr, "确定")->show();
    self.didPOSBTStateChange(kBTStateOff, kBluetoothOff);
  });
}

}  // namespace lumo
