/*
 * Plays the central side of a simulated Bluetooth LE world on one run loop: scanning, connecting,
 * discovery, writes, reads and notifications. A call checks the state, takes a snapshot of the
 * radio's entry through link(), and posts a step that runs after the simulated delay and calls the
 * simulated peripheral and the delegate. A peripheral's link number rises when its link or attempt
 * ends, and steps posted through postLink() compare it to drop work of an earlier link. The core's
 * mutex and the radio's are taken one after the other here, not nested, and delegates are called
 * with neither held.
 */
#include "platform/ble/CentralManager.h"

#include <algorithm>

#include "platform/ble/CentralCore.h"
#include "platform/core/Dispatch.h"

namespace lumo::platform::ble {

namespace {

// Advertisements are noticed on these ticks, so an interval is in effect rounded up to the next
// one: a device advertising every 250 ms is heard at about 0, 300 and 600 ms.
constexpr Duration kScanTick = millis(100);

Error makeError(int code, const char* message) {
  return Error{code, message};
}

// Returns the object held in the current service list, or null when the characteristic has not
// been discovered on this link. The first match in service order wins.
std::shared_ptr<Characteristic> findCharacteristic(const Peripheral& p, const UUID& uuid,
                                                   const std::vector<std::shared_ptr<Service>>& services) {
  (void)p;
  for (const auto& s : services)
    for (const auto& c : s->characteristics())
      if (c->uuid() == uuid) return c;
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Characteristic, Service

Bytes Characteristic::value() const {
  std::lock_guard g(mutex_);
  return value_;
}

std::vector<std::shared_ptr<Characteristic>> Service::characteristics() const {
  std::lock_guard g(mutex_);
  return characteristics_;
}

// ---------------------------------------------------------------------------------------------
// CentralCore

void CentralCore::post(Duration delay, std::function<void(CentralCore&)> fn) {
  // A weak reference keeps waiting steps from prolonging the core's life. The `alive` test covers
  // the case where something else still holds the core after its manager is gone, when the
  // delegate must not be called any more.
  std::weak_ptr<CentralCore> weak = weak_from_this();
  loop->postDelayed(delay, [weak, fn = std::move(fn)] {
    auto core = weak.lock();
    if (core && core->alive.load()) fn(*core);
  });
}

void CentralCore::postLink(Duration delay, const PeripheralRef& p,
                           std::function<void(CentralCore&, Peripheral&)> fn) {
  // The number is taken now and compared when the step runs. If it is 4 here and the link drops,
  // it becomes 5 and stays 5 after a reconnect, so the old step is discarded although the
  // peripheral is connected again.
  const uint64_t link = p->link_.load();
  post(delay, [p, link, fn = std::move(fn)](CentralCore& core) {
    if (p->link_.load() != link || p->state() != PeripheralState::Connected) return;
    fn(core, *p);
  });
}

// Keeps one object per identifier, so state, services and delegate survive repeated discoveries.
// An empty name leaves the known one in place. Locks the mutex itself, so callers must have
// released it.
PeripheralRef CentralCore::peripheralFor(const std::string& identifier, const std::string& name) {
  std::lock_guard g(mutex);
  auto& slot = known[identifier];
  if (!slot) {
    slot = std::shared_ptr<Peripheral>(new Peripheral());
    slot->identifier_ = identifier;
    slot->central_ = weak_from_this();
  }
  if (!name.empty()) slot->name_ = name;
  return slot;
}

// Copies what is needed under the radio's lock, so callers can use it and call the simulated
// peripheral afterwards without that lock. For an identifier the radio does not hold, `sim` stays
// null and `inRange` false, while the timing and the power state are still filled in.
CentralCore::Link CentralCore::link(const std::string& identifier) {
  Link l;
  std::lock_guard g(radio->mutex_);
  l.timing = radio->timing_;
  l.on = radio->state_ == ManagerState::PoweredOn;
  if (Radio::Entry* e = radio->entryById(identifier)) {
    l.sim = e->sim;
    l.mtu = e->options.mtu;
    l.rssi = radio->jitteredRssi(*e);
    l.inRange = e->inRange;
    l.refuse = e->faults.refuseConnections;
    l.stallWrites = e->faults.stallWriteReports;
    l.failWrites = e->faults.failWriteReports;
    l.stallDiscovery = e->faults.stallDiscovery;
  }
  return l;
}

// Changes the state without telling anybody; callers inform the peripheral and the delegate.
// Raising the number cancels waiting connect attempts and link steps. Subscriptions end with the
// link, but the service objects stay until the next connection clears them.
void CentralCore::disconnectLocal(Peripheral& p) {
  p.link_.fetch_add(1);
  p.state_.store(static_cast<int>(PeripheralState::Disconnected));
  for (const auto& s : p.services())
    for (const auto& c : s->characteristics()) c->notifying_.store(false);
}

void CentralCore::radioStateChanged(ManagerState state) {
  if (state != ManagerState::PoweredOn) {
    std::vector<std::string> ids;
    {
      std::lock_guard g(mutex);
      scanning = false;
      ++scanGeneration;
      if (scanTimer) scanTimer->invalidate();
      scanTimer.reset();
      // The identifiers are copied out because linkDropped() locks this same mutex.
      for (const auto& [id, p] : known) ids.push_back(id);
    }
    // The radio going off ends every attempt and link of this central, also those to a device no
    // longer on the radio (taken away while its connect waited): left "connecting", such a
    // peripheral refused every later connect as one already under way.
    for (const auto& id : ids) linkDropped(id, false);
  }
  // Posted after the drops above, so simulated peripherals hear of their disconnection before the
  // delegate hears the new state. Scanning does not resume when the power returns: the application
  // has to start it again.
  post(Duration::zero(), [state](CentralCore& core) {
    if (core.delegate) core.delegate->centralManagerDidUpdateState(state);
  });
}

void CentralCore::linkDropped(const std::string& identifier, bool report) {
  PeripheralRef p;
  {
    std::lock_guard g(mutex);
    auto it = known.find(identifier);
    if (it == known.end()) return;
    p = it->second;
  }
  const auto was = p->state();
  if (was == PeripheralState::Disconnected) return;
  // A connect attempt that has not linked yet is no link to lose: it goes on, as a radio's does,
  // and links once the peripheral answers again (it keeps advertising, or comes back in range).
  // Dropped here, it ended without a word, and whoever waited for it waited out its own time-out.
  // Only the radio going off (reported as its state) ends the attempts too.
  if (was != PeripheralState::Connected && report) return;
  disconnectLocal(*p);
  if (was != PeripheralState::Connected) return;
  // The peripheral is looked up now and carried into the step, so it still hears of the loss if it
  // leaves the radio before the step runs.
  const Link l = link(identifier);
  post(Duration::zero(), [p, sim = l.sim, report](CentralCore& core) {
    if (sim) sim->onDisconnected();
    if (!report || !core.delegate) return;
    const Error e = makeError(kErrorLinkLost, "the link was lost");
    core.delegate->centralManager_didDisconnectPeripheral(p, &e);
  });
}

bool CentralCore::isConnectedTo(const std::string& identifier) {
  std::lock_guard g(mutex);
  auto it = known.find(identifier);
  return it != known.end() && it->second->state() == PeripheralState::Connected;
}

bool CentralCore::deliverNotification(const std::string& identifier, const Notification& n) {
  PeripheralRef p;
  Duration delay = n.latency;
  {
    std::lock_guard g(mutex);
    auto it = known.find(identifier);
    if (it == known.end() || it->second->state() != PeripheralState::Connected) return false;
    p = it->second;
    // Notifications of one link arrive in order, a late one holding back those after it.
    const MonoTime now = Clock::now();
    MonoTime at = now + delay;
    // With a latency of 50 ms at time 0 the first notification is due at 50. A second one sent at
    // 10 with a latency of 5 would be due at 15, ahead of it, and is moved to 50.
    auto& notBefore = notifyNotBefore[identifier];
    if (at < notBefore) at = notBefore;
    notBefore = at;
    delay = at - now;
  }
  auto c = findCharacteristic(*p, n.characteristic, p->services());
  // The subscription is tested when the notification is sent, not when it arrives, so one already
  // under way is still delivered after notifications are switched off.
  if (!c || !c->isNotifying()) return false;
  for (int i = 0; i < n.copies; ++i)
    postLink(delay, p, [c, data = n.data](CentralCore&, Peripheral& peripheral) {
      {
        // The lock ends before the delegate is called, because the delegate will usually ask for
        // value(), which takes the same mutex.
        std::lock_guard g(c->mutex_);
        c->value_ = data;
      }
      if (auto* d = peripheral.delegate()) d->peripheral_didUpdateValueForCharacteristic(peripheral, *c, nullptr);
    });
  return true;
}

// Works in stages so that no lock is held while reporting: copy the scan settings, collect what
// the radio hears, choose what is due and wanted, then call the delegate, which may itself stop
// the scan or connect. Runs on the central's loop, from the first posted step and from the timer.
void CentralCore::scanTick() {
  struct Seen {
    std::string identifier, name;
    std::vector<UUID> services;
    int rssi;
  };
  std::vector<Seen> heard;
  std::vector<UUID> filter;
  bool duplicates;
  {
    std::lock_guard g(mutex);
    if (!scanning) return;
    filter = scanFilter;
    duplicates = allowDuplicates;
  }
  const MonoTime now = Clock::now();
  std::vector<std::pair<std::string, Duration>> due;
  {
    std::lock_guard g(radio->mutex_);
    if (radio->state_ != ManagerState::PoweredOn) return;
    for (auto& [id, e] : radio->entries_) {
      if (!e.inRange || !e.advertising) continue;
      heard.push_back({id, e.name, e.sim->advertisedServices(), radio->jitteredRssi(e)});
      due.emplace_back(id, e.options.advertisingInterval);
    }
  }
  std::vector<Seen> report;
  {
    std::lock_guard g(mutex);
    // `heard` and `due` were filled in the same loop, so one index serves both.
    for (size_t i = 0; i < heard.size(); ++i) {
      auto& next = nextAdvertisement[heard[i].identifier];
      if (next > now) continue;
      next = now + due[i].second;
      const bool wanted =
          filter.empty() || std::any_of(heard[i].services.begin(), heard[i].services.end(), [&](const UUID& u) {
            return std::find(filter.begin(), filter.end(), u) != filter.end();
          });
      if (!wanted) continue;
      // Comes after the filter, so a device passed over now can still be reported if it later
      // advertises a wanted service. With duplicates allowed, `seen` is not consulted and the
      // device is reported at each advertisement heard.
      if (!duplicates && !seen.insert(heard[i].identifier).second) continue;
      report.push_back(heard[i]);
    }
  }
  for (const auto& s : report) {
    auto p = peripheralFor(s.identifier, s.name);
    p->rssi_.store(s.rssi);
    Value::Array uuids;
    for (const auto& u : s.services) uuids.emplace_back(u.UUIDString());
    const Value advertisement =
        Value::dict({{"kCBAdvDataLocalName", s.name}, {"kCBAdvDataServiceUUIDs", Value(std::move(uuids))}});
    if (delegate) delegate->centralManager_didDiscoverPeripheral(p, advertisement, s.rssi);
  }
}

void CentralCore::connectAttempt(const PeripheralRef& p, uint64_t linkNumber) {
  // Cancelling raises the number, which ends the attempt here, including one that has been
  // retrying for a peripheral out of range.
  if (p->link_.load() != linkNumber || p->state() != PeripheralState::Connecting) return;
  const Link l = link(p->identifier());
  // No retry is posted: when the radio goes off, radioStateChanged() puts waiting peripherals back
  // to Disconnected through linkDropped().
  if (!l.on) return;
  if (!l.sim || !l.inRange) {
    // Nobody answers: the attempt goes on until it is cancelled.
    post(l.timing.connect, [p, linkNumber](CentralCore& core) { core.connectAttempt(p, linkNumber); });
    return;
  }
  if (l.refuse) {
    // Done before the delegate is told, because connectPeripheral() ignores a peripheral that is
    // not Disconnected; this way the delegate can try again from its callback.
    disconnectLocal(*p);
    const Error e = makeError(kErrorConnectionRefused, "the peripheral refused the connection");
    if (delegate) delegate->centralManager_didFailToConnectPeripheral(p, &e);
    return;
  }
  p->mtu_.store(l.mtu);
  p->rssi_.store(l.rssi);
  {
    // Services of the previous link are forgotten before the state becomes Connected, so the
    // application has to discover them again and old characteristics are no longer found.
    std::lock_guard g(p->mutex_);
    p->services_.clear();
  }
  // Must precede both calls below: discovery, writes and notifications are refused unless the
  // state is Connected, and the handlers may start them right away.
  p->state_.store(static_cast<int>(PeripheralState::Connected));
  l.sim->onConnected();
  if (delegate) delegate->centralManager_didConnectPeripheral(p);
}

// ---------------------------------------------------------------------------------------------
// CentralManager

CentralManager::CentralManager(CentralManagerDelegate* delegate, SerialQueue* queue)
    : core_(std::make_shared<CentralCore>()) {
  // The radio, delegate and loop are set before addCentral(), since the radio can reach the core
  // from then on. Delegate and loop are plain pointers, so the delegate and the queue must outlive
  // the manager.
  core_->radio = Radio::shared();
  core_->delegate = delegate;
  core_->loop = queue ? &queue->loop() : &RunLoop::main();
  core_->radio->addCentral(core_);
  // Reports the initial state through a posted step, so the delegate is not called from inside
  // this constructor.
  core_->radioStateChanged(core_->radio->state());
}

CentralManager::~CentralManager() {
  // Comes first, so steps and timer ticks that start from here on do nothing. For the same reason
  // the peripherals below are told directly: a posted step would be dropped.
  core_->alive.store(false);
  std::vector<PeripheralRef> connected;
  {
    std::lock_guard g(core_->mutex);
    if (core_->scanTimer) core_->scanTimer->invalidate();
    for (auto& [id, p] : core_->known)
      if (p->state() == PeripheralState::Connected) connected.push_back(p);
  }
  for (auto& p : connected) {
    CentralCore::disconnectLocal(*p);
    if (auto sim = core_->link(p->identifier()).sim) sim->onDisconnected();
  }
}

ManagerState CentralManager::state() const {
  return core_->radio->state();
}

void CentralManager::scanForPeripheralsWithServices(const std::vector<UUID>& services, bool allowDuplicates) {
  if (core_->radio->state() != ManagerState::PoweredOn) return;
  std::lock_guard g(core_->mutex);
  core_->scanFilter = services;
  core_->allowDuplicates = allowDuplicates;
  core_->seen.clear();
  core_->nextAdvertisement.clear();
  // A call during a scan replaces the filter and forgets what was seen, so devices are reported
  // afresh, but the running timer is kept.
  if (core_->scanning) return;
  core_->scanning = true;
  const uint64_t generation = ++core_->scanGeneration;
  std::weak_ptr<CentralCore> weak = core_;
  // The first advertisements are heard at once, then on every tick.
  core_->post(Duration::zero(), [generation](CentralCore& core) {
    // Guards against a scan stopped before its first step ran. If start, stop and start make the
    // number 1, 2 and 3, the step of the first start finds 3 and does nothing, and the new scan
    // has its own.
    if (core.scanGeneration == generation) core.scanTick();
  });
  // The core owns the timer, so the timer's function holds the core weakly; a strong reference
  // would let the two keep each other alive.
  core_->scanTimer = core_->loop->scheduleTimer(kScanTick, true, [weak](Timer& t) {
    auto core = weak.lock();
    if (!core || !core->alive.load()) {
      t.invalidate();
      return;
    }
    core->scanTick();
  });
}

void CentralManager::stopScan() {
  std::lock_guard g(core_->mutex);
  core_->scanning = false;
  ++core_->scanGeneration;
  if (core_->scanTimer) core_->scanTimer->invalidate();
  core_->scanTimer.reset();
}

bool CentralManager::isScanning() const {
  std::lock_guard g(core_->mutex);
  return core_->scanning;
}

void CentralManager::connectPeripheral(const PeripheralRef& p) {
  if (!p || core_->radio->state() != ManagerState::PoweredOn) return;
  if (p->state() != PeripheralState::Disconnected) return;
  {
    std::lock_guard g(core_->mutex);
    // Registered here because linkDropped(), isConnectedTo() and deliverNotification() look
    // peripherals up in `known`.
    core_->known[p->identifier()] = p;
  }
  p->state_.store(static_cast<int>(PeripheralState::Connecting));
  const uint64_t link = p->link_.load();
  core_->post(core_->link(p->identifier()).timing.connect,
              [p, link](CentralCore& core) { core.connectAttempt(p, link); });
}

// An attempt still connecting ends silently, with no delegate call. A real link counts as
// disconnected at once, while the peripheral and the delegate hear of it after the write time,
// with a null error to tell it from a lost link.
void CentralManager::cancelPeripheralConnection(const PeripheralRef& p) {
  if (!p) return;
  const auto was = p->state();
  if (was == PeripheralState::Disconnected) return;
  CentralCore::disconnectLocal(*p);
  if (was != PeripheralState::Connected) return;
  const auto l = core_->link(p->identifier());
  // Uses post() rather than postLink(), which would drop the step because the peripheral is no
  // longer connected.
  core_->post(l.timing.write, [p, sim = l.sim](CentralCore& core) {
    if (sim) sim->onDisconnected();
    if (core.delegate) core.delegate->centralManager_didDisconnectPeripheral(p, nullptr);
  });
}

std::vector<PeripheralRef> CentralManager::retrievePeripheralsWithIdentifiers(
    const std::vector<std::string>& identifiers) {
  std::vector<PeripheralRef> out;
  for (const auto& id : identifiers) {
    std::string name;
    bool exists = false;
    {
      std::lock_guard g(core_->radio->mutex_);
      if (Radio::Entry* e = core_->radio->entryById(id)) {
        exists = true;
        name = e->name;
      }
    }
    bool isKnown;
    {
      std::lock_guard g(core_->mutex);
      isKnown = core_->known.count(id) > 0;
    }
    // A peripheral known earlier but no longer on the radio is returned too; its name is empty
    // here, so peripheralFor() keeps the old one. Identifiers that are neither are skipped, and
    // the order of the request is kept.
    if (exists || isKnown) out.push_back(core_->peripheralFor(id, name));
  }
  return out;
}

std::vector<PeripheralRef> CentralManager::retrieveConnectedPeripheralsWithServices(
    const std::vector<UUID>& services) {
  std::vector<PeripheralRef> connected;
  {
    std::lock_guard g(core_->mutex);
    for (auto& [id, p] : core_->known)
      if (p->state() == PeripheralState::Connected) connected.push_back(p);
  }
  std::vector<PeripheralRef> out;
  for (auto& p : connected) {
    auto sim = core_->link(p->identifier()).sim;
    if (!sim) continue;
    // Looks at the simulated peripheral's own table, so services count even if the application has
    // not discovered them. The break lists a peripheral once when several services match.
    for (const auto& s : sim->gattTable())
      if (services.empty() || std::find(services.begin(), services.end(), s.uuid) != services.end()) {
        out.push_back(p);
        break;
      }
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Peripheral

std::vector<std::shared_ptr<Service>> Peripheral::services() const {
  std::lock_guard g(mutex_);
  return services_;
}

int Peripheral::maximumWriteValueLengthForType(WriteType type) const {
  return maximumWriteLength(type, mtu_.load());
}

void Peripheral::discoverServices(const std::vector<UUID>& filter) {
  auto core = central_.lock();
  if (!core || state() != PeripheralState::Connected) return;
  const auto l = core->link(identifier_);
  // A simulated stall: no step is posted and no callback follows, so a caller that waits needs its
  // own time-out.
  if (l.stallDiscovery) return;
  core->postLink(l.timing.discovery, shared_from_this(), [filter](CentralCore& c, Peripheral& p) {
    auto sim = c.link(p.identifier()).sim;
    if (!sim) return;
    std::vector<std::shared_ptr<Service>> found;
    for (const auto& s : sim->gattTable()) {
      if (!filter.empty() && std::find(filter.begin(), filter.end(), s.uuid) == filter.end()) continue;
      auto service = std::shared_ptr<Service>(new Service());
      service->uuid_ = s.uuid;
      service->peripheral_ = p.weak_from_this();
      found.push_back(std::move(service));
    }
    {
      std::lock_guard g(p.mutex_);
      // Replaces the whole list, also when a filter was given. The new services have no
      // characteristics until discoverCharacteristics() runs, and objects from an earlier
      // discovery are no longer found.
      p.services_ = found;
    }
    if (auto* d = p.delegate()) d->peripheral_didDiscoverServices(p, nullptr);
  });
}

void Peripheral::discoverCharacteristics(const std::vector<UUID>& filter, Service& service) {
  auto core = central_.lock();
  if (!core || state() != PeripheralState::Connected) return;
  const auto l = core->link(identifier_);
  if (l.stallDiscovery) return;
  const auto timing = l.timing;
  // Turns the reference into an owned object by matching its address in the current list. If it is
  // not there, or a new discovery replaces it before the step runs, the step ends without a
  // callback.
  std::weak_ptr<Service> weakService;
  for (const auto& s : services())
    if (s.get() == &service) weakService = s;
  core->postLink(timing.discovery, shared_from_this(), [filter, weakService](CentralCore& c, Peripheral& p) {
    auto service = weakService.lock();
    auto sim = c.link(p.identifier()).sim;
    if (!service || !sim) return;
    std::vector<std::shared_ptr<Characteristic>> found;
    for (const auto& s : sim->gattTable()) {
      if (s.uuid != service->uuid()) continue;
      for (const auto& ch : s.characteristics) {
        if (!filter.empty() && std::find(filter.begin(), filter.end(), ch.uuid) == filter.end()) continue;
        auto c2 = std::shared_ptr<Characteristic>(new Characteristic());
        c2->uuid_ = ch.uuid;
        c2->properties_ = ch.properties;
        c2->service_ = service;
        found.push_back(std::move(c2));
      }
      break;
    }
    {
      std::lock_guard g(service->mutex_);
      service->characteristics_ = found;
    }
    if (auto* d = p.delegate()) d->peripheral_didDiscoverCharacteristicsForService(p, *service, nullptr);
  });
}

// False means refused at once; true means a step was queued. With a response, the outcome comes
// through the delegate, and so does an excessive length. Without one, excessive length is refused
// here, since no report would follow.
bool Peripheral::writeValue(const Bytes& data, Characteristic& characteristic, WriteType type) {
  auto core = central_.lock();
  if (!core || state() != PeripheralState::Connected) return false;
  const bool withResponse = type == WriteType::WithResponse;
  const uint8_t need = withResponse ? kPropertyWrite : kPropertyWriteWithoutResponse;
  if (!(characteristic.properties() & need)) return false;
  if (!withResponse && static_cast<int>(data.size()) > maximumWriteValueLengthForType(type)) return false;
  const auto l = core->link(identifier_);
  // The step needs an object it can keep alive, not the caller's reference, so the characteristic
  // is looked up again among the discovered ones.
  std::shared_ptr<Characteristic> c = findCharacteristic(*this, characteristic.uuid(), services());
  if (!c) return false;
  const UUID uuid = c->uuid();
  if (withResponse && static_cast<int>(data.size()) > maximumWriteValueLengthForType(type)) {
    core->postLink(l.timing.write, shared_from_this(), [c](CentralCore&, Peripheral& p) {
      const Error e = makeError(kErrorInvalidLength, "the value is longer than a write may carry");
      if (auto* d = p.delegate()) d->peripheral_didWriteValueForCharacteristic(p, *c, &e);
    });
    return true;
  }
  const bool stall = l.stallWrites;
  const bool fail = l.failWrites;
  const Duration writeTime = l.timing.write;
  // Two trips: with a write time of 10 ms the peripheral gets the data at 10 and the delegate its
  // report at 20, unless the link ends in between. The faults were read at the time of the call:
  // `fail` keeps the data from the peripheral and reports an error, `stall` delivers the data but
  // suppresses the report.
  core->postLink(writeTime, shared_from_this(),
                 [c, uuid, data, withResponse, stall, fail, writeTime](CentralCore& core2, Peripheral& p) {
                   auto sim = core2.link(p.identifier()).sim;
                   if (sim && !fail) sim->onWrite(uuid, data, withResponse);
                   if (!withResponse || stall) return;
                   core2.postLink(writeTime, p.shared_from_this(), [c, fail](CentralCore&, Peripheral& p2) {
                     const Error e = makeError(kErrorWriteNotPermitted, "the peripheral refused the write");
                     if (auto* d = p2.delegate()) d->peripheral_didWriteValueForCharacteristic(p2, *c, fail ? &e : nullptr);
                   });
                 });
  return true;
}

void Peripheral::setNotifyValue(bool enabled, Characteristic& characteristic) {
  auto core = central_.lock();
  if (!core || state() != PeripheralState::Connected) return;
  std::shared_ptr<Characteristic> c = findCharacteristic(*this, characteristic.uuid(), services());
  if (!c) return;
  const auto l = core->link(identifier_);
  core->postLink(l.timing.write, shared_from_this(), [c, enabled](CentralCore& core2, Peripheral& p) {
    // Either property is enough. The test is made in the step, so the refusal reaches the delegate
    // like an answer from the peripheral.
    if (!(c->properties() & (kPropertyNotify | kPropertyIndicate))) {
      const Error e = makeError(kErrorNotSupported, "the characteristic does not notify");
      if (auto* d = p.delegate()) d->peripheral_didUpdateNotificationStateForCharacteristic(p, *c, &e);
      return;
    }
    // Set before the peripheral is told, because it may notify from onNotifyChanged() and
    // deliverNotification() refuses a characteristic that is not notifying.
    c->notifying_.store(enabled);
    if (auto* d = p.delegate()) d->peripheral_didUpdateNotificationStateForCharacteristic(p, *c, nullptr);
    if (auto sim = core2.link(p.identifier()).sim) sim->onNotifyChanged(c->uuid(), enabled);
  });
}

void Peripheral::readValue(Characteristic& characteristic) {
  auto core = central_.lock();
  if (!core || state() != PeripheralState::Connected) return;
  std::shared_ptr<Characteristic> c = findCharacteristic(*this, characteristic.uuid(), services());
  if (!c) return;
  const auto l = core->link(identifier_);
  core->postLink(l.timing.write, shared_from_this(), [c](CentralCore& core2, Peripheral& p) {
    auto sim = core2.link(p.identifier()).sim;
    // The value is asked for when the step runs, not at the call. It reaches the delegate through
    // the same callback as a notification.
    const Bytes value = sim ? sim->onRead(c->uuid()) : Bytes{};
    {
      std::lock_guard g(c->mutex_);
      c->value_ = value;
    }
    if (auto* d = p.delegate()) d->peripheral_didUpdateValueForCharacteristic(p, *c, nullptr);
  });
}

void Peripheral::readRSSI() {
  auto core = central_.lock();
  if (!core || state() != PeripheralState::Connected) return;
  const auto l = core->link(identifier_);
  core->postLink(l.timing.write, shared_from_this(), [](CentralCore& core2, Peripheral& p) {
    // Measured when the step runs and stored first, so the delegate finds the new figure on the
    // peripheral.
    p.rssi_.store(core2.link(p.identifier()).rssi);
    if (auto* d = p.delegate()) d->peripheralDidUpdateRSSI(p, nullptr);
  });
}

}  // namespace lumo::platform::ble
