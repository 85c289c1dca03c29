// The old-firmware keypad reader's controller: life cycle, engine events, the send engine
// (transport delays, acknowledgements, repeats, time-outs) and the requests. The reply decoding
// is in RuviVid0Uruzorirav_Decode.cpp.
#include "readers/rivar/legacy/RuviVid0Uruzorirav.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "platform/core/Singletons.h"
#include "readers/rivar/common/GlobalEmvEnum.h"
#include "readers/rivar/legacy/DiviRod0_FormatProtocol.h"
#include "readers/rivar/legacy/DuvOride0Vuvazazedo.h"
#include "readers/rivar/legacy/LegacyAmountBlock.h"
#include "readers/rivar/legacy/LegacyCommandTimer.h"
#include "readers/rivar/legacy/RuviVid0Uruzorirav_Keys.h"
#include "readers/rivar/link/GA_DataUtility.h"
#include "readers/rivar/link/GA_MappingByteFormat.h"

namespace lumo::rivar {

namespace G = GlobalEmvEnum;
using namespace DiviRod0Keys;

namespace {

// The holder is allocated once and not freed, so nothing is destroyed at process exit; the
// controller goes when the registered reset empties the holder.
std::unique_ptr<RuviVid0Uruzorirav>& diviInstance() {
  static auto* controller = new std::unique_ptr<RuviVid0Uruzorirav>();
  return *controller;
}

// sharedController makes the engine when there is none. Paths that must not bring a released
// engine back, such as releaseEngine and ResetTimerAndResetTempData, go through existingController
// instead.
GA_GenericAudioController& diviEngine() {
  return GA_GenericAudioController::sharedController();
}

// One set of texts serves both validateNumberForSetAmount and setAmount, so the two word their
// amount errors alike.
const LegacyAmountTexts& diviAmountTexts() {
  static const LegacyAmountTexts texts{
      "GlobalEmvEnum_ErrorType_InvalidInput: ",
      "GlobalEmvEnum_ErrorType_InvalidInput_InputValueOutOfRange: Invalid amount.",
      "GlobalEmvEnum_ErrorType_InvalidInput_InputValueOutOfRange: Invalid amount and cashback."};
  return texts;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Life cycle

RuviVid0Uruzorirav& RuviVid0Uruzorirav::sharedController() {
  // Callers on two threads must not create two controllers.
  static std::mutex creating;
  std::lock_guard<std::mutex> lock(creating);
  auto& controller = diviInstance();
  if (!controller) {
    controller.reset(new RuviVid0Uruzorirav());
    // Registered on each creation, because the reset empties the holder and a later call builds a
    // new controller. The reset runs the destructor, which detaches the controller from the
    // engine.
    platform::Singletons::registerReset("rivar.RuviVid0Uruzorirav", [] { diviInstance().reset(); });
  }
  return *controller;
}

// Null when no controller has been made; unlike sharedController it creates nothing and takes no
// lock.
RuviVid0Uruzorirav* RuviVid0Uruzorirav::existingController() {
  return diviInstance().get();
}

// The command table comes first, as initAllObject can hand it to the engine through
// updateClientSetting.
RuviVid0Uruzorirav::RuviVid0Uruzorirav() {
  cmdSetDict_ = DiviRod0_FormatProtocol::sharedInstance().GetCmdSetDict();
  objCmdTempData().connectRetryCountBTv4 = 0;
  initAllObject();
}

RuviVid0Uruzorirav::~RuviVid0Uruzorirav() {
  GA_GenericAudioController* e = GA_GenericAudioController::existingController();
  // The engine holds its delegate unowned: a destroyed controller left there would be called.
  if (e && e->delegate() == this) e->setDelegate(nullptr);
  // Disposal gives up the engine when that has not happened (an engine already gone has nothing
  // left to release); the record is not re-created for it.
  DiviRod0_CmdTempData* t = DiviRod0_CmdTempData::existingInstance();
  // A missing record counts as not released, so an engine that still exists is given up in that
  // case too.
  if (!e || (t && t->isReleasedAudioResource)) return;
  if (t) t->isReleasedAudioResource = true;
  releaseEngine();
}

// Used by the constructor, and again when setDelegate or a request finds the engine released. It
// ends in BTv4 mode, which startAudio refuses, so a user of the audio jack has to select another
// mode afterwards, for instance through updateControllerDelegateSetting.
void RuviVid0Uruzorirav::initAllObject() {
  DiviRod0_CmdTempData& t = objCmdTempData();
  t.isReleasedAudioResource = false;
  t.isConnectingBTv4Device = false;
  t.isRetryingConnectionBTv4 = false;
  t.communicationMode = DiviRod0Mode_None;
  setAmountErrorType_ = G::ErrorType_InvalidInput;
  updateClientSetting();
  objRuviVid0UruzoriravState_ = DiviRod0State_Idle;
  // A new controller talks to a reader on the radio until told otherwise.
  t.communicationMode = DiviRod0Mode_BTv4;
}

// Claims the shared engine for this controller: delegate, client code and validation table are
// replaced together, so that replies are checked against this reader's commands and delivered
// here. It is repeated before a request, since another client may have taken the engine in the
// meantime. Without a delegate nothing is claimed.
void RuviVid0Uruzorirav::updateClientSetting() {
  if (!delegate_) return;
  GA_GenericAudioController& e = diviEngine();
  e.setDelegate(this);
  e.setClientCode(7);
  e.setCmdSetDictForValidation(cmdSetDict_);
  e.setDetectDeviceChange(true);
}

// A mode outside None to BTv4 leaves the current one as it is, but the state goes to Idle either
// way. The range test relies on those constants being the lowest and highest of the modes.
void RuviVid0Uruzorirav::updateControllerDelegateSetting(int mode) {
  if (delegate_) {
    GA_GenericAudioController& e = diviEngine();
    e.setDelegate(this);
    e.setClientCode(7);
    e.setCmdSetDictForValidation(cmdSetDict_);
  }
  if (mode >= DiviRod0Mode_None && mode <= DiviRod0Mode_BTv4) setCommMode(mode);
  objRuviVid0UruzoriravState_ = DiviRod0State_Idle;
}

void RuviVid0Uruzorirav::setDelegate(RuviVid0UruzoriravDelegate* delegate) {
  delegate_ = delegate;
  if (!delegate) {
    // Only when the engine's delegate is this controller: clearing another client's (the
    // integrated controller's, after it took the engine back) would cut it off from its replies.
    if (GA_GenericAudioController* e = GA_GenericAudioController::existingController())
      if (e->delegate() == this) e->setDelegate(nullptr);
    return;
  }
  // After a release the record has to be set up again before the engine is claimed; that also puts
  // the mode back to BTv4.
  if (diviEngine().isReleasedAudioResource()) initAllObject();
  updateClientSetting();
}

// Refuses in either Bluetooth mode with a reported error and changes nothing. From None or Audio
// it starts the engine; failure leaves the mode None and the state CommLinkUninitialized, from
// which it can be called again.
bool RuviVid0Uruzorirav::startAudio() {
  DiviRod0_CmdTempData& t = objCmdTempData();
  if (t.communicationMode == DiviRod0Mode_BTv2) {
    triggerInvalidModeError_BTv2();
    return false;
  }
  if (t.communicationMode == DiviRod0Mode_BTv4) {
    triggerInvalidModeError_BTv4();
    return false;
  }
  // Set before the start, so that an event the engine raises meanwhile, such as a plugged reader,
  // is handled as one of audio mode.
  t.communicationMode = DiviRod0Mode_Audio;
  if (diviEngine().startGA_GenericAudioController()) {
    // A second start during a request or a print must not make the controller look idle.
    if (objRuviVid0UruzoriravState_ != DiviRod0State_WaitingForResponse &&
        objRuviVid0UruzoriravState_ != DiviRod0State_Printing)
      objRuviVid0UruzoriravState_ = DiviRod0State_Idle;
    // Written again, as a session or activation failure event handled during the start would have
    // put it to None.
    t.communicationMode = DiviRod0Mode_Audio;
    return true;
  }
  objRuviVid0UruzoriravState_ = DiviRod0State_CommLinkUninitialized;
  t.communicationMode = DiviRod0Mode_None;
  return false;
}

// Does nothing outside audio mode. The state is written after the reset, because the reset ends by
// setting Idle and would hide CommLinkUninitialized.
void RuviVid0Uruzorirav::stopAudio() {
  DiviRod0_CmdTempData& t = objCmdTempData();
  if (t.communicationMode != DiviRod0Mode_Audio) return;
  ResetTimerAndResetTempData();
  diviEngine().stopGA_GenericAudioController();
  objRuviVid0UruzoriravState_ = DiviRod0State_CommLinkUninitialized;
  t.communicationMode = DiviRod0Mode_None;
}

void RuviVid0Uruzorirav::stopDiviRod0() {
  ResetTimerAndResetTempData();
  diviEngine().stopGA_GenericAudioController();
}

// stopDiviRod0 stops the engine in whatever mode and does not write the mode itself, so stopAudio
// can still recognise audio mode and move mode and state on to uninitialised. In the Bluetooth
// modes the second call returns at once.
void RuviVid0Uruzorirav::releaseRuviVid0Uruzorirav() {
  stopDiviRod0();
  stopAudio();
}

void RuviVid0Uruzorirav::releaseAudioResource() {
  DiviRod0_CmdTempData& t = objCmdTempData();
  // The flag makes a second call do nothing. initAllObject clears it when the controller is used
  // again.
  if (t.isReleasedAudioResource) return;
  t.isReleasedAudioResource = true;
  releaseEngine();
}

void RuviVid0Uruzorirav::releaseEngine() {
  // Delayed work goes first: a send or timer check left pending would use diviEngine and create
  // the engine again after its release.
  cancelAllCallbackSelector();
  // An engine not made (or already released) is not created only to be stopped and released.
  if (GA_GenericAudioController* e = GA_GenericAudioController::existingController()) {
    e->stopGA_GenericAudioController();
    // Only its own: another client that holds the engine (the integrated controller) would be cut
    // off from its replies.
    if (e->delegate() == this) e->setDelegate(nullptr);
    e->releaseSharedController();
  }
}

// Ends the request in flight: pending work, timer, stored command and engine history, then Idle.
// The state is written last, so a caller that wants another state sets it after this returns.
void RuviVid0Uruzorirav::ResetTimerAndResetTempData() {
  cancelAllCallbackSelector();
  stopTimerInAllThread();
  DiviRod0_CmdTempData& t = objCmdTempData();
  // The command timer's description stays (only the checks are cancelled): a later "command not
  // available" acknowledgement is weighed against it.
  t.clearCmdTempData();
  // Only an engine that exists: a reset after releaseAudioResource must not re-create the engine
  // just given up.
  if (GA_GenericAudioController* e = GA_GenericAudioController::existingController())
    e->clearCommandHistory();
  objRuviVid0UruzoriravState_ = DiviRod0State_Idle;
}

void RuviVid0Uruzorirav::resetRuviVid0Uruzorirav() {
  ResetTimerAndResetTempData();
  objCmdTempData().clearPresetAmountData();
}

void RuviVid0Uruzorirav::clearDeviceProductDict() {
  // With this text enableInputAmount works with firmware 0.0 until another version is stored.
  objCmdTempData().unifiedDeviceInfoDict["firmwareVersion"] = "0";
}

bool RuviVid0Uruzorirav::isAllowMicrophoneUsage() {
  return diviEngine().isAllowMicrophoneUsage();
}

bool RuviVid0Uruzorirav::isDevicePresent() {
  // Each transport has its own test, and in None mode the answer is false without asking the
  // engine.
  switch (objCmdTempData().communicationMode) {
    case DiviRod0Mode_Audio:
      return diviEngine().isDevicePresent();
    case DiviRod0Mode_BTv2:
      return diviEngine().isConnectedBTv2Device();
    case DiviRod0Mode_BTv4:
      return diviEngine().isBTv4DeviceConnected();
    default:
      return false;
  }
}

std::string RuviVid0Uruzorirav::getControllerStateString(int state) {
  switch (state) {
    case DiviRod0State_CommLinkUninitialized:
      return "CommLinkUninitialized";
    case DiviRod0State_Idle:
      return "Idle";
    case DiviRod0State_WaitingForResponse:
      return "WaitingForResponse";
    case DiviRod0State_Printing:
      return "Printing";
    default:
      return "Uncatched State";
  }
}

std::string RuviVid0Uruzorirav::getApiBuildNumber() {
  return "000.000." + GA_GenericAudioController::getGA_GenericAudioControllerVersion() + ".1061.T1";
}

void RuviVid0Uruzorirav::triggerInvalidModeError_Unknown() {
  reportError(G::ErrorType_CommLinkUninitialized, "GlobalEmvEnum_ErrorType_CommLinkUninitialized");
}
void RuviVid0Uruzorirav::triggerInvalidModeError_Audio() {
  reportError(G::ErrorType_InvalidFunctionInAudioMode, "GlobalEmvEnum_ErrorType_InvalidFunctionInAudioMode");
}
void RuviVid0Uruzorirav::triggerInvalidModeError_BTv2() {
  reportError(G::ErrorType_InvalidFunctionInBTv2Mode, "GlobalEmvEnum_ErrorType_InvalidFunctionInBTv2Mode");
}
void RuviVid0Uruzorirav::triggerInvalidModeError_BTv4() {
  reportError(G::ErrorType_InvalidFunctionInBTv4Mode, "GlobalEmvEnum_ErrorType_InvalidFunctionInBTv4Mode");
}

void RuviVid0Uruzorirav::triggerCallback_onDiviRod0BTv2Connected() {
  // Timer checks and sends still pending from before the connection are dropped, so they cannot
  // report a time-out on the new link.
  stopTimerInAllThread();
  objRuviVid0UruzoriravState_ = DiviRod0State_Idle;
  report([](RuviVid0UruzoriravDelegate& d) { d.onDiviRod0BTv2Connected(); });
}

void RuviVid0Uruzorirav::triggerCallback_onDiviRod0BTv4Connected() {
  stopTimerInAllThread();
  objRuviVid0UruzoriravState_ = DiviRod0State_Idle;
  report([](RuviVid0UruzoriravDelegate& d) { d.onDiviRod0BTv4Connected(); });
  // The peripheral is read now and travels inside the report, so the delegate gets the one
  // connected at this moment. The delegate is told twice, first without and then with the
  // peripheral, so both forms of the callback are served.
  const platform::ble::PeripheralRef peripheral = diviEngine().getConnectedPeripheral();
  report([peripheral](RuviVid0UruzoriravDelegate& d) { d.onDiviRod0BTv4Connected(peripheral); });
}

// ---------------------------------------------------------------------------------------------
// Reports and delayed work

void RuviVid0Uruzorirav::report(std::function<void(RuviVid0UruzoriravDelegate&)> call) {
  // The delegate is looked up when the task runs, not when it is posted. One cleared in between is
  // not called, and one set in between gets the report meant for its predecessor. Posting also
  // lets the reporting method finish before the delegate reacts, for example with a new request.
  work_.post([this, call = std::move(call)] {
    if (delegate_) call(*delegate_);
  });
}

void RuviVid0Uruzorirav::reportError(int type, const std::string& message) {
  report([type, message](RuviVid0UruzoriravDelegate& d) { d.onDiviRod0Error(type, message); });
}

void RuviVid0Uruzorirav::inputError(const Wire::Request& refused) {
  // Refusals marked this way put the controller to Idle; the others leave the state as the earlier
  // request set it.
  if (refused.errorSetsIdle) objRuviVid0UruzoriravState_ = DiviRod0State_Idle;
  reportError(refused.errorType, refused.errorMessage);
}

void RuviVid0Uruzorirav::schedule(const std::string& key, double secs, std::function<void()> task) {
  work_.schedule(key, secs, std::move(task));
}

void RuviVid0Uruzorirav::cancelScheduled(const std::string& key) {
  work_.cancel(key);
}

void RuviVid0Uruzorirav::cancelAllCallbackSelector() {
  work_.cancelAll();
  if (isDecoding_) decodeWork_.cancelAll();
}

// ---------------------------------------------------------------------------------------------
// Engine events

void RuviVid0Uruzorirav::onEvent(int eventCode) {
  // Loss of the device or of the engine ends the request without a report from here. A failed
  // session setup or activation also takes away the mode, so startAudio can be tried again.
  // Interruptions and checksum errors reset first and then report.
  switch (eventCode) {
    case GA_EngineEvent_NoDevice:
    case GA_EngineEvent_DeactivationFailed:
    case GA_EngineEvent_Released:
    case GA_EngineEvent_Stopped:
      ResetTimerAndResetTempData();
      break;
    case GA_EngineEvent_SessionSetupFailed:
    case GA_EngineEvent_ActivationFailed:
      ResetTimerAndResetTempData();
      objCmdTempData().communicationMode = DiviRod0Mode_None;
      break;
    case GA_EngineEvent_Interrupted:
      ResetTimerAndResetTempData();
      report([](RuviVid0UruzoriravDelegate& d) { d.onDiviRod0Interrupted(); });
      break;
    case GA_EngineEvent_ChecksumError:
      ResetTimerAndResetTempData();
      reportError(G::ErrorType_CommError, "GlobalEmvEnum_ErrorType_CommError: CRC");
      break;
    case GA_EngineEvent_LengthError:
      // No reset for a length or format error: the stored command and its timer stay, so the
      // repeats can still bring a good reply.
      reportError(G::ErrorType_CommError, "GlobalEmvEnum_ErrorType_CommError: Command format error 1.");
      break;
    case GA_EngineEvent_FormatError:
      reportError(G::ErrorType_CommError, "GlobalEmvEnum_ErrorType_CommError: Command format error 2.");
      break;
    default:
      break;  // 9 (route), 11 (other audio)
  }
}

void RuviVid0Uruzorirav::onAudioStateChange(int audioState) {
  // The wait starts when the engine reports that it is sending, not when the request is made, so
  // the send delay does not eat into it. Acknowledgements come through here as well and are sorted
  // out in handleWaitingForResultCmd.
  if (audioState == GA_AudioState_Sending) handleWaitingForResultCmd();
}

void RuviVid0Uruzorirav::onDataReceived_data_cResendByte(uint8_t cmdId, const Bytes& data, uint8_t resend) {
  // Radio replies arrive on the engine's validation thread: the working record is the main loop's
  // (no worker threads share it unlocked), so the decoding is posted there; the caller does not
  // wait for it, as audio replies are delivered on the main loop itself and would wait for ever.
  work_.post([this, cmdId, data, resend] {
    // Checked when the task runs, as the delegate may have gone since the reply came in.
    if (!delegate_) return;
    DiviRod0_CmdTempData& t = objCmdTempData();
    // The decoder is given the data alone, so the command ID and the resend byte must be in the
    // record before it is called.
    t.currReceivedCmdID = cmdId;
    t.currCmdResendByte = resend;
    DiviRod0DecodeCommandData(data);
  });
}

void RuviVid0Uruzorirav::onDevicePlugged() {
  // A jack event says nothing about a Bluetooth request, so the reset is kept to audio mode; the
  // delegate hears of the event in each mode.
  if (objCmdTempData().communicationMode == DiviRod0Mode_Audio) {
    ResetTimerAndResetTempData();
    objCmdTempData().clearPresetAmountData();
    diviEngine().clearCommandHistory();
  }
  report([](RuviVid0UruzoriravDelegate& d) { d.onDiviRod0DevicePlugged(); });
}

void RuviVid0Uruzorirav::onDeviceUnplugged() {
  if (objCmdTempData().communicationMode == DiviRod0Mode_Audio) {
    ResetTimerAndResetTempData();
    objCmdTempData().clearPresetAmountData();
    diviEngine().clearCommandHistory();
  }
  report([](RuviVid0UruzoriravDelegate& d) { d.onDiviRod0DeviceUnplugged(); });
}

void RuviVid0Uruzorirav::onBTv2RawDataSent(const Bytes& data) {
  printDebugMessage("WP0 BTv2RawSendData: " + GA_DataUtility::nsDataToHexString(data));
}

void RuviVid0Uruzorirav::onBTv2RawDataReceived(const Bytes& data) {
  printDebugMessage("WP0 BTv2RawReadData: " + GA_DataUtility::nsDataToHexString(data));
}

// ---------------------------------------------------------------------------------------------
// Send engine

bool RuviVid0Uruzorirav::isPassedCheckingBeforeSendCommand(const std::string& cmdName) {
  // Gate for the requests, in a fixed order: a released engine is set up again, a switched-off
  // radio or an unknown command name ends the attempt with a report, and only then is the earlier
  // request stopped and the engine claimed. A refusal by the radio or name check therefore leaves
  // the earlier request's timer running.
  DiviRod0_CmdTempData& t = objCmdTempData();
  // The record's flag too: once another client has re-created the engine, the flag would stay set
  // and every later releaseAudioResource would return without giving the engine up.
  if (diviEngine().isReleasedAudioResource() || t.isReleasedAudioResource) initAllObject();
  if (t.communicationMode == DiviRod0Mode_BTv4 && diviEngine().isCBCentralManagerStatePoweredOff()) {
    report([](RuviVid0UruzoriravDelegate& d) { d.onDiviRod0RequestEnableBluetoothInSettings(); });
    return false;
  }
  if (!Wire::getCmdIdByCmdName(cmdName)) {
    t.currCmdName.clear();
    reportError(G::ErrorType_CommError, "GlobalEmvEnum_ErrorType_CommError: Err_URCID_1");
    return false;
  }
  // A new request replaces the one in flight, a send of it still pending included.
  stopTimerInAllThread();
  updateClientSetting();
  return true;
}

void RuviVid0Uruzorirav::store(const std::string& name, Bytes data) {
  DiviRod0_CmdTempData& t = objCmdTempData();
  t.currCmdName = name;
  // A name missing from the table gives ID 0, which sendStoredCommand takes as nothing to send.
  t.currCmdID = Wire::getCmdIdByCmdName(name).value_or(0);
  t.currCmdData = std::move(data);
}

bool RuviVid0Uruzorirav::sendRequest(const Wire::Request& request, const std::function<void()>& beforeSend) {
  // The gate has already stopped the previous request when the input check fails, so a refused
  // request still ends the one before it. beforeSend runs after the command is stored and before
  // the send is scheduled, and is skipped for a refused request; callers rely on this to change
  // the record just for an accepted command.
  if (!isPassedCheckingBeforeSendCommand(request.cmdName)) return false;
  if (request.clearsHistory) diviEngine().clearCommandHistory();
  if (!request.ok()) {
    inputError(request);
    return false;
  }
  store(request.cmdName, request.data);
  if (beforeSend) beforeSend();
  GenerateCommandUsingTempDataWithIsResendStatus(false);
  return true;
}

bool RuviVid0Uruzorirav::sendKeypadAmountRequest(const Wire::Request& request) {
  // The history goes before the input is looked at, so a refused request clears it as well.
  // Refusals here are reported through the delayed amount error instead of inputError.
  diviEngine().clearCommandHistory();
  if (request.ok()) return sendRequest(request);
  if (isPassedCheckingBeforeSendCommand(request.cmdName))
    scheduleAmountError(request.errorType, request.errorMessage, request.errorSetsIdle);
  return false;
}

double RuviVid0Uruzorirav::firstSendDelay() const {
  // In seconds. A first send over BTv4 has no added delay; on the other transports it waits 120
  // ms.
  return objCmdTempData().communicationMode == DiviRod0Mode_BTv4 ? 0.0 : 0.12;
}

double RuviVid0Uruzorirav::resendDelay() const {
  // Unlike a first send, a repeat over BTv4 is held back too, by 50 ms.
  return objCmdTempData().communicationMode == DiviRod0Mode_BTv4 ? 0.05 : 0.12;
}

void RuviVid0Uruzorirav::GenerateCommandUsingTempDataWithIsResendStatus(bool isResend) {
  // A flag left over from an acknowledgement would make handleWaitingForResultCmd take this
  // command for one, and no timer would be armed.
  objCmdTempData().isJustSendAck = false;
  const char* key = isResend ? kDiviResend : kDiviFirstSend;
  // One pending send of each kind: a second would play the command now stored twice, and the
  // reader would take the copy, not marked as a repeat, for a new command.
  cancelScheduled(key);
  // On the main loop, not a send-and-decode thread: the record's fields are shared without locks.
  schedule(key, isResend ? resendDelay() : firstSendDelay(), [this, isResend] {
    if (isResend)
      GenerateCommandUsingTempDataWithDelay_isResend();
    else
      GenerateCommandUsingTempDataWithDelay();
  });
}

void RuviVid0Uruzorirav::sendStoredCommand(bool isResend) {
  const DiviRod0_CmdTempData& t = objCmdTempData();
  if (t.currCmdID == 0) return;
  const int mode = t.communicationMode;
  if (mode == DiviRod0Mode_BTv4 && !diviEngine().isConnectedBTv4Device()) {
    // Nothing can be written with the link down; the request still runs its repeats and ends
    // in its time-out report instead of waiting for ever.
    handleWaitingForResultCmd();
    return;
  }
  sendOnTransport(static_cast<uint8_t>(t.currCmdID), isResend, t.currCmdData);
}

void RuviVid0Uruzorirav::sendOnTransport(uint8_t cmd, bool isResend, const Bytes& data) {
  GA_GenericAudioController& e = diviEngine();
  // None mode shares the default branch with Audio.
  switch (objCmdTempData().communicationMode) {
    case DiviRod0Mode_BTv2:
      e.sendBTv2Data_isResend_dataOut(cmd, isResend, data);
      break;
    case DiviRod0Mode_BTv4:
      e.sendBTv4Data_isResend_dataOut_commandFormat(cmd, isResend, data, 0);
      break;
    default:
      e.GenerateCommand_isResend_dataOut(cmd, isResend, data);
      break;
  }
}

void RuviVid0Uruzorirav::GenerateAckWithDelay_NewThread() {
  // The data is taken now: a second message decoded before the delayed send would otherwise have
  // this acknowledgement carry the other message's ID.
  const Bytes ack = objCmdTempData().tempAckData;
  // Kept apart from the controller's delayed work so that the reset a reply causes cannot cancel
  // it (the reader would repeat the message it never saw acknowledged).
  work_.scheduleAck(0.0, [this, ack] { GenerateAckWithDelay(ack); });
}

void RuviVid0Uruzorirav::GenerateAckWithDelay(const Bytes& ack) {
  // Set before the send, because the engine's sending event leads to handleWaitingForResultCmd,
  // which uses the flag to skip the timer. The acknowledgement bypasses store, so the command in
  // flight stays in the record and can still be repeated.
  objCmdTempData().isJustSendAck = true;
  sendOnTransport(0xF1, false, ack);
}

void RuviVid0Uruzorirav::handleWaitingForResultCmd() {
  DiviRod0_CmdTempData& t = objCmdTempData();
  // The flag stands for one send: it is cleared here so that the next command arms its timer
  // again.
  if (t.isJustSendAck) {
    t.isJustSendAck = false;
    return;
  }
  // During repeats the timer is already running. Arming it again would set resentCmdCount back to
  // 0, and the repeats would not come to an end.
  if (t.resentCmdCount > 0) return;
  const double playing = diviEngine().getSignalPlayingTime();
  const std::string& name = t.currCmdName;
  const auto is = [&name](std::initializer_list<const char*> names) {
    return std::any_of(names.begin(), names.end(), [&name](const char* n) { return name == n; });
  };
  // The default is seven repeats with a wait of the signal's playing time plus one second, so a
  // signal of 0.5 s gives 1.5 s. Power-off changes just the count; the commands below it have
  // fixed waits that ignore the playing time.
  int repeats = 7;
  double wait = playing + 1.0;
  if (is({"kCmdSet_PowerOff_0x34"})) {
    repeats = 3;
  } else if (is({"kCmdSet_StartUp_0x55"})) {
    repeats = 2;
    wait = 1.0;
  } else if (is({"kCmdSet_KeyInjection_0x90", "kCmdSet_encryptData_0x42"})) {
    repeats = 5;
    wait = 2.0;
  } else if (is({"kCmdSet_CheckCardStatus_0x7A", "kCmdSet_StartSwipe_0xFA", "kCmdSet_StartEMV_0x86",
                 "kCmdSet_SetAmount_0x04", "kCmdSet_GetDeviceInfo_0x08"})) {
    repeats = 8;
    wait = 1.0;
  } else if (is({"kCmdSet_PrintCommand_0x5E"})) {
    repeats = 2;
    wait = 3.5;
  }
  Timer_StartTimerWithMaxResendCount(repeats, static_cast<float>(wait));
  // Power-off leaves the controller Idle at once, although its timer runs; when that expires,
  // handleTimeout closes the BTv4 link. Opening print mode and sending print data count as
  // Printing, other commands as WaitingForResponse.
  if (is({"kCmdSet_PowerOff_0x34"}))
    objRuviVid0UruzoriravState_ = DiviRod0State_Idle;
  else if (is({"kCmdSet_StartPrintingMode_0x52", "kCmdSet_PrintCommand_0x5E"}))
    objRuviVid0UruzoriravState_ = DiviRod0State_Printing;
  else
    objRuviVid0UruzoriravState_ = DiviRod0State_WaitingForResponse;
}

void RuviVid0Uruzorirav::Timer_StartTimerWithMaxResendCount(int maxResendCount, float maxSecondToWait) {
  DiviRod0_CmdTempData& t = objCmdTempData();
  // Start time, allowed repeats and seconds between checks are replaced together and the count of
  // repeats starts at 0, so a new command is not measured with the values of an old one.
  t.timerInfoDict = RovAdari0_Timer{platform::Clock::now(), maxResendCount, maxSecondToWait};
  t.resentCmdCount = 0;
  // Only the check is cancelled, not a pending send: a request made just before a timer is armed
  // (the card wait starts 0.2 s after the acknowledgement) would otherwise never go out.
  cancelScheduled(kDiviTimerCheck);
  // On the main loop, not a timer thread: the record's fields are shared without locks.
  schedule(kDiviTimerCheck, maxSecondToWait, [this] { Timer_CheckAndNotifyTimeout(); });
}

void RuviVid0Uruzorirav::resultTimer(float seconds) {
  // No repeats: when the wait is over the request times out without the command being sent again.
  Timer_StartTimerWithMaxResendCount(0, seconds);
}

bool RuviVid0Uruzorirav::Timer_isTimeout() {
  // True means give up, and the caller then reports it. An unarmed timer answers false and
  // schedules no further check, which ends the chain of checks.
  DiviRod0_CmdTempData& t = objCmdTempData();
  const float wait = t.timerInfoDict.TimerDict_maxSecondToWait;
  const LegacyTimerCheck check = checkLegacyTimer(t.timerInfoDict, t.resentCmdCount);
  switch (check.step) {
    case LegacyTimerCheck::Unarmed:
      return false;
    case LegacyTimerCheck::NotYet:
      // Looks again when the wait is over: answering NO alone would leave the request with no
      // check at all (no repeat, no time-out report, the controller waiting for ever). A wait that
      // has just run out counts as over, or the check made at its end would look again for ever.
      cancelScheduled(kDiviTimerCheck);
      schedule(kDiviTimerCheck, platform::toSeconds(check.remaining),
               [this] { Timer_CheckAndNotifyTimeout(); });
      return false;
    case LegacyTimerCheck::GiveUp:
      return true;
    case LegacyTimerCheck::Resend:
      break;
  }
  // The repeat goes out after resendDelay while the next check is timed from now, so the delay
  // comes out of the wait: with 1.0 s over BTv4 the reader has about 0.95 s to answer.
  GenerateCommandUsingTempDataWithIsResendStatus(true);
  schedule(kDiviTimerCheck, static_cast<double>(wait), [this] { Timer_CheckAndNotifyTimeout(); });
  return false;
}

void RuviVid0Uruzorirav::Timer_CheckAndNotifyTimeout() {
  if (!Timer_isTimeout()) return;
  // Stopped before the report, so no check or send of the expired command is left to run behind
  // it.
  stopTimerInAllThread();
  handleTimeout();
}

void RuviVid0Uruzorirav::Timer_StopTimer() {
  // Zero here lets the next command arm its timer, since handleWaitingForResultCmd returns early
  // while the count is above 0. The pending sends are cancelled too, which
  // Timer_StartTimerWithMaxResendCount does not do.
  objCmdTempData().resentCmdCount = 0;
  cancelScheduled(kDiviTimerCheck);
  cancelScheduled(kDiviFirstSend);
  cancelScheduled(kDiviResend);
}

void RuviVid0Uruzorirav::stopTimerInAllThread() {
  // One stop covers all: the timer checks and the sends run on the main loop with the rest (the
  // record keeps no worker threads, whose unlocked sharing of the record would race).
  Timer_StopTimer();
}

void RuviVid0Uruzorirav::handleTimeout() {
  DiviRod0_CmdTempData& t = objCmdTempData();
  // Copied by value first: the reset that follows works on the same record, and the name decides
  // below what is reported.
  const std::string name = t.currCmdName;
  ResetTimerAndResetTempData();
  if (name.empty()) return;
  if (name == "kCmdSet_CheckFirmwareVersion_0x50") {
    // Silence is an answer here: a reader that does not reply to the version query is recorded
    // with command format 0 and the product name DiviRod0, and no error is reported.
    t.unifiedDeviceInfoDict["commandFormat"] = "0";
    t.unifiedDeviceInfoDict["productName"] = "DiviRod0";
  } else if (name == "kCmdSet_PowerOff_0x34") {
    // An unanswered power-off is not reported as an error; over BTv4 the link is closed instead.
    if (t.communicationMode == DiviRod0Mode_BTv4) diviEngine().disconnectBTv4();
  } else if (name == "kCmdSet_StartUp_0x55") {
    t.connectRetryCountBTv4 = 0;
    reportError(G::ErrorType_BTv4FailToStart,
                "GlobalEmvEnum_ErrorType_BTv4FailToStart: Startup command no response");
  } else if (name == "kCmdSet_CancelCheckCard_0x7E") {
    report([](RuviVid0UruzoriravDelegate& d) { d.onDiviRod0ReturnCancelCheckCardResult(false); });
  } else if (name == "kCmdSet_CancelGetPhoneNumber_0x74") {
    report([](RuviVid0UruzoriravDelegate& d) { d.onDiviRod0ReturnPhoneNumber(194, ""); });
  } else if (name == "kCmdSet_PrintCommand_0x5E") {
    reportError(G::ErrorType_CommError, "GlobalEmvEnum_ErrorType_CommError - PrinterNoRespond");
  } else if (name == "kCmdSet_EnableInputAmount_0x5C") {
    report([](RuviVid0UruzoriravDelegate& d) { d.onDiviRod0ReturnEnableInputAmountResult(false); });
  } else if (name == "kCmdSet_DisableInputAmount_0x5C") {
    report([](RuviVid0UruzoriravDelegate& d) { d.onDiviRod0ReturnDisableInputAmountResult(false); });
  } else if (name == "kCmdSet_EnteringPin_0x0A") {
    reportError(G::ErrorType_CommError, "GlobalEmvEnum_ErrorType_CommError - Do not receive PIN result.");
  } else {
    // Commands without a branch of their own end here with the general no-response error.
    reportError(G::ErrorType_CommError, "GlobalEmvEnum_ErrorType_CommError - DeviceNoRespond");
  }
}

void RuviVid0Uruzorirav::performSelector_onWaitingForCard() {
  // The controller counts as Idle while the card is awaited. The timer has no repeats and runs 10
  // s longer than the card wait: a wait of 120 s gives a check after 130 s, so the reader's own
  // time-out has 10 s to arrive first.
  objRuviVid0UruzoriravState_ = DiviRod0State_Idle;
  Timer_StartTimerWithMaxResendCount(0, static_cast<float>(objCmdTempData().tempCheckCardTimeout + 10));
}

bool RuviVid0Uruzorirav::isCmdSeparatedIntoPieces(const std::string& name) {
  // Listing a message here exempts it from the test in isReceivedDuplicatedCmd, because its pieces
  // share one command ID and could look like repeats of each other. A new multi-piece message has
  // to be added, or its later pieces could be taken for repeats.
  static const char* const kDiviPieces[] = {
      "kCmdSet_RequestAdvice_0x1B",
      "kCmdSet_ReversalData_0x19",
      "kCmdSet_BatchDataCapture_0x15",
      "kCmdSet_TransactionLog_0x17",
      "kCmdSet_onRequestOnlineProcess_0x0F",
      "kCmdSet_onRequestAuthorisation_0x95",
      "kCmdSet_onRequestFinancialTransaction_0x97",
      "kCmdSet_onReturnFinancialConfirmationMessage_0x93",
      "kCmdSet_onReturnFailureMessage_0x4D",
      "kCmdSet_SelectApplicationList_0x07",
      "kCmdSet_CheckCardStatus_0x7B",
      "kCmdSet_PrintCommand_0x5F",
      "kCmdSet_getEmvCardData_0x2D",
      "kCmdSet_encryptData_0x43",
  };
  return std::any_of(std::begin(kDiviPieces), std::end(kDiviPieces),
                     [&](const char* n) { return name == n; });
}

std::string RuviVid0Uruzorirav::getCurrentTimeString() {
  // Minutes, seconds and milliseconds of local time, without the hour: 14:07:05.042 gives
  // 07:05.042. That is nine characters and a terminator in a buffer of 16. localtime_r fills the
  // local struct, so threads do not share a static one.
  const auto now = platform::Clock::wallNow();
  const std::time_t secs =
      std::chrono::system_clock::to_time_t(std::chrono::time_point_cast<std::chrono::seconds>(now));
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  localtime_r(&secs, &local);
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d.%03d", local.tm_min, local.tm_sec, static_cast<int>(millis));
  return text;
}

void RuviVid0Uruzorirav::checkPaperSignatureRequired(const std::string& tlvHex) {
  DuvOride0Vuvazazedo::checkPaperSignatureRequired(tlvHex);
}

bool RuviVid0Uruzorirav::isReceivedDuplicatedCmd(const std::string& name, int resendByte) const {
  if (name == "kCmdSet_DisplayMessage_0x21" || isCmdSeparatedIntoPieces(name)) return false;
  const auto id = Wire::getCmdIdByCmdName(name);
  // An unknown name or a resend byte of 0 means no repeat, whatever the history holds.
  if (!id || resendByte == 0) return false;
  // Also a repeat with only three entries (message, the phone's F1, message): decoding that copy
  // again would report one result twice.
  return isLegacyRepeatInHistory(diviEngine().commandHistory(), *id);
}

bool RuviVid0Uruzorirav::isAlreadyCheckCard() const {
  // These are the IDs of check card, start EMV and start swipe. The evidence is the engine's
  // history, so clearing that history loses the answer until one of them is acknowledged again.
  return isLegacyAcknowledgedInHistory(diviEngine().commandHistory(), {0x7A, 0x86, 0xFA});
}

bool RuviVid0Uruzorirav::isReceivedIncorrectCmd(const std::string& name) const {
  // Acknowledgements and device information are accepted at any time; other messages count as
  // incorrect until a card check, EMV start or swipe has been acknowledged.
  if (name == "kCmdSet_Ack_0xF1" || name == "kCmdSet_GetDeviceInfo_0x09") return false;
  return !isAlreadyCheckCard();
}

bool RuviVid0Uruzorirav::isWaitingResultCmdAndReceivedAck() const {
  const DiviRod0_CmdTempData& t = objCmdTempData();
  // The listed requests are acknowledged first and answered later, and this tells whether the
  // controller is between the two. A request missing from the list counts as not waiting even
  // after its acknowledgement.
  if (!t.isReceivedAck) return false;
  static const char* const kDiviWaiting[] = {
      "kCmdSet_CheckCardStatus_0x7A",     "kCmdSet_StartSwipe_0xFA",
      "kCmdSet_GetDeviceInfo_0x08",       "kCmdSet_KeyInjection_0x90",
      "kCmdSet_SetAmount_0x04",           "kCmdSet_ActiveSetAmount_0x7C",
      "kCmdSet_PrintCommand_0x5E",        "kCmdSet_UpdateTerminalSetting_0x46",
      "kCmdSet_ReadTerminalSetting_0x48", "kCmdSet_EnteringPin_0x0A",
      "kCmdSet_GetPhoneNumber_0x72",      "kCmdSet_getEmvCardData_0x2C",
  };
  return std::any_of(std::begin(kDiviWaiting), std::end(kDiviWaiting),
                     [&](const char* n) { return t.currCmdName == n; });
}

// ---------------------------------------------------------------------------------------------
// Requests

void RuviVid0Uruzorirav::readTerminalSetting(const std::string& tagsHex) {
  // This and the short requests below share one pattern: Wire checks the arguments and builds the
  // payload, or returns a request marked as refused, and sendRequest then stores and schedules it
  // or reports the refusal. The result is dropped here, so a caller learns of a refusal through
  // onDiviRod0Error.
  sendRequest(Wire::readTerminalSetting(tagsHex));
}
void RuviVid0Uruzorirav::updateTerminalSetting(const std::string& tlvHex) {
  sendRequest(Wire::updateTerminalSetting(tlvHex));
}
void RuviVid0Uruzorirav::startGetPhoneNumber() {
  sendRequest(Wire::startGetPhoneNumber());
}
void RuviVid0Uruzorirav::cancelGetPhoneNumber() {
  sendRequest(Wire::cancelGetPhoneNumber());
}
void RuviVid0Uruzorirav::getDeviceInfo() {
  sendRequest(Wire::getDeviceInfo());
}
void RuviVid0Uruzorirav::cancelCheckCard() {
  sendRequest(Wire::cancelCheckCard());
}
void RuviVid0Uruzorirav::startEmv(int emvOption) {
  sendRequest(Wire::startEmv(emvOption));
}
void RuviVid0Uruzorirav::bypassPinEntry() {
  sendRequest(Wire::bypassPinEntry());
}
void RuviVid0Uruzorirav::cancelPinEntry() {
  sendRequest(Wire::cancelPinEntry());
}
void RuviVid0Uruzorirav::startPinEntry() {
  sendRequest(Wire::startPinEntry());
}
void RuviVid0Uruzorirav::sendVerifyIDResult(bool verified) {
  sendRequest(Wire::sendVerifyIDResult(verified));
}
void RuviVid0Uruzorirav::sendServerConnectivity(bool connected) {
  sendRequest(Wire::sendServerConnectivity(connected));
}
void RuviVid0Uruzorirav::sendOnlineProcessResult(const std::string& tlvHex) {
  sendRequest(Wire::sendOnlineProcessResult(tlvHex));
}
void RuviVid0Uruzorirav::sendReferProcessResult(int result) {
  sendRequest(Wire::sendReferProcessResult(result));
}
void RuviVid0Uruzorirav::cancelReferProcess() {
  sendRequest(Wire::cancelReferProcess());
}
void RuviVid0Uruzorirav::sendFinalConfirmResult(bool confirmed) {
  sendRequest(Wire::sendFinalConfirmResult(confirmed));
}
void RuviVid0Uruzorirav::sendTerminalTime(const std::string& time) {
  sendRequest(Wire::sendTerminalTime(time));
}
void RuviVid0Uruzorirav::cancelSetAmount() {
  sendRequest(Wire::cancelSetAmount());
}
void RuviVid0Uruzorirav::BTv4PowerOff() {
  sendRequest(Wire::BTv4PowerOff());
}
void RuviVid0Uruzorirav::diviRod0Ota(const std::string& hex) {
  sendRequest(Wire::diviRod0Ota(hex));
}
void RuviVid0Uruzorirav::keyInjection(const std::string& hex) {
  sendRequest(Wire::keyInjection(hex));
}
void RuviVid0Uruzorirav::injectSessionKey(const Value& keyInfo) {
  sendRequest(Wire::injectSessionKey(keyInfo));
}
void RuviVid0Uruzorirav::disableInputAmount() {
  // Like enableInputAmount, this clears the command history first and reports a refusal as a
  // delayed amount error.
  sendKeypadAmountRequest(Wire::disableInputAmount());
}

void RuviVid0Uruzorirav::checkCard() {
  // Cleared here, because the overload below writes the flag only when the settings decide it, and
  // a value from an earlier swipe would otherwise remain.
  objCmdTempData().isWaitingForCardInSwipeMode = false;
  checkCard(Value());
}

void RuviVid0Uruzorirav::checkCard(const Value& settings) {
  // Left empty, it means that the swipe flag in the record keeps its value. The lambda takes a
  // copy and runs inside sendRequest, so a refused check card changes neither the flag nor the
  // piece counter.
  std::optional<bool> swipeOnly;
  const Wire::Request request = Wire::checkCard(settings, &swipeOnly);
  sendRequest(request, [swipeOnly] {
    DiviRod0_CmdTempData& t = objCmdTempData();
    t.currCmdPieceNum = kDiviRod0_NoPieceYet;
    if (swipeOnly) t.isWaitingForCardInSwipeMode = *swipeOnly;
  });
}

void RuviVid0Uruzorirav::startSwipe() {
  // A swipe sets the flag outright, as there are no settings to weigh, and starts the piece count
  // over so that none is carried over from an earlier answer.
  sendRequest(Wire::startSwipe(), [] {
    DiviRod0_CmdTempData& t = objCmdTempData();
    t.currCmdPieceNum = kDiviRod0_NoPieceYet;
    t.isWaitingForCardInSwipeMode = true;
  });
}

bool RuviVid0Uruzorirav::getEmvCardData() {
  return sendRequest(Wire::getEmvCardData(), [] { objCmdTempData().currCmdPieceNum = kDiviRod0_NoPieceYet; });
}

void RuviVid0Uruzorirav::selectApplication(int index) {
  DiviRod0_CmdTempData& t = objCmdTempData();
  // The count goes along with the index into Wire and is zeroed only when the request is accepted,
  // so after a refused index another can still be tried. Capturing t by reference works because
  // the lambda runs before sendRequest returns.
  sendRequest(Wire::selectApplication(index, t.numOfApplicationList), [&t] { t.numOfApplicationList = 0; });
}

void RuviVid0Uruzorirav::cancelSelectApplication() {
  sendRequest(Wire::cancelSelectApplication(), [] { objCmdTempData().numOfApplicationList = 0; });
}

void RuviVid0Uruzorirav::getFirmwareCommandFormatInfo() {
  // No send pre-check, but the client setting is applied: while another client holds the engine
  // the query would go out in that client's frame format and its answer be validated as that
  // client's.
  updateClientSetting();
  store("kCmdSet_CheckFirmwareVersion_0x50", GA_MappingByteFormat::buildMappingByteCommandFormat({}, false));
  GenerateCommandUsingTempDataWithIsResendStatus(false);
}

void RuviVid0Uruzorirav::enableInputAmount(const Value& settings) {
  // strtod reads as far as the text is a number: 1.2.3 gives 1.2, and text that does not start
  // with a number gives 0.0.
  const double firmware =
      std::strtod(objCmdTempData().unifiedDeviceInfoDict.getString("firmwareVersion").c_str(), nullptr);
  sendKeypadAmountRequest(Wire::enableInputAmount(settings, firmware));
}

void RuviVid0Uruzorirav::enableInputAmount(const std::string& currencyCode, const Value& currencyCharacters) {
  sendKeypadAmountRequest(Wire::enableInputAmount_currencyCharacters(currencyCode, currencyCharacters));
}

void RuviVid0Uruzorirav::startPrinting(int mode, int printNextDataTimeout, int noPaperTimeout) {
  const Wire::Request request = Wire::startPrinting(mode, printNextDataTimeout, noPaperTimeout);
  if (!isPassedCheckingBeforeSendCommand(request.cmdName)) return;
  diviEngine().clearCommandHistory();
  store(request.cmdName, request.data);
  // Set here and again when the send is reported, so the state reads Printing during the delay
  // before the command goes out.
  objRuviVid0UruzoriravState_ = DiviRod0State_Printing;
  GenerateCommandUsingTempDataWithIsResendStatus(false);
}

void RuviVid0Uruzorirav::sendPrinterData(const Value& receipt) {
  if (!isPassedCheckingBeforeSendCommand("kCmdSet_PrintCommand_0x5E")) return;
  std::vector<std::string> pieces;
  const Wire::Request checked = Wire::checkPrinterData(receipt, &pieces);
  if (!checked.ok()) {
    inputError(checked);
    return;
  }
  DiviRod0_CmdTempData& t = objCmdTempData();
  // The pieces stay in the record, as each goes out as a command of its own; the index starts at 1
  // for the first.
  t.tempSplittedReceiptDataArray = std::move(pieces);
  t.currSendPrinterSplittedDataIndex = 1;
  sendCommand_sendPrinterData(1);
}

void RuviVid0Uruzorirav::sendCommand_sendPrinterData(int piece) {
  DiviRod0_CmdTempData& t = objCmdTempData();
  // The record's index picks the piece, while the argument just numbers it in byte 2 of the data,
  // so a caller has to keep the two in step. When there is no piece for the index nothing is sent,
  // and the stored command stays as it was.
  auto data = Wire::pieceCommandData(t.tempSplittedReceiptDataArray, t.currSendPrinterSplittedDataIndex);
  if (!data) return;
  (*data)[2] = static_cast<uint8_t>(piece);
  store("kCmdSet_PrintCommand_0x5E", *data);
  GenerateCommandUsingTempDataWithIsResendStatus(false);
}

void RuviVid0Uruzorirav::encryptData(const std::string& hex) {
  if (!isPassedCheckingBeforeSendCommand("kCmdSet_encryptData_0x42")) return;
  std::vector<std::string> pieces;
  const Wire::Request checked = Wire::checkEncryptData(hex, &pieces);
  if (!checked.ok()) {
    inputError(checked);
    return;
  }
  DiviRod0_CmdTempData& t = objCmdTempData();
  // The result is emptied before the first piece goes, so no text from an earlier encryption is
  // left in front of this one.
  t.tempEncryptDataResult.clear();
  t.currSendEncryptDataIndex = 1;
  t.tempEncryptDataInputArray = std::move(pieces);
  sendCommand_encryptData(1);
}

void RuviVid0Uruzorirav::sendCommand_encryptData(int piece) {
  DiviRod0_CmdTempData& t = objCmdTempData();
  // As with the printer data, the index in the record selects the piece and the argument is
  // written as its number.
  auto data = Wire::pieceCommandData(t.tempEncryptDataInputArray, t.currSendEncryptDataIndex);
  if (!data) return;
  (*data)[2] = static_cast<uint8_t>(piece);
  store("kCmdSet_encryptData_0x42", *data);
  GenerateCommandUsingTempDataWithIsResendStatus(false);
}

// ---------------------------------------------------------------------------------------------
// Amount

void RuviVid0Uruzorirav::scheduleAmountError(int type, const std::string& message, bool idle) {
  if (idle) objRuviVid0UruzoriravState_ = DiviRod0State_Idle;
  // Type and message are kept until the delayed report reads them, and a new error replaces the
  // pending report, so of two errors within 30 ms the later one is reported, once.
  setAmountErrorType_ = type;
  objCmdTempData().setAmountErrorMessage = message;
  performSelector_onErrorForSetAmount();
}

void RuviVid0Uruzorirav::performSelector_onErrorForSetAmount() {
  cancelScheduled(kDiviAmountError);
  schedule(kDiviAmountError, 0.03, [this] { triggerCallback_onErrorForSetAmount(); });
}

void RuviVid0Uruzorirav::triggerCallback_onErrorForSetAmount() {
  reportError(setAmountErrorType_, objCmdTempData().setAmountErrorMessage);
}

void RuviVid0Uruzorirav::performSelector_onDiviRod0RequestConfirmAmount() {
  delayed(kDiviConfirmAmount, 0.3, [this] { triggerCallback_onDiviRod0RequestConfirmAmount(); });
}

void RuviVid0Uruzorirav::triggerCallback_onDiviRod0RequestConfirmAmount() {
  report([](RuviVid0UruzoriravDelegate& d) { d.onDiviRod0RequestConfirmAmount(); });
}

bool RuviVid0Uruzorirav::validateNumberForSetAmount(const std::string& text, int currencyCode) {
  // A failed number is reported after the short delay as well as returned, so a caller need not
  // report it again. The state is left alone.
  const LegacyAmountBlock check = LegacyAmountBlock::checkNumber(text, currencyCode, diviAmountTexts());
  if (!check.ok()) scheduleAmountError(check.errorType, check.errorMessage, false);
  return check.ok();
}

bool RuviVid0Uruzorirav::setAmount(const std::string& amount, const std::string& cashbackAmount,
                                   const std::string& currencyCode, int transactionType,
                                   const Value& currencyCharacters) {
  DiviRod0_CmdTempData& t = objCmdTempData();
  // The previous amount goes first, so a refused call leaves none behind that could be sent in
  // answer to a later request.
  t.tempAmountDataDict = Value(Value::Dict{});
  t.presetAmountCmdData.clear();
  t.presetAmountCmdDataWithCurrencyCharacters.clear();
  // The last message from the reader decides the command: after 0x05 or 0x57 the amount is sent as
  // the answer with 0x04, and otherwise it is offered with 0x7C.
  std::string name = "kCmdSet_ActiveSetAmount_0x7C";
  if (t.currReceivedCmdName == "kCmdSet_SetAmount_0x05") {
    name = "kCmdSet_SetAmount_0x04";
  } else if (t.currReceivedCmdName == "kCmdSet_DeviceReturnAmount_0x57") {
    t.isRequestSetAmountByDevice = true;
    name = "kCmdSet_SetAmount_0x04";
  }
  if (!isPassedCheckingBeforeSendCommand(name)) return false;
  if (const Wire::Request currency = Wire::checkCurrencyCode(currencyCode); !currency.ok()) {
    scheduleAmountError(currency.errorType, currency.errorMessage, true);
    return false;
  }
  // Anything but an array counts as no characters and is refused like an empty one; one to three
  // are accepted.
  const size_t characters = currencyCharacters.isArray() ? currencyCharacters.size() : 0;
  if (characters == 0 || characters > 3) {
    scheduleAmountError(
        G::ErrorType_InvalidInput_InputValueOutOfRange,
        "GlobalEmvEnum_ErrorType_InvalidInput_InputValueOutOfRange: [currencyCharacters count] should "
        "between 1 and 3.",
        true);
    return false;
  }
  // Empty amounts are taken as 0, so a purchase without cashback may pass an empty string.
  const LegacyAmountBlock block = LegacyAmountBlock::build(currencyCode, amount.empty() ? "0" : amount,
                                                           cashbackAmount.empty() ? "0" : cashbackAmount,
                                                           transactionType, diviAmountTexts());
  if (!block.ok()) {
    scheduleAmountError(block.errorType, block.errorMessage, block.errorSetsIdle);
    return false;
  }
  char typeHex[3];
  // The last byte of the block is the transaction type, kept as two hex digits: a byte of 1
  // becomes 01. Two digits and the terminator fill the array of three exactly.
  std::snprintf(typeHex, sizeof typeHex, "%02X", block.block.back());
  t.tempAmountDataDict["transactionType"] = std::string(typeHex);
  t.tempAmountDataDict["amount"] = block.amountDigits;
  t.tempAmountDataDict["cashback"] = block.cashbackDigits;
  // A rejected currency character stops the request: the reader would show the amount without it.
  const Wire::Request glyphs = Wire::getCommandPart_CurrencyCharacter(currencyCharacters);
  if (!glyphs.ok()) {
    scheduleAmountError(glyphs.errorType, glyphs.errorMessage, true);
    return false;
  }
  const Bytes decimals = Wire::getCommandPart_NumOfDecimalPlace(currencyCode);
  t.tempAmountDataDict["currencyCode"] = currencyCode;
  t.tempAmountDataDict["numberOfDecimalPlace"] = Value(decimals);
  t.tempAmountDataDict["numberOfCurrencyCharacter"] = std::to_string(characters);
  t.tempAmountDataDict["currencyCharacters"] = Value(glyphs.data);
  // The long form is the block, then the decimal places, then the currency characters.
  Bytes withTail = block.block;
  withTail.insert(withTail.end(), decimals.begin(), decimals.end());
  withTail.insert(withTail.end(), glyphs.data.begin(), glyphs.data.end());
  const bool offered = name == "kCmdSet_ActiveSetAmount_0x7C";
  // When the reader asked for the amount no preset is kept, and 0x04 carries the long form if
  // setAmountCommandFormatVersion is above 0, else the plain block. Without such a request both
  // forms are kept in the record; 0x7C then carries just the byte 0x10, and 0x04 the long form.
  if (t.isRequestSetAmountByDevice) {
    // Cleared as it is used, so one request from the reader is answered once.
    t.isRequestSetAmountByDevice = false;
    store(name, offered ? Bytes{} : t.setAmountCommandFormatVersion > 0 ? withTail : block.block);
  } else {
    t.presetAmountCmdData = block.block;
    t.presetAmountCmdDataWithCurrencyCharacters = withTail;
    store(name, offered ? Bytes{0x10} : withTail);
  }
  // Scheduled directly, as the gate was passed further up; sendRequest would go through it a
  // second time.
  GenerateCommandUsingTempDataWithIsResendStatus(false);
  return true;
}

}  // namespace lumo::rivar
