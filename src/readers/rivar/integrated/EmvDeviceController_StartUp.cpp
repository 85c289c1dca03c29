// Identification of the reader: the Bluetooth start-up command, Init, parking the command that
// waits for the answer and replaying it, the hand-off to the old-firmware controllers, and the
// first command operations that can be parked.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "platform/core/Clock.h"
#include "platform/core/Log.h"
#include "platform/core/RunLoop.h"
#include "readers/rivar/common/GlobalEmvEnum.h"
#include "readers/rivar/integrated/EmvDeviceController.h"
#include "readers/rivar/integrated/EmvDevice_FormatProtocol.h"
#include "readers/rivar/legacy/DuvOride0Vuvazazedo.h"
#include "readers/rivar/legacy/RuviVid0Uruzorirav.h"
#include "readers/rivar/link/GA_DataUtility.h"

namespace lumo::rivar {

using platform::RunLoop;

namespace {

constexpr const char* kStartUpLogTag = "EmvDevice";

// The hooks are one process-wide object, shared by every controller. It is allocated on first use
// and never deleted, so code that still runs while static objects are destroyed at exit can go on
// using it.
EmvDeviceController::DiviRod0Hooks& diviRod0Hooks() {
  static auto* hooks = new EmvDeviceController::DiviRod0Hooks();
  return *hooks;
}

// Display glyphs of the amount line: A-Z, space, currency and punctuation signs (16 bytes each,
// eight columns of two bytes, low byte first).
const char* const kCurrencyGlyphs[] = {
      "0000E03F1002080204020402FC3F0000",
      "0000FC3F8420842084208420781F0000",
      "0000F00F081004200420042008100000",
      "0000FC3F0420042004200420F81F0000",
      "0000FC3F842084208420842004200000",
      "0000FC3F840084008400840004000000",
      "0000F81F0420042004220422081e0000",
      "0000FC3F8000800080008000FC3F0000",
      "0000042004200420FC3F042004200000",
      "000000180420042004200420FC1F0000",
      "0000FC3F800160011002080404380000",
      "0000FC3F002000200020002000200000",
      "0000FC3F0800100010000800FC3F0000",
      "0000FC3F2000400080000001FC3F0000",
      "0000F81F0420042004200420F81F0000",
      "0000FC3F840084008400840078000000",
      "0000F81F0410041004100410F82F0000",
      "0000FC3F0401040104030405F8380000",
      "000078108420842084208420081F0000",
      "0000040004000400FC3F040004000000",
      "0000FC3F0020002000200020FC3F0000",
      "0000FC0F0010002000200010FC0F0000",
      "0000FC3F0020003C00200020FC1F0000",
      "00003C3C40028000000140023C3C0000",
      "00003C0040008000803F40003C000000",
      "0000043C04220421842044203C200000",
      "00000000000000000000000000000000",
      "FE6700000010000030086008C0088007",
      "000070088810FC3F8810100F00000000",
      "00004001F81FFC3F442144214C301818",
      "00003603360FBE3DFEF1F6C036000000",
      "00000061F87FFC5F0C410C4118400000",
      "0000000E0018001000100018FC0F0000",
      "FC4F001800500018004E0060003C0000",
      "8002F80F8012F80F8012F80F80020000",
      "00001C056005803F803F60051C050000",
      "00000030000C0003C00030300C300000",
      "00000030003000000000000000000000",
      "00001C056005803F803F60051C050000"};

}  // namespace

// Replaces both hooks together. Passing a record with neither one set restores the normal paths,
// because handOverToDiviRod0 and forwardToDiviRod0 each test their hook before calling it.
void EmvDeviceController::setDiviRod0Hooks(DiviRod0Hooks hooks) {
  diviRod0Hooks() = std::move(hooks);
}

void EmvDeviceController::sendStartUpCommand() {
  // The gate comes before the reset, so a refused start-up leaves the record of the command in
  // progress as it was.
  if (!isAllowToSendCommand("kCmdSet_BluetoothStartUp_0x55", "sendStartUpCommand", Value())) return;
  resetAllCommandDataDict();
  Value& c = temp_.allCommandDataDict;
  c["apiCommandID"] = EmvDevice_FormatProtocol::commandIdOf("kCmdSet_BluetoothStartUp_0x55");
  c["apiCommandName"] = "kCmdSet_BluetoothStartUp_0x55";
  c["apiCommandData"] = Bytes{0x55, 0x07, 0x00, 0x3F, 0x00, 0x00, 0x03, 0xE8, 0x01, 0xCE};
  handleSendHugeData();
}

// With checkFirst false the gate is skipped. handleInvalidReplyForUnknownProduct relies on that to
// send Init again while the previous Init is still the current command. callFrom goes only to the
// log.
void EmvDeviceController::init0x50(bool checkFirst, const std::string& callFrom) {
  if (checkFirst && !isAllowToSendCommand("HostCmd_Init_0x50", "init0x50:callFrom:", Value())) return;
  LOG_INFO(kStartUpLogTag, "reader identification: Init sent ({})", callFrom);
  resetAllCommandDataDict();
  Value& c = temp_.allCommandDataDict;
  c["apiCommandID"] = EmvDevice_FormatProtocol::commandIdOf("HostCmd_Init_0x50");
  c["apiCommandName"] = "HostCmd_Init_0x50";
  c["apiCommandData"] = Bytes{0x10, 0x03, 0xE8};
  handleSendHugeData();
}

// Only the presence of the key counts, not its value. Each old-firmware path of
// handleOldFirmwareFrame stores an ID, after which the reader counts as known.
bool EmvDeviceController::isUnknownProduct() const {
  return !temp_.deviceProductDict.contains(kKey_deviceProductDict_deviceProductID);
}

void EmvDeviceController::setLogChannelCommand(bool on) {
  temp_.deviceProductDict[kKey_deviceProductDict_IsLogChannelCommand] = on;
}

// The name is the lookup key for the replay after Init, so it must match the name that was parked.
// Registering the same name again replaces the earlier operation.
void EmvDeviceController::registerOperation(const std::string& name, Operation operation) {
  operations_[name] = std::move(operation);
}

// Replays the operation parked in the product record, if there is one. The name and the input are
// taken out, the name is looked up in operations_, and the call is queued on the main run loop.
void EmvDeviceController::continuePreviousCommandAfterInit(const std::string& callFrom) {
  Value& product = temp_.deviceProductDict;
  if (!product.contains(kKey_Wrapper_FunctionName)) return;
  Value& command = temp_.allCommandDataDict;
  // A presence query needs no replay, since the reader's answer to Init already proves it is
  // there. The type is emptied so that a later call does not report it again.
  if (command.getString(kKey_AllCommandData_getDeviceInfoType) == "isDeviceHere") {
    command[kKey_AllCommandData_getDeviceInfoType] = "";
    dispatch("onReturnDeviceHere", Value::dict({{kKey_Wrapper_BoolStatus1, true}}));
    return;
  }
  // Name and input are copied out before their keys are erased. Erasing first also means that a
  // second call finds nothing to replay, and that the replayed operation can park a new command
  // without losing it here.
  const Value input = product[kKey_CmdDataDictAfterInitCmd];
  const std::string name = product.getString(kKey_Wrapper_FunctionName);
  product.erase(kKey_Wrapper_FunctionName);
  // The parked input may hold a PIN or keys: it is kept no longer than its replay.
  product.erase(kKey_CmdDataDictAfterInitCmd);
  if (name.empty()) return;
  // An unregistered name is logged and dropped. Its keys are already gone, so it is not tried
  // again.
  auto it = operations_.find(name);
  if (it == operations_.end()) {
    LOG_ERROR(kStartUpLogTag, "ERROR - API Selector Error 1");
    return;
  }
  LOG_INFO(kStartUpLogTag, "{} replayed after the reader identification ({})", name, callFrom);
  // The operation is copied because the queued call outlives this function, and registerOperation
  // could replace the map entry before it runs.
  Operation op = it->second;
  // A weak pointer lets the queued call see whether the controller still exists without prolonging
  // its life.
  std::weak_ptr<int> alive = alive_;
  RunLoop::main().postDelayed(
      platform::Duration::zero(),
      [this, alive, op, input] {
        // A controller destroyed (tests only) before the replay runs would be used after it is freed.
        if (alive.lock()) op(*this, input);
      },
      this, "replay");
}

// Handles a frame in the old firmware's format by picking the controller that takes over. *handled
// is only ever set to true, so the caller must start it at false; it stays untouched when the
// communication mode is 0.
void EmvDeviceController::handleOldFirmwareFrame(const Value& record, bool* handled) {
  Value& command = temp_.allCommandDataDict;
  const bool currentIsInit = command.getString("apiCommandName") == "HostCmd_Init_0x50";
  const Bytes received = record["SwitchAPI_OldCommandData"].asBytes();
  // Here the waiting flag decides, not the communication mode, and the link itself tells which
  // Bluetooth variant is in use. The flag is erased at once so that it serves for one frame only.
  if (currentIsInit && command.getBool(kKey_AfterRec0x66AndSent0x50_Waiting0x51or0x5001)) {
    command.erase(kKey_AfterRec0x66AndSent0x50_Waiting0x51or0x5001);
    stopTimerInAllThread();
    *handled = true;
    if (link_.isConnectedBTv2DeviceWithProtocolOfRIVAR()) {
      switchToDiviRod0_BTv2();
      temp_.deviceProductDict[kKey_deviceProductDict_deviceProductID] = kProductID_OldFW_DiviRod;
      return;
    }
    switchToDiviRod0_BTv4();
    temp_.deviceProductDict[kKey_deviceProductDict_deviceProductID] = kProductID_OldFW_DiviRod;
    // The connection is reported from here only if the frame's hex text contains AAF150F1 at some
    // position.
    if (GA_hex(received).find("AAF150F1") != std::string::npos) dispatch("onBTv4Connected", Value(Value::Dict{}));
    return;
  }
  const int mode = temp_.communicationMode;
  if (mode == 0) return;
  *handled = true;
  // On the jack the switch is made only while Init is the current command. During any other
  // command the frame is still marked as handled, and nothing else happens.
  if (mode == 1) {
    if (!currentIsInit) return;
    stopTimerInAllThread();
    switchToRovAdari0();
    // The ID is stored before the replay is queued, so the replayed operation already finds
    // isUnknownProduct() false.
    temp_.deviceProductDict[kKey_deviceProductDict_deviceProductID] = kProductID_OldFW_ZedAveri;
    continuePreviousCommandAfterInit("DetectOldCmd Audio");
    const Value preset = temp_.amountDataDict[kKey_AmountDataDict_PresetAmountDict];
    if (!preset.empty()) setAmount(preset);
    return;
  }
  stopTimerInAllThread();
  // Mode 2 selects Bluetooth 2, and every other mode left at this point selects Bluetooth LE. The
  // hand-off happens whatever the current command is, but a parked command is replayed only if
  // that was Init.
  if (mode == 2)
    switchToDiviRod0_BTv2();
  else
    switchToDiviRod0_BTv4();
  temp_.deviceProductDict[kKey_deviceProductDict_deviceProductID] = kProductID_OldFW_DiviRod;
  if (currentIsInit) continuePreviousCommandAfterInit(mode == 2 ? "DetectOldCmd BTv2" : "DetectOldCmd BTv4");
}

// Retries Init when an unidentified reader answers it with something unusable. Counting from zero,
// invalid replies 1 to 4 each send Init again, and the fifth clears the counter, resets the
// controller and reports a communication error. That makes five Inits in all, the first one
// included.
void EmvDeviceController::handleInvalidReplyForUnknownProduct() {
  if (temp_.allCommandDataDict.getString("apiCommandName") != "HostCmd_Init_0x50") return;
  LOG_DEBUG(kStartUpLogTag, "*** Hit the case of send 0x50 and receive non 0x51 in old FW ***");
  if (++temp_.receivedInvalidCommandCounter <= 4) {
    init0x50(false, "init0x50 2");
    return;
  }
  temp_.receivedInvalidCommandCounter = 0;
  resetEmvDeviceController(true);
  PS_onError(GlobalEmvEnum::ErrorType_CommError, "EmvDeviceErrorType_CommError - DeviceNoRespond (Unknown command format)");
}

void EmvDeviceController::switchToRovAdari0() {
  printDebugMessage("*** switchToRovAdari0 ***");
  LOG_INFO(kStartUpLogTag, "old firmware on the jack: handed over to the old-firmware audio controller");
  temp_.currApiCore = "RovAdari0";
  auto& rov = DuvOride0Vuvazazedo::sharedController();
  // The delegate is set before the audio starts, so that callbacks raised from then on have a
  // receiver.
  rov.setDelegate(this);
  rov.updateControllerDelegateSetting();
  rov.startAudio();
}

void EmvDeviceController::switchToDiviRod0_BTv2() {
  printDebugMessage("*** switchToDiviRod0_BTv2 ***");
  LOG_INFO(kStartUpLogTag, "old firmware on Bluetooth 2: handed over to the keypad reader controller");
  handOverToDiviRod0(2);
}

void EmvDeviceController::switchToDiviRod0_BTv4() {
  printDebugMessage("*** switchToDiviRod0_BTv4 ***");
  LOG_INFO(kStartUpLogTag, "old firmware on Bluetooth LE: handed over to the keypad reader controller");
  handOverToDiviRod0(3);
}

// Common end of both Bluetooth hand-offs, with mode 2 for Bluetooth 2 and 3 for Bluetooth LE. The
// active core is recorded before the test hook is consulted, so it changes in tests as well.
void EmvDeviceController::handOverToDiviRod0(int mode) {
  temp_.currApiCore = "DiviRod0";
  // Set by tests only, to watch the hand-off without a keypad reader behind the link; unset in the application.
  if (diviRod0Hooks().handoff) {
    diviRod0Hooks().handoff(*this, mode);
    return;
  }
  auto& diviRod = RuviVid0Uruzorirav::sharedController();
  diviRod.setDelegate(this);
  // The shared keypad controller outlives a single connection, so its product record is cleared
  // before it is set up for this mode.
  diviRod.clearDeviceProductDict();
  diviRod.updateControllerDelegateSetting(mode);
}

// With the test hook set, answer is not written, so callers need a sensible value in it
// beforehand. Without the hook, an operation that runOnDiviRod0 declines is only logged.
void EmvDeviceController::forwardToDiviRod0(const std::string& operation, const Value& input, bool* answer) {
  // Set by tests only, to see what reaches the keypad reader's controller; unset in the application.
  if (diviRod0Hooks().forward) {
    diviRod0Hooks().forward(operation, input);
    return;
  }
  if (!runOnDiviRod0(operation, input, answer))
    LOG_DEBUG(kStartUpLogTag, "{} is not forwarded to the keypad reader", operation);
}

void EmvDeviceController::switchToEmvDevice() {
  printDebugMessage("*** switchToEmvDevice ***");
  LOG_INFO(kStartUpLogTag, "back to the integrated protocol");
  temp_.currApiCore = "EmvDevice";
  updateClientSetting();
}

void EmvDeviceController::checkPaperSignatureRequired(const std::string& /*tlvHex*/) {
  // The reader's cardholder-verification result decides nothing here: whether a paper signature
  // is taken is the order's own flag.
}

std::string EmvDeviceController::getCurrentTimeString() {
  // Rounding to whole milliseconds before splitting keeps the two parts consistent. For 59.9996 s,
  // ms is 60000, giving second 60 and 0 ms, printed as 00 seconds and .000; rounding the fraction
  // alone would give 1000 ms.
  const long long ms = std::llround(platform::Clock::unixSeconds() * 1000.0);
  const std::time_t t = static_cast<std::time_t>(ms / 1000);
  const int millis = static_cast<int>(ms % 1000);
  std::tm tm{};
  localtime_r(&t, &tm);
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d.%03d", tm.tm_min, tm.tm_sec, millis);
  return text;
}

// Valid indexes are 0 to 38, matching the 39 entries of the table, so a new glyph also needs a
// higher bound here. Any other index returns the text "NotFound", which is not hex, so callers
// must check for it before decoding.
std::string EmvDeviceController::getCurrencyCharacterHexString(int index) {
  if (index < 0 || index > 38) return "NotFound";
  return kCurrencyGlyphs[index];
}

}  // namespace lumo::rivar
