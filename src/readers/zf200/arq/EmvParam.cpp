#include "readers/zf200/arq/EmvParam.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/crypto/Crypto.h"
#include "readers/zf200/arq/Log.h"

namespace lumo::zf200 {

namespace {

constexpr const char* kMagcTag = "MagcCard";

// Grows `buffer` so that [offset, offset + n) exists; the write position.
uint8_t* reserveAt(Bytes& buffer, int offset, int n) {
  const size_t end = static_cast<size_t>(offset) + static_cast<size_t>(n);
  if (buffer.size() < end) buffer.resize(end);
  return buffer.data() + offset;
}

// Hundredths of a currency amount, rounded to the nearest: the integer part of 0.29 x 100 would
// send 28, a fen low; a negative or non-finite amount has no BCD digits and is sent as 0.
long hundredths(double amount) {
  if (!std::isfinite(amount) || amount <= 0) return 0;
  return static_cast<long>(std::llround(amount * 100.0));
}

// Zero-fills the field and copies the text: 0; -1 for an empty text or one longer than the field.
template <size_t N>
int setFixedText(std::array<uint8_t, N>& field, std::string_view text) {
  if (text.empty() || text.size() > N) return -1;
  field.fill(0);
  std::memcpy(field.data(), text.data(), text.size());
  return 0;
}

// A text that is not hexadecimal, or longer than the 128-byte field, is refused rather than stored
// misread or cut: a DOL cut in the middle of an entry would ask the card for a wrong data list.
int setDol(Bytes& dol, std::string_view hex) {
  if (hex.empty() || hex.size() % 2 != 0 || hex.size() > 256) return -1;
  auto bytes = platform::crypto::hexDecode(hex);
  if (!bytes) return -1;
  dol = std::move(*bytes);
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// EmvParam

const std::array<uint8_t, 33> EmvParam::TransTypeTable = {
    0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0C, 0x01, 0x02, 0x21, 0x22, 0x23, 0x24,
    0x0A, 0x25, 0x26, 0x27, 0x01, 0x02, 0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x0A, 0x38, 0x27};

int EmvParam::setTransMode(TransMode v) {
  if (v == 0) return -1;
  mode_ = v;
  return 0;
}

int EmvParam::setTransType(TransType v) {
  // A type below 0 or above 32 is refused as well as 0: it has no entry in the table and would be
  // read before or past its end.
  if (v <= 0 || v > 32) return -1;
  type_ = v;
  return 0;
}

int EmvParam::setTransEmvSeq(TransEmvSeq v) {
  if (v == 0) return -1;
  seq_ = v;
  return 0;
}

int EmvParam::setTransReqAmt(TransReqAmt v) {
  if (v == 0) return -1;
  reqAmt_ = v;
  return 0;
}

int EmvParam::setRfTransId(RfTransId v) {
  if (v == 0) return -1;
  rfId_ = v;
  return 0;
}

int EmvParam::setTransOnlineResult(TransOnlineResult v) {
  if (v == 0) return -1;
  onlineResult_ = v;
  return 0;
}

int EmvParam::setAuthRespCode(const Bytes& buffer, int offset) {
  // Two bytes that are not in the buffer are refused instead of read past its end.
  if (offset < 0 || static_cast<size_t>(offset) + 2 > buffer.size()) return -1;
  authRespCode_ = {buffer[static_cast<size_t>(offset)], buffer[static_cast<size_t>(offset) + 1]};
  return 0;
}

int EmvParam::setRecvField55(const Bytes& buffer, int offset, int length) {
  // Checked against the bytes given, not the text up to a first zero byte: field 55 is binary TLV
  // data, whose zero bytes (in amounts, in lengths) would refuse a valid one.
  if (offset < 0 || length < 0 || length > kMaxField55 ||
      static_cast<size_t>(offset) + static_cast<size_t>(length) > buffer.size())
    return -1;
  field55_.assign(buffer.begin() + offset, buffer.begin() + offset + length);
  return 0;
}

void EmvParam::setPinParam(const uint8_t* bytes, int length) {
  // No bytes means length 0: the layout never announces PIN-parameter bytes it does not carry.
  if (!bytes || length <= 0)
    pinParam_.clear();
  else  // copied, not referenced: the caller's bytes may be gone before the record is sent
    pinParam_.assign(bytes, bytes + length);
}

int EmvParam::outEmvParam(Bytes& buffer, int offset) const {
  const int n = static_cast<int>(field55_.size());
  const int p = static_cast<int>(pinParam_.size());
  const int total = 34 + n + p;
  uint8_t* out = reserveAt(buffer, offset, total);
  out[0] = static_cast<uint8_t>(mode_);
  out[1] = TransTypeTable[static_cast<size_t>(type_)];
  out[2] = static_cast<uint8_t>(seq_);
  out[3] = static_cast<uint8_t>(reqAmt_);
  out[4] = static_cast<uint8_t>(rfId_);
  out[5] = forceOnline_ ? 1 : 0;
  out[6] = accountSel_ ? 1 : 0;
  ArqConverts::dec2Bcd(hundredths(cash_), out, 7, 6);
  ArqConverts::dec2Bcd(hundredths(otherAmount_), out, 13, 6);
  std::memcpy(out + 19, block7_.data(), block7_.size());
  std::memcpy(out + 26, authRespCode_.data(), 2);
  out[28] = static_cast<uint8_t>(onlineResult_);
  ArqConverts::dec2Bcd(n, out, 29, 2);
  if (n > 0) std::memcpy(out + 31, field55_.data(), static_cast<size_t>(n));
  out[31 + n] = static_cast<uint8_t>(pinAlgorithm_);
  ArqConverts::dec2Bcd(p, out, 32 + n, 2);
  if (p > 0) std::memcpy(out + 34 + n, pinParam_.data(), static_cast<size_t>(p));
  return total;
}

// ---------------------------------------------------------------------------------------------
// EmvConfig

int EmvConfig::setStatus(Status v) {
  if (v == 0) return -1;
  status_ = v;
  return 0;
}

int EmvConfig::setDefaultDdol(std::string_view hex) {
  return setDol(ddol_, hex);
}
int EmvConfig::setDefaultTdol(std::string_view hex) {
  return setDol(tdol_, hex);
}
int EmvConfig::setTerminalId(std::string_view text) {
  return setFixedText(terminalId_, text);
}
int EmvConfig::setMerchantId(std::string_view text) {
  return setFixedText(merchantId_, text);
}
int EmvConfig::setIfdSerialNum(std::string_view text) {
  if (text.empty()) return -1;
  ifdSerial_.fill(0);
  const std::string_view kept = text.substr(0, ifdSerial_.size());
  std::memcpy(ifdSerial_.data(), kept.data(), kept.size());
  return 0;
}

int EmvConfig::setMerchantName(std::string_view text) {
  if (text.empty()) return -1;
  size_t n = std::min<size_t>(text.size(), 20);
  // Cut at a character boundary: half a UTF-8 character would reach the reader as a wrong sign.
  while (n > 0 && n < text.size() && (static_cast<uint8_t>(text[n]) & 0xC0) == 0x80) --n;
  merchantName_ = std::string(text.substr(0, n));
  return 0;
}

int EmvConfig::outEmvConfig(Bytes& buffer, int offset) const {
  const int d = static_cast<int>(ddol_.size());
  const int t = static_cast<int>(tdol_.size());
  const int m = static_cast<int>(merchantName_.size());
  const int q = 19 + d + t;
  const int r = q + 32 + m;
  uint8_t* out = reserveAt(buffer, offset, r + 29);
  out[0] = status_ >= 0x30 && status_ <= 0x35 ? static_cast<uint8_t>(1u << (status_ - 0x30)) : 0;
  out[1] = ecIndicator_ ? 1 : 0;
  out[2] = smIndicator_ ? 1 : 0;
  ArqConverts::dec2Bcd(transRefConv_, out, 3, 4);
  out[7] = type_;
  ArqConverts::dec2Bcd(transCurrCode_, out, 8, 2);
  ArqConverts::dec2Bcd(transCurrExp_, out, 10, 1);
  ArqConverts::dec2Bcd(refCurrCode_, out, 11, 2);
  ArqConverts::dec2Bcd(refCurrExp_, out, 13, 1);
  ArqConverts::dec2Bcd(countryCode_, out, 14, 2);
  out[16] = statusCheck_ ? 1 : 0;
  out[17] = static_cast<uint8_t>(d);
  if (d > 0) std::memcpy(out + 18, ddol_.data(), static_cast<size_t>(d));
  out[18 + d] = static_cast<uint8_t>(t);
  if (t > 0) std::memcpy(out + 19 + d, tdol_.data(), static_cast<size_t>(t));
  ArqConverts::dec2Bcd(acqId_, out, q, 6);
  std::memcpy(out + q + 6, terminalId_.data(), 8);
  ArqConverts::dec2Bcd(merCategoryCode_, out, q + 14, 2);
  std::memcpy(out + q + 16, merchantId_.data(), 15);
  out[q + 31] = static_cast<uint8_t>(m);
  if (m > 0) std::memcpy(out + q + 32, merchantName_.data(), static_cast<size_t>(m));
  std::memcpy(out + r, ifdSerial_.data(), 8);
  std::memcpy(out + r + 8, block1_.data(), 7);
  std::memcpy(out + r + 15, block2_.data(), 3);
  std::memcpy(out + r + 18, block3_.data(), 5);
  std::memcpy(out + r + 23, block4_.data(), 4);
  out[r + 27] = static_cast<uint8_t>(posEntry_);
  out[r + 28] = static_cast<uint8_t>(fallbackPosEntry_);
  return r + 29;
}

// ---------------------------------------------------------------------------------------------
// PinInput_II

int PinInput_II::setLimitLen(int v) {
  if (v < 4 || v > 12) return -1;
  limitLen_ = static_cast<uint8_t>(v);
  return 0;
}

int PinInput_II::setPan(std::string_view pan) {
  if (pan.empty()) return 0;
  // Its length travels in one byte: a longer text is cut to 255 so the layout stays whole.
  pan_ = std::string(pan.substr(0, 255));
  return static_cast<int>(pan_.size());
}

int PinInput_II::outParam(Bytes& buffer, int offset) const {
  const int n = static_cast<int>(pan_.size());
  uint8_t* out = reserveAt(buffer, offset, 6 + n);
  out[0] = static_cast<uint8_t>(x_);
  out[1] = static_cast<uint8_t>(y_);
  out[2] = static_cast<uint8_t>(type_);
  out[3] = timeOutS_ > 255 ? 0xFF : static_cast<uint8_t>(timeOutS_);
  out[4] = limitLen_;
  out[5] = static_cast<uint8_t>(n);
  if (n > 0) std::memcpy(out + 6, pan_.data(), static_cast<size_t>(n));
  return 6 + n;
}

// ---------------------------------------------------------------------------------------------
// MagcCard

MagcCard::~MagcCard() {
  for (auto* track : {&track1_, &track2_, &track3_})
    if (*track) platform::crypto::wipe(**track);
  mainAccount_.fill(0);
}

int MagcCard::buildTransceiver(ArqTransceiver* trans) const {
  if (!trans) return 0;
  trans->appendParameter(readFlag_);
  trans->appendParameter(requestBlock_.data(), static_cast<int>(requestBlock_.size()));
  trans->appendParameterDec2Bcd(timeout_, 4);
  trans->appendParameter(requestA_);
  trans->appendParameterDec2Bcd(static_cast<long>(requestData_.size()), 2);
  trans->appendParameter(requestData_.data(), static_cast<int>(requestData_.size()));
  trans->appendParameter(requestB_);
  return 1;
}

int MagcCard::analyseTransceiver(ArqTransceiver* trans) {
  if (!trans) {
    Log::e(kMagcTag, "Bad argument. trans == NULL.");
    return -2;
  }
  uint8_t first = 0;
  if (trans->getFrameData(&first, 1, 0, 1) != 1) {
    Log::e(kMagcTag, "MagcRead need to call first and have 0 return.");
    return -1;
  }
  const int payload = trans->getFrameDataLen();
  // A payload shorter than the blocks it announces is refused: read anyway, they would lie past its end.
  if (payload < 19) {
    Log::e(kMagcTag, "Frame data length = %d", payload);
    return -1;
  }
  trans->getFrameData(mainAccount_.data(), 10, 1, 10);
  trans->getFrameData(expiry_.data(), 4, 11, 4);
  trans->getFrameData(serviceCode_.data(), 3, 15, 3);
  int at = 18;
  std::optional<Bytes> tracks[3];
  for (int k = 0; k < 3; ++k) {
    uint8_t len = 0;
    if (trans->getFrameData(&len, 1, at, 1) != 1) {
      Log::e(kMagcTag, "Frame data length = %d", payload);
      return -1;
    }
    ++at;
    if (len > 0) {
      Bytes block(len);
      if (trans->getFrameData(block.data(), len, at, len) != len) {
        Log::e(kMagcTag, "Frame data length = %d", payload);
        return -1;
      }
      tracks[k] = std::move(block);
      at += len;
    }
  }
  // The tracks of an earlier read are wiped as they are replaced, as at the record's end.
  for (auto* track : {&track1_, &track2_, &track3_})
    if (*track) platform::crypto::wipe(**track);
  track1_ = std::move(tracks[0]);
  track2_ = std::move(tracks[1]);
  track3_ = std::move(tracks[2]);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// EmvReturn

EmvReturn::~EmvReturn() {
  mPin_.fill(0);
}

int EmvReturn::inEmvReturn(const uint8_t* bytes, int n, int pos) {
  // A run too short for the layout it announces is refused (-1): read anyway, it would run past the
  // reply's end. Nothing is stored before the whole layout is known to fit.
  if (!bytes || pos < 0 || pos + 2 > n) return -1;
  const uint8_t* p = bytes + pos;
  if (p[0] != 0 || p[1] != 0) {
    mTransRet_ = -1;
    return 0;
  }
  const int avail = n - pos;
  if (avail < 14) return -1;  // refused: the results and flags would be read past the run's end
  const bool pin = p[13] != 0;
  int at = pin ? 22 : 14;
  if (avail < at + 2) return -1;  // refused: the PIN block or data length would be read past the end
  const int dataLen = static_cast<int>(ArqConverts::bcd2Dec(p, at, 2));
  // Data above the 512-byte area would overrun it; data past the run's end would be read from beyond it.
  if (dataLen > kMaxData || avail < at + 2 + dataLen) return -1;
  const long transRet = ArqConverts::bcd2Dec(p, 2, 4);
  const long result = ArqConverts::bcd2Dec(p, 6, 4);
  // Refused as malformed: above 8 digits (nibbles over 9) no return or result the reader writes.
  if (transRet > ArqConverts::kMaxEightDigits || result > ArqConverts::kMaxEightDigits) return -1;
  mTransRet_ = static_cast<int>(transRet) - 10000;
  mResult_ = static_cast<int>(result) - 10000;
  mAdviceReq_ = p[10] != 0;
  mForceAccept_ = p[11] != 0;
  mSignatureReq_ = p[12] != 0;
  mPinExist_ = pin;
  if (pin) std::memcpy(mPin_.data(), p + 14, 8);
  mIssSresLen_ = dataLen;
  if (dataLen > 0) std::memcpy(mIssSresRes_.data(), p + at + 2, static_cast<size_t>(dataLen));
  return at + 2 + dataLen;
}

}  // namespace lumo::zf200
