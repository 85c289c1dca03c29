#pragma once
// The wire side of the old-firmware keypad reader's controller (RuviVid0Uruzorirav.h), pure
// functions: what a request puts on the wire: for every operation the command name and
// the payload after the command byte, or the input error it reports instead (nothing is sent
// then). The parts the audio-jack reader shares (amount text, terminal time, piece cutting)
// come from its controller.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/Value.h"
#include "readers/rivar/legacy/DiviRod0_CmdTempData.h"

namespace lumo::rivar {

// One request as built: the command and its payload, or the error that stops it.
struct DiviRod0Request {
  using Bytes = std::vector<uint8_t>;
  std::string cmdName;
  Bytes data;
  bool clearsHistory = false;  // the engine's command history is emptied before the input is tested
  int errorType = 0;           // 0: no error
  std::string errorMessage;
  bool errorSetsIdle = false;  // the controller goes to state 1 before the report
  bool ok() const { return errorType == 0; }
  static DiviRod0Request refusal(std::string name, int type, std::string message, bool setsIdle) {
    DiviRod0Request r;
    r.cmdName = std::move(name);
    r.errorType = type;
    r.errorMessage = std::move(message);
    r.errorSetsIdle = setsIdle;
    return r;
  }
};

// What a reply's payload says: an event value with its texts or data, or an error (55 for a
// payload too short or malformed, 57 for an unknown status). With resultAfterError the error is
// reported first and the event after it.
struct DiviRod0Reading {
  int result = 0;
  std::string text;    // phone number, PIN block, tag value
  std::string text2;   // KSN
  platform::Value data;
  int errorType = 0;
  std::string errorMessage;
  bool resultAfterError = false;
  bool ok() const { return errorType == 0; }
};

class RuviVid0Uruzorirav_Wire {
 public:
  using Bytes = std::vector<uint8_t>;
  using Value = platform::Value;
  using Request = DiviRod0Request;

  // ---- the command table ----
  static std::optional<int> getCmdIdByCmdName(const std::string& name);
  static std::string getCmdNameByCmdID(int id);

  // ---- utilities, as those of the audio-jack EMV reader ----
  static Value decodeTlv(const std::string& hex);
  static Value convertTlvHexStringToDict(const std::string& hex);
  // Non-overlapping occurrences of `search` in `text`; 0 for an empty search text.
  static int countOccurencesOfString(const std::string& text, const std::string& search);
  static Bytes longIntToNSData(int32_t value);
  static void appendTagDataToCmdDataWithTagId(uint8_t tag1, uint8_t tag2, Bytes& cmdData,
                                              const std::string& hex);

  // ---- requests (payload after the command byte) ----
  static Request readTerminalSetting(const std::string& tagsHex);
  static Request updateTerminalSetting(const std::string& tlvHex);
  static Request startGetPhoneNumber();
  static Request cancelGetPhoneNumber();
  static Request getDeviceInfo();
  // "checkCardMode" 0 asks for a swipe only (02), 1 for a chip only (01); anything else sends no
  // mode byte. *waitingForSwipe tells the new swipe-only flag, nullopt when it stays.
  static Request checkCard(const Value& settings, std::optional<bool>* waitingForSwipe);
  static Request startSwipe();
  static Request cancelCheckCard();
  static Request startEmv(int emvOption);
  static Request selectApplication(int index, int numOfApplicationList);
  static Request cancelSelectApplication();
  static Request bypassPinEntry();
  static Request cancelPinEntry();
  static Request startPinEntry();
  static Request getEmvCardData();
  static Request sendVerifyIDResult(bool verified);
  static Request sendServerConnectivity(bool connected);
  static Request sendOnlineProcessResult(const std::string& tlvHex);
  static Request sendReferProcessResult(int referralResult);
  static Request cancelReferProcess();
  static Request sendFinalConfirmResult(bool confirmed);
  static Request sendTerminalTime(const std::string& yymmddhhmmss);
  static Request cancelSetAmount();
  static Request BTv4PowerOff();
  static Request diviRod0Ota(const std::string& hex);
  static Request keyInjection(const std::string& hex);
  // {"index": 0-255, "encSK": hex, "kcv": hex}; odd or non-hex key texts and an index outside
  // 0-255 are refused.
  static Request injectSessionKey(const Value& keyInfo);
  static Request startPrinting(int mode, int printNextDataTimeout, int noPaperTimeout);
  static Request disableInputAmount();

  // ---- amount parts ----
  // Two digits per byte, a leading 0 for a three-digit code ("156" and "0156" give 01 56).
  static Bytes getCommandPart_CurrencyCode(const std::string& currencyCode);
  // The currency's minor unit as two packed decimal digits.
  static Bytes getCommandPart_NumOfDecimalPlace(const std::string& currencyCode);
  // Count byte and 16 glyph bytes per entry; empty for none. A list of more than 3, an entry that
  // is not a number or has no glyph is refused (the request then stops).
  static Request getCommandPart_CurrencyCharacter(const Value& characters);
  // The checks of an amount request's currency code (numeric, below 10000, three digits or more,
  // a known minor unit); ok() when it passes.
  static Request checkCurrencyCode(const std::string& currencyCode);
  // {"currencyCode", "currencyCharacters", "amountInputType"}; the type byte only for firmware
  // 3.34 and later.
  static Request enableInputAmount(const Value& settings, double firmwareVersion);
  static Request enableInputAmount_currencyCharacters(const std::string& currencyCode, const Value& characters);

  // ---- pieces (receipts and encryption) ----
  // At most 255 pieces of 240 bytes; nullopt when the data needs more.
  static std::optional<std::vector<std::string>> cutIntoDiviRod0Pieces(const std::string& hex);
  // 10, number of pieces, piece number (from 1), the piece's bytes; nullopt out of range.
  static std::optional<Bytes> pieceCommandData(const std::vector<std::string>& pieces, int pieceNumber);
  // The receipt's pieces, or the input error (name kCmdSet_PrintCommand_0x5E).
  static Request checkPrinterData(const Value& receipt, std::vector<std::string>* pieces);
  static Request checkEncryptData(const std::string& hex, std::vector<std::string>* pieces);

  // ---- reply payloads (data after the reply ID) ----
  using Reading = DiviRod0Reading;
  // 0x7B status byte -> check-card result (0-7), nullopt for others.
  static std::optional<int> checkCardResultForStatus(int status);
  static std::optional<int> displayMessageValue(int index);
  static std::optional<int> transactionResultValue(int code);
  static Reading readDisplayMessage(const Bytes& data);
  static Reading readTransactionResult(const Bytes& data);
  static Reading readPhoneNumber(const Bytes& data);
  static Reading readPinEntryResult(const Bytes& data);       // 0x33
  static Reading readSwipedCardPin(const Bytes& data);        // 0x71
  static Reading readKeyedAmount(const Bytes& data);          // 0x57
  static Reading readDeviceInfo(const Bytes& data);           // 0x09
  static Reading readTerminalSettingResult(const Bytes& data, bool update);  // 0x49 / 0x47
  static Reading readReceiptRequest(const Bytes& data);       // 0x59: result = receipt number, text "1" reprint
  static bool readSessionKeyAnswer(const Bytes& data);
  // The printer's answer to one receipt piece (total, piece number, status) against the piece
  // being sent: the next index, whether the next piece goes out, and the printer results to report
  // (181 printed, 182 stopped, 183 out of paper) - each once.
  struct PrinterStep {
    int nextIndex = 0;
    bool sendNext = false;
    bool stopTimers = false;
    bool reset = false;
    std::vector<int> results;
    Reading error;  // 55 short, 57 unknown status
  };
  static PrinterStep readPrinterAnswer(const Bytes& data, int currentIndex);
  // One application record (count, number from 1, name of at most 40 bytes) into the record's
  // list. Reading: result 1 the list is complete (data: the names), 2 wait for the next record
  // (2 s), 0 the record was ignored or started the list; a record shorter than 2 bytes gives 55.
  static Reading readApplicationRecord(const Bytes& data, DiviRod0_CmdTempData& record);

  // ---- amount text and currency glyphs ----
  static std::string appendLeadingZeroForSetAmount(double amount, int currencyCode);
  // 32 hex digits of the 8x16 dot pattern, or "NotFound".
  static std::string getCurrencyCharacterHexString(int currencyCharacter);
  static std::string batteryVoltageToPercentage(const std::string& volts);
};

}  // namespace lumo::rivar
