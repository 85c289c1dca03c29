#pragma once
// Builds the exact byte frame a reader expects for one command, in the frame format of the
// engine's client code, and holds the client profile (audio and transport settings) of that code.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Value.h"

namespace lumo::rivar {

class GA_CommandFormatBuilder {
 public:
  using Bytes = std::vector<uint8_t>;
  using Value = platform::Value;

  // ---- fields ----
  int clientCode() const { return clientCode_; }
  void setClientCode(int v) { clientCode_ = v; }
  int audioCallbackCode() const { return audioCallbackCode_; }
  void setAudioCallbackCode(int v) { audioCallbackCode_ = v; }
  double outputFrequency() const { return outputFrequency_; }
  void setOutputFrequency(double v) { outputFrequency_ = v; }
  double inputFrequency() const { return inputFrequency_; }
  void setInputFrequency(double v) { inputFrequency_ = v; }
  double audioVolume() const { return audioVolume_; }
  void setAudioVolume(double v) { audioVolume_ = v; }
  double signalPlayingTime() const { return signalPlayingTime_; }
  void setSignalPlayingTime(double v) { signalPlayingTime_ = v; }
  const std::string& Debug_SendHexString() const { return debugSendHexString_; }
  void setDebug_SendHexString(std::string v) { debugSendHexString_ = std::move(v); }
  bool isHideSystemVolumePopup() const { return isHideSystemVolumePopup_; }
  void setIsHideSystemVolumePopup(bool v) { isHideSystemVolumePopup_ = v; }
  bool isEnableCommandHistory() const { return isEnableCommandHistory_; }
  void setIsEnableCommandHistory(bool v) { isEnableCommandHistory_ = v; }
  bool isEnableAudio() const { return isEnableAudio_; }
  void setIsEnableAudio(bool v) { isEnableAudio_ = v; }
  bool isEnableBTv2() const { return isEnableBTv2_; }
  void setIsEnableBTv2(bool v) { isEnableBTv2_ = v; }
  bool isEnableBTv4() const { return isEnableBTv4_; }
  void setIsEnableBTv4(bool v) { isEnableBTv4_ = v; }
  int subProtocolVersion() const { return subProtocolVersion_; }
  void setSubProtocolVersion(int v) { subProtocolVersion_ = v; }

  // Loads the client profile of clientCode() (codes 2 and above 13 change nothing).
  void setDefaultSettingByClientCode();

  // ---- dispatcher: the frame of clientCode(), or nullopt when the code has no format ----
  std::optional<Bytes> getWholeCommandData_isResend_dataOut_isRequirePreamble_isRequireDummy_commandFormat(
      uint8_t cmdId, bool isResend, const Bytes& dataOut, bool isRequirePreamble, bool isRequireDummy,
      int commandFormat);
  std::optional<Bytes> getWholeCommandData_isResend_dataOut_isRequirePreamble_isRequireDummy(
      uint8_t cmdId, bool isResend, const Bytes& dataOut, bool isRequirePreamble, bool isRequireDummy);
  std::optional<Bytes> getWholeCommandData_isResend_dataOut(uint8_t cmdId, bool isResend,
                                                            const Bytes& dataOut);

  // ---- the formats ----
  Bytes getWholeCommandData_C01(uint8_t cmdId, const Bytes& dataOut);
  Bytes getWholeCommandData_C03(uint8_t cmdId, bool isResend, const Bytes& dataOut);
  Bytes getWholeCommandData_C04(uint8_t cmdId, bool isResend, const Bytes& dataOut);
  Bytes getWholeCommandData_C05(uint8_t cmdId, bool isResend, const Bytes& dataOut, int numOfPreamble,
                                int numOfDummy, int commandFormat);
  Bytes getWholeCommandData_C06(uint8_t cmdId, bool isResend, const Bytes& dataOut);
  Bytes getWholeCommandData_C07(uint8_t cmdId, bool isResend, const Bytes& dataOut);
  Bytes getWholeCommandData_C08(uint8_t cmdId, bool isResend, const Bytes& dataOut, int numOfPreamble,
                                int numOfDummy);
  Bytes getWholeCommandData_C09(uint8_t cmdId, bool isResend, const Bytes& dataOut, int numOfPreamble,
                                int numOfDummy);
  Bytes getWholeCommandData_C10(uint8_t cmdId, bool isResend, const Bytes& dataOut, int numOfPreamble,
                                int numOfDummy);
  Bytes getWholeCommandData_RUzovedGenericCommand(uint8_t cmdId, const Bytes& cmdSetID, const Bytes& dataOut);

  // Channel data of a channel send record (single command, or empty), encrypted under the
  // channel key when "isRequireChannelEncryption" is set. Channel data that is not whole cipher
  // blocks is completed with zero bytes before encryption (its own length field delimits it).
  Bytes getChannelData_C11(const Value& record);
  // The C11 frame of a channel send record, or the C05 frame for "apiCommandID" "50".
  Bytes getWholeCommandData_C11(const Value& record);

  void updataSignalPlayingTime(int frameLength);
  static bool isRequireAppendEscapeChar(uint8_t b);

 private:
  Bytes singleCommandChannelData(const Value& record) const;

  int clientCode_ = 0;
  int audioCallbackCode_ = 0;
  double outputFrequency_ = 0.0;
  double inputFrequency_ = 0.0;
  double audioVolume_ = 1.0;
  double signalPlayingTime_ = 0.0;
  std::string debugSendHexString_;
  bool isHideSystemVolumePopup_ = true;
  bool isEnableCommandHistory_ = false;
  bool isEnableAudio_ = false;
  bool isEnableBTv2_ = false;
  bool isEnableBTv4_ = false;
  int subProtocolVersion_ = 0;
};

}  // namespace lumo::rivar
