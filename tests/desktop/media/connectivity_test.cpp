// Connectivity from a fake kernel folder: route tables and interface folders
// under a temporary root.
#include <gtest/gtest.h>

#include "../desktop_test_util.h"
#include "desktop/connectivity.h"
#include "runtime/clock.h"
#include "runtime/files.h"
#include "runtime/loop.h"

namespace velmo::desktop {
namespace {

using testing::rawWrite;
using testing::TempDir;

const char* kV4Header = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

std::string v4(const std::string& iface, const std::string& dest = "00000000", const std::string& flags = "0003",
               const std::string& mask = "00000000") {
  return iface + "\t" + dest + "\t0102A8C0\t" + flags + "\t0\t0\t600\t" + mask + "\t0\t0\t0\n";
}
std::string v6(const std::string& iface, const std::string& dest = std::string(32, '0'),
               const std::string& prefix = "00", const std::string& flags = "00000003") {
  return dest + " " + prefix + " 00000000000000000000000000000000 00 fe800000000000000000000000000001 00000400 "
                               "00000001 00000000 " +
         flags + " " + iface + "\n";
}

class ConnectivityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* d : {"proc/net", "sys/class/net"}) rt::plainFileSystem()->directory(dir / d)->create(true);
    routes("", "");
  }
  void routes(const std::string& ipv4, const std::string& ipv6) {
    rawWrite(dir / "proc/net/route", bytes(std::string(kV4Header) + ipv4));
    rawWrite(dir / "proc/net/ipv6_route", bytes(ipv6));
  }
  void iface(const std::string& name, bool wireless = false) {
    rt::plainFileSystem()->directory(dir / ("sys/class/net/" + name))->create(true);
    if (wireless) rt::plainFileSystem()->directory(dir / ("sys/class/net/" + name + "/wireless"))->create(true);
  }
  static std::vector<std::uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

  TempDir dir;
  rt::ScopedVirtualClock clock;
};

TEST_F(ConnectivityTest, KindsOfTheDefaultRoutes) {
  iface("wlan0", true);
  iface("wlp2s0");
  struct Case {
    std::string v4;
    std::string v6;
    std::vector<ConnKind> kinds;
  };
  const std::vector<Case> cases = {
      {"", "", {ConnKind::none}},
      {v4("lo"), v6("lo"), {ConnKind::none}},
      {v4("wlan0"), "", {ConnKind::wifi}},
      {v4("wlp2s0"), "", {ConnKind::other}},  // no "wireless" folder: the name decides
      {v4("wg0"), "", {ConnKind::vpn}},
      {v4("tailscale0"), "", {ConnKind::vpn}},
      {v4("enp3s0"), "", {ConnKind::ethernet}},
      {v4("eth0"), "", {ConnKind::ethernet}},
      {v4("wwan0"), "", {ConnKind::mobile}},
      {v4("wwp0s20f0u6"), "", {ConnKind::mobile}},
      {v4("br0"), "", {ConnKind::other}},
      {v4("tun0") + v4("wlan0") + v4("wg1"), "", {ConnKind::wifi, ConnKind::vpn}},
      {v4("eth0", "00000000", "0203"), "", {ConnKind::none}},    // a reject route
      {v4("eth0", "00000000", "0002"), "", {ConnKind::none}},    // not up
      {v4("eth0", "0002A8C0"), "", {ConnKind::none}},            // not a default route
      {v4("eth0", "00000000", "0003", "00FFFFFF"), "", {ConnKind::none}},
      {v4("eth0", "00000000", "zz"), "", {ConnKind::none}},      // unparsable flags count as 0
      {"eth0 00000000 short\n", "", {ConnKind::none}},           // too few fields
      {"", v6("enp3s0"), {ConnKind::ethernet}},                  // IPv6 alone counts
      {"", v6("wlan0", std::string(32, '0'), "00", "00200201"), {ConnKind::none}},
      {"", v6("wlan0", std::string(32, '0'), "40"), {ConnKind::none}},
      {"", v6("wlan0", "20010db8000000000000000000000000"), {ConnKind::none}},
  };
  DesktopConnectivity conn(dir.path());
  for (const auto& c : cases) {
    routes(c.v4, c.v6);
    EXPECT_EQ(conn.now(), c.kinds) << c.v4 << "|" << c.v6;
  }
  // The header line of the IPv4 table is never a route.
  EXPECT_TRUE(DesktopConnectivity::defaultRoutes(v4("eth0"), "").empty());
  // A name that is no single folder is not looked up.
  EXPECT_EQ(conn.kindOf("../wlan0"), ConnKind::other);
}

TEST_F(ConnectivityTest, UnreadableTablesCountAsEmpty) {
  DesktopConnectivity missing(dir / "nowhere");
  EXPECT_EQ(missing.now(), std::vector<ConnKind>{ConnKind::none});
  EXPECT_EQ(rt::waitFor(missing.checkConnectivity()), std::vector<ConnKind>{ConnKind::none});
}

TEST_F(ConnectivityTest, TheStreamGivesTheStateAtOnceThenOnlyChanges) {
  iface("wlan0", true);
  routes(v4("eth0"), "");
  DesktopConnectivity conn(dir.path());
  std::vector<std::vector<ConnKind>> seen;
  auto sub = conn.onConnectivityChanged([&](const std::vector<ConnKind>& k) { seen.push_back(k); });
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], std::vector<ConnKind>{ConnKind::ethernet});
  clock->advance(3000);
  clock->advance(3000);
  EXPECT_EQ(seen.size(), 1u);  // the same looks emit once
  routes(v4("eth0") + v4("wlan0"), "");
  clock->advance(2999);
  EXPECT_EQ(seen.size(), 1u);
  clock->advance(1);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1], (std::vector<ConnKind>{ConnKind::wifi, ConnKind::ethernet}));

  EXPECT_THROW((void)conn.onConnectivityChanged([](const std::vector<ConnKind>&) {}), std::logic_error);
  sub.cancel();
  EXPECT_EQ(clock->pendingTimers(), 0u);  // the poll stopped
  routes("", "");
  clock->advance(6000);
  EXPECT_EQ(seen.size(), 2u);
  // A new listener starts over with the state at once.
  auto again = conn.onConnectivityChanged([&](const std::vector<ConnKind>& k) { seen.push_back(k); });
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[2], std::vector<ConnKind>{ConnKind::none});
}

TEST(ConnectivityReal, TheKernelTablesParse) {
  // Whatever this machine's network, the answer is well formed.
  DesktopConnectivity conn;
  const auto kinds = conn.now();
  ASSERT_FALSE(kinds.empty());
  if (kinds.front() == ConnKind::none) {
    EXPECT_EQ(kinds.size(), 1u);
  }
}

}  // namespace
}  // namespace velmo::desktop
