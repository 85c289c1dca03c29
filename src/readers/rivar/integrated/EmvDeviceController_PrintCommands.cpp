// Printing on readers with a receipt printer: the print job, the receipt data in numbered pieces
// of 512 bytes (the reader asks for each piece; later pieces go out from the stored array), and
// the bar code and picture commands with error reporting.
#include "platform/core/Log.h"
#include "readers/rivar/common/GlobalEmvEnum.h"
#include "readers/rivar/integrated/EmvDeviceCommandParts.h"
#include "readers/rivar/integrated/EmvDeviceController.h"
#include "readers/rivar/link/GA_DataUtility.h"

namespace lumo::rivar {

using namespace emv_cmd;
namespace G = GlobalEmvEnum;

namespace {

constexpr const char* kPrintCmdLogTag = "EmvDevice";
// Piece size in hex digits (512 bytes), and the most pieces one-byte indexes can number.
constexpr size_t kPrintPieceHexDigits = 1024;
// Indexes run from 0 to 255, so the limit is 256 x 512 = 131072 bytes of print data.
constexpr int64_t kMaxPrintPieces = 256;
constexpr const char* kPrintDataTooLong = "EmvDeviceErrorType_InvalidInput_InputValueOutOfRange: Print data is too long.";

// The printer utility returns its errors as text. A text containing "Error" is raised through
// PS_onError and replaced by an empty string, so callers must treat empty as "no command".
std::string reportedPrinterText(EmvDeviceController& c, const std::string& text) {
  if (text.find("Error") == std::string::npos) return text;
  c.PS_onError(G::ErrorType_InvalidInput, text);
  return {};
}

}  // namespace

void EmvDeviceController::startPrinting(int numOfReceipts, int printNextDataTimeout, int noPaperTimeout) {
  startPrinting_Internal(Value::dict({{kKey_Wrapper_IntValue1, numOfReceipts},
                                      {kKey_Wrapper_IntValue2, printNextDataTimeout},
                                      {kKey_Wrapper_IntValue3, noPaperTimeout}}));
}

// Format 3 gets the dictionary unchanged, before the range checks below; formats other than 3 and
// 10 are ignored without an error.
void EmvDeviceController::startPrinting_Internal(const Value& input) {
  if (!passGate("HostCmd_StartPrintMode_0x8108", "startPrinting_Internal:", input)) return;
  if (getApiCoreFormat() == 3) return forwardToDiviRod0("startPrinting:printNextDataTimeout:noPaperTimeout:", input);
  if (getApiCoreFormat() != 10) return;
  const int64_t receipts = input.getInt(kKey_Wrapper_IntValue1);
  // DF19 is one byte: "%02X" of a count outside 0-255 would write a longer, corrupted field.
  if (receipts < 0 || receipts > 255)
    return inputError(G::ErrorType_InvalidInput_InputValueOutOfRange,
                      "EmvDeviceErrorType_InvalidInput_InputValueOutOfRange: Invalid number of receipts.");
  // Checked before any field is built, so a refused time-out sends nothing.
  if (!timeoutsValid(input, {kKey_Wrapper_IntValue2, kKey_Wrapper_IntValue3})) return;
  Bytes data;
  appendTlv(data, "DF19", Value(hexByte(receipts)));
  appendTlv(data, "DF62", Value(timeoutField(input.getInt(kKey_Wrapper_IntValue2))));
  appendTlv(data, "DF63", Value(timeoutField(input.getInt(kKey_Wrapper_IntValue3))));
  sendBuiltCommand("HostCmd_StartPrintMode_0x8108", data);
}

// Cuts the data, stores all pieces and sends only piece 0. For 1300 bytes the pieces hold 512, 512
// and 276 bytes, and the last index is 2. The early return on empty data also keeps pieces.front()
// valid.
void EmvDeviceController::sendPrinterData(const Bytes& printData) {
  if (printData.empty()) return;
  // The splitter counts in bytes, while the constant counts hex digits, hence the division by 2.
  const std::vector<std::string> pieces =
      GA_DataUtility::splitHexStringIntoXbyteArray(GA_hex(printData), static_cast<int>(kPrintPieceHexDigits / 2));
  // Format 3 is exempt because it receives the receipt whole and uses no piece indexes.
  if (static_cast<int64_t>(pieces.size()) > kMaxPrintPieces && getApiCoreFormat() != 3)
    return inputError(G::ErrorType_InvalidInput_InputValueOutOfRange, kPrintDataTooLong);
  Value stored(Value::Array{});
  for (const std::string& piece : pieces) stored.push(Value(piece));
  // Must be stored before the send below, because the format 3 branch of sendPrinterData_Internal
  // joins the receipt from this array. It replaces the pieces of any earlier job.
  temp_.printerCommandDataDict["Printer_xByteDataStringArray"] = stored;
  const int last = static_cast<int>(pieces.size()) - 1;
  LOG_DEBUG(kPrintCmdLogTag, "Test 1 maxPrintDataBlockIndex: {}", last);
  sendPrinterData_Internal(Value::dict({{kKey_Wrapper_NSDataData, GA_DataUtility::hexStringToBytes(pieces.front())},
                                        {kKey_Wrapper_IntValue1, 0},
                                        {kKey_Wrapper_IntValue2, last}}));
}

// Sends one piece, given its data, its zero-based index and the index of the last piece.
void EmvDeviceController::sendPrinterData_Internal(const Value& input) {
  if (!passGate("HostCmd_SendPrintData_0x8116", "sendPrinterData_Internal:", input)) return;
  const int format = getApiCoreFormat();
  if (format == 1)
    return inputError(G::ErrorType_CommandNotAvailable,
                      "ErrorType_CommandNotAvailable: ZedAveri do not support printer function.");
  const int64_t index = input.getInt(kKey_Wrapper_IntValue1);
  const int64_t last = input.getInt(kKey_Wrapper_IntValue2);
  if (format == 3) {
    // The old firmware cuts the data into its own packets: it gets the whole receipt at once.
    std::string whole;
    // Joined only for index 0; with another index, or nothing stored, the data passed in is
    // forwarded instead.
    if (const Value* pieces = temp_.printerCommandDataDict.find("Printer_xByteDataStringArray"); pieces && index == 0)
      for (const Value& piece : pieces->asArray()) whole += piece.asString();
    const Bytes data = whole.empty() ? input[kKey_Wrapper_NSDataData].asBytes() : GA_DataUtility::hexStringToBytes(whole);
    return forwardToDiviRod0("sendPrinterData:", Value(data));
  }
  // The last index is zero-based, so 255 is the highest accepted. Since index may not exceed it,
  // both fit in one byte; a negative last index fails too, because no valid index is below it.
  if (last >= kMaxPrintPieces || index < 0 || index > last)
    return inputError(G::ErrorType_InvalidInput_InputValueOutOfRange, kPrintDataTooLong);
  LOG_DEBUG(kPrintCmdLogTag, "Test 2 maxPrintDataBlockIndex: {}", last);
  Bytes data;
  // Each piece carries its own index and the last one: the first of three goes out with 00 and 02,
  // the final one with 02 and 02.
  appendTlv(data, "DF8222", Value(hexByte(index)));
  appendTlv(data, "DF8223", Value(hexByte(last)));
  appendTlv(data, "DF1C", Value(input[kKey_Wrapper_NSDataData].asBytes()));
  sendBuiltCommand("HostCmd_SendPrintData_0x8116", data);
}

std::string EmvDeviceController::getBarCodeCommand(const Value& settings) {
  return reportedPrinterText(*this, EmvDevice_PrinterUtility::sharedInstance().getBarCodeCommand(settings));
}

// Uses a fixed threshold of 150; call getImageCommand_threshold directly to choose another.
std::string EmvDeviceController::getImageCommand(const EmvDevice_PrinterImage& image) {
  return getImageCommand_threshold(image, 150);
}

std::string EmvDeviceController::getImageCommand_threshold(const EmvDevice_PrinterImage& image, int threshold) {
  return reportedPrinterText(*this, EmvDevice_PrinterUtility::sharedInstance().getImageCommand_threshold(image, threshold));
}

}  // namespace lumo::rivar
