#pragma once
// The classic (2.0) Bluetooth accessories the phone is paired with, as the simulated world carries
// them: an accessory is added by name with the protocol strings it speaks, is then connected at
// the platform level (listed, and announced to the listener), and the application opens a session
// on one of its protocols to exchange bytes. Opening, writes and reads take link time on the
// platform clock; each write reaches the other side as one piece, in order. Taking an accessory
// away, or dropping its link, closes its session and announces the disconnection; a dropped
// accessory stays in range and can be connected again. A test environment reset gives a fresh,
// empty world.
//
// Simulated accessories implement SimAccessory: what they do when a session opens or closes and
// with what the phone writes; they answer through send().
//
// Threads: every operation may be called from any thread. The listener's and the accessories'
// handlers run on the main loop; they must not block.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ble/UUID.h"
#include "platform/core/Clock.h"

namespace lumo::platform::ble {

class AccessoryManager;

class SimAccessory {
 public:
  virtual ~SimAccessory() = default;
  virtual std::vector<std::string> protocolStrings() const = 0;
  virtual void onSessionOpened() {}
  virtual void onSessionClosed() {}
  // One write of the phone.
  virtual void onReceive(const Bytes& /*data*/) {}
  // Sends `data` to the phone's open session as one piece; false when no session is open.
  bool send(const Bytes& data);

 private:
  friend class AccessoryManager;
  mutable std::mutex mutex_;
  std::weak_ptr<AccessoryManager> manager_;
  std::string name_;
};

struct AccessoryInfo {
  std::string name;
  std::vector<std::string> protocolStrings;
  bool sessionOpen = false;
};

class AccessoryManager : public std::enable_shared_from_this<AccessoryManager> {
 public:
  // What the application hears; every member optional, called on the main loop.
  struct Listener {
    std::function<void(const std::string& name)> connected;
    std::function<void(const std::string& name)> disconnected;
    std::function<void(const std::string& name)> sessionOpened;
    // The session could not be opened (the accessory went away meanwhile).
    std::function<void(const std::string& name)> sessionFailed;
    std::function<void(const std::string& name, const Bytes& data)> received;
  };

  // The process's accessories (a fresh, empty world after a test environment reset).
  static std::shared_ptr<AccessoryManager> shared();

  // Adds (or replaces) an accessory; false for an empty name, no accessory or no protocol.
  bool add(const std::string& name, std::shared_ptr<SimAccessory> accessory);
  // Takes it away (its session closes). False when there is none of that name.
  bool remove(const std::string& name);
  // Its link drops (the session closes, the disconnection is announced); it stays in range and
  // is announced connected again after the link time.
  bool dropLink(const std::string& name);
  std::shared_ptr<SimAccessory> accessory(const std::string& name) const;
  std::vector<AccessoryInfo> connectedAccessories() const;

  // One listener (the application's transport); null fields hear nothing.
  void setListener(std::shared_ptr<Listener> listener);

  // Opens a session with the accessory on `protocol` (empty: its first). False at once when it
  // is not connected or does not speak the protocol; else sessionOpened (or sessionFailed)
  // follows after the link time.
  bool openSession(const std::string& name, const std::string& protocol);
  void closeSession(const std::string& name);
  bool isSessionOpen(const std::string& name) const;
  // Hands a write to the accessory of the open session; false when none is open.
  bool write(const std::string& name, const Bytes& data);

  void setLinkTime(Duration time);
  Duration linkTime() const;

  ~AccessoryManager();

 private:
  friend class SimAccessory;
  struct Entry {
    std::shared_ptr<SimAccessory> accessory;
    bool connected = true;
    bool sessionOpen = false;
    uint64_t generation = 0;  // a new link: what was in flight for the old one is dropped
  };
  AccessoryManager() = default;
  bool sendFrom(const SimAccessory* accessory, const Bytes& data);
  // Runs `fn` on the main loop after the link time, unless this world is gone by then.
  void later(std::function<void(AccessoryManager&)> fn);
  std::shared_ptr<Listener> listener() const;
  void closeLocked(Entry& entry, std::vector<std::function<void()>>& after);

  mutable std::mutex mutex_;
  std::map<std::string, Entry> entries_;
  std::shared_ptr<Listener> listener_;
  Duration linkTime_ = millis(20);
};

}  // namespace lumo::platform::ble
