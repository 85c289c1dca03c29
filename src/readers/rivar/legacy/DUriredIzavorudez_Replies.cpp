// Reply decoding of the swipe reader: every validated reply becomes the controller's next step and
// a report. Nothing is read beyond the bytes that arrived: a reply too short for its layout is a
// malformed reply (decode error 2).
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>
#include <stdexcept>

#include "platform/core/Log.h"
#include "readers/rivar/legacy/DUriredIzavorudez.h"
#include "readers/rivar/legacy/RUzoved_FormatProtocol.h"
#include "readers/rivar/link/GA_DataUtility.h"

namespace lumo::rivar {

namespace C = RUzovedCmd;
using Bytes = DUriredIzavorudez::Bytes;
using platform::Value;

namespace {

// Tag passed to each LOG_WARN in these decoders.
constexpr const char* kTag = "RUzoved";

// Clamps to the bytes present: a start at or past the end gives an empty string, and a count that
// is too large stops at the last byte. A caller that needs the full count must check for itself,
// as decodeGenericReply does by comparing the text length with twice the byte count.
std::string upperHex(const Bytes& b, size_t from = 0, size_t count = std::string::npos) {
  if (from >= b.size()) return {};
  const size_t n = std::min(count, b.size() - from);
  return GA_DataUtility::nsDataToHexString(Bytes(b.begin() + static_cast<std::ptrdiff_t>(from),
                                                 b.begin() + static_cast<std::ptrdiff_t>(from + n)));
}

// Lower-cases the result of upperHex, so it clamps the same way. The KSN and EPB fields use this
// form, while APDU answers and encrypted data stay upper case.
std::string lowerHex(const Bytes& b, size_t from = 0, size_t count = std::string::npos) {
  std::string s = upperHex(b, from, count);
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Tested against the command that was sent, not the reply: it decides whether a timeout,
// communication, checksum or swipe failure reply gets its own report in DecodeCommandData.
bool isSwipeStart(const std::string& name) {
  return name == C::SwipeWithWorkingKey || name == C::SwipeWithRandomNumber ||
         name == C::CPinSwipeWithWorkingKey || name == C::CPinSwipeWithAmount || name == C::CPinSwipeModeFreq;
}

}  // namespace

// Reads the second byte of the controller's raw received audio, which the decoders use to pick a
// layout. The -1 for a missing controller or fewer than two bytes lies outside the byte range, so
// it matches none of the layouts they test for.
int DUriredIzavorudez::rawLengthByte() const {
  const GA_GenericAudioController* e = GA_GenericAudioController::existingController();
  if (e == nullptr || e->receivedAudioData().size() < 2) return -1;
  return e->receivedAudioData()[1];
}

// Shared ending for undecodable replies: the command is stopped first, then the error is queued
// for the delegate. A null tag skips only the log line.
void DUriredIzavorudez::failDecode(const char* logTag, int code) {
  if (logTag != nullptr) LOG_WARN(kTag, "{}", logTag);
  stopRUzovedBySystem();
  queue([code](DUriredIzavorudezDelegate& d) { d.onDecodeError(code); });
}

// Turns the command id into a name and dispatches on it, so the order of the tests matters: exact
// names come first, then the substring match for card formats, and only then the error replies,
// whose meaning depends on the command that was sent. A reply that matches nothing ends as
// malformed.
void DUriredIzavorudez::DecodeCommandData(uint8_t cmdId, const Bytes& data, const Value& cmdDataDict) {
  try {
    const std::string received = getCmdNameByCmdID(cmdId);
    temp_.currReceivedCmdName = received;
    if (received.empty()) {
      stopRUzovedBySystem();
      queue([](DUriredIzavorudezDelegate& d) { d.onError(RUzovedError_General, "ERROR: NRC"); });
      return;
    }
    const std::string sent = temp_.currCmdName;

    if (received == C::EncryptExternalDataMKSK || received == C::EncryptDataWithWK)
      return decodeEncryptionReply(data);
    if (received == C::ExchangeAPDU) {
      stopRUzovedBySystem();
      const std::string hex = upperHex(data);
      queue([hex](DUriredIzavorudezDelegate& d) { d.onApduResponseReceived(hex); });
      return;
    }
    if (received == C::BatchExchangeAPDU) {
      // Each answer is stored under the key of the batch command in flight. While fewer answers
      // than totalNumberOfBatch have arrived, the timer is stopped and the next command goes out;
      // the last answer ends the batch and reports the whole dictionary at once.
      ++temp_.currNumOfReceicedBatch;
      temp_.batchResponseResultDict[temp_.currKeyOfSentBatch] = upperHex(data);
      if (temp_.currNumOfReceicedBatch < temp_.totalNumberOfBatch) {
        Timer_StopTimer();
        sendOneCommandFromBatch(C::BatchExchangeAPDU);
        return;
      }
      // Copied before the stop, so the report does not depend on what the stop leaves in temp_.
      const Value answers = temp_.batchResponseResultDict;
      stopRUzovedBySystem();
      queue([answers](DUriredIzavorudezDelegate& d) { d.onBatchApduResponseReceived(answers); });
      return;
    }
    // The raw id 0x22 is accepted next to the two names, so any named reply with that id goes to
    // the generic decoder.
    if (received == C::Generic22 || received == C::EncryptData22 || cmdId == 0x22)
      return decodeGenericReply(cmdId, data, cmdDataDict);

    if (received == C::GetFirmwareVersion) {
      if (data.size() <= 3) return failDecode("RUzovedLog_COM_2", RUzovedDecodeError_Malformed);
      char text[64];
      std::string version;
      if (data.size() == 4) {
        std::snprintf(text, sizeof text, "%d.%d.%d", data[0], data[1], data[2]);
        version = text;
      } else if (data.size() >= 9) {
        std::snprintf(text, sizeof text, "%d.%d.%d.%02X%02X%02X%02X", data[0], data[1], data[2], data[5],
                      data[6], data[7], data[8]);
        version = text;
      } else {
        version = upperHex(data);
      }
      // In blocking mode the version is left in blockMode_ResultString and no delegate call is
      // queued. The string is written after the stop, an order the KSN and voltage branch below
      // keeps too.
      if (temp_.isBlockingCommunication) {
        stopRUzovedBySystem();
        temp_.blockMode_ResultString = version;
      } else if (temp_.isGettingProductInfo) {
        temp_.isGettingProductInfo = false;
        stopRUzovedBySystem();
      } else {
        stopRUzovedBySystem();
        queue([version](DUriredIzavorudezDelegate& d) { d.onGetFirmwareVersionCompleted(version); });
      }
      return;
    }
    if (received == C::GetKsn || received == C::GetBatteryVoltage) {
      std::string text;
      if (received == C::GetKsn) {
        text = lowerHex(data);
      } else {
        if (data.size() < 2) return failDecode("RUzovedLog_COM_3", RUzovedDecodeError_Malformed);
        char volts[32];
        // The two bytes are a big-endian count of thousandths: 0F A0 is 15 * 256 + 160 = 4000,
        // printed as "4.000".
        std::snprintf(volts, sizeof volts, "%.3f", (data[0] * 256 + data[1]) / 1000.0);
        text = volts;
      }
      // Read before the stop, so the choice between blocking result and delegate report rests on
      // the mode the command ran in.
      const bool blocking = temp_.isBlockingCommunication;
      stopRUzovedBySystem();
      if (blocking) {
        temp_.blockMode_ResultString = text;
      } else if (received == C::GetKsn) {
        queue([text](DUriredIzavorudezDelegate& d) { d.onGetKsnCompleted(text); });
      } else {
        queue([text](DUriredIzavorudezDelegate& d) { d.onGetBatteryVoltageCompleted(text); });
      }
      return;
    }
    if (received == C::Acknowledgement) return decodeAcknowledgement(data);
    if (received == C::PinKeyResponse) return decodePinKeyResponse(data);
    if (received == C::EpbResult) return decodeEpbResult(data);
    if (received.find("kFormatID_") != std::string::npos)
      return decodeCardDataForDifferentFormatID(cmdId, data);

    // These error replies get their own report only after a swipe start. After any other command
    // they fall through to the malformed error at the end.
    if (isSwipeStart(sent)) {
      if (received == C::TimeoutError) {
        stopRUzovedBySystem();
        queue([](DUriredIzavorudezDelegate& d) { d.onTimeout(); });
        return;
      }
      if (received == C::CommError) return failDecode("RUzovedLog_ERCD_COM", RUzovedDecodeError_Malformed);
      if (received == C::CrcError) return failDecode("RUzovedLog_ERCD_CRC", RUzovedDecodeError_Checksum);
      if (received == C::SwipeFailError) return failDecode(nullptr, RUzovedDecodeError_SwipeFailed);
    }
    failDecode("RUzovedLog_ERCD_ELS", RUzovedDecodeError_Malformed);
  } catch (const std::exception&) {
    // Like every reply decoder, an exception while decoding ends the command as a malformed reply.
    failDecode("RUzovedLog_COM_7", RUzovedDecodeError_Malformed);
  }
}

// The raw length byte 0xFF selects the flagged layout; otherwise the payload size alone tells the
// layouts apart. Sizes that fit none, such as 25 to 31, are malformed.
void DUriredIzavorudez::decodeEncryptionReply(const Bytes& p) {
  Value result(Value::Dict{});
  if (rawLengthByte() == 0xFF) {
    // The count byte is read only when the flags announce data.
    const bool announced = !p.empty() && (p[0] & 0x80);
    // Unsafe input: a flags or count byte that did not arrive would be read past the data; malformed.
    if (p.empty() || (announced && p.size() < 2))
      return failDecode("RUzovedLog_COM_8", RUzovedDecodeError_Malformed);
    // With 80 03 AA BB CC the top flag bit is set and n is 3, so encData becomes "AABBCC". Without
    // that bit, or with a count of 0, the reply still completes, with empty encData.
    const size_t n = announced ? p[1] : 0;
    if (n != 0) {
      // Unsafe input: fewer than the n announced bytes would be read past the data; malformed.
      if (p.size() < 2 + n) return failDecode("RUzovedLog_COM_8", RUzovedDecodeError_Malformed);
      result["encData"] = upperHex(p, 2, n);
    } else {
      result["encData"] = "";
    }
  } else if (p.size() == 20) {
    result["randomNumber"] = upperHex(p, 0, 4);
    result["encData"] = upperHex(p, 4, 16);
  } else if (p.size() == 24) {
    result["randomNumber"] = upperHex(p, 0, 8);
    result["encData"] = upperHex(p, 8, 16);
  } else if (p.size() >= 32) {
    result["ksn"] = upperHex(p, 0, 16);
    result["encWorkingKey"] = upperHex(p, 16, 16);
    // Takes everything after the first 32 bytes, so a payload of exactly 32 gives an empty string.
    result["encData"] = upperHex(p, 32);
  } else {
    return failDecode("RUzovedLog_COM_8", RUzovedDecodeError_Malformed);
  }
  stopRUzovedBySystem();
  queue([result](DUriredIzavorudezDelegate& d) { d.onEncryptDataCompleted(result); });
}

// The meaning of the payload comes from cmdSetID in the dictionary, not from the command id. Set
// 0001 carries a selector and one text, set 0002 a list of tag, length and value entries.
void DUriredIzavorudez::decodeGenericReply(uint8_t, const Bytes& p, const Value& dict) {
  const std::string setId = dict.getString("cmdSetID");
  if (setId == "0001") {
    // Unsafe input: an empty payload has no selector byte to read; reported as a malformed reply.
    if (p.empty()) return failDecode("RUzovedLog_22_LEN", RUzovedDecodeError_Malformed);
    const int selector = p[0];
    // Byte 1 is skipped: the text starts at byte 2 and is empty when the payload ends before it.
    const std::string text = p.size() < 3 ? std::string() : upperHex(p, 2);
    stopRUzovedBySystem();
    if (selector == 2) queue([text](DUriredIzavorudezDelegate& d) { d.onReturnEPBFromZuVOZ(text); });
    if (selector == 1)
      queue([text](DUriredIzavorudezDelegate& d) { d.onReturnPinPadMappingFromZuVOZ(text); });
    return;
  }
  if (setId != "0002") return;  // an unknown set changes nothing
  Value result(Value::Dict{});
  size_t i = 0;
  // Each pass consumes one entry, and i never moves past p.size(), which keeps the subtraction in
  // the clamp below from wrapping around.
  while (i < p.size()) {
    const uint8_t tag = p[i++];
    // Unsafe input: a length (or its extra bytes below) cut off at the end ends the list, never read past.
    if (i >= p.size()) break;
    size_t length = p[i++];
    // A length byte of 0x81 means the length is in the next byte; 0x82 means it is in the next
    // two, low byte first, so 82 10 01 gives 0x0110 = 272. Any other value is the length itself.
    if (length == 0x81) {
      if (i >= p.size()) break;
      length = p[i++];
    } else if (length == 0x82) {
      if (i + 1 >= p.size()) break;
      length = static_cast<size_t>(p[i]) | (static_cast<size_t>(p[i + 1]) << 8);
      i += 2;
    }
    const std::string value = upperHex(p, i, length);
    i += std::min(length, p.size() - i);
    // upperHex shortens a value that is cut off, so fewer than two digits per announced byte means
    // the entry is incomplete. It is logged and dropped; i is then at the end, so the loop stops
    // and the entries already gathered are still reported.
    if (value.size() != 2 * length) {
      LOG_WARN(kTag, "RUzovedLog_22_WLEN_{:02X}", tag);
      continue;
    }
    const char* key = tag == 7 ? "mac" : tag == 6 ? "encData" : tag == 2 ? "randomNumber" : "";
    result[key] = value;
  }
  stopRUzovedBySystem();
  queue([result](DUriredIzavorudezDelegate& d) { d.onEncryptDataCompleted(result); });
}

// An acknowledgement does not name its command, so temp_.currCmdName decides what it means. A
// first byte of 1 means accepted; anything else becomes the error that belongs to the sent
// command.
void DUriredIzavorudez::decodeAcknowledgement(const Bytes& p) {
  // Unsafe input: without both the status and the detail byte they would be read past the data; malformed.
  if (p.size() < 2) return failDecode("RUzovedLog_ACK_LEN", RUzovedDecodeError_Malformed);
  const int status = p[0];
  const int detail = p[1];
  const std::string sent = temp_.currCmdName;
  // Handled before the general status check because key loading reports acceptance and refusal
  // through the same callback, with a flag, instead of raising an error.
  if (sent == C::SetMasterKey1F || sent == C::SetKey || sent == C::SetMasterKey22) {
    Timer_StopTimer();
    objDUriredIzavorudezState_ = RUzovedState_Idle;
    const bool ok = status == 1;
    queue([ok](DUriredIzavorudezDelegate& d) { d.onSetMasterKeyCompleted(ok); });
    return;
  }
  if (status != 1) {
    if (sent == C::SendPINKeyLocation) {
      // Cleared before the error goes out, so a refused key location does not leave the controller
      // waiting for its acknowledgement.
      isWaitingKeyPinAck_ = false;
      return triggerCallback_onError(RUzovedError_General, "Ack error");
    }
    if (sent == C::PinEntryMode)
      return triggerCallback_onError(RUzovedError_FailToStartPinEntry, "ERROR_FAIL_TO_START_PIN_ENTRY");
    if (sent == C::SwipeWithWorkingKey)
      return triggerCallback_onError(RUzovedError_InvalidWorkingKeys, "ERROR_INVALID_WORKING_KEYS");
    if (sent == C::EncryptExternalDataMKSK || sent == C::EncryptDataWithWK || sent == C::EncryptData22) {
      char text[64];
      // The only use of the detail byte: status 00 with detail 05 ends the text in "0005".
      std::snprintf(text, sizeof text, "ERROR_FAIL_TO_ENCRYPT_DATA - %02X%02X", status, detail);
      return triggerCallback_onError(RUzovedError_FailToEncryptData, text);
    }
    if (sent == C::ExchangeAPDU || sent == C::BatchExchangeAPDU)
      return triggerCallback_onError(RUzovedError_FailToReceiveApduResponse,
                                     "ERROR_FAIL_TO_RECEIVE_APDU_RESPONSE");
    return triggerCallback_onError(RUzovedError_FailToStartCardSwipe, "ERROR_FAIL_TO_START_CARD_SWIPE");
  }
  // Acceptance does not finish these commands: the user still has to act. The timer is restarted
  // for that wait with a resend count of 0, since the reader has already taken the command.
  const auto waitFor = [this](float seconds, bool pinEntry) {
    Timer_StartTimerWithMaxResendCount(0, seconds);
    objDUriredIzavorudezState_ = RUzovedState_Recording;
    if (pinEntry)
      queue([](DUriredIzavorudezDelegate& d) { d.onWaitingForPinEntry(); });
    else
      queue([](DUriredIzavorudezDelegate& d) { d.onWaitingForCardSwipe(); });
  };
  if (sent == C::PinEntryMode) return waitFor(40.5f, true);
  if (sent == C::SwipeWithWorkingKey || sent == C::SwipeWithRandomNumber ||
      sent == C::CPinSwipeWithWorkingKey)
    return waitFor(17.5f, false);
  if (sent == C::CPinSwipeWithAmount) return waitFor(30.5f, false);
  LOG_WARN(kTag, "RUzoved_ACK_ELS");
  // Other accepted commands only get a new timer; the state stays as it is and nothing is
  // reported.
  Timer_StartTimerWithMaxResendCount(0, 17.5f);
}

// Translates the reader's key code into a delegate event number; the two numberings differ, for
// example code 13 is event 4 and code 15 is event 3. Codes 12, 14, 16 and 17 also stop the
// command, while 11 and 15 leave it running.
void DUriredIzavorudez::decodePinKeyResponse(const Bytes& p) {
  // Set before the command is checked, so a key response that is then ignored still moves the
  // state to recording.
  objDUriredIzavorudezState_ = RUzovedState_Recording;
  const std::string sent = temp_.currCmdName;
  if (sent != C::PinEntryMode && sent != C::CPinPinEntryModeFreq && sent != C::SendPINKeyLocation) return;
  // Unsafe input: an empty response has no key byte to read; reported like an unknown key.
  if (p.empty()) return failDecode("RUzovedLog_COM_4", RUzovedDecodeError_Malformed);
  const int key = p[0];
  const auto detected = [this](int event) {
    queue([event](DUriredIzavorudezDelegate& d) { d.onPinEntryDetected(event); });
  };
  // Codes 0 to 10 share one event, so the delegate learns that a key was pressed but not which
  // one.
  if (key <= 10) return detected(0);
  switch (key) {
    case 11:
      return detected(1);
    case 12:
      stopRUzovedBySystem();
      objDUriredIzavorudezState_ = RUzovedState_Idle;
      return detected(2);
    case 13:
      // Gives what follows this key two seconds, with a resend count of 0.
      Timer_StartTimerWithMaxResendCount(0, 2.0f);
      return detected(4);
    case 14:
      stopRUzovedBySystem();
      return queue([](DUriredIzavorudezDelegate& d) { d.onTimeout(); });
    case 15:
      return detected(3);
    case 16: {
      stopRUzovedBySystem();
      detected(5);
      // Outside PinEntryMode the card fields held so far are reported right away, queued after
      // event 5.
      if (sent != C::PinEntryMode) {
        const Value card = cardDataDictForPinEntry_;
        queue([card](DUriredIzavorudezDelegate& d) { d.onDecodeCompleted(card); });
      }
      return;
    }
    case 17:
      stopRUzovedBySystem();
      return detected(6);
    default:
      return failDecode("RUzovedLog_COM_4", RUzovedDecodeError_Malformed);
  }
}

// Gathers the fields in locals first and writes cardDataDictForPinEntry_ only after parsing, so a
// reply rejected halfway leaves the stored card data untouched.
void DUriredIzavorudez::decodeEpbResult(const Bytes& p) {
  Timer_StopTimer();
  std::string ksn, epb, random, workingKey;
  std::optional<int> pinLength;
  const int layout = rawLengthByte();
  // Fixed layouts: 0x12 is 18 bytes, 10 of KSN and 8 of EPB. 0x1B is 27: the same 18, then 8 of
  // random number and one of PIN length at index 26.
  if (layout == 0x12 || layout == 0x1B) {
    // Unsafe input: a payload shorter than its length byte announces would be read past its end.
    if (p.size() < (layout == 0x12 ? 18u : 27u))
      return failDecode("RUzovedLog_99_LEN", RUzovedDecodeError_Malformed);
    ksn = lowerHex(p, 0, 10);
    epb = lowerHex(p, 10, 8);
    if (layout == 0x1B) {
      random = lowerHex(p, 18, 8);
      pinLength = p[26];
    }
  } else if (layout == 0xFF) {
    const auto invalid = [this] { triggerCallback_onError(RUzovedError_General, "ERROR - Invalid Data 99"); };
    if (p.empty()) return invalid();
    // Each flag bit announces a field, and the fields follow in the order 0x80, 0x40, 0x20, 0x10.
    // With flags D0, the bytes 02 AA BB give the KSN "aabb", the next eight are the EPB and the
    // last is the PIN length, 13 bytes in all.
    const uint8_t flags = p[0];
    size_t i = 1;
    // Copies n bytes as hex and moves on, or returns false with both the position and the output
    // unchanged when fewer remain.
    const auto take = [&p, &i](size_t n, std::string* out) {
      if (i + n > p.size()) return false;
      *out = lowerHex(p, i, n);
      i += n;
      return true;
    };
    if (flags & 0x80) {
      if (i >= p.size()) return invalid();
      const size_t k = p[i++];
      if (!take(k, &ksn)) return invalid();
    }
    if ((flags & 0x40) && !take(8, &epb)) return invalid();
    if (flags & 0x20) {
      if (i + 2 > p.size()) return invalid();
      const int type = p[i];
      const size_t count = p[i + 1];
      i += 2;
      std::string value;
      if (!take(count, &value)) return invalid();
      // A type other than 0 or 1 is dropped, but its bytes have been consumed, so the PIN length
      // after it is still read from the right place.
      if (type == 1) workingKey = value;
      if (type == 0) random = value;
    }
    if (flags & 0x10) {
      if (i >= p.size()) return invalid();
      pinLength = p[i++];
    }
  }
  cardDataDictForPinEntry_["ksnForEPB"] = ksn;
  cardDataDictForPinEntry_["epb"] = epb;
  if (!random.empty()) cardDataDictForPinEntry_["randomNumber"] = random;
  if (!workingKey.empty()) cardDataDictForPinEntry_["encWorkingKeyForEPB"] = workingKey;
  // Tested as an optional, not by value, so a PIN length of 0 is still stored.
  if (pinLength) cardDataDictForPinEntry_["pinLength"] = *pinLength;
  stopRUzovedBySystem();
  const Value card = cardDataDictForPinEntry_;
  // Queued ahead of the card data, which is a copy, so later changes to the member do not alter
  // the report.
  queue([](DUriredIzavorudezDelegate& d) { d.onEPBDetected(); });
  queue([card](DUriredIzavorudezDelegate& d) { d.onDecodeCompleted(card); });
}

}  // namespace lumo::rivar
