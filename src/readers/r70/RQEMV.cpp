#include "readers/r70/RQEMV.h"

#include <algorithm>
#include <cctype>
#include <thread>

#include "platform/core/Clock.h"
#include "platform/core/Dispatch.h"
#include "platform/core/RunLoop.h"
#include "platform/core/Singletons.h"
#include "readers/r70/CardData.h"
#include "readers/r70/R70Constants.h"

namespace lumo::r70 {

namespace {

constexpr const char* kNotConnected = "蓝牙未连接或连接已断开";
constexpr const char* kStepCardWait = "启动刷卡";
constexpr const char* kStepPin = "获取密码";
constexpr const char* kStepPassPin = "传送密码";
constexpr const char* kStepPassAmount = "传送金额";
constexpr const char* kStepDE55 = "获取55域数据";
constexpr const char* kStepTrack2 = "获取IC卡数据";
constexpr const char* kStepSeqNo = "获取卡序列号";
constexpr const char* kPlaceholderPin = "908070";
constexpr const char* kPlaceholderSerial = "864359";
constexpr int kPlaceholderAmount = 100;
const platform::Duration kLinkPollInterval = platform::millis(300);

std::mutex& engineGuard() {
  static auto* m = new std::mutex();
  return *m;
}

std::shared_ptr<RQEMVEx>& engineInstance() {
  static auto* p = new std::shared_ptr<RQEMVEx>();
  return *p;
}

std::string stepMessage(const char* step, const char* reason) {
  return std::string("操作：") + step + " - 失败原因：" + reason;
}

std::string textOf(const Bytes& b) {
  std::string s(b.begin(), b.end());
  auto nul = s.find('\0');
  if (nul != std::string::npos) s.resize(nul);
  return s;
}

bool isHex(const std::string& s) {
  for (char c : s)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

bool digitsOnly(const std::string& s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return !s.empty();
}

}  // namespace

// ---------------------------------------------------------------- facade

std::shared_ptr<RQEMV> RQEMV::sharedRQEMV() {
  return RQEMVEx::sharedRQEMV();
}

std::string RQEMV::getApiVersion() {
  return RQEMVEx::sharedRQEMV()->getApiVersion();
}
int RQEMV::getRQEMVState() {
  return RQEMVEx::sharedRQEMV()->getRQEMVState();
}
void RQEMV::getDeviceInfo() {
  RQEMVEx::sharedRQEMV()->getDeviceInfo();
}
void RQEMV::getCardNumber() {
  RQEMVEx::sharedRQEMV()->getCardNumber();
}
void RQEMV::startPOS(const std::string& orderId, const std::string& transLogo,
                                                 int cash, int transactType) {
  RQEMVEx::sharedRQEMV()->startPOS(orderId, transLogo, cash, transactType);
}
void RQEMV::sendPayResultWithAuthData(const std::string& authData, const std::string& authCode,
                                      const std::string& rspCode, const std::string& issuerScript,
                                      const std::string& emvResult, const std::string& reverFlag) {
  RQEMVEx::sharedRQEMV()->sendPayResultWithAuthData(authData, authCode, rspCode, issuerScript, emvResult,
                                                    reverFlag);
}
bool RQEMV::cancelWaitForCard() {
  return RQEMVEx::sharedRQEMV()->cancelWaitForCard();
}
bool RQEMV::cancelPinInput() {
  return RQEMVEx::sharedRQEMV()->cancelPinInput();
}
bool RQEMV::blueToothIsEnable() {
  return RQEMVEx::sharedRQEMV()->blueToothIsEnable();
}
bool RQEMV::isBTConnected() {
  return RQEMVEx::sharedRQEMV()->isBTConnected();
}
void RQEMV::scanBTDevice(int seconds) {
  RQEMVEx::sharedRQEMV()->scanBTDevice(seconds);
}
void RQEMV::stopScanBT() {
  RQEMVEx::sharedRQEMV()->stopScanBT();
}
void RQEMV::connectBT(const PeripheralRef& peripheral, int seconds) {
  RQEMVEx::sharedRQEMV()->connectBT(peripheral, seconds);
}
void RQEMV::disconnectBT() {
  RQEMVEx::sharedRQEMV()->disconnectBT();
}
void RQEMV::withdrawConnect() {
  RQEMVEx::sharedRQEMV()->withdrawConnect();
}
void RQEMV::setDelegate(RQEMVDelegate* delegate) {
  delegate_ = delegate;
  RQEMVEx::sharedRQEMV()->setDelegate(delegate);
}
RQEMVDelegate* RQEMV::delegate() const {
  return delegate_;
}

// ---------------------------------------------------------------- engine

std::shared_ptr<RQEMVEx> RQEMVEx::sharedRQEMV() {
  std::lock_guard guard(engineGuard());
  auto& engine = engineInstance();
  if (!engine) {
    engine = std::make_shared<RQEMVEx>();
    platform::Singletons::registerReset("r70.RQEMVEx", [] {
      std::lock_guard g(engineGuard());
      engineInstance().reset();
    });
  }
  return engine;
}

RQEMVEx::RQEMVEx() : blueToothSDK_(BlueToothSDK::sharedInstance()) {
  transClient_.setDelegate(&blueToothSDK_);
  blueToothSDK_.setDelegate(this);
}

RQEMVEx::~RQEMVEx() {
  blueToothSDK_.setDelegate(nullptr);
  wipe(terminalMasterKey_);
}

void RQEMVEx::setDelegate(RQEMVDelegate* delegate) {
  std::lock_guard lock(mutex_);
  delegate_ = delegate;
}

RQEMVDelegate* RQEMVEx::delegate() const {
  std::lock_guard lock(mutex_);
  return delegate_;
}

std::string RQEMVEx::terminalId() const {
  std::lock_guard lock(mutex_);
  return terminalId_;
}

std::string RQEMVEx::psamId() const {
  std::lock_guard lock(mutex_);
  return psamId_;
}

bool RQEMVEx::hasMasterKey() const {
  std::lock_guard lock(mutex_);
  return masterKeyChecked_;
}

Bytes RQEMVEx::masterKey() const {
  std::lock_guard lock(mutex_);
  return terminalMasterKey_;
}

void RQEMVEx::error(int code, const std::string& message) {
  if (auto* d = delegate()) d->onRQEMVError(code, message);
}

bool RQEMVEx::checkDeviceConnectStatus() {
  if (blueToothSDK_.isBlueToothConnected()) return true;
  error(14, kNotConnected);
  return false;
}

bool RQEMVEx::checkRsp(const Rsp& rsp, const char* name) {
  switch (rsp.status) {
    case 0:
      return true;
    case 1:
      error(10, stepMessage(name, "发送指令失败"));
      break;
    case 2:
      error(11, stepMessage(name, "还不可以发送指令"));
      break;
    case 3:
      error(5, stepMessage(name, "等待超时"));
      break;
    case 5:
      error(12, stepMessage(name, "数据校验有误"));
      break;
    case 6:
      error(13, stepMessage(name, "指令执行失败"));
      break;
    case 7:
      if (auto* d = delegate()) d->onRQEMVPOSCancel(true);
      break;
    case 8:
      error(14, stepMessage(name, kNotConnected));
      break;
    default:
      error(13, stepMessage(name, "POS刷卡失败"));
      break;
  }
  return false;
}

// ---- link preparation ----

void RQEMVEx::setTerminadID(const std::string& text) {
  std::lock_guard lock(mutex_);
  terminalId_ = text.substr(0, kTerminalIdChars);
}

void RQEMVEx::setPsamID(const std::string& text) {
  std::lock_guard lock(mutex_);
  psamId_ = text.substr(0, kPsamIdChars);
}

bool RQEMVEx::parseDeviceInfo(const std::string& text) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (true) {
    auto bar = text.find('|', start);
    fields.push_back(text.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  // A text without its four fields changes nothing, as one without any "|".
  if (fields.size() != 4) return false;
  setTerminadID(fields[0]);
  setPsamID(fields[1]);
  const std::string& encKey = fields[2];
  const std::string& check = fields[3];
  // A key field under 32 hexadecimal digits holds no two-key key: nothing is decrypted from it.
  if (encKey.size() < 32 || !isHex(encKey)) {
    RqLog("终端主密钥校验失败。");
    return false;
  }
  Bytes cipher = packHex(encKey.substr(0, 32));
  Bytes transmitKey = packHex(kTransmitKeyHex);
  Bytes candidate(16, 0);
  Des3_2(transmitKey.data(), cipher.data(), 16, candidate.data(), 1);
  wipe(transmitKey);
  Bytes checkData = packHex(kCheckDataHex);
  Bytes checked(8, 0);
  Des3_2(candidate.data(), checkData.data(), 8, checked.data(), 0);
  // Compared as text over the check value's length: 8 digits on 8, 16 on 16, none on none.
  const std::string value = toHex(checked);
  if (check.size() > value.size() || value.compare(0, check.size(), check) != 0) {
    RqLog("终端主密钥校验失败。");
    wipe(candidate);
    return false;
  }
  std::lock_guard lock(mutex_);
  wipe(terminalMasterKey_);
  terminalMasterKey_ = std::move(candidate);
  masterKeyChecked_ = true;
  return true;
}

int RQEMVEx::prepareForStart(bool announce, uint64_t link) {
  auto key = Crypto::communicateKey();
  if (int refused = transClient_.SetWorkKey(Bytes(key.begin(), key.end())); refused != 0) return refused;
  Bytes info = transClient_.GetMasterKey();
  if (info.empty()) return 6;
  std::string text = textOf(info);
  // The link counts as prepared whatever the key check gives: a rejected key leaves the previous
  // one in force.
  parseDeviceInfo(text);
  wipe(text);
  wipe(info);
  // Announced only while its connect is open: a connect that timed out meanwhile stays ended.
  if (announce && endConnect(link)) announceConnected();
  return 0;
}

void RQEMVEx::announceConnected() {
  auto peripheral = blueToothSDK_.peripheral();
  std::weak_ptr<RQEMVEx> weak = weak_from_this();
  platform::GlobalQueue::async([weak, peripheral] {
    if (auto self = weak.lock())
      if (auto* d = self->delegate()) d->onRQEMVBTConnected(peripheral);
  });
}

void RQEMVEx::onConnected(uint64_t link) {
  {
    std::lock_guard lock(mutex_);
    if (link != link_) return;
  }
  if (prepareForStart(true, link) != 0 && endConnect(link)) {
    // A reader that failed its preparation is not kept: its link is withdrawn, and the next
    // connect starts afresh.
    {
      std::lock_guard lock(mutex_);
      isNotifyConnected_ = false;
      ++link_;
    }
    blueToothSDK_.withdrawConnect(blueToothSDK_.peripheral());
    if (auto* d = delegate()) d->onRQEMVDeviceNotConnect();
  }
}

bool RQEMVEx::endConnect(uint64_t link) {
  std::lock_guard lock(mutex_);
  if (!connecting_ || link != link_) return false;
  connecting_ = false;
  connectingPeripheral_.reset();
  return true;
}

void RQEMVEx::onConnectDeadline(uint64_t link) {
  PeripheralRef given;
  {
    std::lock_guard lock(mutex_);
    if (!connecting_ || link != link_) return;
    connecting_ = false;
    given.swap(connectingPeripheral_);
    // The link is given up with its connect: its preparation, if under way, stops, and the next
    // connect starts afresh.
    isNotifyConnected_ = false;
    ++link_;
  }
  blueToothSDK_.withdrawConnect(given);
  if (auto* d = delegate()) d->onRQEMVBTConnectTimeout();
}

void RQEMVEx::pollLinkUp(uint64_t link, platform::MonoTime deadline) {
  {
    std::lock_guard lock(mutex_);
    if (link != link_) return;
  }
  if (blueToothSDK_.isBlueToothConnected()) {
    {
      std::lock_guard lock(mutex_);
      if (isNotifyConnected_ || link != link_) return;
      isNotifyConnected_ = true;
    }
    std::weak_ptr<RQEMVEx> weak = weak_from_this();
    platform::GlobalQueue::async([weak, link] {
      if (auto self = weak.lock()) self->onConnected(link);
    });
    return;
  }
  // The poll ends with the connect's deadline, which reports the time-out itself.
  if (platform::Clock::now() >= deadline) return;
  std::weak_ptr<RQEMVEx> weak = weak_from_this();
  platform::GlobalQueue::asyncAfter(kLinkPollInterval, [weak, link, deadline] {
    if (auto self = weak.lock()) self->pollLinkUp(link, deadline);
  });
}

// ---- identity ----

void RQEMVEx::getDeviceInfo() {
  if (!checkDeviceConnectStatus()) return;
  Bytes cpu = transClient_.GetCpuID();
  platform::Value info = platform::Value::dict({{"uid", textOf(cpu)}});
  // A reader that did not answer (silent, or its link lost meanwhile) gets no identity: the one
  // an earlier reader left would be reported as its serial.
  if (!cpu.empty()) {
    // The rerun is announced like a connect's preparation, but only when it found both numbers:
    // the announcement makes the adapter ask again, which with them still empty would rerun and
    // announce without end.
    if ((terminalId().empty() || psamId().empty()) && prepareForStart(false) == 0 && !terminalId().empty() &&
        !psamId().empty())
      announceConnected();
    info.mutableDict()["terminalId"] = terminalId();
    info.mutableDict()["psamNo"] = psamId();
  }
  if (auto* d = delegate()) d->onRQEMVReturnDeviceInfo(info);
}

// ---- one operation at a time ----

bool RQEMVEx::beginOperation() {
  {
    std::lock_guard lock(mutex_);
    if (isOperateFinish_) {
      isOperateFinish_ = false;
      return true;
    }
  }
  error(1, "上一操作未完成");
  return false;
}

void RQEMVEx::endOperation() {
  std::lock_guard lock(mutex_);
  isOperateFinish_ = true;
}

void RQEMVEx::getCardNumber() {
  if (!beginOperation()) return;
  _getCardNumber();
  endOperation();
}

void RQEMVEx::startPOS(const std::string& orderId, const std::string& transLogo,
                                                   int cash, int transactType) {
  if (!beginOperation()) return;
  _startPOS(orderId, transLogo, cash, transactType);
  endOperation();
}

void RQEMVEx::sendPayResultWithAuthData(const std::string& authData, const std::string& authCode,
                                        const std::string& rspCode, const std::string& issuerScript,
                                        const std::string& emvResult, const std::string& reverFlag) {
  if (!beginOperation()) return;
  _sendPayResultWithAuthData(authData, authCode, rspCode, issuerScript, emvResult, reverFlag);
  endOperation();
}

void RQEMVEx::_sendPayResultWithAuthData(const std::string& authData, const std::string& authCode,
                                         const std::string& rspCode, const std::string& issuerScript,
                                         const std::string& emvResult, const std::string& reverFlag) {
  if (checkDeviceConnectStatus())
    transClient_.FinishTransaction(authData, authCode, rspCode, issuerScript, emvResult, reverFlag);
}

// ---- card wait ----

std::optional<Rsp> RQEMVEx::waitForCard() {
  if (!checkDeviceConnectStatus()) return std::nullopt;
  isReadCard_ = true;
  // A cancel that comes with the acknowledgement ends the wait before it waits for a card.
  Rsp rsp = transClient_.SetMagsReaderStateOn([this] { return !isCancelWaitForCard_.load(); });
  if (rsp.status != 0) {
    if (!cancelWaitForCard()) {
      isReadCard_ = false;
      return std::nullopt;
    }
    isCancelWaitForCard_ = false;
  }
  isReadCard_ = false;
  if (isCancelWaitForCard_.exchange(false)) return std::nullopt;
  if (!checkRsp(rsp, kStepCardWait)) return std::nullopt;
  return rsp;
}

std::string RQEMVEx::enterPin(int cash, int transactType) {
  bool plain = transactType == 1;
  Rsp rsp = plain ? transClient_.GetInputPwd(kPinLength) : transClient_.ConfirmAmtAndGetPlainPinEx(cash);
  if (rsp.status != 0) {
    if (rsp.status == 3) {
      bool stopped = plain ? cancelPinInput() : cancelConfirm();
      if (!stopped) return {};
    }
    checkRsp(rsp, kStepPin);
    return {};
  }
  std::string pin = textOf(rsp.content);
  wipe(rsp.content);
  // A reply that is not the six PIN digits (none at all, or garbled) would go into the PIN block
  // and to the chip kernel as a wrong PIN: the entry fails as a reader failure instead.
  if (pin.size() != static_cast<size_t>(kPinLength) || !digitsOnly(pin)) {
    wipe(pin);
    error(13, stepMessage(kStepPin, "指令执行失败"));
    return {};
  }
  return pin;
}

// ---- transactions ----

void RQEMVEx::_startPOS(const std::string& orderId, const std::string& transLogo, int cash,
                        int transactType) {
  // No card is read for a transaction before a reader's key has passed its check: its data would
  // be protected by the all-zero starting key.
  if (blueToothSDK_.isBlueToothConnected() && !hasMasterKey()) return error(13, "终端主密钥校验失败");
  auto card = waitForCard();
  if (!card) return;
  if (card->content.empty()) {
    doIcTrans(orderId, transLogo, cash, transactType);
    return;
  }
  std::string tracks = textOf(card->content);
  wipe(card->content);
  std::string track2, track3;
  GetTrack2AndTrack3(tracks, track2, track3);
  wipe(tracks);
  Bytes key = masterKey();
  std::string trackRandom = GenUnpredictableNumber();
  std::string cardNo, expiry, encTrack;
  int rc = GetEncryptMagsData(track2, track3, trackRandom, transLogo, key, cardNo, expiry, encTrack);
  size_t track3Chars = track3.size();
  wipe(track2);
  wipe(track3);
  // Beyond the short card number or expiry: tracks too long for their areas (rc) and a card
  // number that is not all digits are illegal track data too, never put into a block.
  if (rc != 0 || cardNo.size() < 16 || expiry.size() < 4 || !digitsOnly(cardNo)) {
    wipe(key);
    error(13, "非法磁道数据");
    return;
  }
  std::string pin = enterPin(cash, transactType);
  if (pin.empty()) {
    wipe(key);
    return;
  }
  SwipeBlockParts parts;
  parts.encTrack = encTrack;
  parts.trackRandom = trackRandom;
  parts.track3Chars = track3Chars;
  parts.terminalId = terminalId();
  parts.psamId = psamId();
  parts.cardNo = cardNo;
  parts.expiry = expiry;
  parts.pinRandom = GenUnpredictableNumber();
  GetEncryptPinData(pin, parts.pinRandom, transLogo, key, cardNo, parts.encPin);
  wipe(pin);
  parts.macRandom = GenUnpredictableNumber();
  GetEncryptMacData(encTrack, trackRandom, parts.encPin, parts.pinRandom, parts.terminalId, parts.psamId,
                    orderId, parts.macRandom, transLogo, key, parts.mac);
  wipe(key);
  platform::Value data = platform::Value::dict({{"encTrack", buildSwipeBlock(parts)},
                                                {"pan", cardNo},
                                                {"expireDate", expiry},
                                                {"psamNo", parts.psamId}});
  if (auto* d = delegate()) d->onRQEMVTrackData(data);
}

Rsp RQEMVEx::de55WithRetries(const std::string& serial) {
  Rsp rsp = transClient_.GetICCDE55Data(serial);
  for (int i = 0; i < kDE55ExtraTries && rsp.status != 0; ++i) rsp = transClient_.GetICCDE55Data(serial);
  return rsp;
}

void RQEMVEx::doIcTrans(const std::string& orderId, const std::string& transLogo, int cash,
                        int transactType) {
  std::string pin = enterPin(cash, transactType);
  if (pin.empty()) return;
  auto fail = [&](int code, const std::string& message) {
    wipe(pin);
    if (code != 0) error(code, message);
  };
  if (!checkRsp(transClient_.SetPassVisualPin(pin), kStepPassPin)) return fail(0, {});
  if (!checkRsp(transClient_.SetPassAmount(cash), kStepPassAmount)) return fail(0, {});
  Rsp de55 = de55WithRetries(transLogo);
  if (!checkRsp(de55, kStepDE55)) return fail(0, {});
  if (de55.content.empty() || de55.content.size() > 256) return fail(13, "获取55域数据错误");
  Rsp t2 = transClient_.GetTrack2Data();
  if (!checkRsp(t2, kStepTrack2)) return fail(0, {});
  if (t2.content.empty()) return fail(13, "获取IC卡数据错误");
  Rsp seq = transClient_.GetField23PanseqNo();
  if (!checkRsp(seq, kStepSeqNo)) return fail(0, {});
  if (seq.content.empty()) return fail(13, "获取卡序列号错误");

  std::string text = textOf(t2.content);
  wipe(t2.content);
  std::string track2, track3;
  GetTrack2AndTrack3(text, track2, track3);
  wipe(text);
  // What stands before the track's "|" (nothing when it has none, which the card-number check
  // below then refuses).
  track2 = GetTrack(track2);
  std::string de55Hex = toHex(de55.content);
  std::string seqHex = cardSeqNoHex(seq.content);

  Bytes key = masterKey();
  ChipBlockParts parts;
  std::string cardNo, expiry;
  parts.iccRandom = GenUnpredictableNumber();
  int rc = GetEncryptICCData(track2, de55Hex, parts.iccRandom, transLogo, key, cardNo, expiry, parts.encIcc);
  wipe(track2);
  wipe(track3);
  // A card number the PIN block cannot take (under 13 digits, or not digits) or no expiry: the
  // chip data is unusable.
  if (rc != 0 || cardNo.size() < 13 || !digitsOnly(cardNo) || expiry.size() < 4) {
    wipe(key);
    return fail(13, "获取IC卡数据错误");
  }
  parts.cardNoRandom = GenUnpredictableNumber();
  GetEncryptCardNo(cardNo, parts.cardNoRandom, transLogo, key, parts.encCardNo);
  parts.pinRandom = GenUnpredictableNumber();
  GetEncryptPinData(pin, parts.pinRandom, transLogo, key, cardNo, parts.encPin);
  wipe(pin);
  parts.terminalId = terminalId();
  parts.psamId = psamId();
  parts.seqNoHex = seqHex;
  parts.expiry = expiry;
  parts.macRandom = GenUnpredictableNumber();
  GetEncryptICCMacData(parts.encIcc, parts.iccRandom, parts.encPin, parts.pinRandom, parts.terminalId,
                       parts.psamId, orderId, parts.macRandom, transLogo, key, parts.mac);
  wipe(key);
  platform::Value data = platform::Value::dict(
      {{"encIC", buildChipBlock(parts)}, {"pan", cardNo}, {"expireDate", expiry}, {"psamNo", parts.psamId}});
  if (auto* d = delegate()) d->onRQEMVICData(data);
}

void RQEMVEx::_getCardNumber() {
  auto card = waitForCard();
  if (!card) return;
  if (!card->content.empty()) {
    std::string track2, track3, cardNo, expiry;
    GetTrack2AndTrack3(textOf(card->content), track2, track3);
    GetCardInfo(track2, cardNo, expiry);
    wipe(track2);
    wipe(track3);
    if (auto* d = delegate()) d->onRQCardNumber(cardNo);
    return;
  }
  getICCardNumber();
}

void RQEMVEx::getICCardNumber() {
  if (!checkRsp(transClient_.SetPassVisualPin(kPlaceholderPin), kStepPassPin)) return;
  if (!checkRsp(transClient_.SetPassAmount(kPlaceholderAmount), kStepPassAmount)) return;
  Rsp de55 = de55WithRetries(kPlaceholderSerial);
  if (!checkRsp(de55, kStepDE55)) return;
  if (de55.content.empty()) return error(13, "获取55数据错误");
  Rsp t2 = transClient_.GetTrack2Data();
  if (!checkRsp(t2, kStepTrack2)) return;
  if (t2.content.empty()) return error(13, "获取IC卡数据错误");
  std::string track2, track3, cardNo, expiry;
  GetTrack2AndTrack3(textOf(t2.content), track2, track3);
  GetCardInfo(track2, cardNo, expiry);
  if (auto* d = delegate()) d->onRQCardNumber(cardNo);
}

// ---- cancelling ----

bool RQEMVEx::cancelWaitForCard() {
  if (!checkDeviceConnectStatus()) return false;
  if (isReadCard_) {
    // Marked before the write: the wait's reply may be read while the write is under way (the
    // main loop turns meanwhile), and must then find the cancel.
    isCancelWaitForCard_ = true;
    transClient_.SetMagsReaderStateOff();
  }
  return true;
}

bool RQEMVEx::cancelPinInput() {
  if (!checkDeviceConnectStatus()) return false;
  transClient_.SetCaptureOff();
  return true;
}

bool RQEMVEx::cancelConfirm() {
  if (!checkDeviceConnectStatus()) return false;
  transClient_.CancelConfirmAmtAndGetPlainPinEx();
  return true;
}

// ---- Bluetooth control ----

bool RQEMVEx::blueToothIsEnable() {
  return blueToothSDK_.isBlueToothEnable();
}
bool RQEMVEx::isBTConnected() {
  return blueToothSDK_.isBlueToothConnected();
}
void RQEMVEx::scanBTDevice(int seconds) {
  blueToothSDK_.scanForPeripheralsWithTimeOut(seconds);
}
void RQEMVEx::stopScanBT() {
  blueToothSDK_.stopScanPeripherals();
}

void RQEMVEx::connectBT(const PeripheralRef& peripheral, int seconds) {
  const platform::Duration timeout = platform::millis(static_cast<int64_t>(std::max(seconds, 0)) * 1000);
  uint64_t link;
  {
    std::lock_guard lock(mutex_);
    isNotifyConnected_ = false;
    link = ++link_;
    connecting_ = true;
    connectingPeripheral_ = peripheral;
    connectDeadline_ = platform::Clock::now() + timeout;
  }
  // The connect's own deadline, on the main loop: the transport's connect timer stops when the
  // radio connects, and the steps after that (discovery, the link-up poll, the preparation's
  // replies) have no time-out that ends the connect.
  std::weak_ptr<RQEMVEx> weak = weak_from_this();
  platform::RunLoop::main().postDelayed(timeout, [weak, link] {
    if (auto self = weak.lock()) self->onConnectDeadline(link);
  });
  for (int i = 0; i < kConnectTries; ++i)
    if (blueToothSDK_.connect_withTimeOut(peripheral, seconds)) return;
  if (endConnect(link))
    if (auto* d = delegate()) d->onRQEMVDeviceNotConnect();
}

void RQEMVEx::disconnectBT() {
  {
    std::lock_guard lock(mutex_);
    isNotifyConnected_ = false;
    ++link_;
    connecting_ = false;
    connectingPeripheral_.reset();
  }
  blueToothSDK_.disConnect(nullptr);
}

void RQEMVEx::withdrawConnect() {
  PeripheralRef given;
  {
    std::lock_guard lock(mutex_);
    isNotifyConnected_ = false;
    ++link_;  // its deadline and a preparation under way find another link
    connecting_ = false;
    given.swap(connectingPeripheral_);
  }
  // A connect left pending on the radio would bring its link up later, unasked, and keep the
  // next connect from starting afresh.
  blueToothSDK_.withdrawConnect(given ? given : blueToothSDK_.peripheral());
}

// ---- transport events ----

void RQEMVEx::onScanTimeOut() {
  if (auto* d = delegate()) d->onRQEMVBTScanTimeout();
}

void RQEMVEx::onConnectTimeOut(const PeripheralRef& peripheral) {
  // The transport's timer of the open connect ends it; that of an earlier connect is late.
  uint64_t link;
  {
    std::lock_guard lock(mutex_);
    if (!connecting_ || peripheral != connectingPeripheral_) return;
    link = link_;
  }
  onConnectDeadline(link);
}

// The open connect, if any, ends with the report that follows (radio or link lost).
void RQEMVEx::endOpenConnect() {
  std::lock_guard lock(mutex_);
  connecting_ = false;
  connectingPeripheral_.reset();
}

void RQEMVEx::centralManagerDidUpdateState(int state) {
  if (state == static_cast<int>(platform::ble::ManagerState::PoweredOff)) {
    endOpenConnect();
    if (auto* d = delegate()) d->onRQEMVBluetoothPowerOff();
  }
}

void RQEMVEx::centralManager_didDiscoverPeripheral(const PeripheralRef& p, const platform::Value& adv,
                                                   int rssi) {
  if (auto* d = delegate()) d->onRQEMVBTFindNewPeripheral(p, adv, rssi);
}

void RQEMVEx::centralManager_didDisconnectPeripheral(const PeripheralRef&, const platform::ble::Error*) {
  endOpenConnect();
  if (auto* d = delegate()) d->onRQEMVBTDisconnected();
}

void RQEMVEx::peripheral_didDiscoverCharacteristicsForService(const PeripheralRef&, platform::ble::Service&,
                                                              const platform::ble::Error*) {
  if (!blueToothSDK_.isReadWriteCharacteristicReady()) return;
  uint64_t link;
  platform::MonoTime deadline;
  {
    std::lock_guard lock(mutex_);
    link = link_;
    deadline = connectDeadline_;
  }
  std::weak_ptr<RQEMVEx> weak = weak_from_this();
  platform::GlobalQueue::async([weak, link, deadline] {
    if (auto self = weak.lock()) self->pollLinkUp(link, deadline);
  });
}

void RQEMVEx::peripheral_didWriteValueForCharacteristic(const PeripheralRef&, platform::ble::Characteristic&,
                                                        const platform::ble::Error*) {
  if (isReadCard_)
    if (auto* d = delegate()) d->onRQEMVWaitingForCard();
}

}  // namespace lumo::r70
