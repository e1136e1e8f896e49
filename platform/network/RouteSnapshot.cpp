/*
 * Decides the path status from a snapshot. It is satisfied when any IPv4 or IPv6 unicast route
 * with a zero-length prefix lists an interface whose link has both IFF_UP and IFF_RUNNING. Routes
 * are matched to links by interface index through linear searches.
 */
#include "platform/network/RouteSnapshot.h"

#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>

#include <algorithm>

namespace orvane::network {
namespace {

bool linkIsUp(const RouteSnapshot& snapshot, int index) {
  constexpr uint32_t upAndRunning = IFF_UP | IFF_RUNNING;
  return std::any_of(snapshot.links.begin(), snapshot.links.end(), [&](const LinkState& link) {
    // Both flags are needed: a link that is up without a carrier does not count. An index with no
    // link entry counts as down.
    return link.index == index && (link.flags & upAndRunning) == upAndRunning;
  });
}

bool leavesThroughAnUpLink(const RouteSnapshot& snapshot, const RouteState& route) {
  const bool defaultRoute = (route.family == AF_INET || route.family == AF_INET6) &&
                            route.destinationLength == 0 && route.type == RTN_UNICAST;
  // For a multipath route, one hop on an up link is enough.
  return defaultRoute && std::any_of(route.interfaces.begin(), route.interfaces.end(),
                                     [&](int index) { return linkIsUp(snapshot, index); });
}

}  // namespace

PathStatus pathStatus(const RouteSnapshot& snapshot) {
  const bool satisfied = std::any_of(snapshot.routes.begin(), snapshot.routes.end(),
                                     [&](const RouteState& route) { return leavesThroughAnUpLink(snapshot, route); });
  // An empty snapshot gives unsatisfied.
  return satisfied ? PathStatus::satisfied : PathStatus::unsatisfied;
}

}  // namespace orvane::network
