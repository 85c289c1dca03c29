// The link in use (audio jack or Bluetooth LE), the tests that keep the links apart, the audio
// link's start and stop and its events, and the Bluetooth LE scan, connect, reconnect and
// disconnect.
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
constexpr const char* kReconnectKey = "reconnect";
constexpr const char* kDelayedDisconnectKey = "disconnectWithDelay";

double nowSeconds() {
  return platform::toSeconds(platform::Clock::now().time_since_epoch());
}

}  // namespace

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

bool EmvDeviceController::isValidMode_Audio() {
  if (temp_.isMonitoringBTv4 || temp_.isConnectingBTv4Device || link_.isConnectedBTv4Device()) {
    PS_onError(G::ErrorType_InvalidFunctionInBTv4Mode, "EmvDeviceErrorType_InvalidFunctionInBTv4Mode");
    return false;
  }
  return true;
}

bool EmvDeviceController::isValidMode_BTv4() {
  if (temp_.communicationMode == 1) {
    PS_onError(G::ErrorType_InvalidFunctionInAudioMode, "EmvDeviceErrorType_InvalidFunctionInAudioMode");
    return false;
  }
  if (temp_.communicationMode == 2 || temp_.isMonitoringBTv2 || link_.isConnectedBTv2Device()) {
    PS_onError(G::ErrorType_InvalidFunctionInBTv2Mode, "EmvDeviceErrorType_InvalidFunctionInBTv2Mode");
    return false;
  }
  return true;
}

// ---- audio ----

bool EmvDeviceController::startAudio() {
  if (!isValidMode_Audio()) return false;
  stopScanBTv4();
  setCommMode(1);
  if (!link_.startAudio()) {
    updateControllerState(EmvDeviceState_CommLinkUninitialized);
    setCommMode(0);
    return false;
  }
  if (state_ != EmvDeviceState_WaitingForResponse && state_ != EmvDeviceState_Printing)
    updateControllerState(EmvDeviceState_Idle);
  setCommMode(1);
  if (auto* rov = DuvOride0Vuvazazedo::existingController()) rov->updateControllerState(1);
  return true;
}

void EmvDeviceController::stopAudio() {
  if (temp_.communicationMode != 1) return;
  ResetTimerAndResetTempData();
  link_.stopAudio();
  updateControllerState(EmvDeviceState_CommLinkUninitialized);
  setCommMode(0);
}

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

void EmvDeviceController::onEvent(int code) {
  // What each engine event does: reset the timers and temp data, leave the link, report.
  struct Action {
    int code;
    bool reset;
    bool noLink;     // communication mode 0
    bool stopAudio;
    int errorType;   // 0: no error
    const char* message;
  };
  static const Action actions[] = {
      {1, true, true, false, G::ErrorType_AudioFailToStart, "EmvDeviceErrorType_AudioFailToStart: Initialization fail"},
      {2, true, true, false, G::ErrorType_AudioFailToStart, "EmvDeviceErrorType_AudioFailToStart: Err_FTS_1"},
      {3, true, false, false, 0, ""},
      {8, true, false, false, 0, ""},
      {6, true, false, false, G::ErrorType_CommLinkUninitialized, "EmvDeviceErrorType_AudioNotYetStarted: Err_FTS_2"},
      {7, true, false, false, G::ErrorType_CommLinkUninitialized, "EmvDeviceErrorType_AudioNotYetStarted: Err_FTS_3"},
      {10, true, false, false, G::ErrorType_Unknown, "EmvDeviceErrorType_Unknown: Err_UKN_4"},
      {11, true, false, true, G::ErrorType_AudioFailToStart_OtherAudioIsPlaying,
       "ErrorType_AudioFailToStart_OtherAudioIsPlaying"},
      {12, true, false, false, G::ErrorType_CommError, "EmvDeviceErrorType_CommError: CRC"},
      {13, false, false, false, G::ErrorType_CommError, "EmvDeviceErrorType_CommError: Command format error 1."},
      {14, false, false, false, G::ErrorType_CommError, "EmvDeviceErrorType_CommError: Command format error 2."},
  };
  onMain([this, code] {
    if (code == 0) {
      ResetTimerAndResetTempData();
      if (temp_.communicationMode == 1) dispatch("onAudioNoDeviceDetected", Value(Value::Dict{}));
      return;
    }
    if (code == 5) {
      dispatch("onAudioInterrupted", Value(Value::Dict{}));
      return;
    }
    for (const Action& a : actions) {
      if (a.code != code) continue;
      if (a.reset) ResetTimerAndResetTempData();
      if (a.noLink) setCommMode(0);
      if (a.stopAudio) stopAudio();
      if (a.errorType) PS_onError(a.errorType, a.message);
      return;
    }
  });
}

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
  temp_.isMonitoringBTv4 = true;
  link_.scanBTv4(names, scanTimeout);
}

void EmvDeviceController::stopScanBTv4() {
  temp_.isMonitoringBTv4 = false;
  stopScanAndClearFoundPeripheralsBTv4();
}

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
    if (found.empty() && connected.empty()) return;
    dispatch("onBTv4DeviceListRefresh", Value::dict({{kKey_Wrapper_ArrayData1, found}, {kKey_Wrapper_ArrayData2, connected}}));
  });
}

void EmvDeviceController::onBTv4ScanTimeout_RSSI(const std::vector<PeripheralRef>&, const std::vector<int>&) {
  onMain([this] {
    const bool connected = link_.isConnectedBTv4Device();
    if (!connected) {
      setCommMode(0);
      updateControllerState(EmvDeviceState_CommLinkUninitialized);
    }
    if (!temp_.isMonitoringBTv4) return;
    temp_.isMonitoringBTv4 = false;
    if (!connected) dispatch("onBTv4ScanTimeout", Value(Value::Dict{}));
  });
}

// ---- Bluetooth LE connect ----

void EmvDeviceController::connectBTv4(const PeripheralRef& peripheral) {
  connectBTv4(peripheral, 15);
}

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
  const int timeout = std::max(connectTimeout, 5);
  if (!peripheral) {
    temp_.isConnectingBTv4Device = false;
    PS_onError(G::ErrorType_BTv4FailToStart, "EmvDeviceErrorType_BTv4FailToStart: Peripheral is null.");
    return;
  }
  temp_.connectBTv4TimerDict = Value::dict({{"startConnectionDate", nowSeconds()}, {"connectTimeout", timeout}});
  temp_.connectBTv4Timeout = timeout;
  connectingPeripheral_ = peripheral;
  temp_.tempConnectingPeripheral = Value::dict({{"peripheral", GA_GenericAudioController::convertPeripheralUUIDToNSString(peripheral)}});
  link_.connectBTv4(peripheral, timeout, 5);
}

bool EmvDeviceController::isBTv4ConnectTimeout() const {
  const Value& t = temp_.connectBTv4TimerDict;
  return nowSeconds() - t.getReal("startConnectionDate") > t.getReal("connectTimeout");
}

void EmvDeviceController::onBTv4DeviceConnected() {
  onMain([this] {
    setCommMode(3);
    stopTimerInAllThread();
    updateControllerState(EmvDeviceState_WaitingForResponse);
    sendStartUpCommand();
  });
}

void EmvDeviceController::onBTv4DeviceDisconnectedWithDict(const Value*) {
  onMain([this] {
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
  disconnectBTv4AndResetState(caller);
  dispatch("onBTv4ConnectTimeout", Value(Value::Dict{}));
}

void EmvDeviceController::reconnectBTv4() {
  RunLoop::main().cancel(this, kReconnectKey);
  LOG_DEBUG(kModesLogTag, "*** Reconnecting peripheral {} ***", temp_.connectRetryCountBTv4);
  if (link_.isConnectedBTv4Device()) return;
  --temp_.connectRetryCountBTv4;
  temp_.isRetryingConnectionBTv4 = true;
  const PeripheralRef peripheral = connectingPeripheral_;
  if (temp_.connectRetryCountBTv4 <= 0) {
    connectingPeripheral_.reset();
    temp_.tempConnectingPeripheral = Value(Value::Dict{});
  }
  if (peripheral) link_.connectBTv4(peripheral, 10, 10);
}

void EmvDeviceController::onBTv4Error(int code) {
  onMain([this, code] {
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
  if (!link_.isConnectedBTv4Device()) {
    disconnectBTv4AndResetState("disconnectBTv4");
    return;
  }
  forceDisconnectBT_Internal();
  std::weak_ptr<int> alive = alive_;
  RunLoop::main().postDelayed(
      platform::seconds(0.6),
      [this, alive] {
        if (alive.lock()) disconnectBTv4AndResetState("disconnectBTv4AndResetStateWithDelay");
      },
      this, kDelayedDisconnectKey);
}

void EmvDeviceController::disconnectBTv4AndResetState(const std::string& caller) {
  LOG_DEBUG(kModesLogTag, "disconnectBTv4AndResetState ({})", caller);
  temp_.connectRetryCountBTv4 = 0;
  temp_.tempConnectingPeripheral = Value(Value::Dict{});
  connectingPeripheral_.reset();
  if (temp_.communicationMode != 3 && !link_.isConnectingPeripheral() && !link_.isConnectedBTv4Device()) return;
  resetConnectingFlagAndSelectorBTv4();
  ResetTimerAndResetTempData();
  setCommMode(0);
  updateControllerState(EmvDeviceState_CommLinkUninitialized);
  link_.stopScanBTv4();
  link_.disconnectBTv4();
}

void EmvDeviceController::resetConnectingFlagAndSelectorBTv4() {
  RunLoop::main().cancel(this, kReconnectKey);
  temp_.isConnectingBTv4Device = false;
  temp_.isRetryingConnectionBTv4 = false;
  temp_.isMonitoringBTv4 = false;
}

}  // namespace lumo::rivar
