#pragma once

// Reads the current links and routes from the kernel into a snapshot (all families, all tables).
// Blocks for the two dumps; throws PathMonitorError.

#include "platform/network/NetlinkSocket.h"
#include "platform/network/RouteSnapshot.h"

namespace orvane::network {

// socket: a blocking route socket (no groups).
RouteSnapshot dumpRoutes(NetlinkSocket& socket);

}  // namespace orvane::network
