#pragma once
// Checks a reply received from a reader against the frame format of the current client code,
// extracts the command ID and payload and announces the outcome as a validation state:
//   0 nothing decided, 1 passed, 2 checksum error, 3 length error, 4 format error,
//   5 (C11 only) channel receive record ready in commandDataResultDict().
// No reply is ever read beyond the bytes that arrived.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Value.h"

namespace lumo::rivar {

class GA_ValidateSignalResult {
 public:
  using Bytes = std::vector<uint8_t>;
  using Value = platform::Value;
  // Called synchronously, on the validating thread, each time a state is announced.
  using Observer = std::function<void(int state)>;

  enum State {
    kNone = 0,
    kPassed = 1,
    kChecksumError = 2,
    kLengthError = 3,
    kFormatError = 4,
    kChannelRecord = 5
  };

  // The longest classic-radio reply gathered from pieces: 02, ID, a byte, a 16-bit length, that
  // many bytes, a check byte and one more (a reply is complete only past length + 6 bytes).
  static constexpr size_t kMaxBTv2Reply = 5 + 0xFFFF + 2;

  GA_ValidateSignalResult();
  ~GA_ValidateSignalResult();
  GA_ValidateSignalResult(const GA_ValidateSignalResult&) = delete;
  GA_ValidateSignalResult& operator=(const GA_ValidateSignalResult&) = delete;

  void setObserver(Observer observer) { observer_ = std::move(observer); }
  // Every state stored through TriggerKvo_ValidateFinished is announced to the observer.
  static bool automaticallyNotifiesObserversForKey(const std::string&) { return true; }

  // ---- validation rules (count = bytes received; extra bytes in byteResult are ignored) ----
  void validateSignalResult_C01(int count, const Bytes& byteResult);
  void validateSignalResult_C03(int count, const Bytes& byteResult);
  void validateSignalResult_C04(int count, const Bytes& byteResult);
  void validateSignalResult_C05(int count, const Bytes& byteResult);
  void validateSignalResult_C05_WithoutSpecialChecking(int count, const Bytes& byteResult);
  void validateSignalResult_C06(int count, const Bytes& byteResult, bool isBTv2Data,
                                bool isFinalValidateBTv2Data);
  void validateSignalResult_C07(int count, const Bytes& byteResult);
  void validateSignalResult_C08(int count, const Bytes& byteResult, int subProtocol);
  void validateSignalResult_C09(int count, const Bytes& byteResult);
  void validateSignalResult_C10(int count, const Bytes& byteResult);
  void validateSignalResult_RUzovedGenericCommand(int count, const Bytes& byteResult);
  int validateSignalResult_C11(int count, const Bytes& byteResult, bool isBTv2Data);

  // ---- state ----
  void TriggerKvo_ValidateFinished(int state);
  int getCmdOrAckValidationState() const { return objCmdOrAckValidateStatus_; }
  void SetCmdOrAckValidationState(int state) { objCmdOrAckValidateStatus_ = state; }
  void clearTempResult() { commandDataResult_.clear(); }

  // ---- helpers ----
  // Pairs of hex digits to bytes; a text of 0 or 1 characters gives none; an odd last digit is dropped.
  static Bytes hexStringToBytes(std::string_view hex);
  // Appends to the Bluetooth 2 buffer and (re)starts the 0.25 s wait for the next piece.
  void performSelector_StartTimeoutTimerOfAppendingBTv2Data(const Bytes& piece);
  void finalValidateBTv2Data();
  // Total length of a channel frame whose 4-byte header has arrived; -1 before that.
  static int getExpectedCommandLength_C11(const Bytes& data);
  static bool isOldCommandProtocol(const Bytes& data);
  static bool validateC05CommandFormat_C11(const Bytes& data);
  static Bytes removeByteStuffing(const Bytes& data);

  // ---- fields ----
  const std::string& currReceivedByteStr() const { return currReceivedByteStr_; }
  void setCurrReceivedByteStr(std::string v) { currReceivedByteStr_ = std::move(v); }
  uint8_t cCmdID() const { return cCmdID_; }
  void setCCmdID(uint8_t v) { cCmdID_ = v; }
  uint8_t cResendByte() const { return cResendByte_; }
  void setCResendByte(uint8_t v) { cResendByte_ = v; }
  const Bytes& commandDataResult() const { return commandDataResult_; }
  void setCommandDataResult(Bytes v) { commandDataResult_ = std::move(v); }
  const Value& commandDataResultDict() const { return commandDataResultDict_; }
  void setCommandDataResultDict(Value v) { commandDataResultDict_ = std::move(v); }
  int objCmdOrAckValidateStatus() const { return objCmdOrAckValidateStatus_; }
  void setObjCmdOrAckValidateStatus(int v) { objCmdOrAckValidateStatus_ = v; }
  const Value& cmdSetDict() const { return cmdSetDict_; }
  void setCmdSetDict(Value v) { cmdSetDict_ = std::move(v); }
  const std::string& Debug_ReceivedHexString() const { return Debug_ReceivedHexString_; }
  void setDebug_ReceivedHexString(std::string v) { Debug_ReceivedHexString_ = std::move(v); }
  const Bytes& tempBTv2Data() const { return tempBTv2Data_; }
  void setTempBTv2Data(Bytes v) { tempBTv2Data_ = std::move(v); }

 private:
  // Common start of every rule but C11; returns the usable count (0: nothing to do).
  size_t begin(int count, const Bytes& bytes);
  void c04Rule(size_t n, const Bytes& b);
  void c05Plain(size_t n, const Bytes& b, bool special);
  void genericRule(size_t n, const Bytes& b);
  void cancelPendingFinalValidate();

  std::string currReceivedByteStr_;
  uint8_t cCmdID_ = 0;
  uint8_t cResendByte_ = 0;
  Bytes commandDataResult_;
  Value commandDataResultDict_;
  int objCmdOrAckValidateStatus_ = 0;
  Value cmdSetDict_;
  std::string Debug_ReceivedHexString_;
  Bytes tempBTv2Data_;
  Observer observer_;
  // Pending delayed final validation: its generation number; a newer start or destruction
  // makes an older call do nothing.
  std::shared_ptr<uint64_t> pendingGeneration_;
};

}  // namespace lumo::rivar
