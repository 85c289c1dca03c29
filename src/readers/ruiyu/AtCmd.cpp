#include "readers/ruiyu/AtCmd.h"

#include <algorithm>
#include <cstring>

#include "platform/core/Paths.h"
#include "platform/core/Singletons.h"
#include "platform/core/UserDefaults.h"
#include "readers/ruiyu/PoseeyCtrl.h"

namespace lumo::ruiyu {

namespace {
constexpr uint32_t kDecodeRingSize = 10240;
constexpr uint32_t kCaliRingSize = 20480;
constexpr uint32_t kRecordRate = 44100;
constexpr uint8_t kCodeCardRead = 0x03;
constexpr uint8_t kCodeConfirm = 0xFD;
constexpr uint8_t kCodeCancel = 0xFE;

uint8_t lrcOf(const PoseeyCmd_T& c) {
  uint8_t x = 0;
  for (size_t i = 0; i < static_cast<size_t>(c.len) + 3; ++i) x ^= c.at(i);
  return x;
}
}  // namespace

AtCmd& AtCmd::getAtCmd() {
  static AtCmd* cmd = [] {
    auto* made = new AtCmd();
    made->initAtCmd();
    platform::Singletons::registerReset("ruiyu.AtCmd", [made] {
      if (made->cancelTimer_) made->cancelTimer_->invalidate();
      made->cancelTimer_.reset();
      made->mIO_ = nullptr;
      made->isOldFirstCheck_ = false;
      made->initAtCmd();  // the controller stays its delegate
    });
    return made;
  }();
  return *cmd;
}

AtCmd::~AtCmd() {
  pcm_.clear();
  auddecode_decode_close(&decoder_);
}

void AtCmd::initAtCmd() {
  if (mIO_ == nullptr) mIO_ = &AudioIO::getAudioIO();
  serialNo_ = 0;
  readFrequency_ = 8000;
  poseeyCmdCount_ = 0;
  auddecode_decode_init(&decoder_, kDecodeRingSize, kRecordRate);
  pcm_.assign(kPcmSamples, 0);
  caliPcm_.assign(kCalibrationToneSamples, 0);
  pcmLen_ = 0;
  mIO_->setReadCompleteDelegate(this);
  isFirstCali_ = true;
}

void AtCmd::close() {
  clearAllCmd();
  if (mIO_) mIO_->close();
}

void AtCmd::startAudioCalibrate() {
  isFirstCali_ = true;
  comcali_decode_init(&cali_, kCaliRingSize, kRecordRate);
}

uint8_t AtCmd::plusSerial() {
  serialNo_ = static_cast<uint8_t>(serialNo_ + 2);
  if (serialNo_ == 0) serialNo_ = 1;
  return serialNo_;
}

void AtCmd::done(const PoseeyCmd_T& cmd) {
  // The list has ten places: an eleventh record would be written past its end.
  if (poseeyCmdCount_ >= kQueueSize) return;
  if (poseeyCmdCount_ == 0 || cmd.data[0] == kCodeCancel) {
    poseeyCmdList_[poseeyCmdCount_++] = cmd;
    execCmd();
  }
}

void AtCmd::execCmd() {
  if (poseeyCmdCount_ > 1 && poseeyCmdList_[1].data[0] == kCodeCancel) cmdListRemove();
  if (poseeyCmdCount_ == 0) return;
  PoseeyCmd_T& c = poseeyCmdList_[0];
  const size_t n = static_cast<size_t>(c.len) + 4;
  // A record handed to done: whose frame is over 68 bytes would overrun the sample buffer: it is
  // dropped before it can put the demodulator into card-read mode (the builders never make one).
  if (n > kMaxCommandFrame) {
    cmdListRemove();
    return;
  }
  c.Serial = serialNo_;
  const uint8_t lrc = lrcOf(c);
  c.data[c.len] = lrc;
  c.checksum = lrc;
  if (c.data[0] == kCodeCardRead) auddecode_mgcardread_mark(&decoder_);
  uint8_t frame[kMaxCommandFrame];
  for (size_t i = 0; i < n; ++i) frame[i] = c.at(i);
  pcmLen_ = audencode_encode_old(frame, n, pcm_.data());
  const uint8_t code = c.data[0];
  if (code == kCodeConfirm) {
    mIO_->send(pcm_.data(), pcmLen_, false);
    cmdListRemove();
  } else {
    mIO_->send(pcm_.data(), pcmLen_, true);
  }
  if (code == kCodeCancel) {
    // One cancel timer: a second one left running would drop and "cancel" whatever command the
    // controller sends after the first cancel's report.
    if (cancelTimer_) cancelTimer_->invalidate();
    cancelTimer_ = platform::RunLoop::current().scheduleTimer(platform::seconds(kCancelSeconds), false,
                                                              [this](platform::Timer&) { stopResend(); });
  }
}

void AtCmd::execNextCmd() {
  serialNo_ = static_cast<uint8_t>(serialNo_ + 1);
  execCmd();
}

void AtCmd::cmdListRemove() {
  if (poseeyCmdCount_ == 0) return;
  for (size_t i = 1; i < poseeyCmdCount_; ++i) poseeyCmdList_[i - 1] = poseeyCmdList_[i];
  --poseeyCmdCount_;
}

void AtCmd::clearAllCmd() {
  poseeyCmdCount_ = 0;
  for (auto& c : poseeyCmdList_) c = PoseeyCmd_T{};
}

void AtCmd::stopResend() {
  cancelTimer_.reset();
  cmdListRemove();
  if (mIO_) mIO_->stopResend();
  PoseeyCmd_T r;
  r.head = kReplyHead;
  r.len = 1;
  r.data[0] = kCodeCancel;
  r.data[1] = 0;
  r.data[2] = 0xA4;
  if (cmdRspDelegate_) cmdRspDelegate_->cmdRspDelegate(r);
}

// ---------------------------------------------------------------------------------------------
// Builders

PoseeyCmd_T AtCmd::build(uint8_t code, const std::vector<uint8_t>& params) {
  PoseeyCmd_T c;
  // A frame over 68 bytes does not fit the sample buffer it is modulated into: refused.
  if (params.size() + 1 + 4 > kMaxCommandFrame) return c;
  c.head = kCmdHead;
  c.Serial = plusSerial();
  c.len = static_cast<uint8_t>(params.size() + 1);
  c.data[0] = code;
  std::copy(params.begin(), params.end(), c.data + 1);
  const uint8_t lrc = lrcOf(c);
  c.data[c.len] = lrc;
  c.checksum = lrc;
  done(c);
  return c;
}

namespace {
std::vector<uint8_t> joined(std::initializer_list<uint8_t> head, const uint8_t* bytes, size_t n) {
  std::vector<uint8_t> v(head);
  if (bytes != nullptr) v.insert(v.end(), bytes, bytes + n);
  return v;
}
}  // namespace

PoseeyCmd_T AtCmd::audioLevelCmd(uint8_t) {
  return build(0x00, {0x0F, 0x00, 0x01, 0x55});
}
PoseeyCmd_T AtCmd::getPoseeyStatusCmd() {
  return build(0x01, {static_cast<uint8_t>(readFrequency_ == 16000 ? 0x00 : 0x01)});
}
PoseeyCmd_T AtCmd::desMsrCmd(uint8_t b) {
  return build(0x02, {b});
}
PoseeyCmd_T AtCmd::msrBeginCmd(uint8_t type, const uint8_t* orderId, uint8_t n) {
  return build(0x03, joined({type, 0xFD}, orderId, n));
}
PoseeyCmd_T AtCmd::getPanCmd() {
  return build(0x03, {0x00, 0xFF});
}
PoseeyCmd_T AtCmd::encryptDataCmd(uint8_t a, uint8_t index, const uint8_t* data, uint8_t n) {
  return build(0x05, joined({a, index, n}, data, n));
}
PoseeyCmd_T AtCmd::updateRecordCmd(uint8_t count, const PSAMRecord_T* records) {
  if (count == 0 || records == nullptr) return PoseeyCmd_T{};  // no records given: none would be read through
  std::vector<uint8_t> p{count};
  for (uint8_t i = 0; i < count; ++i) {
    p.push_back(records[i].id);
    p.push_back(records[i].len);
    p.insert(p.end(), records[i].data, records[i].data + records[i].len);
  }
  return build(0x06, p);
}
PoseeyCmd_T AtCmd::updateTKeyCmd(const uint8_t key[16], const uint8_t inKey[16]) {
  std::vector<uint8_t> p(key, key + 16);
  p.insert(p.end(), inKey, inKey + 16);
  return build(0x07, p);
}
PoseeyCmd_T AtCmd::generateTKeyCmd(const uint8_t* bytes, uint8_t n) {
  return build(0x08, joined({}, bytes, n));
}
PoseeyCmd_T AtCmd::sendPsamCmd(uint8_t cla, uint8_t ins, uint8_t p1, uint8_t p2, uint8_t lc, uint8_t,
                               const uint8_t* data) {
  return build(0x09, joined({cla, ins, p1, p2, lc}, data, lc));
}
PoseeyCmd_T AtCmd::devicePowerOffCmd() {
  return build(0x0A, {0x00});
}
PoseeyCmd_T AtCmd::setPoseeyIDCmd(const uint8_t* bytes, uint8_t n) {
  return build(0x0B, joined({}, bytes, n));
}
PoseeyCmd_T AtCmd::getPoseeyIDCmd() {
  return build(0x0C, {0x00});
}
PoseeyCmd_T AtCmd::getRsaPublicKeyCmd(uint8_t b) {
  return build(0x0E, {b});
}
PoseeyCmd_T AtCmd::initialCmd(const uint8_t* bytes, uint8_t n) {
  return build(0x0F, joined({n}, bytes, n));
}
PoseeyCmd_T AtCmd::confirmRecvCmd() {
  return build(kCodeConfirm, {0x00, 0x00});
}
PoseeyCmd_T AtCmd::stopSwiper() {
  return build(kCodeCancel, {0x01});
}
PoseeyCmd_T AtCmd::cancelCmd() {
  const PoseeyCmd_T& outstanding = poseeyCmdList_[0];
  return build(kCodeCancel, {outstanding.data[0], outstanding.Serial});
}

// ---------------------------------------------------------------------------------------------
// Receiving

void AtCmd::finishCalibration() {
  comcali_decode_close(&cali_);
  isFirstCali_ = false;
  PoseeyCtrl::getPoseeyCtrl().audioLevelRequest(30);  // the reader's boot exchange
}

void AtCmd::readComplete(const int16_t* samples, uint32_t len) {
  if (isFirstCali_) {
    uint8_t verdict = 0;
    uint32_t verdictLen = 0;
    if (comcali_decode(&cali_, samples, len, &verdict, &verdictLen) != 1) return;
    if (verdict == kCalibrationUnanswered && isOldFirstCheck_) {
      comcali_decode_init(&cali_, kCaliRingSize, kRecordRate);
      comcali_get_calidata(caliPcm_.data());
      mIO_->send(caliPcm_.data(), static_cast<uint16_t>(kCalibrationToneSamples), false);
      isOldFirstCheck_ = false;
      return;
    }
    if (verdict == kCalibrationAnswered) isOldFirstCheck_ = true;
    finishCalibration();
    return;
  }
  uint8_t out[256];
  uint32_t outLen = 0;
  switch (auddecode_decode(&decoder_, samples, len, out, &outLen)) {
    case 1:
      parseAtCmd(out, static_cast<uint16_t>(outLen));
      break;
    case 2:
      // The reader's high tone: it heard the card read and waits for the card, so the resending
      // stops. Not while a command is still being played: the tone cannot answer a frame not sent
      // whole yet (it is a reader still holding for a read the phone has ended, whose cancel it did
      // not hear), and cutting the play would lose the command (that cancel, or the next read's
      // card read, whose card then answered the old one). The tone is heard again once it is over.
      if (!mIO_->isPlaying()) mIO_->stopResend();
      break;
    case 3:
      if (poseeyCmdCount_ > 0 && poseeyCmdList_[0].data[0] == kCodeCardRead) {
        PoseeyCmd_T r;
        r.head = kReplyHead;
        r.len = 2;
        r.data[0] = kCodeCardRead;
        r.data[1] = 0xFE;
        r.data[2] = 0xA5;
        plusSerial();
        auddecode_mgcardread_unmark(&decoder_);
        // The read is over for the controller: the command goes too, or the reader would stay
        // busy (every later request refused) until the read's timer cancels it.
        mIO_->stopResend();
        cmdListRemove();
        if (cmdRspDelegate_) cmdRspDelegate_->cmdRspDelegate(r);
      }
      break;
    default:
      break;
  }
}

void AtCmd::parseAtCmd(const uint8_t* bytes, uint16_t len) {
  // The demodulator delivers at most 151 bytes; anything longer is not a reply and would overrun
  // the record's 255 data bytes.
  if (bytes == nullptr || len == 0 || len > kMaxReplyFrame) return;
  uint8_t x = 0;
  for (uint16_t i = 0; i + 1 < len; ++i) x ^= bytes[i];
  if (bytes[len - 1] != x) return;
  if (poseeyCmdCount_ == 0) return;
  if (bytes[0] != kReplyHead) return;
  if (bytes[1] != static_cast<uint8_t>(poseeyCmdList_[0].Serial + 1)) return;
  // A frame whose LEN disagrees with its length (the demodulator gives up after 151 bytes) is
  // not a reply.
  if (len < 4 || static_cast<uint16_t>(bytes[2]) + 4 != len) return;
  if (poseeyCmdList_[0].data[0] == kCodeCardRead) auddecode_mgcardread_unmark(&decoder_);
  mIO_->stopResend();
  cmdListRemove();
  execNextCmd();
  PoseeyCmd_T r;
  r.head = bytes[0];
  r.Serial = bytes[1];
  r.len = bytes[2];
  for (uint16_t i = 3; i < len; ++i) r.data[i - 3] = bytes[i];
  if (cmdRspDelegate_) cmdRspDelegate_->cmdRspDelegate(r);
}

bool AtCmd::writePcmFile(const uint16_t* samples, size_t count) {
  if (!samples && count) return false;
  const std::string path = platform::Paths::join(platform::Paths::documents(), kPcmFile);
  std::string contents = platform::readFile(path).value_or(std::string());
  if (count) contents.append(reinterpret_cast<const char*>(samples), count * sizeof(uint16_t));
  return platform::Paths::ensureDir(platform::Paths::documents()) &&
         platform::writeFileAtomically(path, contents);
}

}  // namespace lumo::ruiyu
