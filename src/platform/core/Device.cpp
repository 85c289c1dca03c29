#include "platform/core/Device.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/core/Dispatch.h"
#include "platform/core/Paths.h"
#include "platform/core/SecureRandom.h"
#include "platform/core/UserDefaults.h"

namespace lumo::platform {

namespace {

struct State {
  std::mutex mutex;
  DeviceValues values;
  bool haveIdentifier = false;
  std::optional<std::vector<NetworkInterface>> interfaces;
};

State& state() {
  static auto* s = new State();  // never destroyed
  return *s;
}

bool looksLikeUuid(const std::string& s) {
  if (s.size() != 36) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? s[i] != '-' : !std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
  }
  return true;
}

std::string newUuid() {
  auto b = SecureRandom::bytes(16);
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);  // variant 1
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < b.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[b[i] >> 4];
    out += kHex[b[i] & 15];
  }
  return out;
}

// The identifier is kept in a file of the home, so it stays the same across launches. A new one
// is written off the calling thread (the first launch asks for it on the main thread, and the
// write syncs the disk); until the file is there, this process answers from memory. The caller
// holds the device state's lock.
struct PendingWrites {
  std::mutex mutex;
  std::condition_variable done;
  int count = 0;
};
PendingWrites& pendingWrites() {
  static PendingWrites p;
  return p;
}

std::string storedIdentifier() {
  static std::map<std::string, std::string> madeHere;  // path -> identifier made by this process
  std::string path = Paths::join(Paths::library(), "vendorIdentifier");
  if (auto it = madeHere.find(path); it != madeHere.end()) return it->second;
  if (auto text = readFile(path)) {
    std::string id = text->substr(0, text->find('\n'));
    if (looksLikeUuid(id)) return id;
  }
  std::string id = newUuid();
  madeHere[path] = id;
  {
    std::lock_guard g(pendingWrites().mutex);
    ++pendingWrites().count;
  }
  GlobalQueue::async([path, id] {
    writeFileAtomically(path, id + "\n", 0600);
    auto& p = pendingWrites();
    std::lock_guard g(p.mutex);
    if (--p.count == 0) p.done.notify_all();
  });
  return id;
}

}  // namespace

const DeviceValues& Device::values() {
  auto& s = state();
  std::lock_guard g(s.mutex);
  if (!s.haveIdentifier) {
    if (s.values.vendorIdentifier.empty()) s.values.vendorIdentifier = storedIdentifier();
    s.haveIdentifier = true;
  }
  return s.values;
}

void Device::finishWrites() {
  auto& p = pendingWrites();
  std::unique_lock lock(p.mutex);
  p.done.wait(lock, [&] { return p.count == 0; });
}

void Device::override(const DeviceValues& v) {
  auto& s = state();
  std::lock_guard g(s.mutex);
  s.values = v;
  s.haveIdentifier = false;
}

std::vector<NetworkInterface> Device::interfaces() {
  {
    auto& s = state();
    std::lock_guard g(s.mutex);
    if (s.interfaces) return *s.interfaces;
  }
  // The IPv4 addresses of the interfaces, as the kernel lists them (one ioctl, not the full link
  // and address dumps of getifaddrs: this runs on every launch, before the first screen).
  std::vector<NetworkInterface> list;
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return list;
  std::vector<ifreq> requests(16);
  ifconf conf{};
  for (;;) {
    conf.ifc_len = static_cast<int>(requests.size() * sizeof(ifreq));
    conf.ifc_req = requests.data();
    if (::ioctl(fd, SIOCGIFCONF, &conf) != 0) {
      ::close(fd);
      return list;
    }
    // A full buffer may have cut the list short: ask again with a larger one.
    if (static_cast<size_t>(conf.ifc_len) < requests.size() * sizeof(ifreq)) break;
    requests.resize(requests.size() * 2);
  }
  ::close(fd);
  requests.resize(static_cast<size_t>(conf.ifc_len) / sizeof(ifreq));
  for (const ifreq& r : requests) {
    if (r.ifr_addr.sa_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN] = {};
    const auto* in = reinterpret_cast<const sockaddr_in*>(&r.ifr_addr);
    if (!::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) continue;
    list.push_back({std::string(r.ifr_name, ::strnlen(r.ifr_name, IFNAMSIZ)), text});
  }
  return list;
}

void Device::overrideInterfaces(std::vector<NetworkInterface> list) {
  auto& s = state();
  std::lock_guard g(s.mutex);
  s.interfaces = std::move(list);
}

void Device::reset() {
  auto& s = state();
  std::lock_guard g(s.mutex);
  s.values = DeviceValues{};
  s.haveIdentifier = false;
  s.interfaces.reset();
}

}  // namespace lumo::platform
