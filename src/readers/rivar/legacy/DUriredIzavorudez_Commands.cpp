// The swipe reader's command operations: each checks its arguments, passes the command gate,
// builds its payload and has the engine play it behind the prefix tone.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "readers/rivar/legacy/DUriredIzavorudez.h"
#include "readers/rivar/legacy/RUzoved_FormatProtocol.h"
#include "readers/rivar/link/GA_DataUtility.h"

namespace lumo::rivar {

namespace C = RUzovedCmd;
using Bytes = DUriredIzavorudez::Bytes;

namespace {

// Builds and sends the reader's commands, from plain reads and swipe starts to key loading,
// encryption and card APDUs. An operation assembles a byte payload, usually behind the two zero
// bytes of lead(), and hands it to sendWithTone, or to play when it has called the command gate
// itself. Bad arguments go to rejectRequest and the operation returns false. The gate and the
// argument checks come in different orders, so the order in an operation matters when the
// controller is busy. Batch APDUs keep their waiting entries and counters in temp_, from which
// sendOneCommandFromBatch takes one entry at a time.
constexpr const char* kInvalidInput = "ERROR_INVALID_INPUT_DATA";

Bytes bytesOf(const std::string& hex) {
  return GA_DataUtility::hexStringToBytes(hex);
}

void append(Bytes& out, const Bytes& more) {
  out.insert(out.end(), more.begin(), more.end());
}

Bytes lead() {
  return {0x00, 0x00};
}

std::string invalid(const std::string& detail) {
  return std::string(kInvalidInput) + ": " + detail;
}

// The value's integer as two upper-case hex digits of value + 1.
std::string plusOneHex(const platform::Value& v) {
  // 0 gives "01" and 9 gives "0A". Two digits are the minimum width, so 255 gives "100".
  char text[16];
  // Added in unsigned arithmetic: the caller's largest integer would overflow an int.
  std::snprintf(text, sizeof text, "%02X", static_cast<unsigned>(static_cast<int>(v.asInt())) + 1u);
  return text;
}

// Leading decimal digits of a text as a number (0 when it starts otherwise).
int leadingNumber(const std::string& text) {
  // Used on the hex texts of plusOneHex, where decimal and hex agree from "01" to "09". "0A" reads
  // as 0 and so matches none of the numbered cases.
  return std::atoi(text.c_str());
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Helpers

std::optional<Bytes> DUriredIzavorudez::amountField(const std::string& amount) {
  // The amount is formatted with two decimals, loses its point and is padded on the left with F to
  // eight digits. "12.5" becomes "12.50", then "1250", then "FFFF1250", which is the four bytes FF
  // FF 12 50. An amount of 1000000 has nine digits in this form and gives no field.
  const double value = std::strtod(amount.c_str(), nullptr);
  char text[64];
  std::snprintf(text, sizeof text, "%.02f", value);
  std::string digits;
  for (const char* p = text; *p; ++p)
    if (*p != '.') digits += *p;
  if (digits.size() > 8) return std::nullopt;
  digits.insert(0, 8 - digits.size(), 'F');
  return bytesOf(digits);
}

Bytes DUriredIzavorudez::workingKeyBlock(int numOfKeys, const std::vector<std::string>& encWorkingKeys,
                                         const std::vector<std::string>& kcvOfWorkingKeys,
                                         bool shortCheckValues) {
  Bytes out;
  // The loop stops at the shortest of the count and the two lists, so a wrong count cannot read
  // past either list. Callers check the lists first, because a short list would simply give a
  // shorter block.
  for (int i = 0; i < numOfKeys && i < static_cast<int>(encWorkingKeys.size()) &&
                  i < static_cast<int>(kcvOfWorkingKeys.size());
       ++i) {
    // One entry is the index byte, the key and then its check value. Index bytes are written for
    // the first three entries, which is also the largest key count the callers accept.
    if (i <= 2) out.push_back(static_cast<uint8_t>(i));
    append(out, bytesOf(encWorkingKeys[static_cast<size_t>(i)]));
    const std::string& kcv = kcvOfWorkingKeys[static_cast<size_t>(i)];
    // The short form keeps six hex digits, the first 3 bytes of the check value.
    append(out, bytesOf(shortCheckValues ? kcv.substr(0, 6) : kcv));
  }
  return out;
}

std::string DUriredIzavorudez::getGenericCommandTlv(const std::string& tagHex, const std::string& valueHex) {
  const Bytes value = bytesOf(valueHex);
  char length[16];
  // The choice is made on hex characters, not bytes: up to 127 bytes take one length byte, up to
  // 255 bytes take 81 and one byte, longer values take 82 and two bytes. So 16 bytes give "10",
  // 200 give "81C8" and 300 give "82012C".
  if (valueHex.size() <= 255)
    std::snprintf(length, sizeof length, "%02X", static_cast<unsigned>(value.size() & 0xFF));
  else if (valueHex.size() <= 511)
    std::snprintf(length, sizeof length, "81%02X", static_cast<unsigned>(value.size() & 0xFF));
  else
    std::snprintf(length, sizeof length, "82%04X", static_cast<unsigned>(value.size() & 0xFFFF));
  return GA_DataUtility::nsDataToHexString(bytesOf(tagHex)) + length +
         GA_DataUtility::nsDataToHexString(value);
}

bool DUriredIzavorudez::acceptHexArgument(const std::string& hex, const char* whenEmpty) {
  // Checks that the text is present and has an even length, nothing more; whether the characters
  // are hex digits is not tested here.
  if (hex.empty() || hex.size() % 2 != 0) {
    rejectRequest(RUzovedError_InvalidInputData, invalid(hex.empty() ? whenEmpty : "Invalid hex format."));
    return false;
  }
  return true;
}

uint8_t DUriredIzavorudez::pinKeyLocationByte(int key) {
  static constexpr uint8_t kMap[12] = {1, 4, 8, 2, 5, 9, 3, 6, 10, 11, 7, 12};
  // An index outside 0 to 11 gives 0, which no table entry uses, so it cannot be mistaken for a
  // real location.
  return key >= 0 && key < 12 ? kMap[key] : 0;
}

// ---------------------------------------------------------------------------------------------
// Reads

bool DUriredIzavorudez::getRUzovedKsn() {
  return sendWithTone(C::GetKsn, lead());
}

bool DUriredIzavorudez::getFirmwareVersion() {
  return sendWithTone(C::GetFirmwareVersion, lead());
}

bool DUriredIzavorudez::getBatteryVoltage() {
  return sendWithTone(C::GetBatteryVoltage, lead());
}

bool DUriredIzavorudez::isDeviceHere() {
  // Marked once the gate has let it through: a refused probe must not silence the firmware-version
  // reply or time-out of the command that is running.
  if (!isPassedCheckingBeforeSendCommand(C::GetFirmwareVersion)) return false;
  // The probe sends the same command as getFirmwareVersion; this flag is what tells the two apart
  // when the reply arrives.
  temp_.isGettingProductInfo = true;
  return play(C::GetFirmwareVersion, lead());
}

// ---------------------------------------------------------------------------------------------
// Swipe starts

namespace {
bool validKeyLength(int keyLength, int numOfKeys) {
  // A key length of 0 is accepted beside 8, 16 and 24. The limit of three keys matches the index
  // bytes workingKeyBlock writes.
  return keyLength <= 24 && (keyLength == 0 || keyLength == 8 || keyLength == 16 || keyLength == 24) &&
         numOfKeys <= 3;
}
bool keyListsFit(int numOfKeys, const std::vector<std::string>& enc, const std::vector<std::string>& kcv) {
  // A negative count is treated as 0. The lists may hold more entries than the count, as long as
  // both have the same size; the surplus is not sent. A start without keys passes with two empty
  // lists.
  const auto keys = static_cast<size_t>(std::max(numOfKeys, 0));
  return enc.size() >= keys && kcv.size() >= keys && enc.size() == kcv.size();
}
}  // namespace

bool DUriredIzavorudez::startRUzoved_dataInHex(const std::string& randomNumber,
                                               const std::string& dataInHex) {
  // The argument is checked before sendWithTone is reached, so a bad random number is rejected
  // without a command being attempted.
  if (!acceptHexArgument(randomNumber, "Random number is null.")) return false;
  Bytes payload = lead();
  append(payload, bytesOf(randomNumber));
  if (!dataInHex.empty()) append(payload, bytesOf(dataInHex));
  return sendWithTone(C::SwipeWithRandomNumber, payload);
}

bool DUriredIzavorudez::startRUzovedWithRandomNumber(const std::string& randomNumber) {
  return startRUzoved_dataInHex(randomNumber, "");
}

bool DUriredIzavorudez::startRUzoved() {
  // With no keys the payload is the two lead bytes and a key count of 0.
  return startRUzoved_encWorkingKeys_kcvOfWorkingKeys(0, {}, {});
}

bool DUriredIzavorudez::startRUzoved_encWorkingKeys_kcvOfWorkingKeys(
    int numOfKeys, const std::vector<std::string>& encWorkingKeys,
    const std::vector<std::string>& kcvOfWorkingKeys) {
  // The lists are checked with the working-key block, after the gate: a busy controller refuses
  // the start and the running command goes on.
  if (!isPassedCheckingBeforeSendCommand(C::SwipeWithWorkingKey)) return false;
  if (!keyListsFit(numOfKeys, encWorkingKeys, kcvOfWorkingKeys)) {
    rejectRequest(RUzovedError_WorkingKeysInputError, "ERROR_WORKING_KEYS_INPUT_ERROR");
    return false;
  }
  Bytes payload = lead();
  payload.push_back(static_cast<uint8_t>(numOfKeys));
  append(payload, workingKeyBlock(numOfKeys, encWorkingKeys, kcvOfWorkingKeys, false));
  return play(C::SwipeWithWorkingKey, payload);
}

bool DUriredIzavorudez::startRUzoved_numOfKeys_keyLength_encWorkingKeys_kcvOfWorkingKeys(
    const std::string& amount, int numOfKeys, int keyLength, const std::vector<std::string>& encWorkingKeys,
    const std::vector<std::string>& kcvOfWorkingKeys) {
  if (!isPassedCheckingBeforeSendCommand(C::CPinSwipeWithAmount)) return false;
  if (!validKeyLength(keyLength, numOfKeys)) {
    rejectRequest(RUzovedError_WorkingKeysInputError, "ERROR_WORKING_KEYS_INPUT_ERROR");
    return false;
  }
  // strtod stops at the first character it cannot use, so "1,50" would be read as 1 and "1.2.3" as
  // 1.2. Both forms are refused before any conversion.
  if (amount.find(',') != std::string::npos || std::count(amount.begin(), amount.end(), '.') > 1) {
    rejectRequest(RUzovedError_InvalidInputData, "ERROR_INVALID_INPUT_DATA - Invalid amount format 1.");
    return false;
  }
  std::string digits;
  for (char c : amount)
    if (c != '.') digits += c;
  if (!GA_DataUtility::isNumeric(digits)) {
    rejectRequest(RUzovedError_InvalidInputData, "ERROR_INVALID_INPUT_DATA - Amount is not numerical.");
    return false;
  }
  if (digits.size() >= 9) {
    rejectRequest(RUzovedError_InvalidInputData, "ERROR_INVALID_INPUT_DATA - Amount out of range 1.");
    return false;
  }
  const double value = std::strtod(amount.c_str(), nullptr);
  // The field never takes more than its 4 bytes (the checks above keep the amount to 8 digits).
  const auto field = amountField(amount);
  // Written as !(value > 0) so that a value that is not a number fails too. "0.00" is refused
  // here, and so is "1000000", whose seven digits pass the length test above.
  if (!(value > 0) || value > 999999.99 || !field) {
    rejectRequest(RUzovedError_InvalidInputData, "ERROR_INVALID_INPUT_DATA - Amount out of range 2.");
    return false;
  }
  if (!keyListsFit(numOfKeys, encWorkingKeys, kcvOfWorkingKeys)) {
    rejectRequest(RUzovedError_WorkingKeysInputError, "ERROR_WORKING_KEYS_INPUT_ERROR");
    return false;
  }
  // For "12.50" with one 16-byte key the payload runs 00 00, FF FF 12 50, 10, 01, and then the key
  // block with index 00, the key and its check value.
  Bytes payload = lead();
  append(payload, *field);
  payload.push_back(static_cast<uint8_t>(keyLength));
  payload.push_back(static_cast<uint8_t>(numOfKeys));
  append(payload, workingKeyBlock(numOfKeys, encWorkingKeys, kcvOfWorkingKeys, false));
  return play(C::CPinSwipeWithAmount, payload);
}

bool DUriredIzavorudez::startRUzovedWithPinEntry_keyLength_encWorkingKeys_kcvOfWorkingKeys(
    int numOfKeys, int keyLength, const std::vector<std::string>& encWorkingKeys,
    const std::vector<std::string>& kcvOfWorkingKeys) {
  if (!isPassedCheckingBeforeSendCommand(C::CPinSwipeWithWorkingKey)) return false;
  if (!validKeyLength(keyLength, numOfKeys) || !keyListsFit(numOfKeys, encWorkingKeys, kcvOfWorkingKeys)) {
    rejectRequest(RUzovedError_WorkingKeysInputError, "ERROR_WORKING_KEYS_INPUT_ERROR");
    return false;
  }
  // Same layout as the start with an amount, minus the four amount bytes. When the swipe is
  // decoded under this command name, the controller goes back to idle so that the caller can start
  // the PIN entry.
  Bytes payload = lead();
  payload.push_back(static_cast<uint8_t>(keyLength));
  payload.push_back(static_cast<uint8_t>(numOfKeys));
  append(payload, workingKeyBlock(numOfKeys, encWorkingKeys, kcvOfWorkingKeys, false));
  return play(C::CPinSwipeWithWorkingKey, payload);
}

bool DUriredIzavorudez::startRUzovedWithPinEntry() {
  if (!isPassedCheckingBeforeSendCommand(C::CPinSwipeModeFreq)) return false;
  // This start has no payload: it is a pair of tones, the second at the frequency stored for the
  // command. decodeFieldListCardData answers the swipe with a similar pair when a PIN is to
  // follow.
  return GA_GenericAudioController::sharedController()
      .GenerateTone_Frequency_playTimeInSecond1_frequency2_playTimeInSecond2(
          1000.0, 0.2, static_cast<double>(cmdSetDict_[C::CPinSwipeModeFreq].asInt()), 0.2);
}

// ---------------------------------------------------------------------------------------------
// PIN pad

bool DUriredIzavorudez::startPINEntry() {
  return sendWithTone(C::PinEntryMode, lead());
}

bool DUriredIzavorudez::startPINEntry(int mode) {
  Bytes payload = lead();
  // Modes other than 1 and 2 are sent as 0. The overload without an argument sends no mode byte at
  // all, so its payload is one byte shorter.
  payload.push_back(mode == 2 ? 2 : (mode == 1 ? 1 : 0));
  return sendWithTone(C::PinEntryMode, payload);
}

bool DUriredIzavorudez::sendPINKeyLocation(int key) {
  // While the previous key location is unacknowledged the call returns false without a report, so
  // a caller has to look at the return value.
  if (isWaitingKeyPinAck_) return false;
  if (!isPassedCheckingBeforeSendCommand(C::SendPINKeyLocation)) return false;
  Bytes payload = lead();
  payload.push_back(pinKeyLocationByte(key));
  return GA_GenericAudioController::sharedController().GenerateCommand_isResend_dataOut(
      cmdIdOf(C::SendPINKeyLocation), false, payload);
}

// ---------------------------------------------------------------------------------------------
// Keys

bool DUriredIzavorudez::setKey(int key) {
  Bytes payload = lead();
  // Only the low eight bits are sent, so 256 goes out as 0.
  payload.push_back(static_cast<uint8_t>(key & 0xFF));
  return sendWithTone(C::SetKey, payload);
}

bool DUriredIzavorudez::setMasterKey_masterKeyLength(const std::string& key, int masterKeyLength) {
  if (!isPassedCheckingBeforeSendCommand(C::SetMasterKey1F)) return false;
  // The length is checked against the range 24 to 40, both ends included, and is not sent; the
  // payload holds just the lead bytes and the key.
  if (masterKeyLength < 24 || masterKeyLength > 40) {
    rejectRequest(RUzovedError_InvalidInputData, kInvalidInput);
    return false;
  }
  Bytes payload = lead();
  append(payload, bytesOf(key));
  return play(C::SetMasterKey1F, payload);
}

bool DUriredIzavorudez::setMasterKey_keyLength_encWorkingKeys_kcvOfWorkingKeys(
    int numOfKeys, int keyLength, const std::vector<std::string>& encWorkingKeys,
    const std::vector<std::string>& kcvOfWorkingKeys) {
  if (!isPassedCheckingBeforeSendCommand(C::SetMasterKey22)) return false;
  const auto fail = [this](const std::string& detail) {
    rejectRequest(RUzovedError_InvalidInputData, invalid(detail));
    return false;
  };
  // As unsigned, a negative count becomes very large, so one comparison refuses it along with 4
  // and above. A count of 0 passes here but fails below, either on the empty lists or on the size
  // comparison.
  if (static_cast<unsigned>(numOfKeys) >= 4) return fail("Number of working keys must be between 1 to 3");
  if (encWorkingKeys.empty()) return fail("encWorkingKeys is null");
  if (kcvOfWorkingKeys.empty()) return fail("kcvOfWorkingKeys is null");
  // Stricter than keyListsFit: both lists must hold exactly the stated number of entries.
  if (static_cast<size_t>(numOfKeys) != encWorkingKeys.size() ||
      static_cast<size_t>(numOfKeys) != kcvOfWorkingKeys.size())
    return fail("The length of working keys not match");
  char text[128];
  for (int i = 0; i < numOfKeys; ++i) {
    const std::string& key = encWorkingKeys[static_cast<size_t>(i)];
    const std::string& kcv = kcvOfWorkingKeys[static_cast<size_t>(i)];
    if (key.empty()) {
      std::snprintf(text, sizeof text, "encWorkingKeys[%d] is null", i);
      return fail(text);
    }
    if (kcv.empty()) {
      std::snprintf(text, sizeof text, "kcvOfWorkingKeys[%d] is null", i);
      return fail(text);
    }
    if (keyLength != static_cast<int>(key.size() / 2)) {
      std::snprintf(text, sizeof text, "The length of encWorkingKeys[%d] not match keyLength=%d", i,
                    keyLength);
      return fail(text);
    }
    const size_t n = key.size();
    if (n != 16 && n != 17 && n != 32 && n != 33 && n != 48 && n != 49) {
      std::snprintf(text, sizeof text, "Invalid encWorkingKeys[%d], must be 8/16/24 bytes", i);
      return fail(text);
    }
    // workingKeyBlock cuts the check value to six hex digits for this command, so a shorter one
    // would shift every byte after it.
    if (kcv.size() < 6) {
      std::snprintf(text, sizeof text, "Invalid kcvOfWorkingKeys[%d], must be at least 3 bytes", i);
      return fail(text);
    }
  }
  // This payload opens with 01 instead of the two lead bytes. One 16-byte key gives 01 10 01,
  // index 00, 16 key bytes and 3 check bytes, 23 in total.
  Bytes payload{0x01, static_cast<uint8_t>(keyLength), static_cast<uint8_t>(numOfKeys)};
  append(payload, workingKeyBlock(numOfKeys, encWorkingKeys, kcvOfWorkingKeys, true));
  return play(C::SetMasterKey22, payload, 4);
}

// ---------------------------------------------------------------------------------------------
// Encryption

bool DUriredIzavorudez::encryptData(const std::string& data) {
  if (!acceptHexArgument(data, "Data is null.")) return false;
  Bytes payload = lead();
  append(payload, bytesOf(data));
  return sendWithTone(C::EncryptExternalDataMKSK, payload);
}

bool DUriredIzavorudez::encryptData_randomNumber(const std::string& data, const std::string& randomNumber) {
  // 32 hex characters are 16 bytes and the random number's 6 are 3 bytes.
  if (data.size() != 32) {
    rejectRequest(RUzovedError_InvalidInputData, invalid("Wrong data length."));
    return false;
  }
  if (randomNumber.size() != 6) {
    rejectRequest(RUzovedError_InvalidInputData, invalid("Wrong random number length."));
    return false;
  }
  Bytes payload = lead();
  // The random number goes ahead of the data, the reverse of the argument order. With the lead
  // bytes the payload is 21 bytes.
  append(payload, bytesOf(randomNumber));
  append(payload, bytesOf(data));
  return sendWithTone(C::EncryptDataWithWK, payload);
}

bool DUriredIzavorudez::encryptDataWithSettings(const Value& settings) {
  if (!isPassedCheckingBeforeSendCommand(C::EncryptData22)) return false;
  const auto fail = [this](const std::string& detail) {
    rejectRequest(RUzovedError_InvalidInputData, invalid(detail));
    return false;
  };
  for (const char* key : {"encryptionMethod", "encryptionKeySource", "encryptionPaddingMethod"})
    if (!settings.contains(key)) return fail(std::string("Require ") + key + ".");
  // Settings count from 0 and the command from 1, so the numbers compared below are one higher
  // than those the caller passed.
  const std::string method = plusOneHex(settings["encryptionMethod"]);
  const std::string source = plusOneHex(settings["encryptionKeySource"]);
  const std::string padding = plusOneHex(settings["encryptionPaddingMethod"]);
  const Value* macLength = settings.find("macLength");
  // A MAC length is validated whenever it is given, even for a method that does not use it.
  if (macLength) {
    const int64_t m = macLength->asInt();
    if (m != 3 && m != 4 && m != 8) return fail("Invalid macLength, must be 3, 4 or 8 bytes");
  }
  std::string mac = "08";
  const int methodNumber = leadingNumber(method);
  // Command numbers 5 to 8, settings 4 to 7, need a MAC length from the caller; the others keep
  // the default "08".
  if (methodNumber >= 5 && methodNumber <= 8) {
    if (!macLength) return fail("Invalid macLength 1.");
    char text[16];
    std::snprintf(text, sizeof text, "%02d", static_cast<int>(macLength->asInt()));
    mac = text;
  }
  // Settings of 0, 3 and 1 for method, key source and padding give the value "01040208" and so the
  // element "010401040208".
  std::string tlv = getGenericCommandTlv("01", method + source + padding + mac);
  // The key source decides which extra element is required: 3 takes a 4-byte random number, 4 a
  // 16-byte key and 5 an 8-byte key, the keys with a 3-byte check value. Other sources add nothing
  // here.
  switch (leadingNumber(source)) {
    case 3: {
      const std::string random = settings.getString("randomNumber");
      if (random.size() != 8) return fail("Invalid randomNumber 03");
      tlv += getGenericCommandTlv("02", random);
      break;
    }
    case 4:
    case 5: {
      const bool sixteen = leadingNumber(source) == 4;
      const std::string key = settings.getString("encWorkingKey");
      const std::string kcv = settings.getString("kcvOfWorkingKey");
      if (key.size() != (sixteen ? 32u : 16u))
        return fail(sixteen ? "Invalid encWorkingKey length, must be 16 bytes"
                            : "Invalid encWorkingKey length, must be 8 bytes");
      if (kcv.size() != 6) return fail("Invalid kcvOfWorkingKey length, must be 3 bytes");
      tlv += getGenericCommandTlv("03", key + kcv);
      break;
    }
    default:
      break;
  }
  std::string usage;
  // Built here but appended after the data and the initial vector, so that element 08 comes last.
  if (leadingNumber(source) == 6) usage = getGenericCommandTlv("08", plusOneHex(settings["keyUsage"]));
  if (!settings.contains("data")) return fail("Data is null.");
  const std::string data = settings.getString("data");
  // An empty text has an even length and passes, going out as element 04 with length 00.
  if (data.size() % 2 != 0) return fail("Data is not a valid hex string.");
  tlv += getGenericCommandTlv("04", data);
  const std::string iv = settings.getString("initialVector");
  if (!iv.empty()) {
    // Methods 3 and 4 need a 16-byte vector, while 1 and 2 take 8 or 16 bytes. For the other
    // methods a vector is left out without an error.
    if (methodNumber == 3 || methodNumber == 4) {
      if (iv.size() != 32) return fail("Invalid initialVector 2");
      tlv += getGenericCommandTlv("05", iv);
    } else if (methodNumber == 1 || methodNumber == 2) {
      if (iv.size() != 16 && iv.size() != 32) return fail("Invalid initialVector 1");
      tlv += getGenericCommandTlv("05", iv);
    }
  }
  tlv += usage;
  return play(C::EncryptData22, bytesOf(tlv), 2);
}

// ---------------------------------------------------------------------------------------------
// APDU

bool DUriredIzavorudez::exchangeAPDU(const std::string& apdu) {
  // With APDU commands disabled the call returns false and reports nothing, unlike an empty APDU,
  // which is rejected with an error.
  if (!isEnabledApduCmd_) return false;
  if (apdu.empty()) {
    rejectRequest(RUzovedError_InvalidInputData, kInvalidInput);
    return false;
  }
  const Bytes body = bytesOf(apdu);
  Bytes payload = lead();
  // The APDU is preceded by its length in two bytes, high byte first: 300 bytes give 01 2C.
  payload.push_back(static_cast<uint8_t>((body.size() >> 8) & 0xFF));
  payload.push_back(static_cast<uint8_t>(body.size() & 0xFF));
  append(payload, body);
  return sendWithTone(C::ExchangeAPDU, payload);
}

bool DUriredIzavorudez::batchExchangeAPDU(const Value& entries) {
  if (!isEnabledApduCmd_) return false;
  if (!entries.isDict() || entries.empty()) {
    rejectRequest(RUzovedError_InvalidInputData, kInvalidInput);
    return false;
  }
  // Every entry is checked before the gate and the first send, so a bad entry refuses the whole
  // batch instead of stopping it halfway. An entry holds the key index, the date-time text and the
  // APDU, in that order.
  for (const auto& [key, entry] : entries.asDict()) {
    if (!entry.isArray() || entry.size() != 3) {
      rejectRequest(RUzovedError_InvalidInputData, invalid("Array of dataDict count is not 3."));
      return false;
    }
    if (entry[0].asString().size() > 2) {
      rejectRequest(RUzovedError_InvalidInputData, invalid("Length of encryptKeyIdex is larger than 2."));
      return false;
    }
    if (entry[1].asString().size() >= 15) {
      rejectRequest(RUzovedError_InvalidInputData, invalid("Length of dateTimeField is invalid."));
      return false;
    }
  }
  if (!isPassedCheckingBeforeSendCommand(C::BatchExchangeAPDU)) return false;
  // The counters and the waiting entries must be in place before the first send, because
  // sendOneCommandFromBatch takes its entry from this dictionary and counts it.
  temp_.totalNumberOfBatch = static_cast<int>(entries.size());
  temp_.currNumOfSentBatch = 0;
  temp_.currNumOfReceicedBatch = 0;
  temp_.batchDataDict = entries;
  return sendOneCommandFromBatch(C::BatchExchangeAPDU);
}

bool DUriredIzavorudez::sendOneCommandFromBatch(const std::string& cmdName) {
  Value::Dict& pending = temp_.batchDataDict.mutableDict();
  // An empty dictionary gives false: nothing is left to send.
  if (pending.empty()) return false;
  const auto first = pending.begin();
  temp_.currKeyOfSentBatch = first->first;
  // The key and the entry are copied before the erase, which destroys the element that first
  // points to.
  const Value entry = first->second;
  pending.erase(first);
  std::string index = entry[0].asString();
  // A single digit is padded, "3" to "03", so that it makes one whole byte.
  if (index.size() == 1) index = "0" + index;
  const Bytes apdu = bytesOf(entry[2].asString());
  Bytes payload = lead();
  // The 8 stands for one index byte and seven date-time bytes, the 14 hex digits that are the most
  // batchExchangeAPDU lets through. A 5-byte APDU gives a length of 13, sent as 00 0D.
  const size_t length = apdu.size() + 8;
  payload.push_back(static_cast<uint8_t>((length >> 8) & 0xFF));
  payload.push_back(static_cast<uint8_t>(length & 0xFF));
  append(payload, bytesOf(index));
  append(payload, bytesOf(entry[1].asString()));
  append(payload, apdu);
  const bool sent = play(cmdName.c_str(), payload);
  // The entry has already left the dictionary and is counted whatever play returned, so a failed
  // send is not put back.
  ++temp_.currNumOfSentBatch;
  return sent;
}

}  // namespace lumo::rivar
