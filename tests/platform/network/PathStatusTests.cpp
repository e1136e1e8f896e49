/*
 * Checks pathStatus, which is satisfied only when some default route of an IP family is unicast
 * and leaves through a link that is both up and running. Every case pairs the same four links with
 * a different set of routes.
 */
#include "platform/network/RouteSnapshot.h"

#include <gtest/gtest.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>

namespace orvane::network {
namespace {

// A link needs both flags; IFF_UP alone, as on link 3, does not count.
constexpr uint32_t upAndRunning = IFF_UP | IFF_RUNNING;

// Puts 0 in the second field, where the subnet case puts 24, which makes this a default route.
// Several interfaces make it a multipath route.
RouteState defaultRoute(uint8_t family, std::vector<int> interfaces, uint8_t type = RTN_UNICAST) {
  return {family, 0, type, std::move(interfaces)};
}

TEST(PathStatusTests, SatisfiedWhileADefaultRouteLeavesThroughALinkThatIsUp) {
  // Link 1 is an up loopback, 2 is up and running, 3 is up without running, and 4 is down; no link
  // 9 exists.
  const std::vector<LinkState> links = {{1, upAndRunning | IFF_LOOPBACK}, {2, upAndRunning}, {3, IFF_UP}, {4, 0}};
  struct Case {
    const char* name;
    std::vector<RouteState> routes;
    PathStatus expected;
  } cases[] = {
      {"no routes", {}, PathStatus::unsatisfied},
      {"IPv4 default on an up link", {defaultRoute(AF_INET, {2})}, PathStatus::satisfied},
      {"IPv6 default on an up link", {defaultRoute(AF_INET6, {2})}, PathStatus::satisfied},
      {"default on a link without carrier", {defaultRoute(AF_INET, {3})}, PathStatus::unsatisfied},
      {"default on a link that is down", {defaultRoute(AF_INET6, {4})}, PathStatus::unsatisfied},
      {"default on a link that is gone", {defaultRoute(AF_INET, {9})}, PathStatus::unsatisfied},
      {"only a subnet route on an up link", {{AF_INET, 24, RTN_UNICAST, {2}}}, PathStatus::unsatisfied},
      {"an unreachable default", {defaultRoute(AF_INET6, {1}, RTN_UNREACHABLE)}, PathStatus::unsatisfied},
      {"a multicast-routing default", {defaultRoute(RTNL_FAMILY_IPMR, {2})}, PathStatus::unsatisfied},
      {"multipath default, one hop up", {defaultRoute(AF_INET, {4, 2})}, PathStatus::satisfied},
      {"IPv4 default down, IPv6 default up",
       {defaultRoute(AF_INET, {4}), defaultRoute(AF_INET6, {2})},
       PathStatus::satisfied},
  };
  // A multipath route counts when any hop is usable, and one satisfying family is enough even when
  // the other fails.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pathStatus({links, c.routes}), c.expected);
  }
}

}  // namespace
}  // namespace orvane::network
