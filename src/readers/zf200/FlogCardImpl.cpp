#include "readers/zf200/FlogCardImpl.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/core/Dispatch.h"
#include "platform/core/Singletons.h"
#include "platform/crypto/Crypto.h"
#include "platform/ui/Text.h"
#include "readers/zf200/DataTransmitImp.h"
#include "readers/zf200/arq/ArqMisc.h"

namespace lumo::zf200 {

namespace {

constexpr uint8_t kKeyEsc = 0x1B;
constexpr uint8_t kKeyEnter = 0x0D;
constexpr int kKeyIndex = 1;
constexpr const char* kCancelText = "用户取消刷卡";
constexpr const char* kCardPrompt = "请刷磁条卡或者插IC卡";
constexpr const char* kNoDeviceInfo = "获取设备信息失败";

std::mutex& flogCardMutex() {
  static std::mutex m;
  return m;
}
std::unique_ptr<FlogCardImpl>& flogCard() {
  static std::unique_ptr<FlogCardImpl> h;
  return h;
}

// Every command makes its wrapper on the shared frame bridge (not fields made at a start: before
// the first start the host's answer and the idle screen would show nothing).
std::shared_ptr<DataTransmit> flogBridge() { return DataTransmitImp::sharedInstance(); }

std::string fmtInt(const char* format, int v) {
  char buf[160];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

void append(Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); }

std::string digitsOnly(const std::string& s) {
  std::string out;
  for (char c : s)
    if (c >= '0' && c <= '9') out += c;
  return out;
}

std::string withoutF(std::string s) {
  s.erase(std::remove(s.begin(), s.end(), 'F'), s.end());
  return s;
}

// A one-byte length field; nullopt when the count does not fit (a count cut to a byte would shift
// every field after it: the host would read a corrupt record).
std::optional<uint8_t> lengthByte(size_t n) {
  if (n > 0xFF) return std::nullopt;
  return static_cast<uint8_t>(n);
}


// The text filled with "F" to an even length, then "0" to a multiple of 16 characters.
std::string padded16(std::string text) {
  if (text.size() % 2) text += "F";
  if (text.size() % 16) text.append(16 - text.size() % 16, '0');
  return text;
}

}  // namespace

FlogCardImpl& FlogCardImpl::getFlotCardCtr(std::shared_ptr<FlotCardListener> listener) {
  // Made under a lock: two first calls on different threads would each make a controller, and two
  // card loops could then drive one reader at once.
  std::lock_guard g(flogCardMutex());
  auto& h = flogCard();
  if (!h) {
    h = std::make_unique<FlogCardImpl>();
    platform::Singletons::registerReset("zf200.FlogCardImpl", [] {
      std::unique_ptr<FlogCardImpl> old;
      std::lock_guard g2(flogCardMutex());
      old.swap(flogCard());
    });
  }
  h->setFlotListener(std::move(listener));
  return *h;
}

FlogCardImpl::FlogCardImpl() = default;

FlogCardImpl::~FlogCardImpl() {
  platform::crypto::wipe(pin_);
  platform::crypto::wipe(dataBuffer_);
  platform::crypto::wipe(macBuffer_);
}

void FlogCardImpl::setFlotListener(std::shared_ptr<FlotCardListener> l) {
  std::lock_guard g(mutex_);
  listener_ = std::move(l);
}

std::shared_ptr<FlotCardListener> FlogCardImpl::flotListener() const {
  std::lock_guard g(mutex_);
  return listener_;
}

Bytes FlogCardImpl::dataBuffer() const {
  std::lock_guard g(mutex_);
  return dataBuffer_;
}

void FlogCardImpl::setDataBuffer(Bytes buffer) {
  std::lock_guard g(mutex_);
  platform::crypto::wipe(dataBuffer_);
  dataBuffer_ = std::move(buffer);
}

Bytes FlogCardImpl::macBuffer() const {
  std::lock_guard g(mutex_);
  return macBuffer_;
}

void FlogCardImpl::setMacBuffer(Bytes buffer) {
  std::lock_guard g(mutex_);
  platform::crypto::wipe(macBuffer_);
  macBuffer_ = std::move(buffer);
}

bool FlogCardImpl::getFlotCardStatus() const {
  std::lock_guard g(mutex_);
  return transFlag_;
}

bool FlogCardImpl::waitsForCard() const {
  std::lock_guard g(mutex_);
  return cardWait_;
}

bool FlogCardImpl::running(uint64_t run) const {
  std::lock_guard g(mutex_);
  // The read's own number too: a step of a read stopped meanwhile must not act for the next one.
  return transFlag_ && run_ == run;
}

double FlogCardImpl::cash() const {
  std::lock_guard g(mutex_);
  return std::atof(myCash_.c_str());
}

std::string FlogCardImpl::convertTransType(int type) {
  switch (type) {
    case 0:
      return "预授权交易";
    case 4:
      return "查询余额";
    case 5:
      return "转账";
    default:
      return "消费";
  }
}

std::string FlogCardImpl::createPanSer(const std::string& value) {
  if (value.size() == 2) return "0" + value;
  if (value.size() == 1) return "00" + value;
  return "000";
}

std::string FlogCardImpl::processExpDate(const std::string& value) {
  return value.size() >= 5 ? value.substr(0, 4) : value;
}

Bytes FlogCardImpl::factor(const Bytes& random, const std::string& serial) {
  Bytes f = random;
  f.push_back(0xFF);
  // A serial past six digits (the counter never wraps) gives its first six: the factor stays 8
  // bytes, and the host rebuilds it from the same six.
  append(f, stringToHexData(serial.substr(0, 6)));
  return f;
}

// Eight random hexadecimal digits, as bytes.
Bytes FlogCardImpl::newRandom() const {
  return stringToHexData(Tool::createRandStr(8));
}

std::string FlogCardImpl::createIccPinKey() {
  const std::string random = Tool::createRandStr(8);
  std::lock_guard g(mutex_);
  iccDesPinRandom_ = random;
  return dataToHexString(factor(stringToHexData(random), myTransNo_));
}

// ---- start and stop ----

int FlogCardImpl::startFlotCard(int transType, const std::string& cash, const std::string& transNo,
                                const std::string& orderId, bool readCardNo) {
  uint64_t run;
  {
    std::lock_guard g(mutex_);
    if (transFlag_ || inTrade_) return -1;
    transFlag_ = true;
    isCanStop_ = true;
    selfStopFlot_ = false;
    mEmvLib_ = true;
    platform::crypto::wipe(dataBuffer_);
    platform::crypto::wipe(macBuffer_);
    dataBuffer_.clear();
    macBuffer_.clear();
    // No PIN block of an earlier card survives into this read (it would enter this card's record).
    platform::crypto::wipe(pin_);
    pin_.clear();
    myTransNo_ = transNo;
    myOrderId_ = orderId;
    myCash_ = cash;
    myTransType_ = transType;
    myReadCardNo_ = readCardNo;
    run = ++run_;
  }
  const int r = ArqEmvCommon(flogBridge()).emvInit(0);
  if (r < 0) {
    backOnErr(run, r, "evm 加载error ");
    return r;
  }
  platform::GlobalQueue::async([this, run] { processFlotCard(run); });
  return 1;
}

void FlogCardImpl::stopFlotCard(bool userStop) {
  std::lock_guard g(mutex_);
  if (!userStop || isCanStop_) {
    transFlag_ = false;
    ++run_;  // the stopped read's later steps see they are no longer the read that runs
    platform::crypto::wipe(dataBuffer_);
    platform::crypto::wipe(macBuffer_);
    dataBuffer_.clear();
    macBuffer_.clear();
    myTransNo_.clear();
    myOrderId_.clear();
    iccDesPinRandom_.clear();
    myCash_ = "0";
    onlyIccTrans_ = false;
    showIccAlert_ = false;
    selfStopFlot_ = userStop;
  }
  isCanStop_ = true;
}

// ---- screen ----

int FlogCardImpl::transBeginShow(uint64_t, const std::string& content, double amount,
                                 std::optional<bool> readCardNo) {
  auto l = flotListener();
  if (!l || !l->getConnectState()) return 0;
  int type;
  bool onlyNo;
  std::string cashText;
  {
    std::lock_guard g(mutex_);
    type = myTransType_;
    onlyNo = readCardNo.value_or(myReadCardNo_);
    cashText = myCash_;
  }
  ArqLcd lcd(flogBridge());
  if (l->isNewVersion()) {
    MposDialogContent dialog;
    dialog.setTitle(0, onlyNo ? "获取卡号" : convertTransType(type));
    std::string line1, line2, line3;
    if (!onlyNo && amount > 0) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "金额:%.2f", amount);
      line1 = buf;
    }
    if (content.find('\n') != std::string::npos || platform::utf::utf16Length(content) > 13) {
      line1 = content;
    } else {
      line2 = content;
    }
    dialog.setLine1(0, line1);
    dialog.setLine2(0, line2);
    dialog.setLine3(0, line3);
    lcd.lcdShowDialog(dialog);
    return 0;
  }
  lcd.lcdClear();
  lcd.lcdReverse(0);
  lcd.lcdString(0, 10, "        " + (onlyNo ? std::string("获取卡号") : convertTransType(type)) + "      ");
  std::string text = content;
  if (!onlyNo && amount > 0) text = "交易金额:" + cashText + "\n\n" + content;
  lcd.lcdReverse(1);
  lcd.lcdString(0, 26, text);
  return 0;
}

void FlogCardImpl::showMainView() {
  auto l = flotListener();
  if (l && l->getConnectState() && l->isNewVersion()) ArqLcd(flogBridge()).lcdShowDesk();
}

int FlogCardImpl::waitKey(int timeOutMs, uint8_t* key) { return ArqKey(flogBridge()).getKey(key, timeOutMs); }

// ---- errors ----

void FlogCardImpl::backOnErr(uint64_t run, int code, std::string message) {
  if (running(run)) {
    stopEmv(14);
    if (message.empty()) message = ErrorCode::showErrorMsg(code);
    if (auto l = flotListener()) l->onFlotError(code, message);
    transBeginShow(run, std::to_string(code) + ":" + message, 0);
  } else {
    // A read the cardholder already stopped keeps that stop: clearing its flag here would end the
    // loop with neither the cancel report nor an error, and the driver would stay busy for good.
    std::lock_guard g(mutex_);
    if (selfStopFlot_) return;
  }
  stopFlotCard(false);
}

void FlogCardImpl::stopEmv(int mode) {
  bool chip;
  {
    std::lock_guard g(mutex_);
    chip = mEmvLib_;
  }
  if (chip) ArqEmvLib(flogBridge()).stopEmv(0, mode == 1 ? 1 : 0);
}

void FlogCardImpl::showTransResult(uint64_t run, int t, int r) {
  if (t == 1 || t == 13) {
    transBeginShow(run, "交易接受\n", 0);
  } else if (t == 2 || t == 14) {
    transBeginShow(run, "交易拒绝\n", 0);
  } else if (r < 0) {
    std::string message;
    if (r == -2115)
      message = fmtInt("交易中止\n(卡片未生效) ret=%d", r);
    else if (r == -2116)
      message = fmtInt("交易中止\n(卡片已过期) ret=%d", r);
    else if (r >= -2005 && r <= -2002)
      message = fmtInt("交易中止\n(预处理失败) ret=%d", r);
    else
      message = ErrorCode::showErrorMsg(r);
    backOnErr(run, r, message);
  }
}

// ---- the card loop ----

void FlogCardImpl::processFlotCard(uint64_t run) {
  {
    std::lock_guard g(mutex_);
    inTrade_ = true;
  }
  ArqLcd(flogBridge()).lcdBacklight(1);
  transBeginShow(run, kCardPrompt, cash());
  while (running(run)) {
    int r = -1;
    bool prompt;
    {
      std::lock_guard g(mutex_);
      prompt = onlyIccTrans_ && !showIccAlert_;
      if (prompt) showIccAlert_ = true;
    }
    if (prompt) transBeginShow(run, kCardPrompt, cash());
    if (running(run)) {
      r = processMagcFlot(run);
      if (r < 0 && r != -1 && r != -4 && r != -5 && r != -9) {
        transBeginShow(run, "刷卡失败，请按'确认'键后重新刷卡", 0);
        uint8_t key = 0;
        if (waitKey(6000, &key) == 0 && key == kKeyEsc) {
          backOnErr(run, -100, kCancelText);
          break;
        }
        transBeginShow(run, kCardPrompt, cash());
      }
    }
    bool chipOnly;
    {
      std::lock_guard g(mutex_);
      chipOnly = onlyIccTrans_;
    }
    if (running(run) && (r == -9 || chipOnly)) processIccFlot(run);
  }
  bool selfStop;
  {
    std::lock_guard g(mutex_);
    selfStop = selfStopFlot_;
  }
  if (selfStop) {
    transBeginShow(run, "用户停止刷卡", cash());
    {
      std::lock_guard g(mutex_);
      selfStopFlot_ = false;
    }
    if (auto l = flotListener()) l->onBackCancelFLot();
  }
  if (auto l = flotListener()) l->onBackTransStatus(kStatusLoopEnded);
  std::lock_guard g(mutex_);
  inTrade_ = false;
}

int FlogCardImpl::processMagcFlot(uint64_t run) {
  MagcCard card;
  card.setReadFlag(7);
  card.setTimeout(15000);
  {
    std::lock_guard g(mutex_);
    cardWait_ = true;  // read by the driver's cancel: a stopped card wait is ended at once
  }
  int r = ArqMagc(flogBridge()).magcRead(&card);
  {
    std::lock_guard g(mutex_);
    cardWait_ = false;
  }
  if (r != 0) {
    if (r == -5) {
      backOnErr(run, -100, kCancelText);
      return 1;
    }
    return r < 0 ? r : -r;
  }
  {
    std::lock_guard g(mutex_);
    isCanStop_ = false;
  }
  const auto& track2 = card.getTrack2Data();
  if (!track2 || track2->empty()) return -1;
  const auto& account = card.getMainAccount();
  const std::string cardNo = digitsOnly(dataToHexString(Bytes(account.begin(), account.end())));
  if (endCardNoRead(run, cardNo)) return 1;
  const auto& svc = card.getSvr();
  if (svc[0] == '2' || svc[0] == '6') {
    const int d = processDownTrans(run);
    if (d < 1) return 3;
    if (d > 1) {
      transBeginShow(run, kCardPrompt, cash());
      std::lock_guard g(mutex_);
      showIccAlert_ = true;
      return -1;
    }
  }
  transBeginShow(run, "请确认卡号,卡号：\n" + cardNo, 0);
  // Not for a read stopped meanwhile: the driver would take the number as the next operation's.
  if (running(run))
    if (auto l = flotListener()) l->onBankCardNo(cardNo, false);
  const auto& expiry = card.getExpireDate();
  desMagcData(run, cardNo, Bytes(expiry.begin(), expiry.end()), track2, card.getTrack3Data());
  // No second EMV phase for a stripe card.
  std::lock_guard g(mutex_);
  mEmvLib_ = false;
  return 1;
}

bool FlogCardImpl::endCardNoRead(uint64_t run, const std::string& cardNo) {
  {
    std::lock_guard g(mutex_);
    if (!myReadCardNo_) return false;
  }
  transBeginShow(run, "主账号：\n" + cardNo, 0);
  // Not for a read stopped meanwhile: the driver would take the number as the next operation's.
  if (running(run))
    if (auto l = flotListener()) l->onBankCardNo(cardNo, true);
  stopFlotCard(false);
  return true;
}

int FlogCardImpl::processDownTrans(uint64_t run) {
  transBeginShow(run, "提示:请确认此卡是否纯磁条卡,如果为纯磁条卡请按确认键继续交易", 0);
  uint8_t key = 0;
  if (waitKey(20000, &key) != 0) {
    backOnErr(run, -99, "降权交易限制，请插入IC卡进行交易");
    return -1;
  }
  if (key == kKeyEnter) return 1;
  if (key == kKeyEsc) {
    backOnErr(run, -100, kCancelText);
    return -1;
  }
  std::lock_guard g(mutex_);
  onlyIccTrans_ = true;
  return 2;
}

void FlogCardImpl::processIccFlot(uint64_t run) {
  Bytes status;
  // A short status answer has no byte 4 to read: taken as a failed query.
  if (ArqIcc(flogBridge()).iccPresent(&status) < 0 || status.size() < 5) return;
  const bool a = status[0] & 1, b = status[4] & 1;
  if (!a) return;
  {
    std::lock_guard g(mutex_);
    isCanStop_ = false;
  }
  const int r = startEmv(run, b ? 1 : 0);
  if (r == 0)
    retEmvDeal(run);
  // ESC at the kernel's PIN entry is the cardholder's cancel, not a reader failure (else reported as one).
  else if (r == -5)
    backOnErr(run, -100, kCancelText);
  else
    backOnErr(run, r, ErrorCode::showErrorMsg(r));
}

int FlogCardImpl::startEmv(uint64_t, int mode) {
  EmvParam param;
  int type;
  bool onlyNo;
  {
    std::lock_guard g(mutex_);
    type = myTransType_;
    onlyNo = myReadCardNo_;
  }
  if (mode != 0) {
    param.setTransMode(1);
    param.setRfTransId(1);
  }
  param.setCash(cash());
  param.setTransReqAmt(4);
  if (type != 0) param.setTransType(type);
  param.setForceOnline(true);
  param.setAccounSel(false);
  if (onlyNo) {
    param.setTransEmvSeq(1);
  } else {
    param.setTransEmvSeq(8);
    param.setPinAlgorithm(1);
    const Bytes f = stringToHexData(createIccPinKey());
    param.setPinParam(f.data(), static_cast<int>(f.size()));
  }
  EmvReturn ret;
  const int r = ArqEmvLib(flogBridge()).startEmv(&param, &ret);
  std::lock_guard g(mutex_);
  mEmvReturn_ = ret;
  return r;
}

void FlogCardImpl::retEmvDeal(uint64_t run) {
  int t, result;
  {
    std::lock_guard g(mutex_);
    if (mEmvReturn_.isPinExist()) pin_.assign(mEmvReturn_.getPin(), mEmvReturn_.getPin() + 8);
    t = mEmvReturn_.getTransRet();
    result = mEmvReturn_.getResult();
  }
  if (t == 0 || t == 3) {
    Bytes tlv;
    const std::vector<int> tags = {0x5A};
    const int r = ArqEmvLib(flogBridge()).getEmvData(1, &tags, &tlv, 1000);
    if (r < 0) {
      showTransResult(run, -1, r);
      return;
    }
    const std::string hex = dataToHexString(tlv);
    // An answer shorter than a tag and length has no number (cutting from the fifth character would throw).
    const std::string cardNo = hex.size() > 4 ? withoutF(hex.substr(4)) : std::string();
    if (endCardNoRead(run, cardNo)) {
      stopEmv(1);
      return;
    }
    // Not for a read stopped meanwhile: the driver would take the number as the next operation's.
    if (running(run))
      if (auto l = flotListener()) l->onBankCardNo(cardNo, false);
    collectIccData(run, cardNo);
  } else if (t == 1 || t == 2) {
  } else if (t == 13) {
    showTransResult(run, 1, 0);
  } else if (t == 14) {
    showTransResult(run, 2, 0);
    stopEmv(14);
  } else if (t == -14) {
    stopEmv(-14);
    std::lock_guard g(mutex_);
    onlyIccTrans_ = true;
  } else {
    showTransResult(run, t, result);
  }
}

// ---- the record ----

int FlogCardImpl::encrypt(const Bytes& data, Bytes* out, Bytes* random) {
  std::string serial;
  {
    std::lock_guard g(mutex_);
    serial = myTransNo_;
  }
  *random = newRandom();
  const Bytes f = factor(*random, serial);
  Bytes result;
  const int r = ArqEncryption(flogBridge()).commDataEncrypt(kKeyIndex, data, &f, &result);
  if (r < 0) return r;
  // The reader answers with hexadecimal characters.
  *out = stringToHexData(std::string(result.begin(), result.end()));
  return r;
}

int FlogCardImpl::desMagcData(uint64_t run, const std::string& cardNo, const Bytes& expiry,
                              const std::optional<Bytes>& track2, const std::optional<Bytes>& track3) {
  uint8_t key = 0;
  if (waitKey(5000, &key) == 0 && key == kKeyEsc) {
    backOnErr(run, -100, kCancelText);
    return 1;
  }
  std::string t2 = track2 ? std::string(track2->begin(), track2->end()) : std::string();
  std::string t3 = track3 ? std::string(track3->begin(), track3->end()) : std::string();
  if (track2 && t2.size() < 48) t2.append(48 - t2.size(), 'F');
  if (!t3.empty() && t3.size() % 16) t3.append(16 - t3.size() % 16, 'F');
  // T2 and T3: the filled tracks' characters over 2, each in one byte.
  const auto t2Len = lengthByte(t2.size() / 2);
  const auto t3Len = lengthByte(t3.size() / 2);
  const auto nLen = lengthByte(cardNo.size());
  Bytes plain = stringToHexData(t2 + t3);
  platform::crypto::wipe(t2);
  platform::crypto::wipe(t3);
  // A count no length byte can hold would shift the record's fields: the read ends with a reason.
  if (!t2Len || !t3Len || !nLen) {
    platform::crypto::wipe(plain);
    backOnErr(run, -1, "卡数据长度错误");
    return -1;
  }
  Bytes encrypted, random;
  const int r = encrypt(plain, &encrypted, &random);
  platform::crypto::wipe(plain);
  if (r < 0) {
    // The read ends with the reason instead of waiting on with the card number shown.
    backOnErr(run, r, ErrorCode::showErrorMsg(r));
    return r;
  }
  auto device = flotListener() ? flotListener()->getFlotDeviceInfo() : std::nullopt;
  if (!device) {
    backOnErr(run, -1, kNoDeviceInfo);
    return -1;
  }
  const Bytes deviceBytes = stringToHexData(*device);
  const auto dLen = lengthByte(deviceBytes.size());
  if (!dLen) {  // a device information no length byte can count would shift the fields after it
    backOnErr(run, -1, "卡数据长度错误");
    return -1;
  }
  {
    std::lock_guard g(mutex_);
    if (run_ != run) return -1;  // the read was stopped meanwhile: its record is not built on
    append(dataBuffer_, {0x00, *t2Len, *t3Len, 0x04, *dLen, *nLen});
    append(dataBuffer_, encrypted);
    append(macBuffer_, encrypted);
    append(dataBuffer_, random);
    append(macBuffer_, random);
    append(dataBuffer_, deviceBytes);
    append(dataBuffer_, Bytes(cardNo.begin(), cardNo.end()));
  }
  if (auto l = flotListener()) l->onBackTransStatus(kStatusRecordPrepared);
  return startInputPin(run, cardNo, expiry);
}

int FlogCardImpl::startInputPin(uint64_t run, const std::string& cardNo, const Bytes& expiry) {
  std::string serial;
  {
    std::lock_guard g(mutex_);
    serial = myTransNo_;
  }
  const Bytes random = newRandom();
  const Bytes f = factor(random, serial);
  PinInput_II input;
  input.setX(53);
  input.setY(45);
  input.setType(1);
  input.setTimeOutS(40);
  input.setLimitLen(10);
  input.setPan(cardNo);
  transBeginShow(run, "输入密码 ", cash());
  Bytes pinBlock;
  const int r = ArqInput(flogBridge()).commPinInput(kKeyIndex, &input, &f, &pinBlock);
  if (r < 0) {
    backOnErr(run, r, "加密密码错误");
    return r;
  }
  transBeginShow(run, "正在交易中,请稍后....", 0);
  {
    std::lock_guard g(mutex_);
    if (run_ != run) return -1;  // the read was stopped meanwhile: its record is not built on
    dataBuffer_.push_back(0x0C);
    append(dataBuffer_, pinBlock);
    append(macBuffer_, pinBlock);
    append(dataBuffer_, random);
    append(macBuffer_, random);
    append(dataBuffer_, expiry);
  }
  platform::crypto::wipe(pinBlock);
  if (auto l = flotListener()) l->onBackTransStatus(kStatusPinTaken);
  return desMacData(run, 2, cardNo);
}

int FlogCardImpl::collectIccData(uint64_t run, const std::string& cardNo) {
  auto tagText = [&](std::vector<int> tags, Bytes* out) {
    const int r = ArqEmvLib(flogBridge()).getEmvData(static_cast<int>(tags.size()), &tags, out, 1000);
    if (r < 0) showTransResult(run, -1, r);
    return r;
  };
  Bytes seq, exp, t57, f55;
  if (tagText({0x5F34}, &seq) < 0 || tagText({0x5F24}, &exp) < 0 || tagText({0x57}, &t57) < 0) return -1;
  if (tagText({0x9F26, 0x9F27, 0x9F10, 0x9F37, 0x9F36, 0x95, 0x9A, 0x9C, 0x9F02, 0x5F2A, 0x82, 0x9F1A, 0x9F03,
               0x9F33, 0x9F34, 0x9F35, 0x9F1E, 0x84, 0x9F09, 0x9F41},
              &f55) < 0)
    return -1;
  const std::string seqHex = dataToHexString(seq), expHex = dataToHexString(exp), t57Hex = dataToHexString(t57);
  // A tag the card lacks comes back shorter than its tag and length: its value is empty.
  const std::string panSer = seqHex.size() > 6 ? seqHex.substr(6) : std::string();
  const std::string expText = expHex.size() > 6 ? expHex.substr(6) : std::string();
  std::string track = t57Hex.size() > 4 ? withoutF(t57Hex.substr(4)) : std::string();
  const std::string field55 = dataToHexString(f55);
  // Lengths of two and four hexadecimal digits: a longer count would shift the text after it.
  if (track.size() > 0xFF || field55.size() > 0xFFFF) {
    backOnErr(run, -1, "卡数据长度错误");
    return -1;
  }
  std::string text = Tool::formatLenth(static_cast<int>(track.size()), 2) + track;
  std::replace(text.begin(), text.end(), '=', 'D');
  text += Tool::formatLenth(static_cast<int>(field55.size()), 4) + field55;
  const int r = desIccData(run, text, cardNo, panSer, expText);
  platform::crypto::wipe(text);
  platform::crypto::wipe(track);
  return r;
}

int FlogCardImpl::desIccData(uint64_t run, const std::string& iccData, const std::string& pan,
                             const std::string& panSer, const std::string& expDate) {
  Bytes plain = stringToHexData(padded16(iccData));
  Bytes chip, ra;
  int r = encrypt(plain, &chip, &ra);
  platform::crypto::wipe(plain);
  if (r < 0) {
    backOnErr(run, r, fmtInt("加密ICC错误%d", r));
    return r;
  }
  auto device = flotListener() ? flotListener()->getFlotDeviceInfo() : std::nullopt;
  if (!device) {
    backOnErr(run, -1, kNoDeviceInfo);
    return -1;
  }
  const Bytes deviceBytes = stringToHexData(*device);
  Bytes panPlain = stringToHexData(padded16(Tool::formatLenth(static_cast<int>(pan.size()), 2) + pan));
  Bytes panBlock, rb;
  r = encrypt(panPlain, &panBlock, &rb);
  if (r < 0) {
    backOnErr(run, r, fmtInt("卡号加密错误%d", r));
    return r;
  }
  const auto dLen = lengthByte(deviceBytes.size());
  const auto pLen = lengthByte(panBlock.size());
  // Counts their fields cannot hold (one byte; two for the chip data; two hexadecimal digits for
  // the card number in its block) would shift the fields after them: the read ends with a reason.
  if (!dLen || !pLen || chip.size() > 0xFFFF || pan.size() > 0xFF) {
    backOnErr(run, -1, "卡数据长度错误");
    return -1;
  }
  const std::string seq = createPanSer(panSer), exp = processExpDate(expDate);
  {
    std::lock_guard g(mutex_);
    if (run_ != run) return -1;  // the read was stopped meanwhile: its record is not built on
    // No PIN taken for this card: eight zero bytes, never an earlier card's block.
    const Bytes pinBlock = pin_.size() == 8 ? pin_ : Bytes(8, 0x00);
    append(dataBuffer_, {static_cast<uint8_t>(chip.size() >> 8), static_cast<uint8_t>(chip.size()), 0x04,
                         0x04, *dLen, *pLen});
    append(dataBuffer_, chip);
    append(macBuffer_, chip);
    append(dataBuffer_, ra);
    append(macBuffer_, ra);
    append(dataBuffer_, deviceBytes);
    append(dataBuffer_, panBlock);
    append(dataBuffer_, rb);
    append(dataBuffer_, Bytes(seq.begin(), seq.end()));
    dataBuffer_.push_back(0x0C);
    append(dataBuffer_, pinBlock);
    append(macBuffer_, pinBlock);
    const Bytes pinRandom = stringToHexData(iccDesPinRandom_);
    append(dataBuffer_, pinRandom);
    append(macBuffer_, pinRandom);
    append(dataBuffer_, Bytes(exp.begin(), exp.end()));
    // The PIN block is in the record now: wiped after use, as every PIN buffer is.
    platform::crypto::wipe(pin_);
    pin_.clear();
  }
  return desMacData(run, 1, pan);
}

int FlogCardImpl::desMacData(uint64_t run, int kind, const std::string& cardNo) {
  auto device = flotListener() ? flotListener()->getFlotDeviceInfo() : std::nullopt;
  if (!device) {
    backOnErr(run, -1, kNoDeviceInfo);
    return -1;
  }
  Bytes input;
  std::string serial;
  {
    std::lock_guard g(mutex_);
    if (run_ != run) return -1;  // the read was stopped meanwhile: its record is not built on
    append(macBuffer_, stringToHexData(*device));
    append(macBuffer_, Bytes(myOrderId_.begin(), myOrderId_.end()));
    if (macBuffer_.size() % 8) macBuffer_.resize(macBuffer_.size() + 8 - macBuffer_.size() % 8, 0x00);
    input = macBuffer_;
    serial = myTransNo_;
  }
  const Bytes random = newRandom();
  const Bytes f = factor(random, serial);
  Bytes mac;
  const int r = ArqEncryption(flogBridge()).commMac(kKeyIndex, input, &f, &mac);
  if (r < 0) {
    backOnErr(run, r, fmtInt("加密MAC错误%d", r));
    return r;
  }
  std::string record;
  {
    std::lock_guard g(mutex_);
    // A read stopped meanwhile delivers nothing.
    if (run_ != run || !transFlag_) return -1;
    append(dataBuffer_, stringToHexData(std::string(mac.begin(), mac.end())));
    append(dataBuffer_, random);
    record = dataToHexString(dataBuffer_);
  }
  if (auto l = flotListener()) l->onBackDesData(record, cardNo, kind);
  stopFlotCard(false);
  return 1;
}

// ---- the host's answer ----

void FlogCardImpl::sendPayResult(bool ok, const std::string& reason, const Bytes& field55, int length) {
  uint64_t run;
  bool chip;
  {
    std::lock_guard g(mutex_);
    run = run_;
    chip = mEmvLib_;
  }
  transBeginShow(run, reason, 0, false);
  EmvParam param;
  // The card hears the host's answer: "00" approved, "05" refused ("00" on a refusal would tell the
  // card that its issuer approved a payment the host declined).
  const std::string code = ok ? "00" : "05";
  param.setAuthRespCode(Bytes(code.begin(), code.end()), 0);
  if (ok) param.setTransOnlineResult(1);
  // A length beyond the bytes given would read past them.
  if (length > 0 && chip && static_cast<size_t>(length) <= field55.size()) {
    param.setRecvField55(field55, 0, length);
    EmvReturn ret;
    ArqEmvLib(flogBridge()).startEmv(&param, &ret);
    std::lock_guard g(mutex_);
    mEmvReturn_ = ret;
  }
}

}  // namespace lumo::zf200
