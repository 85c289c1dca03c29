// The link in use (audio jack, classic Bluetooth or Bluetooth LE), the tests that keep the links
// apart, the audio link's start and stop and its events, the classic radio's scan, connect and
// disconnect, and the Bluetooth LE scan, connect, reconnect and disconnect.
#include "platform/core/Log.h"
#include "platform/core/RunLoop.h"
#include "readers/rivar/common/GlobalEmvEnum.h"
#include "readers/rivar/integrated/EmvDeviceController.h"
#include "readers/rivar/legacy/DuvOride0Vuvazazedo.h"
#include "readers/rivar/link/GA_GenericAudioController.h"

namespace lumo::rivar {

using platform::RunLoop;
namespace G = GlobalEmvEnum;

namespace {

constexpr const char* kModesLogTag = "EmvDevice";
// Each delayed call is posted with the controller as owner and one of these keys, so one kind can
// be cancelled alone. ResetTimerAndResetTempData cancels by owner only and so drops all of them at
// once.
constexpr const char* kReconnectKey = "reconnect";
constexpr const char* kDelayedDisconnectKey = "disconnectWithDelay";
constexpr const char* kDelayedBTv2DisconnectKey = "disconnectBTv2";

// Used only for differences: connectBTv4 stores one reading and isBTv4ConnectTimeout subtracts it
// from a later one.
double nowSeconds() {
  return platform::toSeconds(platform::Clock::now().time_since_epoch());
}

}  // namespace

// On the main thread fn runs inline, so its effects are complete when the caller goes on, and it
// can overtake blocks other threads posted earlier. From another thread it is queued without an
// owner: cancelling the controller's delayed calls does not remove it, and the alive_ token is
// what keeps it from running on a destroyed controller. Since it may run later, callers capture
// their arguments by value.
void EmvDeviceController::onMain(std::function<void()> fn) {
  if (RunLoop::isMainThread()) {
    fn();
    return;
  }
  std::weak_ptr<int> alive = alive_;
  RunLoop::main().post([alive, fn = std::move(fn)] {
    if (alive.lock()) fn();
  });
}

// ---- validity ----

void EmvDeviceController::triggerInvalidModeError_Unknown() {
  PS_onError(G::ErrorType_CommLinkUninitialized, "EmvDeviceErrorType_CommLinkUninitialized");
}

// This error and the two below name the mode that is in the way, not the one that was asked for: a
// classic scan refused because audio is in use reports the audio error.
void EmvDeviceController::triggerInvalidModeError_Audio() {
  PS_onError(G::ErrorType_InvalidFunctionInAudioMode, "EmvDeviceErrorType_InvalidFunctionInAudioMode");
}

void EmvDeviceController::triggerInvalidModeError_BTv2() {
  PS_onError(G::ErrorType_InvalidFunctionInBTv2Mode, "EmvDeviceErrorType_InvalidFunctionInBTv2Mode");
}

void EmvDeviceController::triggerInvalidModeError_BTv4() {
  PS_onError(G::ErrorType_InvalidFunctionInBTv4Mode, "EmvDeviceErrorType_InvalidFunctionInBTv4Mode");
}

// The check reports the error itself, so a caller only has to return on false. It looks at scans,
// connection set-up and live connections rather than communicationMode, so starting audio again
// while mode 1 is set passes.
bool EmvDeviceController::isValidMode_Audio() {
  if (temp_.isMonitoringBTv2 || link_.isConnectedBTv2Device()) {
    triggerInvalidModeError_BTv2();
    return false;
  }
  if (temp_.isMonitoringBTv4 || temp_.isConnectingBTv4Device || link_.isConnectedBTv4Device()) {
    triggerInvalidModeError_BTv4();
    return false;
  }
  return true;
}

// communicationMode is 1 for audio, 2 for classic Bluetooth, 3 for Bluetooth LE and 0 for no link.
// Modes 0 and 2 pass here, so the same check serves both a new scan and the disconnect of a
// classic session.
bool EmvDeviceController::isValidMode_BTv2() {
  if (temp_.communicationMode == 1) {
    triggerInvalidModeError_Audio();
    return false;
  }
  // The mode alone is not enough: a Bluetooth LE scan sets only isMonitoringBTv4, and the mode
  // becomes 3 when a connect is accepted.
  if (temp_.communicationMode == 3 || temp_.isMonitoringBTv4 || temp_.isConnectingBTv4Device ||
      link_.isConnectedBTv4Device()) {
    triggerInvalidModeError_BTv4();
    return false;
  }
  return true;
}

// Mirror of isValidMode_BTv2. The Bluetooth LE flags themselves are not tested, so disconnectBTv4
// can pass while a Bluetooth LE scan or connection is active.
bool EmvDeviceController::isValidMode_BTv4() {
  if (temp_.communicationMode == 1) {
    triggerInvalidModeError_Audio();
    return false;
  }
  if (temp_.communicationMode == 2 || temp_.isMonitoringBTv2 || link_.isConnectedBTv2Device()) {
    triggerInvalidModeError_BTv2();
    return false;
  }
  return true;
}

// ---- audio ----

bool EmvDeviceController::startAudio() {
  if (!isValidMode_Audio()) return false;
  stopScanBTv2();
  stopScanBTv4();
  // The mode is set before the link starts because onEvent may run inline during the start, and it
  // reports "no device detected" only in mode 1.
  setCommMode(1);
  if (!link_.startAudio()) {
    // A failed start ends with no link in use; were mode 1 kept, both Bluetooth checks would go on
    // refusing.
    updateControllerState(EmvDeviceState_CommLinkUninitialized);
    setCommMode(0);
    return false;
  }
  // Starting audio again while a command awaits its answer or a print runs must not mark the
  // controller idle, or that exchange would look finished.
  if (state_ != EmvDeviceState_WaitingForResponse && state_ != EmvDeviceState_Printing)
    updateControllerState(EmvDeviceState_Idle);
  // Events handled during the start can change the mode (codes 1 and 2 set it to 0); a start that
  // returned true ends in mode 1.
  setCommMode(1);
  // Only an existing one is set: making one here would tie it and its release to the link engine.
  if (auto* rov = DuvOride0Vuvazazedo::existingController()) rov->updateControllerState(1);
  return true;
}

// Does nothing outside mode 1, so it can be called in any mode without touching a Bluetooth
// session. The state is set after the reset because the reset leaves an initialized controller
// Idle; in the other order Idle would be the final state.
void EmvDeviceController::stopAudio() {
  if (temp_.communicationMode != 1) return;
  ResetTimerAndResetTempData();
  link_.stopAudio();
  updateControllerState(EmvDeviceState_CommLinkUninitialized);
  setCommMode(0);
}

// Only the link named by the current mode is asked; in mode 0 the answer is false whatever the
// engine has attached.
bool EmvDeviceController::isDevicePresent() {
  switch (temp_.communicationMode) {
    case 1:
      return link_.isDevicePresent();
    case 2:
      return link_.isConnectedBTv2Device();
    case 3:
      return link_.isConnectedBTv4Device();
    default:
      return false;
  }
}

// Codes 0 and 5 are handled on their own, the others through the table, and a code found in
// neither is ignored. For example, code 2 resets the timers and temp data, sets mode 0 and reports
// ErrorType_AudioFailToStart, while codes 3 and 8 only reset.
void EmvDeviceController::onEvent(int code) {
  // What each engine event does: reset the timers and temp data, leave the link, report.
  struct Action {
    int code;
    bool reset;
    bool noLink;  // communication mode 0
    bool stopAudio;
    int errorType;  // 0: no error
    const char* message;
  };
  // Static storage matters: the block below uses the table without capturing it and may run after
  // onEvent has returned.
  static const Action actions[] = {
      {1, true, true, false, G::ErrorType_AudioFailToStart,
       "EmvDeviceErrorType_AudioFailToStart: Initialization fail"},
      {2, true, true, false, G::ErrorType_AudioFailToStart, "EmvDeviceErrorType_AudioFailToStart: Err_FTS_1"},
      {3, true, false, false, 0, ""},
      {8, true, false, false, 0, ""},
      {6, true, false, false, G::ErrorType_CommLinkUninitialized,
       "EmvDeviceErrorType_AudioNotYetStarted: Err_FTS_2"},
      {7, true, false, false, G::ErrorType_CommLinkUninitialized,
       "EmvDeviceErrorType_AudioNotYetStarted: Err_FTS_3"},
      {10, true, false, false, G::ErrorType_Unknown, "EmvDeviceErrorType_Unknown: Err_UKN_4"},
      {11, true, false, true, G::ErrorType_AudioFailToStart_OtherAudioIsPlaying,
       "ErrorType_AudioFailToStart_OtherAudioIsPlaying"},
      {12, true, false, false, G::ErrorType_CommError, "EmvDeviceErrorType_CommError: CRC"},
      {13, false, false, false, G::ErrorType_CommError,
       "EmvDeviceErrorType_CommError: Command format error 1."},
      {14, false, false, false, G::ErrorType_CommError,
       "EmvDeviceErrorType_CommError: Command format error 2."},
  };
  onMain([this, code] {
    if (code == 0) {
      ResetTimerAndResetTempData();
      // The reset above happens in any mode, but the missing audio device is reported only while
      // audio is the link in use.
      if (temp_.communicationMode == 1) dispatch("onAudioNoDeviceDetected", Value(Value::Dict{}));
      return;
    }
    // An interruption is only reported: timers, command data and mode stay as they are.
    if (code == 5) {
      dispatch("onAudioInterrupted", Value(Value::Dict{}));
      return;
    }
    for (const Action& a : actions) {
      if (a.code != code) continue;
      // The error goes last, after the clean-up, so the report does not precede the reset. A row
      // must not set both noLink and stopAudio: with mode 0 already set, stopAudio would return at
      // once and leave the engine running.
      if (a.reset) ResetTimerAndResetTempData();
      if (a.noLink) setCommMode(0);
      if (a.stopAudio) stopAudio();
      if (a.errorType) PS_onError(a.errorType, a.message);
      return;
    }
  });
}

// Only the change to the sending state matters here; other audio states are dropped before
// anything is queued.
void EmvDeviceController::onAudioStateChange(int audioState) {
  if (audioState != GA_AudioState_Sending) return;
  onMain([this] { handleWaitingForResultCmd(); });
}

void EmvDeviceController::onDevicePlugged() {
  onMain([this] { dispatch("onAudioPlugged", Value(Value::Dict{})); });
}

void EmvDeviceController::onDeviceUnplugged() {
  onMain([this] { dispatch("onAudioUnplugged", Value(Value::Dict{})); });
}

// ---- classic (2.0) Bluetooth ----

void EmvDeviceController::scanBTv2(const std::vector<std::string>& names,
                                   const std::vector<std::string>& protocols, int scanTimeout) {
  // Makes this controller the link's delegate again, with its own command set, in case an
  // old-firmware controller was using the link. It does nothing without a delegate, and it happens
  // even if the scan is then refused.
  updateClientSetting();
  if (!isValidMode_BTv2()) return;
  if (link_.isConnectedBTv2Device()) {
    LOG_DEBUG(kModesLogTag, "*** Already connected a BTv2 device ***");
    return;
  }
  if (temp_.isMonitoringBTv4) {
    PS_onError(G::ErrorType_InvalidFunctionInBTv4Mode, "EmvDeviceErrorType_InvalidFunctionInBTv4Mode");
    return;
  }
  // Set before the scan starts, because a device list arriving inline is dropped while the flag is
  // clear.
  temp_.isMonitoringBTv2 = true;
  // A timeout of 0 means the default of 120; any other value is passed on unchanged.
  link_.scanBTv2(names, protocols, scanTimeout == 0 ? 120 : scanTimeout);
}

void EmvDeviceController::stopScanBTv2() {
  temp_.isMonitoringBTv2 = false;
  link_.stopScanBTv2();
}

void EmvDeviceController::onBTv2DeviceListRefresh_foundDevices(const std::string&,
                                                               const std::vector<std::string>& found) {
  onMain([this, found] {
    // Drops a list that was still queued when the scan was stopped or a reader connected.
    if (!temp_.isMonitoringBTv2 || link_.isConnectedBTv2Device()) return;
    Value list(Value::Array{});
    for (const auto& name : found) list.push(Value(name));
    dispatch("onBTv2DeviceListRefresh", Value::dict({{kKey_Wrapper_ArrayData1, list}}));
  });
}

// Only asks the link to open the session. Mode 2 and the Idle state are set in
// onBTv2DeviceConnected, so a connect that fails leaves the mode as it was.
void EmvDeviceController::connectBTv2(const std::string& accessory) {
  if (link_.isConnectedBTv2Device()) {
    LOG_DEBUG(kModesLogTag, "*** Already connected a BTv2 device ***");
    return;
  }
  if (temp_.isMonitoringBTv4 || temp_.communicationMode == 3) {
    PS_onError(G::ErrorType_InvalidFunctionInBTv4Mode,
               "EmvDeviceErrorType_InvalidFunctionInBTv4Mode: Can only monitor BTv2 or BTv4 at once.");
    return;
  }
  if (temp_.communicationMode == 1) return;
  link_.connectBTv2(accessory);
}

void EmvDeviceController::onBTv2DeviceConnected() {
  onMain([this] {
    // Mode and state are set before the start-up command is sent, and old timers are stopped first
    // so that the stop cannot hit a timer belonging to the new exchange.
    setCommMode(2);
    stopTimerInAllThread();
    updateControllerState(EmvDeviceState_Idle);
    temp_.isMonitoringBTv2 = false;
    // The scan is over once a reader is connected: its time-out must not be reported later.
    link_.stopScanBTv2();
    sendStartUpCommand();
  });
}

void EmvDeviceController::disconnectBTv2() {
  if (!isValidMode_BTv2()) return;
  // A disconnect made now ends the one a link error scheduled: left pending, it would close a
  // session opened again within its second.
  RunLoop::main().cancel(this, kDelayedBTv2DisconnectKey);
  stopScanBTv2();
  // Read before the session is closed, since afterwards the link can no longer tell whether there
  // was a connection to report.
  const bool wasConnected = link_.isConnectedBTv2Device();
  link_.closeBTv2SessionAndReset();
  // Without a session in mode 2 there is no command data to clear. Inside, the state again comes
  // after the reset, which would otherwise leave it Idle.
  if (temp_.communicationMode == 2) {
    ResetTimerAndResetTempData();
    temp_.isMonitoringBTv2 = false;
    setCommMode(0);
    updateControllerState(EmvDeviceState_CommLinkUninitialized);
  }
  if (wasConnected) dispatch("onBTv2Disconnected", Value(Value::Dict{}));
}

void EmvDeviceController::onBTv2DeviceDisconnected() {
  onMain([this] { dispatch("onBTv2Disconnected", Value(Value::Dict{})); });
}

void EmvDeviceController::onBTv2ScanTimeout() {
  onMain([this] {
    // While this flag is set, audio and Bluetooth LE are refused, so the end of the scan has to
    // clear it.
    temp_.isMonitoringBTv2 = false;
    // Not a generic record: only a listener that takes direct calls hears it.
    std::weak_ptr<int> alive = alive_;
    // delegate_ is tested when the block runs, so a listener detached in the meantime is not
    // called.
    RunLoop::main().post([this, alive] {
      if (alive.lock() && delegate_) delegate_->onEmvDeviceBTv2ScanTimeout();
    });
  });
}

// Codes 0 and 1 are failures to open a session and are only reported. Any other code schedules
// disconnectBTv2 one second later and reports no error; if a reader is still connected then, the
// listener hears onBTv2Disconnected.
void EmvDeviceController::onBTv2Error(int code) {
  onMain([this, code] {
    if (code == 0) {
      PS_onError(G::ErrorType_BTv2FailToStart, "EmvDeviceErrorType_BTv2FailToStart: Failed to open session.");
    } else if (code == 1) {
      PS_onError(G::ErrorType_BTv2FailToStart,
                 "EmvDeviceErrorType_BTv2FailToStart: Device has not yet been connected in iOS Settings.");
    } else {
      std::weak_ptr<int> alive = alive_;
      RunLoop::main().postDelayed(
          platform::seconds(1.0),
          [this, alive] {
            if (alive.lock()) disconnectBTv2();
          },
          this, kDelayedBTv2DisconnectKey);
    }
  });
}

// The bytes may hold card data or PIN blocks: only their length goes to the log.
void EmvDeviceController::onBTv2RawDataSent(const Bytes& data) {
  LOG_DEBUG(kModesLogTag, "EmvDevice BTv2RawSendData: {} bytes", data.size());
}

void EmvDeviceController::onBTv2RawDataReceived(const Bytes& data) {
  LOG_DEBUG(kModesLogTag, "EmvDevice BTv2RawReadData: {} bytes", data.size());
}

// ---- Bluetooth LE scan ----

void EmvDeviceController::scanBTv4(const std::vector<std::string>& names, int scanTimeout) {
  updateClientSetting();
  if (!isValidMode_BTv4()) return;
  if (link_.isCBCentralManagerStatePoweredOff()) {
    dispatch("onRequestEnableBluetoothInSettings", Value(Value::Dict{}));
    return;
  }
  if (link_.isBluetoothUnsupported()) {
    PS_onError(G::ErrorType_BTv4Unsupported, "EmvDeviceErrorType_BTv4Unsupported");
    return;
  }
  if (link_.isConnectedBTv4Device()) {
    PS_onError(G::ErrorType_BTv4AlreadyConnected, "EmvDeviceErrorType_BTv4AlreadyConnected");
    return;
  }
  // Set only after every check has passed: a refused scan that left the flag set would block audio
  // and classic Bluetooth.
  temp_.isMonitoringBTv4 = true;
  link_.scanBTv4(names, scanTimeout);
}

void EmvDeviceController::stopScanBTv4() {
  temp_.isMonitoringBTv4 = false;
  stopScanAndClearFoundPeripheralsBTv4();
}

// Also clears the connecting flag, so a caller in the middle of a connection set-up must set it
// again afterwards, as connectBTv4 does.
void EmvDeviceController::stopScanAndClearFoundPeripheralsBTv4() {
  temp_.isMonitoringBTv4 = false;
  temp_.isConnectingBTv4Device = false;
  stopTimerInAllThread();
  link_.stopScanBTv4();
  link_.clearFoundPeripherals();
}

void EmvDeviceController::onBTv4DeviceListRefreshWithDict(const Value& dict) {
  onMain([this, dict] {
    if (link_.isConnectedBTv4Device()) return;
    const Value found = dict["foundPeripherals"];
    const Value connected = dict["connectedPeripherals"];
    // A refresh with neither found nor connected peripherals is not reported. Otherwise the found
    // ones go out as the first array and the connected ones as the second, and either may be
    // empty.
    if (found.empty() && connected.empty()) return;
    dispatch("onBTv4DeviceListRefresh",
             Value::dict({{kKey_Wrapper_ArrayData1, found}, {kKey_Wrapper_ArrayData2, connected}}));
  });
}

void EmvDeviceController::onBTv4ScanTimeout_RSSI(const std::vector<PeripheralRef>&, const std::vector<int>&) {
  onMain([this] {
    const bool connected = link_.isConnectedBTv4Device();
    // With a reader connected, the time-out leaves the session's mode and state alone and only
    // ends the scan flag.
    if (!connected) {
      setCommMode(0);
      updateControllerState(EmvDeviceState_CommLinkUninitialized);
    }
    // A time-out arriving after the scan was stopped is not reported.
    if (!temp_.isMonitoringBTv4) return;
    temp_.isMonitoringBTv4 = false;
    if (!connected) dispatch("onBTv4ScanTimeout", Value(Value::Dict{}));
  });
}

// ---- Bluetooth LE connect ----

void EmvDeviceController::connectBTv4(const PeripheralRef& peripheral) {
  // The connect window is recorded by the connect itself only once it is accepted: a connect
  // refused while another is set up must not move that one's window.
  connectBTv4(peripheral, 15);
}

// The checks run before anything is changed, so a refused connect leaves a running session or
// attempt untouched. An accepted one sets mode 3, allows 8 reconnects and starts the time window
// that onBTv4DeviceDisconnectedWithDict tests.
void EmvDeviceController::connectBTv4(const PeripheralRef& peripheral, int connectTimeout) {
  if (temp_.communicationMode == 1) {
    PS_onError(G::ErrorType_InvalidFunctionInAudioMode, "EmvDeviceErrorType_InvalidFunctionInAudioMode");
    return;
  }
  if (temp_.communicationMode == 2) {
    PS_onError(G::ErrorType_InvalidFunctionInBTv2Mode, "EmvDeviceErrorType_InvalidFunctionInBTv2Mode");
    return;
  }
  if (link_.isCBCentralManagerStatePoweredOff()) {
    dispatch("onRequestEnableBluetoothInSettings", Value(Value::Dict{}));
    return;
  }
  if (link_.isConnectedBTv4Device()) {
    PS_onError(G::ErrorType_BTv4AlreadyConnected, "EmvDeviceErrorType_BTv4AlreadyConnected");
    return;
  }
  if (temp_.isMonitoringBTv2) {
    PS_onError(G::ErrorType_InvalidFunctionInBTv2Mode,
               "EmvDeviceErrorType_InvalidFunctionInBTv2Mode: Can only monitor BTv2 or BTv4 at once.");
    return;
  }
  if (temp_.isConnectingBTv4Device) {
    PS_onError(G::ErrorType_IllegalStateException,
               "EmvDeviceErrorType_IllegalStateException: Can only connect a single BTv4 device at once.");
    return;
  }
  setCommMode(3);
  temp_.connectRetryCountBTv4 = 8;
  temp_.isRetryingConnectionBTv4 = false;
  stopScanAndClearFoundPeripheralsBTv4();
  // Set after the scan stop (which clears it): the connection is being set up until the
  // handshake ends or the attempt fails, so a second connect meanwhile is refused.
  temp_.isConnectingBTv4Device = true;
  // At least 5 seconds: a request for 2 becomes 5, and 15 stays 15.
  const int timeout = std::max(connectTimeout, 5);
  if (!peripheral) {
    temp_.isConnectingBTv4Device = false;
    PS_onError(G::ErrorType_BTv4FailToStart, "EmvDeviceErrorType_BTv4FailToStart: Peripheral is null.");
    return;
  }
  // Recorded before the link is asked to connect, since a disconnect event may be handled inline
  // and reads this window. Reconnects do not renew it, so it covers the whole attempt.
  temp_.connectBTv4TimerDict =
      Value::dict({{"startConnectionDate", nowSeconds()}, {"connectTimeout", timeout}});
  temp_.connectBTv4Timeout = timeout;
  // The record holds plain values only: it names the peripheral by its identifier, and the
  // peripheral object itself is kept beside it for the reconnects.
  connectingPeripheral_ = peripheral;
  temp_.tempConnectingPeripheral =
      Value::dict({{"peripheral", GA_GenericAudioController::convertPeripheralUUIDToNSString(peripheral)}});
  link_.connectBTv4(peripheral, timeout, 5);
}

void EmvDeviceController::connectBTv4withUUID(const Value& uuid, int connectTimeout) {
  if (uuid.isNull()) {
    PS_onError(G::ErrorType_InvalidInput, "EmvDeviceErrorType_InvalidInput: UUID is null.");
    return;
  }
  if (!uuid.isString()) {
    PS_onError(G::ErrorType_InvalidInput_InvalidDataFormat,
               "EmvDeviceErrorType_InvalidInput_InvalidDataFormat: UUID is not NSString data type.");
    return;
  }
  const std::string text = uuid.asString();
  if (text.empty()) {
    PS_onError(G::ErrorType_InvalidInput, "EmvDeviceErrorType_InvalidInput: UUID is empty.");
    return;
  }
  // Kept in temp_ before the lookup, because the answer through onBTv4PeripheralRetrievedByUUID
  // brings no timeout of its own.
  temp_.connectBTv4Timeout = std::max(connectTimeout, 5);
  const auto list = link_.retrievePeripheralsWithUUID(text);
  // The lookup has three outcomes: no list at all is an error, an empty list means the answer
  // comes later, and a filled list is connected at once using its first entry.
  if (!list) {
    PS_onError(G::ErrorType_BTv4FailToStart,
               "EmvDeviceErrorType_BTv4FailToStart: Do not found peripheral with UUID: '" + text + "'.");
    return;
  }
  if (list->empty()) return;  // the answer comes through onBTv4PeripheralRetrievedByUUID
  connectBTv4(list->front(), temp_.connectBTv4Timeout);
}

void EmvDeviceController::onBTv4PeripheralRetrievedByUUID(const std::vector<PeripheralRef>& list) {
  onMain([this, list] {
    if (list.empty()) {
      PS_onError(G::ErrorType_BTv4FailToStart,
                 "EmvDeviceErrorType_BTv4FailToStart: Do not found peripheral. Error 01.");
      return;
    }
    connectBTv4(list.front(), temp_.connectBTv4Timeout);
  });
}

void EmvDeviceController::onBTv4WillRestoreState(const Value&) {
  onMain([this] {
    // Only a link that is still connected is taken over. It becomes mode 3 and Idle directly,
    // without the start-up command a new connection gets.
    if (!link_.isConnectedBTv4Device()) return;
    updateControllerState(EmvDeviceState_Idle);
    setCommMode(3);
  });
}

// The limit itself still counts as inside the window: with a start at 100.0 and a timeout of 15,
// the time 115.0 is not timed out and 115.1 is.
bool EmvDeviceController::isBTv4ConnectTimeout() const {
  const Value& t = temp_.connectBTv4TimerDict;
  return nowSeconds() - t.getReal("startConnectionDate") > t.getReal("connectTimeout");
}

void EmvDeviceController::onBTv4DeviceConnected() {
  onMain([this] {
    setCommMode(3);
    stopTimerInAllThread();
    // Waiting rather than Idle, because the start-up command sent next has yet to be answered.
    // isConnectingBTv4Device is not cleared here.
    updateControllerState(EmvDeviceState_WaitingForResponse);
    sendStartUpCommand();
  });
}

void EmvDeviceController::onBTv4DeviceDisconnectedWithDict(const Value*) {
  onMain([this] {
    // With no reconnects left the loss is final and is reported. Otherwise the window decides: for
    // a timeout of 15, a loss 4 seconds after the start schedules a reconnect, and one after 16
    // seconds ends the attempt as timed out.
    if (temp_.connectRetryCountBTv4 < 1) {
      dispatch("onBTv4Disconnected", Value(Value::Dict{}));
      return;
    }
    if (!isBTv4ConnectTimeout()) {
      scheduleReconnectBTv4();
      return;
    }
    connectTimedOutBTv4("onBTv4DeviceDisconnectedWithDict");
  });
}

void EmvDeviceController::scheduleReconnectBTv4() {
  // A failed attempt may raise both an error and a disconnect event. Replacing the pending call
  // makes them share one reconnect, so only one retry is used up.
  RunLoop::main().cancel(this, kReconnectKey);
  std::weak_ptr<int> alive = alive_;
  RunLoop::main().postDelayed(
      platform::seconds(2.1),
      [this, alive] {
        if (alive.lock()) reconnectBTv4();
      },
      this, kReconnectKey);
}

void EmvDeviceController::connectTimedOutBTv4(const std::string& caller) {
  resetConnectingFlagAndSelectorBTv4();
  stopScanAndClearFoundPeripheralsBTv4();
  // This sets the retry count to 0, so a disconnect event caused by closing the link is reported
  // and does not start another reconnect.
  disconnectBTv4AndResetState(caller);
  dispatch("onBTv4ConnectTimeout", Value(Value::Dict{}));
}

void EmvDeviceController::reconnectBTv4() {
  RunLoop::main().cancel(this, kReconnectKey);
  LOG_DEBUG(kModesLogTag, "*** Reconnecting peripheral {} ***", temp_.connectRetryCountBTv4);
  if (link_.isConnectedBTv4Device()) return;
  // The count starts at 8, so the eighth reconnect brings it to 0. If that one fails too,
  // onBTv4Error gives up, or the disconnect handler reports the loss.
  --temp_.connectRetryCountBTv4;
  temp_.isRetryingConnectionBTv4 = true;
  // Copied first: on the last retry the member is released just below, while the link still needs
  // the peripheral for this connect.
  const PeripheralRef peripheral = connectingPeripheral_;
  if (temp_.connectRetryCountBTv4 <= 0) {
    connectingPeripheral_.reset();
    temp_.tempConnectingPeripheral = Value(Value::Dict{});
  }
  link_.connectBTv4(peripheral, 10, 10);
}

void EmvDeviceController::onBTv4Error(int code) {
  onMain([this, code] {
    // Shared end for attempts that are not retried: pending reconnect cancelled, scan stopped,
    // mode 0 and state uninitialized, and only then the error.
    auto giveUp = [this](const std::string& message) {
      resetConnectingFlagAndSelectorBTv4();
      stopScanAndClearFoundPeripheralsBTv4();
      setCommMode(0);
      updateControllerState(EmvDeviceState_CommLinkUninitialized);
      PS_onError(G::ErrorType_BTv4FailToStart, message);
    };
    switch (code) {
      case 0:
      case 1:
        // Here only the retry count limits the reconnects; the time window is tested in the
        // disconnect handler.
        if (temp_.connectRetryCountBTv4 > 0) {
          scheduleReconnectBTv4();
        } else {
          giveUp(code == 0 ? "EmvDeviceErrorType_BTv4FailToStart: Fail to connect (FIL1)."
                           : "EmvDeviceErrorType_BTv4FailToStart: Fail to connect (SYS1).");
        }
        break;
      case 2:
      case 6:
        connectTimedOutBTv4("onBTv4Error");
        break;
      case 3:
        giveUp("EmvDeviceErrorType_BTv4FailToStart: 01");
        break;
      case 4:
        // Ends the set-up and the scan without an error report and without changing mode or state.
        resetConnectingFlagAndSelectorBTv4();
        stopScanAndClearFoundPeripheralsBTv4();
        break;
      case 5:
        giveUp("EmvDeviceErrorType_BTv4FailToStart: NotTheClassOfCBPeripheral.");
        break;
      case 7:
        giveUp("EmvDeviceErrorType_BTv4FailToStart: 03");
        break;
      default:
        break;
    }
  });
}

// ---- Bluetooth LE disconnect ----

void EmvDeviceController::disconnectBTv4() {
  if (!isValidMode_BTv4()) return;
  stopScanBTv4();
  temp_.isConnectingBTv4Device = false;
  // Without a connection there may still be an attempt under way or a reconnect pending; the reset
  // ends these at once.
  if (!link_.isConnectedBTv4Device()) {
    disconnectBTv4AndResetState("disconnectBTv4");
    return;
  }
  forceDisconnectBT_Internal();
  std::weak_ptr<int> alive = alive_;
  // The full reset follows 0.6 seconds after the forced disconnect. Being an owned delayed call,
  // it is also dropped by anything that cancels all the controller's calls, such as
  // ResetTimerAndResetTempData.
  RunLoop::main().postDelayed(
      platform::seconds(0.6),
      [this, alive] {
        if (alive.lock()) disconnectBTv4AndResetStateWithDelay();
      },
      this, kDelayedDisconnectKey);
}

void EmvDeviceController::disconnectBTv4AndResetStateWithDelay() {
  disconnectBTv4AndResetState("disconnectBTv4AndResetStateWithDelay");
}

void EmvDeviceController::disconnectBTv4AndResetState(const std::string& caller) {
  LOG_DEBUG(kModesLogTag, "disconnectBTv4AndResetState ({})", caller);
  // Retry count and peripheral are cleared before the early return, so even a call that finds
  // nothing to close leaves no retries to use.
  temp_.connectRetryCountBTv4 = 0;
  temp_.tempConnectingPeripheral = Value(Value::Dict{});
  connectingPeripheral_.reset();
  // releaseEmvDeviceController calls this whatever the link in use. The return keeps the reset
  // below from wiping the command data and mode of an audio or classic session.
  if (temp_.communicationMode != 3 && !link_.isConnectingPeripheral() && !link_.isConnectedBTv4Device())
    return;
  resetConnectingFlagAndSelectorBTv4();
  ResetTimerAndResetTempData();
  // Mode and state are final before the link is closed, so a disconnect event handled inline
  // already sees the controller without a link.
  setCommMode(0);
  updateControllerState(EmvDeviceState_CommLinkUninitialized);
  link_.stopScanBTv4();
  link_.disconnectBTv4();
}

// Cancels the pending reconnect along with the flags. The retry count and the kept peripheral are
// left alone; disconnectBTv4AndResetState clears those.
void EmvDeviceController::resetConnectingFlagAndSelectorBTv4() {
  RunLoop::main().cancel(this, kReconnectKey);
  temp_.isConnectingBTv4Device = false;
  temp_.isRetryingConnectionBTv4 = false;
  temp_.isMonitoringBTv4 = false;
}

}  // namespace lumo::rivar
