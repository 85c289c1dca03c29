/*
 * Turns requests for a card number or an encrypted swipe into controller commands, and the
 * controller's callbacks into listener reports. A read is accepted only in the idle state; it goes
 * busy, starts the card-read timer, claims its delegate slot and sends the request. The matching
 * callback stops the timer, returns to idle and then reports. A time-out takes a detour: it sends
 * a cancel, and the cancel's callback tells the listener. The controller is a shared object that
 * outlives this one, so the slots and the timer must be let go before destruction ends.
 */
#include "readers/ruiyu/SwiperCtrl.h"

#include <cstdio>
#include <cstring>

namespace lumo::ruiyu {

namespace {
constexpr size_t kOrderIdBytes = 16;
constexpr size_t kTraceBytes = 3;
constexpr int kMaxTracksAndPan = 213;

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Value of the digits at the start of a version text: "12.3" gives 12, and a text that starts with
// anything else gives 0.
int leadingNumber(const std::string& text) {
  int v = 0;
  // The text comes from the reader: a long run of digits stops before the int would overflow.
  for (char c : text) {
    // With v at most 100000000 the next step reaches at most 1000000009, which still fits a 32-bit
    // int; a longer run of digits is cut, not rejected.
    if (c < '0' || c > '9' || v > 100000000) break;
    v = v * 10 + (c - '0');
  }
  return v;
}
}  // namespace

// Boot, plug and unplug reports can come without a request, so their slots are taken here; the
// read and cancel slots are claimed just before each request. A second instance takes these three
// slots over from the first.
SwiperCtrl::SwiperCtrl() : poseey_(&PoseeyCtrl::getPoseeyCtrl()) {
  poseey_->bootDelegate = this;
  poseey_->poseeyPluggedDelegate = this;
  poseey_->poseeyUnpluggedDelegate = this;
}

// The timer's callback holds a bare `this` and the controller holds bare delegate pointers, so
// both are dropped before the members go.
SwiperCtrl::~SwiperCtrl() {
  stopMsrTimer();
  detachFromController();
}

void SwiperCtrl::detachFromController() {
  PoseeyCtrl& c = *poseey_;
  auto clear = [this](auto*& slot) {
    // The slots have different interface types, so the cast brings each back to SwiperCtrl for
    // comparison. A slot that another instance has since claimed is left alone.
    if (slot != nullptr && dynamic_cast<SwiperCtrl*>(slot) == this) slot = nullptr;
  };
  clear(c.bootDelegate);
  clear(c.getPanDelegate);
  clear(c.getMsrDelegate);
  clear(c.desMsrDelegate);
  clear(c.cancelCmdDelegate);
  clear(c.desPinDelegate);
  clear(c.initialDelegate);
  clear(c.poseeyPluggedDelegate);
  clear(c.poseeyUnpluggedDelegate);
}

void SwiperCtrl::setSwiperCtrlListener(SwiperListener* listener) {
  swiperCtrlListener_ = listener;
  poseey_->mediaInit();
}

void SwiperCtrl::setDetectTimeout(int seconds) {
  poseey_->setDetectTimeout(seconds);
}

void SwiperCtrl::startConn() {
  poseey_->startConn();
}

// The timer goes first, so it cannot fire later and send a cancel on the released line. A busy
// state is ended here instead of waiting for a reply; without that, later reads would be refused.
void SwiperCtrl::releaseLine() {
  stopMsrTimer();
  poseey_->stopDetectedTimer();
  poseey_->close();
  if (state_ == kStateBusy) setState(isPoseeyPlugged_ ? kStateIdle : kStateWaiting);
}

size_t SwiperCtrl::str2hex(const std::string& text, uint8_t* out, size_t outLen) {
  size_t i = 0;
  // Needs a full pair for each byte, so a last odd digit is ignored: "00471" writes 00 47 and
  // returns 2. Bytes of `out` past the returned count stay untouched.
  for (; i < outLen && text.size() >= 2 * i + 2; ++i) {
    const int hi = hexDigit(text[2 * i]);
    const int lo = hexDigit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) break;
    out[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return i;
}

// An order id longer than 16 bytes is cut. Because the buffer starts zeroed, a short trace number
// leaves zeros behind it: "12" ends the payload with 12 00 00.
std::vector<uint8_t> SwiperCtrl::swipePayload(const std::string& orderId, const std::string& traceNo) {
  std::vector<uint8_t> p(kOrderIdBytes + kTraceBytes, 0);
  std::memcpy(p.data(), orderId.data(), std::min(orderId.size(), kOrderIdBytes));
  str2hex(traceNo, p.data() + kOrderIdBytes, kTraceBytes);
  return p;
}

// Returns -1 without sending or reporting anything unless idle. State, timer and delegate are set
// before the request, so a reply finds them ready and its callback can undo them.
int SwiperCtrl::startSwipe(const std::string& orderId, const std::string& traceNo) {
  if (state_ != kStateIdle) return -1;
  setState(kStateBusy);
  startMsrTimer();
  const auto payload = swipePayload(orderId, traceNo);
  poseey_->desMsrDelegate = this;
  poseey_->getDesMsrRequest(payload.data(), static_cast<uint8_t>(payload.size()));
  return 0;
}

int SwiperCtrl::getPan() {
  if (state_ != kStateIdle) return -1;
  setState(kStateBusy);
  startMsrTimer();
  poseey_->getPanDelegate = this;
  poseey_->getPanRequest();
  return 0;
}

// Leaves the state as it is; cancelCmdCallback moves it on when the cancel is answered. Until then
// a busy library goes on refusing reads.
void SwiperCtrl::stop() {
  poseey_->cancelCmdDelegate = this;
  poseey_->cancelMsrRequest();
  stopMsrTimer();
}

// Outside the waiting state the text can still be empty, as while a newly plugged reader is being
// detected.
std::optional<std::string> SwiperCtrl::getKsn() const {
  if (state_ == kStateWaiting) return std::nullopt;
  return std::string(ksn_);
}

std::optional<std::string> SwiperCtrl::getBattery() const {
  if (state_ == kStateWaiting) return std::nullopt;
  char text[8];
  std::snprintf(text, sizeof(text), "%02d", iBattery_);
  return std::string(text);
}

// -1 means no reader; 0 can also mean that the reported version text did not begin with a digit.
int SwiperCtrl::getHwVersion() const {
  return state_ == kStateWaiting ? -1 : hwVer_;
}

int SwiperCtrl::getSfVersion() const {
  return state_ == kStateWaiting ? -1 : sfVer_;
}

void SwiperCtrl::releaseSwiper() {
  poseey_->close();
}

std::string SwiperCtrl::getErrMsg(int code) {
  // Indexed directly by code, so the empty texts at 0 and 19 hold their places; removing one would
  // shift every later message.
  static const char* const kTexts[] = {"",
                                       "没有psam卡",
                                       "SIM卡已下电",
                                       "PSAM初始化失败",
                                       "PSAM选择DF错误",
                                       "PSAM双向认证失败",
                                       "加密密码错",
                                       "加密数据错误",
                                       "计算MAC错误",
                                       "读记录文件错误",
                                       "PSAM卡没有响应",
                                       "执行PSAM指令错误",
                                       "更新PSAM记录错误",
                                       "更新认证密钥错误",
                                       "没有插入TKEY卡",
                                       "TKEY卡初始化错误",
                                       "TKEY卡选择DF错误",
                                       "TKEY卡校验pin错误",
                                       "TKEY卡获取认证密钥错误",
                                       "",
                                       "刷卡失败, 请重试",
                                       "DES加密失败",
                                       "PSAM卡操作超时",
                                       "写密钥到NV错误",
                                       "PSAM卡指令不支持",
                                       "命令返回不是9000"};
  if (code >= 1 && code <= 25) return kTexts[code];
  if (code >= 26 && code <= 30) return "密钥索引错误";
  return "";
}

// Stores before notifying, so a listener that asks for the state sees the new one. It notifies
// even when the value has not changed.
void SwiperCtrl::setState(int state) {
  state_ = state;
  if (swiperCtrlListener_) swiperCtrlListener_->onStatusChange(state);
}

// Replaces a running timer, so at most one is pending. The time-out is read here, so setTimeout
// during a read affects only the next one.
void SwiperCtrl::startMsrTimer() {
  stopMsrTimer();
  msrTimer_ = platform::RunLoop::main().scheduleTimer(platform::seconds(swiperTimeout_), false,
                                                      [this](platform::Timer&) { msrTimeout(); });
}

void SwiperCtrl::stopMsrTimer() {
  if (msrTimer_) msrTimer_->invalidate();
  msrTimer_.reset();
}

// The flag lets cancelCmdCallback tell this cancel from one the caller asked for; the listener
// hears of the time-out there, not here.
void SwiperCtrl::msrTimeout() {
  stop();
  isTimeout_ = true;
}

// Two digits go to a byte, then the size rises to the next multiple of 8, with a whole extra block
// when it is already one: length 37 gives w = 19 and 24, length 16 gives w = 8 and 16. Length 0
// gives 8 unless `zeroForEmpty` is set.
int SwiperCtrl::trackBlockLength(int length, bool zeroForEmpty) {
  if (zeroForEmpty && length < 1) return 0;
  const int w = (length + 1) / 2;
  return w + 8 - (w % 8);
}

std::string SwiperCtrl::encryptedTrackRecord(int track2Len, int track3Len, const uint8_t expiry[2],
                                             const uint8_t maskedPan[20], const uint8_t trackRandom[4],
                                             const uint8_t macRandom[4], const uint8_t mac[4],
                                             const uint8_t* tracks, int tracksLen, const std::string& ksn) {
  // P counts the characters before the first zero byte, at most 20, so a full field needs no
  // terminator.
  size_t p = 0;
  while (p < 20 && maskedPan[p] != 0) ++p;
  // Overrun mended: past 213 bytes of tracks and number (or a negative count) the record would not
  // fit its 256-byte buffer; no record then, which the caller reports as a failed read.
  if (tracksLen < 0 || tracksLen + static_cast<int>(p) > kMaxTracksAndPan) return "";
  std::vector<uint8_t> r(kRecordBuffer, 0);
  // Leaves room for the three leading bytes, filled in last when the length is known. At the
  // limit, 213 + 40 + 3 = 256 bytes exactly fill the buffer, and the body of 253 still fits the
  // one length byte.
  size_t n = 3;
  auto put = [&](uint8_t b) { r[n++] = b; };
  put(0x00);
  put(static_cast<uint8_t>(trackBlockLength(track2Len, false)));
  put(static_cast<uint8_t>(trackBlockLength(track3Len, true)));
  put(0x04);
  put(0x12);
  put(static_cast<uint8_t>(p));
  for (int i = 0; i < tracksLen; ++i) put(tracks[i]);
  for (int i = 0; i < 4; ++i) put(trackRandom[i]);
  put(0xAA);
  put(0xAA);
  uint8_t ksnBytes[8] = {};
  // Unlike str2hex, a bad digit counts as 0 and the loop goes on; a short or empty KSN leaves zero
  // bytes, so the field keeps its 8-byte width.
  for (size_t i = 0; i < 8 && 2 * i + 1 < ksn.size(); ++i) {
    const int hi = hexDigit(ksn[2 * i]), lo = hexDigit(ksn[2 * i + 1]);
    ksnBytes[i] = static_cast<uint8_t>((hi < 0 ? 0 : hi) << 4 | (lo < 0 ? 0 : lo));
  }
  for (int copy = 0; copy < 2; ++copy)
    for (uint8_t b : ksnBytes) put(b);
  for (size_t i = 0; i < p; ++i) put(maskedPan[i]);
  // The two expiry bytes go in as their four hexadecimal characters, not as raw bytes.
  for (char c : Split(expiry, 2)) put(static_cast<uint8_t>(c));
  for (int i = 0; i < 4; ++i) put(mac[i]);
  for (int i = 0; i < 4; ++i) put(macRandom[i]);
  const size_t body = n - 3;
  r[0] = 0x00;
  r[1] = 0x00;
  r[2] = static_cast<uint8_t>(body);
  return Split(r.data(), n);
}

// ---------------------------------------------------------------------------------------------

void SwiperCtrl::bootCallback(uint8_t status, const uint8_t* psamNo, uint8_t battery,
                              const std::string& softVersion, const std::string& hardwareVersion) {
  // The listener hears the new state before the fields below are refreshed; KSN, battery and
  // versions are current only from onDetectedComplete on.
  setState(status == 0 ? kStateIdle : kStateWaiting);
  isPoseeyPlugged_ = true;
  // A report without a PSAM number (the detect time-out) leaves the KSN zeroed: its text is empty.
  std::memset(ksn_, 0, sizeof(ksn_));
  // Eight bytes become 16 hexadecimal characters; the 17th byte of `ksn_` stays zero and ends the
  // text.
  if (psamNo != nullptr) std::memcpy(ksn_, Split(psamNo, 8).data(), 16);
  iBattery_ = battery;
  hwVer_ = leadingNumber(hardwareVersion);
  sfVer_ = leadingNumber(softVersion);
  char batteryText[8];
  std::snprintf(batteryText, sizeof(batteryText), "%02d", battery);
  if (swiperCtrlListener_) swiperCtrlListener_->onDetectedComplete(status, std::string(ksn_), batteryText);
}

void SwiperCtrl::getPanCallback(uint8_t status, const uint8_t* pan, uint8_t panLen) {
  stopMsrTimer();
  // Idle comes before the report, so the listener may start its next read from inside
  // onGetPanComplete.
  setState(kStateIdle);
  std::string number;
  if (status == 0 && pan != nullptr) {
    for (size_t i = 0; i < panLen && i < 20 && pan[i] != 0; ++i) number.push_back(static_cast<char>(pan[i]));
  }
  if (swiperCtrlListener_) swiperCtrlListener_->onGetPanComplete(status, number);
}

void SwiperCtrl::desMsrCallback(uint8_t status, int track2Len, int track3Len, const uint8_t* expiryDate,
                                const uint8_t* maskedPan, const uint8_t* trackRandom,
                                const uint8_t* macRandom, const uint8_t* mac, const uint8_t* encrypTracks,
                                int encrypTracksLen) {
  stopMsrTimer();
  setState(kStateIdle);
  std::string pan, record;
  int st = status;
  // The data pointers are read only on status 0; on failure both texts stay empty.
  if (st == 0) {
    record = encryptedTrackRecord(track2Len, track3Len, expiryDate, maskedPan, trackRandom, macRandom, mac,
                                  encrypTracks, encrypTracksLen, ksn_);
    if (record.empty()) {
      st = kStatusNoData;  // does not fit the record: a failed read
    } else {
      for (size_t i = 0; i < 20 && maskedPan[i] != 0; ++i) pan.push_back(static_cast<char>(maskedPan[i]));
    }
  }
  if (swiperCtrlListener_) swiperCtrlListener_->onGetTrackInfoComplete(st, pan, record);
}

// Serves both a caller's stop and a time-out. The flag is cleared before the listener is called,
// so one time-out is reported once.
void SwiperCtrl::cancelCmdCallback(uint8_t) {
  setState(isPoseeyPlugged_ ? kStateIdle : kStateWaiting);
  if (isTimeout_) {
    isTimeout_ = false;
    if (swiperCtrlListener_) swiperCtrlListener_->onTimeout();
  }
}

void SwiperCtrl::desPinCallback(uint8_t status, const uint8_t* data, uint8_t dataLen) {
  setState(kStateIdle);
  stopMsrTimer();
  std::string random, pin;
  if (status == 0 && data != nullptr) {  // the controller hands its 20-byte field
    // The first 8 bytes are the random, the next 8 the encrypted PIN; both are passed on as
    // hexadecimal text.
    random = Split(data, 8);
    pin = Split(data + 8, 8);
  }
  if (swiperCtrlListener_) swiperCtrlListener_->onEncryptPinComplete(status, random, pin);
}

// Status 28 becomes -1 and 30 becomes -2; any other status reaches the listener as 0.
void SwiperCtrl::initialCallback(uint8_t status) {
  stopMsrTimer();
  setState(kStateIdle);
  if (swiperCtrlListener_)
    swiperCtrlListener_->onInitialComplete(status == 28 ? -1 : (status == 30 ? -2 : 0));
}

// `isPoseeyPlugged_` is not set yet: isDetected turns true only with the boot report.
void SwiperCtrl::poseeyPluggedCallback() {
  setState(kStateDetecting);
  if (swiperCtrlListener_) swiperCtrlListener_->onPlugged();
}

// The flag, KSN and state are cleared before onUnplugged, so getters called from it already show
// no reader. Stopping the timer keeps a read cut short by the unplug from timing out later.
void SwiperCtrl::poseeyUnpluggedCallback() {
  isPoseeyPlugged_ = false;
  std::memset(ksn_, 0, sizeof(ksn_));
  setState(kStateWaiting);
  stopMsrTimer();
  if (swiperCtrlListener_) swiperCtrlListener_->onUnplugged();
}

}  // namespace lumo::ruiyu
