/*
 * Fills a RouteSnapshot through two blocking dumps on one socket: every link first, then every
 * route, across all address families. An answer is used only when it has the expected message type
 * and a whole fixed header; anything else is skipped. Route attributes are walked to collect the
 * output interface and, for a multipath route, the interface of each next hop.
 */
#include "platform/network/RouteDump.h"

#include <linux/if_link.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include "platform/network/NetlinkMessage.h"

namespace orvane::network {
namespace {

// The interfaces of a multipath route: a list of next hops, each with its own attributes after it.
void addNextHops(const char* data, size_t size, std::vector<int>& interfaces) {
  size_t offset = 0;
  // Stops once fewer bytes remain than one next-hop header.
  while (size - offset >= sizeof(rtnexthop)) {
    rtnexthop hop;
    // Copied out because the bytes need not be aligned for rtnexthop.
    std::memcpy(&hop, data + offset, sizeof hop);
    // A length shorter than the header or past the end stops the walk; hops already read are kept.
    if (hop.rtnh_len < sizeof hop || hop.rtnh_len > size - offset) return;
    interfaces.push_back(hop.rtnh_ifindex);
    // Padded to 4 bytes: an rtnh_len of 10 advances 12.
    const size_t next = RTNH_ALIGN(hop.rtnh_len);
    // A hop whose padded length reaches the end is the last one, so the offset never steps past
    // the buffer.
    if (next >= size - offset) return;
    offset += next;
  }
}

RouteState routeFrom(const rtmsg& fixed, const char* payload, size_t size) {
  RouteState route;
  route.family = fixed.rtm_family;
  route.destinationLength = fixed.rtm_dst_len;
  route.type = fixed.rtm_type;
  const size_t start = NLMSG_ALIGN(sizeof fixed);
  // A route without attributes keeps no interfaces, and so never counts as leaving through a link.
  if (size <= start) return route;
  forEachAttribute(payload + start, size - start, [&](uint16_t type, const char* value, size_t length) {
    int index = 0;
    // The interface is added only when readFixed accepts the value.
    if (type == RTA_OIF && readFixed(value, length, index)) route.interfaces.push_back(index);
    if (type == RTA_MULTIPATH) addNextHops(value, length, route.interfaces);
  });
  return route;
}

}  // namespace

RouteSnapshot dumpRoutes(NetlinkSocket& socket) {
  RouteSnapshot snapshot;

  ifinfomsg linkRequest{};
  // AF_UNSPEC asks for every family.
  linkRequest.ifi_family = AF_UNSPEC;
  socket.transact(NetlinkRequest(RTM_GETLINK, NLM_F_DUMP, linkRequest).bytes(),
                  [&](const nlmsghdr& header, const char* payload, size_t size) {
                    ifinfomsg link;
                    if (header.nlmsg_type != RTM_NEWLINK || !readFixed(payload, size, link)) return;
                    snapshot.links.push_back({link.ifi_index, link.ifi_flags});
                  });

  rtmsg routeRequest{};
  routeRequest.rtm_family = AF_UNSPEC;
  // Routes are dumped after links on the same blocking socket. A throw from either dump
  // propagates, and the partial snapshot is dropped.
  socket.transact(NetlinkRequest(RTM_GETROUTE, NLM_F_DUMP, routeRequest).bytes(),
                  [&](const nlmsghdr& header, const char* payload, size_t size) {
                    rtmsg route;
                    if (header.nlmsg_type != RTM_NEWROUTE || !readFixed(payload, size, route)) return;
                    snapshot.routes.push_back(routeFrom(route, payload, size));
                  });
  return snapshot;
}

}  // namespace orvane::network
