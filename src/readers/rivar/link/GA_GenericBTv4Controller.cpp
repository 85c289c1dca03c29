/*
 * The low-energy link to a reader is managed here, between a delegate above and the shared
 * discovery and peripheral service below. Scans and connects are passed to the discovery, whose
 * callbacks come back to this object as its registered delegate. A link is reported as connected
 * only after both its send and its receive characteristic have been found, and which reports go
 * up, and in what form, depends on the client code. mutex_ guards the service in use, the lists
 * and the timers, while flags and codes are atomics. Because mutex_ is not recursive, the timer
 * helpers that lock it must be called without it.
 */
#include "readers/rivar/link/GA_GenericBTv4Controller.h"

#include <algorithm>

#include "platform/core/Log.h"
#include "platform/core/Singletons.h"
#include "readers/rivar/link/GA_DataUtility.h"

namespace lumo::rivar {

using platform::RunLoop;
using platform::Value;

namespace {

// Allocated once and not deleted, so the mutex and the holder below remain usable while static
// objects are destroyed at exit.
std::mutex& bt4Mutex() {
  static auto* m = new std::mutex();
  return *m;
}

std::unique_ptr<GA_GenericBTv4Controller>& bt4Holder() {
  static auto* c = new std::unique_ptr<GA_GenericBTv4Controller>();
  return *c;
}

}  // namespace

GA_GenericBTv4Controller& GA_GenericBTv4Controller::sharedInstance() {
  // Construction happens under this mutex, so the constructor must not lead back to
  // sharedInstance() on the same thread.
  std::lock_guard g(bt4Mutex());
  auto& c = bt4Holder();
  if (!c) {
    c.reset(new GA_GenericBTv4Controller());
    platform::Singletons::registerReset("rivar.GA_GenericBTv4Controller", [] { releaseSharedController(); });
  }
  return *c;
}

// Gives the controller without creating one, or null when there is none. The pointer is not owned
// by the caller and is valid until releaseSharedController runs.
GA_GenericBTv4Controller* GA_GenericBTv4Controller::existingInstance() {
  std::lock_guard g(bt4Mutex());
  return bt4Holder().get();
}

void GA_GenericBTv4Controller::releaseSharedController() {
  // The old controller is destroyed at the end of the function, after the inner scope has released
  // the mutex. Its destructor flushes callbacks, and a callback asking for the shared instance
  // would otherwise be stuck on that mutex.
  std::unique_ptr<GA_GenericBTv4Controller> old;
  {
    std::lock_guard g(bt4Mutex());
    old.swap(bt4Holder());
  }
}

GA_GenericBTv4Controller::GA_GenericBTv4Controller() {
  discovery().setDiscoveryDelegate(this);
  discovery().setPeripheralDelegate(this);
  discovery().setObjClientCode(clientCode_.load());
  // Seeds the state that onBTv4DidUpdateState compares with, so a first report of this same state
  // does not count as a change.
  adapterState_.store(discovery().state());
}

GA_GenericBTv4Controller::~GA_GenericBTv4Controller() {
  // The order matters: reports to the delegate are cut off first, then the timers' guard expires,
  // then timers and scan stop and the discovery and service let go of this object. The flush comes
  // last, when no new callback can be directed here.
  delegate_.store(nullptr);
  alive_.reset();
  stopTimer_CharacteristicNotFoundTimeout();
  stopTimer_ScanBTv4Timeout();
  auto& d = discovery();
  d.stopScanning();
  d.setDiscoveryDelegate(nullptr);
  d.setPeripheralDelegate(nullptr);
  if (auto s = service()) s->setPeripheralDelegate(nullptr);
  d.flushCallbacks();  // none of them may still be inside this object
}

void GA_GenericBTv4Controller::setObjClientCode(int code) {
  clientCode_.store(code);
  discovery().setObjClientCode(code);
}

std::shared_ptr<GA_BTv4PeripheralService> GA_GenericBTv4Controller::service() const {
  // Hands out a shared reference, so a caller can finish its call on the service even if a
  // disconnection resets the member meanwhile.
  std::lock_guard g(mutex_);
  return objPeripheralService_;
}

// ---- scan ----

void GA_GenericBTv4Controller::scanBTv4_scanTimeout_minRSSI_refreshInterval(
    const std::vector<std::string>& names, int scanTimeout, int minRSSI, double refreshInterval) {
  auto& d = discovery();
  // Readers found by an earlier scan must not appear in the lists reported for this one.
  d.clearFoundPeripherals();
  {
    std::lock_guard g(mutex_);
    targetDeviceNameArray_ = names;
  }
  d.setTargetDeviceNameArray(names);
  scanDeviceTimeout_.store(scanTimeout);
  minRSSI_.store(minRSSI);
  startTimer_ScanBTv4Timeout();
  // Client code, signal limit and refresh interval are handed over before the scan starts, so the
  // first readers found are already judged by them.
  d.setObjClientCode(clientCode_.load());
  d.setMinRSSI(minRSSI);
  d.setRssiRefreshInterval(refreshInterval);
  d.startScanningForUUIDString();
}

void GA_GenericBTv4Controller::stopScanBTv4() {
  // Ends the scan without a time-out report; the readers found so far stay in the discovery's
  // list.
  stopTimer_ScanBTv4Timeout();
  discovery().stopScanning();
}

void GA_GenericBTv4Controller::startTimer_ScanBTv4Timeout() {
  // Must come before the lock below, because it takes mutex_ itself. It also ensures that one scan
  // timer at most is pending.
  stopTimer_ScanBTv4Timeout();
  const int timeout = scanDeviceTimeout_.load();
  // A time-out of zero or less means no timer: the scan then goes on until something else stops
  // it.
  if (timeout <= 0) return;
  std::weak_ptr<int> alive = alive_;
  std::lock_guard g(mutex_);
  scanTimer_ =
      RunLoop::main().scheduleTimer(platform::seconds(timeout), false, [this, alive](platform::Timer&) {
        // The timer may fire after the controller has gone; the expired weak reference stops it
        // before a member is touched.
        if (!alive.lock()) return;
        // Timer and scan are both ended before the report, so the delegate may start a new scan
        // from inside onBTv4ScanTimeout_RSSI.
        stopTimer_ScanBTv4Timeout();
        discovery().stopScanning();
        if (auto* d = delegate_.load())
          d->onBTv4ScanTimeout_RSSI(discovery().foundPeripherals(), discovery().foundRSSIs());
      });
}

platform::TimerRef GA_GenericBTv4Controller::timer_ScanBTv4Timeout() const {
  std::lock_guard g(mutex_);
  return scanTimer_;
}

void GA_GenericBTv4Controller::stopTimer_ScanBTv4Timeout() {
  std::lock_guard g(mutex_);
  // Without a timer this does nothing, so it can be called at any time, as the timer's own
  // callback and the destructor do.
  if (scanTimer_) scanTimer_->invalidate();
  scanTimer_.reset();
}

// ---- connection ----

void GA_GenericBTv4Controller::connectBTv4_connectTimeout_characteristicNotFoundTimeout(
    const PeripheralRef& p, int connectTimeout, int characteristicTimeout) {
  // Kept for later: the timer it sets is started by onPeripheralConnected, once the link is up.
  objCharacteristicNotFoundTimeout_.store(characteristicTimeout);
  auto* d = delegate_.load();
  if (!p) {  // a typed reference holds a peripheral or nothing: nothing is the object that is not one
    if (d) d->onBTv4Error(GA_BTv4Error_NotAPeripheral);
    return;
  }
  // One reader at a time: a service already connected, or this peripheral already linked or on its
  // way, refuses the request and leaves the existing link alone.
  if (discovery().firstConnectedService() || GA_BTv4Discovery::isPeripheralConnectedOrConnecting(p)) {
    if (d) d->onBTv4Error(GA_BTv4Error_AlreadyConnected);
    return;
  }
  // Success is not reported from here. It arrives through onPeripheralConnected and then the
  // characteristic callbacks.
  discovery().connectPeripheral_connectTimeout(p, connectTimeout);
}

void GA_GenericBTv4Controller::startTimer_CharacteristicNotFoundTimeout() {
  // Called before the lock is taken, since it locks mutex_ too; it replaces a timer left from an
  // earlier link.
  stopTimer_CharacteristicNotFoundTimeout();
  const int timeout = objCharacteristicNotFoundTimeout_.load();
  if (timeout <= 0) return;
  std::weak_ptr<int> alive = alive_;
  std::lock_guard g(mutex_);
  characteristicTimer_ =
      RunLoop::main().scheduleTimer(platform::seconds(timeout), false, [this, alive](platform::Timer&) {
        if (!alive.lock()) return;
        stopTimer_CharacteristicNotFoundTimeout();
        // Reports the error and nothing more: the link itself stays up until someone disconnects
        // it.
        if (auto* d = delegate_.load()) d->onBTv4Error(GA_BTv4Error_CharacteristicNotFound);
      });
}

platform::TimerRef GA_GenericBTv4Controller::timer_CharacteristicNotFoundTimeout() const {
  std::lock_guard g(mutex_);
  return characteristicTimer_;
}

void GA_GenericBTv4Controller::stopTimer_CharacteristicNotFoundTimeout() {
  std::lock_guard g(mutex_);
  if (characteristicTimer_) characteristicTimer_->invalidate();
  characteristicTimer_.reset();
}

void GA_GenericBTv4Controller::onPeripheralConnected() {
  // The link is up but not yet usable. For these client codes the timer limits the wait for the
  // characteristics, and triggerCallback_onBTv4DeviceConnected stops it when both have arrived.
  if (isEmvCode()) startTimer_CharacteristicNotFoundTimeout();
  auto first = discovery().firstConnectedService();
  // This is where writes gain their target: sendBTv4Data goes to the service adopted here, so one
  // whose peripheral is no longer connected is not taken.
  if (first && GA_BTv4Discovery::isPeripheralConnected(first->peripheral())) {
    std::lock_guard g(mutex_);
    objPeripheralService_ = first;
  }
}

std::shared_ptr<GA_BTv4PeripheralService> GA_GenericBTv4Controller::serviceForPeripheral(
    const PeripheralRef& p) const {
  // Looked up in the discovery's list: the plain pointers kept here outlive their services when the
  // adapter goes off (no connectivity report comes), and reading through them would touch freed
  // objects (fault mended).
  for (const auto& s : GA_BTv4Discovery::sharedInstance().connectedServices())
    if (s && s->peripheral() == p) return s;
  return nullptr;
}

// The discovery's list of connected services, not the plain pointers kept here: those outlive
// their services when the adapter goes off, and telling them would touch freed objects.
void GA_GenericBTv4Controller::didEnterBackgroundNotification() {
  for (const auto& s : GA_BTv4Discovery::sharedInstance().connectedServices())
    if (s) s->enteredBackground();
}

void GA_GenericBTv4Controller::didEnterForegroundNotification() {
  for (const auto& s : GA_BTv4Discovery::sharedInstance().connectedServices())
    if (s) s->enteredForeground();
}

void GA_GenericBTv4Controller::onPeripheralConnectivityChanged(GA_BTv4PeripheralService* s) {
  if (!s) return;  // a null service would be dereferenced below (fault mended)
  const bool connected = GA_BTv4Discovery::isPeripheralConnected(s->peripheral());
  std::lock_guard g(mutex_);
  // Keeps the list free of duplicates: a repeated connected report adds nothing, and a repeated
  // loss removes nothing. The iterator may be invalid after the push_back, but the erase cannot
  // follow it, as the two tests need opposite values of connected.
  auto it = std::find(connectedServices_.begin(), connectedServices_.end(), s);
  if (connected && it == connectedServices_.end()) connectedServices_.push_back(s);
  if (!connected && it != connectedServices_.end()) connectedServices_.erase(it);
}

void GA_GenericBTv4Controller::onCharacteristicFound_SendData() {
  // Send and receive can be found in either order; each callback sets its own flag and tries the
  // report, and the second one to arrive gets it through.
  foundSend_.store(true);
  triggerCallback_onBTv4DeviceConnected();
}

void GA_GenericBTv4Controller::onCharacteristicFound_SendDataWithoutResponse() {
  // Does not count towards the connected report, which waits for the send and receive
  // characteristics alone.
  foundSendWithout_.store(true);
}

void GA_GenericBTv4Controller::onCharacteristicFound_ReceiveData() {
  foundReceive_.store(true);
  triggerCallback_onBTv4DeviceConnected();
}

void GA_GenericBTv4Controller::triggerCallback_onBTv4DeviceConnected() {
  if (!foundSend_.load() || !foundReceive_.load()) return;
  // Both flags are used up, so a later report needs both characteristics to be found again.
  foundSend_.store(false);
  foundReceive_.store(false);
  // The exchange lets one call through per connection: if the reader already counts as connected,
  // the delegate is not told a second time.
  if (isConnectedBTv4Device_.exchange(true)) return;
  stopTimer_CharacteristicNotFoundTimeout();
  if (auto* d = delegate_.load()) d->onBTv4DeviceConnected();
}

void GA_GenericBTv4Controller::onCharacteristicFound_SendData_RestoreState() {
  // Shares its flags with the ordinary discovery callbacks but ends in markConnectedAfterRestore,
  // which makes no report.
  foundSend_.store(true);
  markConnectedAfterRestore();
}

void GA_GenericBTv4Controller::onCharacteristicFound_ReceiveData_RestoreState() {
  foundReceive_.store(true);
  markConnectedAfterRestore();
}

// A restored link is usable once both characteristics are back; it is not reported.
void GA_GenericBTv4Controller::markConnectedAfterRestore() {
  if (!foundSend_.load() || !foundReceive_.load()) return;
  foundSend_.store(false);
  foundReceive_.store(false);
  isConnectedBTv4Device_.store(true);
}

std::vector<std::string> GA_GenericBTv4Controller::targetDeviceNameArray() const {
  std::lock_guard g(mutex_);
  return targetDeviceNameArray_;
}

void GA_GenericBTv4Controller::setTargetDeviceNameArray(const std::vector<std::string>& names) {
  std::lock_guard g(mutex_);
  targetDeviceNameArray_ = names;
}

std::vector<GA_BTv4PeripheralService*> GA_GenericBTv4Controller::connectedServices() const {
  // Copies the list, not the services. The pointers own nothing and may outlive what they point
  // to, so use them for comparison, not for access.
  std::lock_guard g(mutex_);
  return connectedServices_;
}

void GA_GenericBTv4Controller::setConnectedServices(const std::vector<GA_BTv4PeripheralService*>& services) {
  std::lock_guard g(mutex_);
  connectedServices_ = services;
}

void GA_GenericBTv4Controller::setObjPeripheralService(std::shared_ptr<GA_BTv4PeripheralService> s) {
  std::lock_guard g(mutex_);
  objPeripheralService_ = std::move(s);
}

void GA_GenericBTv4Controller::afterDisconnection() {
  // Shared by both disconnection reports and run before the delegate is told, so the delegate sees
  // the controller as disconnected and without a service.
  isConnectedBTv4Device_.store(false);
  // Fault mended: a characteristic found on the lost link would count for the next one and report
  // it connected before its own send or receive characteristic exists.
  foundSend_.store(false);
  foundReceive_.store(false);
  // Stopped before the lock below, which it needs for itself; left running, it would report a
  // missing characteristic for a link already gone.
  stopTimer_CharacteristicNotFoundTimeout();
  std::lock_guard g(mutex_);
  objPeripheralService_.reset();
}

void GA_GenericBTv4Controller::onPeripheralDisconnectedWithDict(const Value& dict) {
  afterDisconnection();
  // The pointer refers to the caller's dictionary and is good for the duration of the call. The
  // same operation receives null when the adapter's state ended the link, see
  // onBTv4DidUpdateState.
  if (auto* d = delegate_.load()) d->onBTv4DeviceDisconnectedWithDict(&dict);
}

void GA_GenericBTv4Controller::onPeripheralDisconnected(const std::string&,
                                                                       const std::string& uuid) {
  afterDisconnection();
  if (auto* d = delegate_.load()) d->onBTv4DeviceDisconnected(uuid);
}

void GA_GenericBTv4Controller::onCentralManagerDidReset() {
  std::lock_guard g(mutex_);
  // Drops the unowned pointers only; the service in use and the connected flag are handled by
  // onBTv4DidUpdateState and afterDisconnection.
  connectedServices_.clear();
}

void GA_GenericBTv4Controller::onBTv4Error_Discovery(int code) {
  if (auto* d = delegate_.load()) d->onBTv4Error(code);
}

void GA_GenericBTv4Controller::onBTv4Error_PeripheralService(int code) {
  if (auto* d = delegate_.load()) d->onBTv4Error(code);
}

void GA_GenericBTv4Controller::onPeripheralDiscoveryDidRefresh() {
  auto* d = delegate_.load();
  if (!d) return;
  auto& disc = discovery();
  // These client codes receive one dictionary of identifier strings; the others get the
  // peripherals themselves with their signal strengths.
  if (isEmvCode()) {
    // A dictionary holds values, not peripherals: each reader goes in by its identifier string.
    Value::Array found, connected;
    for (const auto& p : disc.foundPeripherals()) found.emplace_back(p->identifier());
    // "connectedPeripherals" is the discovery's list of the same name: the readers the system
    // reported connected when last asked (retrieveConnectedPeripheralsWithServices).
    for (const auto& p : disc.connectedPeripherals())
      if (p) connected.emplace_back(p->identifier());
    d->onBTv4DeviceListRefreshWithDict(Value::dict({{"foundPeripherals", Value(std::move(found))},
                                                    {"connectedPeripherals", Value(std::move(connected))}}));
    return;
  }
  d->onBTv4DeviceListRefresh_foundDevices_RSSI(disc.getConnectedPeripheral(), disc.foundPeripherals(),
                                               disc.foundRSSIs());
}

void GA_GenericBTv4Controller::onPeripheralDiscoveryDidRefreshWithRssiUpdated() {
  // Unlike the plain refresh, this one uses the typed lists for all client codes, since the
  // dictionary form carries no signal strengths.
  auto& disc = discovery();
  if (auto* d = delegate_.load())
    d->onBTv4DeviceListRefresh_foundDevices_RSSI(disc.getConnectedPeripheral(), disc.foundPeripherals(),
                                                 disc.foundRSSIs());
}

void GA_GenericBTv4Controller::onBTv4WillRestoreState(const platform::Value&) {}

void GA_GenericBTv4Controller::onPeripheralRetrievedByUUID(const std::vector<PeripheralRef>& list) {
  if (auto* d = delegate_.load()) d->onBTv4PeripheralRetrievedByUUID(list);
}

void GA_GenericBTv4Controller::onBTv4DidUpdateState(int state) {
  auto* d = delegate_.load();
  // Only a change of the adapter ends the links and the scan. The central reports the state it
  // starts in a moment after it is made: a scan started meanwhile (the first one, which makes
  // it) is a scan of the adapter as it is, and goes on.
  const int was = adapterState_.exchange(state);
  if ((state == 4 || state == 5) && state != was) {
    // The other client codes get no disconnection report here; they learn of the change from the
    // state report at the end.
    if (isConnectedBTv4Device_.load() && isEmvCode() && d) d->onBTv4DeviceDisconnectedWithDict(nullptr);
    isConnectedBTv4Device_.store(false);
    {
      // The discovery reset the reader's service with the adapter: no write may reach it.
      std::lock_guard g(mutex_);
      objPeripheralService_.reset();
    }
    discovery().stopScanning();
    discovery().clearFoundPeripherals();
    stopTimer_CharacteristicNotFoundTimeout();
    stopTimer_ScanBTv4Timeout();
  }
  // Passed on last, after the clean-up, so a delegate that scans or connects in response does not
  // have its work undone by the lines above.
  if (d) d->onBTv4DidUpdateState(state);
}

void GA_GenericBTv4Controller::onReceivedBTv4Data(const std::vector<uint8_t>& data,
                                                          GA_BTv4PeripheralService* s) {
  auto* d = delegate_.load();
  // Compares identity with the service in use: data from another service is dropped and answered
  // with an error instead of being mixed into this reader's stream.
  if (s != service().get()) {
    if (d) d->onBTv4Error(GA_BTv4Error_ForeignService);
    return;
  }
  const int code = clientCode_.load();
  // For client codes outside this list the data is logged as not implemented and goes no further.
  if (code == 7 || code == 10 || code == 11 || code == 12 || code == 13) {
    if (d) d->onBTv4DataReceived(data);
    return;
  }
  LOG_WARN(kGALogTag, "*** Not Yet Implemented ***");
}

void GA_GenericBTv4Controller::onDidWriteValue() {
  const int code = clientCode_.load();
  // Write confirmations are relayed for client codes 11 and 12; for the others the write ends
  // without a report.
  if (code != 11 && code != 12) return;
  if (auto* d = delegate_.load()) d->onBTv4DidWriteValue();
}

void GA_GenericBTv4Controller::onReceivedRSSI(int rssi) {
  if (auto* d = delegate_.load()) d->onBTv4ReceivedRSSI(rssi);
}

// ---- writes, disconnect, forwards ----

void GA_GenericBTv4Controller::sendBTv4Data(const std::vector<uint8_t>& data) {
  // With no service adopted, or after it has been reset, the bytes are not kept for later and no
  // error is raised.
  if (auto s = service()) s->sendData(data);
}

void GA_GenericBTv4Controller::sendBTv4DataWithDict(const Value& dict) {
  // A missing key means a write with response; a write without one has to be asked for with an
  // explicit false.
  const Value* withResponse = dict.find("isWithResponse");
  if (auto s = service())
    s->sendData_isWithResponse(dict["data"].asBytes(), withResponse ? withResponse->asBool() : true);
}

void GA_GenericBTv4Controller::readRssiOfConnectedDevice() {
  auto first = discovery().firstConnectedService();
  if (!first) {
    if (auto* d = delegate_.load()) d->onBTv4Error(GA_BTv4Error_NoReaderForRssi);
    return;
  }
  // The value arrives later through onReceivedRSSI. A service whose peripheral is no longer
  // connected gives neither a reading nor an error.
  if (auto p = first->peripheral(); GA_BTv4Discovery::isPeripheralConnected(p)) p->readRSSI();
}

void GA_GenericBTv4Controller::disconnectBTv4() {
  // First, so that a link being ended on purpose cannot still produce a missing-characteristic
  // error.
  stopTimer_CharacteristicNotFoundTimeout();
  auto& disc = discovery();
  disc.clearFoundPeripherals();
  auto first = disc.firstConnectedService();
  if (!first) {
    // A connect not linked yet is cancelled on the radio for the integrated readers too: left
    // pending, it linked the reader later, unasked, and its start-up answered whoever asked next.
    const int code = clientCode_.load();
    // With other client codes a connect still under way is left to the discovery.
    if (code == 11 || code == 12 || isEmvCode()) disc.disconnectTryingPeripheral();
    return;
  }
  if (auto p = first->peripheral(); GA_BTv4Discovery::isPeripheralConnected(p)) {
    disc.disconnectPeripheral(p);
    // The flag drops at once, but the service is released and the delegate told only when the
    // disconnection is reported and afterDisconnection runs.
    isConnectedBTv4Device_.store(false);
  }
}

void GA_GenericBTv4Controller::clearFoundPeripherals() {
  discovery().clearFoundPeripherals();
}

std::vector<GA_GenericBTv4Controller::PeripheralRef> GA_GenericBTv4Controller::retrievePeripheralsWithUUID(
    const std::string& identifier) {
  return discovery().retrievePeripheralsWithUUID(identifier);
}

std::vector<GA_GenericBTv4Controller::PeripheralRef>
GA_GenericBTv4Controller::retrieveConnectedPeripheralsWithServices(const std::string& service) {
  // Besides returning the readers, this call refreshes the list that
  // onPeripheralDiscoveryDidRefresh later sends as "connectedPeripherals".
  return discovery().retrieveConnectedPeripheralsWithServices(service);
}

bool GA_GenericBTv4Controller::isConnectingPeripheral() const {
  return discovery().isConnectingPeripheral();
}

std::string GA_GenericBTv4Controller::convertPeripheralUUIDToNSString(const PeripheralRef& p) {
  return GA_BTv4Discovery::convertPeripheralUUIDToNSString(p);
}

GA_GenericBTv4Controller::PeripheralRef GA_GenericBTv4Controller::getConnectedPeripheral() const {
  // Asks the discovery and not objPeripheralService_, so the answer does not depend on whether a
  // service has been adopted here.
  return discovery().getConnectedPeripheral();
}

bool GA_GenericBTv4Controller::isBluetoothEnabled() const {
  // This and the two adapter queries below ask the discovery each time; adapterState_ is not
  // consulted, as it holds the last state reported here.
  return discovery().isBluetoothEnabled();
}

bool GA_GenericBTv4Controller::isBluetoothUnsupported() const {
  return discovery().isBluetoothUnsupported();
}

bool GA_GenericBTv4Controller::isCBCentralManagerStatePoweredOff() const {
  return discovery().isCBCentralManagerStatePoweredOff();
}

}  // namespace lumo::rivar
