// The firmware-update hook: an outside update object sends its commands through the controller
// and hears the reader's answers; nothing in the application installs one.
#include "platform/core/Log.h"
#include "readers/rivar/integrated/EmvDeviceController.h"
#include "readers/rivar/integrated/EmvDevice_FormatProtocol.h"
#include "readers/rivar/legacy/RuviVid0Uruzorirav.h"
#include "readers/rivar/link/GA_DataUtility.h"

namespace lumo::rivar {

namespace {
constexpr const char* kOtaLogTag = "EmvDevice";
constexpr const char* kOtaCommand = "HostCmd_OTA_GenericCmd_0x8300";
}  // namespace

// The keys are tried in a fixed order and the first one present wins: with "function" in the
// dictionary, no update data is sent even if it is there too. A dictionary with none of the three
// keys does nothing.
void EmvDeviceController::sendOTACommand(const Value& input) {
  if (input.find("function")) {
    temp_.allCommandDataDict[kKey_AllCommandData_getDeviceInfoType] = "getDeviceInfo_OTA";
    getDeviceInfo_Internal();
    return;
  }
  if (const Value* wp0 = input.find("otaData_WP0")) {
    // The legacy controller is handed hex text, so raw bytes are converted first and a text value
    // goes through as it is.
    const std::string hex =
        wp0->isBytes() ? GA_DataUtility::nsDataToHexString(wp0->asBytes()) : wp0->asString();
    RuviVid0Uruzorirav::sharedController().diviRod0Ota(hex);
    return;
  }
  if (input.find("otaData_EmvDevice")) OTA_Generic_Internal(input);
}

void EmvDeviceController::OTA_Generic_Internal(const Value& input) {
  if (!isAllowToSendCommand(kOtaCommand, "OTA_Generic_Internal:", input) || getApiCoreFormat() != 10) return;
  const Value* data = input.find("otaData_EmvDevice");
  if (!data) {
    LOG_WARN(kOtaLogTag, "Error 8300");
    return;
  }
  resetAllCommandDataDict();
  Value& c = temp_.allCommandDataDict;
  const std::string id = EmvDevice_FormatProtocol::commandIdOf(kOtaCommand);
  // The ID is stored only when the lookup yields one; the command name goes in either way.
  if (!id.empty()) c["apiCommandID"] = id;
  c["apiCommandName"] = kOtaCommand;
  c["apiCommandData"] =
      data->isBytes() ? data->asBytes() : GA_DataUtility::hexStringToBytes(data->asString());
  // Both resend settings are optional: an absent one leaves its key unset instead of storing a
  // zero.
  if (const Value* count = input.find("otaData_resendCount")) c[kKey_AllCommandData_OTA_resendCount] = *count;
  if (const Value* timeout = input.find("otaData_resendTimeout"))
    c[kKey_AllCommandData_OTA_resendTimeout] = *timeout;
  // Takes no arguments: the command travels in temp_.allCommandDataDict, so that must be complete
  // by now.
  handleSendHugeData();
}

void EmvDeviceController::forceStopOtaController() {
  if (temp_.OTAController) temp_.OTAController->forceStop();
}

// With no OTAController set, the answer is dropped silently.
void EmvDeviceController::sendOtaResponse(const Value& response) {
  if (temp_.OTAController) temp_.OTAController->receiveOTAResponse(response);
}

// Wraps the raw answer under the same key that sendOTACommand reads for this route, marked as not
// TLV.
void EmvDeviceController::onDiviRod0ReturnOtaResult(const Bytes& answer) {
  sendOtaResponse(Value::dict({{"otaData_WP0", answer}, {"isTlvCommandFormat", false}}));
}

}  // namespace lumo::rivar
