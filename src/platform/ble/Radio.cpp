/*
 * Runs the simulated adapter from one table of peripherals, keyed by identifier, and a list of
 * weak references to the centrals. Operations change the table under mutex_, release it, and only
 * then call the centrals; liveCentrals takes the same non-recursive lock, so it must never be
 * called with it held. Adapter changes go through setState, which drops links before it announces
 * the new state. A device's notification goes through notifyFrom, which applies the faults and
 * offers the result to each live central.
 */
#include "platform/ble/Radio.h"

#include <algorithm>
#include <cstdio>

#include "platform/ble/CentralManager.h"
#include "platform/ble/CentralCore.h"
#include "platform/core/RunLoop.h"
#include "platform/core/Singletons.h"

namespace lumo::platform::ble {

namespace {

// Allocated once and never freed, so code that runs during static destruction can still lock it.
std::mutex& radioHolderMutex() {
  static auto* m = new std::mutex();
  return *m;
}

std::shared_ptr<Radio>& radioHolder() {
  static auto* r = new std::shared_ptr<Radio>();
  return *r;
}

uint64_t fnv1a(const std::string& text, uint64_t seed) {
  uint64_t h = 1469598103934665603ull ^ seed;
  // Read as unsigned char: a sign-extended byte above 127 would flip the upper bits of the hash
  // too.
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

// A stable identifier for a peripheral name.
std::string identifierFor(const std::string& name) {
  // Two seeds give 128 bits for one name: a fills the first three groups (32, 16 and 16 bits), b
  // the last two (16 and 48). The text is 36 characters and a terminator, which fits the 40 bytes.
  const uint64_t a = fnv1a(name, 0);
  const uint64_t b = fnv1a(name, 0x5bd1e995ull);
  char text[40];
  std::snprintf(text, sizeof text, "%08X-%04X-%04X-%04X-%012llX", static_cast<unsigned>(a >> 32),
                static_cast<unsigned>((a >> 16) & 0xFFFF), static_cast<unsigned>(a & 0xFFFF),
                static_cast<unsigned>(b >> 48), static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFull));
  return text;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// SimPeripheral

std::vector<UUID> SimPeripheral::advertisedServices() const {
  std::vector<UUID> out;
  for (const auto& s : gattTable()) out.push_back(s.uuid);
  return out;
}

bool SimPeripheral::notify(const UUID& characteristic, const Bytes& data) {
  // The strong reference is taken under radioMutex_ and used after its release: the radio stays
  // alive for the call, and its own lock is never taken inside this one.
  std::shared_ptr<Radio> radio;
  {
    std::lock_guard g(radioMutex_);
    radio = radio_.lock();
  }
  return radio && radio->notifyFrom(this, characteristic, data);
}

int SimPeripheral::mtu() const {
  std::shared_ptr<Radio> radio;
  {
    std::lock_guard g(radioMutex_);
    radio = radio_.lock();
  }
  return radio ? radio->mtuOf(this) : 0;
}

// ---------------------------------------------------------------------------------------------
// Radio

std::shared_ptr<Radio> Radio::shared() {
  std::lock_guard g(radioHolderMutex());
  auto& r = radioHolder();
  if (!r) {
    r = std::shared_ptr<Radio>(new Radio());
    // The reset swaps the radio out under the lock, but `old` is released after the lock, so a
    // last reference does not destroy the radio while the holder is locked. The next shared()
    // builds a new one.
    Singletons::registerReset("ble.Radio", [] {
      std::shared_ptr<Radio> old;
      {
        std::lock_guard g2(radioHolderMutex());
        old.swap(radioHolder());
      }
    });
  }
  return r;
}

Radio::~Radio() = default;

ManagerState Radio::state() const {
  std::lock_guard g(mutex_);
  return state_;
}

std::vector<std::shared_ptr<CentralCore>> Radio::liveCentrals() const {
  std::vector<std::shared_ptr<CentralCore>> out;
  std::lock_guard g(mutex_);
  for (const auto& w : centrals_)
    if (auto c = w.lock()) out.push_back(std::move(c));
  return out;
}

void Radio::addCentral(const std::shared_ptr<CentralCore>& central) {
  std::lock_guard g(mutex_);
  // Dead centrals are cleared out as a new one joins, because liveCentrals merely skips them.
  centrals_.erase(std::remove_if(centrals_.begin(), centrals_.end(), [](const auto& w) { return w.expired(); }),
                  centrals_.end());
  centrals_.push_back(central);
}

void Radio::setState(ManagerState state) {
  std::vector<std::string> all;
  {
    std::lock_guard g(mutex_);
    state_ = state;
    ++stateGeneration_;
    for (const auto& [id, e] : entries_) all.push_back(id);
  }
  // Links go unreported here, since the state change that follows tells the centrals.
  if (state != ManagerState::PoweredOn)
    for (const auto& id : all) dropLinks(id, false);
  for (const auto& central : liveCentrals()) central->radioStateChanged(state);
}

void Radio::setPower(bool on) {
  setState(on ? ManagerState::PoweredOn : ManagerState::PoweredOff);
}

void Radio::reset() {
  setState(ManagerState::Resetting);
  // The generation ties the timer to this reset. If the reset made it 1 and setPower(false) then
  // makes it 2, the late task sees 2 instead of 1 and leaves the radio off.
  uint64_t generation;
  Duration lasts;
  {
    std::lock_guard g(mutex_);
    generation = stateGeneration_;
    lasts = timing_.reset;
  }
  // Weak, so a waiting timer does not keep a replaced radio alive.
  std::weak_ptr<Radio> weak = weak_from_this();
  RunLoop::main().postDelayed(lasts, [weak, generation] {
    auto radio = weak.lock();
    if (!radio) return;
    {
      std::lock_guard g(radio->mutex_);
      if (radio->stateGeneration_ != generation) return;  // something else changed the state since
    }
    radio->setState(ManagerState::PoweredOn);
  });
}

void Radio::setUnsupported() {
  setState(ManagerState::Unsupported);
}

void Radio::setUnauthorized() {
  setState(ManagerState::Unauthorized);
}

// Points into the table: call with mutex_ held, and don't use the result after releasing it.
Radio::Entry* Radio::entryById(const std::string& identifier) {
  auto it = entries_.find(identifier);
  return it == entries_.end() ? nullptr : &it->second;
}

Radio::Entry* Radio::entryByName(const std::string& name) {
  for (auto& [id, e] : entries_)
    if (e.name == name) return &e;
  return nullptr;
}

bool Radio::add(const std::string& name, std::shared_ptr<SimPeripheral> peripheral, SimPeripheralOptions options) {
  // Checked before the removal, so a refused add leaves an existing peripheral of that name in
  // place.
  if (!peripheral || options.mtu < 23 || options.mtu > 247) return false;
  remove(name);
  if (options.identifier.empty()) options.identifier = identifierFor(name);
  {
    std::lock_guard g(peripheral->radioMutex_);
    peripheral->radio_ = weak_from_this();
  }
  std::lock_guard g(mutex_);
  Entry e;
  e.name = name;
  e.sim = std::move(peripheral);
  // The lowest bit is forced on because a zero state would stay zero through every xorshift step.
  e.jitterState = fnv1a(name, 7) | 1;
  e.options = std::move(options);
  const std::string id = e.options.identifier;
  entries_[id] = std::move(e);
  return true;
}

bool Radio::remove(const std::string& name) {
  std::string id;
  std::shared_ptr<SimPeripheral> sim;
  {
    std::lock_guard g(mutex_);
    Entry* e = entryByName(name);
    if (!e) return false;
    id = e->options.identifier;
    sim = e->sim;
  }
  // Links drop while the entry is still in the table. The copy in `sim` keeps the device alive
  // past the erase, so that its radio reference can be cleared.
  dropLinks(id, true);
  {
    std::lock_guard g(mutex_);
    entries_.erase(id);
  }
  std::lock_guard g(sim->radioMutex_);
  sim->radio_.reset();
  return true;
}

bool Radio::setRssi(const std::string& name, int rssi) {
  std::lock_guard g(mutex_);
  Entry* e = entryByName(name);
  if (!e) return false;
  e->options.rssi = rssi;
  return true;
}

bool Radio::dropLink(const std::string& name) {
  std::string id;
  {
    std::lock_guard g(mutex_);
    Entry* e = entryByName(name);
    if (!e) return false;
    id = e->options.identifier;
  }
  dropLinks(id, true);
  return true;
}

bool Radio::setInRange(const std::string& name, bool inRange) {
  std::string id;
  {
    std::lock_guard g(mutex_);
    Entry* e = entryByName(name);
    if (!e) return false;
    e->inRange = inRange;
    id = e->options.identifier;
  }
  if (!inRange) dropLinks(id, true);
  return true;
}

bool Radio::setAdvertising(const std::string& name, bool advertising) {
  std::lock_guard g(mutex_);
  Entry* e = entryByName(name);
  if (!e) return false;
  e->advertising = advertising;
  return true;
}

bool Radio::setFaults(const std::string& name, const SimFaults& faults) {
  std::lock_guard g(mutex_);
  Entry* e = entryByName(name);
  if (!e) return false;
  e->faults = faults;
  return true;
}

std::shared_ptr<SimPeripheral> Radio::peripheral(const std::string& name) const {
  std::lock_guard g(mutex_);
  for (const auto& [id, e] : entries_)
    if (e.name == name) return e.sim;
  return nullptr;
}

std::vector<SimPeripheralInfo> Radio::peripherals() const {
  std::vector<SimPeripheralInfo> out;
  {
    std::lock_guard g(mutex_);
    for (const auto& [id, e] : entries_)
      out.push_back({e.name, id, e.options.rssi, e.options.mtu, e.inRange, e.advertising, 0});
  }
  // Connections start at 0 above and are counted here, after the lock is released.
  for (const auto& central : liveCentrals())
    for (auto& info : out) info.connections += central->isConnectedTo(info.identifier) ? 1 : 0;
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  return out;
}

void Radio::setTiming(const SimTiming& timing) {
  std::lock_guard g(mutex_);
  timing_ = timing;
}

SimTiming Radio::timing() const {
  std::lock_guard g(mutex_);
  return timing_;
}

// Call with mutex_ held, as it advances the entry's state. With rssi -55 and jitter 3 the span is
// 7, the remainder 0 to 6, and the result -58 to -52.
int Radio::jitteredRssi(Entry& e) {
  if (e.options.rssiJitter <= 0) return e.options.rssi;
  e.jitterState ^= e.jitterState << 13;
  e.jitterState ^= e.jitterState >> 7;
  e.jitterState ^= e.jitterState << 17;
  const int span = 2 * e.options.rssiJitter + 1;
  return e.options.rssi - e.options.rssiJitter + static_cast<int>(e.jitterState % static_cast<uint64_t>(span));
}

void Radio::dropLinks(const std::string& identifier, bool report) {
  for (const auto& central : liveCentrals()) central->linkDropped(identifier, report);
}

int Radio::mtuOf(const SimPeripheral* sim) const {
  std::lock_guard g(mutex_);
  for (const auto& [id, e] : entries_)
    if (e.sim.get() == sim) return e.options.mtu;
  return 0;
}

bool Radio::notifyFrom(const SimPeripheral* sim, const UUID& characteristic, const Bytes& data) {
  std::string id;
  CentralCore::Notification n;
  n.characteristic = characteristic;
  n.data = data;
  {
    std::lock_guard g(mutex_);
    // These checks come before the faults, so a notification refused here uses none up. An MTU of
    // 185 lets 182 bytes through and refuses 183.
    if (state_ != ManagerState::PoweredOn) return false;
    Entry* e = nullptr;
    for (auto& [key, entry] : entries_)
      if (entry.sim.get() == sim) e = &entry;
    if (!e || !e->inRange) return false;
    if (static_cast<int>(data.size()) > e->options.mtu - 3) return false;
    id = e->options.identifier;
    n.latency = timing_.notify;
    SimFaults& f = e->faults;
    // A drop goes before a duplicate: with one of each set, the first notification is lost and the
    // second arrives twice. Corruption and delay are counted separately, even for a dropped one.
    if (f.dropNotifications > 0) {
      --f.dropNotifications;
      n.copies = 0;
    } else if (f.duplicateNotifications > 0) {
      --f.duplicateNotifications;
      n.copies = 2;
    }
    if (f.corruptNotifications > 0 && !n.data.empty()) {
      --f.corruptNotifications;
      // Changes the middle byte, index 2 of 5; an empty payload has none and leaves the count
      // alone.
      n.data[n.data.size() / 2] ^= 0x5A;
    }
    if (f.delayNotifications > 0) {
      --f.delayNotifications;
      n.latency += f.delay;
    }
  }
  bool heard = false;
  // The delivery stands left of the ||, so one central that heard it does not keep the rest from
  // getting it.
  for (const auto& central : liveCentrals()) heard = central->deliverNotification(id, n) || heard;
  return heard;
}

}  // namespace lumo::platform::ble
