#pragma once
// The integrated reader controller: the one object that talks to every RIVAR EMV reader, over the
// headset jack or Bluetooth LE, whatever firmware the reader carries. New firmware speaks API
// command frames (16-bit command ID, status, length, TLV data, CRC-8) inside channel blocks with
// ACK/NACK and resend; old firmware is recognised at the first Init and handed to the old-firmware
// controllers.
//
// Files by concern: _Frame (command frame, TLV, reply check), _Engine (send gate, blocks, sends,
// ACKs, time-outs), _Reception (channel blocks, reassembly), _Lifecycle (creation, resets,
// background stop), _Modes (audio and Bluetooth links), _StartUp (identification and hand-off),
// _Records (generic callback record and its readers), _Dispatch (the PS_ events), _Decoder and
// _DecoderFlow (the replies), _CardCommands, _PinCommands, _ServiceCommands and _PrintCommands
// (the command builders).
//
// Threads: one strand, the main loop. Public operations are called there; the engine's callbacks
// are moved there; the command record, the reassembly store, the time-out, delayed sends, delayed
// events and delayed steps all live there and are cancelled there. So a reply and the time-out of
// its command never both end the command: whichever runs first stops the other. Events are posted
// to the listener on the main loop, never made inside the call that causes them.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Value.h"
#include "readers/rivar/common/CAPK.h"
#include "readers/rivar/integrated/EmvDeviceControllerDelegate.h"
#include "readers/rivar/integrated/EmvDeviceKeys.h"
#include "readers/rivar/integrated/EmvDeviceLink.h"
#include "readers/rivar/integrated/EmvDeviceOTAController.h"
#include "readers/rivar/integrated/EmvDevice_CmdTempData.h"
#include "readers/rivar/integrated/EmvDevice_PrinterUtility.h"
#include "readers/rivar/legacy/DuvOride0VuvazazedoDelegate.h"
#include "readers/rivar/legacy/RuviVid0UruzoriravDelegate.h"
#include "readers/rivar/link/GA_GenericAudioController.h"

namespace lumo::rivar {

// Controller states.
enum EmvDeviceState : int {
  EmvDeviceState_CommLinkUninitialized = 0,
  EmvDeviceState_Idle = 1,
  EmvDeviceState_WaitingForResponse = 2,
  EmvDeviceState_Printing = 3,
};

class EmvDeviceController : public GA_GenericAudioControllerDelegate,
                            public GA_BTv2ScanAndConnectionDelegate,
                            public GA_BTv4ScanAndConnectionDelegate,
                            public DuvOride0VuvazazedoDelegate,
                            public RuviVid0UruzoriravDelegate {
 public:
  using Bytes = std::vector<uint8_t>;
  using Value = platform::Value;
  using PeripheralRef = platform::ble::PeripheralRef;
  // A parked command operation, replayed by name after identification (input may be null).
  using Operation = std::function<void(EmvDeviceController&, const Value& input)>;

  static EmvDeviceController& sharedController();
  static EmvDeviceController* existingController();
  // A controller on its own link (tests); the shared one runs on the process-wide engine.
  explicit EmvDeviceController(EmvDeviceLink& link);
  ~EmvDeviceController() override;
  EmvDeviceController(const EmvDeviceController&) = delete;
  EmvDeviceController& operator=(const EmvDeviceController&) = delete;

  // ---- command table and frame (_Frame) ----
  static std::string getCommandNameByCommandID(const std::string& id);
  // Tag of a field name; empty (and a log line) when the tag name table lacks it.
  static std::string getTagIdByTagName(const std::string& name);
  static std::string getTagNameByTagID(const std::string& tag);
  // One TLV: a text value is hexadecimal, bytes are taken as they are; nullopt for other types
  // or a tag that is not 1 to 3 bytes of hex.
  static std::optional<Bytes> getTlvData(const std::string& tag, const Value& value);
  static Value getTlvDictWithKeyName(const Value& tlvDict);
  // The check of a reassembled reply: {"apiCommandID", "apiCommandData",
  // "isEqualToPreviousChannelData"} or {"ApiCmdValidationError": ...}.
  Value validateChannelData(const Bytes& channelData);
  // The reader protocol's fixed session token (10 upper-case hex digits); no command carries it.
  static std::string getSessionToken() { return "07E3F19C52"; }
  // A TLV list for the debug log, with PIN, key, card number, track and KSN values masked;
  // "(malformed)" where the list does not parse.
  static std::string maskedTlvDebugText(const Bytes& tlv);
  // A strict walk of a TLV list: every tag and length inside the data.
  static bool isWellFormedTlv(const Bytes& tlv);

  // ---- engine (_Engine) ----
  bool isAllowToSendCommand(const std::string& cmdName, const std::string& functionName, const Value& input);
  void resetAllCommandDataDict();
  void handleSendHugeData();
  void genericSendBlockCommand(int blockIndex);
  void GenerateNewCommandAndStartNewTimer();
  void GenerateCommand(bool isResend, bool isDecreaseSendTryLeft, bool isStartNewTimer);
  void generateChannelAck(int channelStatus, int currentBlockIndex, int maxBlockIndex, const std::string& triggerFrom);
  void generateResponseAck(const std::string& ackName);
  void startNewTimer(double seconds, int resendCount, bool isSendNackAfterTimeout, const std::string& triggerFrom);
  void stopTimerInAllThread();
  void handleWaitingForResultCmd();
  void setVendorToken(const std::string& token);
  // Sends a command of the integrated protocol: the gate, a fresh record, the data, the blocks.
  // False when the gate refused it (or parked it for identification).
  bool sendCommand(const std::string& cmdName, const Bytes& data, const std::string& functionName = {},
                   const Value& input = {});

  // ---- reception (_Reception) ----
  void onDataReceived(const Value& record) override;
  // Of a block's whole frame: the API command ID it starts with (channel data bytes 0-1) and the
  // first TLV tag (channel data bytes 5-6), as hex; empty when the frame is too short.
  static std::string getCommandIdBeforeReceivedAllBlocks(const Bytes& wholeFrame);
  static std::string getFirstTagIdBeforeReceivedAllBlocks(const Bytes& wholeFrame);

  // ---- lifecycle (_Lifecycle) ----
  void setDelegate(EmvDeviceControllerDelegate* delegate);
  EmvDeviceControllerDelegate* delegate() const { return delegate_; }
  void initAllObject();
  void updateClientSetting();
  void resetEmvDeviceController() { resetEmvDeviceController(true); }
  void resetEmvDeviceController(bool switchBackToEmvDevice);
  void ResetTimerAndResetTempData();
  void ResetTimerAndResetTempData_WithoutCancelPerformSelector();
  void resetAfterAudioPluggedAndUnplugged();
  void cancelAllCallbackSelector();
  void stopEmvDevice();
  void releaseEmvDeviceController();
  void releaseAudioResource();
  int getEmvDeviceState() const { return state_; }
  int getEmvDeviceControllerState() const { return state_; }
  void updateControllerState(int state);
  static std::string getApiVersion() { return "1.0.0"; }
  std::string getApiBuildNumber() const;
  // The version (or build) texts of the library's public controllers by name ("RUzoved",
  // "ZedAveri", "DiviRod"): the registry (IntegratedAPI_Configuration) lives a layer above, so
  // the wiring root and the facades install it; an empty dictionary before it is installed.
  Value getIntegratedApiVersion() const;
  Value getIntegratedApiBuildNumber() const;
  using IntegratedApiSource = Value (*)(bool buildNumber);
  static void setIntegratedApiSource(IntegratedApiSource source);
  // The application resigns active / enters the foreground / is in the background.
  void WillResignActiveNotification();
  void WillEnterForegroundNotification();
  // Registers (again) or removes only the foreground observer.
  void addObserver_WillEnterForegroundNotification();
  void removeObserver_WillEnterForegroundNotification();
  // The background stop: decided on the next turn of the main loop, run 10 s later (with error
  // 68) when a card check or EMV start was sent, else 3 s later without an error.
  void performSelector_stopAudioAfterPressedHome();
  void stopAudioAfterPressedHome();
  void stopAudioAfterPressedHome_WithoutBackgroundError();
  void stopAudioAutomaticallyInBackground();

  // ---- modes and Bluetooth (_Modes) ----
  void setCommMode(int mode) { temp_.communicationMode = mode; }
  int getCurrentCommMode() const { return temp_.communicationMode; }
  bool isValidMode_Audio();
  bool isValidMode_BTv2();
  bool isValidMode_BTv4();
  void triggerInvalidModeError_Audio();
  void triggerInvalidModeError_BTv2();
  void triggerInvalidModeError_BTv4();
  void triggerInvalidModeError_Unknown();
  bool startAudio();
  void stopAudio();
  bool isDevicePresent();
  bool isAllowMicrophoneUsage() { return link_.isAllowMicrophoneUsage(); }
  // Classic (2.0) radio: accessories by name; a time-out of 0 is 120 s.
  void scanBTv2(const std::vector<std::string>& names, const std::vector<std::string>& protocols,
                int scanTimeout);
  void stopScanBTv2();
  void connectBTv2(const std::string& accessory);
  void disconnectBTv2();
  void onBTv2DeviceListRefresh_foundDevices(const std::string& connected,
                                            const std::vector<std::string>& found) override;
  void onBTv2DeviceConnected() override;
  void onBTv2DeviceDisconnected() override;
  void onBTv2ScanTimeout() override;
  void onBTv2Error(int code) override;
  void onBTv2RawDataSent(const Bytes& data) override;
  void onBTv2RawDataReceived(const Bytes& data) override;
  void scanBTv4(const std::vector<std::string>& names, int scanTimeout = 120);
  void stopScanBTv4();
  void connectBTv4(const PeripheralRef& peripheral);
  void connectBTv4(const PeripheralRef& peripheral, int connectTimeout);
  // A reader known by its identifier, scanned in this session or not. `uuid` is a text value
  // (another type, a null or an empty text is an input error).
  void connectBTv4withUUID(const Value& uuid, int connectTimeout);
  static std::string getPeripheralUUID(const PeripheralRef& peripheral) {
    return GA_GenericAudioController::convertPeripheralUUIDToNSString(peripheral);
  }
  void onBTv4PeripheralRetrievedByUUID(const std::vector<PeripheralRef>& list) override;
  void onBTv4WillRestoreState(const Value& state) override;
  void disconnectBTv4();
  void reconnectBTv4();
  void disconnectBTv4AndResetState(const std::string& caller);
  // The step disconnectBTv4 runs 0.6 s after the force-disconnect command.
  void disconnectBTv4AndResetStateWithDelay();
  void resetConnectingFlagAndSelectorBTv4();
  void stopScanAndClearFoundPeripheralsBTv4();
  bool isBTv4ConnectTimeout() const;
  void onEvent(int eventCode) override;
  void onAudioStateChange(int audioState) override;
  void onDevicePlugged() override;
  void onDeviceUnplugged() override;
  void onBTv4DeviceListRefreshWithDict(const Value& dict) override;
  // The readers the running scan found (to connect one of them): the link's own list, which
  // holds every reader a device-list refresh names by the time that refresh is delivered.
  std::vector<PeripheralRef> foundPeripherals() const { return link_.foundPeripherals(); }
  void onBTv4ScanTimeout_RSSI(const std::vector<PeripheralRef>&, const std::vector<int>&) override;
  void onBTv4DeviceConnected() override;
  void onBTv4DeviceDisconnectedWithDict(const Value* dict) override;
  void onBTv4Error(int code) override;

  // ---- start-up and hand-off (_StartUp) ----
  void sendStartUpCommand();
  void init0x50() { init0x50(true, "viewController"); }
  void init0x50(bool checkFirst, const std::string& callFrom);
  void continuePreviousCommandAfterInit(const std::string& callFrom);
  void switchToRovAdari0();
  void switchToEmvDevice();
  void switchToDiviRod0_BTv2();
  void switchToDiviRod0_BTv4();
  bool isUnknownProduct() const;
  void setLogChannelCommand(bool on);
  static std::string getCurrencyCharacterHexString(int index);
  // Takes the TLV text of a finished transaction and changes nothing.
  static void checkPaperSignatureRequired(const std::string& tlvHex);
  // The controller's diagnostics hook: writes nothing. (Its log lines proper go to the platform
  // log at debug level, with card data masked.)
  static void printDebugMessage(const std::string&) {}
  // Now as "mm:ss.SSS" in the local time zone.
  static std::string getCurrentTimeString();
  // In place of the old-firmware keypad reader's controller (tests): `handoff` takes the link in
  // mode 2 or 3, `forward` runs a command operation. Without them RuviVid0Uruzorirav does both.
  struct DiviRod0Hooks {
    std::function<void(EmvDeviceController&, int mode)> handoff;
    std::function<void(const std::string& operation, const Value& input)> forward;
  };
  static void setDiviRod0Hooks(DiviRod0Hooks hooks);
  // Command operations that can be parked and replayed by name.
  void registerOperation(const std::string& name, Operation operation);

  // ---- card check and EMV transaction commands (_CardCommands) ----
  // Every operation asks the send gate, then builds one command of the integrated protocol or
  // hands over to the old-firmware controller. Input errors raise their event and send nothing.
  void getDeviceInfo();
  void isDeviceHere();
  void getDeviceInfo_Internal();
  void isDeviceHere2();
  void getKsn();
  void checkCard(const Value& input);
  void getMagStripeCardNumber();
  void cancelCheckCard();
  void startEmv(const Value& input);
  void startEmvWithData(const Value& input);
  void startEmv_Internal(const Value& input);
  void sendTerminalTime(const std::string& terminalTime);
  void sendTerminalTime_Internal(const Value& input);
  void selectApplication(int index);
  void selectApplication_Internal(const Value& input);
  void cancelSelectApplication();
  void sendFinalConfirmResult(bool confirmed);
  void sendFinalConfirmResult_Internal(const Value& input);
  void sendServerConnectivity(bool connected);
  void sendServerConnectivity_Internal(const Value& input);
  void forceDisconnectBT_Internal();
  static std::string getControllerStateString(int state);
  void testStateWithTimer() {}
  void testState_PrintCurrentState() {}
  void addCommandHistory_Sent(const std::string& name);
  void addCommandHistory_Received(const std::string& name);

  // ---- amount, PIN and online-result commands (_PinCommands) ----
  // True when the amount was sent, forwarded or kept for the EMV start.
  bool setAmount(const Value& amount);
  void cancelSetAmount();
  void enableInputAmount(const Value& settings);
  void enableInputAmount_currencyCharacters(const std::string& currencyCode, const Value& currencyCharacters);
  void enableInputAmount_Internal(const Value& input);
  void disableInputAmount();
  void startPinEntry();
  void startPinEntry(const Value& input);
  void startPinEntry_Internal(const Value& input);
  void sendPinEntryResult(const std::string& pin);
  void sendPinEntryResult_Internal(const Value& input);
  void bypassPinEntry();
  void cancelPinEntry();
  void sendOnlineProcessResult(const std::string& tlvHex);
  void sendOnlineProcessResult_Internal(const Value& input);
  bool isAmountValid(const Value& amount);
  bool validateNumberForSetAmount(const std::string& text, int currencyCode);
  static std::string appendLeadingZeroForSetAmount(double amount, int currencyCode);
  // The amount fields; drops the preset amount. nullopt after an input error (event raised).
  std::optional<Bytes> getAmountCommandData(const Value& amount);
  static Bytes getCommandPart_CurrencyCode(const std::string& currencyCode);
  static Bytes getCommandPart_NumOfDecimalPlace(const std::string& currencyCode);
  // Empty for no characters; nullopt after an input error (event raised).
  std::optional<Bytes> getCommandPart_CurrencyCharacter(const Value& currencyCharacters);

  // ---- card service, encryption, terminal setting and key commands (_ServiceCommands) ----
  void powerOnIcc();
  void powerOffIcc();
  void sendApdu(const Value& input);
  void zuvozExchangeApdu(const std::string& apduHex);
  void zuvozExchangeApdu_Internal(const Value& input);
  void zuvozBatchExchangeApdu(const Value& batch);
  void sendOneZuvozBatchApduCommand(const std::string& cmdName);
  static std::string zuvozGetIccData(const std::string& tlvHex);
  static Value decodeTlv(const std::string& tlvHex);
  void powerOnNfc(const std::string& pollingHex);
  void powerOnNfc_Internal(const Value& input);
  void powerOffNfc();
  void nfcDataExchange(const std::string& hex, int dataLength);
  void nfcDataExchange_Internal(const Value& input);
  void readFelicaCardData(const std::string& hex);
  void readFelicaCardData_Internal(const Value& input);
  void encryptPin(const Value& input);
  void encryptPin_pan(const std::string& pin, const std::string& pan);
  void encryptPin_Internal(const Value& input);
  void encryptDataWithSettings(const Value& settings);
  void encryptDataWithSettings_Internal(const Value& input);
  void getEmvCardData(const Value& input);
  void getEmvCardNumber(const Value& input);
  void getEmvCardData_Internal(const Value& input);
  void getEmvCardBalance(const Value& input);
  void getEmvCardBalance_Internal(const Value& input);
  void getEmvTransactionLog(const Value& input);
  void getEmvTransactionLog_Internal(const Value& input);
  void getEmvLoadLog(const Value& input);
  void getEmvLoadLog_Internal(const Value& input);
  void readTerminalSetting(const std::string& tagsHex);
  void readTerminalSetting_Internal(const Value& input);
  void updateTerminalSetting(const std::string& tlvHex);
  void updateTerminalSetting_Internal(const Value& input);
  void sendVerifyIDResult(bool verified);
  void sendVerifyIDResult_Internal(const Value& input);
  void getCAPKList();
  void getCAPKList_Internal(const Value& input);
  void getCAPKDetail(const Value& input);
  void getCAPKDetail_Internal(const Value& input);
  void findCAPKLocation(const Value& input);
  void findCAPKLocation_Internal(const Value& input);
  void updateCAPK(const CAPK& capk);
  // {"objCAPK": {"location", "rid", "index", "exponent", "modulus", "checksum", "size"}}.
  void updateCAPK_Internal(const Value& input);
  // The readers of the CAPK and EMV-report answers; they live beside the CAPK record, where the
  // old-firmware controller reads the same answers with them.
  static std::vector<CAPK> CAPKUtility_getCAPKListArray(const std::string& tlvHex) {
    return ::lumo::rivar::CAPKUtility_getCAPKListArray(tlvHex);
  }
  static std::optional<CAPK> CAPKUtility_getCAPKListDetailObject(const std::string& tlvHex) {
    return ::lumo::rivar::CAPKUtility_getCAPKListDetailObject(tlvHex);
  }
  static std::string CAPKUtility_findCAPKLocationString(const std::string& tlvHex) {
    return ::lumo::rivar::CAPKUtility_findCAPKLocationString(tlvHex);
  }
  static Value EmvReportUtility_getEmvReportDict(const std::string& tlvHex) {
    return ::lumo::rivar::EmvReportUtility_getEmvReportDict(tlvHex);
  }
  void getEmvReportList();
  void getEmvReportList_Internal(const Value& input);
  void getEmvReport(const Value& applicationIndex);
  void getEmvReport_Internal(const Value& input);
  void injectSessionKey(const Value& keyInfo);
  void injectSessionKey_Internal(const Value& input);
  void startGetPhoneNumber();
  void cancelGetPhoneNumber();

  // ---- printing (_PrintCommands) ----
  void startPrinting(int numOfReceipts, int printNextDataTimeout, int noPaperTimeout);
  void startPrinting_Internal(const Value& input);
  void sendPrinterData(const Bytes& printData);
  void sendPrinterData_Internal(const Value& input);
  // Printer command texts (hex); "" after an error event (46).
  std::string getBarCodeCommand(const Value& settings);
  std::string getImageCommand(const EmvDevice_PrinterImage& image);
  std::string getImageCommand_threshold(const EmvDevice_PrinterImage& image, int threshold);

  // ---- records (_Records) ----
  void TriggerCallback_onEmvDeviceGenericCallback(const Value& record);
  static int getDictData_GlobalEmvEnum(const Value& record, const std::string& key);
  static std::string getDictData_StringData(const Value& record, const std::string& key);
  static int getDictData_IntValue(const Value& record, const std::string& key);
  static bool getDictData_BoolValue(const Value& record);
  static Value getDictData_DictData(const Value& record);
  static Value getDictData_ArrayData(const Value& record);
  // The object under kKey_Wrapper_NSObject (a peripheral or accessory name, a CAPK record), as it
  // is; null when the record has none.
  static Value getDictData_NSObject(const Value& record);
  static int convertGlobalEmvEnumToEmvDeviceEnum(const Value& record, const std::string& key);
  void setCallbackType(const std::string& type);
  // A request by name (kKey_Wrapper_FunctionName): "sendApdu" sends the record's APDU and answers
  // nothing; "getZedAveriControllerState" and "getDiviRodControllerState" answer the state of the
  // controller that serves the reader (the old-firmware one after a hand-off, else this one).
  // Any other name does nothing and answers nothing (null).
  Value genericEmvDeviceFunction(const Value& record);
  int getApiCallbackFormat() const { return temp_.callbackType == -1 || temp_.callbackType == 1 ? 1 : 0; }
  int getApiCoreFormat() const;
  bool isDiviRod() const;
  bool detectDeviceChange() const { return detectDeviceChange_; }
  void setDetectDeviceChange(bool on) { detectDeviceChange_ = on; }

  // ---- firmware-update hook (_Ota) ----
  // An outside firmware-update object talks to the reader through these; without one its
  // answers and stops are dropped.
  void setOTAController(std::shared_ptr<EmvDeviceOTAController> controller) {
    temp_.OTAController = std::move(controller);
  }
  std::shared_ptr<EmvDeviceOTAController> getOTAController() const { return temp_.OTAController; }
  // The first key present decides: "function" asks for the device information (answered to the
  // update object), "otaData_WP0" goes to the old-firmware keypad reader, "otaData_EmvDevice"
  // sends the update command.
  void sendOTACommand(const Value& input);
  // The update command: "otaData_EmvDevice" (bytes or hex text), with "otaData_resendCount" and
  // "otaData_resendTimeout" (seconds) when given.
  void OTA_Generic_Internal(const Value& input);
  void forceStopOtaController();
  void onDiviRod0ReturnOtaResult(const Bytes& answer) override;

  // ---- dispatch (_Dispatch) ----
  // The event `name` ("onReturnKsn") with its record: named "PS_onReturnKsn:", posted to the
  // listener, its controller-side actions done, its direct call posted when asked for.
  void dispatch(const std::string& name, Value record);
  void PS_onError(int errorType, const std::string& message);

  // ---- old-firmware callbacks re-raised as events (_Legacy) ----
  // After a hand-off the old-firmware controllers report to this controller; each callback
  // becomes the generic callback record of the same event, so listeners hear the same events
  // whatever the reader's firmware. Enum arguments are global values already and pass unchanged.
  // Callbacks not overridden here (power down, transaction log, advice and referral requests,
  // the two-text amount result, debug messages) reach no listener.
  void onRovAdari0BatteryLow(int status) override;
  void onRovAdari0Error(int errorType, const std::string& message) override;
  void onRovAdari0ReturnDeviceInfo(const Value& info) override;
  void onRovAdari0DeviceHere(bool here) override;
  void onRovAdari0ReturnKsn(const Value& ksns) override;
  void onRovAdari0WaitingForCard() override;
  void onRovAdari0ReturnCheckCardResult(int result, const Value& cardData) override;
  void onRovAdari0ReturnCancelCheckCardResult(bool ok) override;
  void onRovAdari0RequestDisplayText(int message) override;
  void onRovAdari0RequestClearDisplay() override;
  void onRovAdari0RequestTerminalTime() override;
  void onRovAdari0RequestSetAmount() override;
  void onRovAdari0RequestSelectApplication(const std::vector<std::string>& names) override;
  void onRovAdari0RequestPinEntry() override;
  void onRovAdari0RequestFinalConfirm() override;
  void onRovAdari0RequestCheckServerConnectivity() override;
  void onRovAdari0RequestOnlineProcess(const std::string& tlv) override;
  void onRovAdari0ReturnReversalData(const std::string& tlv) override;
  void onRovAdari0ReturnBatchData(const std::string& tlv) override;
  void onRovAdari0RequestVerifyID(const std::string& data) override;
  void onRovAdari0ReturnTransactionResult(int result, const Value& data) override;
  void onRovAdari0Interrupted() override;
  void onRovAdari0NoDeviceDetected() override;
  void onRovAdari0DevicePlugged() override;
  void onRovAdari0DeviceUnplugged() override;
  void onRovAdari0ReturnPowerOnIccResult(bool ok, const std::string& ksn, const std::string& atr, int atrLength) override;
  void onRovAdari0ReturnPowerOffIccResult(bool ok) override;
  void onRovAdari0ReturnApduResult(bool ok, const std::string& apdu, int apduLength) override;
  void onRovAdari0ReturnApduResultWithPkcs7Padding(bool ok, const std::string& apdu) override;
  void onRovAdari0ReturnZuvozExchangeApduResult(const std::string& answer) override;
  void onRovAdari0ReturnZuvozBatchExchangeApduResult(const Value& answers) override;
  void onRovAdari0ReturnEncryptPinResult(const std::string& pinBlock, const std::string& ksn) override;
  void onRovAdari0ReturnEncryptDataResult(const std::string& result, const std::string& ksn) override;
  void onRovAdari0ReturnPowerOnNfcResult(bool ok, const std::string& response, int responseLength) override;
  void onRovAdari0ReturnPowerOffNfcResult(bool ok) override;
  void onRovAdari0ReturnNfcDataResult(int result, const std::string& data, int dataLength) override;
  void onRovAdari0ReturnFelicaCardDataResult(int result, const std::string& data) override;
  void onRovAdari0ReturnEmvCardDataResult(const std::string& tlv) override;
  void onRovAdari0ReturnEmvCardNumber(const std::string& number) override;
  void onRovAdari0ReturnReadTerminalSettingResult(int result, const std::string& value) override;
  void onRovAdari0ReturnUpdateTerminalSettingResult(int result) override;
  void onRovAdari0ReturnCAPKList(const std::vector<CAPK>& keys) override;
  void onRovAdari0ReturnCAPKDetail(const std::optional<CAPK>& key) override;
  void onRovAdari0ReturnCAPKLocation(const std::string& location) override;
  void onRovAdari0ReturnUpdateCAPKResult(bool ok) override;
  void onRovAdari0ReturnEmvReportList(const Value& reports) override;
  void onRovAdari0ReturnEmvReport(const std::string& report) override;

  void onDiviRod0BatteryLow(int status) override;
  void onDiviRod0Error(int errorType, const std::string& message) override;
  // Device information asked for a firmware update is not the listener's: it is dropped.
  void onDiviRod0ReturnDeviceInfo(const Value& info) override;
  void onDiviRod0WaitingForCard(int mode) override;
  // The card data of a swiped card; other results carry none (and the record no DictData).
  void onDiviRod0ReturnCheckCardResult(int result, const Value* cardData) override;
  void onDiviRod0ReturnCancelCheckCardResult(bool ok) override;
  void onDiviRod0RequestDisplayText(int message) override;
  void onDiviRod0RequestClearDisplay() override;
  void onDiviRod0RequestSetAmount() override;
  void onDiviRod0RequestConfirmAmount() override;
  void onDiviRod0ReturnAmountConfirmResult(bool confirmed) override;
  void onDiviRod0ReturnAmount(const Value& amount) override;
  void onDiviRod0ReturnEnableInputAmountResult(bool ok) override;
  void onDiviRod0ReturnDisableInputAmountResult(bool ok) override;
  void onDiviRod0RequestSelectApplication(const std::vector<std::string>& names) override;
  void onDiviRod0RequestPinEntry() override;
  void onDiviRod0ReturnPinEntryResult(int result, const std::string& epb, const std::string& ksn) override;
  void onDiviRod0RequestFinalConfirm() override;
  void onDiviRod0RequestCheckServerConnectivity() override;
  void onDiviRod0RequestOnlineProcess(const std::string& tlv) override;
  void onDiviRod0ReturnReversalData(const std::string& tlv) override;
  void onDiviRod0ReturnBatchData(const std::string& tlv) override;
  void onDiviRod0RequestVerifyID(const std::string& data) override;
  void onDiviRod0ReturnTransactionResult(int result, const Value& data) override;
  void onDiviRod0Interrupted() override;
  void onDiviRod0NoDeviceDetected() override;
  void onDiviRod0DevicePlugged() override;
  void onDiviRod0DeviceUnplugged() override;
  void onDiviRod0BTv2Connected() override;
  // Peripherals travel as their identifiers, as in the new-firmware list event.
  void onDiviRod0BTv4DeviceListRefresh(const std::vector<PeripheralRef>& found) override;
  // The event carries the peripheral the link reports as connected, not the argument.
  void onDiviRod0BTv4Connected(const PeripheralRef& peripheral) override;
  void onDiviRod0BTv4Disconnected() override;
  void onDiviRod0BTv4ScanTimeout() override;
  void onDiviRod0BTv4ConnectTimeout() override;
  void onDiviRod0RequestEnableBluetoothInSettings() override;
  void onDiviRod0ReturnEncryptDataResult(const std::string& result, const std::string& ksn) override;
  // Either the card number (when only that was asked for: tag C4 without its padding "F") or the
  // whole card data.
  void onDiviRod0ReturnEmvCardDataResult(const std::string& tlv) override;
  void onDiviRod0ReturnReadTerminalSettingResult(int result, const std::string& value) override;
  void onDiviRod0ReturnUpdateTerminalSettingResult(int result) override;
  void onDiviRod0RequestPrinterData(int receipt, bool isReprint) override;
  void onDiviRod0ReturnPrinterResult(int result) override;
  void onDiviRod0PrinterOperationEnd() override;
  void onDiviRod0ReturnPhoneNumber(int result, const std::string& number) override;
  void onDiviRod0ReturnInjectSessionKeyResult(bool ok) override;

  // ---- replies (_Decoder, _DecoderFlow) ----
  void decodeTlvCommandFormat(const Value& reply);
  static bool getBoolTagValue_DF35_DE(const std::string& value) { return value == "00"; }
  // The reply ends the transaction (DF8221 "01").
  static bool isLastTransactionCommand(const Value& tlv) { return tlv.getString("DF8221") == "01"; }
  static std::string batteryVoltageToPercentage(const std::string& volts);
  static std::string batteryVoltageText(int raw);
  static Value getEncryptionMethodDict(const std::string& cd);
  // The inverse: the six codes written back as the two-byte CD value in hex (a code outside its
  // table gives the all-zero field).
  static std::string getEncryptionMethodTlv(const Value& method);

  // ---- state for tests and the next layers ----
  EmvDevice_CmdTempData& objCmdTempData() { return temp_; }
  EmvDeviceLink& link() { return link_; }

 private:
  // _Engine
  // The sending step, posted by GenerateCommand: it runs the send itself.
  void GenerateCommandInSubThread();
  void GenerateCommandInSubThreadWithDelay();
  void sendRecord(const Value& record, bool isAck);
  // An ACK record (a channel ACK/NACK without name and ID, or a response ACK) sent on the next
  // turn; no reset cancels it.
  void postAck(const std::string& name, const std::string& id, int currentBlockIndex, int maxBlockIndex,
               int channelStatus);
  void Timer_StartTimerWithMaxResendCount();
  bool Timer_isTimeout();
  void Timer_CheckAndNotifyTimeout();
  void Timer_StopTimer();
  void restartAudioAfterTimeout();
  void startGA_GenericAudioController();
  void handleTimeout();
  // _Reception
  void handleChannelRecord(const Value& record);
  void handleOldFirmwareFrame(const Value& record, bool* handled);
  void handleInvalidReplyForUnknownProduct();
  void TriggerCallback_onDetectedLargeTlvData(const Bytes& wholeFrame, int blockIndex);
  // _Ota: hands the update object an answer (nothing without one).
  void sendOtaResponse(const Value& response);
  // _Modes
  // A reconnect 2.1 s from now (replacing one pending).
  void scheduleReconnectBTv4();
  // The connection was not set up in its time: reset, disconnect, the connect time-out event.
  void connectTimedOutBTv4(const std::string& caller);
  // _StartUp
  void handOverToDiviRod0(int mode);
  // `answer`, when given, receives the keypad controller's own answer where its operation gives one.
  void forwardToDiviRod0(const std::string& operation, const Value& input, bool* answer = nullptr);
  // _Lifecycle
  // True when it stopped the audio link (in the background, in audio mode).
  bool stopAudioInBackground();
  // _CardCommands and the other command files
  void registerCommandOperations();
  // The send gate for the integrated protocol; a reader handed to an old-firmware controller
  // keeps its link there (that controller checks its own state).
  bool passGate(const std::string& cmdName, const std::string& functionName, const Value& input);
  // A built command handed to the engine (the gate has already let it through).
  void sendBuiltCommand(const std::string& cmdName, const Bytes& data);
  // An input error: the event, the controller back to Idle when `toIdle`; nothing is sent.
  void inputError(int errorType, const std::string& message, bool toIdle = false);
  // The generic cancel of `cancelledCmd` (DF59 = its ID); the gate has let it through.
  void sendGenericCancel(const std::string& cancelledCmd);
  // The time-outs of `keys` present in `input` fit the reader's four-digit fields; else error 48.
  bool timeoutsValid(const Value& input, const std::vector<std::string>& keys);
  // The keypad reader's old firmware runs `operation` (false when it has no such operation).
  static bool runOnDiviRod0(const std::string& operation, const Value& input, bool* answer = nullptr);
  // _Decoder
  void decodeInitResult(const Value& tlv);
  void decodeDeviceReply(const std::string& name, const Value& tlv, const Bytes& data);
  bool decodeFlowReply(const std::string& name, const Value& tlv, const Bytes& data);
  void decodeCheckCardResult(const Value& tlv);
  // A TLV value read as a hex number of at most 8 digits, unsigned (FFFFFFFF is 4294967295, not
  // -1): nullopt when absent; nullopt and *malformed when empty, longer or not hex.
  static std::optional<uint32_t> tlvHexInt(const Value& tlv, const std::string& tag, bool* malformed);
  // An event 0.12 s from now (cancelled by a full reset).
  void delayedEvent(const std::string& name, Value record, double seconds = 0.12);
  void delayedError(int errorType, const std::string& message, double seconds = 0.12);
  // A reply whose data does not hold what its handling reads: idle, temp data reset, error 55
  // naming the reply.
  void malformedReply(const std::string& replyName, const std::string& what);

  // Runs `fn` on the main loop: now when already there, else posted.
  void onMain(std::function<void()> fn);

  EmvDeviceLink& link_;
  // The Bluetooth LE reader being connected (kept for the reconnects).
  PeripheralRef connectingPeripheral_;
  EmvDeviceControllerDelegate* delegate_ = nullptr;
  bool detectDeviceChange_ = true;
  int state_ = EmvDeviceState_CommLinkUninitialized;
  bool sendingAck_ = false;
  EmvDevice_CmdTempData temp_;
  std::map<std::string, Operation> operations_;
  // Work posted to the main loop checks this before touching the controller.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  // Target of the acknowledgements, which no reset cancels.
  int ackTarget_ = 0;
};

}  // namespace lumo::rivar
