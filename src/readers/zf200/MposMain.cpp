#include "readers/zf200/MposMain.h"

#include "platform/core/RunLoop.h"
#include "platform/core/Singletons.h"
#include "platform/crypto/Crypto.h"
#include "readers/zf200/DataTransmitImp.h"
#include "readers/zf200/DeviceAbout.h"
#include "readers/zf200/Zf200Constants.h"
#include "readers/zf200/arq/ArqMisc.h"

namespace lumo::zf200 {

namespace {

constexpr const char* kBusyText = "设备未连接或者设备处于操作中";

std::mutex& mainHolderMutex() {
  static std::mutex m;
  return m;
}
// Never destroyed at exit (its destructor reaches the Bluetooth manager, whose holder may be gone).
std::shared_ptr<MposMain>& mainHolder() {
  static auto* h = new std::shared_ptr<MposMain>();
  return *h;
}

std::string fmt(const char* format, int value) {
  char buf[128];
  std::snprintf(buf, sizeof buf, format, value);
  return buf;
}

std::shared_ptr<DataTransmit> bridge() { return DataTransmitImp::sharedInstance(); }

// UTF-8 text of reader bytes; nullopt when they are not valid UTF-8.
std::optional<std::string> utf8Text(const Bytes& b) {
  std::string s(b.begin(), b.end());
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return std::nullopt;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return std::nullopt;
    i += n;
  }
  return s;
}

}  // namespace

std::shared_ptr<MposMain> MposMain::getMposMain(MposMainListener* listener) {
  std::shared_ptr<MposMain> m;
  {
    // Made under a lock: two first calls on different threads would each make a driver, and only
    // one of them would hear the transport.
    std::lock_guard g(mainHolderMutex());
    auto& h = mainHolder();
    if (!h) {
      h.reset(new MposMain());
      VKBTManager::sharedBTManager().setBtDelegate(h.get());
      platform::Singletons::registerReset("zf200.MposMain", [] {
        std::shared_ptr<MposMain> old;
        std::lock_guard g2(mainHolderMutex());
        old.swap(mainHolder());
      });
    }
    m = h;
  }
  m->setMposMainListener(listener);
  return m;
}

MposMain::MposMain() = default;

MposMain::~MposMain() {
  alive_.reset();
  VKBTManager::sharedBTManager().clearBtDelegate(this);
}

std::string MposMain::getApiVersion() { return constants::kApiVersion; }

std::string MposMain::cardDataString(const std::string& recordHex, int type) {
  return std::string(type == 1 ? "FA00" : "FB00") + Tool::formatLenth(static_cast<int>(recordHex.size() / 2), 4) +
         recordHex;
}

int MposMain::deviceStatus() const {
  std::lock_guard g(mutex_);
  return deviceStatus_;
}

bool MposMain::selectKeyStutus() const {
  std::lock_guard g(mutex_);
  return selectKeyStutus_;
}

bool MposMain::getConnectState() const { return deviceStatus() != 0; }

std::optional<MyDevice> MposMain::mDevice() const {
  std::lock_guard g(mutex_);
  return mDevice_;
}

void MposMain::setMDevice(std::optional<MyDevice> device) {
  std::lock_guard g(mutex_);
  mDevice_ = std::move(device);
}

void MposMain::reSetDeviceState(int state, bool isConnection) {
  std::lock_guard g(mutex_);
  if (isConnection || state == 0 || deviceStatus_ != 0) deviceStatus_ = state;
}

bool MposMain::claim() {
  {
    std::lock_guard g(mutex_);
    if (deviceStatus_ == 1) {
      // Busy in the same step as the test: two threads passing the test together would interleave
      // their commands on the reader.
      deviceStatus_ = 2;
      return true;
    }
  }
  reportError(-1, kBusyText);
  return false;
}

void MposMain::report(std::function<void(MposMainListener&)> call) {
  // Made on the main loop, not on the reporting thread: the listener is set and released on the main
  // thread, and a report made on the card flow's worker could reach one being destroyed.
  auto run = [this, alive = std::weak_ptr<int>(alive_), call = std::move(call)] {
    if (alive.expired()) return;  // the driver is gone (released): nobody to report for
    if (auto* l = listener_.load()) call(*l);
  };
  if (platform::RunLoop::isMainThread())
    run();
  else
    platform::RunLoop::main().post(std::move(run));
}

void MposMain::reportError(int code, const std::string& message) {
  report([code, message](MposMainListener& l) { l.onRqenvError(code, message); });
}

// ---- scan and connection ----

void MposMain::startScanDevice() {
  auto& bt = VKBTManager::sharedBTManager();
  bt.setFilterPrefixsNames(std::vector<std::string>{constants::kNamePrefix});
  bt.startScan(0);
}

void MposMain::stopScanDevice() { VKBTManager::sharedBTManager().stopScan(); }

int MposMain::conectionDevice(const PeripheralRef& peripheral) {
  VKBTManager::sharedBTManager().startConnectPeripheral(peripheral);
  return 1;
}

void MposMain::cancelConectionDevice() {
  // The reader is given up (the adapter's connect time-out): a connect left with the radio would
  // complete later and hold the reader behind the user's back. The driver holds it as never connected.
  reSetDeviceState(0, false);
  VKBTManager::sharedBTManager().cancelConnectPeripheral();
}

void MposMain::vkBTManagerStopScan() {
  report([](MposMainListener& l) { l.onFinishFindDevice(); });
}

void MposMain::vkBTManagerFindPeripheral(const PeripheralRef& p) {
  report([p](MposMainListener& l) { l.onFindDevice(p); });
}

void MposMain::vkBTManagerDidConnectPeripheral(const PeripheralRef&) {
  reSetDeviceState(1, true);
  report([](MposMainListener& l) { l.onDeviceConnected(); });
}

void MposMain::vkBTManagerReceiveData(const std::vector<uint8_t>& data) {
  DataReceiver::sharedInstance()->onArqDataReceived(data);
}

void MposMain::vkBTManagerDidDisconnectPeripheral(const PeripheralRef&) {
  bool wasUp;
  {
    // State 0 (and no record) before the waiting command is woken, not after: the sequence it ends
    // then stays at 0 by the state rule, and no guarded operation can start on the gone reader.
    std::lock_guard g(mutex_);
    selectKeyStutus_ = false;
    wasUp = deviceStatus_ != 0;
    deviceStatus_ = 0;
    mDevice_.reset();
  }
  // A reply the link cut short is not the start of the next link's first one, and a command
  // waiting for a reply that cannot come fails now.
  DataReceiver::sharedInstance()->onArqLinkEnded();
  if (wasUp) DataReceiver::sharedInstance()->onArqFinishService();
  auto keep = shared_from_this();  // releaseDevice may drop the last other reference to this driver
  if (flow().getFlotCardStatus()) flow().stopFlotCard(false);
  releaseDevice();
  report([](MposMainListener& l) { l.onDeviceDisConnected(); });
}

void MposMain::onBluteethError(const std::string& message) {
  reSetDeviceState(0, false);
  DataReceiver::sharedInstance()->onArqLinkEnded();
  DataReceiver::sharedInstance()->onArqFinishService();
  reportError(constants::kBluetoothError, message);
}

void MposMain::releaseDevice() {
  auto& f = flow();
  if (f.getFlotCardStatus()) f.stopFlotCard(false);
  f.releaseInfo();
  VKBTManager::sharedBTManager().disconnectPeripheral();
  {
    std::lock_guard g(mutex_);
    deviceStatus_ = 0;
    mDevice_.reset();
  }
  std::shared_ptr<MposMain> old;
  std::lock_guard g(mainHolderMutex());
  // Only while this is still the shared driver: a late release by an old holder would otherwise
  // drop the newer driver, and the next getMposMain would take the transport's reports from it.
  if (mainHolder().get() == this) old.swap(mainHolder());
  // `old` may be the last reference: it goes after the lock, and nothing of this object is used after.
}

// ---- device information ----

int MposMain::initDevice() {
  ArqMisc misc(bridge());
  misc.setDate(Tool::getDate());
  Bytes items[7];
  for (int index : {1, 3, 2, 4, 6}) {
    const int r = misc.getSystemInfoIndex(index, &items[index]);
    if (r < 0) return r;
  }
  Bytes version;
  const int r = misc.getRdpVer(&version);
  if (r < 0) return r;
  MyDevice d;
  auto app = utf8Text(version);
  d.myAppVersion = app.value_or("");
  d.psam = utf8Text(items[6]).value_or("");
  d.mySoftVersion = dataToHexString(items[1]);
  d.termid = utf8Text(items[2]).value_or("");
  d.screenLight = dataToHexString(items[4]);
  d.hardVersion = dataToHexString(items[3]);
  d.needUpdate = app ? 0 : 1;
  std::lock_guard g(mutex_);
  mDevice_ = std::move(d);
  return 1;
}

std::optional<MyDevice> MposMain::getDeviceInfo() {
  if (auto d = mDevice()) return d;
  if (!claim()) return std::nullopt;
  const int r = initDevice();
  reSetDeviceState(1, false);
  if (r < 0) {
    reportError(-r, fmt("设备初始化失败=%d", r));
    return std::nullopt;
  }
  return mDevice();
}

bool MposMain::isNewVersion() {
  auto d = mDevice();
  if (d) {
    if (d->needUpdate) return false;  // no readable version on record
  } else {
    if (initDevice() < 0) return false;
    d = mDevice();
  }
  return Tool::comPareVersion(
      !d || d->needUpdate ? std::nullopt : std::optional<std::string>(d->myAppVersion),
      constants::kDialogVersion);
}

std::optional<std::string> MposMain::getFlotDeviceInfo() {
  if (!mDevice() && initDevice() < 0 && initDevice() < 0) return std::nullopt;
  auto d = mDevice();
  // Cleared by a disconnection since the read: no terminal id to give ("(null)(null)" is none).
  if (!d) return std::nullopt;
  return d->termid + d->psam;
}

// ---- keys ----

int MposMain::selectKeyGroup() {
  ArqKeyRel keys(bridge());
  const int r = keys.setCurKeyGroupFid(constants::kKeyFile, constants::kKeyGroup);
  if (r < 0) {
    reportError(r, fmt("选择密钥错误: %d", r));
    return r;
  }
  std::lock_guard g(mutex_);
  selectKeyStutus_ = true;
  return 1;
}

int MposMain::resetMasterKey(const std::string& mainKeyHex) {
  if (!claim()) return -1;
  {
    ArqMisc misc(bridge());
    misc.setDate(Tool::getDate());
  }
  ArqKeyRel keys(bridge());
  keys.clearSpeKeyGroupFid(constants::kKeyFile, constants::kKeyGroup);
  Bytes plain = stringToHexData(mainKeyHex);
  Bytes transportKey = stringToHexData(constants::kMainKeyTransportKey);
  Bytes encrypted;
  int r;
  {
    ArqEncryption enc(bridge());
    r = enc.desOperationMode(0, transportKey, plain, &encrypted);
  }
  // Key bytes do not stay in freed memory after the exchange (secrets are wiped after use, as PINs).
  platform::crypto::wipe(plain);
  platform::crypto::wipe(transportKey);
  if (r < 0) {
    reportError(-1, fmt("密钥加密失败%d", r));
    reSetDeviceState(1, false);
    return r;
  }
  {
    ArqKeyRel import(bridge());
    r = import.importMainKeyGroupFid(constants::kKeyFile, constants::kKeyGroup, encrypted, nullptr, nullptr);
  }
  platform::crypto::wipe(encrypted);  // the imported key, wiped for the same reason as above
  if (r < 0) {
    reportError(-1, fmt("导入主密钥失败%d", r));
    reSetDeviceState(1, false);
    return r;
  }
  selectKeyGroup();
  reSetDeviceState(1, false);
  return 1;
}

// ---- EMV parameters ----

int MposMain::finishInitDevice(const std::string& terminalName, const std::string& merchId,
                               const std::string& merchName) {
  if (!claim()) {
    report([](MposMainListener& l) { l.onInitDeviceComplate(false); });
    return -1;
  }
  const int e = ArqEmvCommon(bridge()).emvInit(0);
  int result = 1;
  if (e <= -3) {
    ArqEmvFile file(bridge());
    if (const int c = DeviceAbout::initEmvConfigSet(file, terminalName, merchId, merchName); c < 0) {
      reportError(c, fmt("初始化EMV配置错误%d", c));
      report([](MposMainListener& l) { l.onInitDeviceComplate(false); });
      result = c;
    } else if (const int a = DeviceAbout::setEmvAid(file); a < 0) {
      reportError(a, fmt("aid配置失败错误%d", a));
      result = a;
    } else if (const int k = DeviceAbout::setEmvCapk(file); k < 0) {
      reportError(k, fmt("emv配置失败错误%d", k));
      result = k;
    }
  } else if (e < 0) {
    reportError(e, fmt("emv初始化错误%d", e));
    report([](MposMainListener& l) { l.onInitDeviceComplate(false); });
    result = e;
  }
  reSetDeviceState(1, false);
  return result;
}

// ---- card reads ----

FlogCardImpl& MposMain::flow() { return FlogCardImpl::getFlotCardCtr(shared_from_this()); }

int MposMain::ensureKeyGroup(const char* format) {
  if (selectKeyStutus()) return 1;
  const int r = selectKeyGroup();
  if (r < 0) reportError(r, fmt(format, r));
  return r;
}

int MposMain::getTextPan() {
  if (!claim()) return -1;
  if (const int r = ensureKeyGroup("选择密钥错误%d"); r < 0) {
    reSetDeviceState(1, false);  // the guard took state 2; no read started
    return r;
  }
  auto& f = flow();
  if (f.getFlotCardStatus()) f.stopFlotCard(false);
  const int r = f.startFlotCard(2, "0.0", "000000", std::string(34, '0'), true);
  if (r != 1) reSetDeviceState(1, false);  // the guard took state 2; the read did not start
  return r;
}

int MposMain::startPos(const std::string& orderId, const std::string& transLogo, const std::string& cash,
                       int transType) {
  if (!claim()) return -1;
  if (const int r = ensureKeyGroup("选择密钥错误: %d"); r < 0) {
    reSetDeviceState(1, false);  // the guard took state 2; no read started
    return r;
  }
  auto& f = flow();
  if (f.getFlotCardStatus()) f.stopFlotCard(false);
  const int r = f.startFlotCard(transType, cash, transLogo, orderId, false);
  if (r != 1) reSetDeviceState(1, false);  // the guard took state 2; the read did not start
  return r;
}

int MposMain::cancelWaitForCard() {
  auto& f = flow();
  const bool cardWait = f.waitsForCard();
  f.stopFlotCard(true);
  // A read stopped while it waits for a card ends now, not at the reader's own card time-out: the
  // next read can start at once instead of being refused as busy.
  if (cardWait && !f.getFlotCardStatus()) DataReceiver::sharedInstance()->onArqFinishService();
  return 1;
}

int MposMain::sendPayResult(bool ok, const std::string& desc, const Bytes& field55, int length) {
  if (!claim()) return -1;
  flow().sendPayResult(ok, desc, field55, length);
  reSetDeviceState(1, false);
  return 1;
}

void MposMain::onFlotError(int code, const std::string& message) {
  reSetDeviceState(1, false);
  reportError(code, message);
}

void MposMain::onBackDesData(const std::string& record, const std::string& cardNo, int type) {
  reSetDeviceState(1, false);
  const std::string data = cardDataString(record, type);
  report([data, cardNo](MposMainListener& l) { l.onGetTrackData(data, cardNo); });
}

void MposMain::onBankCardNo(const std::string& cardNo, bool onlyReadCard) {
  if (onlyReadCard) reSetDeviceState(1, false);
  report([cardNo](MposMainListener& l) { l.onBackCardNo(cardNo); });
}

void MposMain::onBackTransStatus(int status) {
  report([status](MposMainListener& l) { l.onTransStatusChange(status); });
}

void MposMain::onBackCancelFLot() {
  reSetDeviceState(1, false);
  report([](MposMainListener& l) { l.onBackCancelFLot(); });
}

// ---- display and echo ----

int MposMain::lcdString(int x, int y, const std::string& content) {
  if (deviceStatus() == 0) return -1;
  ArqLcd lcd(bridge());
  lcd.lcdClear();
  return lcd.lcdString(x, y, content);
}

int MposMain::showMainView() {
  if (deviceStatus() == 0) return 0;
  if (isNewVersion()) {
    ArqLcd lcd(bridge());
    lcd.lcdShowDesk();
    return 0;
  }
  ArqLcd lcd(bridge());
  lcd.lcdClear();
  lcd.lcdString(0, 10, "欢迎使用云帆万里");
  if (!mDevice()) {
    const int r = initDevice();
    if (r < 0) return r;
  }
  const std::string psam = mDevice() ? mDevice()->psam : std::string();
  // Positions 8 to 14 of the PSAM, as far as it has them.
  lcd.lcdString(0, 27, "蓝牙名:ZF200M-" + (psam.size() > 8 ? psam.substr(8, 7) : std::string()));
  return lcd.lcdString(0, 41, Tool::formatDate());
}

int MposMain::setCreenLight(int value) {
  if (deviceStatus() == 0) return -1;  // no reader: nothing sent, -1 as lcdString refuses
  ArqLcd lcd(bridge());
  return lcd.lcdReverse(value);
}

int MposMain::sendNullContent(int timeOutMs) {
  if (deviceStatus() != 1) {
    reportError(-1, "device status errr  device not onconection or is buy");
    return -1;
  }
  ArqMisc misc(bridge());
  return misc.echoWithOutPermissionTimeout(timeOutMs);
}

}  // namespace lumo::zf200
