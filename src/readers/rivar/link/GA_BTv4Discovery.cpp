/*
 * Turns the radio's scan and connection callbacks into two parallel lists of found readers, a list
 * of connected reader services and delegate events. An advertisement passes a signal, service and
 * name filter before its reader is listed; a connect request remembers one pending reader, which
 * the connect callback replaces with a service object. The client code selects the path: 7 and 13
 * refresh and expire listed readers and time their connection attempts, 12 scans for another
 * service. The lists share one non-recursive lock, which is released before delegates or the radio
 * are called, because a delegate may read the lists from inside its event.
 */
#include "readers/rivar/link/GA_BTv4Discovery.h"

#include <algorithm>
#include <cctype>

#include "platform/core/Application.h"
#include "platform/core/Device.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Singletons.h"

namespace lumo::rivar {

using platform::Clock;
using platform::MonoTime;
using platform::RunLoop;
using platform::Value;
using platform::ble::ManagerState;
using platform::ble::PeripheralState;
using platform::ble::UUID;

namespace {

// The holder is allocated once and not freed, so code that runs during static destruction still
// finds it. The pointer inside can become null again when the registered reset empties it.
std::unique_ptr<GA_BTv4Discovery>& discoveryHolder() {
  static auto* d = new std::unique_ptr<GA_BTv4Discovery>();
  return *d;
}

std::mutex& discoveryMutex() {
  static auto* m = new std::mutex();
  return *m;
}

// The cast to unsigned char matters: std::tolower is undefined for a negative char, which bytes of
// a non-ASCII name can be.
std::string lowerName(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Reader advertisements count when they name the reader service, as its bytes in hex.
bool advertisesService(const Value& advertisement, const std::string& wanted) {
  const Value* list = advertisement.find("kCBAdvDataServiceUUIDs");
  if (!list || !list->isArray() || list->asArray().empty()) return false;
  for (const Value& entry : list->asArray()) {
    const auto uuid = UUID::fromString(entry.asString());
    // An entry that is no UUID is skipped, so one bad entry does not hide a matching one after it.
    if (!uuid) continue;
    std::string hex;
    static const char* digits = "0123456789ABCDEF";
    for (uint8_t b : uuid->data()) {
      // High half first, upper case, no separators: byte 4F adds "4", then "F". The wanted text
      // has to be in this same form, as the comparison below is exact.
      hex += digits[b >> 4];
      hex += digits[b & 15];
    }
    if (hex == wanted) return true;
  }
  return false;
}

}  // namespace

// Creates the instance on first use and again on the first call after a reset. The reference stays
// valid only until the reset hook runs, so it should not be kept across one.
GA_BTv4Discovery& GA_BTv4Discovery::sharedInstance() {
  std::lock_guard g(discoveryMutex());
  auto& d = discoveryHolder();
  if (!d) {
    d.reset(new GA_BTv4Discovery());
    platform::Singletons::registerReset("rivar.GA_BTv4Discovery", [] {
      // Declared outside the locked block so that the old instance is destroyed after the mutex is
      // released. Destroyed under the lock, it would deadlock if anything it runs or waits for
      // called sharedInstance.
      std::unique_ptr<GA_BTv4Discovery> old;
      {
        std::lock_guard g2(discoveryMutex());
        old.swap(discoveryHolder());
      }
    });
  }
  return *d;
}

GA_BTv4Discovery::GA_BTv4Discovery()
    : queue_(std::make_unique<platform::SerialQueue>("com.GA_BTv4Discovery.centralManager")) {
  // Created in the body because by then all members have their initial values, so a callback that
  // comes early finds them ready. The manager gets a bare pointer to the queue, which must
  // therefore exist first and outlive it.
  centralManager_ = std::make_unique<platform::ble::CentralManager>(this, queue_.get());
}

GA_BTv4Discovery::~GA_BTv4Discovery() {
  // Teardown order matters. The alive mark goes first so that posted blocks and timer ticks that
  // start later return at once; then the delegates are detached, the timers stopped and the
  // services released. The manager goes before the queue because it was given the queue's bare
  // pointer.
  alive_.reset();
  discoveryDelegate_.store(nullptr);
  setPeripheralDelegate(nullptr);
  {
    std::lock_guard g(mutex_);
    if (timer_TriggerDeviceListRefreshWhenRssiUpdated_)
      timer_TriggerDeviceListRefreshWhenRssiUpdated_->invalidate();
    if (timer_ConnectPeripheralTimeout_) timer_ConnectPeripheralTimeout_->invalidate();
    connectedServices_.clear();
  }
  centralManager_.reset();
  queue_.reset();
}

// Services made later take the stored pointer in centralManager_didConnectPeripheral; those
// already connected are updated here. The destructor uses this with null, as a service may live on
// in someone else's shared pointer.
void GA_BTv4Discovery::setPeripheralDelegate(rivar::PeripheralDelegate* d) {
  peripheralDelegate_.store(d);
  std::lock_guard g(mutex_);
  for (auto& s : connectedServices_) s->setPeripheralDelegate(d);
}

void GA_BTv4Discovery::flushCallbacks() {
  // The queue is serial, so this empty job runs only after everything queued before it, and sync
  // returns when it is done.
  if (queue_) queue_->sync([] {});
}

int GA_BTv4Discovery::state() const {
  return static_cast<int>(centralManager_->state());
}

void GA_BTv4Discovery::setTargetDeviceNameArray(std::vector<std::string> names) {
  std::lock_guard g(mutex_);
  targetDeviceNameArray_ = std::move(names);
}

std::vector<std::string> GA_BTv4Discovery::targetDeviceNameArray() const {
  std::lock_guard g(mutex_);
  return targetDeviceNameArray_;
}

std::vector<GA_BTv4Discovery::PeripheralRef> GA_BTv4Discovery::connectedPeripherals() const {
  std::lock_guard g(mutex_);
  return connectedPeripherals_;
}

// A copy, so the caller can walk it while the radio changes the list. The signal strengths come
// from a separate call under a separate lock; the lists can change in between, so check an index
// against both sizes.
std::vector<GA_BTv4Discovery::PeripheralRef> GA_BTv4Discovery::foundPeripherals() const {
  std::lock_guard g(mutex_);
  return foundPeripherals_;
}

std::vector<int> GA_BTv4Discovery::foundRSSIs() const {
  std::lock_guard g(mutex_);
  return foundRSSIs_;
}

bool GA_BTv4Discovery::isContainString(const std::string& text, const std::string& part) {
  // Case counts here, and an empty part is found in every text.
  return text.find(part) != std::string::npos;
}

bool GA_BTv4Discovery::isIosVersionLargerOrEqual(const std::string& version) {
  // Number by number, a missing number read as 0; at most a few numbers of a few digits count.
  const auto numbers = [](const std::string& text) {
    std::vector<long> out;
    long n = 0;
    int digits = 0;
    for (char c : text) {
      if (c >= '0' && c <= '9') {
        // Digits after the ninth are ignored, which keeps the value at 999999999 or less and so
        // within a 32-bit long.
        if (digits < 9) n = n * 10 + (c - '0');
        ++digits;
      } else if (c == '.') {
        out.push_back(n);
        n = 0;
        digits = 0;
      } else {
        // Parsing stops at the first other character: "16.4b2" gives 16 and 4.
        break;
      }
    }
    // The last number has no dot after it and is added here. An empty text thus gives a single 0,
    // so as the wanted version it is met by every system.
    out.push_back(n);
    return out;
  };
  const std::vector<long> system = numbers(platform::Device::values().systemVersion);
  const std::vector<long> wanted = numbers(version);
  for (size_t k = 0; k < std::max(system.size(), wanted.size()); ++k) {
    const long a = k < system.size() ? system[k] : 0;
    const long b = k < wanted.size() ? wanted[k] : 0;
    // The first differing number decides: system 10.9 against wanted 10.10 compares 9 with 10 and
    // gives false, where comparing the texts would say the opposite.
    if (a != b) return a > b;
  }
  return true;
}

std::string GA_BTv4Discovery::convertPeripheralUUIDToNSString(const PeripheralRef& p) {
  return p ? p->identifier() : std::string();
}

bool GA_BTv4Discovery::isPeripheralConnected(const PeripheralRef& p) {
  return p && p->state() == PeripheralState::Connected;
}

bool GA_BTv4Discovery::isPeripheralConnectedOrConnecting(const PeripheralRef& p) {
  return p && (p->state() == PeripheralState::Connected || p->state() == PeripheralState::Connecting);
}

GA_BTv4Discovery::PeripheralRef GA_BTv4Discovery::peripheralTryingToConnect() const {
  std::lock_guard g(mutex_);
  return peripheralTryingToConnect_;
}

bool GA_BTv4Discovery::isConnectingPeripheral() const {
  std::lock_guard g(mutex_);
  // Being remembered is not enough: the pointer stays set after a time-out or a failed attempt, so
  // the peripheral's own state decides.
  return peripheralTryingToConnect_ && peripheralTryingToConnect_->state() == PeripheralState::Connecting;
}

// Call this without holding mutex_: a delegate that reads the found lists from its event would
// otherwise block on the lock its own thread holds.
void GA_BTv4Discovery::bothRefreshEvents() {
  if (auto* d = discoveryDelegate_.load()) {
    d->onPeripheralDiscoveryDidRefresh();
    d->onPeripheralDiscoveryDidRefreshWithRssiUpdated();
  }
}

// ---- scan ----

void GA_BTv4Discovery::startScanningForUUIDString(const std::string&) {
  // The text argument is ignored; the client code alone selects the service. A pending connection
  // is cancelled here for every client code, which stopScanning does only in some cases.
  PeripheralRef trying;
  {
    std::lock_guard g(mutex_);
    trying = peripheralTryingToConnect_;
  }
  if (trying) centralManager_->cancelPeripheralConnection(trying);
  stopScanning();
  // Must follow stopScanning: both post their work to the main loop, and in the reverse order the
  // stop would end the timer just started.
  startTimer_TriggerDeviceListRefreshWhenRssiUpdated();
  const int code = clientCode_.load();
  // The result is dereferenced unchecked, so both service constants must parse as UUIDs.
  const UUID service =
      *UUID::fromString(code == 12 ? kGA_ServiceUUID_ZaradSettingBroadcast : kGA_ServiceUUID_DiviRod);
  // The flag is true for codes 7 and 13, the ones for which centralManager_didDiscoverPeripheral
  // makes use of repeated reports from a listed reader.
  centralManager_->scanForPeripheralsWithServices({service}, isEmvCode());
}

void GA_BTv4Discovery::stopScanning() {
  PeripheralRef trying;
  {
    std::lock_guard g(mutex_);
    // The found list itself is kept. Without a time entry the inactivity check cannot drop a
    // reader, so those left from this scan stay listed until they are heard again or the list is
    // cleared.
    scannedDeviceRssiLastUpdatedTime_.clear();
    trying = peripheralTryingToConnect_;
  }
  stopTimer_TriggerDeviceListRefreshWhenRssiUpdated();
  const int code = clientCode_.load();
  // Cancels the pending connection only when the adapter is not powered on (5) and the code is
  // neither 11 nor 12; with the radio on, stopping a scan leaves the attempt running.
  if (code != 11 && code != 12 && state() != 5 && trying) centralManager_->cancelPeripheralConnection(trying);
  if (state() != 0 && state() != 4) centralManager_->stopScan();
}

void GA_BTv4Discovery::centralManager_didDiscoverPeripheral(const PeripheralRef& p,
                                                            const Value& advertisement, int rssi) {
  // Codes 7 and 13 skip this filter. For the others, with a minimum of -80, a report of -90 is
  // dropped and -70 goes on; 127 needs its own test because it would pass such a minimum.
  if (!isEmvCode() && (rssi < minRSSI_.load() || rssi == 127)) return;
  const int code = clientCode_.load();
  bool listed = false;
  bool refresh = false;
  {
    std::lock_guard g(mutex_);
    auto it = std::find(foundPeripherals_.begin(), foundPeripherals_.end(), p);
    listed = it != foundPeripherals_.end();
    if (listed && isEmvCode()) {
      // The time is renewed on every report, even when no refresh is due, so a reader that keeps
      // advertising does not expire between refreshes.
      scannedDeviceRssiLastUpdatedTime_[p->identifier()] = Clock::now();
      refresh = isAllowTriggerDeviceListRefreshWhenRssiUpdated_.load();
    }
  }
  if (listed) {
    // Repeated reports end here for the other codes, and for 7 and 13 until the next timer tick
    // allows a refresh.
    if (!refresh) return;
    handleInactiveDeviceByCheckingLateReceivedRssiTime();
    {
      std::lock_guard g(mutex_);
      // Searched again because the lock was released: the inactivity check, or a clear from
      // another thread, may have removed or moved the entry.
      auto it = std::find(foundPeripherals_.begin(), foundPeripherals_.end(), p);
      if (it != foundPeripherals_.end())
        foundRSSIs_[static_cast<size_t>(it - foundPeripherals_.begin())] = rssi;
    }
    // Cleared only after the inactivity check above, which does nothing while this is false.
    // Further reports then cause no refresh until a timer tick sets it again, so many
    // advertisements lead to about one event per interval.
    isAllowTriggerDeviceListRefreshWhenRssiUpdated_.store(false);
    if (auto* d = discoveryDelegate_.load()) d->onPeripheralDiscoveryDidRefreshWithRssiUpdated();
    return;
  }
  if (!advertisesService(advertisement,
                         code == 12 ? kGA_ServiceUUID_ZaradSettingBroadcast : kGA_ServiceUUID_DiviRod))
    return;
  {
    std::lock_guard g(mutex_);
    // No filters, or an empty one among them, lets every name pass. Otherwise one match anywhere
    // in the name is enough, ignoring case: "rod" accepts "MyROD-12".
    bool passes = targetDeviceNameArray_.empty();
    for (const auto& filter : targetDeviceNameArray_)
      if (filter.empty() || isContainString(lowerName(p->name()), lowerName(filter))) passes = true;
    if (!passes) return;
    // The two lists are matched by position, so they must always grow and shrink together under
    // one lock.
    foundPeripherals_.push_back(p);
    foundRSSIs_.push_back(rssi);
    // Timed from its first report too: a reader heard only once would otherwise never be dropped.
    if (isEmvCode()) scannedDeviceRssiLastUpdatedTime_[p->identifier()] = Clock::now();
  }
  bothRefreshEvents();
}

void GA_BTv4Discovery::handleInactiveDeviceByCheckingLateReceivedRssiTime() {
  // Nothing expires while the application is not active; the time entries stay and are judged at
  // the next check that gets past these tests.
  if (platform::Application::state() != platform::ApplicationState::Active) return;
  if (!isEmvCode() || !isAllowTriggerDeviceListRefreshWhenRssiUpdated_.load()) return;
  // One list-refresh event per reader removed.
  int removed = 0;
  {
    std::lock_guard g(mutex_);
    const MonoTime now = Clock::now();
    for (auto it = scannedDeviceRssiLastUpdatedTime_.begin();
         it != scannedDeviceRssiLastUpdatedTime_.end();) {
      // A silence of exactly 15 s still counts as active. With 5 s ticks, a reader last heard 2 s
      // after the timer started is kept at 15 s (13 s silent) and dropped at 20 s (18 s), if a
      // refresh is allowed then.
      if (now - it->second <= platform::seconds(15)) {
        ++it;
        continue;
      }
      // The index advances only when nothing is erased, because erasing moves the next entry into
      // the current position. A time entry whose reader is no longer listed removes nothing here
      // and so causes no event.
      for (size_t i = 0; i < foundPeripherals_.size();) {
        if (foundPeripherals_[i]->identifier() == it->first) {
          foundPeripherals_.erase(foundPeripherals_.begin() + static_cast<std::ptrdiff_t>(i));
          foundRSSIs_.erase(foundRSSIs_.begin() + static_cast<std::ptrdiff_t>(i));
          ++removed;
        } else {
          ++i;
        }
      }
      it = scannedDeviceRssiLastUpdatedTime_.erase(it);
    }
  }
  for (int k = 0; k < removed; ++k)
    if (auto* d = discoveryDelegate_.load()) d->onPeripheralDiscoveryDidRefresh();
}

// Started and stopped on the main loop, in the order asked, so the timer always ticks there.
void GA_BTv4Discovery::startTimer_TriggerDeviceListRefreshWhenRssiUpdated() {
  std::weak_ptr<int> alive = alive_;
  platform::postToMain([this, alive] {
    if (!alive.lock()) return;
    // Read when the block runs, so a changed interval takes effect at the next scan start, not on
    // a timer already ticking.
    const double interval = rssiRefreshInterval_.load();
    std::lock_guard g(mutex_);
    if (timer_TriggerDeviceListRefreshWhenRssiUpdated_)
      timer_TriggerDeviceListRefreshWhenRssiUpdated_->invalidate();
    // A repeating timer of no length would tick without end and hold the main loop: 5 s instead.
    timer_TriggerDeviceListRefreshWhenRssiUpdated_ = RunLoop::main().scheduleTimer(
        platform::seconds(interval > 0 ? interval : 5.0), true, [this, alive](platform::Timer&) {
          if (alive.lock()) handleTimeout_TriggerDeviceListRefreshWhenRssiUpdated();
        });
  });
}

void GA_BTv4Discovery::handleTimeout_TriggerDeviceListRefreshWhenRssiUpdated() {
  // Checked before the flag is set: if a report refreshed the list since the last tick, that
  // report already ran the check, and this tick only allows the next refresh.
  handleInactiveDeviceByCheckingLateReceivedRssiTime();
  isAllowTriggerDeviceListRefreshWhenRssiUpdated_.store(true);
}

void GA_BTv4Discovery::stopTimer_TriggerDeviceListRefreshWhenRssiUpdated() {
  std::weak_ptr<int> alive = alive_;
  platform::postToMain([this, alive] {
    if (!alive.lock()) return;
    {
      std::lock_guard g(mutex_);
      if (timer_TriggerDeviceListRefreshWhenRssiUpdated_)
        timer_TriggerDeviceListRefreshWhenRssiUpdated_->invalidate();
      timer_TriggerDeviceListRefreshWhenRssiUpdated_.reset();
    }
    // Left true so that, after the next start, the first repeated report refreshes the list
    // without waiting for a tick.
    isAllowTriggerDeviceListRefreshWhenRssiUpdated_.store(true);
  });
}

// Sends no event, so callers that want the display updated must do that themselves. Takes mutex_,
// so it must not be called with the lock held.
void GA_BTv4Discovery::clearFoundPeripherals() {
  std::lock_guard g(mutex_);
  foundPeripherals_.clear();
  foundRSSIs_.clear();
}

void GA_BTv4Discovery::clearDevices() {
  clearFoundPeripherals();
  // Loops over a copy so that each reset runs without the lock; the list is emptied afterwards.
  for (auto& s : connectedServices()) s->reset();
  std::lock_guard g(mutex_);
  connectedServices_.clear();
}

// ---- connection ----

void GA_BTv4Discovery::connectPeripheral_connectTimeout(const PeripheralRef& p, int seconds) {
  // No peripheral: there is no identifier to compare or reader to connect (it would crash).
  if (!p) return;
  objConnectTimeout_.store(seconds);
  PeripheralRef other;
  {
    std::lock_guard g(mutex_);
    // Compared by identifier, not by pointer, so another object for the same reader does not
    // cancel its own attempt.
    if (peripheralTryingToConnect_ && peripheralTryingToConnect_->identifier() != p->identifier())
      other = peripheralTryingToConnect_;
  }
  if (other) centralManager_->cancelPeripheralConnection(other);
  // Busy is reported for a reader that is already connected as well as for one still connecting.
  if (isPeripheralConnectedOrConnecting(p)) {
    if (auto* d = discoveryDelegate_.load()) d->onBTv4Error_Discovery(GA_Discovery_Busy);
    return;
  }
  {
    // Remembered before the connect call, because the connect callback runs on another queue and
    // clears this; set afterwards, it could mark a connected reader as pending.
    std::lock_guard g(mutex_);
    peripheralTryingToConnect_ = p;
  }
  // Only codes 7 and 13 have a time limit. The timer starts before the radio call so that even a
  // very quick answer finds it and stops it.
  if (isEmvCode()) startTimer_ConnectPeripheralTimeout();
  centralManager_->connectPeripheral(p);
}

void GA_BTv4Discovery::startTimer_ConnectPeripheralTimeout() {
  const int seconds = objConnectTimeout_.load();
  std::lock_guard g(mutex_);
  // The earlier timer is ended first, so a new attempt is not cut short by the time-out of the
  // previous one.
  if (timer_ConnectPeripheralTimeout_) timer_ConnectPeripheralTimeout_->invalidate();
  std::weak_ptr<int> alive = alive_;
  timer_ConnectPeripheralTimeout_ =
      RunLoop::current().scheduleTimer(platform::seconds(seconds), false, [this, alive](platform::Timer&) {
        if (alive.lock()) handleTimeout_ConnectPeripheralTimeout();
      });
}

void GA_BTv4Discovery::stopTimer_ConnectPeripheralTimeout() {
  std::lock_guard g(mutex_);
  if (timer_ConnectPeripheralTimeout_) timer_ConnectPeripheralTimeout_->invalidate();
  timer_ConnectPeripheralTimeout_.reset();
}

void GA_BTv4Discovery::handleTimeout_ConnectPeripheralTimeout() {
  PeripheralRef trying;
  {
    std::lock_guard g(mutex_);
    trying = peripheralTryingToConnect_;
  }
  // The radio attempt is cancelled before the time-out is reported. The report is posted to the
  // main loop because this runs on whichever loop started the connection.
  if (trying) centralManager_->cancelPeripheralConnection(trying);
  stopTimer_ConnectPeripheralTimeout();
  std::weak_ptr<int> alive = alive_;
  platform::postToMain([this, alive] {
    if (!alive.lock()) return;
    if (auto* d = discoveryDelegate_.load()) d->onBTv4Error_Discovery(GA_Discovery_ConnectTimeout);
  });
}

void GA_BTv4Discovery::disconnectPeripheral(const PeripheralRef& p) {
  // Stopped even when no peripheral is given, so disconnectTryingPeripheral with nothing pending
  // still ends a running time-out.
  stopTimer_ConnectPeripheralTimeout();
  if (p) centralManager_->cancelPeripheralConnection(p);
}

void GA_BTv4Discovery::disconnectTryingPeripheral() {
  PeripheralRef trying;
  {
    std::lock_guard g(mutex_);
    trying = peripheralTryingToConnect_;
  }
  disconnectPeripheral(trying);
}

void GA_BTv4Discovery::centralManager_didConnectPeripheral(const PeripheralRef& p) {
  stopTimer_ConnectPeripheralTimeout();
  isSuccessConnected_.store(true);
  auto service = std::make_shared<GA_BTv4PeripheralService>(p, peripheralDelegate_.load());
  // Set before startDiscoverServices below, so the service knows its client code when its work
  // begins.
  service->setObjClientCode(clientCode_.load());
  {
    std::lock_guard g(mutex_);
    peripheralTryingToConnect_.reset();
    // Listed before any delegate is called, so a handler can already get the service through
    // firstConnectedService. Service discovery starts last, once the delegates know of the
    // connection.
    connectedServices_.push_back(service);
  }
  if (auto* pd = peripheralDelegate_.load()) pd->onPeripheralConnectivityChanged(service.get());
  if (isRequireDeviceListRefreshCallbackAfterConnectedPeripheral_.load()) bothRefreshEvents();
  if (auto* d = discoveryDelegate_.load()) d->onPeripheralConnected();
  service->startDiscoverServices();
}

void GA_BTv4Discovery::centralManager_didFailToConnectPeripheral(const PeripheralRef&,
                                                                 const platform::ble::Error*) {
  stopTimer_ConnectPeripheralTimeout();
  if (auto* d = discoveryDelegate_.load()) d->onBTv4Error_Discovery(GA_Discovery_ConnectFailed);
}

void GA_BTv4Discovery::centralManager_didDisconnectPeripheral(const PeripheralRef& p,
                                                              const platform::ble::Error*) {
  stopTimer_ConnectPeripheralTimeout();
  // This shared pointer keeps the service alive while the delegate uses the bare pointer, although
  // the list has let go of it. It stays null, and the delegate gets null, when the link never came
  // up and no service was made.
  std::shared_ptr<GA_BTv4PeripheralService> service;
  {
    std::lock_guard g(mutex_);
    for (auto it = connectedServices_.begin(); it != connectedServices_.end(); ++it)
      if ((*it)->peripheral() == p) {
        service = *it;
        connectedServices_.erase(it);
        break;
      }
  }
  if (auto* pd = peripheralDelegate_.load()) pd->onPeripheralConnectivityChanged(service.get());
  bothRefreshEvents();
  auto* d = discoveryDelegate_.load();
  const int code = clientCode_.load();
  // Reads and clears the mark in one step. After a real connection, codes 7 and 13 get the
  // dictionary event and others the name and identifier. If the attempt never connected, only 7,
  // 11 and 12 get the latter: cancelling a pending connection reports a disconnection for code 7
  // but nothing for 13.
  if (isSuccessConnected_.exchange(false)) {
    if (isEmvCode()) {
      if (d) d->onPeripheralDisconnectedWithDict(Value::dict({{"name", p->name()}}));
      return;
    }
  } else if (code != 11 && code != 12 && code != 7) {
    return;
  }
  if (d) d->onPeripheralDisconnected(p->name(), p->identifier());
}

void GA_BTv4Discovery::centralManagerDidUpdateState(ManagerState managerState) {
  const int s = static_cast<int>(managerState);
  auto* d = discoveryDelegate_.load();
  switch (managerState) {
    case ManagerState::Resetting:
      // The lists are emptied before the refresh events, so a delegate that reads them in its
      // handler sees none of the lost readers.
      clearDevices();
      bothRefreshEvents();
      if (auto* pd = peripheralDelegate_.load()) pd->onCentralManagerDidReset();
      if (d) d->onBTv4DidUpdateState(s);
      pendingInit_.store(true);
      break;
    case ManagerState::PoweredOff:
      clearDevices();
      {
        std::lock_guard g(mutex_);
        // The pending attempt is forgotten too, so the next scan or connect does not try to cancel
        // it.
        peripheralTryingToConnect_.reset();
      }
      bothRefreshEvents();
      if (d) d->onBTv4DidUpdateState(s);
      break;
    case ManagerState::PoweredOn:
      // Cleared before the delegate is told, so pendingInit already reads false inside its
      // handler.
      pendingInit_.store(false);
      if (d) d->onBTv4DidUpdateState(s);
      break;
    default:
      if (d) d->onBTv4DidUpdateState(s);
      break;
  }
}

std::vector<GA_BTv4Discovery::PeripheralRef> GA_BTv4Discovery::retrievePeripheralsWithUUID(
    const std::string& identifier) {
  // No connect time-out is restarted: the answer comes at once, and a time-out left running after
  // it reported a connection time-out (error 2) for a connection nobody started (fault mended).
  // The platform has no retrieval callbacks, so onPeripheralRetrievedByUUID is never sent from here.
  return centralManager_->retrievePeripheralsWithIdentifiers({identifier});
}

std::vector<GA_BTv4Discovery::PeripheralRef> GA_BTv4Discovery::retrieveConnectedPeripheralsWithServices(
    const std::string& service) {
  // For codes 7 and 13 the argument is ignored and the reader service is always asked for.
  const std::string wanted = isEmvCode() ? kGA_ServiceUUID_DiviRod : service;
  const auto uuid = UUID::fromString(GA_BTv4PeripheralService::Convert128bitUUID2PunctuatedByHyphens(wanted));
  // A service text that is no UUID names no service: asking the radio with it would crash.
  if (!uuid) return {};
  // Answered at once (the platform has no retrieval callback): the copy is kept here.
  auto connected = centralManager_->retrieveConnectedPeripheralsWithServices({*uuid});
  std::lock_guard g(mutex_);
  connectedPeripherals_ = connected;
  return connected;
}

std::shared_ptr<GA_BTv4PeripheralService> GA_BTv4Discovery::firstConnectedService() const {
  std::lock_guard g(mutex_);
  // The service that has been connected longest, or null. The shared pointer keeps it usable after
  // a disconnection has removed it from the list.
  return connectedServices_.empty() ? nullptr : connectedServices_.front();
}

std::vector<std::shared_ptr<GA_BTv4PeripheralService>> GA_BTv4Discovery::connectedServices() const {
  std::lock_guard g(mutex_);
  return connectedServices_;
}

GA_BTv4Discovery::PeripheralRef GA_BTv4Discovery::getConnectedPeripheral() const {
  auto s = firstConnectedService();
  return s ? s->peripheral() : nullptr;
}

}  // namespace lumo::rivar
