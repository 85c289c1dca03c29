#pragma once
// The records of the reader's larger commands: the request of a chip-card transaction step
// (EmvParam), the terminal's EMV configuration (EmvConfig), a PIN entry on the reader's keypad
// (PinInput_II), a magnetic-stripe read (MagcCard, request and result), the result of a
// transaction step (EmvReturn) and a four-line dialog for the reader's display
// (MposDialogContent). Numbers in the layouts are packed BCD, most significant pair first.
//
// The serialisers write their layout into `buffer` at `offset`, growing it as needed, and return
// the layout's length.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "readers/zf200/arq/ArqTransceiver.h"

namespace lumo::zf200 {

using TransMode = int;
using TransRes = int;  // outcome the caller reports when it stops the kernel
using TransType = int;
using TransEmvSeq = int;
using TransReqAmt = int;
using RfTransId = int;
using TransOnlineResult = int;
using Status = int;

class EmvParam {
 public:
  static constexpr int kMaxField55 = 512;
  // The wire code of each transaction type 0 to 32.
  static const std::array<uint8_t, 33> TransTypeTable;

  // The setters that refuse 0 (or a type above 32) return -1 and keep the previous value.
  int setTransMode(TransMode v);
  int setTransType(TransType v);
  int setTransEmvSeq(TransEmvSeq v);
  int setTransReqAmt(TransReqAmt v);
  int setRfTransId(RfTransId v);
  int setTransOnlineResult(TransOnlineResult v);
  void setForceOnline(bool v) { forceOnline_ = v; }
  void setAccounSel(bool v) { accountSel_ = v; }
  // Currency units; sent as hundredths rounded to the nearest (0.29 is 29).
  void setCash(double v) { cash_ = v; }
  // Copies the 2 bytes at buffer + offset; -1 when they are not there.
  int setAuthRespCode(const Bytes& buffer, int offset);
  // Copies `length` bytes from buffer + offset (field 55 holds 00 bytes); -1 when they are not all
  // in `buffer` or length is above 512.
  int setRecvField55(const Bytes& buffer, int offset, int length);
  void setPinAlgorithm(int v) { pinAlgorithm_ = v; }
  // Keeps a copy of the bytes: a kept reference to the caller's bytes would dangle once they are
  // gone before the record is sent.
  void setPinParam(const uint8_t* bytes, int length);

  int outEmvParam(Bytes& buffer, int offset) const;

 private:
  TransMode mode_ = 0;
  TransType type_ = 0;
  TransEmvSeq seq_ = 8;
  TransReqAmt reqAmt_ = 0;
  RfTransId rfId_ = 0;
  bool forceOnline_ = false;
  bool accountSel_ = false;
  double cash_ = 0.0;
  double otherAmount_ = 0.0;
  std::array<uint8_t, 7> block7_{};
  std::array<uint8_t, 2> authRespCode_{};
  TransOnlineResult onlineResult_ = 0;
  Bytes field55_;
  int pinAlgorithm_ = 0;
  Bytes pinParam_;
};

class EmvConfig {
 public:
  // String setters return 0, or -1 when they refuse (the field is then unchanged).
  int setStatus(Status v);
  void setEcIndicator(bool v) { ecIndicator_ = v; }
  void setSmIndicator(bool v) { smIndicator_ = v; }
  void setTransRefConv(long v) { transRefConv_ = v; }
  void setType(uint8_t v) { type_ = v; }
  void setTransCurrCode(int v) { transCurrCode_ = v; }
  void setTransCurrExp(int v) { transCurrExp_ = v; }
  void setTransRefCurrCode(int v) { refCurrCode_ = v; }
  void setTransRefCurrExp(int v) { refCurrExp_ = v; }
  void setTermCountryCode(int v) { countryCode_ = v; }
  void setStatusCheck(bool v) { statusCheck_ = v; }
  // Hexadecimal text of even length, at most 256 characters; the bytes it writes are stored.
  int setDefaultDdol(std::string_view hex);
  int setDefaultTdol(std::string_view hex);
  void setAcqId(long v) { acqId_ = v; }
  int setTerminalId(std::string_view text);
  void setMerCategoryCode(int v) { merCategoryCode_ = v; }
  int setMerchantId(std::string_view text);
  // The first 20 bytes of the text (to a whole character), and the first 8; only empty is refused.
  int setMerchantName(std::string_view text);
  int setIfdSerialNum(std::string_view text);
  void setPosEntry(int v) { posEntry_ = v; }
  void setFallbackPosentry(int v) { fallbackPosEntry_ = v; }

  int outEmvConfig(Bytes& buffer, int offset) const;

 private:
  Status status_ = 0x30;
  bool ecIndicator_ = true;
  bool smIndicator_ = true;
  long transRefConv_ = 0;
  uint8_t type_ = 0x22;
  int transCurrCode_ = 156;
  int transCurrExp_ = 2;
  int refCurrCode_ = 156;
  int refCurrExp_ = 2;
  int countryCode_ = 156;
  bool statusCheck_ = true;
  Bytes ddol_;
  Bytes tdol_;
  long acqId_ = 0;
  std::array<uint8_t, 8> terminalId_{};
  int merCategoryCode_ = 0;
  std::array<uint8_t, 15> merchantId_{};
  std::string merchantName_;
  std::array<uint8_t, 8> ifdSerial_{};
  std::array<uint8_t, 7> block1_{};
  std::array<uint8_t, 3> block2_{};
  std::array<uint8_t, 5> block3_{};
  std::array<uint8_t, 4> block4_{};
  int posEntry_ = 5;
  int fallbackPosEntry_ = 0x80;
};

class PinInput_II {
 public:
  void setX(int v) { x_ = v; }
  void setY(int v) { y_ = v; }
  void setType(int v) { type_ = v; }
  void setTimeOutS(int v) { timeOutS_ = v; }
  int getTimeOutS() const { return timeOutS_; }
  // 4 to 12: 0; anything else -1, unchanged.
  int setLimitLen(int v);
  // An empty text is ignored (0); else the text's length.
  int setPan(std::string_view pan);

  int outParam(Bytes& buffer, int offset) const;

 private:
  int x_ = 0;
  int y_ = 0;
  int type_ = 0;
  int timeOutS_ = 60;
  uint8_t limitLen_ = 12;
  std::string pan_;
};

class MagcCard {
 public:
  MagcCard() = default;
  // Wipes the account and tracks: card data does not stay behind in freed memory.
  ~MagcCard();
  // Not copied, so that no second copy of the card data outlives the wiped one.
  MagcCard(const MagcCard&) = delete;
  MagcCard& operator=(const MagcCard&) = delete;

  void setReadFlag(int v) { readFlag_ = static_cast<uint8_t>(v); }
  // 0 or less becomes 5000.
  void setTimeout(int ms) { timeout_ = ms > 0 ? ms : 5000; }
  int getTimeout() const { return timeout_; }

  const std::array<uint8_t, 10>& getMainAccount() const { return mainAccount_; }
  const std::array<uint8_t, 4>& getExpireDate() const { return expiry_; }
  const std::array<uint8_t, 3>& getSvr() const { return serviceCode_; }
  const std::optional<Bytes>& getTrack2Data() const { return track2_; }
  const std::optional<Bytes>& getTrack3Data() const { return track3_; }

  // Appends the request to the transceiver's parameters: 1, or 0 without a transceiver.
  int buildTransceiver(ArqTransceiver* trans) const;
  // Reads the result from the reply payload: 0; -2 without a transceiver; -1 without a reply or
  // when the payload is shorter than its length bytes announce.
  int analyseTransceiver(ArqTransceiver* trans);

 private:
  uint8_t readFlag_ = 7;
  std::array<uint8_t, 10> requestBlock_{};
  int timeout_ = 5000;
  uint8_t requestA_ = 0;
  Bytes requestData_;
  uint8_t requestB_ = 0;
  std::array<uint8_t, 10> mainAccount_{};
  std::array<uint8_t, 4> expiry_{};
  std::array<uint8_t, 3> serviceCode_{};
  std::optional<Bytes> track1_;
  std::optional<Bytes> track2_;
  std::optional<Bytes> track3_;
};

class EmvReturn {
 public:
  static constexpr int kMaxData = 512;
  EmvReturn() = default;
  ~EmvReturn();

  int getTransRet() const { return mTransRet_; }
  int getResult() const { return mResult_; }
  // The reply's three indicators, stored as the reader sends them; nothing here acts on them.
  bool isAdviceReq() const { return mAdviceReq_; }
  bool isForceAccept() const { return mForceAccept_; }
  bool isSignatureReq() const { return mSignatureReq_; }
  bool isPinExist() const { return mPinExist_; }
  const uint8_t* getPin() const { return mPin_.data(); }
  // The trailing EMV data of the reply.
  int getDataLen() const { return mIssSresLen_; }
  const uint8_t* getData() const { return mIssSresRes_.data(); }

  // Parses the reply layout at `pos` of the n bytes: the bytes consumed (0 when the status is not
  // 0 0, with transaction return -1); -1 when the layout runs past the bytes, its data is longer
  // than 512 bytes or its return or result reads above 8 digits (the record is then unchanged).
  int inEmvReturn(const uint8_t* bytes, int n, int pos);

 private:
  int mTransRet_ = 0;
  int mResult_ = -1;
  bool mAdviceReq_ = false;
  bool mForceAccept_ = false;
  bool mSignatureReq_ = false;
  bool mPinExist_ = false;
  std::array<uint8_t, 8> mPin_{};
  int mIssSresLen_ = 0;
  std::array<uint8_t, kMaxData> mIssSresRes_{};
};

// A dialog of four lines (title and three lines), each a flag and a text (nullopt: no text).
class MposDialogContent {
 public:
  void setTitle(int x, std::optional<std::string> text) { titleX_ = x, title_ = std::move(text); }
  void setLine1(int x, std::optional<std::string> text) { line1X_ = x, line1_ = std::move(text); }
  void setLine2(int x, std::optional<std::string> text) { line2X_ = x, line2_ = std::move(text); }
  void setLine3(int x, std::optional<std::string> text) { line3X_ = x, line3_ = std::move(text); }

  int titleX() const { return titleX_; }
  const std::optional<std::string>& title() const { return title_; }
  int line1X() const { return line1X_; }
  const std::optional<std::string>& line1() const { return line1_; }
  int line2X() const { return line2X_; }
  const std::optional<std::string>& line2() const { return line2_; }
  int line3X() const { return line3X_; }
  const std::optional<std::string>& line3() const { return line3_; }

 private:
  int titleX_ = 0;
  std::optional<std::string> title_;
  int line1X_ = 0;
  std::optional<std::string> line1_;
  int line2X_ = 0;
  std::optional<std::string> line2_;
  int line3X_ = 0;
  std::optional<std::string> line3_;
};

}  // namespace lumo::zf200
