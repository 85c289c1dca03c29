/*
 * Runs request and reply exchanges with the reader over a transport that is set from outside. A
 * command method has PosCmd build its frame, writes it through the delegate, blocks for the reply
 * and has getRsp turn the raw result into an Rsp. Callers then get the whole Rsp, its status
 * alone, or its content alone. The delegate pointer is the only state, so it must be set before a
 * command can reach the reader. Commands answered twice go through twoReplies, which reads the
 * second frame only after a successful first one.
 */
#include "readers/r70/TransClient.h"

#include "readers/r70/PosCmd.h"

namespace lumo::r70 {

BtRsp TransClient::transmitData_force(const Bytes& frame, bool force) {
  return transmitData_wait_force(frame, BlueToothSDK::kDefaultWindowMs, force);
}

BtRsp TransClient::transmitData_wait_force(const Bytes& frame, int waitMs, bool force) {
  BtRsp rsp;
  if (!delegate_) return rsp;
  int written = delegate_->writeData_force(frame, force);
  // 4 is the one write result that lets the read start. Any other value is handed on unchanged as
  // the status, so getRsp translates write and read failures with one table: a 2 from either step
  // ends as Rsp status 3.
  if (written != 4) {
    rsp.status = written;
    return rsp;
  }
  return delegate_->readDataWait_withTimeOut(waitMs, kReplyTimeoutSeconds);
}

Rsp TransClient::getRsp(const BtRsp& bt) {
  Rsp rsp;
  switch (bt.status) {
    case 0: rsp.status = 8; return rsp;
    case 2: rsp.status = 3; return rsp;
    case 3: rsp.status = 4; return rsp;
    case 5: rsp.status = 1; return rsp;
    case 6: rsp.status = 2; return rsp;
    default: break;
  }
  // Transport statuses not listed above are judged by their data. An empty body ends here with
  // status 5, which also guarantees that header[0] exists below.
  Bytes body = Crypto::GetRecvBytes(bt.rawData);
  if (body.empty()) {
    rsp.status = 5;
    return rsp;
  }
  size_t headerLen = std::min<size_t>(2, body.size());
  rsp.header.assign(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(headerLen));
  if (body.size() > 2) rsp.content.assign(body.begin() + 2, body.end());
  // Header and content must be copied out before this. The status is then taken from rsp.header,
  // as body no longer holds the reply.
  wipe(body);
  // Only the first byte decides: body 00 00 12 34 gives status 0 with content 12 34, a first byte
  // of FE gives 7, and one of 01 gives 6.
  rsp.status = rsp.header[0] == 0x00 ? 0 : rsp.header[0] == 0xFE ? 7 : 6;
  return rsp;
}

Rsp TransClient::twoReplies(const Bytes& frame, int secondWindowMs, const std::function<bool()>& stillWanted) {
  if (!delegate_) return getRsp(BtRsp{});
  const int written = delegate_->writeData_force(frame, false);
  BtRsp firstRaw;
  firstRaw.status = written;
  if (written == 4)
    firstRaw = delegate_->readFirstOfTwoReplies(BlueToothSDK::kDefaultWindowMs, kReplyTimeoutSeconds);
  Rsp first = getRsp(firstRaw);
  // The delegate is tested again because the first read can block for a long time, and the second
  // read needs it.
  if (first.status != 0 || !delegate_) return first;
  // An empty stillWanted means no question is asked; calling an empty std::function would throw.
  // When the wait is no longer wanted, the caller gets the acknowledgement with status 0, so
  // status alone does not prove a card event.
  if (stillWanted && !stillWanted()) return first;
  return getRsp(delegate_->readDataWait_withTimeOut(secondWindowMs, kReplyTimeoutSeconds));
}

int TransClient::SetWorkKey(const Bytes& key) { return transmit(PosCmd::buildSetWorkKeyCmd(key)).status == 0 ? 0 : 1; }
// With contentOf an empty result can mean a failed exchange or a successful reply without content;
// the caller cannot tell which.
Bytes TransClient::QueryMPosVersion() { return contentOf(transmit(PosCmd::buildQueryR70VersionCmd())); }
Bytes TransClient::GetMasterKey() { return contentOf(transmit(PosCmd::buildGetMasterKeyCmd())); }
Bytes TransClient::SetMasterKey() { return contentOf(transmit(PosCmd::buildSetMasterKeyCmd())); }
int TransClient::SetR70IntoUpgrateMode(uint8_t mode) { return transmit(PosCmd::buildSwitchUpdateModeCmd(mode)).status; }
Rsp TransClient::SetMagsReaderStateOn(const std::function<bool()>& stillWanted) {
  return twoReplies(PosCmd::buildSetPlaintextMagsStateCmd(1), BlueToothSDK::kDefaultWindowMs, stillWanted);
}
// Passes force as true to the transport's write, as SetCaptureOff and
// CancelConfirmAmtAndGetPlainPinEx do; the other commands here pass false.
int TransClient::SetMagsReaderStateOff() { return transmit_force(PosCmd::buildSetPlaintextMagsStateCmd(0), true).status; }
Rsp TransClient::SetEncyptMagsReaderStateOn() { return twoReplies(PosCmd::buildSetEncryptMagsStateCmd(1), kLongWindowMs); }
int TransClient::SetEncyptMagsReaderStateOff() { return transmit(PosCmd::buildSetEncryptMagsStateCmd(0)).status; }
int TransClient::GetSwipeCardState() { return transmit(PosCmd::buildGetSwipeStatusCmd()).status; }
int TransClient::GetCardInsertState() { return transmit(PosCmd::buildGetCardInsertStatusCmd()).status; }
int TransClient::SetICCardReaderPowerOn() { return transmit(PosCmd::buildICPowerStateCmd(1)).status; }
int TransClient::SetICCardReaderPowerOff() { return transmit(PosCmd::buildICPowerStateCmd(0)).status; }
Bytes TransClient::TransmitApdu(const Bytes& apdu) { return contentOf(transmit(PosCmd::buildTransmitApduCmd(apdu))); }
int TransClient::SetCaptureOff() { return transmit_force(PosCmd::buildCaptureCancelCmd(), true).status; }
// The first builder argument selects the entry: 1 here, then 2 amount, 3 phone number, 4 CVV2.
// This one returns the full Rsp, so a cancel at the reader (7) stays distinct from a failure (6).
Rsp TransClient::GetInputPwd(uint8_t length) {
  return transmit(PosCmd::buildCaptureDataCmd(1, length));
}
Bytes TransClient::GetInputAmount(uint8_t length) {
  return contentOf(transmit(PosCmd::buildCaptureDataCmd(2, length)));
}
Bytes TransClient::GetInputPhoneNo(uint8_t length) {
  return contentOf(transmit(PosCmd::buildCaptureDataCmd(3, length)));
}
Bytes TransClient::GetInputCVV2(uint8_t length) {
  return contentOf(transmit(PosCmd::buildCaptureDataCmd(4, length)));
}
Bytes TransClient::GetEncryptTrackData() { return contentOf(transmit(PosCmd::buildGetEncryptTrackDataCmd())); }
// The three inject methods differ only in the key number given to the builder: 1 PIN, 2 MAC, 3
// DES.
int TransClient::InjectPinKey(const Bytes& key) {
  return transmit(PosCmd::buildInjectWkCmd(1, key)).status;
}
int TransClient::InjectMacKey(const Bytes& key) {
  return transmit(PosCmd::buildInjectWkCmd(2, key)).status;
}
int TransClient::InjectDesKey(const Bytes& key) {
  return transmit(PosCmd::buildInjectWkCmd(3, key)).status;
}
Bytes TransClient::GetPinBlock(uint8_t value) { return contentOf(transmit(PosCmd::buildGetPinBlockCmd(value))); }
Rsp TransClient::ConfirmAmtAndGetPlainPinEx(int32_t amount) {
  return transmit(PosCmd::buildPassAmtAndGetPlaintextPinCmd(amount));
}
int TransClient::CancelConfirmAmtAndGetPlainPinEx() {
  return transmit_force(PosCmd::buildCancelPassAmtAndGetPlaintextPinCmd(), true).status;
}
Bytes TransClient::ConfirmAmtAndGetPinblock(int32_t value) {
  return contentOf(transmit(PosCmd::buildPassAmtAndGetEncryptPinBlockCmd(value)));
}
int TransClient::GetKeyCode() { return transmit(PosCmd::buildGetKeyCodeCmd()).status; }
Rsp TransClient::GetICCDE55Data(const std::string& serial) {
  return transmit_wait(PosCmd::buildGetDE55DataCmd(serial), kLongWindowMs);
}
Bytes TransClient::GetPinBlockEx() { return contentOf(transmit(PosCmd::buildGetPinBlockExCmd())); }
Rsp TransClient::GetField23PanseqNo() { return transmit(PosCmd::buildGetField23PanSeqNoCmd()); }
Bytes TransClient::GetReversalData() { return contentOf(transmit(PosCmd::buildGetReversalDataCmd())); }
Bytes TransClient::FinishTransaction(const std::string& authData, const std::string& authCode,
                                     const std::string& rspCode, const std::string& issuerScript,
                                     const std::string& emvResult, const std::string& reverFlag) {
  return contentOf(
      transmit(PosCmd::buildFinishTransactionCmd(authData, authCode, rspCode, issuerScript, emvResult, reverFlag)));
}
Rsp TransClient::GetTrack2Data() { return transmit(PosCmd::buildGetTrack2Cmd()); }
Rsp TransClient::SetPassVisualPin(const std::string& pin) {
  Bytes data(pin.begin(), pin.end());
  Rsp rsp = transmit(PosCmd::buildSetPassVisualPinCmd(data));
  // Cleared only after the exchange, since the frame is built from it; the reply is held in rsp so
  // that this runs before returning.
  wipe(data);
  return rsp;
}
Rsp TransClient::SetPassAmount(int32_t amount) {
  // The amount travels as plain decimal text without padding or separator: 1250 becomes the four
  // bytes 31 32 35 30.
  std::string text = std::to_string(amount);
  return transmit(PosCmd::buildSetPassAmtCmd(Bytes(text.begin(), text.end())));
}
Bytes TransClient::GetCpuID() { return contentOf(transmit(PosCmd::buildGetCpuIdCmd())); }

}  // namespace lumo::r70
