#include "readers/rivar/link/GA_ValidateSignalResult.h"

#include <algorithm>
#include <cstdio>

#include "platform/core/Log.h"
#include "platform/core/RunLoop.h"
#include "readers/rivar/link/GA_Checksum.h"
#include "readers/rivar/link/GA_DataUtility.h"

namespace lumo::rivar {
namespace {

using Bytes = GA_ValidateSignalResult::Bytes;
using Value = GA_ValidateSignalResult::Value;
constexpr const char* kFinalValidateKey = "finalValidateBTv2Data";

// Failure texts go to the application's log; it does not write the debug level.
void logFailure(const char* text) {
  LOG_WARN(kGALogTag, "{}", text);
}

uint8_t crcOf(const Bytes& b, size_t from, size_t count) {
  return GA_getCRC8_CCITT(b.data() + from, static_cast<int>(count));
}

Bytes slice(const Bytes& b, size_t from, size_t count) {
  return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from),
               b.begin() + static_cast<std::ptrdiff_t>(from + count));
}

size_t be16(const Bytes& b, size_t at) {
  return (static_cast<size_t>(b[at]) << 8) | b[at + 1];
}

}  // namespace

GA_ValidateSignalResult::GA_ValidateSignalResult()
    : commandDataResultDict_(Value::Dict{}),
      cmdSetDict_(Value::Dict{}),
      pendingGeneration_(std::make_shared<uint64_t>(0)) {}

GA_ValidateSignalResult::~GA_ValidateSignalResult() = default;

void GA_ValidateSignalResult::TriggerKvo_ValidateFinished(int state) {
  objCmdOrAckValidateStatus_ = state;
  if (observer_) observer_(state);
}

size_t GA_ValidateSignalResult::begin(int count, const Bytes& bytes) {
  // A negative count is no reply either, as 0 (fault mended: taken as a size it would read as huge).
  if (count <= 0) return 0;
  // A count above the bytes handed over is cut to them: reading on would run past the buffer.
  const size_t n = std::min(static_cast<size_t>(count), bytes.size());
  if (n == 0) return 0;  // no bytes handed over: nothing arrived, as for a count of 0
  currReceivedByteStr_.clear();
  clearTempResult();
  objCmdOrAckValidateStatus_ = kNone;
  currReceivedByteStr_ = GA_DataUtility::convertUnsignedCharArrayToString(bytes.data(), static_cast<int>(n));
  Debug_ReceivedHexString_ = "[Length: " + std::to_string(n) + "]:" + currReceivedByteStr_;
  return n;
}

// ---- C01 ----

void GA_ValidateSignalResult::validateSignalResult_C01(int count, const Bytes& byteResult) {
  const size_t n = begin(count, byteResult);
  if (!n) return;
  Bytes u;
  for (size_t i = 0; i < n; ++i) {
    if (byteResult[i] == 0xD6) {
      if (++i < n) u.push_back(byteResult[i]);
      continue;
    }
    u.push_back(byteResult[i]);
  }
  // u.empty(): a reply of escapes alone has no byte 0 to read (fault mended); a format error as below.
  if (u.empty() || u[0] != 0x9B || n <= 3) return TriggerKvo_ValidateFinished(kFormatError);
  if (u.size() >= 2) cCmdID_ = u[1];  // a byte 1 lost to escapes is not read (fault mended: read past end)
  // Escapes can leave fewer than the 4 header bytes: a length error, the header is not read past the end.
  if (u.size() < 4) return TriggerKvo_ValidateFinished(kLengthError);
  const size_t L = be16(u, 2);
  if (u.size() < L + 6) return TriggerKvo_ValidateFinished(kLengthError);
  if (u[L + 5] != 0xB9) return TriggerKvo_ValidateFinished(kFormatError);
  Bytes result = slice(u, 1, L + 3);
  if (u[L + 4] != GA_getCRC8_CCITT(result)) return TriggerKvo_ValidateFinished(kChecksumError);
  commandDataResult_ = std::move(result);
  TriggerKvo_ValidateFinished(kPassed);
}

// ---- C03 ----

void GA_ValidateSignalResult::validateSignalResult_C03(int count, const Bytes& b) {
  const size_t n = begin(count, b);
  if (!n) return;
  cCmdID_ = b[0];
  if (cCmdID_ == 0xF1) {
    if (n < 2 || b[1] + 2u >= n) {  // n < 2: the length byte never arrived, a length error too
      logFailure("GALog_DLNM_C03_1");
      return TriggerKvo_ValidateFinished(kLengthError);
    }
    const size_t L = b[1];
    if (crcOf(b, 0, L + 2) != b[L + 2]) {
      logFailure("GALog_CHS_C03_2");
      return TriggerKvo_ValidateFinished(kChecksumError);
    }
    commandDataResult_ = slice(b, 2, L);
    return TriggerKvo_ValidateFinished(kPassed);
  }
  if (cCmdID_ == 0x17) return TriggerKvo_ValidateFinished(kPassed);
  const char* lengthLog = cCmdID_ == 0x20 ? "GALog_DLNM_C03_2" : "GALog_DLNM_C03_9";
  if (n < 3) {  // the length bytes never arrived: a length error, not a read past the end
    logFailure(lengthLog);
    return TriggerKvo_ValidateFinished(kLengthError);
  }
  const size_t L = b[1] | (static_cast<size_t>(b[2]) << 8);
  if (L + 3 >= n) {
    logFailure(lengthLog);
    return TriggerKvo_ValidateFinished(kLengthError);
  }
  if (crcOf(b, 0, L + 3) != b[L + 3]) {
    logFailure(cCmdID_ == 0x20 ? "GALog_CHS_C03_2" : "GALog_CHS_C03_9");
    return TriggerKvo_ValidateFinished(kChecksumError);
  }
  if (cCmdID_ != 0x20) {
    commandDataResult_ = slice(b, 3, L);
    return TriggerKvo_ValidateFinished(kPassed);
  }
  // Wrapped reply: the inner part ends with the special check byte over the rest of it, and the
  // rest is itself a C03 reply.
  const Bytes inner = slice(b, 3, L);
  // An empty inner part has no check byte to compare; the inner length check below refuses it.
  if (!inner.empty() &&
      GA_getSpecialCheckByte(inner.data(), static_cast<int>(inner.size() - 1)) != inner.back()) {
    logFailure("GALog_CHS_CGC_3");
    return TriggerKvo_ValidateFinished(kChecksumError);
  }
  const size_t innerLen = inner.empty() ? 0 : inner.size() - 1;  // without the special check byte
  if (innerLen > 0) cCmdID_ = inner[0];  // an empty inner part has no command byte to read
  if (innerLen < 3) {  // inner length bytes missing: the inner length asks for more than there is
    logFailure("GALog_DLNM_C03_2");
    return TriggerKvo_ValidateFinished(kLengthError);
  }
  const size_t IL = inner[1] | (static_cast<size_t>(inner[2]) << 8);
  if (IL + 3 >= innerLen) {
    logFailure("GALog_DLNM_C03_2");
    return TriggerKvo_ValidateFinished(kLengthError);
  }
  if (crcOf(inner, 0, IL + 3) != inner[IL + 3]) {
    logFailure("GALog_CHS_C03_3");
    return TriggerKvo_ValidateFinished(kChecksumError);
  }
  commandDataResult_ = slice(inner, 3, IL);
  TriggerKvo_ValidateFinished(kPassed);
}

// ---- C04 ----

void GA_ValidateSignalResult::validateSignalResult_C04(int count, const Bytes& b) {
  const size_t n = begin(count, b);
  if (!n) return;
  c04Rule(n, b);
}

void GA_ValidateSignalResult::c04Rule(size_t n, const Bytes& b) {
  cCmdID_ = b[0];
  if (cCmdID_ == 0x22) return genericRule(n, b);
  for (const auto& [key, number] : cmdSetDict_.asDict()) {
    if (static_cast<uint8_t>(number.asInt()) != cCmdID_) continue;
    if (key.find("kFormatID_") != std::string::npos || key.find("kSwipeError_") != std::string::npos) {
      commandDataResult_ = slice(b, 0, n);
      return TriggerKvo_ValidateFinished(kPassed);
    }
    break;  // only the first matching key counts
  }
  size_t header = 2;
  // n >= 2: a byte 1 that never arrived is not read (fault mended: read past the end).
  if ((cCmdID_ == 0x99 || cCmdID_ == 0x1A) && n >= 2 && b[1] == 0xFF) header = 3;
  if (n < header) {  // the length byte never arrived: a length error, not a read past the end
    logFailure("GALog_DLNM_C04_3");
    return TriggerKvo_ValidateFinished(kLengthError);
  }
  const size_t L = b[header - 1];
  if (header + L >= n) {
    logFailure("GALog_DLNM_C04_3");
    return TriggerKvo_ValidateFinished(kLengthError);
  }
  if (crcOf(b, 0, header + L) != b[header + L]) {
    logFailure("GALog_CHS_C04_2");
    return TriggerKvo_ValidateFinished(kChecksumError);
  }
  commandDataResultDict_ = Value(Value::Dict{});
  commandDataResult_ = slice(b, header, L);
  TriggerKvo_ValidateFinished(kPassed);
}

// ---- C05 ----

void GA_ValidateSignalResult::validateSignalResult_C05(int count, const Bytes& b) {
  const size_t n = begin(count, b);
  if (!n) return;
  cCmdID_ = b[0];
  if (cCmdID_ == 0x66) {
    commandDataResult_ = slice(b, 0, n);
    return TriggerKvo_ValidateFinished(kPassed);
  }
  c05Plain(n, b, true);
}

void GA_ValidateSignalResult::validateSignalResult_C05_WithoutSpecialChecking(int count, const Bytes& b) {
  const size_t n = begin(count, b);
  if (!n) return;
  c05Plain(n, b, false);
}

void GA_ValidateSignalResult::c05Plain(size_t n, const Bytes& b, bool special) {
  cCmdID_ = b[0];
  Bytes result;
  bool crcOk = false;
  bool keepsCheckByte = false;
  uint8_t checkByte = 0;
  if (cCmdID_ == 0xF1) {
    if (n <= 3) {
      logFailure("GALog_DLNM_C05_1");
      return TriggerKvo_ValidateFinished(kLengthError);
    }
    crcOk = crcOf(b, 0, 3) == b[3];
    result = slice(b, 1, 2);
  } else {
    // n >= 2: a flag byte that never arrived is not read (fault mended: read past the end).
    if (special && n >= 2) cResendByte_ = b[1];
    if (n < 4) {  // the length bytes never arrived: a length error, not a read past the end
      logFailure(special ? "GALog_DLNM_C05_2" : "GALog_DLNM_C05_2_Sp");
      return TriggerKvo_ValidateFinished(kLengthError);
    }
    const size_t L = be16(b, 2);
    if (L + 4 >= n) {
      logFailure(special ? "GALog_DLNM_C05_2" : "GALog_DLNM_C05_2_Sp");
      return TriggerKvo_ValidateFinished(kLengthError);
    }
    crcOk = crcOf(b, 0, L + 4) == b[L + 4];
    result = slice(b, 4, L);
    if (special && (cCmdID_ == 0x27 || cCmdID_ == 0x43) && !result.empty()) {
      checkByte = result.back();
      result.pop_back();
      keepsCheckByte = true;
    }
  }
  if (!crcOk) {
    if (special && cCmdID_ == 0xAA) return;  // silent end
    logFailure(special ? "GALog_CHS_C05" : "GALog_CHS_C05_2_Sp");
    return TriggerKvo_ValidateFinished(kChecksumError);
  }
  if (keepsCheckByte && !result.empty() && GA_getSpecialCheckByte(result) != checkByte) {
    logFailure("GALog_CHS_CGC_5");
    return TriggerKvo_ValidateFinished(kLengthError);
  }
  commandDataResult_ = std::move(result);
  TriggerKvo_ValidateFinished(kPassed);
}

// ---- C06 ----

void GA_ValidateSignalResult::validateSignalResult_C06(int count, const Bytes& b, bool isBTv2Data,
                                                       bool isFinalValidateBTv2Data) {
  const size_t n = begin(count, b);
  if (!n) return;
  const bool accumulate = isBTv2Data && !isFinalValidateBTv2Data;
  const Bytes piece = slice(b, 0, n);
  if (n >= 2) cCmdID_ = b[1];  // a one-byte reply's missing byte 1 is not read (fault mended: read past end)
  if (b[0] == 0x02 && n > 4) {
    if (cCmdID_ & 0x01) {
      const size_t L = be16(b, 3);
      if (L + 6 >= n) {
        if (accumulate) return performSelector_StartTimeoutTimerOfAppendingBTv2Data(piece);
        logFailure("DoradLog_LEN_1");
        tempBTv2Data_.clear();
        return TriggerKvo_ValidateFinished(kFormatError);
      }
      if (crcOf(b, 1, L + 4) != b[L + 5]) {
        logFailure("DoradLog_CRC_2");
        return TriggerKvo_ValidateFinished(kChecksumError);
      }
      commandDataResult_ = slice(b, 5, L);
      return TriggerKvo_ValidateFinished(kPassed);
    }
    if (crcOf(b, 1, 2) != b[3]) {
      logFailure("DoradLog_CRC_1");
      return TriggerKvo_ValidateFinished(kChecksumError);
    }
    commandDataResult_ = slice(b, 2, 1);
    return TriggerKvo_ValidateFinished(kPassed);
  }
  if (b[0] == 0x02) {
    logFailure("DoradLog_UCA_2");
    if (accumulate) return performSelector_StartTimeoutTimerOfAppendingBTv2Data(piece);
    tempBTv2Data_.clear();
    return TriggerKvo_ValidateFinished(kFormatError);
  }
  if (n >= 2 && b[0] == 0x00 && b[1] == 0x00) return;  // n >= 2: byte 1 of a one-byte reply is not read
  if (accumulate) return performSelector_StartTimeoutTimerOfAppendingBTv2Data(piece);
  logFailure("DoradLog_UCA_1");
  tempBTv2Data_.clear();
  TriggerKvo_ValidateFinished(kFormatError);
}

void GA_ValidateSignalResult::performSelector_StartTimeoutTimerOfAppendingBTv2Data(const Bytes& piece) {
  // Pieces that keep coming past the longest reply cannot all be one: the gathering is filled up
  // to the longest reply and checked now, and the rest of the piece starts the next. Else a reader
  // that never pauses for the quiet time would grow the buffer without end.
  size_t from = 0;
  if (!tempBTv2Data_.empty() && tempBTv2Data_.size() + piece.size() > kMaxBTv2Reply) {
    from = kMaxBTv2Reply - std::min(kMaxBTv2Reply, tempBTv2Data_.size());
    tempBTv2Data_.insert(tempBTv2Data_.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(from));
    finalValidateBTv2Data();
  }
  tempBTv2Data_.insert(tempBTv2Data_.end(), piece.begin() + static_cast<std::ptrdiff_t>(from), piece.end());
  cancelPendingFinalValidate();
  std::weak_ptr<uint64_t> token = pendingGeneration_;
  const uint64_t generation = *pendingGeneration_;
  platform::RunLoop::current().postDelayed(
      platform::seconds(0.25),
      [this, token, generation] {
        auto alive = token.lock();
        // Gone validator, or a newer piece restarted the wait: this older call must not check twice.
        if (!alive || *alive != generation) return;
        finalValidateBTv2Data();
      },
      this, kFinalValidateKey);
}

void GA_ValidateSignalResult::cancelPendingFinalValidate() {
  ++*pendingGeneration_;
  platform::RunLoop::current().cancel(this, kFinalValidateKey);
}

void GA_ValidateSignalResult::finalValidateBTv2Data() {
  cancelPendingFinalValidate();
  const Bytes gathered = tempBTv2Data_;
  validateSignalResult_C06(static_cast<int>(gathered.size()), gathered, true, true);
  tempBTv2Data_.clear();
}

// ---- C07 ----

void GA_ValidateSignalResult::validateSignalResult_C07(int count, const Bytes& b) {
  const size_t n = begin(count, b);
  if (!n) return;
  cCmdID_ = b[0];
  switch (cCmdID_) {
    case 0xF1:
      if (n < 5) {
        logFailure("GALog_DLNM_C07_1");
        return TriggerKvo_ValidateFinished(kLengthError);
      }
      if (crcOf(b, 0, 4) != b[4]) {
        logFailure("GALog_CHS_7");
        return TriggerKvo_ValidateFinished(kChecksumError);
      }
      commandDataResult_ = slice(b, 2, 2);
      return TriggerKvo_ValidateFinished(kPassed);
    case 0x22:
      return genericRule(n, b);
    case 0x00:
    case 0x23:
      return c04Rule(n, b);
    default:
      return c05Plain(n, b, false);
  }
}

// ---- C08 ----

void GA_ValidateSignalResult::validateSignalResult_C08(int count, const Bytes& bytes, int subProtocol) {
  size_t n = begin(count, bytes);
  if (!n) return;
  Bytes b = slice(bytes, 0, n);
  if (b[0] == 0xF0 || b[0] == 0xF1) {
    unsigned sum = 0;
    for (uint8_t x : b) sum += x;
    if (sum % 256 != 0) {
      logFailure("GALog_CHS_C08_3");
      return TriggerKvo_ValidateFinished(kChecksumError);
    }
    if (n < 3) {  // shorter than the wrapper's 3 bytes: a length error, not a read past the end
      logFailure("GALog_DLNM_C08_3");
      return TriggerKvo_ValidateFinished(kLengthError);
    }
    if (b[0] == 0xF1) {
      cCmdID_ = b[0];
      commandDataResult_ = slice(b, 2, n - 3);
      return TriggerKvo_ValidateFinished(kPassed);
    }
    b = slice(b, 2, n - 3);
    n -= 3;
    if (n == 0) {  // an empty inner reply has no command byte: a length error
      logFailure("GALog_DLNM_C08_3");
      return TriggerKvo_ValidateFinished(kLengthError);
    }
  }
  cCmdID_ = b[0];
  size_t header = 2;
  size_t L = 0;
  if (subProtocol == 1 && (cCmdID_ == 0xD0 || cCmdID_ == 0xD1)) {
    header = 4;
    if (n >= 4) L = be16(b, 2);  // header bytes that did not arrive are not read; n < header below
  } else if (n >= 2) {
    L = b[1];
  }
  if (n < header || header + L >= n) {
    logFailure("GALog_DLNM_C08_3");
    return TriggerKvo_ValidateFinished(kLengthError);
  }
  if (crcOf(b, 0, header + L) != b[header + L]) {
    logFailure("GALog_CHS_C08_2");
    return TriggerKvo_ValidateFinished(kChecksumError);
  }
  commandDataResult_ = slice(b, header, L);
  TriggerKvo_ValidateFinished(kPassed);
}

// ---- C09, C10 ----

void GA_ValidateSignalResult::validateSignalResult_C09(int count, const Bytes& b) {
  const size_t n = begin(count, b);
  if (!n) return;
  cCmdID_ = b[0];
  commandDataResult_ = slice(b, 0, n);
  TriggerKvo_ValidateFinished(kPassed);
}

void GA_ValidateSignalResult::validateSignalResult_C10(int count, const Bytes& b) {
  const size_t n = begin(count, b);
  if (!n) return;
  if (n < 2) return TriggerKvo_ValidateFinished(kLengthError);  // byte 1 never arrived: not read
  cCmdID_ = b[1];
  commandDataResult_ = slice(b, 0, n);
  TriggerKvo_ValidateFinished(kPassed);
}

// ---- generic command ----

void GA_ValidateSignalResult::validateSignalResult_RUzovedGenericCommand(int count, const Bytes& b) {
  const size_t n = begin(count, b);
  if (!n) return;
  genericRule(n, b);
}

void GA_ValidateSignalResult::genericRule(size_t n, const Bytes& b) {
  cCmdID_ = b[0];
  // 22, FF, length (2), set ID (2), payload, special check byte, CRC.
  // n < 4: the length bytes never arrived; not read (fault mended: read past the end), a length error.
  if (n < 4) {
    logFailure("GALog_DLNM_CGC");
    return TriggerKvo_ValidateFinished(kLengthError);
  }
  const size_t L = be16(b, 2);
  // L < 3: the length counts set ID and check byte, so the payload would end before it starts and
  // its size wrap around (fault mended: huge read); a length error.
  if (L < 3 || L + 4 >= n) {
    logFailure("GALog_DLNM_CGC");
    return TriggerKvo_ValidateFinished(kLengthError);
  }
  Bytes covered = slice(b, 0, L + 4);
  covered[1] = 0xFF;  // the reader computes it with FF whatever byte 1 holds
  if (GA_getCRC8_CCITT(covered) != b[L + 4]) {
    logFailure("GALog_CHS_CGC");
    return TriggerKvo_ValidateFinished(kChecksumError);
  }
  Bytes payload = slice(b, 6, L - 3);
  if (GA_getSpecialCheckByte(payload) != b[L + 3]) {
    logFailure("GALog_CHS_CGC_4");
    return TriggerKvo_ValidateFinished(kChecksumError);
  }
  char setId[5];
  std::snprintf(setId, sizeof setId, "%02X%02X", b[4], b[5]);
  commandDataResultDict_ = Value::dict({{"cmdSetID", std::string(setId)}});
  commandDataResult_ = std::move(payload);
  TriggerKvo_ValidateFinished(kPassed);
}

// ---- C11 ----

int GA_ValidateSignalResult::validateSignalResult_C11(int count, const Bytes& bytes, bool) {
  // A negative count is no reply either, as 0 (fault mended: taken as a size it would read as huge).
  if (count <= 0) return 0;
  // A count above the bytes handed over is cut to them: reading on would run past the buffer.
  const size_t n = std::min(static_cast<size_t>(count), bytes.size());
  if (n == 0) return 0;  // no bytes handed over: nothing arrived, as for a count of 0
  currReceivedByteStr_.clear();
  commandDataResult_.clear();
  commandDataResultDict_ = Value(Value::Dict{});
  objCmdOrAckValidateStatus_ = kNone;
  const Bytes b = slice(bytes, 0, n);
  currReceivedByteStr_ = GA_DataUtility::nsDataToHexString(b);
  Debug_ReceivedHexString_ = "[Length: " + std::to_string(n) + "]:" + currReceivedByteStr_;

  Value record;
  if ((b[0] == 0xF1 && n >= 12 && crcOf(b, 0, 11) == b[11]) ||
      (b[0] == 0xF2 && n >= 15 && crcOf(b, 0, 14) == b[14])) {
    record = Value::dict({{"SwitchAPI_isSwiperCommand", true}});
  } else if (currReceivedByteStr_.find("6607003F000003E801BD") != std::string::npos) {
    record = Value::dict({{"SwitchAPI_isBT0x66StartUpResponse", true}});
  } else if (isOldCommandProtocol(b)) {
    if (!validateC05CommandFormat_C11(b)) return 0;
    record = Value::dict({{"SwitchAPI_isReceivedOldFirmwareCommand", true}, {"SwitchAPI_OldCommandData", b}});
  } else if (n <= 4) {
    record = Value::dict({{"ChannelValidationError", "ChannelValidationError_Format"}});
  } else {
    const size_t L = be16(b, 2);
    if (L + 4 >= n) return 0;  // not fully arrived yet
    if (crcOf(b, 0, L + 4) != b[L + 4]) {
      record = Value::dict({{"ChannelValidationError", "ChannelValidationError_Crc"}});
    } else {
      const uint8_t h1 = b[0];
      const uint8_t h2 = b[1];
      record = Value::dict({{"firstByte", static_cast<int>(h1)},
                            {"isResend", (h1 & 0x40) != 0},
                            {"isEncrypted", (h1 & 0x80) != 0},
                            {"maxBlockIndex", static_cast<int>(h2 >> 4)},
                            {"currentBlockIndex", static_cast<int>(h2 & 0x0F)},
                            {"channelStatus", static_cast<int>(h1 & 0x07)},
                            {"channelDataLength", static_cast<int>(L)},
                            {"channelData", slice(b, 4, L)},
                            {"wholeReceivedData", b}});
    }
  }
  commandDataResultDict_ = std::move(record);
  TriggerKvo_ValidateFinished(kChannelRecord);
  return 0;
}

bool GA_ValidateSignalResult::isOldCommandProtocol(const Bytes& b) {
  if (b.empty()) return false;  // no byte 0 to read (fault mended: read past the end): not matching
  if (b[0] == 0x51 || b[0] == 0x4E) return true;
  if (b.size() < 2) return false;  // byte 1 never arrived: not read, taken as not matching
  if (b[0] == 0xF1 && b[1] == 0x50) return true;
  if (b[0] == 0xAA && (b[1] == 0x51 || b[1] == 0xF1)) return true;
  return false;
}

bool GA_ValidateSignalResult::validateC05CommandFormat_C11(const Bytes& data) {
  if (data.empty()) return true;
  const Bytes q = removeByteStuffing(data);
  bool ok = false;
  if (q[0] == 0xF1) {  // q is never empty: data is not, and unstuffing keeps at least its first byte
    if (q.size() < 4) return false;
    ok = crcOf(q, 0, 3) == q[3];
  } else {
    if (q.size() < 4) return false;  // length bytes 2 and 3 never arrived: not read, not matching
    const size_t L = be16(q, 2);
    if (L + 4 < q.size()) {
      ok = crcOf(q, 0, L + 4) == q[L + 4];
    } else if (q.size() == L + 4 && q[0] == 0x51) {
      ok = crcOf(q, 0, L + 3) == q[L + 3];
    } else {
      return false;
    }
  }
  if (!ok) logFailure("GALog_CHS_CGC_11");
  return ok;
}

Bytes GA_ValidateSignalResult::removeByteStuffing(const Bytes& data) {
  if (data.empty() || data[0] != 0xAA) return data;
  Bytes out;
  for (size_t i = 0; i < data.size(); ++i) {
    if (data[i] == 0xCC && i + 1 < data.size() &&
        (data[i + 1] == 0xCC || data[i + 1] == 0xBB || data[i + 1] == 0xAA)) {
      out.push_back(data[++i]);
    } else {
      out.push_back(data[i]);
    }
  }
  if (out.size() >= 4) return slice(out, 1, out.size() - 2);
  return out;
}

int GA_ValidateSignalResult::getExpectedCommandLength_C11(const Bytes& data) {
  if (data.size() < 4) return -1;  // the length field has not arrived yet: no length to give
  return static_cast<int>(be16(data, 2)) + 5;
}

Bytes GA_ValidateSignalResult::hexStringToBytes(std::string_view hex) {
  Bytes out;
  if (hex.size() < 2) return out;
  auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;
  };
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<uint8_t>(digit(hex[i]) * 16 + digit(hex[i + 1])));
  return out;
}

}  // namespace lumo::rivar
