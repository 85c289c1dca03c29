/*
 * Totals received and sent bytes over the network interfaces by listing them from the system and
 * passing plain entries to a separate summing step, which makes no system calls.
 */
#include "foundation/protocol/VKIOFlowBytes.h"

#include <ifaddrs.h>
#include <linux/if_link.h>
#include <net/if.h>
#include <sys/socket.h>

#include <cstring>

namespace lumo {

uint32_t VKIOFlowBytes::sumBytes(const std::vector<LinkEntry>& entries) {
  uint32_t total = 0;
  for (const auto& e : entries) {
    // An interface is dropped only when it is neither up nor running; either flag is enough.
    if (!e.up && !e.running) continue;
    if (!e.bytes) continue;
    // Matches names that begin with "lo", which leaves out loopback traffic.
    if (e.name.rfind("lo", 0) == 0) continue;
    total += e.bytes->first;  // unsigned: wraps at 32 bits
    total += e.bytes->second;
  }
  return total;
}

uint32_t VKIOFlowBytes::intgetInterfaceBytes() const {
  ifaddrs* list = nullptr;
  // A failed listing gives 0, the same result as no traffic.
  if (::getifaddrs(&list) != 0) return 0;
  std::vector<LinkEntry> entries;
  for (const ifaddrs* a = list; a; a = a->ifa_next) {
    // Link-level entries only (one per interface, carrying its counters).
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_PACKET) continue;
    LinkEntry e;
    e.name = a->ifa_name ? a->ifa_name : "";
    e.up = (a->ifa_flags & IFF_UP) != 0;
    e.running = (a->ifa_flags & IFF_RUNNING) != 0;
    if (a->ifa_data) {
      rtnl_link_stats stats{};
      std::memcpy(&stats, a->ifa_data, sizeof stats);
      e.bytes = std::make_pair(stats.rx_bytes, stats.tx_bytes);
    }
    entries.push_back(std::move(e));
  }
  ::freeifaddrs(list);
  return sumBytes(entries);
}

}  // namespace lumo
