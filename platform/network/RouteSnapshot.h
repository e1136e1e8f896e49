#pragma once

// The links and routes of the system at one moment, and the path status they give. Pure: the
// monitor fills a snapshot from the kernel and asks pathStatus, so the rule is tested without one.

#include <cstdint>
#include <vector>

#include "platform/network/PathMonitoring.h"

namespace orvane::network {

struct LinkState {
  int index = 0;       // the interface index
  uint32_t flags = 0;  // IFF_* flags of the link
};

struct RouteState {
  uint8_t family = 0;             // AF_INET, AF_INET6 ...
  uint8_t destinationLength = 0;  // prefix length; 0 for a default route
  uint8_t type = 0;               // RTN_UNICAST, RTN_UNREACHABLE ...
  std::vector<int> interfaces;    // the output interface, or each next hop's of a multipath route
};

struct RouteSnapshot {
  std::vector<LinkState> links;
  std::vector<RouteState> routes;
};

// Satisfied while a unicast default route (IPv4 or IPv6) goes out through a link that is up and
// running (administratively up, with a carrier); otherwise unsatisfied. Never requiresConnection:
// nothing on this system brings a connection up on demand.
PathStatus pathStatus(const RouteSnapshot& snapshot);

}  // namespace orvane::network
