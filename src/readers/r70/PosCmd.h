#pragma once
// The R70's commands: each builder lays out one command body and returns it already wrapped as a
// link frame (Crypto::GetSendBytes). A body that cannot be sent (a C3 text over 98 bytes, a C7
// body over 100 bytes, any body over 501 bytes) gives an empty frame: nothing is written.
#include <cstdint>
#include <string>

#include "readers/r70/Crypto.h"

namespace lumo::r70 {

class PosCmd {
 public:
  static constexpr size_t kMaxDE55Text = 98;
  static constexpr size_t kMaxFinishBody = 100;

  static Bytes buildSetWorkKeyCmd(const Bytes& key);
  static Bytes buildGetMasterKeyCmd();
  static Bytes buildSetMasterKeyCmd();
  static Bytes buildQueryR70VersionCmd();
  static Bytes buildSwitchUpdateModeCmd(uint8_t mode);
  static Bytes buildSetPlaintextMagsStateCmd(uint8_t state);
  static Bytes buildSetEncryptMagsStateCmd(uint8_t state);
  static Bytes buildGetSwipeStatusCmd();
  static Bytes buildGetCardInsertStatusCmd();
  static Bytes buildICPowerStateCmd(uint8_t state);
  static Bytes buildTransmitApduCmd(const Bytes& apdu);
  static Bytes buildCaptureCancelCmd();
  static Bytes buildCaptureDataCmd(uint8_t kind, uint8_t length);
  static Bytes buildGetEncryptTrackDataCmd();
  static Bytes buildInjectWkCmd(uint8_t keyKind, const Bytes& key);
  static Bytes buildGetPinBlockCmd(uint8_t value);
  static Bytes buildCancelPassAmtAndGetPlaintextPinCmd();
  static Bytes buildPassAmtAndGetPlaintextPinCmd(int32_t amount);
  static Bytes buildPassAmtAndGetEncryptPinBlockCmd(int32_t value);
  static Bytes buildGetKeyCodeCmd();
  static Bytes buildGetDE55DataCmd(const std::string& text);
  static Bytes buildGetPinBlockExCmd();
  static Bytes buildGetPinBlockMagCmd();
  static Bytes buildGetField23PanSeqNoCmd();
  static Bytes buildGetReversalDataCmd();
  static Bytes buildFinishTransactionCmd(const std::string& authData, const std::string& authCode,
                                         const std::string& rspCode, const std::string& issuerScript,
                                         const std::string& emvResult, const std::string& reverFlag);
  static Bytes buildGetTrack2Cmd();
  static Bytes buildSetPassAmtCmd(const Bytes& data);
  static Bytes buildSetPassVisualPinCmd(const Bytes& data);
  static Bytes buildGetCpuIdCmd();

  // The unframed bodies (what the builders above wrap); empty when the body cannot be sent.
  static Bytes setWorkKeyBody(const Bytes& key, const std::string& dateTime14);
  static Bytes passAmtBody(int32_t amount);
  static Bytes de55Body(const std::string& text);
  static Bytes finishBody(const std::string& authData, const std::string& authCode, const std::string& rspCode,
                          const std::string& issuerScript, const std::string& emvResult,
                          const std::string& reverFlag);
  // The device clock's local date and time as "yyyyMMddHHmmss".
  static std::string localDateTime14();
};

}  // namespace lumo::r70
