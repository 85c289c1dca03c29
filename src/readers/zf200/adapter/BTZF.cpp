#include "readers/zf200/adapter/BTZF.h"

#include <cstdio>

#include "platform/core/RunLoop.h"
#include "platform/ui/AlertView.h"
#include "readers/adapter/ReaderAdapters.h"

namespace lumo {

namespace {

constexpr const char* kZfInitFailed = "设备初始化失败";
constexpr const char* kZfSerialFailed = "获取失败";
constexpr const char* kZfCardNoFailed = "获取卡号失败，请重试";
constexpr const char* kZfCardNoStartFailed = "刷卡初始化失败，请重试";
constexpr const char* kZfCardStartFailed = "调取刷卡初始化失败";
constexpr const char* kZfDisconnected = "设备已断开";
constexpr const char* kZfWaitForCard = "请刷卡或插卡";
constexpr const char* kZfCancelled = "已取消";
constexpr size_t kZfPsamLength = 16;
constexpr size_t kZfShortestCardNo = 9;

// A reader the scan found, handed back when the user picks it.
class ZfFoundDevice : public BTFoundDevice {
 public:
  explicit ZfFoundDevice(zf200::PeripheralRef p) : peripheral(std::move(p)) {}
  std::string name() const override { return peripheral->name(); }
  std::string identifier() const override { return peripheral->identifier(); }
  zf200::PeripheralRef peripheral;
};

platform::Duration secondsOf(double s) {
  return platform::millis(static_cast<int64_t>(s * 1000));
}

}  // namespace

std::shared_ptr<BTZF> BTZF::sharedAudioPosInstance() {
  static auto* instance = new std::shared_ptr<BTZF>(std::make_shared<BTZF>(Token{}));
  return *instance;
}

void BTZF::registerAdapter() {
  ReaderAdapters::registerAdapter(kPosType,
                                  [] { return std::shared_ptr<AudioBaseManager>(sharedAudioPosInstance()); });
}

BTZF::BTZF(Token) : BTBaseManager(kPosType) {
  initBLrivarIC();
}

void BTZF::initBLrivarIC() {
  listening_.store(true);
  driver();
  btConnected_.store(false);
}

BTZF::~BTZF() = default;

std::shared_ptr<zf200::MposMain> BTZF::driver() {
  // The driver is asked for at each use: releasing a reader drops it and the next use makes a new one.
  return zf200::MposMain::getMposMain(listening_.load() ? this : nullptr);
}

void BTZF::onMain(std::function<void(BTZF&)> work) {
  // Every report, the card number and the initialisation's too, goes to the main loop that owns the
  // screens, posted rather than waited for: posted in order they reach the screens in the order the
  // driver gave them, which is what waiting secured, without holding the driver's thread.
  onMainAs<BTZF>(std::move(work));
}

void BTZF::onMainAfter(double seconds, std::function<void(BTZF&)> work) {
  std::weak_ptr<AudioBaseManager> weak = weak_from_this();
  platform::RunLoop::main().postDelayed(secondsOf(seconds), [weak, work = std::move(work)] {
    if (auto self = std::static_pointer_cast<BTZF>(weak.lock())) work(*self);
  });
}

void BTZF::onWorker(std::function<void(BTZF&, zf200::MposMain&)> operation) {
  // One queue of the adapter's own, not global queues or new threads: the driver's commands then
  // run in the order asked for, and a cancel never overtakes the card read it stops.
  std::weak_ptr<AudioBaseManager> weak = weak_from_this();
  worker_.async([weak, operation = std::move(operation)] {
    auto self = std::static_pointer_cast<BTZF>(weak.lock());
    if (!self) return;
    auto d = self->driver();
    operation(*self, *d);
  });
}

void BTZF::setListener(std::shared_ptr<VKPOSDelegate> listener) {
  listening_.store(listener != nullptr);
  driver();  // the driver's listener follows
  setPosDelegate_(std::move(listener));
}

void BTZF::setPosDelegate_(std::shared_ptr<VKPOSDelegate> listener) {
  btConnected_.store(false);
  setPosDelegate(std::move(listener));
}

void BTZF::scanNewDevices() {
  // Started on the main loop, not a new thread, so that it keeps its order with the stop and
  // connect calls made after it (see stopScan_).
  onMainAfter(kScanDelaySeconds, [](BTZF& self) { self.scanDevice_(); });
}

void BTZF::scanDevice_() {
  // On the main loop, not a new thread: there a later stop could overtake it and leave the scan on.
  driver()->startScanDevice();
}

void BTZF::stopScan_() {
  // Scan and connect calls return at once, so they run here in order: each on a new thread, a stop
  // could overtake the start before it and leave the scan on.
  driver()->stopScanDevice();
}

bool BTZF::canConnect(const BTFoundDeviceRef& device, std::string* why) const {
  if (std::dynamic_pointer_cast<ZfFoundDevice>(device)) return true;
  if (why) *why = "a device of another family's scan: the ZF200 driver has no peripheral for it";
  return false;
}

void BTZF::connectBT_Peripheral(const BTFoundDeviceRef& device) {
  stopScan_();
  auto found = std::dynamic_pointer_cast<ZfFoundDevice>(device);
  if (!found) return;  // not a reader this adapter's scan found: the driver has no peripheral for it
  const uint64_t number = ++connectNumber_;
  connectWaits_ = true;
  // The radio gives a connect no time-out of its own: without this give-up a reader that never
  // answers would leave the scan screen waiting for ever.
  onMainAfter(kConnectSeconds, [number](BTZF& me) {
    if (!me.connectWaits_ || me.connectNumber_ != number) return;
    me.connectWaits_ = false;
    // Withdrawn from the radio, so that nothing of this connect is reported later.
    me.driver()->cancelConectionDevice();
    me.didGetKsnFaield(kZfInitFailed);
  });
  // Asked here, not on a new thread: it returns at once, and on a thread of its own it could run
  // after a later stop, pick or the give-up above, reviving a connect already ended.
  driver()->conectionDevice(found->peripheral);
}

void BTZF::withdrawConnect() {
  connectWaits_ = false;
  ++connectNumber_;
  btConnected_.store(false);
  driver()->cancelConectionDevice();
}

void BTZF::posConnectCancel() {
  stopScan_();
  closeSearchWin();
}

void BTZF::posDidConnect() {
  stopScan_();
  getKsn_();
  closeSearchWin();
}

// ---- initialisation and serial ----

void BTZF::initMyDevice() {
  const uint64_t number = connectNumber_;
  onWorker([number](BTZF& self, zf200::MposMain& d) {
    d.sendNullContent(kEchoTimeOut);  // an echo; the download below decides
    const int r = d.finishInitDevice(kTerminalName, kMerchantId, kMerchantName);
    // Posted, not waited for: in order behind the driver's other reports, without holding its thread.
    self.onMain([r, number](BTZF& me) {
      // The link it ran on was lost meanwhile: that ended the connect, which told it once.
      if (me.connectNumber_ != number) return;
      if (r != 1) {
        // A reader that failed its initialisation is not kept: its link is withdrawn from the
        // radio (its closing reports nothing), so that the next pick connects it afresh.
        me.btConnected_.store(false);
        me.setIsConnected(false);
        me.driver()->cancelConectionDevice();
        me.didGetKsnFaield(kZfInitFailed);
        return;
      }
      bool expected = false;
      if (me.btConnected_.compare_exchange_strong(expected, true)) me.isBTConnected();
    });
  });
}

void BTZF::getKsn_() {
  if (!btConnected_.load()) {
    isBTNotConnect();
    return;
  }
  onWorker([number = connectNumber_](BTZF& self, zf200::MposMain& d) {
    std::optional<zf200::MyDevice> device;
    for (int attempt = 1; attempt <= kSerialAttempts; ++attempt) {
      device = d.getDeviceInfo();
      if (device && device->psam.size() == kZfPsamLength) break;
      if (attempt == kSerialAttempts) d.releaseDevice();
    }
    self.onMain([device, number](BTZF& me) {
      // The link it was asked of was lost or withdrawn meanwhile: that ended the request, once.
      if (me.connectNumber_ != number) return;
      if (device && device->psam.size() == kZfPsamLength)
        me.didGetKsn(device->psam);
      else
        me.didGetKsnFaield(kZfSerialFailed);
      if (device && device->needUpdate == 1) me.offerFirmwareUpdate();
    });
  });
}

std::string BTZF::updatePage(const std::string& site) {
  // The site comes from the deployment's settings: only a web address without blanks or control
  // characters is opened, so a setting cannot hand the system some other scheme or a broken address
  // (https too, so a deployment can keep the page off clear text).
  const bool web = site.rfind("http://", 0) == 0 || site.rfind("https://", 0) == 0;
  if (!web) return {};
  for (unsigned char c : site)
    if (c <= 0x20 || c == 0x7F) return {};
  const size_t host = site.find("://") + 3;
  if (host >= site.size() || site[host] == '/') return {};  // no host
  std::string base = site;
  while (base.back() == '/') base.pop_back();
  return base + kUpdatePath;
}

void BTZF::offerFirmwareUpdate() {
  auto alert = platform::AlertView::make("固件更新", "您的固件需要更新，请点击“确定”下载更新程序", nullptr,
                                         std::string("取消"), {"确定"});
  alert->setDismissHandler([](platform::AlertView& a, int index) {
    if (a.buttonTitleAtIndex(index) != "确定") return;
    const std::string page = updatePage(readerUpdateSite());
    if (!page.empty()) openWebPage(page);
  });
  alert->show();
}

// ---- card reads ----

void BTZF::waitForCard() {
  didPOSStateTypeChange(1, kZfWaitForCard);
}

void BTZF::getCardNo_() {
  // Marked running: a link lost during the read is told on its screen once, not again by an alert.
  readRunning_ = true;
  cardDataRead_ = false;
  onWorker([](BTZF& self, zf200::MposMain& d) {
    const int r = d.getTextPan();
    self.onMain([r](BTZF& me) {
      if (r == 1) {
        me.waitForCard();
      } else {
        me.readRunning_ = false;
        me.didGetCardNoFaield(kZfCardNoStartFailed);
      }
    });
  });
}

std::string BTZF::amountText(int64_t fen) {
  char text[32];
  std::snprintf(text, sizeof text, "%0.2lf", static_cast<double>(fen) / 100.0);
  return text;
}

void BTZF::startGetCardData() {
  // The order is read here, on the main loop that owns it; the driver gets copies.
  const OrderFacts order = currentOrder();
  // Marked running: a link lost during the read is told on its screen once, not again by an alert.
  readRunning_ = true;
  cardDataRead_ = true;
  onWorker([order, cash = amountText(order.realAmount), type = transTypeFor(order.orderType)](
               BTZF& self, zf200::MposMain& d) {
    const int r = d.startPos(order.orderId, order.transLogo, cash, type);
    self.onMain([r](BTZF& me) {
      stopBusyMessage();
      if (r == 1) {
        me.waitForCard();
      } else {
        me.readRunning_ = false;
        me.didPOSStateTypeChange(2, kZfCardStartFailed + std::to_string(r));
      }
    });
  });
}

void BTZF::stopSwipe_() {
  readRunning_ = false;  // the read is over: a link lost after it gets its alert again
  // On the adapter's queue behind the read it stops, not a new thread: there it could run first.
  onWorker([](BTZF&, zf200::MposMain& d) { d.cancelWaitForCard(); });
}

void BTZF::paySucceed_(bool succeeded, const std::string&) {
  onWorker([succeeded](BTZF&, zf200::MposMain& d) {
    d.sendPayResult(succeeded, succeeded ? kPaidText : kNotPaidText, {}, 0);
  });
}

// ---- driver reports ----

void BTZF::onDeviceConnected() {
  onMain([](BTZF& self) {
    self.connectWaits_ = false;  // the link is up: the connect's give-up must not fire on it
    self.onMainAfter(kInitDelaySeconds, [number = self.connectNumber_](BTZF& me) {
      // A link lost within the delay has ended this connect and told it once ("设备已断开"); an
      // initialisation on the dead link would tell it a second time as "设备初始化失败".
      if (me.connectNumber_ == number) me.initMyDevice();
    });
  });
}

void BTZF::onDeviceDisConnected() {
  onMain([](BTZF& self) {
    self.connectWaits_ = false;  // the connect has ended with this report: its give-up must not report again
    // Nothing of the link's connect runs on: its initialisation, put off or running, reports nothing.
    ++self.connectNumber_;
    const bool connectLost = self.linkLost();
    self.setIsConnected(false);
    self.btConnected_.store(false);
    if (connectLost) {
      // A connect whose link went before the reader gave its serial has ended: its one failure
      // brings the chooser's alert, and the adapter's own "设备已断开" over it would tell the
      // same event twice.
      self.readRunning_ = false;
      self.didGetKsnFaield(kZfDisconnected);
      stopBusyMessage();
      return;
    }
    self.disConnect_();
  });
}

void BTZF::disConnect_() {
  // A read the lost link ended shows the words on its own screen: the alert would say them twice.
  const bool told = readRunning_;
  readRunning_ = false;
  didGetCardDataFaield(kZfDisconnected);
  didGetCardNoFaield(kZfDisconnected);
  didGetKsnFaield(kZfDisconnected);
  stopBusyMessage();
  // A detected reader's road tells its loss (the read's end, the road's, or nothing once the pay
  // request has gone): this alert over it stood under "交易成功" while the request was in flight.
  if (!told && !roadTellsLoss(currentPosType())) alert(kZfDisconnected);
}

void BTZF::onFindDevice(const zf200::PeripheralRef& peripheral) {
  if (!peripheral) return;
  BTFoundDeviceRef device = std::make_shared<ZfFoundDevice>(peripheral);
  onMain([device](BTZF& self) { self.didFineNewDevices({device}); });
}

void BTZF::onRqenvError(int code, const std::string& message) {
  onMain([text = message + std::to_string(code)](BTZF& self) {
    self.readRunning_ = false;  // the read is over: a link lost after it gets its alert again
    self.didPOSStateTypeChange(2, text);
  });
}

void BTZF::onGetTrackData(const std::string& cardData, const std::string&) {
  onMain([cardData](BTZF& self) {
    self.readRunning_ = false;  // the read is over: a link lost after it gets its alert again
    self.didGetCardData_password(cardData, std::string(kPassword));
  });
}

void BTZF::onBackCardNo(const std::string& cardNo) {
  // Posted, not waited for: in order behind the driver's other reports, without holding its thread.
  onMain([cardNo](BTZF& self) {
    // The number a card read shows for confirmation ends only a card-number read.
    self.readRunning_ = self.readRunning_ && self.cardDataRead_;
    if (cardNo.size() >= kZfShortestCardNo)
      self.didGetCardNo(cardNo);
    else
      self.didGetCardNoFaield(kZfCardNoFailed);
  });
}

void BTZF::onBackCancelFLot() {
  onMain([](BTZF& self) {
    self.readRunning_ = false;  // the read is over: a link lost after it gets its alert again
    self.didPOSStateTypeChange(2, kZfCancelled);
  });
}

}  // namespace lumo
