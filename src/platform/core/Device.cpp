#include "platform/core/Device.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <cctype>
#include <mutex>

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

// The identifier is kept in a file of the home, so it stays the same across launches.
std::string storedIdentifier() {
  std::string path = Paths::join(Paths::library(), "vendorIdentifier");
  if (auto text = readFile(path)) {
    std::string id = text->substr(0, text->find('\n'));
    if (looksLikeUuid(id)) return id;
  }
  std::string id = newUuid();
  writeFileAtomically(path, id + "\n", 0600);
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
  std::vector<NetworkInterface> list;
  ifaddrs* head = nullptr;
  if (::getifaddrs(&head) != 0) return list;
  for (ifaddrs* a = head; a; a = a->ifa_next) {
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || !a->ifa_name) continue;
    char text[INET_ADDRSTRLEN] = {};
    auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
    if (!::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) continue;
    list.push_back({a->ifa_name, text});
  }
  ::freeifaddrs(head);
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
