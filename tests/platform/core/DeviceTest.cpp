/*
 * Checks the device values an app reads: a vendor identifier kept per home folder, overrides that
 * last until a reset, and the list of IPv4 interfaces. Device::reset stands for a restart
 * throughout, so what survives it must have been stored and what vanishes was held in memory. The
 * interface list is compared with what the system itself reports.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <set>
#include <string>
#include <utility>

#include "platform/core/Device.h"
#include "platform/core/Paths.h"
#include "support/LumoTest.h"

namespace lumo::platform {
namespace {

class DeviceTest : public testing::LumoTest {};

TEST_F(DeviceTest, VendorIdentifierIsKeptPerHome) {
  const std::string id = Device::values().vendorIdentifier;
  // 32 hex digits and 4 dashes. It is fatal because the checks below index into the text.
  ASSERT_EQ(id.size(), 36u);
  for (size_t i = 0; i < id.size(); ++i) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    // Dashes at 8, 13, 18 and 23, and uppercase hex digits elsewhere; lowercase would fail.
    EXPECT_TRUE(dash ? id[i] == '-' : std::string("0123456789ABCDEF").find(id[i]) != std::string::npos) << id;
  }
  EXPECT_EQ(id[14], '4') << id;  // a random (version 4) identifier
  Device::reset();               // as after a restart
  EXPECT_EQ(Device::values().vendorIdentifier, id);

  const std::string first = Paths::home();
  // Another home has no stored identifier, so a new one is made after the reset. The first home is
  // put back at the end.
  Paths::setHome(Paths::join(first, "other"));
  Device::reset();
  EXPECT_NE(Device::values().vendorIdentifier, id);
  Paths::setHome(first);
}

TEST_F(DeviceTest, OverridesLastUntilReset) {
  // Starts from the defaults, so only the three fields set below differ from them.
  DeviceValues v;
  v.systemVersion = "8.0";
  v.screenWidth = 375;
  v.vendorIdentifier = "FIXED";
  Device::override(v);
  EXPECT_EQ(Device::values().systemVersion, "8.0");
  EXPECT_EQ(Device::values().screenWidth, 375);
  EXPECT_EQ(Device::values().vendorIdentifier, "FIXED");
  Device::reset();
  EXPECT_EQ(Device::values().systemVersion, DeviceValues{}.systemVersion);
  EXPECT_NE(Device::values().vendorIdentifier, "FIXED");
}

TEST_F(DeviceTest, InterfacesListIPv4AndCanBeOverridden) {
  bool loopback = false;
  for (const auto& i : Device::interfaces()) {
    EXPECT_FALSE(i.name.empty());
    if (i.address == "127.0.0.1") loopback = true;
  }
  EXPECT_TRUE(loopback);
  // The same addresses as the system's full interface list gives.
  std::set<std::pair<std::string, std::string>> listed, system;
  for (const auto& i : Device::interfaces()) listed.insert({i.name, i.address});
  ifaddrs* head = nullptr;
  ASSERT_EQ(::getifaddrs(&head), 0);
  for (ifaddrs* a = head; a; a = a->ifa_next) {
    // An entry may come without an address, so that is tested before the family is read. Other
    // families, such as IPv6, are left out to match the list under test.
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof text);
    system.insert({a->ifa_name, text});
  }
  ::freeifaddrs(head);
  EXPECT_EQ(listed, system);
  // An override replaces the whole list rather than adding to it, hence exactly two entries.
  Device::overrideInterfaces({{"en0", "10.0.0.2"}, {"en1", "10.0.0.3"}});
  ASSERT_EQ(Device::interfaces().size(), 2u);
  EXPECT_EQ(Device::interfaces()[1].address, "10.0.0.3");
  Device::reset();
  EXPECT_NE(Device::interfaces()[0].name, "en0");
}

}  // namespace
}  // namespace lumo::platform
