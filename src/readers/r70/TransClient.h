#pragma once
// One command exchange at a time with the R70: build the frame, write it through the transport,
// read one reply frame and decode it into an Rsp.
//
// Threads: every operation blocks its caller until the reply is read or the time-out passes
// (60 s; twice that for the two-reply commands). No state besides the transport.
#include <cstdint>
#include <functional>
#include <string>

#include "readers/r70/BlueToothSDK.h"

namespace lumo::r70 {

struct Rsp {
  // 0 done, 1 not sent, 2 busy with an earlier exchange, 3 no reply in time, 4 another read
  // waits, 5 reply failed a frame check, 6 the reader reported a failure, 7 cancelled at the
  // reader, 8 not connected.
  int32_t status = 0;
  Bytes header;   // the first two bytes of the reply body (fewer when it is shorter)
  Bytes content;  // the rest; empty when the body has two bytes or fewer
};

class TransClient {
 public:
  static constexpr int kReplyTimeoutSeconds = 60;
  static constexpr int kLongWindowMs = 500;

  void setDelegate(TransDelegate* delegate) { delegate_ = delegate; }
  TransDelegate* delegate() const { return delegate_; }

  BtRsp transmitData_force(const Bytes& frame, bool force);
  BtRsp transmitData_wait_force(const Bytes& frame, int waitMs, bool force);
  BtRsp transmitData(const Bytes& frame) { return transmitData_force(frame, false); }
  BtRsp transmitData_wait(const Bytes& frame, int waitMs) { return transmitData_wait_force(frame, waitMs, false); }
  static Rsp getRsp(const BtRsp& rsp);
  Rsp transmit(const Bytes& frame) { return getRsp(transmitData_force(frame, false)); }
  Rsp transmit_force(const Bytes& frame, bool force) { return getRsp(transmitData_force(frame, force)); }
  Rsp transmit_wait(const Bytes& frame, int waitMs) { return getRsp(transmitData_wait_force(frame, waitMs, false)); }
  Rsp transmit_wait_force(const Bytes& frame, int waitMs, bool force) {
    return getRsp(transmitData_wait_force(frame, waitMs, force));
  }

  // Commands. "Content" results are empty when the status is not 0 or the reply has none.
  int SetWorkKey(const Bytes& key);  // 0 done, 1 any failure
  Bytes QueryMPosVersion();
  Bytes GetMasterKey();
  Bytes SetMasterKey();
  int SetR70IntoUpgrateMode(uint8_t mode);
  // The acknowledgement, then the card event. `stillWanted` is asked between the two: a wait that
  // was cancelled meanwhile returns the acknowledgement without waiting for a card (else it would
  // hold the link up to 60 s and the next command would be refused as busy).
  Rsp SetMagsReaderStateOn(const std::function<bool()>& stillWanted = {});
  int SetMagsReaderStateOff();
  Rsp SetEncyptMagsReaderStateOn();
  int SetEncyptMagsReaderStateOff();
  int GetSwipeCardState();
  int GetCardInsertState();
  int SetICCardReaderPowerOn();
  int SetICCardReaderPowerOff();
  Bytes TransmitApdu(const Bytes& apdu);
  int SetCaptureOff();
  Rsp GetInputPwd(uint8_t length);
  Bytes GetInputAmount(uint8_t length);
  Bytes GetInputPhoneNo(uint8_t length);
  Bytes GetInputCVV2(uint8_t length);
  Bytes GetEncryptTrackData();
  int InjectPinKey(const Bytes& key);
  int InjectMacKey(const Bytes& key);
  int InjectDesKey(const Bytes& key);
  Bytes GetPinBlock(uint8_t value);
  Rsp ConfirmAmtAndGetPlainPinEx(int32_t amount);
  int CancelConfirmAmtAndGetPlainPinEx();
  Bytes ConfirmAmtAndGetPinblock(int32_t value);
  int GetKeyCode();
  Rsp GetICCDE55Data(const std::string& serial);
  Bytes GetPinBlockEx();
  Rsp GetField23PanseqNo();
  Bytes GetReversalData();
  Bytes FinishTransaction(const std::string& authData, const std::string& authCode, const std::string& rspCode,
                          const std::string& issuerScript, const std::string& emvResult, const std::string& reverFlag);
  Rsp GetTrack2Data();
  Rsp SetPassVisualPin(const std::string& pin);
  Rsp SetPassAmount(int32_t amount);
  Bytes GetCpuID();

 private:
  Rsp twoReplies(const Bytes& frame, int secondWindowMs, const std::function<bool()>& stillWanted = {});
  static Bytes contentOf(const Rsp& rsp) { return rsp.status == 0 ? rsp.content : Bytes{}; }

  TransDelegate* delegate_ = nullptr;  // not owned: the transport outlives the client
};

}  // namespace lumo::r70
